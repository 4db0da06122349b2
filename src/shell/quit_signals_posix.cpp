#include "shell/quit_signals.hpp"

#include "core/log.hpp"

#include <cerrno>
#include <csignal>
#include <fcntl.h>
#include <thread>
#include <unistd.h>

namespace quor::shell {

namespace {

// SIGINT and SIGTERM write to this pipe; a waiter thread reads it and posts the quit.
// A handler works whichever thread the signal lands on (libraries loaded with the
// program may have started threads of their own before main, so blocking the signals
// here would not reach those threads).
int quitPipe[2] = {-1, -1};

void onQuitSignal(int) {
  char byte = 1;
  [[maybe_unused]] auto n = write(quitPipe[1], &byte, 1);
}

} // namespace

void postQuitOnSignals(std::function<void()> quit) {
  // A write to a closed connection must fail, not end the process.
  std::signal(SIGPIPE, SIG_IGN);
  if (pipe2(quitPipe, O_CLOEXEC) != 0) {
    logLine("quit signals", "no pipe for SIGINT and SIGTERM; they end the program at once");
    return;
  }
  struct sigaction action {};
  action.sa_handler = onQuitSignal;
  sigemptyset(&action.sa_mask);
  action.sa_flags = SA_RESTART;
  sigaction(SIGINT, &action, nullptr);
  sigaction(SIGTERM, &action, nullptr);
  std::thread([quit = std::move(quit)] {
    char byte = 0;
    while (read(quitPipe[0], &byte, 1) < 0 && errno == EINTR) {
    }
    quit();
  }).detach();
}

void keepQuitSignalsOffThisThread() {
  sigset_t quitSignals;
  sigemptyset(&quitSignals);
  sigaddset(&quitSignals, SIGINT);
  sigaddset(&quitSignals, SIGTERM);
  pthread_sigmask(SIG_BLOCK, &quitSignals, nullptr);
}

void postQuitOnCloseRequests() {}

void quitFinished() {}

} // namespace quor::shell
