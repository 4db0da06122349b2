#pragma once
// One client connection of the HTTP server: reads requests one after another, hands
// each to the handler on this thread and writes its answer. Internal to src/net.

#include "net/asio.hpp"
#include "net/server.hpp"
#include "net/socket_wait.hpp"

namespace quor::net {

// What a connection needs from its server.
class ConnectionHost {
public:
  virtual ~ConnectionHost() = default;
  virtual const Handler &requestHandler() const = 0;
  virtual const ServerOptions &serverOptions() const = 0;
  virtual bool track(NativeSocket fd) = 0; // false once the server is closed
  virtual void untrack(NativeSocket fd) = 0;
  virtual void begin(const std::shared_ptr<Context> &ctx) = 0;
  virtual void end(const std::shared_ptr<Context> &ctx) = 0;
};

void serveConnection(ConnectionHost &host, tcp::socket socket);

} // namespace quor::net
