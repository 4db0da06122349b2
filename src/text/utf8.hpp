#pragma once
// UTF-8 text helpers. Texts are byte strings that are usually, not always, valid UTF-8;
// a byte that does not start a valid sequence counts as one character and, where a
// function re-encodes, becomes U+FFFD.

#include <cstddef>
#include <initializer_list>
#include <string>
#include <string_view>

namespace quor::text {

// Unicode white space: \t \n \v \f \r, space, U+0085, U+00A0 and the separators
// (U+1680, U+2000..U+200A, U+2028, U+2029, U+202F, U+205F, U+3000).
bool isSpace(char32_t c);
std::string_view trimSpace(std::string_view s);
std::string_view trimLeftSpace(std::string_view s);
std::string_view trimRightSpace(std::string_view s);

// Decodes one character at `pos`; `size` receives its byte length (1 for a bad byte,
// which decodes as U+FFFD).
char32_t decodeRune(std::string_view s, std::size_t pos, std::size_t &size);
void appendRune(std::string &out, char32_t c);

std::size_t countRunes(std::string_view s);
bool isValidUTF8(std::string_view s);
std::string toValidUTF8(std::string_view s); // each bad byte becomes U+FFFD

// The trimmed text, cut after n characters with "…" appended when it was longer.
std::string clip(std::string_view s, std::size_t n);
// The last n characters of the trimmed text, no marker.
std::string clipTail(std::string_view s, std::size_t n);

// ASCII letters lowered, every other byte kept: for schemes, host names and header names.
std::string asciiLower(std::string_view s);
// Unicode lower case of every character (bad bytes kept as they are).
std::string toLower(std::string_view s);
// Equal under simple Unicode case folding.
bool equalFold(std::string_view a, std::string_view b);

// The first non-empty text, else the empty text. Nothing is trimmed.
inline std::string pick(std::initializer_list<std::string_view> texts) {
  for (auto t : texts)
    if (!t.empty())
      return std::string(t);
  return {};
}

// Removes every trailing "/".
std::string_view trimTrailingSlashes(std::string_view s);

} // namespace quor::text
