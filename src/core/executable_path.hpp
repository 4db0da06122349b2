#pragma once
// Where the running program's executable file lies, links resolved.

#include "core/error.hpp"

#include <filesystem>

namespace quor {

Result<std::filesystem::path> executablePath();

} // namespace quor
