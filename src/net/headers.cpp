/*
 * Stores fields as a list and searches it linearly, so repeated names can coexist.
 */
#include "net/headers.hpp"

#include <algorithm>

namespace quor::net {

bool equalsIgnoreCase(std::string_view a, std::string_view b) {
  if (a.size() != b.size())
    return false;
  for (std::size_t i = 0; i < a.size(); ++i) {
    // Folds A to Z only, independent of the locale; other bytes must match exactly.
    char x = a[i], y = b[i];
    if (x >= 'A' && x <= 'Z')
      x = static_cast<char>(x - 'A' + 'a');
    if (y >= 'A' && y <= 'Z')
      y = static_cast<char>(y - 'A' + 'a');
    if (x != y)
      return false;
  }
  return true;
}

// The view points into the stored field and is valid only until the list changes.
std::optional<std::string_view> Headers::get(std::string_view name) const {
  for (const auto &[n, v] : fields_)
    if (equalsIgnoreCase(n, name))
      return std::string_view(v);
  return std::nullopt;
}

void Headers::set(std::string_view name, std::string_view value) {
  // The new field goes to the end, not to the place of the old one.
  erase(name);
  add(name, value);
}

void Headers::add(std::string_view name, std::string_view value) {
  fields_.emplace_back(std::string(name), std::string(value));
}

void Headers::erase(std::string_view name) {
  std::erase_if(fields_, [&](const auto &f) { return equalsIgnoreCase(f.first, name); });
}

} // namespace quor::net
