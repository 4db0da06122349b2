/*
 * Wraps two handlers in one that checks the Host header, then the Origin, and only then passes the
 * request on by its path. A refused request gets a 403 with a JSON error and reaches neither
 * handler. The port is fixed when the dispatcher is made and has to match the one clients name in
 * Host.
 */
#include "desktop/dispatcher.hpp"

#include "service/cors.hpp"
#include "service/json_io.hpp"

#include <string>

namespace quor::desktop {

bool isDesktopPath(std::string_view path) {
  return path == "/api/app-info" || path.starts_with("/api/update/") ||
         path.starts_with("/api/workspace/") || path.starts_with("/api/settings/") ||
         path.starts_with("/api/export/");
}

bool isLocalHost(std::string_view host, std::uint16_t port) {
  std::string suffix(":");
  suffix += std::to_string(port);
  // The port is required: for 8080, "localhost:8080" leaves "localhost", while a bare "localhost"
  // is refused.
  if (!host.ends_with(suffix))
    return false;
  auto name = host.substr(0, host.size() - suffix.size());
  return name == "127.0.0.1" || net::equalsIgnoreCase(name, "localhost") || name == "[::1]";
}

namespace {
// A page of another site may send simple cross-site requests that are never preflighted;
// only an Origin header the editor can have is let through to writes.
bool foreignOrigin(const net::Request &req) {
  // A request without an Origin header does not count as foreign.
  auto origin = req.headers.get("Origin");
  return origin && !service::allowedOrigin(*origin);
}
} // namespace

net::Handler makeDispatcher(net::Handler desktop, net::Handler service, std::uint16_t port) {
  return [desktop = std::move(desktop), service = std::move(service),
          port](net::Request &req, net::ResponseWriter &w) {
    bool refuse = !isLocalHost(req.headers.value("Host"), port);
    bool toDesktop = isDesktopPath(req.path);
    // A foreign origin is refused on desktop paths whatever the method, but on service paths only
    // for a POST under /api/quorvel/.
    if (!refuse && foreignOrigin(req))
      refuse = toDesktop || (req.method == "POST" && req.path.starts_with("/api/quorvel/"));
    if (refuse) {
      service::writeJSON(w, 403, service::errorEnvelope(kForeignRequestMessage));
      return;
    }
    if (toDesktop)
      desktop(req, w);
    else
      service(req, w);
  };
}

} // namespace quor::desktop
