#pragma once
// The one handler of the HTTP server: refuses requests from foreign hosts and origins,
// then sends desktop paths to the desktop routes and everything else to the service.

#include "net/router.hpp"

#include <cstdint>

namespace quor::desktop {

inline constexpr const char *kForeignRequestMessage = "拒绝非本机来源的请求";

// "/api/app-info", or a path under "/api/update/", "/api/workspace/", "/api/settings/",
// "/api/export/".
bool isDesktopPath(std::string_view path);
// "127.0.0.1:PORT", "localhost:PORT" or "[::1]:PORT".
bool isLocalHost(std::string_view host, std::uint16_t port);

net::Handler makeDispatcher(net::Handler desktop, net::Handler service, std::uint16_t port);

} // namespace quor::desktop
