#pragma once
// Which window shell this run uses: a real window when the build has one and a display
// is there, else the headless shell (with one log line saying why, unless the user
// asked for it).

#include "shell/window_shell.hpp"

#include <memory>

namespace quor::shell {

// Call before any other thread starts: the shells set up signal handling.
std::unique_ptr<WindowShell> makeWindowShell(bool headlessRequested);

// WAYLAND_DISPLAY or DISPLAY is set and not empty.
bool displayPresent();

} // namespace quor::shell
