#pragma once
// Time stamps as the store writes them: UTC, RFC 3339, whole seconds, zone "Z"
// (2025-03-01T08:09:10Z), whatever the machine's time zone.

#include <ctime>
#include <optional>
#include <string>
#include <string_view>

namespace quor::workspace {

std::string utcTimestamp(std::time_t t);
// The moment a stamp of exactly that form names; nothing for any other text.
std::optional<std::time_t> parseUtcTimestamp(std::string_view stamp);

} // namespace quor::workspace
