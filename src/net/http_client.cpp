/*
 * Runs HTTP transfers on libcurl, each on a session borrowed from a process-wide pool. A call
 * opens a transfer, drives it until the final answer's header is there and follows redirects as
 * separate transfers; fetch then drives it to its end, while a stream is driven further by its
 * reader. One loop, pump, does all the driving on the calling thread, and the libcurl callbacks
 * fill the transfer's fields from inside it. Other threads may only cancel the context or
 * interrupt the stream, which wakes that loop. A session goes back to the pool when its transfer
 * is destroyed.
 */
#include "net/http_client.hpp"

#include "net/curl_api.hpp"
#include "net/transport_error.hpp"
#include "text/utf8.hpp"

#include <algorithm>
#include <array>
#include <atomic>
#include <cstring>
#include <mutex>
#include <vector>

namespace quor::net {

namespace {

constexpr std::chrono::milliseconds kPollSlice{100}; // longest wait between checks of the context
// Sessions released beyond this number are not kept, so a burst of parallel transfers leaves at
// most eight idle.
constexpr std::size_t kMaxIdleSessions = 8;
constexpr const char *kUserAgent = "Quorvel";

// ---- process-wide curl state: the loaded library, a share of DNS and TLS sessions, a pool ----

// libcurl's functions. Every path to a transfer or a URL parse checks loadCurl() first.
const CurlApi &curl() {
  return **loadCurl();
}

// One mutex for each kind of shared data, indexed by curl_lock_data, so a DNS lookup does not wait
// for the TLS session cache.
struct Shared {
  CURLSH *share = nullptr;
  std::array<std::mutex, CURL_LOCK_DATA_LAST> locks;
};

// The access kind is ignored: readers lock exclusively too, which lets the unlock callback work
// without knowing how the lock was taken.
void lockShare(CURL *, curl_lock_data data, curl_lock_access, void *user) {
  static_cast<Shared *>(user)->locks[data].lock();
}
void unlockShare(CURL *, curl_lock_data data, void *user) {
  static_cast<Shared *>(user)->locks[data].unlock();
}

// Never destroyed: transfers may still run on other threads while the process exits.
Shared &shared() {
  static Shared *s = [] {
    auto *sh = new Shared;
    sh->share = curl().share_init();
    // A null share is tolerated: start() then leaves CURLOPT_SHARE unset and transfers run without
    // the common caches.
    if (sh->share) {
      curl().share_setopt(sh->share, CURLSHOPT_LOCKFUNC, lockShare);
      curl().share_setopt(sh->share, CURLSHOPT_UNLOCKFUNC, unlockShare);
      curl().share_setopt(sh->share, CURLSHOPT_USERDATA, sh);
      // Connections are not shared this way: curl does not support sharing them between
      // concurrent threads. Each session keeps its own instead.
      curl().share_setopt(sh->share, CURLSHOPT_SHARE, CURL_LOCK_DATA_DNS);
      curl().share_setopt(sh->share, CURLSHOPT_SHARE, CURL_LOCK_DATA_SSL_SESSION);
    }
    return sh;
  }();
  return *s;
}

// One easy handle driven by its own multi handle. The multi handle's connection cache
// keeps connections alive between the transfers of this session.
struct Session {
  CURLM *multi = nullptr;
  CURL *easy = nullptr;
  std::string origin; // scheme://host:port of the last transfer
  // The easy handle goes first, in the order libcurl documents for taking down a multi handle.
  ~Session() {
    if (easy)
      curl().easy_cleanup(easy);
    if (multi)
      curl().multi_cleanup(multi);
  }
};

// Holds sessions between transfers. A session is either in the idle list or with the transfer that
// took it, so its handles are never driven by two threads at once.
class Pool {
public:
  std::shared_ptr<Session> acquire(const std::string &origin) {
    {
      std::lock_guard lock(mu_);
      if (!idle_.empty()) {
        // Searches from the back for the session last used with this origin, whose connection may
        // still be open. Failing that, it takes the most recently released one, whose handles can
        // serve another origin.
        auto it = std::find_if(idle_.rbegin(), idle_.rend(),
                               [&](const auto &s) { return s->origin == origin; });
        // A reverse iterator's base() lies one past its element: for a match at index 2, base() is
        // 3 and prev gives 2.
        auto pos = it != idle_.rend() ? std::prev(it.base()) : std::prev(idle_.end());
        auto s = std::move(*pos);
        idle_.erase(pos);
        return s;
      }
    }
    // Built outside the lock, so creating handles does not hold up other threads.
    auto s = std::make_shared<Session>();
    s->multi = curl().multi_init();
    s->easy = curl().easy_init();
    // If just one handle was created, the Session destructor frees it.
    if (!s->multi || !s->easy)
      return nullptr;
    return s;
  }

  void release(std::shared_ptr<Session> s) {
    std::lock_guard lock(mu_);
    // When the list is full the session is dropped, and its handles are cleaned up with the last
    // reference to it.
    if (idle_.size() < kMaxIdleSessions)
      idle_.push_back(std::move(s));
  }

  std::size_t idleCount() {
    std::lock_guard lock(mu_);
    return idle_.size();
  }

private:
  std::mutex mu_;
  std::vector<std::shared_ptr<Session>> idle_;
};

Pool &pool() {
  static Pool *p = new Pool; // see shared()
  return *p;
}

// ---- URLs ----

struct UrlParts {
  std::string scheme, host, port, path;
  bool ok = false;
};

UrlParts parseURL(std::string_view url) {
  UrlParts parts;
  // Without libcurl there is no parser, so the result is simply not ok, the same as for a bad URL.
  if (!loadCurl())
    return parts;
  CURLU *h = curl().url();
  if (!h)
    return parts;
  // libcurl needs a terminating NUL, which a string_view does not promise.
  std::string text(url);
  if (curl().url_set(h, CURLUPART_URL, text.c_str(), 0) == CURLUE_OK) {
    // Copies one part out and frees libcurl's string; a part the URL lacks leaves its field empty.
    auto get = [&](CURLUPart part, std::string &out, unsigned flags) {
      char *v = nullptr;
      if (curl().url_get(h, part, &v, flags) == CURLUE_OK && v) {
        out = v;
        curl().free(v);
      }
    };
    get(CURLUPART_SCHEME, parts.scheme, 0);
    get(CURLUPART_HOST, parts.host, 0);
    get(CURLUPART_PORT, parts.port, CURLU_DEFAULT_PORT);
    get(CURLUPART_PATH, parts.path, 0);
    // A URL without a host cannot be fetched here, so it counts as failed even though it parses.
    parts.ok = !parts.host.empty();
  }
  curl().url_cleanup(h);
  return parts;
}

std::string originOf(const UrlParts &p) {
  return p.scheme + "://" + p.host + ":" + p.port;
}

// `ref` (a Location value) resolved against the absolute URL `base`; nothing when curl
// makes no URL of it. Any scheme is taken here: the caller decides which it follows.
std::optional<std::string> resolveURL(const std::string &base, const std::string &ref) {
  if (!loadCurl())
    return std::nullopt;
  CURLU *h = curl().url();
  if (!h)
    return std::nullopt;
  std::optional<std::string> out;
  if (curl().url_set(h, CURLUPART_URL, base.c_str(), 0) == CURLUE_OK &&
      curl().url_set(h, CURLUPART_URL, ref.c_str(), CURLU_NON_SUPPORT_SCHEME) == CURLUE_OK) {
    char *v = nullptr;
    if (curl().url_get(h, CURLUPART_URL, &v, 0) == CURLUE_OK && v) {
      out = v;
      curl().free(v);
    }
  }
  curl().url_cleanup(h);
  return out;
}

bool isRedirectStatus(int status) {
  return status == 301 || status == 302 || status == 303 || status == 307 || status == 308;
}

bool isLoopbackHost(std::string_view host) {
  // libcurl returns an IPv6 host in brackets, so "[::1]" must lose them to match below.
  if (host.size() >= 2 && host.front() == '[' && host.back() == ']')
    host = host.substr(1, host.size() - 2);
  return equalsIgnoreCase(host, "localhost") || host.starts_with("127.") || host == "::1";
}

// ---- headers ----

bool isTokenChar(unsigned char c) {
  if (c >= '0' && c <= '9')
    return true;
  // Setting bit 0x20 maps A to Z onto a to z, so one comparison covers both cases.
  if ((c | 0x20) >= 'a' && (c | 0x20) <= 'z')
    return true;
  // strchr also finds the terminating NUL, so a zero byte must be excluded by hand.
  return std::strchr("!#$%&'*+-.^_`|~", c) != nullptr && c != 0;
}

Result<void> checkHeader(std::string_view name, std::string_view value) {
  bool nameOK = !name.empty() && std::all_of(name.begin(), name.end(), [](char c) {
    return isTokenChar(static_cast<unsigned char>(c));
  });
  if (!nameOK)
    return fail(invalidError("invalid header field name \"" + text::toValidUTF8(name) +
                             "\"; request not sent"));
  // A line break in a value would end the field and let the rest be sent as further header lines.
  // The length 3 makes the NUL part of the search set.
  if (value.find_first_of(std::string_view("\r\n\0", 3)) != std::string_view::npos)
    return fail(invalidError("invalid header field value for \"" + std::string(name) +
                             "\": it contains CR, LF or NUL; request not sent"));
  return {};
}

// CR and LF are trimmed only at the end, so the blank line that closes a header block becomes
// empty.
std::string_view trimOWS(std::string_view s) {
  while (!s.empty() && (s.front() == ' ' || s.front() == '\t'))
    s.remove_prefix(1);
  while (!s.empty() &&
         (s.back() == ' ' || s.back() == '\t' || s.back() == '\r' || s.back() == '\n'))
    s.remove_suffix(1);
  return s;
}

// Fields that speak for the caller to the origin it named, and to no other.
void dropOriginBoundHeaders(Headers &headers) {
  for (const char *name : {"Authorization", "Proxy-Authorization", "Cookie", "Host"})
    headers.erase(name);
}

} // namespace

// ---- one transfer ----

struct ResponseStream::Transfer {
  std::shared_ptr<Session> session;
  Context ctx = Context::background();
  // 0 means nothing is registered; onCancel() also returns 0 when the context was already
  // cancelled and the callback ran at once.
  Context::CallbackId cancelId = 0;
  curl_slist *headerList = nullptr;
  std::string method, url, where, requestBody;

  bool streaming = false;
  std::size_t limit = kDefaultBodyLimit;
  std::optional<Clock::time_point> headerDeadline;
  std::optional<Clock::time_point> readDeadline; // of the reader's current wait
  std::string headerTimeoutMessage;

  // Written by curl's callbacks on the thread that drives the transfer.
  int status = 0;
  Headers headers;
  bool headersDone = false;
  std::string body;        // fetch: the whole body; stream: bytes not yet read
  std::size_t bodyPos = 0; // stream: first unread byte of `body`
  bool truncated = false;
  bool overran = false; // more bytes came than the answer's Content-Length said

  bool added = false;    // the easy handle is in the multi handle
  bool finished = false; // no more bytes will come
  bool atEnd = false;    // the body was received to its end
  std::optional<Error> failure;
  // Atomic because interrupt() sets it from another thread while the reader's thread tests it.
  std::atomic<bool> interrupted{false};

  ~Transfer() {
    // The handle leaves the multi handle and the callback is unregistered before the release,
    // since another thread may take the session as soon as it is in the pool.
    if (session) {
      if (added)
        curl().multi_remove_handle(session->multi,
                                   session->easy); // closes an unfinished connection
      if (cancelId)
        ctx.removeCallback(cancelId);
      // The handle must not call back into this object again.
      curl().easy_setopt(session->easy, CURLOPT_HEADERDATA, nullptr);
      curl().easy_setopt(session->easy, CURLOPT_WRITEDATA, nullptr);
      curl().easy_setopt(session->easy, CURLOPT_VERBOSE, 0L);
      curl().easy_setopt(session->easy, CURLOPT_DEBUGDATA, nullptr);
      pool().release(std::move(session));
    }
    // libcurl uses the list without copying it, so it is freed only after the transfer has ended.
    if (headerList)
      curl().slist_free_all(headerList);
  }

  // libcurl calls this once for each complete header line; returning any count other than n would
  // fail the transfer.
  static std::size_t onHeader(char *data, std::size_t size, std::size_t count, void *user) {
    auto *t = static_cast<Transfer *>(user);
    std::size_t n = size * count;
    if (!t)
      return n;
    std::string_view line(data, n);
    if (line.starts_with("HTTP/")) {
      // A new response (an interim 1xx one may come first).
      t->headers = Headers();
      t->headersDone = false;
      // Reads the digits after the first space: "HTTP/1.1 404 Not Found" gives 4, 40, 404. Without
      // a space the status stays 0.
      auto sp = line.find(' ');
      t->status = 0;
      if (sp != std::string_view::npos)
        for (std::size_t i = sp + 1; i < line.size() && line[i] >= '0' && line[i] <= '9'; ++i)
          t->status = t->status * 10 + (line[i] - '0');
      return n;
    }
    std::string_view trimmed = trimOWS(line);
    if (trimmed.empty()) {
      // The blank line after an interim answer such as 100 does not end the header; the final
      // answer's status line follows and starts afresh.
      if (t->status >= 200)
        t->headersDone = true;
      return n;
    }
    if (t->headersDone) // trailers
      return n;
    auto colon = trimmed.find(':');
    if (colon != std::string_view::npos)
      t->headers.add(trimOWS(trimmed.substr(0, colon)), trimOWS(trimmed.substr(colon + 1)));
    return n;
  }

  // curl reads bytes past a Content-Length that arrive with the answer, drops them and
  // says so only in its informational text; the answer it then reports whole is cut.
  static int onDebug(CURL *, curl_infotype type, char *data, std::size_t size, void *user) {
    if (user && type == CURLINFO_TEXT && std::string_view(data, size).starts_with("Excess found"))
      static_cast<Transfer *>(user)->overran = true;
    return 0;
  }

  static std::size_t onBody(char *data, std::size_t size, std::size_t count, void *user) {
    auto *t = static_cast<Transfer *>(user);
    std::size_t n = size * count;
    // A return value below n makes libcurl stop the transfer with a write error.
    if (!t)
      return 0;
    t->headersDone = true;
    if (t->streaming) {
      // Once the reader has taken everything the buffer starts over, so a long stream does not
      // pile up in memory. Unread bytes are kept and appended to.
      if (t->bodyPos == t->body.size()) {
        t->body.clear();
        t->bodyPos = 0;
      }
      t->body.append(data, n);
      return n;
    }
    // With a limit of 10, 8 bytes stored and 5 arriving, room is 2: two bytes are kept and the
    // body is marked truncated. The inner min keeps the unsigned subtraction from wrapping. A body
    // that exactly fills the limit is not truncated.
    std::size_t room = t->limit - std::min(t->limit, t->body.size());
    if (n <= room) {
      t->body.append(data, n);
      return n;
    }
    t->body.append(data, room);
    t->truncated = true;
    return 0; // stop here: the rest is not read
  }

  Result<void> start(const Context &c, const HttpRequest &req, const FetchOptions &options,
                     bool stream, std::optional<Clock::time_point> headersBy) {
    // Everything that can be refused without a connection is checked before a session is taken:
    // the library, the header fields, the URL and the state of the context.
    ctx = c;
    streaming = stream;
    limit = options.bodyLimit;
    method = req.method.empty() ? "GET" : req.method;
    for (auto &ch : method)
      if (ch >= 'a' && ch <= 'z')
        ch = static_cast<char>(ch - 'a' + 'A');
    url = req.url;
    where = method + " " + redactURL(url) + ": ";
    requestBody = req.body;
    headerTimeoutMessage = options.headerTimeoutMessage;
    headerDeadline = headersBy;
    // Tested before parseURL, which would report a library that failed to load as an invalid URL.
    if (auto api = loadCurl(); !api)
      return fail(networkError(where + api.error().text()));

    for (const auto &[name, value] : req.headers.fields())
      if (auto r = checkHeader(name, value); !r)
        return r;
    UrlParts parts = parseURL(url);
    if (!parts.ok)
      return fail(invalidError(method + " " + redactURL(url) + ": invalid URL (" +
                               (url.empty() ? std::string("empty") : std::string("no host")) +
                               ")"));
    if (auto e = ctx.err())
      return fail(*e);

    session = pool().acquire(originOf(parts));
    if (!session)
      return fail(internalError("curl: cannot create a transfer handle"));
    session->origin = originOf(parts);
    CURL *e = session->easy;
    // Clears the options of the session's previous transfer, including pointers into its destroyed
    // object. Open connections survive, as they belong to the multi handle.
    curl().easy_reset(e);
    // Keeps libcurl from using signals, which do not work with transfers on several threads.
    curl().easy_setopt(e, CURLOPT_NOSIGNAL, 1L);
    curl().easy_setopt(e, CURLOPT_URL, url.c_str());
    curl().easy_setopt(e, CURLOPT_HEADERFUNCTION, &Transfer::onHeader);
    curl().easy_setopt(e, CURLOPT_HEADERDATA, this);
    curl().easy_setopt(e, CURLOPT_WRITEFUNCTION, &Transfer::onBody);
    curl().easy_setopt(e, CURLOPT_WRITEDATA, this);
    curl().easy_setopt(e, CURLOPT_DEBUGFUNCTION, &Transfer::onDebug);
    curl().easy_setopt(e, CURLOPT_DEBUGDATA, this);
    curl().easy_setopt(e, CURLOPT_VERBOSE, 1L); // for onDebug; nothing is printed
    // Any other scheme that gets past parseURL, for example from a redirect, is refused by
    // libcurl.
    curl().easy_setopt(e, CURLOPT_PROTOCOLS_STR, "http,https");
    // Otherwise a proxy's answer to CONNECT would reach onHeader and could pass for the server's
    // answer.
    curl().easy_setopt(e, CURLOPT_SUPPRESS_CONNECT_HEADERS, 1L);
    curl().easy_setopt(e, CURLOPT_TCP_KEEPALIVE, 1L);
    // openTransfer follows redirects itself, so that the caller's followRedirect is asked about
    // each hop.
    curl().easy_setopt(e, CURLOPT_FOLLOWLOCATION, 0L);
    curl().easy_setopt(e, CURLOPT_BUFFERSIZE, 64L * 1024);
    if (shared().share)
      curl().easy_setopt(e, CURLOPT_SHARE, shared().share);
    if (isLoopbackHost(parts.host))
      curl().easy_setopt(e, CURLOPT_PROXY, ""); // never a proxy for loopback
    if (!req.headers.has("User-Agent"))
      curl().easy_setopt(e, CURLOPT_USERAGENT, kUserAgent);
    // With this option libcurl also decodes the body. Streams, and callers that send their own
    // Accept-Encoding, get the bytes as the server sent them.
    if (options.compressed && !stream && !req.headers.has("Accept-Encoding"))
      curl().easy_setopt(e, CURLOPT_ACCEPT_ENCODING, "");

    if (method == "GET") {
      curl().easy_setopt(e, CURLOPT_HTTPGET, 1L);
    } else if (method == "HEAD") {
      // Setting HEAD as a custom method instead would leave libcurl waiting for a body that never
      // comes.
      curl().easy_setopt(e, CURLOPT_NOBODY, 1L);
    } else {
      // Replaces only the method word; the body is controlled by the options below.
      if (method != "POST")
        curl().easy_setopt(e, CURLOPT_CUSTOMREQUEST, method.c_str());
      // POST, PUT and PATCH announce a body even when it is empty, with a length of 0, while a
      // DELETE without a body sends none.
      if (method == "POST" || method == "PUT" || method == "PATCH" || !requestBody.empty()) {
        curl().easy_setopt(e, CURLOPT_POST, 1L);
        // The length is given explicitly because the body may contain NUL bytes, where libcurl
        // would otherwise stop counting.
        curl().easy_setopt(e, CURLOPT_POSTFIELDSIZE_LARGE,
                           static_cast<curl_off_t>(requestBody.size()));
        curl().easy_setopt(e, CURLOPT_POSTFIELDS, requestBody.data());
      }
    }

    for (const auto &[name, value] : req.headers.fields()) {
      // In libcurl's notation "Name;" sends the field with an empty value, whereas "Name:" would
      // remove it.
      std::string line = value.empty() ? name + ";" : name + ": " + value;
      headerList = curl().slist_append(headerList, line.c_str());
    }
    // Removes the "Expect: 100-continue" that libcurl may add to larger bodies and that costs a
    // wait for the server's go-ahead.
    if (!req.headers.has("Expect"))
      headerList = curl().slist_append(headerList, "Expect:");
    // Removes the form type that libcurl puts on a POST by default, so no type is claimed that the
    // caller did not give.
    if (!req.headers.has("Content-Type"))
      headerList = curl().slist_append(headerList, "Content-Type:");
    curl().easy_setopt(e, CURLOPT_HTTPHEADER, headerList);

    if (curl().multi_add_handle(session->multi, e) != CURLM_OK)
      return fail(internalError("curl: cannot start the transfer"));
    added = true;
    // The callback holds its own reference to the session, so the multi handle still exists if a
    // cancellation runs it while the transfer is being destroyed. multi_wakeup may be called from
    // another thread.
    cancelId = ctx.onCancel([s = session] { curl().multi_wakeup(s->multi); });
    return {};
  }

  // Ends the transfer early; an unfinished connection is closed.
  void abort(Error e) {
    if (added) {
      curl().multi_remove_handle(session->multi, session->easy);
      added = false;
    }
    finished = true;
    // The first failure stays; a later one would hide the cause.
    if (!failure)
      failure = std::move(e);
  }

  // The multi handle holds a single easy handle, so a finished message is always about this
  // transfer.
  void collect() {
    int queued = 0;
    while (CURLMsg *m = curl().multi_info_read(session->multi, &queued)) {
      if (m->msg != CURLMSG_DONE)
        continue;
      // Copied first, because removing the handle invalidates the message.
      CURLcode code = m->data.result;
      curl().multi_remove_handle(session->multi, session->easy);
      added = false;
      finished = true;
      if (code == CURLE_OK && overran && !failure) {
        failure = networkError(where + "malformed answer: its body ran past its Content-Length");
      } else if (code == CURLE_OK) {
        atEnd = true;
      } else if (code == CURLE_WRITE_ERROR && truncated) {
        // our own stop at the body limit
      } else if (!failure) {
        failure = describe(code);
      }
    }
  }

  // Adds the system's error number and the proxy's CONNECT status to libcurl's code; each stays 0
  // if libcurl has none to give.
  Error describe(CURLcode code) const {
    long systemError = 0;
    long proxyAnswer = 0;
    curl().easy_getinfo(session->easy, CURLINFO_OS_ERRNO, &systemError);
    curl().easy_getinfo(session->easy, CURLINFO_HTTP_CONNECTCODE, &proxyAnswer);
    return transportError(
        where, {code, socketFailureOf(systemError), proxyAnswer, curl().easy_strerror(code)});
  }

  // Why the transfer must stop now, if it must.
  std::optional<Error> stopReason() const {
    // The order decides which reason is reported when several hold: the interruption first, then
    // the context, then the two deadlines.
    if (interrupted.load(std::memory_order_relaxed))
      return internalError("read on closed response body");
    if (auto e = ctx.err())
      return e;
    // Stops applying once the header is complete, so a slow body is not cut off by it.
    if (headerDeadline && !headersDone && Clock::now() >= *headerDeadline)
      return networkError(headerTimeoutMessage);
    if (readDeadline && Clock::now() >= *readDeadline)
      return internalError("read deadline passed");
    return std::nullopt;
  }

  int pollTimeoutMs() const {
    auto now = Clock::now();
    auto wait = std::chrono::duration_cast<Clock::duration>(kPollSlice);
    if (auto d = ctx.deadline())
      wait = std::min(wait, *d - now);
    if (headerDeadline && !headersDone)
      wait = std::min(wait, *headerDeadline - now);
    if (readDeadline)
      wait = std::min(wait, *readDeadline - now);
    // Rounded up so that the wait does not end just before a deadline: 0.4 ms becomes 1 ms. A
    // deadline already past gives a negative wait, which is clamped to 1 ms, and the next
    // stopReason() ends the transfer.
    auto ms = std::chrono::ceil<std::chrono::milliseconds>(wait).count();
    return static_cast<int>(std::clamp<long long>(ms, 1, kPollSlice.count()));
  }

  // Drives the transfer until `until` holds, the transfer ends, or it must stop.
  template <class Pred> void pump(Pred until) {
    // Each round checks for a reason to stop, lets libcurl do what it can without blocking,
    // collects the result and only then waits. A transfer that has already finished returns at
    // once, so calling this again does no harm.
    while (!finished) {
      if (auto e = stopReason()) {
        abort(std::move(*e));
        return;
      }
      int running = 0;
      curl().multi_perform(session->multi, &running);
      collect();
      if (finished || until())
        return;
      // Returns early on socket activity or on multi_wakeup from a cancellation or an
      // interruption.
      curl().multi_poll(session->multi, nullptr, 0, pollTimeoutMs(), nullptr);
    }
  }

  bool hasUnread() const { return bodyPos < body.size(); }
  // Body bytes also set headersDone, so the status is needed to tell a real answer from data that
  // came without a status line.
  bool answered() const { return headersDone && status != 0; }

  // Where a followed redirect sends the request next; empty when this answer is final.
  Result<std::string> redirectTarget(const FetchOptions &options) const {
    // Only GET is followed, so no request body has to be sent again. In the other cases the 3xx
    // answer goes to the caller as it is.
    if (!options.followRedirect || method != "GET" || !isRedirectStatus(status))
      return std::string();
    auto location = headers.get("Location");
    if (!location || location->empty())
      return std::string();
    if (auto next = resolveURL(url, std::string(*location)))
      return *next;
    return fail(invalidError(where + "redirect to an invalid URL (" + redactURL(*location) + ")"));
  }
};

// ---- ResponseStream ----

ResponseStream::ResponseStream(std::unique_ptr<Transfer> t) : t_(std::move(t)) {}
// Defaulted here, where Transfer is complete, because unique_ptr needs the full type to delete it.
ResponseStream::~ResponseStream() = default;

int ResponseStream::status() const {
  return t_->status;
}
const Headers &ResponseStream::headers() const {
  return t_->headers;
}

// Returns between 1 and n bytes, 0 at the end of the body, or the failure. Bytes already received
// are handed out before a failure is reported, so a broken transfer still delivers what arrived.
Result<std::size_t> ResponseStream::read(char *buf, std::size_t n) {
  Transfer &t = *t_;
  if (t.interrupted.load(std::memory_order_relaxed))
    return fail(internalError("read on closed response body"));
  if (n == 0)
    return 0;
  if (!t.hasUnread())
    t.pump([&] { return t.hasUnread(); });
  if (t.hasUnread()) {
    std::size_t k = std::min(n, t.body.size() - t.bodyPos);
    std::memcpy(buf, t.body.data() + t.bodyPos, k);
    t.bodyPos += k;
    return k;
  }
  if (t.failure)
    return fail(*t.failure);
  return 0;
}

// A deadline that passes while a read waits aborts the whole transfer, so setting a later one
// afterwards does not revive it.
bool ResponseStream::setReadDeadline(std::optional<Clock::time_point> deadline) {
  t_->readDeadline = deadline;
  return true;
}

void ResponseStream::interrupt() {
  // The flag is set before the wake-up, so the loop finds it when it checks again.
  t_->interrupted.store(true);
  if (t_->session)
    curl().multi_wakeup(t_->session->multi);
}

std::pair<std::string, std::optional<Error>> ResponseStream::readUpTo(std::size_t limit) {
  std::string out;
  char buf[16 * 1024];
  while (out.size() < limit) {
    // Asks for no more than is still wanted: with a limit of 20 KiB the requests are at most 16
    // KiB and then the remainder. On an error the bytes read so far are returned with it.
    auto n = read(buf, std::min(sizeof buf, limit - out.size()));
    if (!n)
      return {std::move(out), n.error()};
    if (*n == 0)
      break;
    out.append(buf, *n);
  }
  return {std::move(out), std::nullopt};
}

Result<void> ResponseStream::forEach(const std::function<Result<void>(std::string_view)> &onBytes) {
  char buf[64 * 1024];
  for (;;) {
    auto n = read(buf, sizeof buf);
    if (!n)
      return fail(n.error());
    if (*n == 0)
      return {};
    // The view points into the local buffer and is overwritten by the next read, so onBytes must
    // copy what it wants to keep. An error from it ends the loop.
    if (auto r = onBytes(std::string_view(buf, *n)); !r)
      return r;
  }
}

// ---- calls ----

namespace {

// A transfer whose final answer header has arrived, after the redirects that `options`
// lets it follow. Each hop is a transfer of its own; the one left behind is dropped.
Result<std::unique_ptr<ResponseStream::Transfer>>
openTransfer(const Context &ctx, const HttpRequest &req, const FetchOptions &options, bool stream) {
  // Computed once for all hops: with a timeout of 10 s and a first hop that took 7 s, the second
  // has 3 s left.
  std::optional<Clock::time_point> headersBy;
  if (options.headerTimeout)
    headersBy = Clock::now() + *options.headerTimeout;
  HttpRequest hop = req;
  for (int followed = 0;;) {
    auto t = std::make_unique<ResponseStream::Transfer>();
    if (auto r = t->start(ctx, hop, options, stream, headersBy); !r)
      return fail(r.error());
    t->pump([&] { return t->answered(); });
    // The pump ended without an answer: either a failure was recorded or the transfer finished
    // without a usable status line.
    if (!t->answered()) {
      if (t->failure)
        return fail(*t->failure);
      return fail(networkError(t->where + "unexpected EOF (no response)"));
    }
    auto next = t->redirectTarget(options);
    if (!next)
      return fail(next.error());
    if (next->empty())
      return t;
    // Counted before the check, so exactly kRedirectHopLimit redirects are followed and the next
    // one fails.
    if (++followed > kRedirectHopLimit)
      return fail(networkError(t->where + "stopped after " + std::to_string(kRedirectHopLimit) +
                               " redirects"));
    RedirectHop redirect{followed, t->status, std::move(*next)};
    // The caller can refuse a hop by returning an error, which becomes the result of the whole
    // call.
    if (auto r = options.followRedirect(redirect); !r)
      return fail(r.error());
    // Compared with the hop just made, not with the first request. The fields are removed from the
    // running copy, so they stay away even if a later redirect leads back to the first origin.
    if (originOf(parseURL(redirect.url)) != originOf(parseURL(hop.url)))
      dropOriginBoundHeaders(hop.headers);
    hop.url = std::move(redirect.url);
  }
}

} // namespace

Result<HttpResponse> fetch(const Context &ctx, const HttpRequest &req,
                           const FetchOptions &options) {
  auto opened = openTransfer(ctx, req, options, false);
  if (!opened)
    return fail(opened.error());
  auto &t = *opened;
  // The predicate never holds, so this runs until the transfer ends by itself or is stopped.
  t->pump([] { return false; });
  HttpResponse resp;
  resp.status = t->status;
  resp.headers = std::move(t->headers);
  resp.body = std::move(t->body);
  resp.truncated = t->truncated;
  // The header has arrived, so an error from here on does not fail the call: the caller gets the
  // status, the partial body and the error together.
  resp.readError = t->failure;
  return resp;
}

Result<std::unique_ptr<ResponseStream>> fetchStream(const Context &ctx, const HttpRequest &req,
                                                    const FetchOptions &options) {
  auto opened = openTransfer(ctx, req, options, true);
  if (!opened)
    return fail(opened.error());
  // From here the transfer advances only inside read(); between reads nothing drives it.
  return std::make_unique<ResponseStream>(std::move(*opened));
}

std::string redactURL(std::string_view url) {
  UrlParts p = parseURL(url);
  if (!p.ok) {
    // Not a URL curl takes: quote it without query, fragment or user information.
    std::string_view rest = url.substr(0, std::min(url.find_first_of("?#"), url.size()));
    std::string_view head;
    if (auto scheme = rest.find("://"); scheme != std::string_view::npos) {
      head = rest.substr(0, scheme + 3);
      rest.remove_prefix(scheme + 3);
    }
    auto at = rest.find('@');
    // User information ends before the first slash, so an "@" further on belongs to the path and
    // stays.
    if (at != std::string_view::npos && at < rest.find('/'))
      rest.remove_prefix(at + 1);
    return "\"" + text::toValidUTF8(std::string(head) + std::string(rest)) + "\"";
  }
  std::string host = p.host;
  std::string out = p.scheme + "://" + host;
  bool defaultPort =
      (p.scheme == "http" && p.port == "80") || (p.scheme == "https" && p.port == "443");
  if (!p.port.empty() && !defaultPort)
    out += ":" + p.port;
  if (p.path != "/")
    out += p.path;
  return out;
}

std::size_t idleSessionCount() {
  return pool().idleCount();
}

} // namespace quor::net
