// The Windows build: the Win32 shell unless the user asked for no window.

#include "core/log.hpp"
#include "shell/headless_shell.hpp"
#include "shell/make_shell.hpp"
#include "shell/win32/win32_shell.hpp"

namespace quor::shell {

// The Win32 shell is part of the executable: nothing to load beforehand.
void startLoadingWindowShell(bool) {}

std::unique_ptr<WindowShell> makeWindowShell(bool headlessRequested) {
  if (headlessRequested)
    return std::make_unique<HeadlessShell>();
  auto shell = Win32Shell::create();
  if (!shell) {
    logLine("window", shell.error().text() + "; running headless");
    return std::make_unique<HeadlessShell>();
  }
  return std::move(*shell);
}

} // namespace quor::shell
