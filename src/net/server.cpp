#include "net/server.hpp"

#include "core/log.hpp"
#include "core/usable_cores.hpp"
#include "net/asio.hpp"
#include "net/connection.hpp"
#include "net/exclusive_port.hpp"
#include "net/socket_wait.hpp"
#include "net/worker_pool.hpp"

#include <algorithm>
#include <atomic>
#include <condition_variable>
#include <map>
#include <mutex>
#include <set>
#include <thread>
#include <vector>

namespace quor::net {

namespace {
// After a failed accept (out of descriptors, say) the listener rests this long.
constexpr auto kAcceptPause = std::chrono::milliseconds(5);

// Each loop thread runs an event loop of its own, and each connection lives on one of
// them for its whole life: its steps run in order without a strand, and a loop never
// wakes another thread to run a completion (a shared loop's cost under many short
// requests). The first loop also accepts.
std::vector<std::unique_ptr<asio::io_context>> makeLoops() {
  const unsigned cores = usableCores();
  std::vector<std::unique_ptr<asio::io_context>> loops;
  for (unsigned i = 0; i < cores; ++i) {
    auto &loop = *loops.emplace_back(std::make_unique<asio::io_context>(1)); // one thread
    // A loop makes its services, and with them its own descriptors, for the first socket
    // and timer it serves; made here, they are part of the listener from the start
    // instead of appearing while it serves.
    Tcp::socket socket(loop);
    asio::steady_timer timer(loop);
  }
  return loops;
}
} // namespace

struct HttpServer::State : ConnectionHost, std::enable_shared_from_this<State> {
  std::vector<std::unique_ptr<asio::io_context>> loops = makeLoops();
  std::size_t nextLoop = 0; // where the next connection goes; used on the first loop only
  asio::io_context::executor_type acceptLoop = loops.front()->get_executor();
  Tcp::acceptor acceptor{acceptLoop};
  asio::steady_timer acceptPause{acceptLoop};
  Handler handler;
  ServerOptions options;
  std::unique_ptr<WorkerPool> workers;
  // Read once bound: the acceptor itself is closed on the loop at a quit, while other
  // threads may still ask for the port.
  std::uint16_t port = 0;
  std::atomic<bool> closed{false};
  std::atomic<bool> accepting{true};
  // Keep the loops running while they wait for connections; dropped by close().
  std::vector<asio::executor_work_guard<asio::io_context::executor_type>> keepRunning;

  std::mutex mu;
  std::condition_variable idle;
  std::condition_variable requestEnded;
  int active = 0;                                     // connections
  std::map<NativeSocket, std::function<void()>> open; // and how to stop its wait
  std::set<std::shared_ptr<Context>> running;

  const Handler &requestHandler() const override { return handler; }
  const ServerOptions &serverOptions() const override { return options; }

  bool track(NativeSocket fd, std::function<void()> stop) override {
    std::lock_guard lock(mu);
    if (closed)
      return false;
    open.emplace(fd, std::move(stop));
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
  void runBlocking(std::function<void()> task) override { workers->run(std::move(task)); }
  void connectionEnded() override {
    std::lock_guard lock(mu);
    if (--active == 0)
      idle.notify_all();
  }

  void accept() {
    auto &loop = *loops[nextLoop];
    nextLoop = (nextLoop + 1) % loops.size();
    acceptor.async_accept(loop.get_executor(),
                          [s = shared_from_this()](beast::error_code ec, auto peer) {
                            s->onAccept(ec, Tcp::socket(std::move(peer)));
                          });
  }

  void onAccept(beast::error_code ec, Tcp::socket socket) {
    if (closed || !accepting || !acceptor.is_open())
      return; // a connection taken in the meantime closes with its socket
    if (ec) {
      // Running out of descriptors and similar passing troubles: pause, then go on.
      acceptPause.expires_after(kAcceptPause);
      acceptPause.async_wait([s = shared_from_this()](beast::error_code) { s->accept(); });
      return;
    }
    {
      std::lock_guard lock(mu);
      ++active;
    }
    serveConnection(shared_from_this(), std::move(socket));
    accept();
  }

  void stopAccepting() {
    beast::error_code ignored;
    acceptor.close(ignored);
    acceptPause.cancel();
  }

  // A throwing completion handler ends only what it was doing; the loop goes on.
  static void runLoop(asio::io_context &io) {
    for (;;) {
      try {
        io.run();
        return;
      } catch (const std::exception &e) {
        logLine("http: connection", e.what());
      } catch (...) {
        logLine("http: connection", "unknown exception");
      }
    }
  }
};

Result<std::unique_ptr<HttpServer>> HttpServer::listen(const std::string &host, std::uint16_t port,
                                                       Handler handler, ServerOptions options) {
  auto state = std::make_shared<State>();
  state->handler = std::move(handler);
  state->options = options;
  state->workers = std::make_unique<WorkerPool>(options.workerIdleLife);
  std::string where = "listen tcp " + host + ":" + std::to_string(port) + ": ";
  beast::error_code ec;
  auto address = asio::ip::make_address(host, ec);
  if (ec)
    return fail(networkError(where + ec.message()));
  Tcp::endpoint endpoint(address, port);
  auto &acc = state->acceptor;
  acc.open(endpoint.protocol(), ec);
  if (ec)
    return fail(networkError(where + "socket: " + ec.message()));
  if (auto r = makeExclusive(acc.native_handle()); !r)
    return fail(networkError(where + r.error().message));
  acc.bind(endpoint, ec);
  if (ec)
    return fail(networkError(where + "bind: " + ec.message()));
  acc.listen(asio::socket_base::max_listen_connections, ec);
  if (ec)
    return fail(networkError(where + "listen: " + ec.message()));
  auto bound = acc.local_endpoint(ec);
  if (ec)
    return fail(networkError(where + "local address: " + ec.message()));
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
  if (state->closed)
    return {};
  for (auto &loop : state->loops)
    state->keepRunning.push_back(asio::make_work_guard(*loop));
  asio::post(state->acceptLoop, [s = state.get()] {
    if (s->closed || !s->accepting)
      return s->stopAccepting();
    s->accept();
  });
  std::vector<std::thread> threads;
  for (std::size_t i = 1; i < state->loops.size(); ++i) {
    try {
      threads.emplace_back([&loop = *state->loops[i]] { State::runLoop(loop); });
    } catch (const std::system_error &) {
      // A loop no thread runs cannot serve: its connections go to the others.
      while (state->keepRunning.size() > i)
        state->keepRunning.pop_back();
      state->loops.resize(i);
      break;
    }
  }
  State::runLoop(*state->loops.front());
  for (auto &t : threads)
    t.join();
  return {};
}

bool HttpServer::finishRequests(std::chrono::milliseconds limit) {
  state_->accepting = false;
  asio::post(state_->acceptLoop, [s = state_.get()] { s->stopAccepting(); });
  std::unique_lock lock(state_->mu);
  return state_->requestEnded.wait_for(lock, limit, [&] { return state_->running.empty(); });
}

void HttpServer::close() {
  std::set<std::shared_ptr<Context>> running;
  {
    std::lock_guard lock(state_->mu);
    if (state_->closed.exchange(true))
      return;
    for (auto &[fd, stop] : state_->open) {
      shutdownSocket(fd);
      stop();
    }
    running = state_->running;
  }
  for (auto &ctx : running)
    ctx->cancel();
  // Each loop returns once every connection on it has ended.
  asio::post(state_->acceptLoop, [s = state_.get()] {
    s->stopAccepting();
    s->keepRunning.clear();
  });
}

std::size_t HttpServer::workerThreads() const {
  return state_->workers->threads();
}

} // namespace quor::net
