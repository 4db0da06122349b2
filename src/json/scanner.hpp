#pragma once
// Finds the extent of JSON values in raw text without building a tree, so that large
// documents can be located, checked and copied as the exact bytes they arrived as.
// Nesting deeper than kMaxDepth is refused.

#include "core/error.hpp"

#include <cstddef>
#include <optional>
#include <string_view>

namespace quor::json {

inline constexpr int kMaxDepth = 1000;

struct Span {
  std::size_t begin = 0;
  std::size_t end = 0; // one past the last byte
};

enum class ScanStatus { Ok, Empty, Incomplete, Syntax, TooDeep };

struct ScanResult {
  ScanStatus status = ScanStatus::Ok;
  Span span;              // the value, without surrounding white space (Ok only)
  std::size_t offset = 0; // where scanning stopped, for messages
};

// Scans the first value of `text`, after leading JSON white space (space, tab, CR, LF).
// Strings may hold any bytes but raw control characters (invalid UTF-8 included);
// escapes are checked for form.
ScanResult scanFirstValue(std::string_view text);

// The raw value of member `name` in the object `objectText` (a complete object value).
// Names match exactly or, failing that, under case folding; when several members match,
// the last one wins. Nothing when absent; an error when the text is not an object.
Result<std::optional<Span>> findMember(std::string_view objectText, std::string_view name);

} // namespace quor::json
