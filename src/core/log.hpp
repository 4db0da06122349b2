#pragma once
// Diagnostic lines on stderr: "YYYY/MM/DD HH:MM:SS prefix: message". Never pass a key
// or a body that may hold one.

#include <string_view>

namespace quor {

void logLine(std::string_view prefix, std::string_view message);
void logText(std::string_view text); // a whole line after the time stamp

} // namespace quor
