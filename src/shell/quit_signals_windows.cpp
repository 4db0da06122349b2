#include "shell/quit_signals.hpp"

#include "core/log.hpp"

#include <windows.h>

#include <future>
#include <mutex>
#include <thread>

namespace quor::shell {

namespace {

std::function<void()> &quitTask() {
  static std::function<void()> task;
  return task;
}

std::once_flag quitOnce;
HANDLE finished = nullptr; // set once the event loop has ended and the store is closed

void runQuitOnce() {
  std::call_once(quitOnce, [] { quitTask()(); });
}

// The system allows about five seconds after telling a program it ends.
void waitForShutdown() {
  if (finished)
    WaitForSingleObject(finished, 4500);
}

// Runs on a thread the system starts. For Ctrl+C and Ctrl+Break the program goes on
// after the handler returns; for closing the console, logging off and shutting down the
// system ends the program when it returns, so it waits until the shutdown has closed
// the store.
BOOL WINAPI onConsoleEvent(DWORD event) {
  runQuitOnce();
  if (event == CTRL_CLOSE_EVENT || event == CTRL_LOGOFF_EVENT || event == CTRL_SHUTDOWN_EVENT)
    waitForShutdown();
  return TRUE;
}

constexpr const wchar_t *kQuitWindowClass = L"QuorvelQuitWindow";

LRESULT CALLBACK quitWindowProc(HWND hwnd, UINT msg, WPARAM wp, LPARAM lp) {
  switch (msg) {
  case WM_CLOSE:
    logLine("window", "asked to close");
    runQuitOnce();
    return 0;
  case WM_QUERYENDSESSION:
    logLine("window", "the session is ending");
    runQuitOnce();
    return TRUE;
  case WM_ENDSESSION:
    // The process may be ended once this returns.
    if (wp) {
      runQuitOnce();
      waitForShutdown();
    }
    return 0;
  default:
    return DefWindowProcW(hwnd, msg, wp, lp);
  }
}

} // namespace

void postQuitOnSignals(std::function<void()> quit) {
  quitTask() = std::move(quit);
  finished = CreateEventW(nullptr, TRUE, FALSE, nullptr);
  SetConsoleCtrlHandler(onConsoleEvent, TRUE);
}

void keepQuitSignalsOffThisThread() {}

void postQuitOnCloseRequests() {
  std::promise<bool> made;
  auto created = made.get_future();
  // The window lives on its own thread with its own message loop: the headless shell's
  // loop is no message loop. It ends with the process.
  std::thread([&made] {
    HINSTANCE instance = GetModuleHandleW(nullptr);
    WNDCLASSEXW cls{};
    cls.cbSize = sizeof cls;
    cls.lpfnWndProc = quitWindowProc;
    cls.hInstance = instance;
    cls.lpszClassName = kQuitWindowClass;
    RegisterClassExW(&cls);
    // Top-level (hidden) rather than message-only: only top-level windows are asked to
    // close by the system and by other programs.
    HWND window = CreateWindowExW(0, kQuitWindowClass, L"", WS_POPUP, 0, 0, 0, 0, nullptr, nullptr,
                                  instance, nullptr);
    made.set_value(window != nullptr);
    if (!window)
      return;
    MSG msg;
    while (GetMessageW(&msg, nullptr, 0, 0) > 0)
      DispatchMessageW(&msg);
  }).detach();
  if (!created.get())
    logLine("window", "no hidden window for the system's requests to close; only Ctrl+C, "
                      "Ctrl+Break and closing the console end the program gracefully");
}

void quitFinished() {
  if (finished)
    SetEvent(finished);
}

} // namespace quor::shell
