#pragma once
// The wire writer: compact JSON, members in stored order; "<", ">", "&", U+2028 and
// U+2029 written as \u escapes; bad UTF-8 written as U+FFFD; integers as integers and
// floating values in shortest round-trip form (fixed notation for 1e-6 <= |x| < 1e21,
// else exponent form such as 1e+21 or 1e-7; an integral value has no fraction).

#include "json/json.hpp"

#include <string>
#include <string_view>

namespace quor::json {

void appendValue(std::string &out, const Json &v);
void appendString(std::string &out, std::string_view s); // with the quotes
void appendNumber(std::string &out, double d);

// The value followed by one line feed, as every answer body carries it.
std::string encodeLine(const Json &v);
// The value without the line feed.
std::string encode(const Json &v);

} // namespace quor::json
