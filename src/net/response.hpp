#pragma once
// The answer side of a request. A handler sets headers, then either sends one whole
// answer, or opens a body of known length or a stream and writes pieces that reach the
// client at once.

#include "core/error.hpp"
#include "net/headers.hpp"

#include <cstdint>
#include <string>
#include <string_view>

namespace quor::net {

class ResponseWriter {
public:
  virtual ~ResponseWriter() = default;

  Headers &headers() { return headers_; }

  // Status line, headers with Content-Length, and the body (left out for HEAD).
  virtual Result<void> send(int status, std::string_view body) = 0;

  // Status line and headers with Content-Length `length`; the body follows in writes
  // that must add up to exactly that length. An answer left short ends the connection,
  // so that the client never takes it for whole.
  virtual Result<void> beginBody(int status, std::uint64_t length) = 0;

  // Status line and headers of a chunked answer; each write goes out at once.
  virtual Result<void> beginStream(int status) = 0;
  virtual Result<void> write(std::string_view piece) = 0;
  virtual Result<void> endStream() = 0;

  // True once the status line has gone out.
  bool started() const { return started_; }
  int status() const { return status_; }

protected:
  Headers headers_;
  bool started_ = false;
  int status_ = 0;
};

// The plain-text error reply: body `message` plus a line feed, text/plain; charset=utf-8,
// X-Content-Type-Options: nosniff.
void sendPlainError(ResponseWriter &w, int status, std::string_view message);
void sendNotFound(ResponseWriter &w); // 404 "404 page not found"

// The standard reason phrase of a status code ("OK", "Not Found", ...).
std::string_view reasonPhrase(int status);

} // namespace quor::net
