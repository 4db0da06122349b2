// What the exports make of an author's text: which characters an XML file cannot hold,
// how paragraphs and line breaks are found, and escaping that no text can break out of.

#include "export/clean_text.hpp"
#include "export/paragraphs.hpp"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace quor::exporting {
namespace {

// `dropped` counts characters, not bytes: the control case has seven, though U+0085 and U+009F
// take two bytes each in UTF-8. Turning CRLF into LF or a bad byte into U+FFFD is a replacement
// and adds nothing to the count.
TEST(ExportCleanText, DropsOnlyWhatXmlForbidsAndCountsIt) {
  struct Case {
    const char *name;
    std::string in, out;
    std::size_t dropped;
  };
  // The literal with \xff is split because a following "b" would be read as another hex digit. The
  // NUL case gives its length, 3, since the text would otherwise end at the NUL.
  const std::vector<Case> cases = {
      {"emoji, joiners and CJK Extension B are kept", "😀👨‍👩‍👧𠀀𪜀",
       "😀👨‍👩‍👧𠀀𪜀", 0},
      {"markup characters are kept (escaped later)", "<a> & ]]>", "<a> & ]]>", 0},
      {"tab and line feed are kept", "a\tb\nc", "a\tb\nc", 0},
      {"C0 controls, DEL and C1 controls are dropped", "a\x01\x08\x0b\x1f\x7f\u0085\u009fb", "ab",
       7},
      {"noncharacters are dropped", "a\uFFFE\uFFFF\uFDD0\U0001FFFEb", "ab", 4},
      {"CRLF and CR become LF", "a\r\nb\rc", "a\nb\nc", 0},
      {"an invalid byte becomes U+FFFD",
       "a\xff"
       "b",
       "a\uFFFDb", 0},
      {"NUL is dropped", std::string("a\0b", 3), "ab", 1},
  };
  for (const auto &c : cases) {
    SCOPED_TRACE(c.name);
    auto r = cleanText(c.in);
    EXPECT_EQ(r.text, c.out);
    EXPECT_EQ(r.dropped, c.dropped);
  }
}

TEST(ExportCleanText, EscapingLeavesNoMarkupAndNoCDataEnd) {
  // An entity already in the text is taken as plain characters, so "&amp;" becomes "&amp;amp;".
  // Escaping ">" is what breaks up "]]>". The apostrophe stays as it is, so the result suits
  // double-quoted attributes only.
  EXPECT_EQ(escaped("<p a=\"1\">&amp; ]]> 'x'</p>"),
            "&lt;p a=&quot;1&quot;&gt;&amp;amp; ]]&gt; 'x'&lt;/p&gt;");
}

TEST(ExportParagraphs, BlankLinesSeparateParagraphsAndLineBreaksStay) {
  struct Case {
    const char *name;
    std::string in;
    std::vector<std::vector<std::string>> out;
  };
  // The ideographic space U+3000 counts as white space, both for blank lines and for the indent.
  // Only a paragraph's first line loses its indent; the two blanks before 乙 stay.
  const std::vector<Case> cases = {
      {"empty text has no paragraph", "", {}},
      {"white space only has no paragraph", " \n\u3000\n\t", {}},
      {"one line", "甲", {{"甲"}}},
      {"single line breaks stay in the paragraph", "甲\n乙\n丙", {{"甲", "乙", "丙"}}},
      {"blank lines separate, however many", "甲\n\n\n乙\n \n丙", {{"甲"}, {"乙"}, {"丙"}}},
      {"the typed indent of the first line is left out", "\u3000\u3000甲\n  乙", {{"甲", "  乙"}}},
      {"leading and trailing blank lines", "\n\n甲\n\n", {{"甲"}}},
  };
  for (const auto &c : cases) {
    SCOPED_TRACE(c.name);
    // Copied into plain vectors of strings so that it compares directly with the table.
    std::vector<std::vector<std::string>> got;
    for (const auto &p : splitParagraphs(c.in))
      got.emplace_back(p.begin(), p.end());
    EXPECT_EQ(got, c.out);
  }
}

TEST(ExportParagraphs, TitlesFitOnOneLine) {
  std::string storage;
  // A line break inside the title becomes one space and the ends are trimmed. A title of white
  // space only gives way to the second argument.
  EXPECT_EQ(oneLineTitle("  第一章\n开端 ", "x", storage), "第一章 开端");
  EXPECT_EQ(oneLineTitle(" \n ", "未命名章节", storage), "未命名章节");
  EXPECT_EQ(oneLineTitle("第二章", "x", storage), "第二章");
}

} // namespace
} // namespace quor::exporting
