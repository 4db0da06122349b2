/*
 * Refuses names in three steps: by the last character, by reserved characters, then by device
 * name.
 */
#include "core/file_name.hpp"

#include <array>
#include <cctype>
#include <string>

namespace quor {

namespace {

bool isDeviceName(std::string_view name) {
  // Only the part before the first dot counts, less trailing spaces: "con .txt" becomes "CON".
  std::string stem(name.substr(0, name.find('.')));
  while (!stem.empty() && stem.back() == ' ')
    stem.pop_back();
  for (auto &c : stem)
    c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
  static constexpr std::array<std::string_view, 4> kPlain = {"CON", "PRN", "AUX", "NUL"};
  for (auto d : kPlain)
    if (stem == d)
      return true;
  return stem.size() == 4 && (stem.starts_with("COM") || stem.starts_with("LPT")) &&
         stem[3] >= '1' && stem[3] <= '9';
}

} // namespace

bool isSafeFileName(std::string_view name) {
  // An empty name is refused; "." and ".." end in a dot and yet pass.
  if (name.empty() || name.back() == '.' || name.back() == ' ')
    return name == "." || name == "..";
  for (unsigned char c : name)
    if (c < 0x20 ||
        std::string_view("<>:\"/\\|?*").find(static_cast<char>(c)) != std::string_view::npos)
      return false;
  return !isDeviceName(name);
}

} // namespace quor
