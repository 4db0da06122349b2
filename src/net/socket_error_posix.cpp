/*
 * Sorts errno values into SocketFailure with a plain switch; a write to an already closed
 * connection (EPIPE) counts as Reset, and unlisted numbers, 0 included, as Other.
 */
#include "net/socket_error.hpp"

#include <cerrno>

namespace quor::net {

SocketFailure socketFailureOf(long systemError) {
  switch (systemError) {
  case ECONNREFUSED:
    return SocketFailure::Refused;
  case ETIMEDOUT:
    return SocketFailure::TimedOut;
  case ENETUNREACH:
  case EHOSTUNREACH:
    return SocketFailure::Unreachable;
  case ECONNRESET:
  case ECONNABORTED:
  case EPIPE:
    return SocketFailure::Reset;
  default:
    return SocketFailure::Other;
  }
}

} // namespace quor::net
