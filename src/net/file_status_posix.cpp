/*
 * Fills the status from stat(), which follows symbolic links, so a link reports its target's size,
 * time and kind.
 */
#include "net/file_status.hpp"

#include <sys/stat.h>

namespace quor::net {

std::optional<FileStatus> fileStatus(const std::filesystem::path &path) {
  struct stat st {};
  if (::stat(path.c_str(), &st) != 0)
    return std::nullopt;
  return FileStatus{static_cast<std::uint64_t>(st.st_size), st.st_mtime, S_ISDIR(st.st_mode)};
}

} // namespace quor::net
