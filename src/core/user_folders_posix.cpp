/*
 * Picks the folder from the environment alone; nothing is created or checked on disk.
 */
#include "core/user_folders.hpp"

#include "core/environment.hpp"
#include "core/path.hpp"

namespace quor {

std::string userConfigDir() {
  // A relative value is ignored and HOME is tried.
  if (auto xdg = getEnv("XDG_CONFIG_HOME"); !xdg.empty() && xdg.front() == '/')
    return xdg;
  if (auto home = getEnv("HOME"); !home.empty())
    return (pathFromUtf8(home) / ".config").string();
  return "";
}

} // namespace quor
