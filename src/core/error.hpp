#pragma once
// The one failure value of the program. A failure is returned, never thrown: every
// operation that can fail gives std::expected<T, Error>.

#include <expected>
#include <string>

namespace quor {

enum class ErrorKind {
  Internal,         // any other failure; its message is shown as it is
  Api,              // carries its own HTTP status and user message
  Provider,         // a model or speech service refused: status + body
  Network,          // transport failure; message holds curl's or the socket's words
  Canceled,         // "context canceled"
  DeadlineExceeded, // "context deadline exceeded"
  Invalid,          // bad input to a pure function
  NotFound,
};

struct Error {
  ErrorKind kind = ErrorKind::Internal;
  int status = 0;      // HTTP status when the error carries one
  std::string message; // what text() gives
  std::string body;    // the peer's answer body for Provider errors

  const std::string &text() const { return message; }
};

// An error that answers the HTTP request itself with `status` and `message`.
inline Error apiError(int status, std::string message) {
  return Error{ErrorKind::Api, status, std::move(message), {}};
}

inline Error internalError(std::string message) {
  return Error{ErrorKind::Internal, 0, std::move(message), {}};
}

// Input a function cannot take; the message says what is wrong with it, and `status` is
// the HTTP status of a request refused for it.
inline Error invalidError(std::string message, int status = 0) {
  return Error{ErrorKind::Invalid, status, std::move(message), {}};
}

// What was asked for is not there; `status` as for invalidError.
inline Error notFoundError(std::string message, int status = 0) {
  return Error{ErrorKind::NotFound, status, std::move(message), {}};
}

// A transport failure, with the peer's HTTP status when it answered at all.
inline Error networkError(std::string message, int status = 0) {
  return Error{ErrorKind::Network, status, std::move(message), {}};
}

// A model or speech service refused: its status and its answer's body.
inline Error providerError(int status, std::string message, std::string body) {
  return Error{ErrorKind::Provider, status, std::move(message), std::move(body)};
}

template <class T = void> using Result = std::expected<T, Error>;

inline std::unexpected<Error> fail(Error e) {
  return std::unexpected<Error>(std::move(e));
}

} // namespace quor
