/*
 * Connects each HTTP method and path of the service to its handler. Two small adapters give
 * Server's const member functions and the free functions that take a Server the one call shape the
 * router is given.
 */
#include "service/routes.hpp"

#include "service/actions/action_route.hpp"
#include "service/actions/advisor.hpp"
#include "service/actions/collide.hpp"
#include "service/actions/forecast.hpp"
#include "service/actions/settle.hpp"
#include "service/server.hpp"
#include "service/tts/tts_routes.hpp"

namespace quor::service {

void registerServiceRoutes(net::Router &router, Server &server) {
  auto bind = [&server](void (Server::*fn)(net::Request &, net::ResponseWriter &) const) {
    // `fn` is copied because the parameter is gone by the time a request arrives. `server` is held
    // by reference, so it must outlive every handler registered here.
    return [&server, fn](net::Request &req, net::ResponseWriter &w) { (server.*fn)(req, w); };
  };
  router.handle("GET /api/health", bind(&Server::handleHealth));
  auto withServer = [&server](void (*fn)(const Server &, net::Request &, net::ResponseWriter &)) {
    // The same capture rule holds here; the server is passed as a const reference, ahead of the
    // request.
    return [&server, fn](net::Request &req, net::ResponseWriter &w) { fn(server, req, w); };
  };
  router.handle("POST /api/quorvel/concept-collide", withServer(&handleConceptCollide));
  router.handle("POST /api/quorvel/action", withServer(&handleAction));
  router.handle("POST /api/quorvel/advisor", withServer(&handleAdvisor));
  router.handle("POST /api/quorvel/settle", withServer(&handleSettle));
  router.handle("POST /api/quorvel/rhythm-forecast", withServer(&handleRhythmForecast));
  router.handle("GET /api/quorvel/tts/voices", withServer(&handleTTSVoices));
  router.handle("POST /api/quorvel/tts", withServer(&handleTTS));
  router.handle("/", bind(&Server::serveStatic));
}

} // namespace quor::service
