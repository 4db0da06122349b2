/*
 * Hands names and values unchanged to the C library's environment calls.
 */
#include "core/environment.hpp"

#include <cstdlib>

namespace quor {

std::string getEnv(std::string_view name) {
  // A view need not end in the null that getenv relies on, hence the copy.
  const char *v = std::getenv(std::string(name).c_str());
  return v ? std::string(v) : std::string();
}

void setEnv(const std::string &name, const std::string &value) {
  ::setenv(name.c_str(), value.c_str(), 1);
}

void unsetEnv(const std::string &name) {
  ::unsetenv(name.c_str());
}

} // namespace quor
