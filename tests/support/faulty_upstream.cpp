#include "support/faulty_upstream.hpp"

#include "net/asio.hpp"
#include "net/socket_wait.hpp"

#include <atomic>
#include <mutex>
#include <thread>
#include <vector>

namespace quor::test {

namespace asio = net::asio;
using net::Tcp;

struct FaultyUpstream::State {
  UpstreamFault fault;
  std::atomic<bool> stopping{false};
  asio::io_context io;
  Tcp::acceptor acceptor{io};
  std::mutex mu;
  std::vector<std::shared_ptr<Tcp::socket>> open; // closed by the destructor
  std::thread acceptLoop;
  std::vector<std::thread> connections;
};

namespace {

// Reads until the end of a request's head (or of the connection).
void readHead(Tcp::socket &s) {
  std::string seen;
  char buf[4096];
  boost::system::error_code ec;
  while (seen.find("\r\n\r\n") == std::string::npos) {
    std::size_t n = s.read_some(asio::buffer(buf), ec);
    if (ec)
      return;
    seen.append(buf, n);
  }
}

// Waits until the peer closes, or the server closes the socket.
void holdOpen(Tcp::socket &s) {
  char buf[4096];
  boost::system::error_code ec;
  while (!ec)
    s.read_some(asio::buffer(buf), ec);
}

// Closes a connection the server is done with; the destructor then leaves it alone.
void closeConnection(FaultyUpstream::State &st, const std::shared_ptr<Tcp::socket> &s) {
  std::lock_guard lock(st.mu);
  std::erase(st.open, s);
  boost::system::error_code ec;
  s->close(ec);
}

void serve(FaultyUpstream::State &st, const std::shared_ptr<Tcp::socket> &socket) {
  Tcp::socket &s = *socket;
  boost::system::error_code ec;
  switch (st.fault) {
  case UpstreamFault::Reset:
    readHead(s);
    s.set_option(asio::socket_base::linger(true, 0), ec); // close() then sends RST
    closeConnection(st, socket);
    return;
  case UpstreamFault::HangUp:
    readHead(s);
    s.shutdown(Tcp::socket::shutdown_send, ec);
    closeConnection(st, socket);
    return;
  case UpstreamFault::Stall:
    readHead(s);
    holdOpen(s);
    return;
  case UpstreamFault::RefuseTunnel:
    readHead(s);
    asio::write(s, asio::buffer(std::string("HTTP/1.1 403 Forbidden\r\nContent-Length: 0\r\n\r\n")),
                ec);
    holdOpen(s);
    return;
  }
}

} // namespace

FaultyUpstream::FaultyUpstream(UpstreamFault fault) : state_(std::make_shared<State>()) {
  state_->fault = fault;
  Tcp::endpoint at(asio::ip::make_address("127.0.0.1"), 0);
  state_->acceptor.open(at.protocol());
  state_->acceptor.bind(at);
  state_->acceptor.listen();
  state_->acceptLoop = std::thread([s = state_] {
    for (;;) {
      auto socket = std::make_shared<Tcp::socket>(s->io);
      boost::system::error_code ec;
      s->acceptor.accept(*socket, ec);
      if (s->stopping)
        return;
      if (ec)
        continue;
      std::lock_guard lock(s->mu);
      s->open.push_back(socket);
      s->connections.emplace_back([s, socket] { serve(*s, socket); });
    }
  });
}

FaultyUpstream::~FaultyUpstream() {
  // The accept loop is woken by a connection of our own and then sees the flag.
  state_->stopping = true;
  boost::system::error_code ec;
  {
    Tcp::socket wake(state_->io);
    wake.connect({asio::ip::make_address("127.0.0.1"), port()}, ec);
  }
  state_->acceptLoop.join();
  {
    std::lock_guard lock(state_->mu);
    for (auto &s : state_->open)
      net::shutdownSocket(s->native_handle()); // wakes a connection blocked in a read
  }
  for (auto &t : state_->connections) // no new ones: the accept loop has ended
    t.join();
}

std::uint16_t FaultyUpstream::port() const {
  boost::system::error_code ec;
  return state_->acceptor.local_endpoint(ec).port();
}

std::string FaultyUpstream::address() const {
  return "127.0.0.1:" + std::to_string(port());
}

std::uint16_t closedPort() {
  asio::io_context io;
  Tcp::acceptor probe(io, Tcp::endpoint(asio::ip::make_address("127.0.0.1"), 0));
  return probe.local_endpoint().port();
}

} // namespace quor::test
