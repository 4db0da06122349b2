#pragma once
// A shell without a window: the event loop is a task queue on the main thread, opening
// a window logs its URL, a dialog prints its text to stderr, and the system's requests
// to end (quit_signals.hpp) post a quit.

#include "shell/shell_support.hpp"

#include <condition_variable>
#include <deque>
#include <memory>
#include <mutex>

namespace quor::shell {

class HeadlessShell : public ShellBase {
public:
  // One per process: it takes over the system's requests to end.
  HeadlessShell();
  ~HeadlessShell() override;

  void onReady(std::function<void()> callback) override;
  Result<void> run() override;
  void openWindow(const WindowOptions &options) override;
  void messageDialog(const std::string &title, const std::string &message,
                     const std::vector<std::string> &buttons) override;
  void postQuit() override;
  void post(std::function<void()> task) override;

private:
  std::function<void()> ready_;
  std::mutex mu_;
  std::condition_variable cv_;
  std::deque<std::function<void()>> tasks_;
  bool quit_ = false;
};

} // namespace quor::shell
