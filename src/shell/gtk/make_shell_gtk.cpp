// A build with the GTK window: windowed when a display can be opened.

#include "core/log.hpp"
#include "shell/gtk/gtk_shell.hpp"
#include "shell/headless_shell.hpp"
#include "shell/make_shell.hpp"

namespace quor::shell {

std::unique_ptr<WindowShell> makeWindowShell(bool headlessRequested) {
  if (headlessRequested)
    return std::make_unique<HeadlessShell>();
  if (!displayPresent()) {
    logLine("window", "no display (neither WAYLAND_DISPLAY nor DISPLAY is set); running headless");
    return std::make_unique<HeadlessShell>();
  }
  auto shell = GtkShell::create();
  if (!shell) {
    logLine("window", shell.error().text() + "; running headless");
    return std::make_unique<HeadlessShell>();
  }
  return std::move(*shell);
}

} // namespace quor::shell
