/*
 * Identifies a file by device and inode number, following symbolic links to their target.
 */
#include "workspace/file_identity.hpp"

#include <sys/stat.h>

namespace quor::workspace {

std::optional<FileIdentity> fileIdentity(const std::filesystem::path &path) {
  struct stat st {};
  // Any stat failure, even a denied folder search, counts as no file.
  if (::stat(path.c_str(), &st) != 0)
    return std::nullopt;
  return FileIdentity{static_cast<std::uint64_t>(st.st_dev), static_cast<std::uint64_t>(st.st_ino)};
}

} // namespace quor::workspace
