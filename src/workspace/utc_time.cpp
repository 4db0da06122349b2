/*
 * Converts between time_t and fixed-width UTC text; the parser checks the shape first, then the
 * ranges, and refuses a date the calendar lacks.
 */
#include "workspace/utc_time.hpp"

#include "core/calendar.hpp"
#include <charconv>
#include <chrono>

namespace quor::workspace {

std::string utcTimestamp(std::time_t t) {
  auto utc = utcTime(t);
  if (!utc)
    return "1970-01-01T00:00:00Z";
  char buf[32];
  const std::size_t n = std::strftime(buf, sizeof buf, "%Y-%m-%dT%H:%M:%SZ", &*utc);
  return std::string(buf, n);
}

std::optional<std::time_t> parseUtcTimestamp(std::string_view stamp) {
  // "YYYY-MM-DDTHH:MM:SSZ": the separators sit at fixed places, digits everywhere else.
  constexpr std::string_view kShape = "0000-00-00T00:00:00Z";
  if (stamp.size() != kShape.size())
    return std::nullopt;
  for (std::size_t i = 0; i < kShape.size(); ++i)
    if (kShape[i] == '0' ? (stamp[i] < '0' || stamp[i] > '9') : stamp[i] != kShape[i])
      return std::nullopt;
  // The shape check has left only digits here, so from_chars cannot fail and its result goes
  // unchecked.
  auto number = [&](std::size_t at, std::size_t len) {
    int v = 0;
    std::from_chars(stamp.data() + at, stamp.data() + at + len, v);
    return v;
  };
  using namespace std::chrono;
  const year_month_day date{year(number(0, 4)), month(static_cast<unsigned>(number(5, 2))),
                            day(static_cast<unsigned>(number(8, 2)))};
  const int h = number(11, 2), m = number(14, 2), s = number(17, 2);
  // ok() refuses days such as 2025-02-30. Second 60 passes as a leap second and counts into the
  // next minute: 23:59:60 gives 00:00:00 of the next day.
  if (!date.ok() || h > 23 || m > 59 || s > 60)
    return std::nullopt;
  const auto at = sys_days(date) + hours(h) + minutes(m) + seconds(s);
  return static_cast<std::time_t>(at.time_since_epoch().count());
}

} // namespace quor::workspace
