#pragma once
// Reading a D-Bus address (`transport:key=value,...;next entry`) for the one thing the
// window needs from it: the socket file its first entry names.

#include <optional>
#include <string>
#include <string_view>

namespace quor::shell {

// The "path" of the address's first entry when that entry is a "unix:" one, its
// %-escapes decoded (empty when they do not decode: no client could connect to it); none
// for another transport or an abstract socket.
std::optional<std::string> unixSocketPath(std::string_view address);

} // namespace quor::shell
