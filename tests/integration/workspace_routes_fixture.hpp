/*
 * Turns a store pointer into the desktop handler, gives it to a server member and sends post() and
 * get() to that server's port, so a test sees what an HTTP client would.
 */
#pragma once
// The desktop routes over a workspace store (or none), served on a real loopback listener.

#include "desktop/routes.hpp"
#include "support/raw_http.hpp"
#include "support/test_server.hpp"
#include "workspace/store.hpp"

#include <string>
#include <vector>

namespace quor::test {

class RoutesOver {
public:
  explicit RoutesOver(workspace::Store *store) : http_(routes(store)) {}
  RawResponse post(const std::string &path, const std::string &body,
                   std::vector<std::string> headers = {}) {
    headers.push_back("Content-Type: application/json");
    return rawRequest(http_.port(), "POST", path, headers, body);
  }
  RawResponse get(const std::string &path) { return rawRequest(http_.port(), "GET", path); }
  std::uint16_t port() { return http_.port(); }

private:
  // Static because it runs while http_ is being initialized; parts other than the store keep their
  // defaults.
  static net::Handler routes(workspace::Store *store) {
    desktop::DesktopParts parts;
    parts.store = store;
    return desktop::desktopRoutes(parts);
  }
  TestServer http_;
};

} // namespace quor::test
