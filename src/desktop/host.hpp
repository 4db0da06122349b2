#pragma once
// Start-up and shutdown of the desktop host: configuration, the data folder, the updater,
// the window shell's event loop, and, once the shell is ready, the service, the routes,
// the loopback listener and the window.

#include "shell/window_shell.hpp"

#include <cstdint>
#include <functional>
#include <string>
#include <vector>

namespace quor::desktop {

inline constexpr std::uint16_t kDefaultPort = 39817;
// Said on stderr once the service answers, before the window opens, followed by the URL.
inline constexpr const char *kRunningAt = "正在运行：";
inline constexpr const char *kPortTakenMessage =
    "澄篇已经在运行，或本地端口被占用。请先退出已打开的窗口后重试。";

// QUOR_PORT when it is a port number, else 39817.
std::uint16_t listenPort();

// Runs the host until the application quits; gives the exit status. The nearby .env
// files must be loaded already. `makeShell` is called once the configuration, the store
// and the settings are open, so that this work overlaps the window's libraries loading
// (shell::startLoadingWindowShell); the shell it gives lives until the process ends.
// Before returning, the host's updater waits for an install in progress and, after an
// update, has the new executable started with `arguments` once this process has ended.
int runHost(const std::function<shell::WindowShell &()> &makeShell,
            const std::vector<std::string> &arguments);

} // namespace quor::desktop
