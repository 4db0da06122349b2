#include "desktop/routes.hpp"
#include "shell/build_target.hpp"

namespace quor::desktop {

void handleAppInfo(shell::WindowShell &shell, net::ResponseWriter &w) {
  std::string version = shell.appVersion();
  if (version.empty())
    version = "dev";
  auto *updater = shell.updater();
  json::Json j = json::Json::object();
  j["arch"] = shell::buildArch();
  j["platform"] = shell::buildPlatform();
  j["updateEnabled"] = updater != nullptr && updater->enabled();
  j["version"] = version;
  writeDesktopJSON(w, 200, j);
}

} // namespace quor::desktop
