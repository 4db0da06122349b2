/*
 * Both functions read errno, so call them before another call overwrites it.
 */
#include "core/last_error.hpp"

#include <cerrno>
#include <cstring>

namespace quor {

std::string lastErrorText() {
  return std::strerror(errno);
}

bool lastErrorIsNotFound() {
  return errno == ENOENT;
}

} // namespace quor
