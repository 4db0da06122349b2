#include "core/log_sink.hpp"

#include "core/log.hpp"
#include "core/path.hpp"

#include <windows.h>

#include <cstdio>
#include <filesystem>
#include <string>

namespace quor {

namespace {

// A program started from the Start menu has no standard error at all.
bool haveStderr() {
  HANDLE h = GetStdHandle(STD_ERROR_HANDLE);
  return h != nullptr && h != INVALID_HANDLE_VALUE && GetFileType(h) != FILE_TYPE_UNKNOWN;
}

std::filesystem::path &logFile() {
  static std::filesystem::path file;
  return file;
}

// Appends to the log file; past the limit the file moves to "quorvel.log.1" (replacing
// the one before) and a new one begins, so the two never hold more than twice the limit.
void appendToFile(std::string_view line) {
  const auto &file = logFile();
  if (file.empty())
    return;
  std::error_code ec;
  if (auto size = std::filesystem::file_size(file, ec); !ec && size >= kLogFileLimit) {
    auto old = file;
    old += ".1";
    MoveFileExW(file.c_str(), old.c_str(), MOVEFILE_REPLACE_EXISTING);
  }
  HANDLE h = CreateFileW(file.c_str(), FILE_APPEND_DATA, FILE_SHARE_READ | FILE_SHARE_WRITE,
                         nullptr, OPEN_ALWAYS, FILE_ATTRIBUTE_NORMAL, nullptr);
  if (h == INVALID_HANDLE_VALUE)
    return;
  DWORD put = 0;
  WriteFile(h, line.data(), static_cast<DWORD>(line.size()), &put, nullptr);
  CloseHandle(h);
}

} // namespace

void writeLogLine(std::string_view line) {
  if (haveStderr()) {
    std::fwrite(line.data(), 1, line.size(), stderr);
    std::fflush(stderr);
    return;
  }
  appendToFile(line);
}

void setLogFolder(const std::string &dir) {
  if (!haveStderr())
    logFile() = pathFromUtf8(dir) / kLogFileName;
}

} // namespace quor
