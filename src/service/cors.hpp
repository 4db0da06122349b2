#pragma once
// Which page origins may call the service from a browser, and the wrapper that answers
// preflights and marks accepted origins.

#include "net/router.hpp"

#include <string_view>

namespace quor::service {

// The two origins under which the window shell serves its pages.
inline constexpr std::string_view kShellOrigin = "quorvel://localhost";
inline constexpr std::string_view kShellHTTPOrigin = "http://quorvel.localhost";

bool allowedOrigin(std::string_view origin);
net::Handler withCORS(net::Handler next);

} // namespace quor::service
