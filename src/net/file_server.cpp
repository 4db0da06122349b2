/*
 * Answers a request for one file from a copy read whole into memory. The checks run in a fixed
 * order: the index.html redirect, a missing file or directory, If-Modified-Since, then the content
 * type and the byte range, and each of the early answers ends the request. The date, type and
 * range helpers work on plain values and report bad input through empty results, so a malformed
 * date or range header leads to a normal full answer.
 */
#include "net/file_server.hpp"

#include "core/calendar.hpp"
#include "net/file_status.hpp"
#include "text/utf8.hpp"

#include <charconv>
#include <cstdio>
#include <ctime>
#include <fstream>

namespace quor::net {

namespace {

struct Range {
  std::uint64_t start = 0, length = 0;
};

bool endsWith(std::string_view s, std::string_view tail) {
  return s.ends_with(tail);
}

// Takes digits only and must consume the whole text: "12x", "+5", an empty string and a value
// beyond 64 bits all give nothing.
std::optional<std::uint64_t> parseNumber(std::string_view s) {
  if (s.empty())
    return std::nullopt;
  std::uint64_t v = 0;
  auto [p, ec] = std::from_chars(s.data(), s.data() + s.size(), v);
  if (ec != std::errc() || p != s.data() + s.size())
    return std::nullopt;
  return v;
}

// One range of "bytes=a-b", "bytes=a-" or "bytes=-n". Several ranges are answered with
// the whole file (a server may ignore Range). nullopt = unsatisfiable.
std::optional<std::optional<Range>> parseRange(std::string_view header, std::uint64_t size) {
  // The two optional layers mean different things: an empty outer one becomes a 416 answer, while
  // an empty inner one means the header is ignored and the whole file is sent.
  if (!header.starts_with("bytes="))
    return std::optional<Range>{};
  auto ranges = header.substr(6);
  if (ranges.find(',') != std::string_view::npos)
    return std::optional<Range>{};
  auto dash = ranges.find('-');
  if (dash == std::string_view::npos)
    return std::optional<Range>{};
  auto first = ranges.substr(0, dash), last = ranges.substr(dash + 1);
  while (!first.empty() && first.front() == ' ')
    first.remove_prefix(1);
  Range r;
  if (first.empty()) {
    auto n = parseNumber(last);
    if (!n)
      return std::optional<Range>{};
    if (*n == 0 || size == 0)
      return std::nullopt;
    // A suffix longer than the file means the whole file: "bytes=-500" of 200 bytes gives start 0
    // and length 200.
    r.length = std::min(*n, size);
    r.start = size - r.length;
    return std::optional<Range>(r);
  }
  auto a = parseNumber(first);
  if (!a)
    return std::optional<Range>{};
  // Also catches an empty file, where no start position exists, so size - 1 below cannot wrap
  // around.
  if (*a >= size)
    return std::nullopt;
  r.start = *a;
  if (last.empty()) {
    r.length = size - r.start;
  } else {
    auto b = parseNumber(last);
    if (!b || *b < *a)
      return std::optional<Range>{};
    // The end in the header is inclusive and may lie past the file: "bytes=100-999" of 500 bytes
    // gives 499 - 100 + 1 = 400 bytes.
    r.length = std::min(*b, size - 1) - r.start + 1;
  }
  return std::optional<Range>(r);
}

// Fixed English names, because HTTP dates must not follow the locale as strftime names do. The
// order matches tm_wday and tm_mon, which index these tables.
const char *kDays[] = {"Sun", "Mon", "Tue", "Wed", "Thu", "Fri", "Sat"};
const char *kMonths[] = {"Jan", "Feb", "Mar", "Apr", "May", "Jun",
                         "Jul", "Aug", "Sep", "Oct", "Nov", "Dec"};

} // namespace

std::string httpDate(std::int64_t unixSeconds) {
  std::time_t t = static_cast<std::time_t>(unixSeconds);
  // A time that cannot be converted falls back to a zeroed tm, which keeps both table indexes
  // valid.
  std::tm tm = utcTime(t).value_or(std::tm{});
  char buf[64];
  std::snprintf(buf, sizeof buf, "%s, %02d %s %04d %02d:%02d:%02d GMT", kDays[tm.tm_wday],
                tm.tm_mday, kMonths[tm.tm_mon], tm.tm_year + 1900, tm.tm_hour, tm.tm_min,
                tm.tm_sec);
  return buf;
}

std::optional<std::int64_t> parseHttpDate(std::string_view text) {
  // IMF-fixdate only, the form every current client sends.
  if (text.size() != 29 || !text.ends_with(" GMT"))
    return std::nullopt;
  std::tm tm{};
  // Reads a fixed column of the 29 characters; -1 marks a field that is not a number and is
  // rejected by the check below.
  auto num = [&](std::size_t pos, std::size_t len) -> int {
    auto v = parseNumber(text.substr(pos, len));
    return v ? static_cast<int>(*v) : -1;
  };
  tm.tm_mday = num(5, 2);
  // A bad year gives -1 - 1900, which the check for a negative year also catches.
  tm.tm_year = num(12, 4) - 1900;
  tm.tm_hour = num(17, 2);
  tm.tm_min = num(20, 2);
  tm.tm_sec = num(23, 2);
  // Stays -1 unless one of the names matches exactly, including its case.
  tm.tm_mon = -1;
  for (int i = 0; i < 12; ++i)
    if (text.substr(8, 3) == kMonths[i])
      tm.tm_mon = i;
  if (tm.tm_mday < 1 || tm.tm_mon < 0 || tm.tm_hour < 0 || tm.tm_min < 0 || tm.tm_sec < 0 ||
      tm.tm_year < 0)
    return std::nullopt;
  return static_cast<std::int64_t>(timeFromUtc(tm));
}

std::string_view contentTypeByExtension(std::string_view fileName) {
  static const std::pair<std::string_view, std::string_view> kTypes[] = {
      {".avif", "image/avif"},
      {".css", "text/css; charset=utf-8"},
      {".gif", "image/gif"},
      {".htm", "text/html; charset=utf-8"},
      {".html", "text/html; charset=utf-8"},
      {".ico", "image/vnd.microsoft.icon"},
      {".jpeg", "image/jpeg"},
      {".jpg", "image/jpeg"},
      {".js", "text/javascript; charset=utf-8"},
      {".json", "application/json"},
      {".map", "application/json"},
      {".mjs", "text/javascript; charset=utf-8"},
      {".mp3", "audio/mpeg"},
      {".mp4", "video/mp4"},
      {".otf", "font/otf"},
      {".pdf", "application/pdf"},
      {".png", "image/png"},
      {".svg", "image/svg+xml"},
      {".ttf", "font/ttf"},
      {".txt", "text/plain; charset=utf-8"},
      {".wasm", "application/wasm"},
      {".wav", "audio/wav"},
      {".webm", "video/webm"},
      {".webmanifest", "application/manifest+json"},
      {".webp", "image/webp"},
      {".woff", "font/woff"},
      {".woff2", "font/woff2"},
      {".xml", "text/xml; charset=utf-8"},
  };
  auto dot = fileName.rfind('.');
  auto slash = fileName.find_last_of("/\\");
  // A dot before the last slash belongs to a folder name: "v1.2/readme" has no extension.
  if (dot == std::string_view::npos || (slash != std::string_view::npos && dot < slash))
    return {};
  std::string ext = text::asciiLower(fileName.substr(dot));
  for (const auto &[e, type] : kTypes)
    if (e == ext)
      return type;
  return {};
}

std::string_view sniffContentType(std::string_view head) {
  // Only the first 512 bytes decide the type, however large the file is.
  head = head.substr(0, 512);
  std::size_t i = 0;
  while (i < head.size() && (head[i] == ' ' || head[i] == '\t' || head[i] == '\n' ||
                             head[i] == '\r' || head[i] == '\f'))
    ++i;
  // Sixteen bytes are enough for the longest tag, "<!doctype html" with 14, and the byte that must
  // follow it.
  std::string start = text::asciiLower(head.substr(i, 16));
  for (std::string_view tag :
       {"<!doctype html", "<html", "<head", "<script", "<body", "<div", "<title", "<p", "<!--",
        "<h1", "<table", "<a", "<style", "<iframe", "<font", "<b", "<br"}) {
    // The byte after the tag must end the name, so "<b" does not match "<bar>" and "<p" does not
    // match "<path>".
    if (start.starts_with(tag) && start.size() > tag.size() &&
        (start[tag.size()] == ' ' || start[tag.size()] == '>'))
      return "text/html; charset=utf-8";
  }
  if (start.starts_with("<?xml"))
    return "text/xml; charset=utf-8";
  // From here the signatures are compared with the very first bytes, without skipping white space.
  if (head.starts_with("%PDF-"))
    return "application/pdf";
  if (head.starts_with("\x89PNG\r\n\x1a\n"))
    return "image/png";
  if (head.starts_with("\xff\xd8\xff"))
    return "image/jpeg";
  if (head.starts_with("GIF87a") || head.starts_with("GIF89a"))
    return "image/gif";
  if (head.size() >= 12 && head.starts_with("RIFF") && head.substr(8, 4) == "WEBP")
    return "image/webp";
  if (head.starts_with("wOFF"))
    return "font/woff";
  if (head.starts_with("wOF2"))
    return "font/woff2";
  // The explicit length keeps the leading NUL, which would otherwise end the literal at once.
  if (head.starts_with(std::string_view("\0asm", 4)))
    return "application/wasm";
  // Control bytes that text does not normally hold mark the data as binary; tab, line feed,
  // carriage return, form feed and escape are allowed. Empty data falls through to plain text.
  for (unsigned char c : head)
    if (c < 0x20 && c != '\t' && c != '\n' && c != '\r' && c != '\f' && c != 0x1b)
      return "application/octet-stream";
  return "text/plain; charset=utf-8";
}

void serveFile(Request &req, ResponseWriter &w, const std::filesystem::path &file) {
  if (endsWith(req.path, "/index.html")) {
    // Relative to the request path, so "/docs/index.html" with the query "x=1" leads to "./?x=1",
    // which the client resolves to "/docs/?x=1".
    std::string location = "./";
    if (!req.query.empty())
      location += "?" + req.query;
    w.headers().set("Location", location);
    (void)w.send(301, "");
    return;
  }
  std::ifstream in(file, std::ios::binary);
  auto st = fileStatus(file);
  if (!in || !st || st->directory) {
    sendNotFound(w);
    return;
  }
  auto size = st->size;
  std::int64_t modified = st->modified;

  w.headers().set("Last-Modified", httpDate(modified));
  if (req.method == "GET" || req.method == "HEAD") {
    // Both sides are whole seconds, so an unchanged file compares equal to the Last-Modified value
    // sent earlier. A missing header reads as empty text, fails to parse and skips this branch.
    if (auto since = parseHttpDate(req.headers.value("If-Modified-Since"));
        since && modified <= *since) {
      w.headers().erase("Content-Type");
      (void)w.send(304, "");
      return;
    }
  }

  std::string data(size, '\0');
  in.read(data.data(), static_cast<std::streamsize>(size));
  // The file may have shrunk since its status was read. The length really read replaces the size,
  // so the ranges and Content-Range below match the data held.
  data.resize(static_cast<std::size_t>(in.gcount()));
  size = data.size();

  // The view points into the static table, not into the temporary file name, so it stays valid
  // after this statement.
  std::string_view type = contentTypeByExtension(file.filename().string());
  // A type the caller has already set wins over the extension, and the extension wins over the
  // content.
  if (!w.headers().has("Content-Type"))
    w.headers().set("Content-Type",
                    type.empty() ? std::string(sniffContentType(data)) : std::string(type));
  w.headers().set("Accept-Ranges", "bytes");

  auto rangeHeader = req.headers.get("Range");
  if (rangeHeader && (req.method == "GET" || req.method == "HEAD")) {
    auto range = parseRange(*rangeHeader, size);
    if (!range) {
      w.headers().set("Content-Range", "bytes */" + std::to_string(size));
      sendPlainError(w, 416, "invalid range: failed to overlap");
      return;
    }
    if (*range) {
      const Range &r = **range;
      // The last position is inclusive: start 0 and length 100 give "bytes 0-99". The length is at
      // least 1 here, so the subtraction cannot wrap.
      w.headers().set("Content-Range", "bytes " + std::to_string(r.start) + "-" +
                                           std::to_string(r.start + r.length - 1) + "/" +
                                           std::to_string(size));
      (void)w.send(206, std::string_view(data).substr(r.start, r.length));
      return;
    }
  }
  (void)w.send(200, data);
}

} // namespace quor::net
