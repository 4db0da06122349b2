#pragma once
// The file-system steps of an update that differ between systems.

#include "core/error.hpp"

#include <filesystem>
#include <string>

namespace quor::updater {

// A new, empty folder named `stem` plus a random suffix; owner-only on POSIX systems, on
// Windows with the access list of its parent (the user's own profile folders).
Result<std::filesystem::path> makeUniqueFolder(const std::filesystem::path &parent,
                                               const std::string &stem);

// True when `program` names a file this system can start.
bool isRunnable(const std::filesystem::path &program);

} // namespace quor::updater
