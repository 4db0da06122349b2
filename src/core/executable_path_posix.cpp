/*
 * Resolves the /proc/self/exe link to the executable's real path; needs /proc mounted.
 */
#include "core/executable_path.hpp"

namespace quor {

Result<std::filesystem::path> executablePath() {
  std::error_code ec;
  auto exe = std::filesystem::canonical("/proc/self/exe", ec);
  if (ec)
    return fail(internalError(ec.message()));
  return exe;
}

} // namespace quor
