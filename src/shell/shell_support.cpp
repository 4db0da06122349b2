#include "shell/shell_support.hpp"

#include "shell/updater/build_settings.hpp"
#include "shell/updater/self_updater.hpp"

namespace quor::shell {

Result<std::string> ShellBase::resourcesDir() const {
  auto exe = executablePath();
  if (!exe)
    return fail(internalError("resources folder: " + exe.error().text()));
  return exe->parent_path().string();
}

std::string ShellBase::appVersion() const {
  return appIdentity().version;
}

Result<void> ShellBase::registerUpdater() {
  auto exe = executablePath();
  if (!exe)
    return fail(internalError("updater: " + exe.error().text()));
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
