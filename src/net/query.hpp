#pragma once
// Percent-decoding of URL parts, and values of a URL query ("a=1&b=x+y") decoded as form
// values: "+" is a space, %XX a byte.

#include <optional>
#include <string>
#include <string_view>

namespace quor::net {

// %XX escapes turned into their bytes (and "+" into a space when `plusIsSpace`); none
// when an escape is cut short or not hexadecimal.
std::optional<std::string> percentDecode(std::string_view s, bool plusIsSpace = false);

// The first value of `name` in `rawQuery` (without "?"), or the empty text. Pairs with a
// malformed escape or a ";" are skipped, as a strict form parser rejects them.
std::string queryValue(std::string_view rawQuery, std::string_view name);

} // namespace quor::net
