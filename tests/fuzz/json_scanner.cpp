// The raw-member scanner against a full parse: the first input line is a member name,
// the rest an object text. The scanner refuses exactly the texts whose first value is not
// an object, finds a member exactly when the parsed object has one of that name (exact,
// else under case folding), and its span holds that member's value.

#include "fuzz/support/fuzz_support.hpp"
#include "text/utf8.hpp"
#include "json/reader.hpp"
#include "json/scanner.hpp"

#include <vector>

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t *data, std::size_t size) {
  using namespace quor;
  fuzz::Input in(data, size);
  std::string name(in.line());
  std::string_view text = in.rest();

  auto found = json::findMember(text, name);
  auto parsed = json::parseFirstValue(text);
  // The scanner follows the grammar, which sets numbers no range; the full read refuses
  // one beyond a double's. Such a text has no parse to compare with.
  if (!parsed && json::scanFirstValue(text).status == json::ScanStatus::Ok)
    return 0;
  bool isObject = parsed && parsed->is_object();
  fuzz::check(found.has_value() == isObject, "the scanner refuses exactly non-objects",
              found ? "" : found.error().message);
  if (!found)
    return 0;

  // Every member value the parse holds under a matching name: the exact one alone when
  // there is one (the parse keeps the last of equal names), else every folded match,
  // since the parse merges equal names and so loses which came last.
  std::vector<const json::Json *> matches;
  if (auto it = parsed->find(name); it != parsed->end())
    matches.push_back(&*it);
  else
    for (const auto &[key, value] : parsed->items())
      if (text::equalFold(key, name))
        matches.push_back(&value);

  if (!*found) {
    fuzz::check(matches.empty() || !text::isValidUTF8(text) || !text::isValidUTF8(name),
                "a member the parse holds is found", name);
    return 0;
  }
  auto span = **found;
  fuzz::check(span.begin < span.end && span.end <= text.size(), "the span lies in the text");
  auto value = json::parseFirstValue(text.substr(span.begin, span.end - span.begin));
  fuzz::check(value.has_value(), "the span holds a value");
  auto scanned = json::scanFirstValue(text.substr(span.begin));
  fuzz::check(scanned.status == json::ScanStatus::Ok && scanned.span.begin == 0 &&
                  scanned.span.end == span.end - span.begin,
              "the span is exactly one value");
  if (!text::isValidUTF8(text) || !text::isValidUTF8(name))
    return 0; // names with bad bytes are compared after repair, which the parse does not show
  bool matched = false;
  for (const auto *m : matches)
    matched = matched || *m == *value;
  fuzz::check(matched, "the span holds the parsed member's value", name);
  return 0;
}
