#pragma once
// The editor's window on Windows: the user's Microsoft Edge in app mode (a frameless,
// tab-less window with a profile of its own) when Edge is installed, else the user's
// default browser with a notification-area icon to quit. Either way the host quits when
// the user is done: Edge's processes all ended, or 退出 chosen from the icon's menu.

#include "core/error.hpp"
#include "shell/window_shell.hpp"

#include <windows.h>

#include <filesystem>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

namespace quor::shell {

class BrowserWindow {
public:
  virtual ~BrowserWindow() = default;
  // Brings the window back to the front (a second start asked for it).
  virtual void show() = 0;
  // The hidden host window passes on the messages meant for the window.
  virtual bool handle(UINT msg, WPARAM wp, LPARAM lp) = 0;
};

// Edge's executable from the App Paths registration (the user's, then the machine's),
// when the file is there.
std::optional<std::filesystem::path> findEdge();

// Edge's command line for the app-mode window: `--app=<url>`, its own profile folder, no
// first-run pages, the window's size.
std::vector<std::string> edgeArguments(const WindowOptions &options);

// Starts Edge and watches its processes (a job object, so the processes it starts count
// too); `closed` runs on a thread of its own once they have all ended.
Result<std::unique_ptr<BrowserWindow>> openEdgeWindow(const std::filesystem::path &edge,
                                                      const WindowOptions &options,
                                                      std::function<void()> closed);

// Opens the URL in the default browser and adds a notification-area icon owned by `host`
// whose menu item 退出 runs `quit`. When the notification area is not there yet, the icon
// is added once it is (the returned window must then see the host's messages).
std::unique_ptr<BrowserWindow> openDefaultBrowser(HWND host, const WindowOptions &options,
                                                  std::function<void()> quit);

} // namespace quor::shell
