#include "updater/relaunch.hpp"

#include <cerrno>
#include <climits>
#include <csignal>
#include <cstring>
#include <fcntl.h>
#include <unistd.h>

namespace quor::updater {

namespace {

void closeAllFrom(int first, int last) {
  if (first <= last)
    ::close_range(static_cast<unsigned>(first), static_cast<unsigned>(last), 0);
}

// Runs in the forked child: only async-signal-safe calls from here on.
[[noreturn]] void waitThenExec(int waitFd, const char *program, char *const argv[]) {
  closeAllFrom(3, waitFd - 1);
  closeAllFrom(waitFd + 1, INT_MAX);
  sigset_t none;
  sigemptyset(&none);
  ::sigprocmask(SIG_SETMASK, &none, nullptr);
  ::signal(SIGPIPE, SIG_DFL);
  // The parent holds the only writing end: reading sees the end once the parent is gone.
  for (char byte;;) {
    ssize_t got = ::read(waitFd, &byte, 1);
    if (got == 0 || (got < 0 && errno != EINTR))
      break;
  }
  ::close(waitFd);
  ::execv(program, argv);
  static const char msg[] = "updater: relaunch: exec failed\n";
  (void)!::write(2, msg, sizeof msg - 1);
  ::_exit(127);
}

} // namespace

Result<void> startAfterExit(const std::string &program, const std::vector<std::string> &args) {
  if (::access(program.c_str(), X_OK) != 0)
    return fail(internalError("relaunch " + program + ": " + std::strerror(errno)));
  std::vector<char *> argv;
  for (const auto &a : args)
    argv.push_back(const_cast<char *>(a.c_str()));
  argv.push_back(nullptr);

  int fds[2];
  if (::pipe2(fds, O_CLOEXEC) != 0)
    return fail(internalError(std::string("relaunch: pipe: ") + std::strerror(errno)));
  pid_t pid = ::fork();
  if (pid < 0) {
    int err = errno;
    ::close(fds[0]);
    ::close(fds[1]);
    return fail(internalError(std::string("relaunch: fork: ") + std::strerror(err)));
  }
  if (pid == 0)
    waitThenExec(fds[0], program.c_str(), argv.data());
  ::close(fds[0]);
  // fds[1] stays open until this process ends.
  return {};
}

} // namespace quor::updater

namespace quor::updater {

// The forked waiter has already waited before executing the program.
void waitForPredecessor() {}

} // namespace quor::updater
