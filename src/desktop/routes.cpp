#include "desktop/routes.hpp"

#include "desktop/export_routes.hpp"
#include "desktop/llm_settings_routes.hpp"
#include "desktop/tts_settings_routes.hpp"
#include "desktop/update_routes.hpp"
#include "desktop/workspace_routes.hpp"
#include "desktop/workspace_version_routes.hpp"
#include "service/json_io.hpp"

#include <memory>

namespace quor::desktop {

void writeDesktopJSON(net::ResponseWriter &w, int status, const json::Json &value) {
  service::writeJSON(w, status, value);
}

void writeDesktopError(net::ResponseWriter &w, int status, std::string_view message) {
  writeDesktopJSON(w, status, service::errorEnvelope(message));
}

net::Handler desktopRoutes(const DesktopParts &parts) {
  auto router = std::make_shared<net::Router>();
  auto *shell = parts.shell;
  router->handle("GET /api/app-info",
                 [shell](net::Request &, net::ResponseWriter &w) { handleAppInfo(*shell, w); });
  router->handle("GET /api/update/check", [shell](net::Request &req, net::ResponseWriter &w) {
    handleUpdateCheck(*shell, req, w);
  });
  router->handle("POST /api/update/install", [shell](net::Request &req, net::ResponseWriter &w) {
    handleUpdateInstall(*shell, req, w);
  });
  if (parts.server && parts.llmSettings)
    addLLMSettingsRoutes(*router, *parts.llmSettings, *parts.server);
  if (parts.server && parts.ttsSettings)
    addTTSSettingsRoutes(*router, *parts.ttsSettings, *parts.server);
  addWorkspaceRoutes(*router, parts.store);
  addWorkspaceVersionRoutes(*router, parts.store);
  addExportRoutes(*router);
  return [router](net::Request &req, net::ResponseWriter &w) { router->serve(req, w); };
}

} // namespace quor::desktop
