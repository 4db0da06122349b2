#include "shell/quit_signals.hpp"

#include <csignal>
#include <pthread.h>
#include <thread>

namespace quor::shell {

void postQuitOnSignals(std::function<void()> quit) {
  sigset_t set;
  sigemptyset(&set);
  sigaddset(&set, SIGINT);
  sigaddset(&set, SIGTERM);
  pthread_sigmask(SIG_BLOCK, &set, nullptr);
  // A write to a closed connection must fail, not end the process.
  std::signal(SIGPIPE, SIG_IGN);
  std::thread([set, quit = std::move(quit)] {
    int sig = 0;
    if (sigwait(&set, &sig) == 0)
      quit();
  }).detach();
}

void quitFinished() {}

} // namespace quor::shell
