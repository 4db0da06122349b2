#include "shell/quit_signals.hpp"

#include <windows.h>

#include <mutex>

namespace quor::shell {

namespace {

std::function<void()> &quitTask() {
  static std::function<void()> task;
  return task;
}

std::once_flag quitOnce;
HANDLE finished = nullptr; // set once the event loop has ended and the store is closed

// Runs on a thread the system starts. For Ctrl+C and Ctrl+Break the program goes on
// after the handler returns; for closing the console, logging off and shutting down the
// system ends the program when it returns, so it waits (the system allows about five
// seconds) until the shutdown has closed the store.
BOOL WINAPI onConsoleEvent(DWORD event) {
  std::call_once(quitOnce, [] { quitTask()(); });
  if (event == CTRL_CLOSE_EVENT || event == CTRL_LOGOFF_EVENT || event == CTRL_SHUTDOWN_EVENT)
    WaitForSingleObject(finished, 4500);
  return TRUE;
}

} // namespace

void postQuitOnSignals(std::function<void()> quit) {
  quitTask() = std::move(quit);
  finished = CreateEventW(nullptr, TRUE, FALSE, nullptr);
  SetConsoleCtrlHandler(onConsoleEvent, TRUE);
}

void quitFinished() {
  if (finished)
    SetEvent(finished);
}

} // namespace quor::shell
