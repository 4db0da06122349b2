// Kept alone in its file: a test build of the program links its own definition instead.
#include "updater/build_settings.hpp"

namespace quor::updater {

UpdateSettings buildUpdateSettings() {
  return {QUOR_UPDATE_HOST, QUOR_UPDATE_PUBLIC_KEY};
}

} // namespace quor::updater
