#include "shell/headless_shell.hpp"

#include "core/log.hpp"
#include "shell/updater/build_settings.hpp"
#include "shell/updater/self_updater.hpp"

#include <csignal>
#include <cstdio>
#include <filesystem>
#include <pthread.h>
#include <thread>

namespace quor::shell {

namespace {

sigset_t quitSignals() {
  sigset_t set;
  sigemptyset(&set);
  sigaddset(&set, SIGINT);
  sigaddset(&set, SIGTERM);
  return set;
}

} // namespace

HeadlessShell::HeadlessShell() {
  sigset_t set = quitSignals();
  pthread_sigmask(SIG_BLOCK, &set, nullptr);
  // A write to a closed connection must fail, not end the process.
  std::signal(SIGPIPE, SIG_IGN);
  std::thread([this, set] {
    int sig = 0;
    if (sigwait(&set, &sig) == 0)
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

Result<std::string> HeadlessShell::resourcesDir() const {
  std::error_code ec;
  auto exe = std::filesystem::canonical("/proc/self/exe", ec);
  if (ec)
    return fail(internalError("resources folder: " + ec.message()));
  return exe.parent_path().string();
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
  std::error_code ec;
  auto exe = std::filesystem::canonical("/proc/self/exe", ec);
  if (ec)
    return fail(internalError("updater: locate the executable: " + ec.message()));
  auto settings = buildUpdateSettings();
  UpdaterOptions options;
  options.feedOrigin = settings.host;
  options.publicKey = settings.publicKey;
  options.executable = exe;
  options.version = appVersion();
  options.post = [this](std::function<void()> task) { post(std::move(task)); };
  options.quit = [this] { postQuit(); };
  updater_ = std::make_unique<SelfUpdater>(std::move(options));
  return {};
}

} // namespace quor::shell
