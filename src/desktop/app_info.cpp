/*
 * Answers with one JSON object that tells the page which build is running and whether it can
 * update itself.
 */
#include "desktop/routes.hpp"
#include "service/json_io.hpp"
#include "updater/build_target.hpp"

namespace quor::desktop {

void handleAppInfo(shell::WindowShell &shell, updater::Updater *updater, net::ResponseWriter &w) {
  std::string version = shell.appVersion();
  if (version.empty())
    version = "dev";
  json::Json j = json::Json::object();
  j["arch"] = updater::buildArch();
  j["platform"] = updater::buildPlatform();
  // A null updater is allowed and reads as updates disabled.
  j["updateEnabled"] = updater != nullptr && updater->enabled();
  j["version"] = version;
  service::writeJSON(w, 200, j);
}

} // namespace quor::desktop
