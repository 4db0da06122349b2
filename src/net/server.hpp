#pragma once
// The loopback HTTP/1.1 server. Connections are read and written on event loops, one
// thread per processor the process may use, so an idle or slow client holds no thread;
// each request then runs on a worker thread of its own, so a handler may block for as
// long as its work takes, unless the options mark it quick. Only the reading of a
// request's header is timed; bodies, handlers and answers have no time limit. Each
// request's context is cancelled when its client disconnects and when its handler
// returns.

#include "net/router.hpp"

#include <chrono>
#include <cstdint>
#include <functional>
#include <memory>
#include <string>

namespace quor::net {

struct ServerOptions {
  std::chrono::milliseconds headerTimeout{15'000};
  std::size_t maxHeaderBytes = 1 << 20;
  // Requests it accepts are handled on the event loop itself and never wait for a
  // thread: their handlers must answer at once, without blocking. A request with a body
  // always goes to a worker.
  std::function<bool(const Request &)> quick;
  // A worker thread left without work this long ends.
  std::chrono::milliseconds workerIdleLife{10'000};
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
  // Runs the event loops, one on this thread and one more per further processor,
  // accepting and serving until close() and until every connection has ended; a normal
  // close is success.
  Result<void> serve();
  // Stops accepting new connections and waits, at most `limit`, until no request is
  // being handled (requests on connections already open are still served meanwhile).
  // True when none was left. Used before a quit, so that a save already sent finishes.
  bool finishRequests(std::chrono::milliseconds limit);
  // Stops accepting, ends open connections and cancels requests in progress.
  void close();
  // Worker threads alive now, idle ones included.
  std::size_t workerThreads() const;

  struct State;

private:
  explicit HttpServer(std::shared_ptr<State> s) : state_(std::move(s)) {}
  std::shared_ptr<State> state_;
};

} // namespace quor::net
