#include "desktop/update_routes.hpp"

#include "desktop/routes.hpp"
#include "service/json_io.hpp"

#include <thread>

namespace quor::desktop {

namespace {

shell::Updater *enabledUpdater(shell::WindowShell &shell) {
  auto *updater = shell.updater();
  return updater != nullptr && updater->enabled() ? updater : nullptr;
}

} // namespace

void handleUpdateCheck(shell::WindowShell &shell, net::Request &req, net::ResponseWriter &w) {
  json::Json answer = json::Json::object();
  auto *updater = enabledUpdater(shell);
  if (updater == nullptr) {
    answer["current"] = shell.appVersion();
    answer["enabled"] = false;
    answer["error"] = kUpdateCheckDisabledMessage;
    writeDesktopJSON(w, 200, answer);
    return;
  }
  auto found = updater->check(req.context.withTimeout(kUpdateCheckLimit));
  if (!found) {
    answer["current"] = shell.appVersion();
    answer["enabled"] = true;
    answer["error"] = found.error().text();
  } else if (*found) {
    answer["available"] = true;
    answer["current"] = shell.appVersion();
    answer["enabled"] = true;
    answer["notes"] = (*found)->notes;
    answer["version"] = (*found)->version;
  } else {
    answer["available"] = false;
    answer["current"] = shell.appVersion();
    answer["enabled"] = true;
  }
  writeDesktopJSON(w, 200, answer);
}

void handleUpdateInstall(shell::WindowShell &shell, net::Request &req, net::ResponseWriter &w) {
  auto *updater = enabledUpdater(shell);
  if (updater == nullptr) {
    writeDesktopJSON(w, 400, service::errorEnvelope(kUpdateInstallDisabledMessage));
    return;
  }
  net::Context ctx = req.context.withTimeout(kUpdateInstallLimit);
  auto found = updater->check(ctx);
  if (!found) {
    writeDesktopJSON(w, 502, service::errorEnvelope(found.error().text()));
    return;
  }
  json::Json answer = json::Json::object();
  if (!*found) {
    answer["current"] = shell.appVersion();
    answer["ok"] = true;
    answer["upToDate"] = true;
    writeDesktopJSON(w, 200, answer);
    return;
  }
  if (auto r = updater->install(**found, ctx); !r) {
    writeDesktopJSON(w, 502, service::errorEnvelope(r.error().text()));
    return;
  }
  answer["installed"] = (*found)->version;
  answer["ok"] = true;
  writeDesktopJSON(w, 200, answer);
  std::thread([updater] {
    std::this_thread::sleep_for(kRelaunchDelay);
    updater->relaunch();
  }).detach();
}

} // namespace quor::desktop
