#include "shell/shell_support.hpp"

#include "shell/updater/build_settings.hpp"
#include "shell/updater/self_updater.hpp"

namespace quor::shell {

Result<std::filesystem::path> executablePath() {
  std::error_code ec;
  auto exe = std::filesystem::canonical("/proc/self/exe", ec);
  if (ec)
    return fail(internalError("locate the executable: " + ec.message()));
  return exe;
}

Result<std::unique_ptr<Updater>> makeShellUpdater(WindowShell &shell) {
  auto exe = executablePath();
  if (!exe)
    return fail(internalError("updater: " + exe.error().text()));
  auto settings = buildUpdateSettings();
  UpdaterOptions options;
  options.feedOrigin = settings.host;
  options.publicKey = settings.publicKey;
  options.executable = *exe;
  options.version = shell.appVersion();
  options.post = [&shell](std::function<void()> task) { shell.post(std::move(task)); };
  options.quit = [&shell] { shell.postQuit(); };
  return std::make_unique<SelfUpdater>(std::move(options));
}

} // namespace quor::shell
