/*
 * Binds the arc record from JSON and cuts chapter text down, by length from its end or at blank
 * lines.
 */
#include "service/actions/story_context.hpp"

#include "text/utf8.hpp"
#include "json/reader.hpp"

namespace quor::service {

Result<void> bindJSON(const json::Json &v, ArcCompass &a) {
  return json::Members(v).text("theLie", a.theLie).text("theTruth", a.theTruth).done();
}

std::string clipTail(std::string_view s, std::size_t n) {
  return text::clipTail(s, n);
}

std::vector<std::string> splitParagraphs(std::string_view textIn) {
  std::string t;
  t.reserve(textIn.size());
  for (std::size_t i = 0; i < textIn.size(); ++i) {
    // Dropping the CR of each CR LF pair lets "\r\n\r\n" match the "\n\n" search below; a lone CR
    // stays.
    if (textIn[i] == '\r' && i + 1 < textIn.size() && textIn[i + 1] == '\n')
      continue;
    t.push_back(textIn[i]);
  }
  std::vector<std::string> out;
  std::size_t start = 0;
  // For "a\n\n\nb" the pieces are "a" and "\nb"; the last one sets start to t.size() + 2, which
  // ends the loop.
  while (start <= t.size()) {
    auto end = t.find("\n\n", start);
    if (end == std::string::npos)
      end = t.size();
    std::string_view piece(t.data() + start, end - start);
    if (!text::trimSpace(piece).empty())
      out.emplace_back(piece);
    start = end + 2;
  }
  return out;
}

} // namespace quor::service
