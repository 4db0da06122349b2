#pragma once
// Where log lines go. Used by log.cpp only.

#include <string_view>

namespace quor {

// Writes one whole line (with its line feed) at once. Callers hold the log's lock.
void writeLogLine(std::string_view line);

} // namespace quor
