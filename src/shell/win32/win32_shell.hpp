#pragma once
// The Windows shell: a message loop on the main thread and a hidden window of the
// program's own class that receives posted tasks and quits, the session's end and a
// newcomer's request to show the window. The editor's window itself is a
// `BrowserWindow` (browser_window.hpp), so an embedded web view can replace it.

#include "shell/shell_support.hpp"
#include "shell/win32/browser_window.hpp"

#include <windows.h>

#include <deque>
#include <functional>
#include <memory>
#include <mutex>

namespace quor::shell {

// The hidden window's class; its title is the URL the program serves, so a second start
// on the same port finds the first.
inline constexpr const wchar_t *kHostWindowClass = L"QuorvelHostWindow";
// The message a second start sends to the first to bring its window to the front.
inline constexpr const wchar_t *kShowWindowMessage = L"Quorvel.ShowWindow";

class Win32Shell : public ShellBase {
public:
  // One per process, created on the main thread.
  static Result<std::unique_ptr<Win32Shell>> create();
  ~Win32Shell() override;

  void onReady(std::function<void()> callback) override;
  Result<void> run() override;
  void openWindow(const WindowOptions &options) override;
  void messageDialog(const std::string &title, const std::string &message,
                     const std::vector<std::string> &buttons) override;
  void postQuit() override;
  void post(std::function<void()> task) override;
  void showRunningInstance(const std::string &url) override;

private:
  explicit Win32Shell(HWND host);
  static LRESULT CALLBACK windowProc(HWND hwnd, UINT msg, WPARAM wp, LPARAM lp);
  LRESULT handle(UINT msg, WPARAM wp, LPARAM lp);
  void runTasks();

  HWND host_;
  UINT showMessage_;
  std::function<void()> ready_;
  std::unique_ptr<BrowserWindow> window_;
  std::mutex mu_;
  std::deque<std::function<void()>> tasks_;
};

} // namespace quor::shell
