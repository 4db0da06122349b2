#include "shell/headless_shell.hpp"

#include "core/log.hpp"
#include "shell/shell_support.hpp"

#include <cerrno>
#include <csignal>
#include <cstdio>
#include <fcntl.h>
#include <thread>
#include <unistd.h>

namespace quor::shell {

namespace {

// SIGINT and SIGTERM write to this pipe; a waiter thread reads it and posts the quit.
// A handler works whichever thread the signal lands on (libraries loaded with the
// program may have started threads of their own before main).
int quitPipe[2] = {-1, -1};

void onQuitSignal(int) {
  char byte = 1;
  [[maybe_unused]] auto n = write(quitPipe[1], &byte, 1);
}

} // namespace

HeadlessShell::HeadlessShell() {
  // A write to a closed connection must fail, not end the process.
  std::signal(SIGPIPE, SIG_IGN);
  if (pipe2(quitPipe, O_CLOEXEC) != 0) {
    logLine("headless shell", "no pipe for the quit signals; SIGINT and SIGTERM end at once");
    return;
  }
  struct sigaction action {};
  action.sa_handler = onQuitSignal;
  sigemptyset(&action.sa_mask);
  action.sa_flags = SA_RESTART;
  sigaction(SIGINT, &action, nullptr);
  sigaction(SIGTERM, &action, nullptr);
  std::thread([this] {
    char byte = 0;
    while (read(quitPipe[0], &byte, 1) < 0 && errno == EINTR) {
    }
    postQuit();
  }).detach();
}

HeadlessShell::~HeadlessShell() = default;

void HeadlessShell::onReady(std::function<void()> callback) {
  ready_ = std::move(callback);
}

Result<void> HeadlessShell::run() {
  if (ready_)
    post(ready_);
  std::unique_lock lock(mu_);
  for (;;) {
    cv_.wait(lock, [&] { return quit_ || !tasks_.empty(); });
    if (quit_)
      return {};
    auto task = std::move(tasks_.front());
    tasks_.pop_front();
    lock.unlock();
    task();
    lock.lock();
  }
}

void HeadlessShell::openWindow(const WindowOptions &options) {
  logText("window: " + options.url);
}

void HeadlessShell::messageDialog(const std::string &title, const std::string &message,
                                  const std::vector<std::string> &) {
  std::string text = title + ": " + message + "\n";
  std::fwrite(text.data(), 1, text.size(), stderr);
  std::fflush(stderr);
}

void HeadlessShell::postQuit() {
  {
    std::lock_guard lock(mu_);
    quit_ = true;
  }
  cv_.notify_all();
}

void HeadlessShell::post(std::function<void()> task) {
  {
    std::lock_guard lock(mu_);
    tasks_.push_back(std::move(task));
  }
  cv_.notify_all();
}

} // namespace quor::shell
