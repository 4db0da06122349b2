#pragma once
// Broken-down times, thread-safe on every system.

#include <ctime>
#include <optional>

namespace quor {

std::optional<std::tm> localTime(std::time_t t); // nothing when out of range
std::optional<std::tm> utcTime(std::time_t t);   // nothing when out of range
std::time_t timeFromUtc(std::tm utc);            // normalises out-of-range fields

} // namespace quor
