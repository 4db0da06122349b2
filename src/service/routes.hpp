#pragma once
// The route table of the service.

#include "net/router.hpp"

namespace quor::service {

class Server;

void registerServiceRoutes(net::Router &router, Server &server);

} // namespace quor::service
