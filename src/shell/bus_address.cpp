/*
 * Finds the `path` value in the first entry of a bus address by cutting the address at `;` and
 * walking the entry's comma-separated pairs, then decodes the value's %-escapes.
 */
#include "shell/bus_address.hpp"

#include <algorithm>

namespace quor::shell {

namespace {

constexpr std::string_view kUnixTransport = "unix:";
constexpr std::string_view kPathKey = "path=";

int hexValue(char c) {
  if (c >= '0' && c <= '9')
    return c - '0';
  if (c >= 'a' && c <= 'f')
    return c - 'a' + 10;
  if (c >= 'A' && c <= 'F')
    return c - 'A' + 10;
  return -1;
}

// Empty when an escape is broken.
std::string unescape(std::string_view value) {
  std::string out;
  for (std::size_t i = 0; i < value.size(); ++i) {
    if (value[i] != '%') {
      out += value[i];
      continue;
    }
    // Both digits must lie inside the value: "%2F" gives 2 * 16 + 15 = 47, a slash, while "%2" at
    // the end is broken.
    int high = i + 2 < value.size() ? hexValue(value[i + 1]) : -1;
    int low = high < 0 ? -1 : hexValue(value[i + 2]);
    if (low < 0)
      return {};
    out += static_cast<char>(high * 16 + low);
    i += 2;
  }
  return out;
}

} // namespace

std::optional<std::string> unixSocketPath(std::string_view address) {
  std::string_view entry = address.substr(0, address.find(';'));
  if (!entry.starts_with(kUnixTransport))
    return std::nullopt;
  entry.remove_prefix(kUnixTransport.size());
  while (!entry.empty()) {
    std::string_view pair = entry.substr(0, entry.find(','));
    if (pair.starts_with(kPathKey))
      return unescape(pair.substr(kPathKey.size()));
    // The last pair has no comma after it, so the cut is capped at what is left.
    entry.remove_prefix(std::min(entry.size(), pair.size() + 1));
  }
  return std::nullopt;
}

} // namespace quor::shell
