#include "core/last_error.hpp"
#include "core/log.hpp"
#include "core/utf16.hpp"
#include "shell/win32/browser_window.hpp"
#include "shell/window_shell.hpp"

#include <shellapi.h>

namespace quor::shell {

namespace {

constexpr UINT kIconMessage = WM_APP + 10;
constexpr UINT kIconId = 1;
constexpr UINT kQuitCommand = 1;
// Until the notification area exists (at logon, or while Wine's desktop starts) the icon
// cannot be added: it is tried again every second for a minute, and again whenever the
// taskbar announces itself (it does when it starts or restarts, and a restart drops
// every icon).
constexpr UINT_PTR kIconRetryTimer = 1;
constexpr UINT kIconRetryMilliseconds = 1000;
constexpr int kIconRetries = 60;
// The icon compiled into the program (quorvel.rc).
constexpr int kProgramIconResource = 1;

// The line the desktop test waits for before it clicks the icon.
void logIconAdded() {
  logLine("window", "opened in the default browser; quit from the notification-area icon");
}

void openInBrowser(const std::string &url) {
  auto done = reinterpret_cast<INT_PTR>(
      ShellExecuteW(nullptr, L"open", widen(url).c_str(), nullptr, nullptr, SW_SHOWNORMAL));
  if (done <= 32)
    logLine("window",
            "the default browser did not open " + url + " (" + std::to_string(done) + ")");
}

// The editor in the user's browser; the notification-area icon is the program's only
// window of its own, and its menu the way to quit.
class DefaultBrowserWindow : public BrowserWindow {
public:
  DefaultBrowserWindow(HWND host, std::string url, std::function<void()> quit)
      : host_(host), url_(std::move(url)), quit_(std::move(quit)),
        taskbarCreated_(RegisterWindowMessageW(L"TaskbarCreated")) {}
  ~DefaultBrowserWindow() override {
    KillTimer(host_, kIconRetryTimer);
    Shell_NotifyIconW(NIM_DELETE, &icon_);
  }

  // Adds the icon, or, when the notification area is not there yet, tries again later.
  void showIcon() {
    if (addIcon()) {
      logIconAdded();
      return;
    }
    logLine("window", "no notification-area icon yet (" + lastErrorText() + "); trying again");
    retriesLeft_ = kIconRetries;
    SetTimer(host_, kIconRetryTimer, kIconRetryMilliseconds, nullptr);
  }

  // The browser brings its tab forward when asked to open the address again.
  void show() override { openInBrowser(url_); }

  bool handle(UINT msg, WPARAM wp, LPARAM lp) override {
    if (msg == taskbarCreated_) {
      KillTimer(host_, kIconRetryTimer);
      Shell_NotifyIconW(NIM_DELETE, &icon_);
      showIcon();
      return true;
    }
    if (msg == WM_TIMER && wp == kIconRetryTimer) {
      retryIcon();
      return true;
    }
    if (msg != kIconMessage)
      return false;
    UINT what = LOWORD(lp);
    if (what == WM_RBUTTONUP || what == WM_CONTEXTMENU || what == WM_LBUTTONUP)
      showMenu();
    return true;
  }

private:
  bool addIcon() {
    icon_.cbSize = sizeof icon_;
    icon_.hWnd = host_;
    icon_.uID = kIconId;
    icon_.uFlags = NIF_ICON | NIF_TIP | NIF_MESSAGE;
    icon_.uCallbackMessage = kIconMessage;
    icon_.hIcon = LoadIconW(GetModuleHandleW(nullptr), MAKEINTRESOURCEW(kProgramIconResource));
    if (!icon_.hIcon)
      icon_.hIcon = LoadIconW(nullptr, IDI_APPLICATION);
    std::wstring tip = widen(appIdentity().name);
    tip.copy(icon_.szTip, std::size(icon_.szTip) - 1);
    return Shell_NotifyIconW(NIM_ADD, &icon_);
  }

  void retryIcon() {
    if (addIcon()) {
      KillTimer(host_, kIconRetryTimer);
      logIconAdded();
    } else if (--retriesLeft_ <= 0) {
      KillTimer(host_, kIconRetryTimer);
      logLine("window", "no notification-area icon: " + lastErrorText() +
                            "; it is added when the taskbar starts");
    }
  }

  void showMenu() {
    HMENU menu = CreatePopupMenu();
    AppendMenuW(menu, MF_STRING, kQuitCommand, L"退出");
    POINT at{};
    GetCursorPos(&at);
    // Without the foreground the menu would stay open after a click elsewhere.
    SetForegroundWindow(host_);
    UINT chosen = TrackPopupMenu(menu, TPM_RETURNCMD | TPM_NONOTIFY | TPM_RIGHTBUTTON, at.x, at.y,
                                 0, host_, nullptr);
    // A message of its own after the menu lets the next click on the icon open it again.
    PostMessageW(host_, WM_NULL, 0, 0);
    DestroyMenu(menu);
    if (chosen == kQuitCommand)
      quit_();
    else
      logLine("window", "the notification-area icon's menu closed without a choice");
  }

  HWND host_;
  std::string url_;
  std::function<void()> quit_;
  const UINT taskbarCreated_;
  int retriesLeft_ = 0;
  NOTIFYICONDATAW icon_{};
};

} // namespace

std::unique_ptr<BrowserWindow> openDefaultBrowser(HWND host, const WindowOptions &options,
                                                  std::function<void()> quit) {
  auto window = std::make_unique<DefaultBrowserWindow>(host, options.url, std::move(quit));
  openInBrowser(options.url);
  window->showIcon();
  return window;
}

} // namespace quor::shell
