#include "shell/headless_shell.hpp"

#include "core/log.hpp"
#include "shell/executable_path.hpp"
#include "shell/quit_signals.hpp"
#include "shell/updater/build_settings.hpp"
#include "shell/updater/self_updater.hpp"

#include <cstdio>

namespace quor::shell {

HeadlessShell::HeadlessShell() {
  postQuitOnSignals([this] { postQuit(); });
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

Result<std::string> HeadlessShell::resourcesDir() const {
  auto exe = executablePath();
  if (!exe)
    return fail(internalError("resources folder: " + exe.error().message));
  return exe->parent_path().string();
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

std::string HeadlessShell::appVersion() const {
  return appIdentity().version;
}

Result<void> HeadlessShell::registerUpdater() {
  auto exe = executablePath();
  if (!exe)
    return fail(internalError("updater: locate the executable: " + exe.error().message));
  auto settings = buildUpdateSettings();
  UpdaterOptions options;
  options.feedOrigin = settings.host;
  options.publicKey = settings.publicKey;
  options.executable = *exe;
  options.version = appVersion();
  options.post = [this](std::function<void()> task) { post(std::move(task)); };
  options.quit = [this] { postQuit(); };
  updater_ = std::make_unique<SelfUpdater>(std::move(options));
  return {};
}

} // namespace quor::shell
