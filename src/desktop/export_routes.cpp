/*
 * Turns a posted work into a file to download. Both routes share one handler, and a Format record
 * gives it the content type, the extension and the function that builds the bytes. The body is
 * decoded into a Book, cleaned, built in memory and sent; a failure on the way is answered before
 * the download headers are set.
 */
#include "desktop/export_routes.hpp"

#include "desktop/routes.hpp"
#include "desktop/workspace_http.hpp"
#include "export/clean_text.hpp"
#include "export/docx.hpp"
#include "export/epub.hpp"
#include "json/reader.hpp"

#include <string>

namespace quor::exporting {

// Lives in Chapter's namespace, where argument-dependent lookup can find it from generic JSON
// code.
Result<void> bindJSON(const json::Json &v, Chapter &c) {
  return json::Members(v).text("title", c.title).text("text", c.text).done();
}

Result<void> bindJSON(const json::Json &v, Book &b) {
  return json::Members(v)
      .text("title", b.title)
      .text("author", b.author)
      .field("chapters", b.chapters)
      .done();
}

} // namespace quor::exporting

namespace quor::desktop {

namespace {

struct Format {
  const char *contentType;
  const char *extension;
  Result<std::string> (*make)(const exporting::Book &);
};

// Fits makeEpub to the one-argument shape of Format::make, with a new stamp for each export.
Result<std::string> makeEpubNow(const exporting::Book &book) {
  return exporting::makeEpub(book, exporting::newEpubStamp());
}

const Format kEpub{"application/epub+zip", "epub", makeEpubNow};
const Format kDocx{"application/vnd.openxmlformats-officedocument.wordprocessingml.document",
                   "docx", exporting::makeDocx};

// The title percent-encoded for filename*, bytes outside RFC 5987's attr-char escaped.
std::string encodedFileName(std::string_view title, std::string_view extension) {
  static constexpr char kHex[] = "0123456789ABCDEF";
  std::string out;
  for (unsigned char c : std::string(title) + "." + std::string(extension)) {
    bool plain =
        (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') ||
        std::string_view("!#$&+-.^_`|~").find(static_cast<char>(c)) != std::string_view::npos;
    if (plain) {
      out += static_cast<char>(c);
    } else {
      out += '%';
      // High four bits first, then the low four: byte 0xE4 becomes "%E4", so one Chinese character
      // in UTF-8 gives three such groups.
      out += kHex[c >> 4];
      out += kHex[c & 15];
    }
  }
  return out;
}

void handleExport(const Format &format, net::Request &req, net::ResponseWriter &w) {
  const auto &body = req.readBody(kExportBodyLimit);
  exporting::Book book;
  // A body cut off at the limit is refused, not exported in part.
  if (!body || body->truncated || !json::decode(body->data, book))
    return writeDesktopError(w, 400, kBadBody);
  if (book.chapters.empty())
    return writeDesktopError(w, 400, kNothingToExport);
  // Changes the book in place, so it must run before the file is built and before the title is
  // read for the file name.
  std::size_t dropped = exporting::cleanBook(book);
  auto file = format.make(book);
  if (!file)
    return writeDesktopError(w, 500, kExportFailedPrefix + file.error().text());
  std::string title = book.title.empty() ? exporting::kUntitledWork : book.title;
  w.headers().set("Content-Type", format.contentType);
  // Clients that do not know filename* fall back to the plain ASCII "book" name; the others get
  // the real title.
  w.headers().set("Content-Disposition", std::string("attachment; filename=\"book.") +
                                             format.extension + "\"; filename*=UTF-8''" +
                                             encodedFileName(title, format.extension));
  w.headers().set("Cache-Control", "no-store");
  w.headers().set(kDroppedHeader, std::to_string(dropped));
  (void)w.send(200, *file);
}

} // namespace

void addExportRoutes(net::Router &router) {
  router.handle("POST /api/export/epub",
                [](net::Request &req, net::ResponseWriter &w) { handleExport(kEpub, req, w); });
  router.handle("POST /api/export/docx",
                [](net::Request &req, net::ResponseWriter &w) { handleExport(kDocx, req, w); });
}

} // namespace quor::desktop
