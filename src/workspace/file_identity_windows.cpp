#include "workspace/file_identity.hpp"

namespace quor::workspace {

// SQLite opens the file without sharing it for deletion, so it cannot vanish or be
// replaced while it is open; only its presence is worth asking about.
std::optional<FileIdentity> fileIdentity(const std::filesystem::path &path) {
  std::error_code ec;
  if (!std::filesystem::is_regular_file(path, ec))
    return std::nullopt;
  return FileIdentity{};
}

} // namespace quor::workspace
