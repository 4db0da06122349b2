#pragma once
// Files that may hold a key: folders and files readable by their owner only (0700 and
// 0600 on POSIX systems; on Windows a protected access list granting the current user
// alone), written through to the disk and replaced whole. Paths are UTF-8.

#include "core/error.hpp"

#include <filesystem>
#include <string>
#include <string_view>

namespace quor::desktop {

// Each missing folder from the top down, owner-only; existing ones are left as they are.
Result<void> makePrivateDirs(const std::filesystem::path &dir);

// Creates or truncates `path`, owner-only even when a stale file with wider access was
// left behind, and writes `bytes`; they reach the disk before this returns.
Result<void> writePrivateFile(const std::string &path, std::string_view bytes);

// Moves `from` over `to` in one step: a reader sees the old file or the new one.
Result<void> replaceFile(const std::string &from, const std::string &to);

void removeFile(const std::string &path);

} // namespace quor::desktop
