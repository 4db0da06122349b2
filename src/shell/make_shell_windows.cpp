// Windows builds have no window shell yet: every run is headless.

#include "core/log.hpp"
#include "shell/headless_shell.hpp"
#include "shell/make_shell.hpp"

namespace quor::shell {

std::unique_ptr<WindowShell> makeWindowShell(bool headlessRequested) {
  if (!headlessRequested)
    logLine("window", "this build has no window system; running headless");
  return std::make_unique<HeadlessShell>();
}

} // namespace quor::shell
