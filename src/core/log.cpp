#include "core/log.hpp"

#include <cstdio>
#include <ctime>
#include <mutex>
#include <string>

namespace quor {

namespace {
std::mutex logMu;

std::string stamp() {
  std::time_t now = std::time(nullptr);
  std::tm local{};
  localtime_r(&now, &local);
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
  std::fwrite(line.data(), 1, line.size(), stderr);
  std::fflush(stderr);
}

void logLine(std::string_view prefix, std::string_view message) {
  std::string text(prefix);
  text.append(": ");
  text.append(message);
  logText(text);
}

} // namespace quor
