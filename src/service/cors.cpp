/*
 * Echoes an accepted page origin back in the CORS headers and answers OPTIONS requests itself;
 * other requests go on to the wrapped handler whatever their origin.
 */
#include "service/cors.hpp"

namespace quor::service {

bool allowedOrigin(std::string_view origin) {
  // The prefixes end in a colon, so a loopback origin needs an explicit port: localhost with port
  // 5173 matches, localhost without one does not.
  return origin == kShellOrigin || origin == kShellHTTPOrigin ||
         origin.starts_with("http://localhost:") || origin.starts_with("http://127.0.0.1:");
}

net::Handler withCORS(net::Handler next) {
  return [next = std::move(next)](net::Request &req, net::ResponseWriter &w) {
    auto origin = req.headers.value("Origin");
    if (allowedOrigin(origin)) {
      w.headers().set("Access-Control-Allow-Origin", origin);
      w.headers().set("Vary", "Origin");
      w.headers().set("Access-Control-Allow-Headers", "Content-Type, Authorization");
      w.headers().set("Access-Control-Allow-Methods", "GET, POST, OPTIONS");
    }
    if (req.method == "OPTIONS") {
      (void)w.send(204, "");
      return;
    }
    next(req, w);
  };
}

} // namespace quor::service
