#include "net/exclusive_port.hpp"

#include <winsock2.h>

#include <string>

namespace quor::net {

// Without this option Windows lets another socket bind the same port with SO_REUSEADDR
// and take over its connections.
Result<void> makeExclusive(NativeSocket listener) {
  BOOL on = TRUE;
  if (::setsockopt(static_cast<SOCKET>(listener), SOL_SOCKET, SO_EXCLUSIVEADDRUSE,
                   reinterpret_cast<const char *>(&on), sizeof on) != 0)
    return fail(internalError("setsockopt: error " + std::to_string(::WSAGetLastError())));
  return {};
}

} // namespace quor::net
