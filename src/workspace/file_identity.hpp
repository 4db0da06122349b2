#pragma once
// Which file a path names right now, so that the store can tell when the database it
// holds open is no longer the file at its path (deleted, or another file moved there):
// saving into such a file would be lost when the program ends.

#include <compare>
#include <cstdint>
#include <filesystem>
#include <optional>

namespace quor::workspace {

struct FileIdentity {
  std::uint64_t device = 0;
  std::uint64_t inode = 0;
  auto operator<=>(const FileIdentity &) const = default;
};

// Nothing when the path names no file. Where the system cannot delete or replace a file
// that is held open (Windows), every existing file has the same identity.
std::optional<FileIdentity> fileIdentity(const std::filesystem::path &path);

} // namespace quor::workspace
