// Which origins the service accepts, and what the CORS wrapper answers.

#include "net/recorder.hpp"
#include "service/cors.hpp"

#include <gtest/gtest.h>

namespace quor::service {
namespace {

TEST(Cors, AllowedOrigins) {
  struct Case {
    std::string origin;
    bool allowed;
  };
  for (const auto &c : std::vector<Case>{
           {"http://localhost:5173", true},
           {"http://127.0.0.1:39817", true},
           {"http://localhost:", true},
           {std::string(kShellOrigin), true},
           {std::string(kShellHTTPOrigin), true},
           {"http://localhost", false},
           {"https://localhost:5173", false},
           {"http://LOCALHOST:5173", false},
           {"http://127.0.0.2:80", false},
           {"http://localhost.evil.com", false},
           {"http://evil.com", false},
           {"", false},
           {"null", false},
       }) {
    SCOPED_TRACE(c.origin);
    EXPECT_EQ(allowedOrigin(c.origin), c.allowed);
  }
}

TEST(Cors, WrapperHeadersAndPreflight) {
  int reached = 0;
  auto handler = withCORS([&](net::Request &, net::ResponseWriter &w) {
    ++reached;
    (void)w.send(200, "ok");
  });

  struct Case {
    std::string method, origin;
    int status;
    bool corsHeaders;
    bool reachesNext;
  };
  // OPTIONS is answered here with 204 whatever the origin. A refused origin costs a GET or POST
  // only the CORS headers; the request still reaches the wrapped handler.
  for (const auto &c : std::vector<Case>{
           {"OPTIONS", "http://localhost:5173", 204, true, false},
           {"OPTIONS", "http://evil.com", 204, false, false},
           {"OPTIONS", "", 204, false, false},
           {"GET", "http://127.0.0.1:39817", 200, true, true},
           {"GET", "https://localhost:1", 200, false, true},
           {"POST", "", 200, false, true},
       }) {
    SCOPED_TRACE(c.method + " " + c.origin);
    // One handler serves all the cases, so its counter starts again for each.
    reached = 0;
    auto req = net::Request::make(c.method, "/anything");
    // An empty origin stands for a request with no Origin header, not for an empty header.
    if (!c.origin.empty())
      req.headers.set("Origin", c.origin);
    net::Recorder w;
    handler(req, w);
    EXPECT_EQ(w.status(), c.status);
    EXPECT_EQ(reached, c.reachesNext ? 1 : 0);
    EXPECT_EQ(w.headers().has("Access-Control-Allow-Origin"), c.corsHeaders);
    if (c.corsHeaders) {
      // The answer names the caller's own origin instead of "*", so it differs by origin and needs
      // Vary to keep caches from giving one origin's answer to another.
      EXPECT_EQ(w.headers().value("Access-Control-Allow-Origin"), c.origin);
      EXPECT_EQ(w.headers().value("Vary"), "Origin");
      EXPECT_EQ(w.headers().value("Access-Control-Allow-Headers"), "Content-Type, Authorization");
      EXPECT_EQ(w.headers().value("Access-Control-Allow-Methods"), "GET, POST, OPTIONS");
    }
    if (c.status == 204) {
      EXPECT_EQ(w.body, "");
    }
  }
}

} // namespace
} // namespace quor::service
