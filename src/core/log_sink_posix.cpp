#include "core/log_sink.hpp"

#include "core/log.hpp"

#include <cstdio>

namespace quor {

void writeLogLine(std::string_view line) {
  std::fwrite(line.data(), 1, line.size(), stderr);
  std::fflush(stderr);
}

// A program started without a terminal still has a standard error stream.
void setLogFolder(const std::string &) {}

} // namespace quor
