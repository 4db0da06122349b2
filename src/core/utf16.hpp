#pragma once
// UTF-8 inside the program, UTF-16 at the Windows system-call edge: every conversion
// between the two goes through here. Invalid input becomes U+FFFD, never an error.

#include <string>
#include <string_view>

namespace quor {

std::wstring widen(std::string_view utf8);
std::string narrow(std::wstring_view utf16);

} // namespace quor
