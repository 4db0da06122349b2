#pragma once
// A listening socket that no other process can share its port with: the program's fixed
// port is how a second instance learns that the first one runs.

#include "core/error.hpp"
#include "net/socket_wait.hpp"

namespace quor::net {

// Call after opening and before binding.
Result<void> makeExclusive(NativeSocket listener);

} // namespace quor::net
