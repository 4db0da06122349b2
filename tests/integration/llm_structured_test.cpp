// Structured JSON generation: lenient decoding of model answers, the output
// instruction in the system prompt, and the one repair call, against the fake provider.

#include "fakes/fake_provider.hpp"
#include "service/llm/structured.hpp"
#include "text/utf8.hpp"
#include "json/writer.hpp"

#include <gtest/gtest.h>

namespace quor::service::llm {
namespace {

using test::FakeProvider;
using test::Reply;

// Checks how a model's text answer becomes JSON, first by decoding strings directly and then
// through whole generateJSON calls against scripted replies. The parse tests mostly go through
// loose, which folds success and failure into one comparable string. The call tests queue their
// replies before calling, then check the result and the requests the fake recorded. An undecodable
// first answer leads to one second request, so the request count shows whether a repair was tried.
const net::Context kBg = net::Context::background();

std::string loose(std::string_view answer) {
  auto v = parseJSONLoose(answer);
  // Tests whether decoding succeeded, not what was decoded, so a JSON null comes back as "null"
  // and not as an error.
  return v ? json::encode(*v) : "ERR:" + v.error().text();
}

TEST(LlmStructuredParse, FencesAndByteOrderMark) {
  EXPECT_EQ(loose("```json\n{\"a\":1}\n```"), "{\"a\":1}");
  EXPECT_EQ(loose("```json\n{\"a\":1}"), "{\"a\":1}"); // no closing fence
  EXPECT_EQ(loose("  ```\n[1,2]\n  ```  "), "[1,2]");
  EXPECT_EQ(loose("\xEF\xBB\xBF{\"a\":true}"), "{\"a\":true}");
  EXPECT_EQ(loose("\xEF\xBB\xBF ```json\n{\"a\":2}\n```"), "{\"a\":2}");
  // A fence on one single line is not stripped; candidate (b) still finds the object.
  EXPECT_EQ(stripCodeFence("```{\"a\":1}```"), "```{\"a\":1}```");
  EXPECT_EQ(loose("```{\"a\":1}```"), "{\"a\":1}");
  // stripCodeFence is called directly because loose would find an object by its braces even if the
  // fence stayed. The inner text is trimmed too.
  EXPECT_EQ(stripCodeFence("```json\n  inner  \n```\n"), "inner");
  EXPECT_EQ(stripCodeFence("plain"), "plain");
}

TEST(LlmStructuredParse, CandidatesInOrder) {
  // The prose makes the whole text undecodable, so the result can only come from the object inside
  // it.
  EXPECT_EQ(loose("好的，结果如下：{\"a\":\"b\"} 希望有用。"), "{\"a\":\"b\"}");
  // An object inside a list inside prose: candidate (b), the object, comes first.
  EXPECT_EQ(loose("结果：[{\"x\":1}] 完"), "{\"x\":1}");
  // Two objects in a list: (b) fails, (c) gives the list.
  EXPECT_EQ(loose("结果：[{\"x\":1},{\"y\":2}] 完"), "[{\"x\":1},{\"y\":2}]");
  // Scalars and lists decode as the whole text.
  EXPECT_EQ(loose("42"), "42");
  EXPECT_EQ(loose("\"text\""), "\"text\"");
  EXPECT_EQ(loose("[\"a\"]"), "[\"a\"]");
  EXPECT_EQ(loose("null"), "null");
}

// Numbers are held as doubles. 9007199254740993 is 2^53 + 1, which a double cannot hold, so it
// comes back as 9007199254740992; whole values still print without a fraction.
TEST(LlmStructuredParse, NumbersAsDoublesAndKeysSorted) {
  auto v = parseJSONLoose(R"({"b":1,"a":{"z":2.5,"y":[3,-4,9007199254740993]},"c":1e21})");
  ASSERT_TRUE(v);
  EXPECT_TRUE((*v)["b"].is_number_float());
  EXPECT_EQ(json::encode(*v), R"({"a":{"y":[3,-4,9007199254740992],"z":2.5},"b":1,"c":1e+21})");
}

TEST(LlmStructuredParse, Failures) {
  EXPECT_EQ(loose(""), "ERR:空响应");
  EXPECT_EQ(loose("   \n"), "ERR:空响应");
  EXPECT_EQ(loose("```json\n```"), "ERR:空响应");
  // The last candidate's failure is reported.
  auto v = parseJSONLoose("not json {broken");
  ASSERT_FALSE(v);
  EXPECT_NE(v.error().text(), "空响应");
  // From the first { to the last } there are two objects, which is not one JSON value, and there
  // is no list to fall back on. Decoding fails instead of picking the first object.
  v = parseJSONLoose("{\"a\":1} {\"b\":2}");
  ASSERT_FALSE(v);
}

TEST(LlmStructured, FirstAnswerDecodesInOneCall) {
  FakeProvider fake;
  fake.enqueue(Reply::openAI("```json\n{\"ideas\":[\"甲\",\"乙\"],\"n\":2}\n```"));
  Config c = fake.config("deepseek");
  auto v = generateJSON(c, kBg, "fast-1", "用户提示", "系统提示", R"({"type":"object"})");
  ASSERT_TRUE(v) << v.error().text();
  EXPECT_EQ(json::encode(*v), R"({"ideas":["甲","乙"],"n":2})");
  ASSERT_EQ(fake.requestCount(), 1u);
  auto body = fake.lastRequest().json();
  EXPECT_EQ(body["model"], "fast-1");
  // The schema text follows the instruction byte for byte, with nothing in between.
  EXPECT_EQ(body["messages"][0]["content"],
            std::string("系统提示") + std::string(kSchemaInstruction) + R"({"type":"object"})");
  EXPECT_EQ(body["messages"][1]["content"], "用户提示");
  EXPECT_FALSE(body.contains("response_format"));
}

TEST(LlmStructured, SchemalessCallAndGeminiJSONMode) {
  FakeProvider fake;
  fake.enqueue(Reply::gemini("[1, 2]"));
  Config c = fake.config("gemini");
  // An empty schema selects the other instruction, kJSONInstruction, with no schema text behind
  // it.
  auto v = generateJSON(c, kBg, "g", "u", "sys", "");
  ASSERT_TRUE(v) << v.error().text();
  EXPECT_EQ(json::encode(*v), "[1,2]");
  auto body = fake.lastRequest().json();
  EXPECT_EQ(body["systemInstruction"]["parts"][0]["text"], "sys" + std::string(kJSONInstruction));
  EXPECT_EQ(body["generationConfig"]["responseMimeType"], "application/json");
  EXPECT_EQ(body["contents"][0]["parts"][0]["text"], "u");
}

TEST(LlmStructured, RepairCallQuotesTheBrokenAnswer) {
  FakeProvider fake;
  // 9 characters plus 2500 make 2509, past the 2000 quoted in the repair prompt, so the clipping
  // shows.
  std::string broken = "这不是 JSON：" + std::string(2500, 'x');
  fake.enqueue(Reply::openAI(broken));
  fake.enqueue(Reply::openAI("{\"fixed\":true}"));
  Config c = fake.config("openai-compatible");
  auto v = generateJSON(c, kBg, "m", "原始提示", "系统", "");
  ASSERT_TRUE(v) << v.error().text();
  EXPECT_EQ(json::encode(*v), R"({"fixed":true})");
  ASSERT_EQ(fake.requestCount(), 2u);
  auto first = fake.request(0).json();
  auto second = fake.request(1).json();
  EXPECT_EQ(second["model"], "m");
  EXPECT_EQ(second["messages"][0], first["messages"][0]); // the same extended system prompt
  std::string user = second["messages"][1]["content"];
  // Decoding the same text again yields the failure the repair prompt must quote. Calling error()
  // relies on this text staying undecodable.
  auto firstFailure = parseJSONLoose(broken).error().text();
  std::string want = "原始提示" + std::string(kRepairPart1) + firstFailure +
                     std::string(kRepairPart2) + text::clip(broken, 2000) +
                     std::string(kRepairPart3);
  EXPECT_EQ(user, want);
  EXPECT_TRUE(text::clip(broken, 2000).ends_with("…"));
  // The limit counts characters, not bytes: 2000 are kept and the ellipsis makes 2001.
  EXPECT_EQ(text::countRunes(text::clip(broken, 2000)), 2001u);
}

TEST(LlmStructured, EmptyFirstAnswerTriggersTheRepair) {
  FakeProvider fake;
  fake.enqueue(Reply::openAI(""));
  fake.enqueue(Reply::openAI("{}"));
  auto v = generateJSON(fake.config(), kBg, "m", "u", "s", "");
  ASSERT_TRUE(v) << v.error().text();
  EXPECT_EQ(fake.requestCount(), 2u);
  std::string user = fake.request(1).json()["messages"][1]["content"];
  EXPECT_NE(user.find(std::string(kRepairPart1) + "空响应" + std::string(kRepairPart2)),
            std::string::npos);
}

TEST(LlmStructured, TwoUndecodableAnswersFail) {
  FakeProvider fake;
  fake.enqueue(Reply::openAI("nope"));
  // 11 + 400 characters exceed the 300 kept in the error, so its excerpt is clipped. Both the
  // excerpt and the reason come from the second answer, not from "nope".
  std::string second = "still nope " + std::string(400, 'y');
  fake.enqueue(Reply::openAI(second));
  auto v = generateJSON(fake.config(), kBg, "m", "u", "s", "");
  ASSERT_FALSE(v);
  auto secondFailure = parseJSONLoose(second).error().text();
  EXPECT_EQ(v.error().text(), "模型返回内容无法解析为 JSON（已自动修复重试 1 次）：" +
                                  secondFailure + "；片段：" + text::clip(second, 300));
  EXPECT_EQ(fake.requestCount(), 2u);
}

TEST(LlmStructured, CallFailuresAreReturnedUnchanged) {
  FakeProvider fake;
  fake.enqueue(Reply::status(429, "quota exceeded"));
  auto v = generateJSON(fake.config(), kBg, "m", "u", "s", "");
  ASSERT_FALSE(v);
  EXPECT_EQ(v.error().text(), "HTTP 429: quota exceeded");
  // A failed call leaves no answer to repair, so no second request follows.
  EXPECT_EQ(fake.requestCount(), 1u);

  // The same fake keeps counting: the one request above, this undecodable answer and the failed
  // repair make the 3 expected below.
  fake.enqueue(Reply::openAI("broken"));
  fake.enqueue(Reply::status(503, "overloaded"));
  v = generateJSON(fake.config(), kBg, "m", "u", "s", "");
  ASSERT_FALSE(v);
  // The repair call's own failure is reported in place of the decoding failure that led to it.
  EXPECT_EQ(v.error().text(), "HTTP 503: overloaded");
  EXPECT_EQ(fake.requestCount(), 3u);
}

} // namespace
} // namespace quor::service::llm
