// The export routes through a real listener: the files' containers read back with the
// archive library (the EPUB's first entry exactly as its container format demands), every
// character an author can type in the files, the chapters of long and empty works, the
// refusals, and a workspace left as it was.

#include "desktop/routes.hpp"
#include "support/raw_http.hpp"
#include "support/test_server.hpp"
#include "support/test_support.hpp"
#include "workspace/store.hpp"

#include <archive.h>
#include <archive_entry.h>
#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include <map>
#include <memory>
#include <string>
#include <vector>

namespace quor {
namespace {

using test::rawRequest;
using test::RawResponse;

// Joined emoji, characters beyond the 16-bit range, markup, an entity that is already escaped, the
// end mark of a CDATA section and quotes. The text &amp; has to come out as &amp;amp;, or a reader
// would show a bare ampersand.
const std::string kHostile = "😀👨‍👩‍👧 𠀀𪜀 <b>&amp; ]]> \"q\"";

struct Entry {
  std::string name, data;
};

// The entries in their order, read with the archive library; nothing when unreadable.
std::vector<Entry> readZip(const std::string &bytes) {
  std::vector<Entry> out;
  // The deleter frees the reader on each way out, the early returns included.
  std::unique_ptr<archive, int (*)(archive *)> a(archive_read_new(), archive_read_free);
  archive_read_support_format_zip(a.get());
  if (archive_read_open_memory(a.get(), bytes.data(), bytes.size()) != ARCHIVE_OK)
    return {};
  archive_entry *e = nullptr;
  int r;
  while ((r = archive_read_next_header(a.get(), &e)) == ARCHIVE_OK) {
    Entry entry{archive_entry_pathname(e), {}};
    char buf[65536];
    la_ssize_t n;
    // archive_read_data gives the number of bytes, 0 at the end of the entry and a negative value
    // on failure. The loop stops on both of the last two, so the sign is checked afterwards.
    while ((n = archive_read_data(a.get(), buf, sizeof buf)) > 0)
      entry.data.append(buf, static_cast<std::size_t>(n));
    if (n < 0)
      return {};
    out.push_back(std::move(entry));
  }
  // Only a regular end of the archive counts. Damage found late discards the entries already read,
  // so a half-readable file cannot pass.
  return r == ARCHIVE_EOF ? out : std::vector<Entry>{};
}

// The order is lost and a repeated name keeps its last data. Looking up a missing name with []
// gives an empty string, so a search in it fails the check without a crash.
std::map<std::string, std::string> byName(const std::vector<Entry> &entries) {
  std::map<std::string, std::string> m;
  for (const auto &e : entries)
    m[e.name] = e.data;
  return m;
}

std::string bookJSON(const std::vector<std::pair<std::string, std::string>> &chapters,
                     const std::string &title = "书名", const std::string &author = "作者") {
  // The library escapes quotes and control characters such as \x01 when it dumps, so hostile text
  // can be passed in as it is.
  nlohmann::json j = {{"title", title}, {"author", author}, {"chapters", nlohmann::json::array()}};
  for (const auto &[t, text] : chapters)
    j["chapters"].push_back({{"title", t}, {"text", text}});
  return j.dump();
}

// Counts matches that do not overlap, since each search starts behind the last match. The text
// looked for must not be empty, or the search would not move on.
std::size_t count(const std::string &s, const std::string &what) {
  std::size_t n = 0;
  for (auto at = s.find(what); at != std::string::npos; at = s.find(what, at + what.size()))
    ++n;
  return n;
}

// A server with the export routes over a newly opened workspace store in a temporary directory,
// built anew for each test.
class ExportRoutes : public ::testing::Test {
protected:
  ExportRoutes() {
    auto s = workspace::Store::open(dir_.path() / workspace::kDatabaseFileName);
    // ASSERT macros cannot be used in a constructor, so a store that fails to open is reported by
    // throwing.
    if (!s)
      throw std::runtime_error(s.error().text());
    store_ = std::move(*s);
    desktop::DesktopParts parts;
    // The routes get a plain pointer; the fixture keeps ownership and must outlive the server's
    // use of it.
    parts.store = store_.get();
    http_ = std::make_unique<test::TestServer>(desktop::desktopRoutes(parts));
  }
  RawResponse post(const std::string &path, const std::string &body) {
    return rawRequest(http_->port(), "POST", path, {"Content-Type: application/json"}, body);
  }

  // The order matters: members are destroyed in reverse, so the server goes before the store it
  // points to, and the store before the directory that holds its database.
  test::TempDir dir_;
  std::unique_ptr<workspace::Store> store_;
  std::unique_ptr<test::TestServer> http_;
};

TEST_F(ExportRoutes, EpubIsAContainerReadersRecogniseWithEveryCharacterKept) {
  auto r =
      post("/api/export/epub",
           bookJSON({{"第一章 " + kHostile, "　　第一段" + kHostile + "\n第二行\x01\n\n第二段"},
                     {"", ""}},
                    "书 <名> & ]]>"));
  ASSERT_EQ(r.status, 200) << r.body;
  EXPECT_EQ(r.header("Content-Type"), "application/epub+zip");
  EXPECT_TRUE(r.header("Content-Disposition").starts_with("attachment;"));
  // The one dropped character is \x01, which XML 1.0 cannot hold even as an escape. The markup
  // characters are escaped, not dropped.
  EXPECT_EQ(r.header("X-Dropped-Characters"), "1");
  // The container's magic number: "mimetype" stored first, its content at byte 38.
  ASSERT_GT(r.body.size(), 58u);
  EXPECT_EQ(r.body.substr(0, 4), "PK\x03\x04");
  // The explicit length is needed, because a plain literal would end at its first zero byte. Bytes
  // 8 and 9 of a ZIP entry's header hold the compression method, bytes 28 and 29 the length of the
  // extra field.
  EXPECT_EQ(r.body.substr(8, 2), std::string("\0\0", 2)) << "stored, not compressed";
  EXPECT_EQ(r.body.substr(28, 2), std::string("\0\0", 2)) << "no extra field";
  // The name follows the 30 fixed header bytes. Its 8 characters and the 20 of the content make
  // 28, and an extra field would push the content away from byte 38.
  EXPECT_EQ(r.body.substr(30, 28), "mimetypeapplication/epub+zip");

  auto entries = readZip(r.body);
  ASSERT_FALSE(entries.empty()) << "the archive library reads the whole file";
  EXPECT_EQ(entries[0].name, "mimetype");
  auto files = byName(entries);
  ASSERT_TRUE(files.count("META-INF/container.xml"));
  const auto &opf = files["OEBPS/content.opf"];
  EXPECT_NE(opf.find("<dc:title>书 &lt;名&gt; &amp; ]]&gt;</dc:title>"), std::string::npos);
  EXPECT_NE(opf.find("<dc:creator>作者</dc:creator>"), std::string::npos);
  EXPECT_NE(opf.find("<dc:language>zh-CN</dc:language>"), std::string::npos);
  // A single newline becomes a line break and a blank line starts a new paragraph. The two wide
  // spaces that open the source text are gone.
  const auto &first = files["OEBPS/chapter-0001.xhtml"];
  EXPECT_NE(first.find("<p>第一段😀👨‍👩‍👧 𠀀𪜀 &lt;b&gt;&amp;amp; ]]&gt; "
                       "&quot;q&quot;<br/>第二行</p>\n"
                       "<p>第二段</p>"),
            std::string::npos)
      << first;
  EXPECT_EQ(first.find('\x01'), std::string::npos);
  EXPECT_NE(files["OEBPS/chapter-0002.xhtml"].find("<h1>未命名章节</h1>"), std::string::npos);
  const auto &nav = files["OEBPS/nav.xhtml"];
  EXPECT_EQ(count(nav, "<li>"), 2u);
  EXPECT_NE(files["OEBPS/title.xhtml"].find("书 &lt;名&gt; &amp; ]]&gt;"), std::string::npos);

  // A lone surrogate escape, which no UTF-8 file can hold, becomes U+FFFD.
  auto lone = post("/api/export/epub", R"({"chapters":[{"title":"a","text":"x\ud800y"}]})");
  // The body is written by hand as a raw string, so that the escape itself reaches the service's
  // parser.
  ASSERT_EQ(lone.status, 200);
  EXPECT_NE(byName(readZip(lone.body))["OEBPS/chapter-0001.xhtml"].find("<p>x\uFFFDy</p>"),
            std::string::npos);
}

TEST_F(ExportRoutes, DocxHasAHeadingPerChapterAndParagraphsAsWritten) {
  auto r = post("/api/export/docx",
                bookJSON({{"第一章", "甲\t乙\n丙\n\n丁"}, {"第二章", ""}, {"第三章", kHostile}}));
  ASSERT_EQ(r.status, 200) << r.body;
  EXPECT_EQ(r.header("Content-Type"),
            "application/vnd.openxmlformats-officedocument.wordprocessingml.document");
  EXPECT_EQ(r.header("X-Dropped-Characters"), "0");
  auto files = byName(readZip(r.body));
  ASSERT_TRUE(files.count("[Content_Types].xml"));
  ASSERT_TRUE(files.count("word/styles.xml"));
  const auto &doc = files["word/document.xml"];
  // The empty second chapter counts too, and each heading, the first included, starts a new page.
  EXPECT_EQ(count(doc, "<w:pStyle w:val=\"Heading1\"/><w:pageBreakBefore/>"), 3u);
  // One paragraph stays one run: the tab and the single newline become elements between the pieces
  // of text.
  EXPECT_NE(doc.find("<w:p><w:r><w:t xml:space=\"preserve\">甲</w:t><w:tab/>"
                     "<w:t xml:space=\"preserve\">乙</w:t><w:br/>"
                     "<w:t xml:space=\"preserve\">丙</w:t></w:r></w:p>"),
            std::string::npos)
      << doc;
  EXPECT_NE(doc.find("&lt;b&gt;&amp;amp; ]]&gt; &quot;q&quot;"), std::string::npos);
  const auto &styles = files["word/styles.xml"];
  EXPECT_NE(styles.find("w:firstLineChars=\"200\""), std::string::npos);
  EXPECT_NE(styles.find("w:eastAsia=\"宋体\""), std::string::npos);
  EXPECT_NE(styles.find("<w:name w:val=\"heading 1\"/>"), std::string::npos);
}

TEST_F(ExportRoutes, LongChaptersAndLongWorksExportWhole) {
  std::string longText;
  // size() counts bytes. A sentence takes 9 bytes of Chinese, its number and two newlines, so the
  // first one is 12 bytes long.
  for (int i = 0; longText.size() < 600000; ++i)
    longText += "第" + std::to_string(i) + "句。\n\n";
  std::vector<std::pair<std::string, std::string>> many;
  // Chapter 250 has a title but no text, and must not vanish from the totals.
  for (int i = 1; i <= 500; ++i)
    many.emplace_back("第" + std::to_string(i) + "章", i == 250 ? "" : "正文" + std::to_string(i));
  struct Case {
    const char *name;
    std::string body;
    std::size_t chapters;
  };
  const std::vector<Case> cases = {
      {"a chapter of 200,000 characters", bookJSON({{"长章", longText}}), 1},
      {"a work of 500 chapters, one empty", bookJSON(many), 500},
  };
  for (const auto &c : cases) {
    SCOPED_TRACE(c.name);
    auto epub = post("/api/export/epub", c.body);
    ASSERT_EQ(epub.status, 200);
    auto files = byName(readZip(epub.body));
    // Six entries come with any book, so one chapter makes 7 and 500 make 506. As byName merges
    // equal names, this also shows that no two chapters share a file name.
    EXPECT_EQ(files.size(), 6 + c.chapters);
    EXPECT_EQ(count(files["OEBPS/nav.xhtml"], "<li>"), c.chapters);
    auto docx = post("/api/export/docx", c.body);
    ASSERT_EQ(docx.status, 200);
    auto doc = byName(readZip(docx.body))["word/document.xml"];
    EXPECT_EQ(count(doc, "w:val=\"Heading1\""), c.chapters);
    if (c.chapters == 1) {
      const auto &chapter = files["OEBPS/chapter-0001.xhtml"];
      // Each sentence ends in a blank line, so the number of blank lines is the number of
      // paragraphs, and the last one must not add an empty paragraph.
      EXPECT_EQ(count(chapter, "<p>"), count(longText, "\n\n"));
      EXPECT_NE(chapter.find("<p>第0句。</p>"), std::string::npos);
      // Headings open with paragraph properties, so this start matches body paragraphs and leaves
      // them out.
      EXPECT_EQ(count(doc, "<w:p><w:r>"), count(longText, "\n\n"));
    }
  }
}

TEST_F(ExportRoutes, RefusesWhatItCannotExportAndLeavesTheWorkspaceAlone) {
  // The filler alone is 20 MiB, and the JSON around it takes the body beyond that. The refusal is
  // the same 400 as for malformed JSON.
  std::string overLimit = R"({"title":"x","chapters":[{"title":"a","text":")" +
                          std::string(20 * 1024 * 1024, 'x') + "\"}]}";
  struct Case {
    const char *name;
    std::string path, body;
    int status;
    std::string error;
  };
  const std::vector<Case> cases = {
      {"malformed JSON", "/api/export/epub", "{\"title\":", 400, "请求体不是合法 JSON"},
      {"chapters of the wrong type", "/api/export/docx", R"({"chapters":"x"})", 400,
       "请求体不是合法 JSON"},
      {"no chapters", "/api/export/docx", R"({"title":"x","chapters":[]})", 400,
       "没有可导出的章节"},
      {"over the body limit", "/api/export/epub", overLimit, 400, "请求体不是合法 JSON"},
  };
  for (const auto &c : cases) {
    SCOPED_TRACE(c.name);
    auto r = post(c.path, c.body);
    EXPECT_EQ(r.status, c.status);
    EXPECT_EQ(r.header("Content-Type"), "application/json; charset=utf-8");
    EXPECT_EQ(r.body, nlohmann::json({{"error", c.error}}).dump() + "\n");
  }
  auto get = rawRequest(http_->port(), "GET", "/api/export/epub");
  EXPECT_EQ(get.status, 405);
  EXPECT_EQ(get.header("Allow"), "POST");

  // An export that succeeds comes before the look at the store, so the check covers real work and
  // not just refusals.
  ASSERT_EQ(post("/api/export/epub", bookJSON({{"一", "二"}})).status, 200);
  auto status = store_->status();
  ASSERT_TRUE(status.has_value());
  EXPECT_EQ(status->count, 0);
  auto current = store_->currentInfo();
  ASSERT_TRUE(current.has_value());
  // The outer value says that the query worked, the inner one whether a work is open.
  EXPECT_FALSE(current->has_value());
}

} // namespace
} // namespace quor
