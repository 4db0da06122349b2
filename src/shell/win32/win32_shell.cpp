#include "shell/win32/win32_shell.hpp"

#include "core/log.hpp"
#include "core/utf16.hpp"
#include "shell/quit_signals.hpp"
#include "shell/win32/task_dialog.hpp"

#include <objbase.h>

namespace quor::shell {

namespace {

constexpr UINT kRunTasks = WM_APP + 1;
constexpr UINT kQuit = WM_APP + 2;

} // namespace

Result<std::unique_ptr<Win32Shell>> Win32Shell::create() {
  // The shell's own calls (ShellExecuteW) expect COM on the thread that runs the loop.
  CoInitializeEx(nullptr, COINIT_APARTMENTTHREADED | COINIT_DISABLE_OLE1DDE);
  HINSTANCE instance = GetModuleHandleW(nullptr);
  WNDCLASSEXW cls{};
  cls.cbSize = sizeof cls;
  cls.lpfnWndProc = windowProc;
  cls.hInstance = instance;
  cls.lpszClassName = kHostWindowClass;
  if (!RegisterClassExW(&cls))
    return fail(internalError("window: cannot register the host window class"));
  // A hidden top-level window rather than a message-only one: only top-level windows
  // hear that the session is ending, and a second start finds it by its title.
  HWND host = CreateWindowExW(0, kHostWindowClass, L"", WS_POPUP, 0, 0, 0, 0, nullptr, nullptr,
                              instance, nullptr);
  if (!host)
    return fail(internalError("window: cannot create the host window"));
  std::unique_ptr<Win32Shell> shell(new Win32Shell(host));
  SetWindowLongPtrW(host, GWLP_USERDATA, reinterpret_cast<LONG_PTR>(shell.get()));
  return shell;
}

Win32Shell::Win32Shell(HWND host)
    : host_(host), showMessage_(RegisterWindowMessageW(kShowWindowMessage)) {
  // Started from a console, Ctrl+C and closing it end the program too.
  postQuitOnSignals([this] { postQuit(); });
  // At log-off the system ends the process once every top-level window has answered
  // WM_ENDSESSION. The host window's answer comes from the UI thread, which cannot wait
  // there for the shutdown it must run itself; the hidden window of another thread
  // holds the answer back until the store is closed.
  postQuitOnCloseRequests();
}

Win32Shell::~Win32Shell() {
  window_.reset();
  DestroyWindow(host_);
}

void Win32Shell::onReady(std::function<void()> callback) {
  ready_ = std::move(callback);
}

Result<void> Win32Shell::run() {
  if (ready_)
    post(ready_);
  MSG msg;
  for (;;) {
    BOOL got = GetMessageW(&msg, nullptr, 0, 0);
    if (got == 0)
      return {};
    if (got == -1)
      return fail(internalError("window: the message loop failed"));
    TranslateMessage(&msg);
    DispatchMessageW(&msg);
  }
}

void Win32Shell::openWindow(const WindowOptions &options) {
  SetWindowTextW(host_, widen(options.url).c_str());
  if (auto edge = findEdge()) {
    auto window = openEdgeWindow(*edge, options, [this] {
      logLine("window", "the editor's window was closed");
      postQuit();
    });
    if (window) {
      window_ = std::move(*window);
      return;
    }
    logLine("window", window.error().text() + "; opening the default browser");
  } else {
    logLine("window", "Microsoft Edge is not installed; opening the default browser");
  }
  window_ = openDefaultBrowser(host_, options, [this] { postQuit(); });
}

void Win32Shell::messageDialog(const std::string &title, const std::string &message,
                               const std::vector<std::string> &buttons) {
  showTaskDialog(title, message, buttons);
}

void Win32Shell::postQuit() {
  PostMessageW(host_, kQuit, 0, 0);
}

void Win32Shell::post(std::function<void()> task) {
  {
    std::lock_guard lock(mu_);
    tasks_.push_back(std::move(task));
  }
  PostMessageW(host_, kRunTasks, 0, 0);
}

void Win32Shell::showRunningInstance(const std::string &url) {
  HWND first = FindWindowW(kHostWindowClass, widen(url).c_str());
  if (!first || first == host_)
    return;
  // Only the program the user just started may take the foreground; it hands that right
  // to the first one.
  DWORD pid = 0;
  GetWindowThreadProcessId(first, &pid);
  AllowSetForegroundWindow(pid);
  PostMessageW(first, showMessage_, 0, 0);
}

void Win32Shell::runTasks() {
  for (;;) {
    std::function<void()> task;
    {
      std::lock_guard lock(mu_);
      if (tasks_.empty())
        return;
      task = std::move(tasks_.front());
      tasks_.pop_front();
    }
    task();
  }
}

LRESULT CALLBACK Win32Shell::windowProc(HWND hwnd, UINT msg, WPARAM wp, LPARAM lp) {
  auto *shell = reinterpret_cast<Win32Shell *>(GetWindowLongPtrW(hwnd, GWLP_USERDATA));
  if (!shell)
    return DefWindowProcW(hwnd, msg, wp, lp);
  return shell->handle(msg, wp, lp);
}

LRESULT Win32Shell::handle(UINT msg, WPARAM wp, LPARAM lp) {
  if (msg == showMessage_) {
    logLine("window", "another start asked for the window");
    if (window_)
      window_->show();
    return 0;
  }
  if (window_ && window_->handle(msg, wp, lp))
    return 0;
  switch (msg) {
  case kRunTasks:
    runTasks();
    return 0;
  case kQuit:
    PostQuitMessage(0);
    return 0;
  case WM_CLOSE:
    logLine("window", "asked to close");
    postQuit();
    return 0;
  case WM_QUERYENDSESSION:
    // Say yes and begin the ordinary shutdown now; the store is closed before the
    // session's end arrives whenever the loop gets to the quit in time.
    logLine("window", "the session is ending");
    postQuit();
    return TRUE;
  case WM_ENDSESSION:
    // The quit window (postQuitOnCloseRequests) waits for the shutdown; this thread runs it.
    if (wp)
      postQuit();
    return 0;
  default:
    return DefWindowProcW(host_, msg, wp, lp);
  }
}

} // namespace quor::shell
