#pragma once
// The desktop route table: application information, updates, settings, the
// workspace and exports. Its routes answer through the desktop JSON writer.

#include "net/router.hpp"
#include "service/server.hpp"
#include "shell/window_shell.hpp"
#include "updater/updater.hpp"
#include "workspace/store.hpp"

namespace quor::desktop {

class LLMSettingsState;
class TTSSettingsState;

// What the desktop routes are given. Absent parts (nullptr) answer as their routes say
// they do without them.
struct DesktopParts {
  service::Server *server = nullptr;
  shell::WindowShell *shell = nullptr;
  workspace::Store *store = nullptr;
  // The settings routes are served when their state and the server are given.
  LLMSettingsState *llmSettings = nullptr;
  TTSSettingsState *ttsSettings = nullptr;
  // Without it, updates answer as a build that cannot update.
  updater::Updater *updater = nullptr;
};

// Routes keep pointers into `parts`' objects, which must outlive the handler.
net::Handler desktopRoutes(const DesktopParts &parts);

// {"error": message} with the status, through the service's JSON writer.
void writeDesktopError(net::ResponseWriter &w, int status, std::string_view message);

void handleAppInfo(shell::WindowShell &shell, updater::Updater *updater, net::ResponseWriter &w);

} // namespace quor::desktop
