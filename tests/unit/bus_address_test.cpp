// Which socket file a session-bus address names: the window withholds a bus whose socket
// it cannot reach, so it must read the address as a client connecting to it would.

#include "shell/bus_address.hpp"

#include <gtest/gtest.h>

namespace quor::shell {
namespace {

TEST(BusAddress, SocketPathOfTheFirstEntry) {
  struct Case {
    std::string address;
    std::optional<std::string> expected;
  };
  for (const auto &c : std::vector<Case>{
           {"unix:path=/run/user/1000/bus", "/run/user/1000/bus"},
           {"unix:path=/nonexistent", "/nonexistent"},
           {"unix:path=/tmp/dbus-x,guid=0123abcd", "/tmp/dbus-x"},
           {"unix:guid=0123abcd,path=/tmp/dbus-x", "/tmp/dbus-x"},
           {"unix:path=/home/a%20b/bus", "/home/a b/bus"},
           {"unix:path=/run/user/1000/bus;tcp:host=localhost,port=1", "/run/user/1000/bus"},
           // sockets without a file, and other transports
           {"unix:abstract=/tmp/dbus-x,guid=0123abcd", std::nullopt},
           {"tcp:host=localhost,port=12345", std::nullopt},
           {"tcp:host=localhost;unix:path=/bus", std::nullopt},
           {"", std::nullopt},
           {"unix:", std::nullopt},
           // a broken escape names nothing a client could connect to
           {"unix:path=/bus%2", ""},
           {"unix:path=/bus%zz", ""},
       }) {
    EXPECT_EQ(unixSocketPath(c.address), c.expected) << c.address;
  }
}

} // namespace
} // namespace quor::shell
