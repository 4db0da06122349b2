/*
 * Builds the desktop's route table and gives it back as one handler. desktopRoutes fills a router
 * with the routes defined here, then lets each area's own function add its routes to the same
 * router. The settings areas are left out when their state or the server is absent; the rest are
 * added regardless.
 */
#include "desktop/routes.hpp"

#include "desktop/export_routes.hpp"
#include "desktop/settings/llm_settings_routes.hpp"
#include "desktop/settings/tts_settings_routes.hpp"
#include "desktop/update_routes.hpp"
#include "desktop/workspace_routes.hpp"
#include "desktop/workspace_version_routes.hpp"
#include "service/json_io.hpp"

#include <memory>

namespace quor::desktop {

void writeDesktopError(net::ResponseWriter &w, int status, std::string_view message) {
  service::writeJSON(w, status, service::errorEnvelope(message));
}

net::Handler desktopRoutes(const DesktopParts &parts) {
  auto router = std::make_shared<net::Router>();
  // The routes capture copies of these pointers, since `parts` itself may be gone once this
  // returns.
  auto *shell = parts.shell;
  auto *updater = parts.updater;
  router->handle("GET /api/app-info", [shell, updater](net::Request &, net::ResponseWriter &w) {
    handleAppInfo(*shell, updater, w);
  });
  router->handle("GET /api/update/check",
                 [shell, updater](net::Request &req, net::ResponseWriter &w) {
                   handleUpdateCheck(updater, shell->appVersion(), req, w);
                 });
  router->handle("POST /api/update/install",
                 [shell, updater](net::Request &req, net::ResponseWriter &w) {
                   handleUpdateInstall(updater, shell->appVersion(), req, w);
                 });
  if (parts.server && parts.llmSettings)
    addLLMSettingsRoutes(*router, *parts.llmSettings, *parts.server);
  if (parts.server && parts.ttsSettings)
    addTTSSettingsRoutes(*router, *parts.ttsSettings, *parts.server);
  addWorkspaceRoutes(*router, parts.store);
  addWorkspaceVersionRoutes(*router, parts.store);
  addExportRoutes(*router);
  // The handler shares ownership of the router, which therefore lives as long as a copy of the
  // handler does.
  return [router](net::Request &req, net::ResponseWriter &w) { router->serve(req, w); };
}

} // namespace quor::desktop
