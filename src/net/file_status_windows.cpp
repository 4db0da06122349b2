/*
 * Reads size, write time and kind in one call, without opening the file, and converts the time to
 * Unix seconds.
 */
#include "net/file_status.hpp"

#include <windows.h>

namespace quor::net {

namespace {

// FILETIME counts 100 ns steps from 1601.
constexpr std::int64_t kTicksPerSecond = 10'000'000;
constexpr std::int64_t kSecondsFrom1601To1970 = 11'644'473'600;

} // namespace

std::optional<FileStatus> fileStatus(const std::filesystem::path &path) {
  WIN32_FILE_ATTRIBUTE_DATA data{};
  if (!GetFileAttributesExW(path.c_str(), GetFileExInfoStandard, &data))
    return std::nullopt;
  // The high half is widened before the shift; shifting a 32-bit value by 32 would be undefined.
  auto ticks = static_cast<std::int64_t>(
      (static_cast<std::uint64_t>(data.ftLastWriteTime.dwHighDateTime) << 32) |
      data.ftLastWriteTime.dwLowDateTime);
  FileStatus st;
  st.size = (static_cast<std::uint64_t>(data.nFileSizeHigh) << 32) | data.nFileSizeLow;
  // 116,444,736,000,000,000 ticks are 11,644,473,600 seconds, which gives 0, the start of 1970.
  st.modified = ticks / kTicksPerSecond - kSecondsFrom1601To1970;
  st.directory = (data.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY) != 0;
  return st;
}

} // namespace quor::net
