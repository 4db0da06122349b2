/*
 * Reports a display when WAYLAND_DISPLAY or DISPLAY holds a non-empty value.
 */
#include "shell/make_shell.hpp"

#include <cstdlib>

namespace quor::shell {

bool displayPresent() {
  for (const char *name : {"WAYLAND_DISPLAY", "DISPLAY"})
    if (const char *v = std::getenv(name); v && *v)
      return true;
  return false;
}

} // namespace quor::shell
