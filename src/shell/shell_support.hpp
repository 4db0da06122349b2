#pragma once
// What every window shell does the same way: find its own executable and set up the
// updater module over its event loop.

#include "core/error.hpp"
#include "shell/window_shell.hpp"

#include <filesystem>
#include <memory>

namespace quor::shell {

// The running program, symbolic links resolved.
Result<std::filesystem::path> executablePath();

// The updater module with the build's default feed and key, posting to `shell`'s UI
// thread and quitting through it.
Result<std::unique_ptr<Updater>> makeShellUpdater(WindowShell &shell);

} // namespace quor::shell
