/*
 * Locates JSON values in raw text as byte offsets and words the failures. Both lookups use the
 * shared walker with a sink that does nothing, so a value is fully checked while its bounds are
 * found. The member lookup steps over names and separators itself, hands the values to the walker,
 * and decodes a name only to compare it. Nothing is kept between calls.
 */
#include "json/scanner.hpp"

#include "text/utf8.hpp"
#include "json/scan_impl.hpp"

#include <cstdio>
#include <string>

namespace quor::json {

namespace detail {

std::string describeFailureAt(ScanStatus status, std::uint64_t offset, int byte) {
  switch (status) {
  case ScanStatus::TooDeep:
    return "JSON 嵌套超过 " + std::to_string(kMaxDepth) + " 层";
  case ScanStatus::Incomplete:
    return "JSON 不完整，在第 " + std::to_string(offset) + " 字节处意外结束";
  case ScanStatus::Empty:
    return "JSON 文本为空";
  case ScanStatus::Syntax: {
    std::string what;
    if (byte >= 0) {
      char buf[16];
      // Printable ASCII is quoted as it is; other bytes, the space included, show as hex, so a
      // line feed reads 0x0A.
      if (byte >= 0x21 && byte < 0x7F)
        std::snprintf(buf, sizeof buf, "'%c'", byte);
      else
        std::snprintf(buf, sizeof buf, "0x%02X", byte);
      what = buf;
    }
    return "JSON 语法错误：偏移 " + std::to_string(offset) + " 处的字符 " + what + " 不合法";
  }
  case ScanStatus::Ok:
    break;
  }
  return "JSON 无效";
}

std::string describeFailure(std::string_view text, ScanStatus status, std::size_t offset) {
  // An offset at or past the end has no byte to show, so -1 leaves the character out of the
  // message.
  const int byte = offset < text.size() ? static_cast<unsigned char>(text[offset]) : -1;
  return describeFailureAt(status, offset, byte);
}

} // namespace detail

namespace {

// The text of a member name between its quotes, escapes resolved as a decoder would
// (a lone surrogate becomes U+FFFD).
void unescapeName(std::string_view raw, std::string &out) {
  out.clear();
  auto hex4 = [&](std::size_t at) {
    char32_t v = 0;
    for (std::size_t h = 0; h < 4; ++h) {
      char c = raw[at + h];
      v <<= 4;
      v |= static_cast<char32_t>(c <= '9' ? c - '0' : (c | 0x20) - 'a' + 10);
    }
    return v;
  };
  for (std::size_t i = 0; i < raw.size();) {
    if (raw[i] != '\\') {
      out.push_back(raw[i++]);
      continue;
    }
    char e = raw[i + 1];
    i += 2;
    switch (e) {
    case 'b':
      out.push_back('\b');
      break;
    case 'f':
      out.push_back('\f');
      break;
    case 'n':
      out.push_back('\n');
      break;
    case 'r':
      out.push_back('\r');
      break;
    case 't':
      out.push_back('\t');
      break;
    case 'u': {
      char32_t c = hex4(i);
      i += 4;
      if (c >= 0xD800 && c < 0xDC00 && i + 6 <= raw.size() && raw[i] == '\\' && raw[i + 1] == 'u') {
        char32_t lo = hex4(i + 2);
        if (lo >= 0xDC00 && lo < 0xE000) {
          c = 0x10000 + ((c - 0xD800) << 10) + (lo - 0xDC00);
          i += 6;
        }
      }
      text::appendRune(out, c); // a lone surrogate comes out as U+FFFD
      break;
    }
    default:
      out.push_back(e);
      break; // " \ /
    }
  }
}

Error scanError(std::string message) {
  return invalidError(std::move(message));
}

} // namespace

ScanResult scanFirstValue(std::string_view text) {
  std::size_t start = detail::skipSpace(text, 0);
  if (start >= text.size())
    return ScanResult{ScanStatus::Empty, {}, text.size()};
  detail::NullSink sink;
  auto r = detail::walkValue(text, start, sink);
  if (r.status != ScanStatus::Ok)
    return ScanResult{r.status, {}, r.end};
  return ScanResult{ScanStatus::Ok, Span{start, r.end}, r.end};
}

Result<std::optional<Span>> findMember(std::string_view objectText, std::string_view name) {
  using detail::skipSpace;
  const std::size_t n = objectText.size();
  auto failed = [&](ScanStatus s, std::size_t at) -> Result<std::optional<Span>> {
    return fail(scanError(detail::describeFailure(objectText, s, at)));
  };

  std::size_t i = skipSpace(objectText, 0);
  if (i >= n)
    return fail(scanError("JSON 文本为空"));
  if (objectText[i] != '{')
    return fail(scanError("JSON 值不是对象"));
  i = skipSpace(objectText, i + 1);
  if (i >= n)
    return failed(ScanStatus::Incomplete, n);
  if (objectText[i] == '}')
    return std::optional<Span>{};

  std::optional<Span> found;
  std::string decoded;
  detail::NullSink sink;
  for (;;) {
    // i is at the opening quote of a member name
    if (objectText[i] != '"')
      return failed(ScanStatus::Syntax, i);
    std::size_t keyStart = i;
    if (auto s = detail::scanString(objectText, i); s != ScanStatus::Ok)
      return failed(s, i);
    std::string_view key = objectText.substr(keyStart + 1, i - keyStart - 2);
    if (key.find('\\') != std::string_view::npos) {
      unescapeName(key, decoded);
      // key now views decoded, which the next escaped name overwrites, so it must be used within
      // this round.
      key = decoded;
    }
    bool matches = key == name || text::equalFold(key, name);

    i = skipSpace(objectText, i);
    if (i >= n)
      return failed(ScanStatus::Incomplete, n);
    if (objectText[i] != ':')
      return failed(ScanStatus::Syntax, i);
    i = skipSpace(objectText, i + 1);
    // Depth 1 counts the enclosing object, so the nesting limit is the same as for a scan of the
    // whole text.
    auto value = detail::walkValue(objectText, i, sink, 1);
    if (value.status != ScanStatus::Ok)
      return failed(value.status, value.end);
    // Overwriting lets the last match win: asking {"a":1,"A":2} for a yields 2. The walk goes on
    // to the closing brace, so a fault after a match still fails the lookup.
    if (matches)
      found = Span{i, value.end};

    i = skipSpace(objectText, value.end);
    if (i >= n)
      return failed(ScanStatus::Incomplete, n);
    if (objectText[i] == '}')
      return found;
    if (objectText[i] != ',')
      return failed(ScanStatus::Syntax, i);
    // A comma must be followed by another name: the quote test at the top of the loop rejects
    // {"a":1,}.
    i = skipSpace(objectText, i + 1);
    if (i >= n)
      return failed(ScanStatus::Incomplete, n);
  }
}

} // namespace quor::json
