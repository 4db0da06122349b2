#pragma once
// Paths from UTF-8 text. Text inside the program is UTF-8; a path built from a plain
// std::string would be read in the system's legacy code page on Windows, so every path
// made from text goes through here. The way back is path.string(), UTF-8 everywhere.

#include <filesystem>
#include <string_view>

namespace quor {

inline std::filesystem::path pathFromUtf8(std::string_view utf8) {
  return std::filesystem::path(
      std::u8string_view(reinterpret_cast<const char8_t *>(utf8.data()), utf8.size()));
}

} // namespace quor
