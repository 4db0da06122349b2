#include "workspace/utc_time.hpp"

#include "core/calendar.hpp"

namespace quor::workspace {

std::string utcTimestamp(std::time_t t) {
  auto utc = utcTime(t);
  if (!utc)
    return "1970-01-01T00:00:00Z";
  char buf[32];
  const std::size_t n = std::strftime(buf, sizeof buf, "%Y-%m-%dT%H:%M:%SZ", &*utc);
  return std::string(buf, n);
}

std::string utcNow() {
  return utcTimestamp(std::time(nullptr));
}

} // namespace quor::workspace
