/*
 * Checks that JSON is written, scanned, compacted and bound to records by rules that agree with
 * each other. The writer and the compactor both escape <, >, & and the separators U+2028 and
 * U+2029, and the scanner and the reader share one depth limit. Whole-text and piecewise
 * compaction run over the same two tables, so a case added there tests both. Two small records,
 * one nested in the other, carry the binding tests.
 */
#include "json/compactor.hpp"
#include "json/json.hpp"
#include "json/reader.hpp"
#include "json/scanner.hpp"
#include "json/stream_compactor.hpp"
#include "json/writer.hpp"

#include <gtest/gtest.h>

#include <cstdint>
#include <string>
#include <vector>

namespace quor::json {
namespace {

// ---- writer ----

TEST(JsonWriter, StringEscapes) {
  struct Case {
    std::string in;
    std::string want;
  };
  // Invalid UTF-8 is replaced byte by byte: "\xe6\xbe", a three-byte character cut short, gives
  // two U+FFFD. DEL and "/" are written as they are. The control-character case gives its length,
  // 4, because it starts with a NUL.
  const std::vector<Case> cases = {
      {"plain", R"("plain")"},
      {"<a href=\"x\">&</a>", R"("\u003ca href=\"x\"\u003e\u0026\u003c/a\u003e")"},
      {"line\u2028para\u2029end", R"("line\u2028para\u2029end")"},
      {"back\\slash/", R"("back\\slash/")"},
      {"\b\f\n\r\t", R"("\b\f\n\r\t")"},
      {std::string("\x00\x01\x1f\x7f", 4), "\"\\u0000\\u0001\\u001f\x7f\""},
      {"a\xff"
       "b",
       R"("a\ufffdb")"},
      {"\xe6\xbe", R"("\ufffd\ufffd")"},
      {"澄篇😀", "\"澄篇😀\""},
  };
  for (const auto &c : cases) {
    std::string out;
    appendString(out, c.in);
    EXPECT_EQ(out, c.want) << c.in;
  }
}

TEST(JsonWriter, Numbers) {
  struct Case {
    double in;
    std::string want;
  };
  // Plain digits are used from 1e-6 up to but not including 1e21, and an exponent outside that
  // range: 1e20 is written with all 21 digits, 1e21 as "1e+21". Negative zero keeps its sign. 0.1
  // and 0.30000000000000004 show that just enough digits are written to read the same double back.
  const std::vector<Case> cases = {
      {1.0, "1"},
      {0.1, "0.1"},
      {-0.0, "-0"},
      {0.0, "0"},
      {1e21, "1e+21"},
      {1e20, "100000000000000000000"},
      {1e-7, "1e-7"},
      {1e-6, "0.000001"},
      {1.5e-10, "1.5e-10"},
      {123.456, "123.456"},
      {-2.5, "-2.5"},
      {1e100, "1e+100"},
      {0.30000000000000004, "0.30000000000000004"},
  };
  for (const auto &c : cases) {
    std::string out;
    appendNumber(out, c.in);
    EXPECT_EQ(out, c.want) << c.in;
  }
}

TEST(JsonWriter, Values) {
  // Members come out in the order they were added, "zeta" before "alpha"; sorting is a separate
  // step.
  Json v = Json::object();
  v["zeta"] = 1;
  v["alpha"] = Json::array({true, false, nullptr, -3, 2.0, "x"});
  // The largest 64-bit unsigned value, 2^64-1. A double could not hold it exactly, so it has to be
  // kept and written as an integer.
  v["big"] = std::uint64_t{18446744073709551615u};
  EXPECT_EQ(encode(v),
            R"({"zeta":1,"alpha":[true,false,null,-3,2,"x"],"big":18446744073709551615})");
  EXPECT_EQ(encodeLine(Json::object()), "{}\n");
  EXPECT_EQ(encodeLine(Json::array()), "[]\n");
  EXPECT_EQ(encode(Json("<")), "\"\\u003c\"");
}

TEST(JsonWriter, SortKeys) {
  // Names sort by their bytes: "B" (0x42) before "a" (0x61), and "é", whose first byte is 0xC3,
  // last. The sort also reaches objects inside arrays, as the one under "y" shows.
  Json v = Json::parse(R"({"b":1,"a":{"z":1,"y":[{"d":1,"c":2}]},"B":3,"é":4})");
  sortKeys(v);
  EXPECT_EQ(encode(v), R"({"B":3,"a":{"y":[{"c":2,"d":1}],"z":1},"b":1,"é":4})");
}

// ---- scanner ----

TEST(JsonScanner, FirstValue) {
  struct Case {
    std::string in;
    ScanStatus status;
    // Byte offsets, with `end` one past the value; compared only when the status is Ok.
    std::size_t begin, end;
  };
  // Incomplete means that more input could still finish the value, as with "tru" or "1."; Syntax
  // means that nothing could, as with "nul!" or "1.x". What follows a finished value is not looked
  // at: "  [1, 2] [3]" skips two blanks and gives the six bytes from 2 to 8. Bytes that are not
  // valid UTF-8 pass inside a string.
  const std::vector<Case> cases = {
      {"{} trailing garbage", ScanStatus::Ok, 0, 2},
      {"  [1, 2] [3]", ScanStatus::Ok, 2, 8},
      {"\"a\\\"b\"x", ScanStatus::Ok, 0, 6},
      {"12", ScanStatus::Ok, 0, 2},
      {"0123", ScanStatus::Ok, 0, 1}, // a value "0" followed by something else
      {"true false", ScanStatus::Ok, 0, 4},
      {"", ScanStatus::Empty, 0, 0},
      {" \r\n\t", ScanStatus::Empty, 0, 0},
      {"{\"a\":", ScanStatus::Incomplete, 0, 0},
      {"[1,", ScanStatus::Incomplete, 0, 0},
      {"\"abc", ScanStatus::Incomplete, 0, 0},
      {"tru", ScanStatus::Incomplete, 0, 0},
      {"1.", ScanStatus::Incomplete, 0, 0},
      {"{a:1}", ScanStatus::Syntax, 0, 0},
      {"[1,]", ScanStatus::Syntax, 0, 0},
      {"{\"a\":1,}", ScanStatus::Syntax, 0, 0},
      {"\"\\x\"", ScanStatus::Syntax, 0, 0},
      {"\"\\u12G4\"", ScanStatus::Syntax, 0, 0},
      {"\"a\nb\"", ScanStatus::Syntax, 0, 0},
      {"-x", ScanStatus::Syntax, 0, 0},
      {"01.x", ScanStatus::Ok, 0, 1},
      {"1.x", ScanStatus::Syntax, 0, 0},
      {"nul!", ScanStatus::Syntax, 0, 0},
      {"\"\xff\xfe\"", ScanStatus::Ok, 0, 4},
  };
  for (const auto &c : cases) {
    auto r = scanFirstValue(c.in);
    EXPECT_EQ(r.status, c.status) << c.in;
    if (c.status == ScanStatus::Ok) {
      EXPECT_EQ(r.span.begin, c.begin) << c.in;
      EXPECT_EQ(r.span.end, c.end) << c.in;
    }
  }
}

TEST(JsonScanner, DepthLimit) {
  std::string ok(kMaxDepth, '[');
  ok += std::string(kMaxDepth, ']');
  EXPECT_EQ(scanFirstValue(ok).status, ScanStatus::Ok);
  // Just as well balanced as the text above, so one level too many is all that is wrong with it.
  std::string deep(kMaxDepth + 1, '[');
  deep += std::string(kMaxDepth + 1, ']');
  EXPECT_EQ(scanFirstValue(deep).status, ScanStatus::TooDeep);
}

TEST(JsonScanner, FindMember) {
  struct Case {
    std::string object;
    std::string name;
    std::optional<std::string> want;
  };
  const std::vector<Case> cases = {
      {R"({"data":{"a":[1,2]},"b":2})", "data", R"({"a":[1,2]})"},
      {R"({"x":{"data":1},"data" : "top" })", "data", R"("top")"}, // nested name ignored
      {R"({"x":{"data":1}})", "data", std::nullopt},
      {R"({"DATA":1,"data":2})", "data", "2"}, // last wins
      {R"({"data":1,"Data":2})", "data", "2"}, // last wins, folded too
      {R"({"data":1,"Data":2,"other":3})", "DATA", "2"},
      {R"({"d\u0061ta":[ 1 , 2 ]})", "data", "[ 1 , 2 ]"}, // escaped name
      {R"({"\"q\"":true})", "\"q\"", "true"},
      {R"({})", "data", std::nullopt},
      {R"(  {"data":null}  )", "data", "null"},
  };
  for (const auto &c : cases) {
    auto r = findMember(c.object, c.name);
    // The result has two layers: an error when the text is not a complete object, and an empty
    // optional when the object is sound but lacks the name.
    ASSERT_TRUE(r.has_value()) << c.object << ": " << r.error().message;
    if (!c.want) {
      EXPECT_FALSE(r->has_value()) << c.object;
      continue;
    }
    ASSERT_TRUE(r->has_value()) << c.object;
    // The span points into the original text, so the value keeps its own spacing, as in "[ 1 , 2
    // ]".
    EXPECT_EQ(c.object.substr((*r)->begin, (*r)->end - (*r)->begin), *c.want) << c.object;
  }
  for (std::string bad : {"[1]", "", "{\"a\":}", "{\"a\":1", "\"x\""})
    EXPECT_FALSE(findMember(bad, "a").has_value()) << bad;
}

// ---- compactor ----

struct CompactCase {
  std::string in;
  std::string want;
};

const std::vector<CompactCase> &compactCases() {
  static const std::vector<CompactCase> cases = {
      {" { \"a\" : [ 1 , 2.50 , true ] ,\n\t\"b\" : null } ", R"({"a":[1,2.50,true],"b":null})"},
      {R"({"text":"  spaced  \t out  "})", R"({"text":"  spaced  \t out  "})"},
      {"[\"<b>&</b>\"]", R"(["\u003cb\u003e\u0026\u003c/b\u003e"])"},
      {"\"a\u2028b\u2029c\"", R"("a\u2028b\u2029c")"},
      {R"("\u003c kept \n")", R"("\u003c kept \n")"},
      {"\"澄篇 \xe2\x80\xa6\"", "\"澄篇 \xe2\x80\xa6\""}, // other U+20xx untouched
      {"\"\xe2\x80\"", "\"\xe2\x80\""},                   // a cut separator is copied
      {"\"\xff\"", "\"\xff\""},                           // raw bytes not re-encoded
      {"  42  ", "42"},
      {"[-0.5e+7, 0, 1E2, false]", "[-0.5e+7,0,1E2,false]"},
      // Beyond a double's range: the grammar sets no limit and the editor's own parser
      // reads it (as Infinity), so a stored copy holding one stays restorable.
      {"[1e400, -1e99999]", "[1e400,-1e99999]"},
      {"{\"\\u00e9\\\"\" : {} , \"\" : [ ] }", R"({"\u00e9\"":{},"":[]})"},
      // Five blanks dropped and five bytes of escape added: as long as the text, not it.
      {"[     \"<\"]", R"(["\u003c"])"},
      // Already in the writer's form: nothing to change.
      {R"({"a":[1,{"b":"\u003c \u2028"}],"c":null})",
       R"({"a":[1,{"b":"\u003c \u2028"}],"c":null})"},
  };
  return cases;
}

const std::vector<std::string> &brokenTexts() {
  // Stricter than the scanner about what follows the value: "{} x" and "01" are errors here, while
  // a scan for the first value accepts such text.
  static const std::vector<std::string> texts = {
      "",     "  ", "{",   "[1,]",      "{} x",    "\"a\tb\"",    "[1 2]", "01",
      "[1.]", "-",  "tru", "{\"a\" 1}", "\"\\x\"", "\"\\u12g4\"", "[}",    "{\"a\":1,}"};
  return texts;
}

TEST(JsonCompactor, Table) {
  for (const auto &c : compactCases()) {
    // Text already in `out` shows that the result is added after it and does not replace it.
    std::string out = "prefix:";
    auto r = appendCompact(out, c.in);
    ASSERT_TRUE(r.has_value()) << c.in << ": " << r.error().message;
    EXPECT_EQ(out, "prefix:" + c.want) << c.in;
    // A text is compact just when compacting it would change nothing.
    EXPECT_EQ(isCompact(c.in), c.in == c.want) << c.in;
  }
  for (const std::string &bad : brokenTexts()) {
    std::string out = "keep";
    EXPECT_FALSE(appendCompact(out, bad).has_value()) << bad;
    // A failure leaves no partial output behind, even for "[1,]", where the fault comes after
    // valid input.
    EXPECT_EQ(out, "keep") << bad;
    EXPECT_FALSE(isCompact(bad)) << bad;
  }
}

// Fed in two pieces cut at every offset (inside escapes, numbers, literals and
// multi-byte characters), the output and its measured size match the whole text's.
TEST(JsonCompactor, PiecesCutAnywhereGiveTheSameOutput) {
  for (const auto &c : compactCases()) {
    // Both ends are included, so an empty first piece and an empty second piece are tried too.
    for (std::size_t cut = 0; cut <= c.in.size(); ++cut) {
      SCOPED_TRACE(c.in + " cut at " + std::to_string(cut));
      // One object writes its output and the other only measures, so the size can be known without
      // storing the text.
      StreamCompactor send, measure;
      std::string out;
      const std::string_view in = c.in;
      ASSERT_TRUE(send.feed(in.substr(0, cut), out).has_value());
      ASSERT_TRUE(send.feed(in.substr(cut), out).has_value());
      // The end has to be announced: after "42" more digits could follow, and only here is it
      // known that the number is over.
      ASSERT_TRUE(send.finish().has_value());
      EXPECT_EQ(out, c.want);
      ASSERT_TRUE(measure.measure(in.substr(0, cut)).has_value());
      ASSERT_TRUE(measure.measure(in.substr(cut)).has_value());
      ASSERT_TRUE(measure.finish().has_value());
      EXPECT_EQ(measure.compactedSize(), c.want.size());
      // Equal sizes do not prove equal text: the "[     \"<\"]" case has 10 bytes before and 10
      // after, yet it changed.
      EXPECT_EQ(measure.unchanged(), c.in == c.want);
    }
  }
  for (const std::string &bad : brokenTexts()) {
    for (std::size_t cut = 0; cut <= bad.size(); ++cut) {
      StreamCompactor c;
      std::string out;
      // The error may come from any of the three calls. For "tru" both feeds succeed, as the word
      // could still go on, and only finish() can refuse it.
      bool ok = c.feed(std::string_view(bad).substr(0, cut), out).has_value() &&
                c.feed(std::string_view(bad).substr(cut), out).has_value() &&
                c.finish().has_value();
      EXPECT_FALSE(ok) << bad << " cut at " << cut;
    }
  }
}

TEST(JsonCompactor, LargeDocument) {
  std::string doc = "{\"chapters\":[";
  for (int k = 0; k < 20000; ++k) {
    if (k)
      doc += ", ";
    // Every entry has blanks to drop and angle brackets to escape, so the output both shrinks and
    // grows all along the document.
    doc += "{ \"title\" : \"第" + std::to_string(k) +
           "章 <草稿>\", \"words\" : " + std::to_string(k) + " }";
  }
  doc += "]}";
  std::string out;
  ASSERT_TRUE(appendCompact(out, doc).has_value());
  // Read back to show that the escapes changed only the spelling: the title has its angle brackets
  // again, though the compact text holds no "<".
  auto reparsed = parseFirstValue(out);
  ASSERT_TRUE(reparsed.has_value());
  EXPECT_EQ((*reparsed)["chapters"].size(), 20000u);
  EXPECT_EQ((*reparsed)["chapters"][7]["title"], "第7章 <草稿>");
  EXPECT_EQ(out.find('<'), std::string::npos);
}

// ---- reader ----

struct Inner {
  std::string name;
  int weight = 0;
};

// Outer's `main` and each element of its `items` are bound through this overload. The members are
// chained, and done() gives the result of the whole chain.
Result<void> bindJSON(const Json &v, Inner &r) {
  return Members(v).text("name", r.name).field("weight", r.weight).done();
}

struct Outer {
  // Not empty, so that a member left alone can be told from one set to an empty string.
  std::string projectTitle = "preset";
  bool ok = false;
  std::int64_t count = 0;
  double ratio = 0;
  Json extra;
  Inner main;
  std::vector<Inner> items;
  std::vector<std::string> tags;
};

// Members of the input that are not named here, such as "unknown" in the test below, are passed
// over without an error.
Result<void> bindJSON(const Json &v, Outer &r) {
  return Members(v)
      .text("projectTitle", r.projectTitle)
      .flag("ok", r.ok)
      .field("count", r.count)
      .field("ratio", r.ratio)
      .field("extra", r.extra)
      .field("main", r.main)
      .field("items", r.items)
      .field("tags", r.tags)
      .done();
}

TEST(JsonReader, BindsRecord) {
  Outer o;
  // Text after the first value is ignored. 2.0 is accepted for the integer `count` because it has
  // no fraction. A null inside an array still takes its place, as a default element: items[2] has
  // an empty name and the second tag is "".
  auto r = decode(R"({
    "projectTitle": "澄篇", "ok": true, "count": 2.0, "ratio": 3, "unknown": [1, {"x": 2}],
    "extra": {"any": ["thing"]}, "main": {"name": "甲", "weight": 7},
    "items": [{"name": "a"}, {"NAME": "b", "weight": -1}, null], "tags": ["x", null, "y"]
  } trailing garbage)",
                  o);
  ASSERT_TRUE(r.has_value()) << r.error().message;
  EXPECT_EQ(o.projectTitle, "澄篇");
  EXPECT_TRUE(o.ok);
  EXPECT_EQ(o.count, 2);
  EXPECT_EQ(o.ratio, 3.0);
  EXPECT_EQ(encode(o.extra), R"({"any":["thing"]})");
  EXPECT_EQ(o.main.name, "甲");
  EXPECT_EQ(o.main.weight, 7);
  ASSERT_EQ(o.items.size(), 3u);
  EXPECT_EQ(o.items[0].name, "a");
  // The input spells this member "NAME"; case is ignored in nested records too.
  EXPECT_EQ(o.items[1].name, "b");
  EXPECT_EQ(o.items[1].weight, -1);
  EXPECT_EQ(o.items[2].name, "");
  EXPECT_EQ(o.tags, (std::vector<std::string>{"x", "", "y"}));
}

TEST(JsonReader, MemberMatching) {
  struct Case {
    std::string body;
    std::string want;
  };
  // Members are applied in the order of the text, each match overwriting the one before, so
  // position decides and not how exactly the name matches.
  const std::vector<Case> cases = {
      {R"({"projectTitle":"exact"})", "exact"},
      {R"({"PROJECTTITLE":"folded"})", "folded"},
      {R"({"projecttitle":"a","projectTitle":"b"})", "b"}, // later members win
      {R"({"projectTitle":"b","PROJECTTITLE":"a"})", "a"}, // folded later also wins
      {R"({"projectTitle":null})", "preset"},              // null leaves it
      {R"({})", "preset"},                                 // missing leaves it
      {R"({"project_title":"x"})", "preset"},              // not the same name
      {"{\"projectTitle\":\"bad\xff\"}", "bad\ufffd"},     // bad UTF-8 read as U+FFFD
      {R"({"projectTitle":"\ud800x"})", "\ufffdx"},        // lone surrogate
      {R"({"projectTitle":"\ud83d\ude00"})", "😀"},
  };
  for (const auto &c : cases) {
    Outer o;
    auto r = decode(c.body, o);
    ASSERT_TRUE(r.has_value()) << c.body << ": " << r.error().message;
    EXPECT_EQ(o.projectTitle, c.want) << c.body;
  }
}

TEST(JsonReader, WrongTypes) {
  struct Case {
    std::string body;
    std::string fragment; // expected inside the message
  };
  // A wrong array element is reported under the array's own name: the 1 in "items":[1] gives an
  // error on `items`. The range follows the target's type: 3000000000 is above an int's
  // 2147483647, and 1e30 is far above what 64 bits hold. A body that is itself an array has no
  // member to name.
  const std::vector<Case> cases = {
      {R"({"projectTitle":1})", "成员 projectTitle 应为字符串"},
      {R"({"ok":"yes"})", "成员 ok 应为布尔值"},
      {R"({"count":1.5})", "成员 count 应为整数"},
      {R"({"count":"1"})", "成员 count 应为整数"},
      {R"({"count":1e30})", "超出范围"},
      {R"({"ratio":"x"})", "成员 ratio 应为数字"},
      {R"({"main":[]})", "成员 main 应为对象"},
      {R"({"items":{}})", "成员 items 应为数组"},
      {R"({"items":[1]})", "成员 items 应为对象"},
      {R"({"main":{"weight":3000000000}})", "超出范围"},
      {R"([1,2])", "应为对象，实际为数组"},
  };
  for (const auto &c : cases) {
    Outer o;
    auto r = decode(c.body, o);
    ASSERT_FALSE(r.has_value()) << c.body;
    // Only a part of the message is compared, so its other wording may change.
    EXPECT_NE(r.error().message.find(c.fragment), std::string::npos)
        << c.body << ": " << r.error().message;
  }
}

TEST(JsonReader, Failures) {
  struct Case {
    std::string body;
    bool truncated;
    std::string fragment;
  };
  // A cut body is reported as too long even when it holds only blanks; the empty-body message is
  // for bodies that arrived whole. Offsets count from 0: in {"a" 1} the unexpected 1 is at 5. A
  // number or a string that reaches the very end of a cut body is refused.
  const std::vector<Case> cases = {
      {"", false, "请求体为空"},
      {"  \n ", false, "请求体为空"},
      {"{\"a\":", false, "不完整"},
      {"{\"a\" 1}", false, "偏移 5"},
      {"{\"a\":\"", true, "请求体超过 2097152 字节上限"},
      {"   ", true, "请求体超过 2097152 字节上限"},
      {"123", true, "请求体超过 2097152 字节上限"}, // a number may go on past the cut
      {"\"abc\"", true, "请求体超过 2097152 字节上限"},
  };
  for (const auto &c : cases) {
    auto r = parseFirstValue(c.body, c.truncated, 2097152);
    ASSERT_FALSE(r.has_value()) << c.body;
    EXPECT_NE(r.error().message.find(c.fragment), std::string::npos)
        << c.body << ": " << r.error().message;
  }
  // A value that ends inside a cut body is read.
  auto whole = parseFirstValue("{\"a\":1} {\"b\"", true, 2097152);
  ASSERT_TRUE(whole.has_value());
  EXPECT_EQ(encode(*whole), R"({"a":1})");
  // The closing bracket is the last byte before the cut, and that is enough to end an array.
  auto closed = parseFirstValue("[1,2]", true, 5);
  ASSERT_TRUE(closed.has_value());
  // The blank after 123 proves that the number ended before the cut; without it the same digits
  // are refused above.
  auto number = parseFirstValue("123 ", true, 4);
  ASSERT_TRUE(number.has_value());
  EXPECT_EQ(encode(*number), "123");
}

TEST(JsonReader, DepthLimit) {
  std::string ok(kMaxDepth, '[');
  ok += std::string(kMaxDepth, ']');
  EXPECT_TRUE(parseFirstValue(ok).has_value());
  // One level above the limit gives an error that speaks of nesting, not of broken syntax.
  std::string deep(kMaxDepth + 1, '[');
  deep += std::string(kMaxDepth + 1, ']');
  auto r = parseFirstValue(deep);
  ASSERT_FALSE(r.has_value());
  EXPECT_NE(r.error().message.find("嵌套"), std::string::npos) << r.error().message;
}

TEST(JsonReader, NumbersRoundTrip) {
  auto v = parseFirstValue(R"([1, -2, 2.0, 0.1, 1e21, 1e-7, 18446744073709551615, -0.0])");
  ASSERT_TRUE(v.has_value());
  // Values survive but spelling need not: 2.0 comes back as 2, while -0.0 keeps its sign and the
  // 20-digit integer keeps every digit.
  EXPECT_EQ(encode(*v), "[1,-2,2,0.1,1e+21,1e-7,18446744073709551615,-0]");
  // Starts at 5 so that the 2 found afterwards must have come from the binding.
  std::int64_t i = 5;
  EXPECT_TRUE(bindValue((*v)[2], i, "n").has_value());
  EXPECT_EQ(i, 2);
  int small = 0;
  // Element 6 is 2^64-1, which does not fit an int; the binding fails and does not cut the value
  // down.
  EXPECT_FALSE(bindValue((*v)[6], small, "n").has_value());
  Json kept;
  EXPECT_TRUE(bindValue(Json(nullptr), kept, "j").has_value());
  EXPECT_TRUE(kept.is_null());
}

} // namespace
} // namespace quor::json
