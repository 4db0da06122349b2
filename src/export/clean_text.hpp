#pragma once
// What may go into an XML file. XML 1.0 forbids most control characters and a parser
// refuses the whole file over one of them, so they are dropped and counted (the author
// is told how many); every other character, emoji and characters beyond the BMP
// included, is kept. Line ends become "\n".

#include "export/book.hpp"

#include <cstddef>
#include <string>
#include <string_view>

namespace quor::exporting {

// Characters removed: C0 controls but tab and line ends, DEL and the C1 controls,
// U+FFFE/U+FFFF and the other noncharacters. Invalid UTF-8 bytes become U+FFFD.
bool isUnwritable(char32_t c);

struct CleanText {
  std::string text;
  std::size_t dropped = 0;
};
CleanText cleanText(std::string_view s);

// Every text of the book cleaned; the count of dropped characters of all of them.
std::size_t cleanBook(Book &book);

// Appends `s` with &, <, > and " as entities: safe in text and in attribute values, and
// "]]>" can never appear.
void appendEscaped(std::string &out, std::string_view s);
std::string escaped(std::string_view s);

} // namespace quor::exporting
