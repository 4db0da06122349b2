#include "json/compactor.hpp"

#include "json/scan_impl.hpp"

namespace quor::json {

namespace {

// Bytes inside a string that may need an escape: "<", ">", "&", and 0xE2, the first
// byte of U+2028 and U+2029.
struct EscapeStops {
  bool stop[256] = {};
  constexpr EscapeStops() {
    stop[static_cast<unsigned char>('<')] = true;
    stop[static_cast<unsigned char>('>')] = true;
    stop[static_cast<unsigned char>('&')] = true;
    stop[0xE2] = true;
  }
};
constexpr EscapeStops kEscapeStops{};

struct CompactSink {
  std::string &out;

  void token(const char *p, std::size_t n) {
    if (n == 1)
      out.push_back(*p);
    else
      out.append(p, n);
  }

  // A checked string, quotes included: copied in runs, escaping as the writer does.
  // Bytes that are not valid UTF-8 are copied as they are (raw bytes are not re-encoded).
  void string(const char *s, std::size_t n) {
    const auto *p = reinterpret_cast<const unsigned char *>(s);
    std::size_t start = 0;
    for (std::size_t i = 0; i < n; ++i) {
      unsigned char c = p[i];
      if (!kEscapeStops.stop[c])
        continue;
      const char *escape = nullptr;
      std::size_t width = 1;
      if (c == '<')
        escape = "\\u003c";
      else if (c == '>')
        escape = "\\u003e";
      else if (c == '&')
        escape = "\\u0026";
      else if (i + 2 < n && p[i + 1] == 0x80 && (p[i + 2] == 0xA8 || p[i + 2] == 0xA9)) {
        escape = p[i + 2] == 0xA8 ? "\\u2028" : "\\u2029";
        width = 3;
      }
      if (!escape)
        continue;
      out.append(s + start, i - start);
      out.append(escape, 6);
      i += width - 1;
      start = i + 1;
    }
    out.append(s + start, n - start);
  }
};

} // namespace

Result<void> appendCompact(std::string &out, std::string_view raw) {
  const std::size_t mark = out.size();
  auto failed = [&](ScanStatus status, std::size_t at) -> Result<void> {
    out.resize(mark);
    return fail(Error{ErrorKind::Invalid, 0, detail::describeFailure(raw, status, at), {}});
  };
  std::size_t i = detail::skipSpace(raw, 0);
  if (i >= raw.size())
    return failed(ScanStatus::Empty, raw.size());
  out.reserve(mark + raw.size());
  CompactSink sink{out};
  auto r = detail::walkValue(raw, i, sink);
  if (r.status != ScanStatus::Ok)
    return failed(r.status, r.end);
  if (std::size_t rest = detail::skipSpace(raw, r.end); rest != raw.size())
    return failed(ScanStatus::Syntax, rest);
  return {};
}

} // namespace quor::json
