#pragma once
// Putting a new application folder in place of the running one.

#include "core/error.hpp"

#include <filesystem>

namespace quor::updater {

// Puts the contents of `fresh` in place of those of `appDir`, keeping the old ones in
// `aside` (which must not exist). When a step fails what moved goes back, so `appDir`
// always holds a whole installation. All three paths must lie on one file system.
// POSIX systems rename the folders themselves, the new one taking the old one's
// permission bits; Windows, which cannot rename the folder of a running program, moves
// the entries inside it.
Result<void> swapFolders(const std::filesystem::path &appDir, const std::filesystem::path &fresh,
                         const std::filesystem::path &aside);

} // namespace quor::updater
