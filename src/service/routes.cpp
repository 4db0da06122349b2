#include "service/routes.hpp"

#include "service/server.hpp"

namespace quor::service {

void registerServiceRoutes(net::Router &router, Server &server) {
  auto bind = [&server](void (Server::*fn)(net::Request &, net::ResponseWriter &) const) {
    return [&server, fn](net::Request &req, net::ResponseWriter &w) { (server.*fn)(req, w); };
  };
  router.handle("GET /api/health", bind(&Server::handleHealth));
  router.handle("/", bind(&Server::serveStatic));
}

} // namespace quor::service
