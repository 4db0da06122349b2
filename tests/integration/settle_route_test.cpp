// The settler route: what it sends the model for a chapter and its entity records, the
// chapters it refuses, and the model's answer passed through as written.

#include "model_route_fixture.hpp"
#include "service/json_io.hpp"
#include "service/llm/errors.hpp"

namespace quor::modeltest {
namespace {

using json::Json;

// clang-format off
const std::string kShort = "本章正文内容过短，请先写下至少 10 字后再运行结算员提取。";
const std::string kSystem = "你是严谨克制的叙事记忆结算员（Settler），只从正文提取有确凿文本依据的实体状态变更与新线索，以简体中文返回结构化 JSON。";
// The slots take the project title and the mode, in that order. fill replaces them from left to
// right, so the order of arguments matters.
const std::string kLine1 = "你是《%s》（%s）的后台“记忆结算员（Settler）”。";
// This and the next constants up to kLockRule are only searched for in the prompt, so the wording
// around them may change without failing a test.
const std::string kExplicit = "【仅由本章正文明确发生】";
const std::string kRules = "严格约束：";
const std::string kKeys = "location / condition / inventory / stance / status / clue";
const std::string kLockRule = "[已加人工真值锁]";
const std::string kChapter = "当前章节：%s";
const std::string kRecords = "已有实体快照档案：";
const std::string kText = "本章正文：";
// The third slot is either empty or kForeshadow followed by the status, which is why the format
// has no separator before it.
const std::string kEntityLine = "- %s（类型：%s%s）\n";
// The last slot takes kLock for a locked field and an empty string otherwise.
const std::string kFieldLine = "    - %s(key=%s): %s%s\n";
const std::string kForeshadow = "，伏笔状态：";
const std::string kLock = " [已加人工真值锁，勿覆写]";
// Takes the place of the field lines when an entity comes without a snapshot.
const std::string kUnseen = "    - （当前章节之前尚未登场）\n";
const std::string kNoEntities = "（暂无已有实体）";
const std::string kDefaultTitle = "未命名作品";
const std::string kDefaultNode = "当前章节";
// clang-format on

const std::string kSchema =
    R"({"type":"object","properties":{"rollingSummary":{"type":"string"},"updates":{"type":"array",)"
    R"("items":{"type":"object","properties":{"entityName":{"type":"string"},"entityType":{"type":"string"},)"
    R"("foreshadowStatus":{"type":"string"},"referenceExcerpt":{"type":"string"},"voiceprint":{"type":"string"},)"
    R"("secret":{"type":"string"},"changes":{"type":"array","items":{"type":"object","properties":{)"
    R"("key":{"type":"string"},"label":{"type":"string"},"nextVal":{"type":"string"},"reason":{"type":"string"}},)"
    R"("required":["key","label","nextVal","reason"]}}},"required":["entityName","entityType"]}}},)"
    R"("required":["rollingSummary","updates"]})";

// Exactly ten characters but thirty bytes in UTF-8: the shortest chapter the route accepts.
// Changing its length would break the limit tests.
const std::string kTen = "雨夜码头灯火摇晃不止";

// Each test posts to the settle route and then reads the recorded model call or the HTTP answer.
// The standing answer set here serves any number of calls, so tests that only look at the prompt
// need not queue one. Tests that need another answer call reset() first, which also sets the
// request count back to zero.
class SettleRoute : public ModelRouteTest {
protected:
  SettleRoute() { fake_.answerWith(R"({"rollingSummary":"摘要","updates":[]})"); }
};

// Builds one snapshot entry. Each inner pair starts with a string, so the JSON library makes an
// object of the list, not an array.
Json field(std::string key, std::string label, std::string val, bool locked) {
  return {{"key", key}, {"label", label}, {"val", val}, {"locked", locked}};
}

// The tail of the prompt from the chapter title on: everything the request decides
// there, byte for byte.
std::string tail(const std::string &nodeTitle, const std::string &digest,
                 const std::string &chapter) {
  // The chapter comes last, so matching this as a suffix also proves that nothing follows it.
  // Entity lines end in their own line break, so a filled digest leaves an empty line before
  // kText, while kNoEntities does not.
  return "\n\n" + fill(kChapter, {nodeTitle}) + "\n\n" + kRecords + "\n" + digest + "\n" + kText +
         "\n" + chapter;
}

TEST_F(SettleRoute, PromptFromRequest) {
  // The chapter has white space at both ends, which the expected tail lacks. The three entities
  // cover a locked and an unlocked field, a missing snapshot, and statuses that are hidden or
  // shown.
  Json rich = {{"projectTitle", "雾港"},
               {"mode", "screenplay"},
               {"nodeTitle", "第七章 夜渡"},
               {"nodeContent", "\n  " + kTen + "，他把铜钥匙塞进袖口。 \n"},
               {"existingEntities",
                Json::array({
                    {{"name", "沈砚"},
                     {"aliases", Json::array({"阿砚", "砚哥"})},
                     {"entityType", "人物"},
                     {"foreshadowStatus", "none"},
                     {"currentSnapshot", Json::array({field("location", "位置", "码头", true),
                                                      field("condition", "状态", "轻伤", false)})}},
                    {{"name", "铜钥匙"}, {"entityType", "道具"}, {"foreshadowStatus", "None"}},
                    {{"name", "旧账本"},
                     {"entityType", "伏笔"},
                     {"foreshadowStatus", "埋设中"},
                     {"currentSnapshot", Json::array({field("clue", "线索", "缺页", false)})}},
                })}};
  // The status "none" is left out but "None" is printed, so the comparison is case-sensitive. The
  // key has no snapshot and gets kUnseen.
  std::string richDigest = fill(kEntityLine, {"沈砚", "人物", ""}) +
                           fill(kFieldLine, {"位置", "location", "码头", kLock}) +
                           fill(kFieldLine, {"状态", "condition", "轻伤", ""}) +
                           fill(kEntityLine, {"铜钥匙", "道具", kForeshadow + "None"}) + kUnseen +
                           fill(kEntityLine, {"旧账本", "伏笔", kForeshadow + "埋设中"}) +
                           fill(kFieldLine, {"线索", "clue", "缺页", ""});

  struct Case {
    std::string name;
    Json request;
    std::string head; // the first line
    std::string end;  // the prompt's tail
    // Text that must not appear anywhere in the prompt, such as the aliases, which are in the
    // request but are not sent to the model.
    std::vector<std::string> absent;
  };
  // Missing members get defaults while a single space is kept as given. The two long chapters sit
  // on either side of the limit: 8000 characters become 6000 plus an ellipsis, and exactly 6000
  // stay whole with no ellipsis.
  const std::vector<Case> cases = {
      {"defaults fill an otherwise empty request",
       {{"nodeContent", kTen}},
       fill(kLine1, {kDefaultTitle, "novel"}),
       tail(kDefaultNode, kNoEntities, kTen),
       {}},
      {"white space only is a value",
       {{"projectTitle", " "}, {"mode", " "}, {"nodeTitle", " "}, {"nodeContent", kTen}},
       fill(kLine1, {" ", " "}),
       tail(" ", kNoEntities, kTen),
       {kDefaultTitle}},
      {"entities, foreshadowing, locks, first appearance",
       rich,
       fill(kLine1, {"雾港", "screenplay"}),
       tail("第七章 夜渡", richDigest, kTen + "，他把铜钥匙塞进袖口。"),
       {"阿砚", "砚哥", kForeshadow + "none"}},
      {"a long chapter keeps its first 6000 characters",
       {{"nodeContent", repeat("字", 8000)}},
       fill(kLine1, {kDefaultTitle, "novel"}),
       tail(kDefaultNode, kNoEntities, repeat("字", 6000) + kEllipsis),
       {}},
      {"a chapter of exactly 6000 characters is whole",
       {{"nodeContent", repeat("a", 6000)}},
       fill(kLine1, {kDefaultTitle, "novel"}),
       tail(kDefaultNode, kNoEntities, repeat("a", 6000)),
       {kEllipsis}},
  };
  for (const auto &c : cases) {
    SCOPED_TRACE(c.name);
    // The fake is shared by all cases, so each one is measured by the increase and must cost
    // exactly one model call.
    auto before = fake_.requestCount();
    auto r = post("/api/quorvel/settle", c.request);
    ASSERT_EQ(r.status, 200) << r.body;
    ASSERT_EQ(fake_.requestCount(), before + 1);
    auto sent = fake_.lastRequest();
    EXPECT_EQ(modelOf(sent), "fake-fast");
    EXPECT_EQ(systemOf(sent), withSchema(kSystem, kSchema));
    std::string user = userOf(sent);
    // The added line break makes this match the whole first line, not just its beginning.
    EXPECT_TRUE(user.starts_with(c.head + "\n")) << user;
    EXPECT_TRUE(user.ends_with(c.end)) << user;
    // The rules must follow an empty line and open a numbered list; the other pieces may stand
    // anywhere.
    for (const auto &piece : {kExplicit, "\n\n" + kRules + "\n1. ", kKeys, kLockRule})
      EXPECT_NE(user.find(piece), std::string::npos) << piece;
    for (const auto &piece : c.absent)
      EXPECT_EQ(user.find(piece), std::string::npos) << piece;
  }
}

TEST_F(SettleRoute, ChapterTooShortOrBodyBad) {
  struct Case {
    std::string name;
    std::string body;
    int status;
    std::string message; // exact, or the prefix for bad JSON
  };
  // The rest of a bad JSON message depends on the parser, so only its fixed beginning is compared.
  const std::string prefix = service::kBadJSONPrefix;
  // Nine characters fail in Chinese (27 bytes) as in ASCII (9 bytes), so the limit counts
  // characters. The ideographic space U+3000 is trimmed like ordinary white space. Wrong member
  // types are answered like broken JSON, even when the chapter itself is long enough.
  const std::vector<Case> cases = {
      {"nine Chinese characters", Json{{"nodeContent", "雨夜码头灯火摇晃不"}}.dump(), 400, kShort},
      {"nine ASCII characters", Json{{"nodeContent", "123456789"}}.dump(), 400, kShort},
      {"white space does not count", Json{{"nodeContent", "\u3000 \n123456789\t\u3000"}}.dump(),
       400, kShort},
      {"no chapter at all", "{}", 400, kShort},
      {"not JSON", "{\"nodeContent\":", 400, prefix},
      {"empty body", "", 400, prefix},
      {"entities of the wrong type", Json{{"nodeContent", kTen}, {"existingEntities", "x"}}.dump(),
       400, prefix},
      {"a lock that is not a boolean",
       Json{{"nodeContent", kTen},
            {"existingEntities",
             Json::array({Json{{"name", "a"},
                               {"currentSnapshot", Json::array({Json{{"locked", "yes"}}})}}})}}
           .dump(),
       400, prefix},
  };
  for (const auto &c : cases) {
    SCOPED_TRACE(c.name);
    auto r = post("/api/quorvel/settle", c.body);
    EXPECT_EQ(r.status, c.status);
    EXPECT_TRUE(errorOf(r).starts_with(c.message)) << errorOf(r);
    // The prefix test above would accept extra text after the message, so the fixed message is
    // compared in full as well.
    if (c.message == kShort) {
      EXPECT_EQ(errorOf(r), kShort);
    }
  }
  // Every refusal happens before the model is called. This has to be checked before the two
  // accepted requests below, which do reach it.
  EXPECT_EQ(fake_.requestCount(), 0u);

  // Exactly ten characters inside white space is enough.
  auto r = post("/api/quorvel/settle", Json{{"nodeContent", "\u3000 " + kTen + "\n"}});
  EXPECT_EQ(r.status, 200) << r.body;
  r = post("/api/quorvel/settle", Json{{"nodeContent", "abcdefghij"}});
  EXPECT_EQ(r.status, 200) << r.body;
}

TEST_F(SettleRoute, AnswerPassesThroughAsWritten) {
  // Changes to entities never sent, items missing members, extra members: all reach the
  // editor, members in sorted order, numbers as the model wrote them.
  fake_.reset();
  // The answer lacks rollingSummary, which the schema requires, and still passes: the schema is
  // sent to the model but not enforced on its answer.
  fake_.enqueue(test::Reply::openAI(
      "```json\n"
      R"({"updates":[{"entityName":"沈砚","changes":[{"key":"location","nextVal":"船上","extra":1},)"
      R"({"key":"a","nextVal":"1"},{"key":"b","nextVal":"2"},{"key":"c","nextVal":"3"}]},)"
      R"({"entityName":"陌生人"}],"note":"多余 <b>"})"
      "\n```"));
  auto r = post("/api/quorvel/settle", Json{{"nodeContent", kTen}});
  ASSERT_EQ(r.status, 200) << r.body;
  EXPECT_EQ(r.header("Content-Type"), "application/json; charset=utf-8");
  EXPECT_EQ(r.body,
            R"({"note":"多余 \u003cb\u003e","updates":[{"changes":[{"extra":1,"key":"location",)"
            R"("nextVal":"船上"},{"key":"a","nextVal":"1"},{"key":"b","nextVal":"2"},)"
            R"({"key":"c","nextVal":"3"}],"entityName":"沈砚"},{"entityName":"陌生人"}]})"
            "\n");
}

TEST_F(SettleRoute, ModelFailuresBecomeUserMessages) {
  fake_.reset();
  fake_.enqueue(test::Reply::status(401, R"({"error":{"code":"invalid_api_key"}})"));
  auto r = post("/api/quorvel/settle", Json{{"nodeContent", kTen}});
  EXPECT_EQ(r.status, 401);
  // The expected message is built from the status alone, so the provider's error body must not
  // change what the user reads.
  EXPECT_EQ(errorOf(r), service::llm::formatLLMError("HTTP 401", fake_.config()).message);
  EXPECT_EQ(fake_.requestCount(), 1u); // the settler never retries

  // An answer that stays unparsable after the repair call.
  fake_.reset();
  // The same prose answers both the first call and the repair call, which accounts for the two
  // requests counted below.
  fake_.answerWith("抱歉，我无法完成。");
  r = post("/api/quorvel/settle", Json{{"nodeContent", kTen}});
  EXPECT_EQ(r.status, 502);
  // A text the formatter does not recognise gives its general message, which is what an
  // undecodable answer must turn into.
  EXPECT_EQ(errorOf(r), service::llm::formatLLMError("unrecognised", fake_.config()).message);
  EXPECT_EQ(fake_.requestCount(), 2u);
}

} // namespace
} // namespace quor::modeltest
