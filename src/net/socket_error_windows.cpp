#include "net/socket_error.hpp"

#include <winsock2.h>

namespace quor::net {

// Winsock reports its own codes, not errno values: a refused connection is
// WSAECONNREFUSED (10061), never ECONNREFUSED.
SocketFailure socketFailureOf(long systemError) {
  switch (systemError) {
  case WSAECONNREFUSED:
    return SocketFailure::Refused;
  case WSAETIMEDOUT:
    return SocketFailure::TimedOut;
  case WSAENETUNREACH:
  case WSAEHOSTUNREACH:
    return SocketFailure::Unreachable;
  case WSAECONNRESET:
  case WSAECONNABORTED:
  case WSAENETRESET:
    return SocketFailure::Reset;
  default:
    return SocketFailure::Other;
  }
}

} // namespace quor::net
