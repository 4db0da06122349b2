#pragma once
// What most writing aids share: the protagonist's arc, the story-context block that opens
// their prompts, and the text tools that cut chapters to size.

#include "core/error.hpp"
#include "json/json.hpp"

#include <string>
#include <string_view>
#include <vector>

namespace quor::service {

// The protagonist's arc: the belief held at the start and the truth reached at the end.
struct ArcCompass {
  std::string theLie{};
  std::string theTruth{};
};

Result<void> bindJSON(const json::Json &v, ArcCompass &a);

// The last n characters of the trimmed text, no marker (text::clipTail).
std::string clipTail(std::string_view s, std::size_t n);

// Paragraphs separated by blank lines; pieces of white space only are dropped, the rest
// kept as they are.
std::vector<std::string> splitParagraphs(std::string_view text);

} // namespace quor::service
