#pragma once
// Our HTTP server on a free loopback port, serving `handler` on a background thread for
// the life of the object.

#include "net/server.hpp"

#include <thread>

namespace quor::test {

class TestServer {
public:
  explicit TestServer(net::Handler handler, net::ServerOptions options = {}) {
    auto s = net::HttpServer::listen("127.0.0.1", 0, std::move(handler), options);
    if (!s)
      throw std::runtime_error(s.error().message);
    server_ = std::move(*s);
    thread_ = std::thread([this] { (void)server_->serve(); });
  }
  ~TestServer() {
    server_->close();
    thread_.join();
  }
  std::uint16_t port() const { return server_->port(); }
  bool finishRequests(std::chrono::milliseconds limit) { return server_->finishRequests(limit); }
  std::size_t workerThreads() const { return server_->workerThreads(); }
  std::string url(const std::string &path = "/") const {
    return "http://127.0.0.1:" + std::to_string(port()) + path;
  }

private:
  std::unique_ptr<net::HttpServer> server_;
  std::thread thread_;
};

} // namespace quor::test
