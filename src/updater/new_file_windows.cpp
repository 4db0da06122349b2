#include "updater/new_file.hpp"

#include <windows.h>

namespace quor::updater {

namespace {

HANDLE native(std::intptr_t h) {
  return reinterpret_cast<HANDLE>(h);
}

} // namespace

// The file lives in a folder of the updater's own; the folder's access list (the
// user's profile) keeps it private.
NewFile::NewFile(const std::filesystem::path &path)
    : handle_(reinterpret_cast<std::intptr_t>(CreateFileW(
          path.c_str(), GENERIC_WRITE, 0, nullptr, CREATE_NEW, FILE_ATTRIBUTE_NORMAL, nullptr))) {}

NewFile::~NewFile() {
  if (ok())
    CloseHandle(native(handle_));
}

bool NewFile::ok() const {
  return native(handle_) != INVALID_HANDLE_VALUE;
}

bool NewFile::write(const char *p, std::size_t n) {
  while (n > 0) {
    DWORD put = 0;
    DWORD want = n > MAXDWORD ? MAXDWORD : static_cast<DWORD>(n);
    if (!WriteFile(native(handle_), p, want, &put, nullptr) || put == 0)
      return false;
    p += put;
    n -= put;
  }
  return true;
}

} // namespace quor::updater
