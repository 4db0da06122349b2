#pragma once
// The system's requests to end the program, turned into a quit posted to the event loop:
// SIGINT and SIGTERM on POSIX systems; Ctrl+C, Ctrl+Break, closing the console window,
// logging off and shutting down on Windows.

#include <functional>

namespace quor::shell {

// Called once per process, before the event loop runs. `quit` runs once, on a thread of
// its own. Also makes a write to a closed connection fail instead of ending the process.
void postQuitOnSignals(std::function<void()> quit);

// After postQuitOnSignals. Windows asks a program to end through its top-level windows:
// WM_CLOSE (what "taskkill" without /F sends) and the session's end, after which the
// process may be ended at once. So on Windows a hidden window on a thread of its own
// turns those into the same quit and answers the session's end only once quitFinished()
// was called (or about five seconds passed): a program without one could only be killed,
// and a window on the UI thread cannot wait there for the shutdown that thread must run.
// Does nothing elsewhere.
void postQuitOnCloseRequests();

// Keeps SIGINT and SIGTERM off the calling thread and the threads it starts, so that
// they land on a long-lived thread rather than on a request's thread just as it ends.
// Does nothing on Windows.
void keepQuitSignalsOffThisThread();

// Windows only, after the event loop has ended: tells a console close that the program
// has finished its shutdown, so the system may end it. Does nothing elsewhere.
void quitFinished();

} // namespace quor::shell
