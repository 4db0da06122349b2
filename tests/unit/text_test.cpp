/*
 * Checks the UTF-8 helpers for white space, decoding, clipping and letter case against tables of
 * inputs and expected results. The tables share one view of broken input: a byte that is not part
 * of a valid sequence counts as one character and decodes to U+FFFD, while trimming and
 * lowercasing pass it through unchanged. Clipping trims first and then counts characters, so the
 * trimming and counting tables also explain the clipping ones. No state is carried from one test
 * to the next.
 */
#include "text/utf8.hpp"

#include <gtest/gtest.h>

#include <string>
#include <string_view>
#include <vector>

namespace quor::text {
namespace {

struct TrimCase {
  std::string in;
  std::string want;
};

TEST(TextTrim, Table) {
  const std::vector<TrimCase> cases = {
      {"", ""},
      {"   ", ""},
      {"  a b  ", "a b"},
      {"\t\n\v\f\r x \r\n", "x"},
      {"\u3000全角空格\u3000", "全角空格"},
      {"\u0085next line\u0085", "next line"},
      {"\u00a0nbsp\u00a0", "nbsp"},
      {"\u2028\u2029\u202f\u205f\u1680\u2000\u200a 内容 \u3000", "内容"},
      {"\u200b零宽\u200b", "\u200b零宽\u200b"}, // U+200B is not white space
      {"\xff x \xff", "\xff x \xff"},           // bad bytes are not white space
      {" \xe3\x80", "\xe3\x80"},                // a cut U+3000 is not white space
  };
  for (const auto &c : cases)
    EXPECT_EQ(trimSpace(c.in), c.want) << "input: " << c.in;
  EXPECT_EQ(trimLeftSpace("\u3000 a \u3000"), "a \u3000");
  EXPECT_EQ(trimRightSpace("\u3000 a \u3000"), "\u3000 a");
}

// The samples from the run U+2000 to U+200A cover its two ends and its middle. U+200B, the very
// next code point, must already be refused.
TEST(TextSpace, Characters) {
  for (char32_t c :
       {U'\t', U'\n', U'\v', U'\f', U'\r', U' ', U'\u0085', U'\u00a0', U'\u1680', U'\u2000',
        U'\u2005', U'\u200a', U'\u2028', U'\u2029', U'\u202f', U'\u205f', U'\u3000'})
    EXPECT_TRUE(isSpace(c)) << static_cast<unsigned>(c);
  for (char32_t c : {U'a', U'\u200b', U'\ufeff', U'\u0000', U'\u00b7', U'\ufffd'})
    EXPECT_FALSE(isSpace(c)) << static_cast<unsigned>(c);
}

TEST(TextRunes, DecodeAndCount) {
  struct Case {
    std::string in;
    std::size_t count;
    // The count alone cannot tell a real U+FFFD from a bad byte, since both count as one
    // character. Only this flag separates them.
    bool valid;
  };
  const std::vector<Case> cases = {
      {"", 0, true},
      {"abc", 3, true},
      {"澄篇", 2, true},
      {"😀", 1, true},
      {"a\xffz", 3, false},
      {"\xe6\xbe", 2, false},         // a cut 3-byte sequence: two bad bytes
      {"\xc0\xaf", 2, false},         // overlong
      {"\xed\xa0\x80", 3, false},     // surrogate
      {"\xf4\x90\x80\x80", 4, false}, // above U+10FFFF
      {"\xef\xbf\xbd", 1, true},      // a real U+FFFD
  };
  for (const auto &c : cases) {
    EXPECT_EQ(countRunes(c.in), c.count) << c.in;
    EXPECT_EQ(isValidUTF8(c.in), c.valid) << c.in;
  }
  // Receives the number of bytes used: 3 for a whole character, 1 for a bad byte so that decoding
  // resumes at the next one, and 0 at the end. A loop that advances by it must therefore test for
  // the end itself.
  std::size_t size = 0;
  EXPECT_EQ(decodeRune("澄", 0, size), U'澄');
  EXPECT_EQ(size, 3u);
  EXPECT_EQ(decodeRune("\xe6\xbe", 0, size), U'\ufffd');
  EXPECT_EQ(size, 1u);
  EXPECT_EQ(decodeRune("ab", 2, size), U'\ufffd');
  EXPECT_EQ(size, 0u);
}

TEST(TextRunes, AppendAndValid) {
  std::string out;
  appendRune(out, U'a');
  appendRune(out, U'é');
  appendRune(out, U'篇');
  appendRune(out, U'😀');
  // A surrogate has no UTF-8 form, so U+FFFD is appended in its place.
  appendRune(out, 0xD800);
  EXPECT_EQ(out, "aé篇😀\ufffd");
  // The literal is split because a b directly after \xfe would be read as another hex digit of the
  // escape.
  EXPECT_EQ(toValidUTF8("a\xff\xfe"
                        "b\xe6\xbe"),
            "a\ufffd\ufffdb\ufffd\ufffd");
  EXPECT_EQ(toValidUTF8("澄篇"), "澄篇");
}

TEST(TextClip, Table) {
  struct Case {
    std::string in;
    // The limit counts characters and leaves out the marker, so "abcd" cut to 3 gives four
    // characters with the ellipsis. Bad bytes turn into U+FFFD only when something is cut off.
    std::size_t n;
    std::string want;
  };
  const std::vector<Case> cases = {
      {"", 3, ""},
      {"  abc  ", 3, "abc"}, // exactly n: no marker, still trimmed
      {"abcd", 3, "abc…"},   // n + 1
      {"澄篇文本", 4, "澄篇文本"},
      {"澄篇文本！", 4, "澄篇文本…"},
      {"\u3000澄篇\u3000", 2, "澄篇"},
      {"ab\xff", 3, "ab\xff"}, // short enough: returned as it is
      {"a\xff"
       "cd",
       2, "a\ufffd…"},
      {"abc", 0, "…"},
  };
  for (const auto &c : cases)
    EXPECT_EQ(clip(c.in, c.n), c.want) << c.in << " / " << c.n;
}

// Keeps the last n characters and, unlike clip, adds no marker, so a limit of 0 gives an empty
// string.
TEST(TextClipTail, Table) {
  struct Case {
    std::string in;
    std::size_t n;
    std::string want;
  };
  const std::vector<Case> cases = {
      {"", 3, ""},
      {"  abc  ", 3, "abc"},
      {"abcd", 3, "bcd"},
      {"\u3000第一章澄篇\u3000", 2, "澄篇"},
      {"澄篇", 2, "澄篇"},
      {"\xff"
       "ab",
       3,
       "\xff"
       "ab"}, // short enough: returned as it is
      {"x\xff"
       "ab",
       3, "\ufffdab"},
      {"abc", 0, ""},
  };
  for (const auto &c : cases)
    EXPECT_EQ(clipTail(c.in, c.n), c.want) << c.in << " / " << c.n;
}

// Each character is mapped by itself: the last letter of "ΣΑΣ" becomes σ, not the ς that Greek
// spelling uses at the end of a word.
TEST(TextCase, ToLower) {
  struct Case {
    std::string in;
    std::string want;
  };
  const std::vector<Case> cases = {
      {"ABC def", "abc def"},           {"ÀÉÎ", "àéî"},       {"ΣΑΣ", "σασ"}, {"ДОМ", "дом"},
      {"澄篇 Quorvel", "澄篇 quorvel"}, {"A\xffZ", "a\xffz"}, // bad bytes kept
  };
  for (const auto &c : cases)
    EXPECT_EQ(toLower(c.in), c.want) << c.in;
}

// Lowercasing both sides would not be enough, as ς and σ are both lower case already yet must
// match. Byte lengths prove nothing either: "k" has one byte and the Kelvin sign three.
TEST(TextCase, EqualFold) {
  struct Case {
    std::string a, b;
    bool want;
  };
  const std::vector<Case> cases = {
      {"", "", true},
      {"projectTitle", "PROJECTTITLE", true},
      {"projectTitle", "projecttitle", true},
      {"projectTitle", "projectTitl", false},
      {"Straße", "STRASSE", false}, // simple folding only
      {"k", "\u212a", true},        // Kelvin sign
      {"s", "\u017f", true},        // long s
      {"σ", "ς", true},
      {"Σ", "ς", true},
      {"Ǆ", "ǅ", true},
      {"ÀB", "àb", true},
      {"澄", "澄", true},
      {"澄", "篇", false},
      {"a", "b", false},
  };
  for (const auto &c : cases)
    EXPECT_EQ(equalFold(c.a, c.b), c.want) << c.a << " vs " << c.b;
}

TEST(TextMisc, PickAndSlashes) {
  // The first string that is not empty wins. Nothing is trimmed, so a single space counts as a
  // value.
  EXPECT_EQ(pick({"", "", "b", "c"}), "b");
  EXPECT_EQ(pick({"", ""}), "");
  EXPECT_EQ(pick({" ", "x"}), " ");
  EXPECT_EQ(trimTrailingSlashes("https://a/b///"), "https://a/b");
  EXPECT_EQ(trimTrailingSlashes("///"), "");
  EXPECT_EQ(trimTrailingSlashes("a"), "a");
}

} // namespace
} // namespace quor::text
