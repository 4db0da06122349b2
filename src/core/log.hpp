#pragma once
// Diagnostic lines on stderr: "YYYY/MM/DD HH:MM:SS prefix: message". Never pass a key
// or a body that may hold one.

#include <cstdint>
#include <string>
#include <string_view>

namespace quor {

void logLine(std::string_view prefix, std::string_view message);
void logText(std::string_view text); // a whole line after the time stamp

// A program without standard error (on Windows, one started from the Start menu) logs to
// "quorvel.log" in `dir` instead, at most about kLogFileLimit bytes of it plus the one
// file before. Lines logged before this call then go nowhere. Elsewhere: nothing changes.
inline constexpr const char *kLogFileName = "quorvel.log";
inline constexpr std::uintmax_t kLogFileLimit = 1024 * 1024;
void setLogFolder(const std::string &dir);

} // namespace quor
