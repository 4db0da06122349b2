/*
 * Builds a .docx package in memory: fixed XML parts held as constants, plus a main document and
 * core properties written as strings. makeDocx puts the title, the author and each chapter into
 * one document string through appendStyled and appendParagraph, which both hand their text to
 * appendLine for escaping. The parts then go into a ZipFile one after another, and the first error
 * stops further adding. The parts refer to each other by path and by style id, so a renamed part
 * or style must change everywhere it is mentioned.
 */
#include "export/docx.hpp"

#include "export/clean_text.hpp"
#include "export/paragraphs.hpp"
#include "export/zip_file.hpp"

namespace quor::exporting {

namespace {

// Gives each part its type, by extension or, for the three overrides, by full path. The paths must
// equal the entry names that makeDocx passes to the zip.
constexpr std::string_view kContentTypes =
    R"(<?xml version="1.0" encoding="UTF-8" standalone="yes"?>
<Types xmlns="http://schemas.openxmlformats.org/package/2006/content-types">
<Default Extension="rels" ContentType="application/vnd.openxmlformats-package.relationships+xml"/>
<Default Extension="xml" ContentType="application/xml"/>
<Override PartName="/word/document.xml" ContentType="application/vnd.openxmlformats-officedocument.wordprocessingml.document.main+xml"/>
<Override PartName="/word/styles.xml" ContentType="application/vnd.openxmlformats-officedocument.wordprocessingml.styles+xml"/>
<Override PartName="/docProps/core.xml" ContentType="application/vnd.openxmlformats-package.core-properties+xml"/>
</Types>
)";

// The entry point of the package: a reader finds the main document and the properties through
// these targets, which are relative to the package root.
constexpr std::string_view kPackageRelationships =
    R"(<?xml version="1.0" encoding="UTF-8" standalone="yes"?>
<Relationships xmlns="http://schemas.openxmlformats.org/package/2006/relationships">
<Relationship Id="rId1" Type="http://schemas.openxmlformats.org/officeDocument/2006/relationships/officeDocument" Target="word/document.xml"/>
<Relationship Id="rId2" Type="http://schemas.openxmlformats.org/package/2006/relationships/metadata/core-properties" Target="docProps/core.xml"/>
</Relationships>
)";

// Belongs to word/document.xml, so its target is relative to word/ and means word/styles.xml.
// Without this link the style ids in the document would have no definitions.
constexpr std::string_view kDocumentRelationships =
    R"(<?xml version="1.0" encoding="UTF-8" standalone="yes"?>
<Relationships xmlns="http://schemas.openxmlformats.org/package/2006/relationships">
<Relationship Id="rId1" Type="http://schemas.openxmlformats.org/officeDocument/2006/relationships/styles" Target="styles.xml"/>
</Relationships>
)";

// Body text in 小四 (12 pt) 宋体 with a two-character first-line indent (given both in
// characters, which Word follows, and in twips for readers that know only those);
// headings in 黑体, without the indent.
constexpr std::string_view kStyles =
    R"(<?xml version="1.0" encoding="UTF-8" standalone="yes"?>
<w:styles xmlns:w="http://schemas.openxmlformats.org/wordprocessingml/2006/main">
<w:docDefaults>
<w:rPrDefault><w:rPr><w:rFonts w:ascii="Times New Roman" w:hAnsi="Times New Roman" w:eastAsia="宋体" w:cs="Times New Roman"/><w:sz w:val="24"/><w:szCs w:val="24"/><w:lang w:val="en-US" w:eastAsia="zh-CN" w:bidi="ar-SA"/></w:rPr></w:rPrDefault>
<w:pPrDefault><w:pPr><w:spacing w:after="0" w:line="360" w:lineRule="auto"/></w:pPr></w:pPrDefault>
</w:docDefaults>
<w:style w:type="paragraph" w:default="1" w:styleId="Normal"><w:name w:val="Normal"/><w:qFormat/><w:pPr><w:ind w:firstLineChars="200" w:firstLine="480"/><w:jc w:val="both"/></w:pPr></w:style>
<w:style w:type="paragraph" w:styleId="Title"><w:name w:val="Title"/><w:basedOn w:val="Normal"/><w:next w:val="Normal"/><w:qFormat/><w:pPr><w:spacing w:before="2400" w:after="480"/><w:ind w:firstLineChars="0" w:firstLine="0"/><w:jc w:val="center"/></w:pPr><w:rPr><w:rFonts w:eastAsia="黑体"/><w:b/><w:sz w:val="44"/><w:szCs w:val="44"/></w:rPr></w:style>
<w:style w:type="paragraph" w:styleId="Subtitle"><w:name w:val="Subtitle"/><w:basedOn w:val="Normal"/><w:next w:val="Normal"/><w:qFormat/><w:pPr><w:ind w:firstLineChars="0" w:firstLine="0"/><w:jc w:val="center"/></w:pPr><w:rPr><w:sz w:val="28"/><w:szCs w:val="28"/></w:rPr></w:style>
<w:style w:type="paragraph" w:styleId="Heading1"><w:name w:val="heading 1"/><w:basedOn w:val="Normal"/><w:next w:val="Normal"/><w:qFormat/><w:pPr><w:keepNext/><w:spacing w:before="240" w:after="360"/><w:ind w:firstLineChars="0" w:firstLine="0"/><w:jc w:val="center"/><w:outlineLvl w:val="0"/></w:pPr><w:rPr><w:rFonts w:eastAsia="黑体"/><w:b/><w:sz w:val="32"/><w:szCs w:val="32"/></w:rPr></w:style>
</w:styles>
)";

// Leaves the body element open. The paragraphs follow, and kDocumentEnd adds the section
// properties, which must be the body's last child, before closing it.
constexpr std::string_view kDocumentStart =
    R"(<?xml version="1.0" encoding="UTF-8" standalone="yes"?>
<w:document xmlns:w="http://schemas.openxmlformats.org/wordprocessingml/2006/main"><w:body>
)";

// A4 with the margins of a Chinese manuscript.
constexpr std::string_view kDocumentEnd =
    R"(<w:sectPr><w:pgSz w:w="11906" w:h="16838"/><w:pgMar w:top="1440" w:right="1800" w:bottom="1440" w:left="1800" w:header="851" w:footer="992" w:gutter="0"/></w:sectPr>
</w:body></w:document>
)";

// One line of text as runs' content: tabs become Word's tab elements.
void appendLine(std::string &out, std::string_view line) {
  // "a\tb" gives a text element, a tab element and a text element. A tab at the end leaves an
  // empty line for the last round, which writes nothing and returns.
  for (;;) {
    auto tab = line.find('\t');
    auto piece = line.substr(0, tab);
    if (!piece.empty()) {
      // Without the preserve attribute, spaces at either end of a piece would be lost, for example
      // those next to a tab.
      out += "<w:t xml:space=\"preserve\">";
      appendEscaped(out, piece);
      out += "</w:t>";
    }
    if (tab == std::string_view::npos)
      return;
    out += "<w:tab/>";
    line.remove_prefix(tab + 1);
  }
}

// `style` is written unescaped and must be one of the style ids in kStyles; `text` is escaped by
// appendLine.
void appendStyled(std::string &out, std::string_view style, std::string_view text,
                  bool newPage = false) {
  out += "<w:p><w:pPr><w:pStyle w:val=\"";
  out += style;
  // Both forms close the style element and the paragraph properties and open the run. The schema
  // fixes the order inside the properties: the style comes before the page break.
  out += newPage ? "\"/><w:pageBreakBefore/></w:pPr><w:r>" : "\"/></w:pPr><w:r>";
  appendLine(out, text);
  out += "</w:r></w:p>\n";
}

// Names no style, so the default one, Normal, applies with its first-line indent. All lines share
// one run with a break between them, so only the first line of the paragraph is indented.
void appendParagraph(std::string &out, const Paragraph &paragraph) {
  out += "<w:p><w:r>";
  for (std::size_t i = 0; i < paragraph.size(); ++i) {
    if (i > 0)
      out += "<w:br/>";
    appendLine(out, paragraph[i]);
  }
  out += "</w:r></w:p>\n";
}

// The creator element is left out when there is no author, rather than written empty.
std::string coreProperties(std::string_view title, std::string_view author) {
  std::string out = R"(<?xml version="1.0" encoding="UTF-8" standalone="yes"?>
<cp:coreProperties xmlns:cp="http://schemas.openxmlformats.org/package/2006/metadata/core-properties" xmlns:dc="http://purl.org/dc/elements/1.1/" xmlns:dcterms="http://purl.org/dc/terms/" xmlns:xsi="http://www.w3.org/2001/XMLSchema-instance">
<dc:title>)";
  appendEscaped(out, title);
  out += "</dc:title>\n";
  if (!author.empty()) {
    out += "<dc:creator>";
    appendEscaped(out, author);
    out += "</dc:creator>\n";
  }
  out += "<dc:language>zh-CN</dc:language>\n</cp:coreProperties>\n";
  return out;
}

} // namespace

Result<std::string> makeDocx(const Book &book) {
  // oneLineTitle may return a view into this buffer, and the next call may overwrite it. Title and
  // author are therefore copied into strings of their own.
  std::string storage;
  std::string title(oneLineTitle(book.title, kUntitledWork, storage));
  std::string author(oneLineTitle(book.author, "", storage));

  std::size_t size = 0;
  for (const auto &chapter : book.chapters)
    size += chapter.text.size() + chapter.title.size();
  std::string document;
  // An estimate to avoid repeated growth: a quarter more for markup and 4096 bytes for the fixed
  // parts. A text of many short paragraphs may exceed it, and the string then grows as usual.
  document.reserve(size + size / 4 + 4096);
  document += kDocumentStart;
  appendStyled(document, "Title", title);
  if (!author.empty())
    appendStyled(document, "Subtitle", author);
  for (const auto &chapter : book.chapters) {
    // The returned view is used up within this call, so the shared buffer can serve the next
    // chapter.
    appendStyled(document, "Heading1", oneLineTitle(chapter.title, kUntitledChapter, storage),
                 true);
    // The paragraphs are views into chapter.text, which must stay unchanged while they are being
    // written.
    for (const auto &paragraph : splitParagraphs(chapter.text))
      appendParagraph(document, paragraph);
  }
  document += kDocumentEnd;

  ZipFile zip;
  // ZipFile stores its first entry uncompressed whatever is asked, so this part is not deflated
  // although the call says so.
  Result<void> r = zip.addDeflated("[Content_Types].xml", kContentTypes);
  // Does nothing once an entry has failed, so `r` keeps the first error for the check below.
  auto add = [&](std::string_view name, std::string_view data) {
    if (r)
      r = zip.addDeflated(name, data);
  };
  add("_rels/.rels", kPackageRelationships);
  add("docProps/core.xml", coreProperties(title, author));
  add("word/_rels/document.xml.rels", kDocumentRelationships);
  add("word/styles.xml", kStyles);
  add("word/document.xml", document);
  if (!r)
    return fail(r.error());
  return zip.finish();
}

} // namespace quor::exporting
