// The listener owns its port: neither a second listener of ours nor a socket that asks
// to share the address (SO_REUSEADDR, which Windows would otherwise honour) can bind it.

#include "net/server.hpp"

#include <gtest/gtest.h>

#include <winsock2.h>

namespace quor {
namespace {

TEST(ExclusivePort, NoOtherSocketCanBindTheListenersPort) {
  auto first =
      net::HttpServer::listen("127.0.0.1", 0, [](net::Request &, net::ResponseWriter &) {});
  ASSERT_TRUE(first) << first.error().message;
  auto port = (*first)->port();

  auto second =
      net::HttpServer::listen("127.0.0.1", port, [](net::Request &, net::ResponseWriter &) {});
  EXPECT_FALSE(second);

  SOCKET thief = ::socket(AF_INET, SOCK_STREAM, IPPROTO_TCP);
  ASSERT_NE(thief, INVALID_SOCKET);
  BOOL on = TRUE;
  ::setsockopt(thief, SOL_SOCKET, SO_REUSEADDR, reinterpret_cast<const char *>(&on), sizeof on);
  sockaddr_in addr{};
  addr.sin_family = AF_INET;
  addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  addr.sin_port = htons(port);
  EXPECT_NE(::bind(thief, reinterpret_cast<sockaddr *>(&addr), sizeof addr), 0);
  ::closesocket(thief);
}

} // namespace
} // namespace quor
