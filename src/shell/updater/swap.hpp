#pragma once
// Putting a new application folder in place of the running one.

#include "core/error.hpp"

#include <filesystem>

namespace quor::shell {

// Renames `appDir` to `aside` (which must not exist), then `fresh` to `appDir`. When the
// second step fails the old folder is renamed back, so `appDir` always holds a whole
// installation. All three paths must lie on one file system; the new folder takes the
// old one's permission bits.
Result<void> swapFolders(const std::filesystem::path &appDir, const std::filesystem::path &fresh,
                         const std::filesystem::path &aside);

} // namespace quor::shell
