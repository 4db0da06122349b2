/*
 * Builds each line whole before taking the lock, so that threads wait only for the write itself.
 */
#include "core/log.hpp"

#include "core/calendar.hpp"
#include "core/log_sink.hpp"

#include <ctime>
#include <mutex>
#include <string>

namespace quor {

namespace {
std::mutex logMu;

std::string stamp() {
  // Without a local time the line is still logged, stamped from a zeroed tm as 1900/01/00
  // 00:00:00.
  std::tm local = localTime(std::time(nullptr)).value_or(std::tm{});
  char buf[32];
  std::strftime(buf, sizeof buf, "%Y/%m/%d %H:%M:%S ", &local);
  return buf;
}
} // namespace

void logText(std::string_view text) {
  std::string line = stamp();
  line.append(text);
  line.push_back('\n');
  std::lock_guard lock(logMu);
  writeLogLine(line);
}

void logLine(std::string_view prefix, std::string_view message) {
  std::string text(prefix);
  text.append(": ");
  text.append(message);
  logText(text);
}

} // namespace quor
