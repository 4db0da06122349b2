/*
 * Converts times with the Microsoft runtime, whose localtime_s and gmtime_s take the result first
 * and return zero on success.
 */
#include "core/calendar.hpp"

namespace quor {

std::optional<std::tm> localTime(std::time_t t) {
  std::tm local{};
  if (localtime_s(&local, &t) != 0)
    return std::nullopt;
  return local;
}

std::optional<std::tm> utcTime(std::time_t t) {
  std::tm utc{};
  if (gmtime_s(&utc, &t) != 0)
    return std::nullopt;
  return utc;
}

std::time_t timeFromUtc(std::tm utc) {
  return _mkgmtime(&utc);
}

} // namespace quor
