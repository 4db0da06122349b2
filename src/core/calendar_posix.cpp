/*
 * Converts times with the reentrant C calls, which fill a local tm instead of storage shared
 * between threads.
 */
#include "core/calendar.hpp"

namespace quor {

std::optional<std::tm> localTime(std::time_t t) {
  std::tm local{};
  if (!localtime_r(&t, &local))
    return std::nullopt;
  return local;
}

std::optional<std::tm> utcTime(std::time_t t) {
  std::tm utc{};
  if (!gmtime_r(&t, &utc))
    return std::nullopt;
  return utc;
}

std::time_t timeFromUtc(std::tm utc) {
  return timegm(&utc);
}

} // namespace quor
