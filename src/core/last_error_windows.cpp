/*
 * Both functions read the thread's last error code, so they must run before another system call
 * replaces it.
 */
#include "core/last_error.hpp"

#include "core/utf16.hpp"

#include <windows.h>

namespace quor {

std::string lastErrorText() {
  DWORD code = GetLastError();
  wchar_t *text = nullptr;
  // The system allocates the message and stores its address in `text`, hence the cast; LocalFree
  // releases it.
  DWORD n = FormatMessageW(FORMAT_MESSAGE_ALLOCATE_BUFFER | FORMAT_MESSAGE_FROM_SYSTEM |
                               FORMAT_MESSAGE_IGNORE_INSERTS,
                           nullptr, code, 0, reinterpret_cast<wchar_t *>(&text), 0, nullptr);
  std::wstring_view view(text ? text : L"", n);
  // Once stripped, an empty message is replaced by the code's number.
  while (!view.empty() && (view.back() == L'\n' || view.back() == L'\r' || view.back() == L'.'))
    view.remove_suffix(1);
  std::string out = view.empty() ? "error " + std::to_string(code) : narrow(view);
  LocalFree(text);
  return out;
}

bool lastErrorIsNotFound() {
  DWORD code = GetLastError();
  return code == ERROR_FILE_NOT_FOUND || code == ERROR_PATH_NOT_FOUND;
}

} // namespace quor
