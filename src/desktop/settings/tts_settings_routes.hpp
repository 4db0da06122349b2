#pragma once
// The speech settings routes: "GET /api/settings/tts", "POST /api/settings/tts",
// "POST /api/settings/tts/test" and "POST /api/settings/tts/reset".

#include "desktop/settings/tts_settings.hpp"
#include "net/router.hpp"
#include "service/server.hpp"

namespace quor::desktop {

// `state` and `server` must outlive the router.
void addTTSSettingsRoutes(net::Router &router, TTSSettingsState &state, service::Server &server);

} // namespace quor::desktop
