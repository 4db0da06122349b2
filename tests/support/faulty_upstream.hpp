#pragma once
// A loopback server that fails the way a broken model endpoint, relay or proxy does, on
// every connection, for the transport failure tests on every system (plain Asio, no
// POSIX sockets). A refused connection needs no server: see closedPort().

#include <cstdint>
#include <memory>
#include <string>

namespace quor::test {

enum class UpstreamFault {
  Reset,        // reads the request, then resets the connection (RST)
  HangUp,       // reads the request, then closes without a byte of answer
  Stall,        // reads the request and never answers
  RefuseTunnel, // a proxy answering CONNECT with 403
};

class FaultyUpstream {
public:
  explicit FaultyUpstream(UpstreamFault fault); // listens on 127.0.0.1 at a free port
  ~FaultyUpstream();                            // stops and closes every connection
  FaultyUpstream(const FaultyUpstream &) = delete;
  FaultyUpstream &operator=(const FaultyUpstream &) = delete;

  std::uint16_t port() const;
  std::string address() const; // "127.0.0.1:PORT"

  struct State;

private:
  std::shared_ptr<State> state_;
};

// A loopback port where nothing listens: bound, then closed.
std::uint16_t closedPort();

} // namespace quor::test
