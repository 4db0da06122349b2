#pragma once
// What the host asks of its window shell: an identity, a ready callback on the UI thread,
// an event loop on the main thread, a resources folder, one window, a modal dialog and
// a posted quit.

#include "core/error.hpp"

#include <functional>
#include <string>
#include <vector>

namespace quor::shell {

struct AppIdentity {
  std::string name;
  std::string version;
  std::string identifier;
};

// The identity fixed when the program is built.
const AppIdentity &appIdentity();

struct WindowOptions {
  std::string title;
  std::string url;
  int width = 0, height = 0;
  int minWidth = 0, minHeight = 0;
  // A folder the window may keep its own browser profile in (cookies, storage).
  std::string profileDir;
};

class WindowShell {
public:
  virtual ~WindowShell() = default;

  virtual void onReady(std::function<void()> callback) = 0;
  // Runs the event loop; must be called on the main thread. Returns when the
  // application quits.
  virtual Result<void> run() = 0;
  // The folder holding the executable, symbolic links resolved.
  virtual Result<std::string> resourcesDir() const = 0;
  virtual void openWindow(const WindowOptions &options) = 0;
  // Returns when the user has dismissed the dialog.
  virtual void messageDialog(const std::string &title, const std::string &message,
                             const std::vector<std::string> &buttons) = 0;
  // Thread-safe: ends the event loop as a normal quit does.
  virtual void postQuit() = 0;
  // Thread-safe: runs `task` on the UI thread.
  virtual void post(std::function<void()> task) = 0;
  virtual std::string appVersion() const = 0;
  // Before a second start gives up on the taken port: asks the program already serving
  // `url` to bring its window to the front. Shells without a way to do so do nothing.
  virtual void showRunningInstance(const std::string &url) { (void)url; }
};

} // namespace quor::shell
