#pragma once
// How a chapter's text divides into paragraphs: blank lines (or lines of white space
// only) separate them; a single line break stays a line break inside its paragraph.
// The white space an author types at a paragraph's start to indent it is left out,
// since the formats indent every paragraph themselves.

#include <string_view>
#include <vector>

namespace quor::exporting {

using Paragraph = std::vector<std::string_view>; // its lines, views into the text

// `text` uses "\n" line ends (cleanText gives them).
std::vector<Paragraph> splitParagraphs(std::string_view text);

// A title on one line: line breaks become spaces, outer white space is trimmed, and an
// empty title takes `fallback`.
std::string_view oneLineTitle(std::string_view title, std::string_view fallback,
                              std::string &storage);

} // namespace quor::exporting
