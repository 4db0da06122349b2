#pragma once
// Which window shell this run uses: a real window when the build has one and a display
// is there, else the headless shell (with one log line saying why, unless the user
// asked for it).

#include "shell/window_shell.hpp"

#include <memory>

namespace quor::shell {

// Starts loading the window's libraries (~170 of them, ~150 ms of CPU) on a thread of
// their own, so that the host's own start-up overlaps the load; makeWindowShell then
// finds them loaded or waits for them. Does nothing where no window would be made.
void startLoadingWindowShell(bool headlessRequested);

// Call before the host starts threads of its own: the shells set up signal handling.
std::unique_ptr<WindowShell> makeWindowShell(bool headlessRequested);

// WAYLAND_DISPLAY or DISPLAY is set and not empty.
bool displayPresent();

} // namespace quor::shell
