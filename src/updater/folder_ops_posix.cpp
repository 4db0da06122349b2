/*
 * Leaves the choice of a free folder name to mkdtemp and the question of execute permission to
 * access.
 */
#include "updater/folder_ops.hpp"

#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <unistd.h>

namespace quor::updater {

Result<std::filesystem::path> makeUniqueFolder(const std::filesystem::path &parent,
                                               const std::string &stem) {
  // mkdtemp writes its six random characters over the X's in place, so this string afterwards
  // holds the real name.
  std::string pattern = (parent / (stem + "-XXXXXX")).string();
  if (::mkdtemp(pattern.data()) == nullptr)
    return fail(internalError(std::strerror(errno)));
  return std::filesystem::path(pattern);
}

bool isRunnable(const std::filesystem::path &program) {
  return ::access(program.c_str(), X_OK) == 0;
}

} // namespace quor::updater
