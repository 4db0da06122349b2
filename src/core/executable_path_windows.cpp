/*
 * Asks Windows for the running module's path, then resolves any links in it.
 */
#include "core/executable_path.hpp"

#include "core/last_error.hpp"

#include <windows.h>

#include <string>

namespace quor {

Result<std::filesystem::path> executablePath() {
  std::wstring buf(MAX_PATH, L'\0');
  for (;;) {
    DWORD n = GetModuleFileNameW(nullptr, buf.data(), static_cast<DWORD>(buf.size()));
    if (n == 0)
      return fail(internalError(lastErrorText()));
    // A truncated copy returns the full buffer size, so only a smaller n proves the path is whole.
    if (n < buf.size()) {
      buf.resize(n);
      break;
    }
    buf.resize(buf.size() * 2);
  }
  std::error_code ec;
  auto exe = std::filesystem::canonical(std::filesystem::path(buf), ec);
  if (ec)
    return fail(internalError(ec.message()));
  return exe;
}

} // namespace quor
