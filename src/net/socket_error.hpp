#pragma once
// What a failed connection met, told from the system's error number as libcurl reports
// it (errno on POSIX systems, a Winsock code on Windows), so that the same failure reads
// the same on every system.

namespace quor::net {

enum class SocketFailure { Other, Refused, TimedOut, Unreachable, Reset };

SocketFailure socketFailureOf(long systemError);

} // namespace quor::net
