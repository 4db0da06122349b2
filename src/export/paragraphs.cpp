/*
 * Splits text into paragraphs and makes titles one line long, returning views rather than copies
 * wherever it can.
 */
#include "export/paragraphs.hpp"

#include "text/utf8.hpp"

#include <algorithm>
#include <string>

namespace quor::exporting {

std::vector<Paragraph> splitParagraphs(std::string_view text) {
  std::vector<Paragraph> out;
  Paragraph current;
  // `<=` lets the last line through when no "\n" ends it; `pos` then passes the size and the loop
  // stops.
  for (std::size_t pos = 0; pos <= text.size();) {
    auto end = std::min(text.find('\n', pos), text.size());
    auto line = text.substr(pos, end - pos);
    pos = end + 1;
    if (!text::trimSpace(line).empty()) {
      current.push_back(current.empty() ? text::trimLeftSpace(line) : line);
    } else if (!current.empty()) {
      out.push_back(std::move(current));
      current.clear();
    }
  }
  if (!current.empty())
    out.push_back(std::move(current));
  return out;
}

// The result points into `title`, `fallback` or `storage`, so it lasts only until one of those
// changes.
std::string_view oneLineTitle(std::string_view title, std::string_view fallback,
                              std::string &storage) {
  auto trimmed = text::trimSpace(title);
  if (trimmed.empty())
    return fallback;
  if (trimmed.find_first_of("\n\t") == std::string_view::npos)
    return trimmed;
  storage.assign(trimmed);
  for (char &c : storage)
    if (c == '\n' || c == '\t')
      c = ' ';
  return storage;
}

} // namespace quor::exporting
