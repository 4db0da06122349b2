/*
 * Builds an EPUB 3 package in memory, with one string per part. makeEpub first settles the
 * one-line titles, then uses that same list for the navigation page, the package document and the
 * chapter pages, so that all three agree in number and order. chapterFile gives the file name
 * wherever a chapter is mentioned, which keeps links, manifest and zip entries in step. The caller
 * supplies the identifier and the modification time as an EpubStamp, so the same book and stamp
 * give the same package document.
 */
#include "export/epub.hpp"

#include "core/calendar.hpp"
#include "export/clean_text.hpp"
#include "export/paragraphs.hpp"
#include "export/zip_file.hpp"

#include <cstdio>
#include <ctime>
#include <random>

namespace quor::exporting {

namespace {

// Tells a reading system where the package document is; full-path must equal the entry name used
// in makeEpub.
constexpr std::string_view kContainer =
    R"(<?xml version="1.0" encoding="UTF-8"?>
<container version="1.0" xmlns="urn:oasis:names:tc:opendocument:xmlns:container">
  <rootfiles>
    <rootfile full-path="OEBPS/content.opf" media-type="application/oebps-package+xml"/>
  </rootfiles>
</container>
)";

// Logical properties only (block and inline directions), so that a reading system that
// sets the text vertically keeps indents and spacing where Chinese typesetting puts
// them; nothing is !important, so the reader's own choices win.
constexpr std::string_view kStyle = R"(@charset "UTF-8";
html {
  font-family: "Songti SC", "Noto Serif CJK SC", "Source Han Serif SC", "SimSun", serif;
  line-height: 1.8;
}
body {
  margin: 0;
  padding: 0 1em;
}
h1 {
  font-size: 1.4em;
  font-weight: bold;
  margin-block-start: 1em;
  margin-block-end: 1.5em;
}
p {
  margin-block-start: 0;
  margin-block-end: 0.6em;
  text-indent: 2em;
  text-align: justify;
}
.title-page {
  text-align: center;
}
.title-page h1 {
  font-size: 2em;
  margin-block-start: 30%;
}
.title-page p {
  text-indent: 0;
  text-align: center;
}
nav ol {
  list-style-type: none;
}
)";

// Numbers from one and pads to four digits: index 0 gives chapter-0001.xhtml and index 9999 gives
// chapter-10000.xhtml. The size test keeps the unsigned subtraction from wrapping for five digits
// or more.
std::string chapterFile(std::size_t index) {
  auto number = std::to_string(index + 1);
  return "chapter-" + std::string(number.size() < 4 ? 4 - number.size() : 0, '0') + number +
         ".xhtml";
}

// Leaves the body open for the caller, who ends the page with kPageEnd. The style sheet link is
// relative, so each page must lie in the same folder as style.css.
void appendPageStart(std::string &out, std::string_view title, bool navigation = false) {
  out += R"(<?xml version="1.0" encoding="UTF-8"?>
<!DOCTYPE html>
<html xmlns="http://www.w3.org/1999/xhtml" xmlns:epub="http://www.idpf.org/2007/ops")";
  out += R"( xml:lang="zh-CN" lang="zh-CN">
<head>
<meta charset="UTF-8"/>
<title>)";
  appendEscaped(out, title);
  out += "</title>\n<link rel=\"stylesheet\" type=\"text/css\" href=\"style.css\"/>\n</head>\n";
  out += navigation ? "<body epub:type=\"frontmatter\">\n" : "<body>\n";
}

constexpr std::string_view kPageEnd = "</body>\n</html>\n";

std::string titlePage(std::string_view title, std::string_view author) {
  std::string out;
  appendPageStart(out, title);
  out += "<section class=\"title-page\" epub:type=\"titlepage\">\n<h1>";
  appendEscaped(out, title);
  out += "</h1>\n";
  if (!author.empty()) {
    out += "<p>";
    appendEscaped(out, author);
    out += "</p>\n";
  }
  out += "</section>\n";
  out += kPageEnd;
  return out;
}

std::string chapterPage(std::string_view title, std::string_view text) {
  std::string out;
  out.reserve(text.size() + text.size() / 8 + 512);
  appendPageStart(out, title);
  out += "<section epub:type=\"chapter\">\n<h1>";
  appendEscaped(out, title);
  out += "</h1>\n";
  // Each paragraph becomes one p element with its lines joined by br. The lines are views into
  // `text`, so they are escaped straight into the page without a copy.
  for (const auto &paragraph : splitParagraphs(text)) {
    out += "<p>";
    for (std::size_t i = 0; i < paragraph.size(); ++i) {
      if (i > 0)
        out += "<br/>";
      appendEscaped(out, paragraph[i]);
    }
    out += "</p>\n";
  }
  out += "</section>\n";
  out += kPageEnd;
  return out;
}

// The entry at position i links to chapterFile(i), so `titles` must be in chapter order.
std::string navigationPage(const std::vector<std::string> &titles) {
  std::string out;
  appendPageStart(out, "目录", true);
  out += "<nav epub:type=\"toc\" id=\"toc\">\n<h1>目录</h1>\n<ol>\n";
  for (std::size_t i = 0; i < titles.size(); ++i) {
    out += "<li><a href=\"" + chapterFile(i) + "\">";
    appendEscaped(out, titles[i]);
    out += "</a></li>\n";
  }
  out += "</ol>\n</nav>\n";
  out += kPageEnd;
  return out;
}

// `chapters` must be the number of chapter pages put into the zip, since each gets a manifest item
// and a spine reference.
std::string packageDocument(std::string_view title, std::string_view author, std::size_t chapters,
                            const EpubStamp &stamp) {
  std::string out = R"(<?xml version="1.0" encoding="UTF-8"?>
<package xmlns="http://www.idpf.org/2007/opf" version="3.0" unique-identifier="book-id" xml:lang="zh-CN">
<metadata xmlns:dc="http://purl.org/dc/elements/1.1/">
<dc:identifier id="book-id">)";
  // The package element's unique-identifier attribute points to this element by its id, book-id.
  appendEscaped(out, stamp.identifier);
  out += "</dc:identifier>\n<dc:title>";
  appendEscaped(out, title);
  out += "</dc:title>\n";
  if (!author.empty()) {
    out += "<dc:creator>";
    appendEscaped(out, author);
    out += "</dc:creator>\n";
  }
  out += "<dc:language>zh-CN</dc:language>\n<meta property=\"dcterms:modified\">";
  appendEscaped(out, stamp.modified);
  out += R"(</meta>
</metadata>
<manifest>
<item id="style" href="style.css" media-type="text/css"/>
<item id="title-page" href="title.xhtml" media-type="application/xhtml+xml"/>
<item id="nav" href="nav.xhtml" media-type="application/xhtml+xml" properties="nav"/>
)";
  // The ids run c1, c2 and so on; the spine loop below must form them in the same way.
  for (std::size_t i = 0; i < chapters; ++i)
    out += "<item id=\"c" + std::to_string(i + 1) + "\" href=\"" + chapterFile(i) +
           "\" media-type=\"application/xhtml+xml\"/>\n";
  // The spine sets the reading order: title page, table of contents, then the chapters.
  out += "</manifest>\n<spine>\n<itemref idref=\"title-page\"/>\n<itemref idref=\"nav\"/>\n";
  for (std::size_t i = 0; i < chapters; ++i)
    out += "<itemref idref=\"c" + std::to_string(i + 1) + "\"/>\n";
  out += "</spine>\n</package>\n";
  return out;
}

} // namespace

EpubStamp newEpubStamp() {
  std::random_device random;
  unsigned char b[16];
  for (auto &byte : b)
    byte = static_cast<unsigned char>(random() & 0xff);
  // Keeps the low four bits and sets the high ones to 4: 0xab becomes 0x4b.
  b[6] = static_cast<unsigned char>((b[6] & 0x0f) | 0x40); // version 4
  // Keeps the low six bits and sets the top two to binary 10: 0xff becomes 0xbf.
  b[8] = static_cast<unsigned char>((b[8] & 0x3f) | 0x80); // RFC 4122 variant
  // The text takes 45 characters, 9 of prefix and 36 of UUID, so it fits with its terminator.
  char id[64];
  std::snprintf(id, sizeof id,
                "urn:uuid:%02x%02x%02x%02x-%02x%02x-%02x%02x-%02x%02x-%02x%02x%02x%02x%02x%02x",
                b[0], b[1], b[2], b[3], b[4], b[5], b[6], b[7], b[8], b[9], b[10], b[11], b[12],
                b[13], b[14], b[15]);
  std::time_t now = std::time(nullptr);
  auto utc = utcTime(now).value_or(std::tm{});
  char when[32];
  std::strftime(when, sizeof when, "%Y-%m-%dT%H:%M:%SZ", &utc);
  return {id, when};
}

Result<std::string> makeEpub(const Book &book, const EpubStamp &stamp) {
  std::string storage;
  std::string title(oneLineTitle(book.title, kUntitledWork, storage));
  std::string author(oneLineTitle(book.author, "", storage));
  std::vector<std::string> titles;
  titles.reserve(book.chapters.size());
  // Copied into owned strings because every call may reuse `storage`; views kept from earlier
  // rounds would change under the list.
  for (const auto &chapter : book.chapters)
    titles.emplace_back(oneLineTitle(chapter.title, kUntitledChapter, storage));

  ZipFile zip;
  // The container format wants this entry first and uncompressed, so nothing may be added before
  // it.
  Result<void> r = zip.addStored("mimetype", "application/epub+zip");
  auto add = [&](std::string_view name, std::string_view data) {
    if (r)
      r = zip.addDeflated(name, data);
  };
  add("META-INF/container.xml", kContainer);
  add("OEBPS/content.opf", packageDocument(title, author, titles.size(), stamp));
  add("OEBPS/style.css", kStyle);
  add("OEBPS/title.xhtml", titlePage(title, author));
  add("OEBPS/nav.xhtml", navigationPage(titles));
  // The test of `r` ends the loop after a failure. `add` would skip the entry anyway, but its
  // argument, the whole chapter page, would still be built.
  for (std::size_t i = 0; i < titles.size() && r; ++i)
    add("OEBPS/" + chapterFile(i), chapterPage(titles[i], book.chapters[i].text));
  if (!r)
    return fail(r.error());
  return zip.finish();
}

} // namespace quor::exporting
