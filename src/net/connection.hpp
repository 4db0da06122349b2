#pragma once
// One client connection of the HTTP server. Request heads are read on the event loop
// that owns the socket, so an idle or slow client holds no thread. A request the
// server's options mark quick is handled on the loop and its answer written from there;
// every other one goes to a thread that may block, which reads its body and writes its
// answer, then hands the connection back to the loop. Internal to src/net.

#include "net/asio.hpp"
#include "net/server.hpp"
#include "net/socket_wait.hpp"

#include <functional>
#include <memory>

namespace quor::net {

// What a connection needs from its server.
class ConnectionHost {
public:
  virtual ~ConnectionHost() = default;
  virtual const Handler &requestHandler() const = 0;
  virtual const ServerOptions &serverOptions() const = 0;
  // False once the server is closed. `stop` ends whatever the connection waits for on
  // its loop; it may be called from any thread, until untrack().
  virtual bool track(NativeSocket fd, std::function<void()> stop) = 0;
  virtual void untrack(NativeSocket fd) = 0;
  virtual void begin(const std::shared_ptr<Context> &ctx) = 0;
  virtual void end(const std::shared_ptr<Context> &ctx) = 0;
  // Runs a request that may block, away from the event loop.
  virtual void runBlocking(std::function<void()> task) = 0;
  // The connection is gone, socket and all.
  virtual void connectionEnded() {}
};

// Starts serving `socket` on its executor and returns at once; the connection keeps
// itself and `host` alive until it ends. The socket's executor must be one that runs its
// work in order (a loop run by one thread, or a strand).
void serveConnection(std::shared_ptr<ConnectionHost> host, Tcp::socket socket);

} // namespace quor::net
