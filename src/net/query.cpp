/*
 * Looks up a query parameter by scanning the raw text pair by pair; percentDecode turns keys and
 * values into bytes, and its empty optional makes the scan move on.
 */
#include "net/query.hpp"

#include <optional>

namespace quor::net {

namespace {

int hexDigit(char c) {
  if (c >= '0' && c <= '9')
    return c - '0';
  if (c >= 'a' && c <= 'f')
    return c - 'a' + 10;
  if (c >= 'A' && c <= 'F')
    return c - 'A' + 10;
  return -1;
}

} // namespace

std::optional<std::string> percentDecode(std::string_view s, bool plusIsSpace) {
  std::string out;
  out.reserve(s.size());
  for (std::size_t i = 0; i < s.size(); ++i) {
    char c = s[i];
    if (c == '+' && plusIsSpace) {
      out.push_back(' ');
    } else if (c == '%') {
      // Both digits must be there: "%4" has size 2, so 0 + 2 >= 2 rejects it, while "%41" passes.
      if (i + 2 >= s.size())
        return std::nullopt;
      int hi = hexDigit(s[i + 1]), lo = hexDigit(s[i + 2]);
      if (hi < 0 || lo < 0)
        return std::nullopt;
      out.push_back(static_cast<char>(hi * 16 + lo));
      i += 2;
    } else {
      out.push_back(c);
    }
  }
  return out;
}

std::string queryValue(std::string_view rawQuery, std::string_view name) {
  while (!rawQuery.empty()) {
    // Splitting comes before decoding, so an escaped "%26" or "%3D" stays inside its key or value.
    auto amp = rawQuery.find('&');
    std::string_view pair = rawQuery.substr(0, amp);
    rawQuery = amp == std::string_view::npos ? std::string_view() : rawQuery.substr(amp + 1);
    if (pair.empty() || pair.find(';') != std::string_view::npos)
      continue;
    auto eq = pair.find('=');
    auto key = percentDecode(pair.substr(0, eq), true);
    // A bare "a" has an empty value, which callers cannot tell from an absent name.
    auto value = percentDecode(
        eq == std::string_view::npos ? std::string_view() : pair.substr(eq + 1), true);
    if (!key || !value || *key != name)
      continue;
    return *value;
  }
  return {};
}

} // namespace quor::net
