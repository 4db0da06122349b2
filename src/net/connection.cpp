// GCC 12 with the sanitizers reports Beast's parser returning an empty optional as "may be
// used uninitialized" once the parser is inlined here; the value is never read empty. The
// warning is placed in Beast's header, so it is silenced before that is included.
#if defined(__GNUC__) && !defined(__clang__)
#pragma GCC diagnostic ignored "-Wmaybe-uninitialized"
#endif

#include "net/connection.hpp"

#include "core/log.hpp"

#include <charconv>
#include <limits>
#include <optional>
#include <vector>

namespace quor::net {

namespace {

constexpr std::size_t kReadChunk = 64 * 1024;
// A body the handler left unread is drained up to this much so the connection can
// carry the next request; a longer one ends the connection instead.
constexpr std::size_t kDrainLimit = 256 * 1024;

using std::chrono::duration_cast;
using std::chrono::milliseconds;

// A blocking socket stream whose reads fail with a time-out once a deadline has passed.
class TimedStream {
public:
  explicit TimedStream(tcp::socket &socket) : socket_(socket) {}
  void setDeadline(std::optional<Clock::time_point> d) { deadline_ = d; }

  template <class Buffers> std::size_t read_some(const Buffers &b, beast::error_code &ec) {
    if (deadline_) {
      auto left = duration_cast<milliseconds>(*deadline_ - Clock::now());
      if (left.count() <= 0 || !waitReadable(socket_.native_handle(), left)) {
        ec = beast::error::timeout;
        return 0;
      }
    }
    return socket_.read_some(b, ec);
  }
  template <class Buffers> std::size_t read_some(const Buffers &b) {
    beast::error_code ec;
    auto n = read_some(b, ec);
    if (ec)
      throw beast::system_error(ec);
    return n;
  }

private:
  tcp::socket &socket_;
  std::optional<Clock::time_point> deadline_;
};

Error writeError(const beast::error_code &ec) {
  return Error{ErrorKind::Network, 0, "write: " + ec.message(), {}};
}

class ConnectionWriter : public ResponseWriter {
public:
  ConnectionWriter(tcp::socket &socket, bool head, bool http10, bool &closeAfter)
      : socket_(socket), head_(head), http10_(http10), closeAfter_(closeAfter) {}

  Result<void> send(int status, std::string_view body) override {
    if (started_)
      return fail(internalError("answer already started"));
    start(status);
    bool bodyless = status == 204 || status == 304 || status < 200;
    if (bodyless)
      headers_.erase("Content-Length");
    else
      headers_.set("Content-Length", std::to_string(body.size()));
    std::string h = headText(status);
    if (head_ || bodyless)
      return writeAll({asio::buffer(h)});
    return writeAll({asio::buffer(h), asio::buffer(body.data(), body.size())});
  }

  Result<void> beginBody(int status, std::uint64_t length) override {
    if (started_)
      return fail(internalError("answer already started"));
    start(status);
    sized_ = true;
    unsent_ = head_ ? 0 : length;
    headers_.set("Content-Length", std::to_string(length));
    std::string h = headText(status);
    return writeAll({asio::buffer(h)});
  }

  Result<void> beginStream(int status) override {
    if (started_)
      return fail(internalError("answer already started"));
    start(status);
    streaming_ = true;
    headers_.erase("Content-Length");
    if (http10_)
      closeAfter_ = true; // no chunked framing: the end of the connection ends the body
    else if (!head_)
      headers_.set("Transfer-Encoding", "chunked");
    std::string h = headText(status);
    return writeAll({asio::buffer(h)});
  }

  Result<void> write(std::string_view piece) override {
    if (sized_)
      return writeSized(piece);
    if (!started_)
      if (auto r = beginStream(200); !r)
        return r;
    if (!streaming_)
      return fail(internalError("answer is not a stream"));
    if (piece.empty() || head_)
      return {};
    if (http10_)
      return writeAll({asio::buffer(piece.data(), piece.size())});
    char size[24];
    auto [end, ec] = std::to_chars(size, size + 20, piece.size(), 16);
    (void)ec;
    *end++ = '\r';
    *end++ = '\n';
    return writeAll({asio::buffer(size, static_cast<std::size_t>(end - size)),
                     asio::buffer(piece.data(), piece.size()), asio::buffer("\r\n", 2)});
  }

  Result<void> endStream() override {
    if (!streaming_ || ended_)
      return {};
    ended_ = true;
    if (head_ || http10_)
      return {};
    return writeAll({asio::buffer("0\r\n\r\n", 5)});
  }

  bool streaming() const { return streaming_; }
  bool failed() const { return failed_; }
  // A body of announced length that was left short.
  bool cutShort() const { return sized_ && unsent_ != 0; }

private:
  Result<void> writeSized(std::string_view piece) {
    if (head_ || piece.empty())
      return {};
    if (piece.size() > unsent_) {
      closeAfter_ = true;
      return fail(internalError("answer longer than its Content-Length"));
    }
    unsent_ -= piece.size();
    return writeAll({asio::buffer(piece.data(), piece.size())});
  }

  void start(int status) {
    started_ = true;
    status_ = status;
  }

  std::string headText(int status) {
    if (closeAfter_)
      headers_.set("Connection", "close");
    else if (http10_)
      headers_.set("Connection", "keep-alive");
    std::string h;
    h.reserve(256);
    h.append("HTTP/1.1 ");
    h.append(std::to_string(status));
    h.push_back(' ');
    h.append(reasonPhrase(status));
    h.append("\r\n");
    for (const auto &[name, value] : headers_.fields()) {
      h.append(name);
      h.append(": ");
      h.append(value);
      h.append("\r\n");
    }
    h.append("\r\n");
    return h;
  }

  Result<void> writeAll(std::initializer_list<asio::const_buffer> buffers) {
    if (failed_)
      return fail(Error{ErrorKind::Network, 0, "write: connection closed", {}});
    beast::error_code ec;
    std::vector<asio::const_buffer> seq(buffers);
    asio::write(socket_, seq, ec);
    if (ec) {
      failed_ = true;
      closeAfter_ = true;
      return fail(writeError(ec));
    }
    return {};
  }

  tcp::socket &socket_;
  bool head_, http10_;
  bool &closeAfter_;
  bool streaming_ = false, ended_ = false, failed_ = false, sized_ = false;
  std::uint64_t unsent_ = 0; // of a body of announced length
};

void sendRaw(tcp::socket &socket, std::string_view text) {
  beast::error_code ec;
  asio::write(socket, asio::buffer(text.data(), text.size()), ec);
}

// Splits a request target into its encoded path and query; absolute-form targets
// ("http://host/path") are reduced to their path.
std::pair<std::string_view, std::string_view> splitTarget(std::string_view target) {
  for (std::string_view scheme : {"http://", "https://"}) {
    if (target.starts_with(scheme)) {
      auto slash = target.find('/', scheme.size());
      target = slash == std::string_view::npos ? std::string_view("/") : target.substr(slash);
      break;
    }
  }
  auto q = target.find('?');
  if (q == std::string_view::npos)
    return {target, {}};
  return {target.substr(0, q), target.substr(q + 1)};
}

using Parser = http::request_parser<http::buffer_body>;

// The parser reads the socket into `buffer`, asking for no more than its free room (and
// at least 512 bytes). After a small head that room stays about 512 bytes, so a 16 MiB
// body would take 32,768 reads (under Wine each one a round trip to its server: 15 s);
// with the room of one chunk it takes 256.
void growForBody(beast::flat_buffer &buffer) {
  buffer.reserve(kReadChunk);
}

// Reads up to `limit` bytes of the body of the request `parser` is on.
Result<Body> readBodyUpTo(Parser &parser, TimedStream &stream, beast::flat_buffer &buffer,
                          std::size_t limit, bool &closeAfter) {
  Body body;
  if (auto len = parser.content_length(); len && *len <= limit)
    body.data.reserve(static_cast<std::size_t>(*len));
  std::vector<char> chunk(kReadChunk);
  growForBody(buffer);
  while (!parser.is_done()) {
    std::size_t room = std::min(kReadChunk, limit + 1 - body.data.size());
    parser.get().body().data = chunk.data();
    parser.get().body().size = room;
    beast::error_code ec;
    http::read(stream, buffer, parser, ec);
    if (ec == http::error::need_buffer)
      ec = {};
    body.data.append(chunk.data(), room - parser.get().body().size);
    if (ec) {
      closeAfter = true;
      bool eof = ec == http::error::partial_message || ec == asio::error::eof;
      return fail(Error{ErrorKind::Network, 0, eof ? "unexpected EOF" : ec.message(), {}});
    }
    if (body.data.size() > limit) {
      body.data.resize(limit);
      body.truncated = true;
      closeAfter = true;
      break;
    }
  }
  return body;
}

bool drainBody(Parser &parser, TimedStream &stream, beast::flat_buffer &buffer) {
  std::vector<char> chunk(kReadChunk);
  growForBody(buffer);
  std::size_t total = 0;
  while (!parser.is_done()) {
    if (total > kDrainLimit)
      return false;
    parser.get().body().data = chunk.data();
    parser.get().body().size = chunk.size();
    beast::error_code ec;
    http::read(stream, buffer, parser, ec);
    if (ec && ec != http::error::need_buffer)
      return false;
    total += chunk.size() - parser.get().body().size;
  }
  return true;
}

// Closing a socket with unread input makes the system reset the connection, which can
// destroy an answer the peer has not read yet (a refused oversized body, say). So read
// and drop what still arrives, for a short while, before closing.
void lingerForPeer(tcp::socket &socket) {
  constexpr auto kLinger = milliseconds(500);
  auto until = Clock::now() + kLinger;
  std::vector<char> sink(kReadChunk);
  for (;;) {
    auto left = duration_cast<milliseconds>(until - Clock::now());
    if (left.count() <= 0 || !waitReadable(socket.native_handle(), left))
      return;
    beast::error_code ec;
    socket.read_some(asio::buffer(sink), ec);
    if (ec)
      return;
  }
}

// The life of one request's context: known to the server (which cancels it on close) and
// to the peer watch (which cancels it when the client goes away) exactly while the handler
// runs, and cancelled when it ends, however it ends.
class RequestScope {
public:
  RequestScope(ConnectionHost &host, NativeSocket fd)
      : host_(host), ctx_(std::make_shared<Context>(Context::background().withCancel())) {
    host_.begin(ctx_);
    watchId_ = PeerWatch::instance().add(fd, *ctx_);
  }
  ~RequestScope() {
    PeerWatch::instance().remove(watchId_);
    ctx_->cancel();
    host_.end(ctx_);
  }
  RequestScope(const RequestScope &) = delete;
  RequestScope &operator=(const RequestScope &) = delete;
  const Context &context() const { return *ctx_; }

private:
  ConnectionHost &host_;
  std::shared_ptr<Context> ctx_;
  std::uint64_t watchId_ = 0;
};

// Runs the route's handler; false when it threw. A fault in one handler fails that request
// alone (500 when nothing was answered yet, and the connection closes) instead of ending
// the process with every open document in it.
bool runHandler(ConnectionHost &host, Request &req, ResponseWriter &writer) {
  try {
    host.requestHandler()(req, writer);
    return true;
  } catch (const std::exception &e) {
    logLine("http: " + req.method + " " + req.path, e.what());
  } catch (...) {
    logLine("http: " + req.method + " " + req.path, "unknown exception");
  }
  return false;
}

constexpr std::string_view kBadRequest =
    "HTTP/1.1 400 Bad Request\r\nContent-Type: text/plain; charset=utf-8\r\nConnection: "
    "close\r\n\r\n400 Bad Request";
constexpr std::string_view kTooLarge =
    "HTTP/1.1 431 Request Header Fields Too Large\r\nContent-Type: text/plain; "
    "charset=utf-8\r\nConnection: close\r\n\r\n431 Request Header Fields Too Large";

// Reads one request head. The header container holds no single field name or value of
// 64 KiB or more and says so by throwing; such a head is as unacceptable as one over the
// whole header allowance, so it gets the same answer.
beast::error_code readHeader(TimedStream &stream, beast::flat_buffer &buffer, Parser &parser) {
  beast::error_code ec;
  try {
    http::read_header(stream, buffer, parser, ec);
  } catch (const std::length_error &) {
    ec = http::error::header_limit;
  }
  return ec;
}

void serveRequests(ConnectionHost &host, tcp::socket &socket, NativeSocket fd) {
  const auto &options = host.serverOptions();
  TimedStream stream(socket);
  beast::flat_buffer buffer;

  for (;;) {
    Parser parser;
    parser.header_limit(static_cast<std::uint32_t>(options.maxHeaderBytes));
    parser.body_limit(std::numeric_limits<std::uint64_t>::max()); // each route has its own
    stream.setDeadline(Clock::now() + options.headerTimeout);
    beast::error_code ec = readHeader(stream, buffer, parser);
    stream.setDeadline(std::nullopt);
    if (ec) {
      if (ec == http::error::header_limit)
        sendRaw(socket, kTooLarge);
      else if (ec != beast::error::timeout && ec != http::error::end_of_stream &&
               ec != asio::error::eof && ec != asio::error::connection_reset &&
               ec != http::error::partial_message)
        sendRaw(socket, kBadRequest);
      break;
    }

    auto &msg = parser.get();
    Request req;
    req.method = std::string(msg.method_string());
    req.target = std::string(msg.target());
    auto [rawPath, rawQuery] = splitTarget(req.target);
    auto decoded = decodePath(rawPath);
    if (!decoded) {
      sendRaw(socket, kBadRequest);
      break;
    }
    req.path = std::move(*decoded);
    req.query = std::string(rawQuery);
    for (const auto &field : msg)
      req.headers.add(std::string_view(field.name_string()), std::string_view(field.value()));

    bool closeAfter = !parser.keep_alive();
    bool http10 = msg.version() < 11;
    bool expectContinue = !http10 && equalsIgnoreCase(req.headers.value("Expect"), "100-continue");
    req.setBodyReader([&](std::size_t limit) -> Result<Body> {
      if (expectContinue && !parser.is_done()) {
        sendRaw(socket, "HTTP/1.1 100 Continue\r\n\r\n");
        expectContinue = false;
      }
      return readBodyUpTo(parser, stream, buffer, limit, closeAfter);
    });

    ConnectionWriter writer(socket, req.method == "HEAD", http10, closeAfter);
    bool handlerFailed;
    {
      RequestScope scope(host, fd);
      req.context = scope.context();
      handlerFailed = !runHandler(host, req, writer);
    }

    if (!writer.started())
      (void)(handlerFailed ? writer.send(500, "500 Internal Server Error") : writer.send(200, ""));
    else if (writer.streaming())
      (void)writer.endStream();
    if (handlerFailed || writer.failed() || writer.cutShort() || closeAfter)
      break;
    if (!parser.is_done() && !drainBody(parser, stream, buffer))
      break;
  }
}

} // namespace

void serveConnection(ConnectionHost &host, tcp::socket socket) {
  NativeSocket fd = socket.native_handle();
  if (!host.track(fd))
    return;
  beast::error_code ignored;
  socket.set_option(tcp::no_delay(true), ignored);
  // Whatever a peer sends, or whatever fails while serving it, ends this connection
  // alone: the process holds the author's open work and must outlive every client.
  try {
    serveRequests(host, socket, fd);
  } catch (const std::exception &e) {
    logLine("http: connection", e.what());
  } catch (...) {
    logLine("http: connection", "unknown exception");
  }
  host.untrack(fd);
  socket.shutdown(tcp::socket::shutdown_send, ignored);
  lingerForPeer(socket);
  socket.close(ignored);
}

} // namespace quor::net
