#pragma once
// Size, change time and kind of a file, as the static file server needs them.

#include <cstdint>
#include <filesystem>
#include <optional>

namespace quor::net {

struct FileStatus {
  std::uint64_t size = 0;
  std::int64_t modified = 0; // seconds since 1970, UTC
  bool directory = false;
};

// Nothing when the entry does not exist or cannot be read.
std::optional<FileStatus> fileStatus(const std::filesystem::path &path);

} // namespace quor::net
