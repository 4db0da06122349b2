#pragma once
// The model settings routes: "GET /api/settings/llm", "POST /api/settings/llm",
// "POST /api/settings/llm/test" and "POST /api/settings/llm/reset".

#include "desktop/settings/llm_settings.hpp"
#include "net/router.hpp"
#include "service/server.hpp"

namespace quor::desktop {

// `state` and `server` must outlive the router.
void addLLMSettingsRoutes(net::Router &router, LLMSettingsState &state, service::Server &server);

} // namespace quor::desktop
