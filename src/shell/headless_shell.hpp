#pragma once
// A shell without a window: the event loop is a task queue on the main thread, opening
// a window logs its URL, a dialog prints its text to stderr, and the system's requests
// to end (quit_signals.hpp) post a quit.

#include "shell/window_shell.hpp"

#include <condition_variable>
#include <deque>
#include <memory>
#include <mutex>

namespace quor::shell {

class HeadlessShell : public WindowShell {
public:
  // Must be created before any other thread starts (see postQuitOnSignals).
  HeadlessShell();
  ~HeadlessShell() override;

  void onReady(std::function<void()> callback) override;
  Result<void> run() override;
  Result<std::string> resourcesDir() const override;
  void openWindow(const WindowOptions &options) override;
  void messageDialog(const std::string &title, const std::string &message,
                     const std::vector<std::string> &buttons) override;
  void postQuit() override;
  void post(std::function<void()> task) override;
  std::string appVersion() const override;
  Result<void> registerUpdater() override;
  Updater *updater() override { return updater_.get(); }

private:
  std::function<void()> ready_;
  std::mutex mu_;
  std::condition_variable cv_;
  std::deque<std::function<void()>> tasks_;
  bool quit_ = false;
  std::unique_ptr<Updater> updater_;
};

} // namespace quor::shell
