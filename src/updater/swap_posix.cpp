/*
 * Swaps folders with two renames: the current one moves aside, then the new one takes its name.
 * Steps that leave the application folder alone come first, and a failed second rename is answered
 * by undoing the first.
 */
#include "updater/swap.hpp"

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <sys/stat.h>

namespace quor::updater {

namespace {

// Reads errno, so call it straight after the failed rename.
std::string renameFailure(const std::filesystem::path &from, const std::filesystem::path &to) {
  return "rename " + from.string() + " " + to.string() + ": " + std::strerror(errno);
}

} // namespace

Result<void> swapFolders(const std::filesystem::path &appDir, const std::filesystem::path &fresh,
                         const std::filesystem::path &aside) {
  struct stat old {};
  if (::stat(appDir.c_str(), &old) != 0)
    return fail(internalError("stat " + appDir.string() + ": " + std::strerror(errno)));
  // The mask drops the file type and keeps the permission bits: 040755 gives 0755.
  if (::chmod(fresh.c_str(), old.st_mode & 07777) != 0)
    return fail(internalError("chmod " + fresh.string() + ": " + std::strerror(errno)));

  if (std::rename(appDir.c_str(), aside.c_str()) != 0)
    return fail(internalError(renameFailure(appDir, aside)));
  if (std::rename(fresh.c_str(), appDir.c_str()) != 0) {
    // Built before the rename back, which may overwrite errno.
    std::string why = renameFailure(fresh, appDir);
    if (std::rename(aside.c_str(), appDir.c_str()) != 0)
      return fail(internalError(why + "; the old folder stays at " + aside.string() + " (" +
                                renameFailure(aside, appDir) + ")"));
    return fail(internalError(why));
  }
  return {};
}

} // namespace quor::updater
