// Replaces the build's update settings in the relaunch test's build of the program: the
// library's own definition sits alone in its object file, so the linker takes this one.

#include "updater/build_settings.hpp"

#include <cstdlib>

namespace quor::updater {

UpdateSettings buildUpdateSettings() {
  auto env = [](const char *name) {
    const char *v = std::getenv(name);
    return std::string(v != nullptr ? v : "");
  };
  return {env("QUOR_TEST_UPDATE_HOST"), env("QUOR_TEST_UPDATE_PUBLIC_KEY")};
}

} // namespace quor::updater
