#include "net/exclusive_port.hpp"

#include <cerrno>
#include <cstring>
#include <sys/socket.h>

namespace quor::net {

// A POSIX listener never shares its port with another listener. The option only lets a
// restart bind while old connections linger in TIME_WAIT.
Result<void> makeExclusive(NativeSocket listener) {
  int on = 1;
  if (::setsockopt(listener, SOL_SOCKET, SO_REUSEADDR, &on, sizeof on) != 0)
    return fail(internalError(std::string("setsockopt: ") + std::strerror(errno)));
  return {};
}

} // namespace quor::net
