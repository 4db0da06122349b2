#pragma once
// The loopback HTTP/1.1 server. Each connection is served on a thread of its own, so a
// handler may block for as long as its work takes. Only the reading of a request's
// header is timed; bodies, handlers and answers have no time limit. Each request's
// context is cancelled when its client disconnects and when its handler returns.

#include "net/router.hpp"

#include <chrono>
#include <cstdint>
#include <memory>
#include <string>

namespace quor::net {

struct ServerOptions {
  std::chrono::milliseconds headerTimeout{15'000};
  std::size_t maxHeaderBytes = 1 << 20;
};

class HttpServer {
public:
  // Binds host:port exclusively (port 0 picks a free one). A failure is returned with
  // the system's words, e.g. "listen tcp 127.0.0.1:39817: bind: address already in use".
  static Result<std::unique_ptr<HttpServer>> listen(const std::string &host, std::uint16_t port,
                                                    Handler handler, ServerOptions options = {});
  ~HttpServer();
  HttpServer(const HttpServer &) = delete;
  HttpServer &operator=(const HttpServer &) = delete;

  std::uint16_t port() const;
  // Accepts and serves until close(); a normal close is success.
  Result<void> serve();
  // Stops accepting new connections and waits, at most `limit`, until no request is
  // being handled (requests on connections already open are still served meanwhile).
  // True when none was left. Used before a quit, so that a save already sent finishes.
  bool finishRequests(std::chrono::milliseconds limit);
  // Stops accepting, ends open connections and cancels requests in progress.
  void close();

  struct State;

private:
  explicit HttpServer(std::shared_ptr<State> s) : state_(std::move(s)) {}
  std::shared_ptr<State> state_;
};

} // namespace quor::net
