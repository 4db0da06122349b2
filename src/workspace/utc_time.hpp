#pragma once
// Time stamps as the store writes them: UTC, RFC 3339, whole seconds, zone "Z"
// (2025-03-01T08:09:10Z), whatever the machine's time zone.

#include <ctime>
#include <string>

namespace quor::workspace {

std::string utcTimestamp(std::time_t t);
std::string utcNow();

} // namespace quor::workspace
