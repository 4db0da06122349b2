// The JSON reader against nlohmann-json's strict parser: on a text that is one value,
// both accept or both refuse, and an accepted value is the same. Where the reader is
// lenient by design the strict parser is not asked: invalid UTF-8 and lone surrogate
// escapes (read as U+FFFD), text after the first value (ignored), nesting past the limit.

#include "fuzz/support/fuzz_support.hpp"
#include "text/utf8.hpp"
#include "json/reader.hpp"
#include "json/scanner.hpp"

#include <algorithm>

namespace {

bool hasSurrogateEscape(std::string_view t) {
  for (auto i = t.find("\\u"); i != std::string_view::npos; i = t.find("\\u", i + 1))
    if (i + 3 < t.size() && (t[i + 2] == 'd' || t[i + 2] == 'D') &&
        std::string_view("89abcdefABCDEF").find(t[i + 3]) != std::string_view::npos)
      return true;
  return false;
}

bool onlyJsonSpace(std::string_view t) {
  return std::all_of(t.begin(), t.end(),
                     [](char c) { return c == ' ' || c == '\t' || c == '\r' || c == '\n'; });
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t *data, std::size_t size) {
  using namespace quor;
  std::string_view text(reinterpret_cast<const char *>(data), size);
  auto ours = json::parseFirstValue(text);
  auto strict = json::Json::parse(text.begin(), text.end(), nullptr, false);
  auto scan = json::scanFirstValue(text);

  if (!strict.is_discarded() && scan.status != json::ScanStatus::TooDeep) {
    fuzz::check(ours.has_value(), "a text the strict parser accepts is read",
                ours ? "" : ours.error().message);
    fuzz::check(*ours == strict, "the value read is the strict parser's value", strict.dump());
  }
  if (ours) {
    fuzz::check(scan.status == json::ScanStatus::Ok, "a value read was scanned whole");
    if (onlyJsonSpace(text.substr(scan.span.end)) && text::isValidUTF8(text) &&
        !hasSurrogateEscape(text))
      fuzz::check(!strict.is_discarded(), "a text read as one value is strict JSON");
  }
  return 0;
}
