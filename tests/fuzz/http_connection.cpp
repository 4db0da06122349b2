// The server's connection code, bytes in and answers out over a socket pair: for any
// bytes a client sends (then ending its side), the connection ends within the header
// time-out and what it wrote is a sequence of well-formed HTTP/1.1 answers, one per
// request the routes saw, at most one refusal after them. The routes below answer in
// each of the writer's ways.

#include "fuzz/support/fuzz_support.hpp"
#include "net/connection.hpp"

#include <cerrno>
#include <charconv>
#include <chrono>
#include <csignal>
#include <deque>
#include <stdexcept>
#include <sys/socket.h>
#include <thread>
#include <unistd.h>

namespace {

using namespace quor;
using namespace std::chrono_literals;

void route(net::Request &req, net::ResponseWriter &w) {
  if (req.path == "/body") {
    const auto &body = req.readBody(64);
    (void)(body ? w.send(200, body->data) : w.send(400, body.error().message));
  } else if (req.path == "/stream") {
    (void)w.beginStream(200);
    (void)w.write("data: a\n\n");
    (void)w.write("data: bc\n\n");
  } else if (req.path == "/sized") {
    (void)w.beginBody(200, 3);
    (void)w.write("abc");
  } else if (req.path == "/short") {
    (void)w.beginBody(200, 5);
    (void)w.write("ab");
  } else if (req.path == "/throw") {
    throw std::runtime_error("route failed");
  } else if (req.path == "/empty") {
    (void)w.send(204, "");
  } else if (req.path != "/none") {
    w.headers().set("Content-Type", "text/plain; charset=utf-8");
    (void)w.send(200, req.path);
  }
}

struct Seen {
  std::string method, path;
};

class Host : public net::ConnectionHost {
public:
  const net::Handler &requestHandler() const override { return handler_; }
  const net::ServerOptions &serverOptions() const override { return options; }
  bool track(net::NativeSocket, std::function<void()>) override { return true; }
  void untrack(net::NativeSocket) override {}
  void begin(const std::shared_ptr<net::Context> &) override {}
  void end(const std::shared_ptr<net::Context> &) override {}
  // One connection at a time: its requests may as well run on the loop's thread.
  void runBlocking(std::function<void()> task) override { task(); }

  std::deque<Seen> seen; // the requests the routes saw, in order
  net::ServerOptions options = [] {
    net::ServerOptions o;
    o.headerTimeout = std::chrono::milliseconds(2000);
    o.maxHeaderBytes = 8 * 1024;
    return o;
  }();

private:
  net::Handler handler_ = [this](net::Request &req, net::ResponseWriter &w) {
    seen.push_back({req.method, req.path});
    route(req, w);
  };
};

std::string_view takeLine(std::string_view &out) {
  auto end = out.find("\r\n");
  if (end == std::string_view::npos)
    fuzz::violated("every answer line ends in CRLF", out.substr(0, 200));
  auto line = out.substr(0, end);
  out.remove_prefix(end + 2);
  return line;
}

std::size_t number(std::string_view text, int base) {
  std::size_t n = 0;
  auto [end, ec] = std::from_chars(text.data(), text.data() + text.size(), n, base);
  fuzz::check(ec == std::errc() && end == text.data() + text.size() && !text.empty(),
              "a length is a number", text);
  return n;
}

// Checks the answers in `out`, the whole output of one connection, one by one.
void checkAnswers(std::string_view out, std::deque<Seen> seen) {
  while (!out.empty()) {
    std::string_view status = takeLine(out);
    fuzz::check(status.size() >= 13 && status.starts_with("HTTP/1.1 ") && status[12] == ' ',
                "a status line", status);
    int code = static_cast<int>(number(status.substr(9, 3), 10));
    std::optional<std::size_t> length;
    bool chunked = false, closes = false;
    for (std::string_view line = takeLine(out); !line.empty(); line = takeLine(out)) {
      auto colon = line.find(": ");
      fuzz::check(colon != std::string_view::npos && colon > 0, "a header line", line);
      auto name = line.substr(0, colon), value = line.substr(colon + 2);
      if (name == "Content-Length")
        length = number(value, 10);
      else if (name == "Transfer-Encoding")
        chunked = value == "chunked";
      else if (name == "Connection")
        closes = value == "close";
    }
    if (code < 200)
      continue;   // an interim answer: no body, the final one follows
    Seen request; // none for a refusal of the connection's own
    if (!seen.empty()) {
      request = seen.front();
      seen.pop_front();
    }
    if (request.method == "HEAD" || code == 204 || code == 304)
      continue;
    if (chunked) {
      for (;;) {
        std::size_t n = number(takeLine(out), 16);
        fuzz::check(out.size() >= n + 2 && out.substr(n, 2) == "\r\n", "a whole chunk");
        out.remove_prefix(n + 2);
        if (n == 0)
          break;
      }
    } else if (length) {
      // An answer its route left short is cut by closing the connection.
      fuzz::check(out.size() >= *length || request.path == "/short", "a body of its length");
      out.remove_prefix(std::min(out.size(), *length));
    } else {
      fuzz::check(closes, "a body without a length ends with the connection");
      return;
    }
  }
}

void blockSignals() {
  sigset_t all;
  sigfillset(&all);
  pthread_sigmask(SIG_BLOCK, &all, nullptr);
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t *data, std::size_t size) {
  std::string_view request(reinterpret_cast<const char *>(data), size);
  fuzz::SocketPair pair;
  auto shared = std::make_shared<Host>();
  Host &host = *shared;
  net::asio::io_context io;
  net::Tcp::socket socket(io);
  socket.assign(net::Tcp::v4(), pair.theirs);
  pair.theirs = -1; // the connection closes it

  const auto started = std::chrono::steady_clock::now();
  // libFuzzer's timer signal has no SA_RESTART: it would break a blocking call off
  // mid-answer. The two threads block every signal, so it reaches this thread, whose
  // reads retry.
  std::thread server([&] {
    blockSignals();
    net::serveConnection(shared, std::move(socket));
    io.run();
  });
  std::thread client([&] {
    blockSignals();
    for (std::size_t at = 0; at < request.size();) {
      auto n = ::send(pair.ours, request.data() + at, request.size() - at, MSG_NOSIGNAL);
      if (n <= 0)
        break;
      at += static_cast<std::size_t>(n);
    }
    ::shutdown(pair.ours, SHUT_WR);
  });
  std::string out;
  char buf[4096];
  for (;;) {
    ssize_t n = ::recv(pair.ours, buf, sizeof buf, 0);
    if (n < 0 && errno == EINTR)
      continue;
    if (n <= 0)
      break;
    out.append(buf, static_cast<std::size_t>(n));
  }
  client.join();
  server.join();
  auto took = std::chrono::steady_clock::now() - started;

  fuzz::check(took < host.options.headerTimeout + 1s, "the connection ends in time");
  checkAnswers(out, host.seen);
  return 0;
}
