#pragma once
// One HTTP/1.1 exchange with the program over loopback, bounded in time: a fresh
// connection, the request as given (it must say "Connection: close"), and the whole
// answer read until the program closes, its chunked body de-chunked.

#include <chrono>
#include <cstdint>
#include <string>

namespace soak {

struct Answer {
  int status = 0;      // 0: no well-formed answer (see `failure`)
  std::string head;    // status line and headers, without the blank line
  std::string body;    // de-chunked
  std::string failure; // what went wrong on the wire, when status is 0
  std::string header(const std::string &name) const; // first value, case-insensitive
};

// A request with Host, Connection: close and, when `body` is given, its length.
std::string request(std::uint16_t port, const std::string &method, const std::string &target,
                    const std::string &body = {},
                    const std::string &contentType = "application/json");

// One request on a fresh connection and its whole answer.
Answer roundTrip(std::uint16_t port, const std::string &requestBytes,
                 std::chrono::seconds limit = std::chrono::seconds(120));

// A loopback TCP connection to `port` with a receive and send time limit; -1 on failure.
int connectLoopback(std::uint16_t port, std::chrono::seconds limit);

} // namespace soak
