/*
 * Hands on the AppData variable without checking that the folder exists.
 */
#include "core/user_folders.hpp"

#include "core/environment.hpp"

namespace quor {

std::string userConfigDir() {
  return getEnv("AppData");
}

} // namespace quor
