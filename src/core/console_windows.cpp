#include "core/console.hpp"

#include <windows.h>

#include <cstdio>
#include <io.h>

namespace quor {

namespace {

bool usable(DWORD which) {
  HANDLE h = GetStdHandle(which);
  return h != nullptr && h != INVALID_HANDLE_VALUE && GetFileType(h) != FILE_TYPE_UNKNOWN;
}

} // namespace

void useParentConsole() {
  if (usable(STD_ERROR_HANDLE) || usable(STD_OUTPUT_HANDLE))
    return; // redirected by whoever started us: keep their pipes and files
  if (!AttachConsole(ATTACH_PARENT_PROCESS))
    return; // started from the desktop: the log goes to its file
  SetConsoleOutputCP(CP_UTF8);
  std::freopen("CONOUT$", "w", stdout);
  std::freopen("CONOUT$", "w", stderr);
  std::freopen("CONIN$", "r", stdin);
  auto handleOf = [](std::FILE *f) { return reinterpret_cast<HANDLE>(_get_osfhandle(_fileno(f))); };
  SetStdHandle(STD_OUTPUT_HANDLE, handleOf(stdout));
  SetStdHandle(STD_ERROR_HANDLE, handleOf(stderr));
  SetStdHandle(STD_INPUT_HANDLE, handleOf(stdin));
}

} // namespace quor
