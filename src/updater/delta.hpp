#pragma once
// The delta format: a tar.gz holding the added and changed files of a release, plus, at
// its root, a list ".delta-removed" of the paths to delete, one relative path a line.
// It applies onto a copy of the installed application folder.

#include "core/error.hpp"
#include "net/context.hpp"

#include <filesystem>
#include <string_view>

namespace quor::updater {

inline constexpr std::string_view kDeltaRemovedList = ".delta-removed";

// Builds the next application folder in `fresh` (existing and empty) from `current` and
// the delta archive at `archive`. The list itself is not kept; a listed path that does
// not exist is passed over.
Result<void> applyDelta(const std::filesystem::path &current, const std::filesystem::path &archive,
                        const std::filesystem::path &fresh, const net::Context &ctx);

} // namespace quor::updater
