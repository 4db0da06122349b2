#pragma once
// Values of a URL query ("a=1&b=x+y"), decoded as form values: "+" is a space, %XX a byte.

#include <string>
#include <string_view>

namespace quor::net {

// The first value of `name` in `rawQuery` (without "?"), or the empty text. Pairs with a
// malformed escape or a ";" are skipped, as a strict form parser rejects them.
std::string queryValue(std::string_view rawQuery, std::string_view name);

} // namespace quor::net
