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

Error writeError(const beast::error_code &ec) {
  return networkError("write: " + ec.message());
}

class ConnectionWriter : public ResponseWriter {
public:
  // With `buffered` the answer is kept there instead of being written, for the
  // connection to write it without blocking.
  ConnectionWriter(Tcp::socket &socket, bool head, bool http10, bool &closeAfter,
                   std::string *buffered = nullptr)
      : socket_(socket), head_(head), http10_(http10), closeAfter_(closeAfter),
        buffered_(buffered) {}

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
      return fail(networkError("write: connection closed"));
    if (buffered_) {
      for (const auto &b : buffers)
        buffered_->append(static_cast<const char *>(b.data()), b.size());
      return {};
    }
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

  Tcp::socket &socket_;
  bool head_, http10_;
  bool &closeAfter_;
  std::string *buffered_;
  bool streaming_ = false, ended_ = false, failed_ = false, sized_ = false;
  std::uint64_t unsent_ = 0; // of a body of announced length
};

void sendRaw(Tcp::socket &socket, std::string_view text) {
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
Result<Body> readBodyUpTo(Parser &parser, Tcp::socket &stream, beast::flat_buffer &buffer,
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
      return fail(networkError(eof ? "unexpected EOF" : ec.message()));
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

bool drainBody(Parser &parser, Tcp::socket &stream, beast::flat_buffer &buffer) {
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
    if (watchId_ != 0)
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

// Bytes asked of the socket at a time while a head is read.
constexpr std::size_t kHeadReadBytes = 4096;
// How long a closing connection keeps reading what its peer still sends (see end()).
constexpr auto kLinger = milliseconds(500);
constexpr std::size_t kLingerReadBytes = 4096;

// What one request carries from its head to its answer.
struct RequestState {
  Request req;
  bool closeAfter = false;
  bool http10 = false;
  bool expectContinue = false;
};

class Connection : public std::enable_shared_from_this<Connection> {
public:
  Connection(std::shared_ptr<ConnectionHost> host, Tcp::socket socket)
      : host_(std::move(host)), socket_(std::move(socket)), timer_(socket_.get_executor()),
        fd_(socket_.native_handle()) {}
  ~Connection() {
    closeNow();
    host_->connectionEnded();
  }

  Tcp::socket::executor_type executor() { return socket_.get_executor(); }

  void start() {
    // A closing server shuts every socket down, which wakes a thread blocked on it; a
    // wait on the loop is cancelled as well, since not every system ends it on a shutdown.
    auto stop = [weak = weak_from_this(), executor = socket_.get_executor()] {
      asio::post(executor, [weak] {
        if (auto self = weak.lock()) {
          beast::error_code ignored;
          self->socket_.cancel(ignored);
        }
      });
    };
    if (!host_->track(fd_, stop))
      return closeNow(); // not tracked: a closed server
    tracked_ = true;
    beast::error_code ignored;
    socket_.set_option(Tcp::no_delay(true), ignored);
    readHead();
  }

private:
  // ---- on the event loop ----

  void readHead() {
    parser_.emplace();
    parser_->header_limit(static_cast<std::uint32_t>(host_->serverOptions().maxHeaderBytes));
    parser_->body_limit(std::numeric_limits<std::uint64_t>::max()); // each route has its own
    // The timer is not set again for every head: a connection that carries many requests
    // would pay two loop operations for each. A wait already pending fires at the time of
    // an earlier head and then waits on for this one.
    headDeadline_ = Clock::now() + host_->serverOptions().headerTimeout;
    readingHead_ = true;
    if (!headTimerSet_)
      waitForHeadDeadline();
    parseHead();
  }

  void waitForHeadDeadline() {
    headTimerSet_ = true;
    timer_.expires_at(headDeadline_);
    timer_.async_wait(
        [self = shared_from_this()](beast::error_code ec) { self->onHeadTimeout(ec); });
  }

  // Parses what the buffer holds (a pipelined request may be there already), then reads
  // on until the head is complete.
  void parseHead() {
    beast::error_code ec;
    try {
      while (buffer_.size() > 0 && !parser_->is_header_done()) {
        std::size_t used = parser_->put(buffer_.data(), ec);
        buffer_.consume(used);
        if (ec || used == 0)
          break;
      }
    } catch (const std::length_error &) {
      // The header container holds no single field name or value of 64 KiB or more; such
      // a head is as unacceptable as one over the whole header allowance.
      ec = http::error::header_limit;
    }
    if (ec == http::error::need_more)
      ec = {};
    if (ec) {
      readingHead_ = false;
      return refuse(ec == http::error::header_limit ? kTooLarge : kBadRequest);
    }
    if (parser_->is_header_done()) {
      readingHead_ = false; // the time-out no longer applies
      return dispatch();
    }
    socket_.async_read_some(buffer_.prepare(kHeadReadBytes),
                            [self = shared_from_this()](beast::error_code ec, std::size_t n) {
                              self->onHeadRead(ec, n);
                            });
  }

  void onHeadRead(beast::error_code ec, std::size_t n) {
    if (ec) {
      // The peer left, reset, or the time-out closed the socket: nothing to answer.
      readingHead_ = false;
      return end();
    }
    buffer_.commit(n);
    parseHead();
  }

  void onHeadTimeout(beast::error_code ec) {
    headTimerSet_ = false;
    if (ec || !readingHead_ || ending_)
      return; // cancelled, or no head is being read: the next one sets the timer again
    if (Clock::now() < headDeadline_)
      return waitForHeadDeadline(); // set for an earlier head; this one has time left
    readingHead_ = false;
    closeNow(); // the pending read ends with an error and nothing more happens
  }

  void dispatch() {
    auto state = std::make_shared<RequestState>();
    auto &msg = parser_->get();
    Request &req = state->req;
    req.method = std::string(msg.method_string());
    req.target = std::string(msg.target());
    auto [rawPath, rawQuery] = splitTarget(req.target);
    auto decoded = decodePath(rawPath);
    if (!decoded)
      return refuse(kBadRequest);
    req.path = std::move(*decoded);
    req.query = std::string(rawQuery);
    for (const auto &field : msg)
      req.headers.add(std::string_view(field.name_string()), std::string_view(field.value()));
    state->closeAfter = !parser_->keep_alive();
    state->http10 = msg.version() < 11;
    state->expectContinue =
        !state->http10 && equalsIgnoreCase(req.headers.value("Expect"), "100-continue");

    const auto &quick = host_->serverOptions().quick;
    if (quick && parser_->is_done() && quick(req))
      return answerQuick(*state);
    // Keeps the loop running until the request hands the connection back.
    auto work = asio::prefer(socket_.get_executor(), asio::execution::outstanding_work.tracked);
    host_->runBlocking([self = shared_from_this(), state, work]() {
      bool keep = self->serveBlocking(*state);
      asio::post(work, [self, keep] { keep ? self->readHead() : self->end(); });
    });
  }

  // A quick request: handled here, its answer kept in memory and written without
  // blocking the loop.
  void answerQuick(RequestState &state) {
    out_.clear();
    ConnectionWriter writer(socket_, state.req.method == "HEAD", state.http10, state.closeAfter,
                            &out_);
    // Such a request ends before anything could wait for it or cancel it, so the server
    // does not track it; its context still ends with its handler.
    Context ctx = Context::background();
    state.req.context = ctx;
    bool handlerFailed = !runHandler(*host_, state.req, writer);
    ctx.cancel();
    bool keep = finishAnswer(writer, handlerFailed) && !state.closeAfter;
    asio::async_write(socket_, asio::buffer(out_),
                      [self = shared_from_this(), keep](beast::error_code ec, std::size_t) {
                        if (ec || !keep)
                          return self->end();
                        self->readHead();
                      });
  }

  // Writes a fixed refusal, then closes.
  void refuse(std::string_view answer) {
    out_.assign(answer);
    asio::async_write(socket_, asio::buffer(out_),
                      [self = shared_from_this()](beast::error_code, std::size_t) { self->end(); });
  }

  // Closing a socket with unread input makes the system reset the connection, which can
  // destroy an answer the peer has not read yet (a refused oversized body, say). So the
  // sending side is closed first, and what still arrives is read and dropped for a short
  // while before the socket closes.
  void end() {
    if (!socket_.is_open())
      return;
    ending_ = true;
    beast::error_code ignored;
    socket_.shutdown(Tcp::socket::shutdown_send, ignored);
    timer_.expires_after(kLinger);
    timer_.async_wait([self = shared_from_this()](beast::error_code ec) {
      if (!ec)
        self->closeNow();
    });
    sink_.resize(kLingerReadBytes);
    lingerRead();
  }

  void lingerRead() {
    socket_.async_read_some(asio::buffer(sink_),
                            [self = shared_from_this()](beast::error_code ec, std::size_t) {
                              if (ec)
                                return self->closeNow();
                              self->lingerRead();
                            });
  }

  void closeNow() {
    if (!socket_.is_open())
      return;
    beast::error_code ignored;
    timer_.cancel();
    if (tracked_)
      host_->untrack(fd_); // before the descriptor can be reused
    tracked_ = false;
    socket_.close(ignored);
  }

  // ---- on a thread that may block; the loop leaves the connection alone meanwhile ----

  // Reads the body on demand, runs the handler and writes its answer; true when the
  // connection can carry the next request.
  bool serveBlocking(RequestState &state) {
    try {
      return serveRequest(state);
    } catch (const std::exception &e) {
      logLine("http: connection", e.what());
    } catch (...) {
      logLine("http: connection", "unknown exception");
    }
    return false;
  }

  bool serveRequest(RequestState &state) {
    Parser &parser = *parser_;
    Request &req = state.req;
    req.setBodyReader([&](std::size_t limit) -> Result<Body> {
      if (state.expectContinue && !parser.is_done()) {
        sendRaw(socket_, "HTTP/1.1 100 Continue\r\n\r\n");
        state.expectContinue = false;
      }
      return readBodyUpTo(parser, socket_, buffer_, limit, state.closeAfter);
    });
    ConnectionWriter writer(socket_, req.method == "HEAD", state.http10, state.closeAfter);
    bool handlerFailed;
    {
      RequestScope scope(*host_, fd_);
      req.context = scope.context();
      handlerFailed = !runHandler(*host_, req, writer);
    }
    if (!finishAnswer(writer, handlerFailed) || writer.failed() || state.closeAfter)
      return false;
    return parser.is_done() || drainBody(parser, socket_, buffer_);
  }

  // ---- either ----

  // Completes what the handler left open; false when the connection must end.
  static bool finishAnswer(ConnectionWriter &writer, bool handlerFailed) {
    if (!writer.started())
      (void)(handlerFailed ? writer.send(500, "500 Internal Server Error") : writer.send(200, ""));
    else if (writer.streaming())
      (void)writer.endStream();
    return !handlerFailed && !writer.failed() && !writer.cutShort();
  }

  std::shared_ptr<ConnectionHost> host_;
  Tcp::socket socket_;
  asio::steady_timer timer_;       // the head's time-out, then the linger's
  Clock::time_point headDeadline_; // of the head being read
  bool readingHead_ = false;
  bool headTimerSet_ = false; // a wait for a head's time-out is pending
  bool ending_ = false;       // the timer is the linger's
  NativeSocket fd_;
  bool tracked_ = false;
  beast::flat_buffer buffer_;
  std::optional<Parser> parser_;
  std::string out_;        // an answer written from the loop, while it is written
  std::vector<char> sink_; // what a closing connection drops
};

} // namespace

void serveConnection(std::shared_ptr<ConnectionHost> host, Tcp::socket socket) {
  auto connection = std::make_shared<Connection>(std::move(host), std::move(socket));
  asio::post(connection->executor(), [connection] { connection->start(); });
}

} // namespace quor::net
