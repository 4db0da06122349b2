#pragma once
// Unpacking a release archive (tar.gz) into a folder, which nothing in it may leave:
// entries with an absolute path, a ".." segment or a backslash, links that lead outside
// the folder, and entries other than files, folders and links make the whole unpack
// fail. Existing files of the same name are replaced.

#include "core/error.hpp"
#include "net/context.hpp"

#include <filesystem>
#include <string_view>

namespace quor::updater {

// `target` must exist and be given without symbolic links in its path.
Result<void> unpackArchive(const std::filesystem::path &archive,
                           const std::filesystem::path &target, const net::Context &ctx);

// A relative path that stays inside the folder it is taken from: no leading "/", no ".."
// segment, no backslash. Leading "./" segments are allowed.
bool isContainedPath(std::string_view path);

} // namespace quor::updater
