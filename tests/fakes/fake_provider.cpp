/*
 * Runs a scripted HTTP/1.1 server on loopback with plain sockets and threads. One thread accepts
 * connections and starts a worker for each; the worker loops through reading a request, recording
 * it, picking a reply and playing it, until either side ends the connection. A reply is plain data
 * built by chained calls, and nothing in it runs until a worker serves it. Tests and workers meet
 * in the shared state, where one mutex guards the script and the records and one condition
 * variable wakes the waiting calls. The destructor wakes and joins the threads before the state
 * goes away.
 */
#include "fakes/fake_provider.hpp"

#include "service/config.hpp"
#include "json/reader.hpp"
#include "json/writer.hpp"

#include <arpa/inet.h>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <condition_variable>
#include <cstring>
#include <deque>
#include <mutex>
#include <stdexcept>
#include <thread>
#include <utility>
#include <vector>

namespace quor::test {

namespace {

// Checked only while the blank line that ends the headers has not arrived, so the buffer can pass
// this by one read before the connection is dropped.
constexpr std::size_t kMaxHeaderBytes = 64 * 1024;
constexpr std::size_t kMaxBodyBytes = 64 * 1024 * 1024;
constexpr int kPollSliceMs = 20; // how often a waiting connection looks at the stop flag

std::string lower(std::string_view s) {
  std::string out(s);
  for (auto &c : out)
    if (c >= 'A' && c <= 'Z')
      c = static_cast<char>(c - 'A' + 'a');
  return out;
}

// Returns a view into the argument, so the underlying text must outlive the result.
std::string_view trim(std::string_view s) {
  while (!s.empty() && (s.front() == ' ' || s.front() == '\t'))
    s.remove_prefix(1);
  while (!s.empty() && (s.back() == ' ' || s.back() == '\t' || s.back() == '\r'))
    s.remove_suffix(1);
  return s;
}

std::string reason(int status) {
  switch (status) {
  case 200:
    return "OK";
  case 400:
    return "Bad Request";
  case 401:
    return "Unauthorized";
  case 402:
    return "Payment Required";
  case 403:
    return "Forbidden";
  case 404:
    return "Not Found";
  case 429:
    return "Too Many Requests";
  case 500:
    return "Internal Server Error";
  case 502:
    return "Bad Gateway";
  case 503:
    return "Service Unavailable";
  default:
    return "Status";
  }
}

} // namespace

// ---- RecordedRequest ----

json::Json RecordedRequest::json() const {
  auto v = json::parseFirstValue(body);
  return v ? *v : json::Json();
}

// Both searches are needed: the match is case-sensitive, and the capital G in the streaming name
// keeps the first pattern from matching it.
bool RecordedRequest::isGemini() const {
  return path.find(":generateContent") != std::string::npos ||
         path.find(":streamGenerateContent") != std::string::npos;
}

bool RecordedRequest::isStream() const {
  if (path.find(":streamGenerateContent") != std::string::npos)
    return true;
  // Each call parses the body again. Only a JSON boolean counts, so "stream": "true" or "stream":
  // 1 is treated as a request for a whole answer.
  auto j = json();
  return j.is_object() && j.contains("stream") && j["stream"].is_boolean() &&
         j["stream"].get<bool>();
}

// ---- Reply ----

Reply Reply::json(const json::Json &body, int status) {
  return Reply::status(status, json::encode(body), "application/json");
}

// An empty contentType sends no Content-Type header at all.
Reply Reply::status(int status, std::string body, std::string contentType) {
  Reply r;
  r.mode = Mode::Whole;
  r.statusCode = status;
  r.body = std::move(body);
  if (!contentType.empty())
    r.headers.emplace_back("Content-Type", std::move(contentType));
  return r;
}

json::Json Reply::openAIAnswerJSON(std::string_view content) {
  json::Json message = json::Json::object();
  message["role"] = "assistant";
  message["content"] = std::string(content);
  json::Json choice = json::Json::object();
  choice["index"] = 0;
  choice["message"] = std::move(message);
  choice["finish_reason"] = "stop";
  json::Json j = json::Json::object();
  j["id"] = "fake-1";
  j["object"] = "chat.completion";
  j["choices"] = json::Json::array({choice});
  return j;
}

json::Json Reply::geminiAnswerJSON(std::string_view text) {
  json::Json part = json::Json::object();
  part["text"] = std::string(text);
  json::Json content = json::Json::object();
  content["role"] = "model";
  content["parts"] = json::Json::array({part});
  json::Json candidate = json::Json::object();
  candidate["content"] = std::move(content);
  candidate["finishReason"] = "STOP";
  json::Json j = json::Json::object();
  j["candidates"] = json::Json::array({candidate});
  return j;
}

// A chunk carries its text under "delta" where a whole answer has "message", and it has no
// finish_reason; the end of the stream is marked by the [DONE] line, if that is asked for.
json::Json Reply::openAIChunkJSON(std::string_view piece) {
  json::Json delta = json::Json::object();
  delta["content"] = std::string(piece);
  json::Json choice = json::Json::object();
  choice["index"] = 0;
  choice["delta"] = std::move(delta);
  json::Json j = json::Json::object();
  j["object"] = "chat.completion.chunk";
  j["choices"] = json::Json::array({choice});
  return j;
}

// A piece has the same shape as a whole answer, so every piece of a geminiStream carries
// finishReason "STOP", not just the last.
json::Json Reply::geminiChunkJSON(std::string_view piece) {
  return geminiAnswerJSON(piece);
}

Reply Reply::openAI(std::string_view content) {
  return json(openAIAnswerJSON(content));
}
Reply Reply::gemini(std::string_view text) {
  return json(geminiAnswerJSON(text));
}

// Starts with no steps. The ending stays Finish unless hold(), cut() or reset() changes it, so an
// untouched reply is a complete but empty stream.
Reply Reply::events(int status) {
  Reply r;
  r.mode = Mode::Stream;
  r.statusCode = status;
  r.headers.emplace_back("Content-Type", "text/event-stream");
  r.headers.emplace_back("Cache-Control", "no-cache");
  return r;
}

Reply Reply::openAIStream(const std::vector<std::string> &pieces, bool withDone) {
  Reply r = events();
  for (const auto &p : pieces)
    r.dataJSON(openAIChunkJSON(p));
  if (withDone)
    r.done();
  return r;
}

Reply Reply::geminiStream(const std::vector<std::string> &pieces) {
  Reply r = events();
  for (const auto &p : pieces)
    r.dataJSON(geminiChunkJSON(p));
  return r;
}

Reply Reply::modelText(const RecordedRequest &req, std::string_view text) {
  bool stream = req.isStream();
  if (req.isGemini())
    return stream ? geminiStream({std::string(text)}) : gemini(text);
  return stream ? openAIStream({std::string(text)}) : openAI(text);
}

Reply Reply::silence() {
  Reply r;
  r.mode = Mode::Silence;
  return r;
}

Reply Reply::hangUp() {
  Reply r;
  r.mode = Mode::HangUp;
  return r;
}

// The payload is not split at newlines: a line break inside it starts a new line without the
// "data: " prefix, which an event-stream reader does not take as part of the data.
Reply &Reply::data(std::string_view payload) {
  return raw("data: " + std::string(payload) + "\n\n");
}
Reply &Reply::dataJSON(const json::Json &payload) {
  return data(json::encode(payload));
}
Reply &Reply::line(std::string_view text) {
  return raw(std::string(text) + "\n");
}
// In an event stream a line that starts with a colon is a comment, so clients see traffic but no
// event.
Reply &Reply::comment(std::string_view text) {
  return raw(": " + std::string(text) + "\n\n");
}
Reply &Reply::done() {
  return data("[DONE]");
}

// Each call adds its own step, and steps are never merged. Since a step becomes one chunk, a test
// can split an event at any byte by calling this twice.
Reply &Reply::raw(std::string bytes) {
  Step s;
  s.kind = Step::Kind::Bytes;
  s.bytes = std::move(bytes);
  steps.push_back(std::move(s));
  return *this;
}

// The function runs on the connection's worker thread with the state's mutex released, so whatever
// it captures must outlive that and be ready for use from another thread. An empty result sends
// nothing.
Reply &Reply::generated(std::function<std::string()> make) {
  Step s;
  s.kind = Step::Kind::Generated;
  s.make = std::move(make);
  steps.push_back(std::move(s));
  return *this;
}

Reply &Reply::pause(std::chrono::milliseconds d) {
  Step s;
  s.kind = Step::Kind::Pause;
  s.pause = d;
  steps.push_back(std::move(s));
  return *this;
}

// hold(), cut() and reset() set the same field, so the last one called wins.
Reply &Reply::hold() {
  ending = Ending::Hold;
  return *this;
}
Reply &Reply::cut() {
  ending = Ending::Cut;
  return *this;
}
Reply &Reply::reset() {
  ending = Ending::Reset;
  return *this;
}
// Has an effect on whole answers only; a stream is sent chunked and carries no Content-Length.
Reply &Reply::declareLength(std::size_t n) {
  declaredLength = n;
  return *this;
}
// Applies to every mode, so hangUp() and silence() can be delayed too.
Reply &Reply::after(std::chrono::milliseconds d) {
  delay = d;
  return *this;
}
Reply &Reply::header(std::string name, std::string value) {
  headers.emplace_back(std::move(name), std::move(value));
  return *this;
}

// ---- the server ----

struct Conn {
  // One more than the connection's index in State::conns, which lets lookups by id go straight to
  // the entry.
  std::size_t id = 0;
  int fd = -1;
  bool open = true;
  // Set when a worker first notices that the peer is gone. It stays empty when the fake ends the
  // connection by itself, as with hangUp().
  std::optional<FakeClock::time_point> clientClosed;
};

struct FakeProvider::State {
  int listenFd = -1;
  std::uint16_t port = 0;
  // Atomic because the wait loops read it without taking the mutex.
  std::atomic<bool> stopping{false};

  mutable std::mutex mu;
  // Shared by waiters with different conditions, which is why each change wakes all of them.
  mutable std::condition_variable cv;
  std::deque<Reply> queue;
  std::function<Reply(const RecordedRequest &)> responder;
  Reply fallback =
      Reply::status(500, R"({"error":{"message":"fake provider: no scripted reply"}})");
  std::vector<RecordedRequest> requests;
  std::vector<std::shared_ptr<Conn>> conns;
  // The thread of each connection still being served or not yet joined. Finished ones are
  // joined as new connections come, so a long run does not pile up exited threads.
  std::vector<std::pair<std::shared_ptr<Conn>, std::thread>> workers;
  std::thread acceptor;

  void markClientClosed(Conn &c) {
    std::lock_guard lock(mu);
    // Keeps the first time seen, since a later failed send or read on the same connection may
    // report the close again.
    if (!c.clientClosed)
      c.clientClosed = FakeClock::now();
    cv.notify_all();
  }

  void closeConn(Conn &c) {
    std::lock_guard lock(mu);
    if (c.fd >= 0) {
      ::close(c.fd);
      // Cleared under the mutex together with the close, so the destructor cannot call shutdown on
      // a descriptor number that has since been given to something else.
      c.fd = -1;
    }
    c.open = false;
    cv.notify_all();
  }

  // Closes with a reset instead of an orderly end: no linger, so the kernel sends RST.
  void resetConn(Conn &c) {
    std::lock_guard lock(mu);
    if (c.fd >= 0) {
      // This only sets the option. The RST goes out when closeConn() closes the socket, so serve()
      // must return false after calling this. Data the kernel has not sent by then is dropped.
      linger off{1, 0};
      ::setsockopt(c.fd, SOL_SOCKET, SO_LINGER, &off, sizeof off);
    }
  }

  // True when the peer has closed (or reset) the connection.
  static bool peerGone(int fd) {
    char b;
    // Peeking leaves the byte in the socket for readMore(), so the start of a next request is not
    // lost. A result of 0 is the peer's orderly end; EAGAIN means that it is open but quiet.
    ssize_t n = ::recv(fd, &b, 1, MSG_PEEK | MSG_DONTWAIT);
    if (n == 0)
      return true;
    if (n < 0 && errno != EAGAIN && errno != EWOULDBLOCK && errno != EINTR)
      return true;
    return false;
  }

  // Waits `d` (forever when negative) or until the client closes: false when it closed
  // or the fake is stopping.
  bool waitOpen(Conn &c, std::chrono::milliseconds d) {
    // Meaningless for a negative `d`, and not looked at in that case. A wait of 50 ms polls for
    // about 20, 20 and 10 ms, so a stop request is noticed within one slice.
    auto until = FakeClock::now() + d;
    for (;;) {
      if (stopping)
        return false;
      int slice = kPollSliceMs;
      if (d.count() >= 0) {
        // Rounded up: a pause shorter than a whole millisecond left must still be waited.
        auto left = std::chrono::ceil<std::chrono::milliseconds>(until - FakeClock::now()).count();
        if (left <= 0)
          return true;
        slice = static_cast<int>(std::min<long long>(left, kPollSliceMs));
      }
      pollfd p{c.fd, POLLIN, 0};
      int n = ::poll(&p, 1, slice);
      if (n > 0) {
        if (peerGone(c.fd)) {
          markClientClosed(c);
          return false;
        }
        // While bytes stay unread, poll returns at once; the short sleep keeps this loop from
        // spinning.
        std::this_thread::sleep_for(std::chrono::milliseconds(1)); // unexpected bytes: leave them
      }
    }
  }

  bool sendAll(Conn &c, std::string_view bytes) {
    while (!bytes.empty()) {
      // MSG_NOSIGNAL turns a write to a closed peer into an error return; without it SIGPIPE would
      // by default kill the whole test process. A send may take only part of the bytes, hence the
      // loop.
      ssize_t n = ::send(c.fd, bytes.data(), bytes.size(), MSG_NOSIGNAL);
      if (n < 0 && errno == EINTR)
        continue;
      if (n <= 0) {
        markClientClosed(c);
        return false;
      }
      bytes.remove_prefix(static_cast<std::size_t>(n));
    }
    return true;
  }

  bool sendChunk(Conn &c, std::string_view bytes) {
    // A chunk of size zero would end the body, so an empty step must send nothing.
    if (bytes.empty())
      return true;
    char head[32];
    // The size is in hex. For the 10 bytes of "data: {}\n\n" the head is "a\r\n", and head, data
    // and closing CRLF go to sendAll() as one buffer.
    int k = std::snprintf(head, sizeof head, "%zx\r\n", bytes.size());
    std::string out;
    out.reserve(bytes.size() + 40);
    out.append(head, static_cast<std::size_t>(k));
    out.append(bytes);
    out.append("\r\n");
    return sendAll(c, out);
  }

  // Reads more bytes into `buf`; false at the client's close or when stopping.
  bool readMore(Conn &c, std::string &buf) {
    for (;;) {
      if (stopping)
        return false;
      pollfd p{c.fd, POLLIN, 0};
      int n = ::poll(&p, 1, kPollSliceMs);
      if (n <= 0)
        continue;
      char tmp[16 * 1024];
      ssize_t got = ::recv(c.fd, tmp, sizeof tmp, 0);
      if (got < 0 && errno == EINTR)
        continue;
      if (got <= 0) {
        markClientClosed(c);
        return false;
      }
      buf.append(tmp, static_cast<std::size_t>(got));
      return true;
    }
  }

  std::optional<RecordedRequest> readRequest(Conn &c, std::string &buf) {
    std::size_t end;
    // `buf` belongs to the connection, not to this request: it may already hold bytes that came in
    // with the previous one, so it is searched before anything is read.
    while ((end = buf.find("\r\n\r\n")) == std::string::npos) {
      if (buf.size() > kMaxHeaderBytes || !readMore(c, buf))
        return std::nullopt;
    }
    RecordedRequest req;
    req.connection = c.id;
    std::string_view head(buf.data(), end);
    auto lineEnd = head.find("\r\n");
    std::string_view first = head.substr(0, lineEnd);
    // The target is what lies between the first and the last space. "POST /v1/x?k=1 HTTP/1.1"
    // gives the target "/v1/x?k=1", path "/v1/x" and query "k=1". A line with fewer than two
    // spaces ends the connection without an answer.
    auto sp1 = first.find(' ');
    auto sp2 = first.rfind(' ');
    if (sp1 == std::string_view::npos || sp2 == sp1)
      return std::nullopt;
    req.method = std::string(first.substr(0, sp1));
    req.target = std::string(first.substr(sp1 + 1, sp2 - sp1 - 1));
    auto q = req.target.find('?');
    req.path = req.target.substr(0, q);
    if (q != std::string::npos)
      req.query = req.target.substr(q + 1);
    std::string_view rest =
        lineEnd == std::string_view::npos ? std::string_view() : head.substr(lineEnd + 2);
    while (!rest.empty()) {
      auto e = rest.find("\r\n");
      std::string_view l = rest.substr(0, e);
      rest = e == std::string_view::npos ? std::string_view() : rest.substr(e + 2);
      auto colon = l.find(':');
      if (colon != std::string_view::npos)
        req.headers.add(trim(l.substr(0, colon)), trim(l.substr(colon + 1)));
    }
    // `head`, `first` and `rest` are views into `buf`, so the erase has to wait until the headers
    // are parsed. The 4 is the blank line's "\r\n\r\n".
    buf.erase(0, end + 4);

    // Chunked coding takes precedence; Content-Length is not looked at then.
    if (lower(req.headers.value("Transfer-Encoding")).find("chunked") != std::string::npos) {
      for (;;) {
        std::size_t le;
        while ((le = buf.find("\r\n")) == std::string::npos)
          if (!readMore(c, buf))
            return std::nullopt;
        // Parsing stops at the first character that is not a hex digit, so an extension after ";"
        // is ignored. For "5\r\nhello\r\n", `le` is 1 and `size` 5: 1+2+5+2 = 10 bytes are needed,
        // and the data starts at offset 3.
        std::size_t size = std::strtoul(buf.substr(0, le).c_str(), nullptr, 16);
        while (buf.size() < le + 2 + size + 2)
          if (!readMore(c, buf))
            return std::nullopt;
        req.body.append(buf, le + 2, size);
        buf.erase(0, le + 2 + size + 2);
        if (size == 0)
          break;
        if (req.body.size() > kMaxBodyBytes)
          return std::nullopt;
      }
    } else {
      std::size_t length =
          std::strtoul(std::string(req.headers.value("Content-Length")).c_str(), nullptr, 10);
      if (length > kMaxBodyBytes)
        return std::nullopt;
      while (buf.size() < length)
        if (!readMore(c, buf))
          return std::nullopt;
      // Bytes past the declared length stay in `buf` as the start of the next request.
      req.body = buf.substr(0, length);
      buf.erase(0, length);
    }
    // The time when the whole request had been read, not when its first byte came.
    req.at = FakeClock::now();
    return req;
  }

  Reply pickReply(const RecordedRequest &req) {
    std::function<Reply(const RecordedRequest &)> responder;
    {
      std::lock_guard lock(mu);
      // Recorded before a reply is chosen, so waitForRequests() can return while the answer is
      // still delayed or held.
      requests.push_back(req);
      cv.notify_all();
      // All connections draw from one queue: with parallel requests, the order in which they reach
      // this lock decides who gets which reply.
      if (!queue.empty()) {
        Reply r = std::move(queue.front());
        queue.pop_front();
        return r;
      }
      responder = this->responder;
      if (!responder)
        return fallback;
    }
    // Called on a copy with the mutex released, so the responder may itself call enqueue() or
    // requests() without deadlock. Several workers can be inside it at once.
    return responder(req);
  }

  // Scripted headers are written as given, before the one framing header added here; a scripted
  // header of the same name is not replaced.
  std::string head(const Reply &r, bool chunked, std::size_t contentLength) {
    std::string out =
        "HTTP/1.1 " + std::to_string(r.statusCode) + " " + reason(r.statusCode) + "\r\n";
    for (const auto &[name, value] : r.headers)
      out += name + ": " + value + "\r\n";
    if (chunked)
      out += "Transfer-Encoding: chunked\r\n";
    else
      out += "Content-Length: " + std::to_string(contentLength) + "\r\n";
    out += "\r\n";
    return out;
  }

  // Answers one request; false when the connection must end.
  bool serve(Conn &c, Reply &r) {
    if (r.delay.count() > 0 && !waitOpen(c, r.delay))
      return false;
    switch (r.mode) {
    case Reply::Mode::HangUp:
      return false;
    case Reply::Mode::Silence:
      waitOpen(c, std::chrono::milliseconds(-1));
      return false;
    case Reply::Mode::Whole: {
      bool cut = r.ending == Reply::Ending::Cut;
      // A cut whole answer promises one byte more than it sends.
      std::size_t length = r.declaredLength.value_or(r.body.size() + (cut ? 1 : 0));
      if (!sendAll(c, head(r, false, length) + r.body))
        return false;
      if (r.ending == Reply::Ending::Reset) {
        resetConn(c);
        return false;
      }
      if (r.ending == Reply::Ending::Hold) {
        waitOpen(c, std::chrono::milliseconds(-1));
        return false;
      }
      // Without a cut the connection is kept for another request even if the declared length was
      // too large, so a client waiting for the missing bytes waits until it gives up.
      return !cut;
    }
    case Reply::Mode::Stream:
      break;
    }
    if (!sendAll(c, head(r, true, 0)))
      return false;
    for (auto &step : r.steps) {
      switch (step.kind) {
      case Reply::Step::Kind::Bytes:
        if (!sendChunk(c, step.bytes))
          return false;
        break;
      case Reply::Step::Kind::Generated:
        if (!sendChunk(c, step.make()))
          return false;
        break;
      case Reply::Step::Kind::Pause:
        if (!waitOpen(c, step.pause))
          return false;
        break;
      }
    }
    switch (r.ending) {
    case Reply::Ending::Finish:
      // The zero-size chunk completes the body, so the connection can serve another request. The
      // other endings leave it out, and the client sees an unfinished stream.
      return sendAll(c, "0\r\n\r\n");
    case Reply::Ending::Hold:
      waitOpen(c, std::chrono::milliseconds(-1));
      return false;
    case Reply::Ending::Cut:
      return false;
    case Reply::Ending::Reset:
      resetConn(c);
      return false;
    }
    return false;
  }

  void serveConnection(std::shared_ptr<Conn> c) {
    std::string buf;
    for (;;) {
      auto req = readRequest(*c, buf);
      if (!req)
        break;
      // The worker gets its own Reply, so playing it does not touch the fallback or need the
      // mutex.
      Reply r = pickReply(*req);
      if (!serve(*c, r))
        break;
    }
    closeConn(*c);
  }

  void acceptLoop() {
    for (;;) {
      int fd = ::accept4(listenFd, nullptr, nullptr, SOCK_CLOEXEC);
      if (fd < 0) {
        // The destructor sets the flag before it shuts the listening socket down, so the failed
        // accept finds it set here.
        if (stopping)
          return;
        // A client that gave up before being accepted must not end the loop.
        if (errno == EINTR || errno == ECONNABORTED)
          continue;
        return;
      }
      // Turns off Nagle's algorithm, which could hold back a small chunk and blur the timing of a
      // scripted stream.
      int one = 1;
      ::setsockopt(fd, IPPROTO_TCP, TCP_NODELAY, &one, sizeof one);
      std::vector<std::thread> finished;
      {
        std::lock_guard lock(mu);
        if (stopping) {
          ::close(fd);
          return;
        }
        finished = takeFinishedWorkers();
        auto c = std::make_shared<Conn>();
        // `conns` never shrinks, not even on FakeProvider::reset(), so ids stay unique and match
        // the index.
        c->id = conns.size() + 1;
        c->fd = fd;
        conns.push_back(c);
        // Started with the mutex held: the worker cannot record a request before its connection is
        // listed.
        workers.emplace_back(c, std::thread([this, c] { serveConnection(c); }));
        cv.notify_all();
      }
      // Joined after the mutex is released, so no other thread has to wait for these exits.
      for (auto &t : finished)
        t.join();
    }
  }

  // The threads whose connection is closed: they have nothing left to do but return.
  // Called with `mu` held.
  std::vector<std::thread> takeFinishedWorkers() {
    std::vector<std::thread> finished;
    std::erase_if(workers, [&](auto &w) {
      if (w.first->open)
        return false;
      // The thread is moved out before its entry is erased; destroying a thread that is still
      // joinable would terminate the program.
      finished.push_back(std::move(w.second));
      return true;
    });
    return finished;
  }
};

FakeProvider::FakeProvider() : state_(std::make_shared<State>()) {
  State &s = *state_;
  s.listenFd = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
  sockaddr_in addr{};
  addr.sin_family = AF_INET;
  addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  // Port 0 lets the kernel choose a free port, which getsockname() then reports.
  addr.sin_port = 0;
  if (s.listenFd < 0 || ::bind(s.listenFd, reinterpret_cast<sockaddr *>(&addr), sizeof addr) != 0 ||
      ::listen(s.listenFd, 128) != 0)
    throw std::runtime_error(std::string("fake provider: cannot listen: ") + std::strerror(errno));
  socklen_t len = sizeof addr;
  ::getsockname(s.listenFd, reinterpret_cast<sockaddr *>(&addr), &len);
  s.port = ntohs(addr.sin_port);
  // Listening has already begun, so a client can connect as soon as the constructor returns. The
  // thread uses the state by reference and relies on the destructor joining it.
  s.acceptor = std::thread([&s] { s.acceptLoop(); });
}

FakeProvider::~FakeProvider() {
  State &s = *state_;
  s.stopping = true;
  ::shutdown(s.listenFd, SHUT_RDWR);
  // With the acceptor gone no new worker can appear, so the list taken below is complete.
  if (s.acceptor.joinable())
    s.acceptor.join();
  ::close(s.listenFd);
  std::vector<std::pair<std::shared_ptr<Conn>, std::thread>> workers;
  {
    std::lock_guard lock(s.mu);
    for (auto &c : s.conns)
      if (c->fd >= 0)
        ::shutdown(c->fd, SHUT_RDWR);
    // Shutting the sockets down wakes workers blocked in a send or a read. They are joined outside
    // the lock because closeConn() takes it on their way out, and joining under it would deadlock.
    workers.swap(s.workers);
  }
  for (auto &w : workers)
    w.second.join();
}

std::uint16_t FakeProvider::port() const {
  return state_->port;
}

std::string FakeProvider::baseURL() const {
  return "http://127.0.0.1:" + std::to_string(port());
}

service::Config FakeProvider::config(std::string provider) const {
  service::Config c;
  c.provider = std::move(provider);
  // Reads c.provider because the parameter has just been moved from.
  c.keyEnv = service::keyEnvFor(c.provider);
  c.configured = true;
  c.fastModel = "fake-fast";
  c.smartModel = "fake-smart";
  c.fallback = c.smartModel;
  c.baseURL = baseURL();
  c.apiKey = "test-key";
  return c;
}

FakeProvider &FakeProvider::enqueue(Reply r) {
  std::lock_guard lock(state_->mu);
  state_->queue.push_back(std::move(r));
  return *this;
}

FakeProvider &FakeProvider::respond(std::function<Reply(const RecordedRequest &)> responder) {
  std::lock_guard lock(state_->mu);
  state_->responder = std::move(responder);
  return *this;
}

FakeProvider &FakeProvider::setFallback(Reply r) {
  std::lock_guard lock(state_->mu);
  state_->fallback = std::move(r);
  return *this;
}

FakeProvider &FakeProvider::answerWith(std::string text) {
  return respond(
      [text = std::move(text)](const RecordedRequest &req) { return Reply::modelText(req, text); });
}

// The fallback stays as it was set, and connection records are kept, so later ids go on counting.
void FakeProvider::reset() {
  std::lock_guard lock(state_->mu);
  state_->requests.clear();
  state_->queue.clear();
  state_->responder = nullptr;
}

void FakeProvider::forgetRequests() {
  std::lock_guard lock(state_->mu);
  state_->requests.clear();
}

std::vector<RecordedRequest> FakeProvider::requests() const {
  std::lock_guard lock(state_->mu);
  return state_->requests;
}

RecordedRequest FakeProvider::request(std::size_t i) const {
  std::lock_guard lock(state_->mu);
  // An index out of range gives an empty request whose connection is 0, an id that no real
  // connection has.
  return i < state_->requests.size() ? state_->requests[i] : RecordedRequest{};
}

RecordedRequest FakeProvider::lastRequest() const {
  std::lock_guard lock(state_->mu);
  return state_->requests.empty() ? RecordedRequest{} : state_->requests.back();
}

std::size_t FakeProvider::requestCount() const {
  std::lock_guard lock(state_->mu);
  return state_->requests.size();
}

bool FakeProvider::waitForRequests(std::size_t n, std::chrono::milliseconds timeout) const {
  std::unique_lock lock(state_->mu);
  // Counts what is recorded now, so reset() and forgetRequests() start the count again. It returns
  // at once if there are already `n`.
  return state_->cv.wait_for(lock, timeout, [&] { return state_->requests.size() >= n; });
}

std::size_t FakeProvider::connectionsAccepted() const {
  std::lock_guard lock(state_->mu);
  return state_->conns.size();
}

std::size_t FakeProvider::openConnections() const {
  std::lock_guard lock(state_->mu);
  std::size_t n = 0;
  for (const auto &c : state_->conns)
    n += c->open ? 1 : 0;
  return n;
}

bool FakeProvider::waitAllClosed(std::chrono::milliseconds timeout) const {
  std::unique_lock lock(state_->mu);
  // True at once when nothing has connected. An idle connection that the client keeps for reuse
  // still counts as open and makes this time out.
  return state_->cv.wait_for(lock, timeout, [&] {
    for (const auto &c : state_->conns)
      if (c->open)
        return false;
    return true;
  });
}

std::optional<FakeClock::time_point> FakeProvider::clientClosedAt(std::size_t id) const {
  std::lock_guard lock(state_->mu);
  // An unknown id and a connection not seen to close give the same empty result.
  if (id == 0 || id > state_->conns.size())
    return std::nullopt;
  return state_->conns[id - 1]->clientClosed;
}

bool FakeProvider::waitClientClosed(std::size_t id, std::chrono::milliseconds timeout) const {
  std::unique_lock lock(state_->mu);
  return state_->cv.wait_for(lock, timeout, [&] {
    // An id not accepted yet is simply waited for, so this may be called before the client
    // connects.
    return id >= 1 && id <= state_->conns.size() && state_->conns[id - 1]->clientClosed.has_value();
  });
}

} // namespace quor::test
