/*
 * Answers whether an update is offered and installs it on request. Both handlers treat a null
 * updater and a disabled one alike, and both ask the updater afresh, so an install acts on what
 * its own check finds and not on an earlier answer. After a successful install the response is
 * written first, and a background thread then relaunches the application.
 */
#include "desktop/update_routes.hpp"

#include "desktop/routes.hpp"
#include "service/json_io.hpp"

#include <thread>

namespace quor::desktop {

namespace {

updater::Updater *enabledOrNull(updater::Updater *updater) {
  return updater != nullptr && updater->enabled() ? updater : nullptr;
}

} // namespace

void handleUpdateCheck(updater::Updater *updater, const std::string &current, net::Request &req,
                       net::ResponseWriter &w) {
  json::Json answer = json::Json::object();
  updater = enabledOrNull(updater);
  if (updater == nullptr) {
    answer["current"] = current;
    answer["enabled"] = false;
    answer["error"] = kUpdateCheckDisabledMessage;
    service::writeJSON(w, 200, answer);
    return;
  }
  auto found = updater->check(req.context.withTimeout(kUpdateCheckLimit));
  // A failed check is still a 200 whose "error" carries the text; "available" is left out, since
  // the answer is not known.
  if (!found) {
    answer["current"] = current;
    answer["enabled"] = true;
    answer["error"] = found.error().text();
  } else if (*found) {
    answer["available"] = true;
    answer["current"] = current;
    answer["enabled"] = true;
    answer["notes"] = (*found)->notes;
    answer["version"] = (*found)->version;
  } else {
    answer["available"] = false;
    answer["current"] = current;
    answer["enabled"] = true;
  }
  service::writeJSON(w, 200, answer);
}

void handleUpdateInstall(updater::Updater *updater, const std::string &current, net::Request &req,
                         net::ResponseWriter &w) {
  updater = enabledOrNull(updater);
  if (updater == nullptr) {
    service::writeJSON(w, 400, service::errorEnvelope(kUpdateInstallDisabledMessage));
    return;
  }
  // One 180-second context covers both the check and the install, so a check that takes 30 seconds
  // leaves 150 for the install.
  net::Context ctx = req.context.withTimeout(kUpdateInstallLimit);
  auto found = updater->check(ctx);
  if (!found) {
    service::writeJSON(w, 502, service::errorEnvelope(found.error().text()));
    return;
  }
  json::Json answer = json::Json::object();
  if (!*found) {
    answer["current"] = current;
    answer["ok"] = true;
    answer["upToDate"] = true;
    service::writeJSON(w, 200, answer);
    return;
  }
  if (auto r = updater->install(**found, ctx); !r) {
    service::writeJSON(w, 502, service::errorEnvelope(r.error().text()));
    return;
  }
  answer["installed"] = (*found)->version;
  answer["ok"] = true;
  service::writeJSON(w, 200, answer);
  // The thread is detached and holds only the raw pointer, so the updater must still exist when
  // the 600 ms are over.
  std::thread([updater] {
    std::this_thread::sleep_for(kRelaunchDelay);
    updater->relaunch();
  }).detach();
}

} // namespace quor::desktop
