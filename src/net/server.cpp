#include "net/server.hpp"

#include "net/asio.hpp"
#include "net/connection.hpp"
#include "net/exclusive_port.hpp"
#include "net/socket_wait.hpp"

#include <atomic>
#include <condition_variable>
#include <mutex>
#include <set>
#include <thread>

namespace quor::net {

struct HttpServer::State : ConnectionHost {
  asio::io_context io;
  tcp::acceptor acceptor{io};
  Handler handler;
  ServerOptions options;
  // Read once bound: the acceptor itself is closed on the serving thread at a quit, while
  // other threads may still ask for the port.
  std::uint16_t port = 0;
  Waker waker;
  std::atomic<bool> closed{false};
  std::atomic<bool> accepting{true};

  std::mutex mu;
  std::condition_variable idle;
  std::condition_variable requestEnded;
  int active = 0;
  std::set<NativeSocket> open;
  std::set<std::shared_ptr<Context>> running;

  const Handler &requestHandler() const override { return handler; }
  const ServerOptions &serverOptions() const override { return options; }

  bool track(NativeSocket fd) override {
    std::lock_guard lock(mu);
    if (closed)
      return false;
    open.insert(fd);
    return true;
  }
  void untrack(NativeSocket fd) override {
    std::lock_guard lock(mu);
    open.erase(fd);
  }
  void begin(const std::shared_ptr<Context> &ctx) override {
    bool stop;
    {
      std::lock_guard lock(mu);
      running.insert(ctx);
      stop = closed;
    }
    if (stop)
      ctx->cancel();
  }
  void end(const std::shared_ptr<Context> &ctx) override {
    std::lock_guard lock(mu);
    running.erase(ctx);
    if (running.empty())
      requestEnded.notify_all();
  }
};

Result<std::unique_ptr<HttpServer>> HttpServer::listen(const std::string &host, std::uint16_t port,
                                                       Handler handler, ServerOptions options) {
  auto state = std::make_shared<State>();
  state->handler = std::move(handler);
  state->options = options;
  std::string where = "listen tcp " + host + ":" + std::to_string(port) + ": ";
  beast::error_code ec;
  auto address = asio::ip::make_address(host, ec);
  if (ec)
    return fail(Error{ErrorKind::Network, 0, where + ec.message(), {}});
  tcp::endpoint endpoint(address, port);
  auto &acc = state->acceptor;
  acc.open(endpoint.protocol(), ec);
  if (ec)
    return fail(Error{ErrorKind::Network, 0, where + "socket: " + ec.message(), {}});
  if (auto r = makeExclusive(acc.native_handle()); !r)
    return fail(Error{ErrorKind::Network, 0, where + r.error().message, {}});
  acc.bind(endpoint, ec);
  if (ec)
    return fail(Error{ErrorKind::Network, 0, where + "bind: " + ec.message(), {}});
  acc.listen(asio::socket_base::max_listen_connections, ec);
  if (ec)
    return fail(Error{ErrorKind::Network, 0, where + "listen: " + ec.message(), {}});
  auto bound = acc.local_endpoint(ec);
  if (ec)
    return fail(Error{ErrorKind::Network, 0, where + "local address: " + ec.message(), {}});
  state->port = bound.port();
  return std::unique_ptr<HttpServer>(new HttpServer(state));
}

HttpServer::~HttpServer() {
  close();
  std::unique_lock lock(state_->mu);
  state_->idle.wait(lock, [&] { return state_->active == 0; });
}

std::uint16_t HttpServer::port() const {
  return state_->port;
}

Result<void> HttpServer::serve() {
  auto state = state_;
  for (;;) {
    int ready = waitReadableOrWoken(state->acceptor.native_handle(), state->waker);
    if (state->closed || !state->accepting) {
      beast::error_code ignored;
      state->acceptor.close(ignored);
      return {};
    }
    if (ready < 0)
      return fail(Error{ErrorKind::Network, 0, "accept: poll failed", {}});
    if (ready == 0)
      continue;
    tcp::socket socket(state->io);
    beast::error_code ec;
    state->acceptor.accept(socket, ec);
    if (ec) {
      if (state->closed)
        return {};
      // Running out of descriptors and similar passing troubles: pause, then go on.
      std::this_thread::sleep_for(std::chrono::milliseconds(5));
      continue;
    }
    {
      std::lock_guard lock(state->mu);
      ++state->active;
    }
    std::thread([state, s = std::move(socket)]() mutable {
      serveConnection(*state, std::move(s));
      std::lock_guard lock(state->mu);
      if (--state->active == 0)
        state->idle.notify_all();
    }).detach();
  }
}

bool HttpServer::finishRequests(std::chrono::milliseconds limit) {
  state_->accepting = false;
  state_->waker.wake(); // serve() sees the flag and closes the acceptor itself
  std::unique_lock lock(state_->mu);
  return state_->requestEnded.wait_for(lock, limit, [&] { return state_->running.empty(); });
}

void HttpServer::close() {
  std::set<std::shared_ptr<Context>> running;
  {
    std::lock_guard lock(state_->mu);
    if (state_->closed.exchange(true))
      return;
    for (auto fd : state_->open)
      shutdownSocket(fd);
    running = state_->running;
  }
  for (auto &ctx : running)
    ctx->cancel();
  state_->waker.wake(); // serve() sees the flag and closes the acceptor itself
}

} // namespace quor::net
