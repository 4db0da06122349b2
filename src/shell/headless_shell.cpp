/*
 * Runs posted tasks one at a time on the thread that called run(), while other threads add tasks
 * or set the quit flag under the same mutex and then wake it.
 */
#include "shell/headless_shell.hpp"

#include "core/log.hpp"
#include "shell/quit_signals.hpp"
#include "shell/shell_support.hpp"

#include <cstdio>

namespace quor::shell {

HeadlessShell::HeadlessShell() {
  postQuitOnSignals([this] { postQuit(); });
  postQuitOnCloseRequests();
}

HeadlessShell::~HeadlessShell() = default;

void HeadlessShell::onReady(std::function<void()> callback) {
  ready_ = std::move(callback);
}

Result<void> HeadlessShell::run() {
  // Queued like any other task, so it runs inside the loop, behind whatever was posted before
  // run().
  if (ready_)
    post(ready_);
  std::unique_lock lock(mu_);
  for (;;) {
    cv_.wait(lock, [&] { return quit_ || !tasks_.empty(); });
    // Quit goes before the queue: tasks still waiting at this point are left unrun.
    if (quit_)
      return {};
    auto task = std::move(tasks_.front());
    tasks_.pop_front();
    // Unlocked during the task, since a task calling post() or postQuit() would otherwise deadlock
    // on mu_.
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
