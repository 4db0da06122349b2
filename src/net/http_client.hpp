#pragma once
// The outbound HTTP client (libcurl underneath). One call is one request bound to a
// context: the transfer aborts within about 100 ms of the context's deadline or
// cancellation. TLS peers are verified; proxies come from the environment as curl reads
// them (never for loopback hosts); there is no time limit besides the context's.
// Redirects are followed only where a call asks for it, and only for GET: a POST carrying
// a key is never replayed elsewhere. Connections are kept and reused across calls. Safe
// for any number of threads at once.
//
// Failure texts carry the words the model error classes look for, the same on every
// system (transport_error.hpp has the whole table of transport failures):
//   refused connection      "... connection refused ..."       (ErrorKind::Network)
//   refused by the proxy    "... proxy: connection refused ..." (ErrorKind::Network)
//   curl's own time-outs    "... timeout ..."                   (ErrorKind::Network)
//   the context's deadline  "context deadline exceeded"         (ErrorKind::DeadlineExceeded)
//   cancellation            "context canceled"                  (ErrorKind::Canceled)
//   connection ended early  "... unexpected EOF ..."            (ErrorKind::Network)
//   body past its length    "... ran past its Content-Length"   (ErrorKind::Network)
// A header name or value holding CR, LF or NUL is never sent: the call fails (Invalid)
// with a text that names the header, never its value.

#include "net/byte_reader.hpp"
#include "net/context.hpp"
#include "net/headers.hpp"

#include <chrono>
#include <cstddef>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>

namespace quor::net {

inline constexpr std::size_t kDefaultBodyLimit = 8 * 1024 * 1024; // 8 MiB

struct HttpRequest {
  std::string method = "GET";
  std::string url;
  Headers headers;
  std::string body; // sent with Content-Length when not empty or when the method is POST/PUT/PATCH
};

struct HttpResponse {
  int status = 0;
  Headers headers;
  std::string body;       // at most the limit
  bool truncated = false; // the body went on past the limit; the rest was not read
  std::optional<Error>
      readError; // the body broke off with this failure; `body` holds what came first
};

// A redirect the call may follow: the 301, 302, 303, 307 or 308 answer to a GET whose
// Location resolves (relative to the URL that answered) to `url`.
struct RedirectHop {
  int number = 0; // 1 for the call's first redirect; a loop keeps counting
  int status = 0;
  std::string url; // absolute, as it will be requested
};

// Even a caller that allows every hop stops after this many.
inline constexpr int kRedirectHopLimit = 20;

struct FetchOptions {
  std::size_t bodyLimit = kDefaultBodyLimit;
  // When set, the response's header must have arrived this long after the call began;
  // otherwise the call fails (ErrorKind::Network) with `headerTimeoutMessage` as its text.
  std::optional<std::chrono::milliseconds> headerTimeout;
  std::string headerTimeoutMessage = "timeout awaiting response headers";
  // Let curl ask for and undo gzip/deflate/br/zstd compression (whole answers only).
  bool compressed = true;
  // Unset (the default): a redirect is the answer. Set: asked before each hop of a GET is
  // requested; its failure ends the call with that failure. A hop to another origin
  // leaves Authorization, Proxy-Authorization, Cookie and Host behind.
  std::function<Result<void>(const RedirectHop &)> followRedirect;
};

// Sends `req` and reads the answer's body up to `bodyLimit`. Fails when no answer header
// arrived (transport failure, deadline, cancellation, header time-out) or a redirect
// could not be followed; a failure after the header is kept in `readError` beside the
// bytes read before it. `headerTimeout` bounds the whole call, redirects included.
Result<HttpResponse> fetch(const Context &ctx, const HttpRequest &req,
                           const FetchOptions &options = {});

// An answer whose header has arrived and whose body is read as it comes. The connection
// is released (kept for reuse when the body was read to its end, closed otherwise) when
// the object is destroyed. read() may run on another thread than the one that opened
// it, but only on one thread at a time; interrupt() is safe from any thread.
class ResponseStream : public ByteReader {
public:
  ~ResponseStream() override;
  ResponseStream(const ResponseStream &) = delete;
  ResponseStream &operator=(const ResponseStream &) = delete;

  int status() const;
  const Headers &headers() const;

  // Bytes of the body as they arrive; 0 at its end. A broken connection gives
  // "unexpected EOF", the context's end its failure, interrupt() "read on closed response body".
  Result<std::size_t> read(char *buf, std::size_t n) override;
  void interrupt() override;
  // A read that waits past the deadline ends the transfer with "read deadline passed".
  bool setReadDeadline(std::optional<std::chrono::steady_clock::time_point> deadline) override;

  // Up to `limit` bytes of the body and a failure that cut it short, if any.
  std::pair<std::string, std::optional<Error>> readUpTo(std::size_t limit);
  // Hands each piece of the body to `onBytes` as it arrives, until the end, a failure or
  // a failure of `onBytes`.
  Result<void> forEach(const std::function<Result<void>(std::string_view)> &onBytes);

  struct Transfer;
  explicit ResponseStream(std::unique_ptr<Transfer> t);

private:
  std::unique_ptr<Transfer> t_;
};

// Sends `req` and returns once the answer's header has arrived (after any redirects
// followed). Failures as for fetch; `bodyLimit` and `compressed` of the options are not used.
Result<std::unique_ptr<ResponseStream>> fetchStream(const Context &ctx, const HttpRequest &req,
                                                    const FetchOptions &options = {});

// A URL for messages: scheme, host, port and path, without user, password or query.
std::string redactURL(std::string_view url);

// Number of idle kept sessions (each with its own kept connections), for tests.
std::size_t idleSessionCount();

} // namespace quor::net
