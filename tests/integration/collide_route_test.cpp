// Concept collision: the three tags are required as given, the mode picks the genre
// label, and the model's proposals come back as written.

#include "model_route_fixture.hpp"
#include "service/json_io.hpp"
#include "service/llm/errors.hpp"

namespace quor::modeltest {
namespace {

using json::Json;

// clang-format off
const std::string kMissing = "请先选择或填写三个碰撞维度的标签。";
// The four placeholders take, in order, the genre, motif, profession and cost. This and the system
// prompt are full copies of the text, so any change to the service's wording must be made here as
// well.
const std::string kUserTemplate = "请根据以下三维度高概念碰撞，为【%s】生成 3 组极具原创性和商业吸引力的立项提案：\n- 核心母题/爽点：%s\n- 反差职业/异常规则：%s\n- 致命代价/倒计时限制：%s\n\n每组提案必须包含中文书名/剧名、一句话高概念卖点(logline)、核心冲突引擎(conflictEngine)、黄金前三章/前三集引爆点(goldenThree)、主角开篇谎言(theLie)、终局真相(theTruth)以及 5 张初始节拍卡(beats)。";
const std::string kSystem = "你是顶级网文总编与好莱坞/短剧剧本医生。拒绝陈词滥调与AI味空话，输出强画面感、强冲突、高情绪钩子的简体中文结构化提案。";
// One genre label for each mode. The novel label also serves requests with no mode or with one
// that is not recognised.
const std::string kGenreNovel = "长篇连载小说";
const std::string kGenreScreen = "电影/剧集剧本";
const std::string kGenreShort = "90秒竖屏短剧";
// clang-format on

const std::string kSchema =
    R"({"type":"object","properties":{"proposals":{"type":"array","items":{"type":"object",)"
    R"("properties":{"title":{"type":"string"},"logline":{"type":"string"},)"
    R"("conflictEngine":{"type":"string"},"goldenThree":{"type":"string"},)"
    R"("theLie":{"type":"string"},"theTruth":{"type":"string"},"beats":{"type":"array",)"
    R"("items":{"type":"object","properties":{"title":{"type":"string"},)"
    R"("beatSummary":{"type":"string"},"tension":{"type":"string"}},)"
    R"("required":["title","beatSummary","tension"]}}},"required":["title","logline",)"
    R"("conflictEngine","goldenThree","theLie","theTruth","beats"]}}},"required":["proposals"]})";

class CollideRoute : public ModelRouteTest {
protected:
  // An empty list of proposals is enough for the prompt tests, which look only at what was sent.
  CollideRoute() { fake_.answerWith(R"({"proposals":[]})"); }
};

// Each row compares the whole user prompt, so the genre label and the place of every tag are
// checked together.
TEST_F(CollideRoute, PromptFromTags) {
  // 5000 characters, which is 15000 bytes in UTF-8, so a limit counted either way would show.
  const std::string longTag = repeat("长", 5000);
  struct Case {
    std::string name;
    Json request;
    std::string genre;
    std::string motif, profession, cost;
  };
  // Modes are compared with their letter case, so "Short_Drama" falls back to the novel label. In
  // the last row the profession itself contains %s: a service that filled the placeholders one
  // after another, searching from the start each time, would put the cost inside the profession.
  const std::vector<Case> cases = {
      {"short drama",
       {{"motif", "m"}, {"profession", "p"}, {"cost", "c"}, {"mode", "short_drama"}},
       kGenreShort,
       "m",
       "p",
       "c"},
      {"screenplay",
       {{"motif", "m"}, {"profession", "p"}, {"cost", "c"}, {"mode", "screenplay"}},
       kGenreScreen,
       "m",
       "p",
       "c"},
      {"novel",
       {{"motif", "m"}, {"profession", "p"}, {"cost", "c"}, {"mode", "novel"}},
       kGenreNovel,
       "m",
       "p",
       "c"},
      {"no mode", {{"motif", "m"}, {"profession", "p"}, {"cost", "c"}}, kGenreNovel, "m", "p", "c"},
      {"a mode in other letter case",
       {{"motif", "m"}, {"profession", "p"}, {"cost", "c"}, {"mode", "Short_Drama"}},
       kGenreNovel,
       "m",
       "p",
       "c"},
      {"tags as given: spaces, no length limit, placeholders kept",
       {{"motif", " "}, {"profession", "%s 100%"}, {"cost", longTag}},
       kGenreNovel,
       " ",
       "%s 100%",
       longTag},
  };
  // The fake is not reset between rows, so lastRequest is used to pick out the call this row
  // caused.
  for (const auto &c : cases) {
    SCOPED_TRACE(c.name);
    auto r = post("/api/quorvel/concept-collide", c.request);
    ASSERT_EQ(r.status, 200) << r.body;
    auto sent = fake_.lastRequest();
    EXPECT_EQ(modelOf(sent), "fake-smart");
    EXPECT_EQ(systemOf(sent), withSchema(kSystem, kSchema));
    EXPECT_EQ(userOf(sent), fill(kUserTemplate, {c.genre, c.motif, c.profession, c.cost}));
  }
}

TEST_F(CollideRoute, RefusesMissingTags) {
  // A tag that is absent, empty or null gets the same message. A single space is not empty and is
  // accepted, as the prompt test shows.
  for (std::string body : {
           R"({"motif":"m","profession":"p"})",
           R"({"motif":"","profession":"p","cost":"c"})",
           R"({"motif":"m","profession":null,"cost":"c"})",
           R"({})",
       }) {
    SCOPED_TRACE(body);
    auto r = post("/api/quorvel/concept-collide", body);
    EXPECT_EQ(r.status, 400);
    EXPECT_EQ(errorOf(r), kMissing);
  }
  // A tag of the wrong type is a decoding error, not a missing tag, so it gets the bad-JSON
  // prefix, as does a body that is not complete JSON.
  for (std::string body : {R"({"motif":["m"],"profession":"p","cost":"c"})", R"([)"}) {
    SCOPED_TRACE(body);
    auto r = post("/api/quorvel/concept-collide", body);
    EXPECT_EQ(r.status, 400);
    EXPECT_TRUE(errorOf(r).starts_with(service::kBadJSONPrefix)) << errorOf(r);
  }
  // Covers both loops: no refused request may have cost a model call.
  EXPECT_EQ(fake_.requestCount(), 0u);
}

// The model's answer is not held to the schema or to the number of proposals asked for; it is
// decoded and written out again.
TEST_F(CollideRoute, AnswerAsWritten) {
  // Two proposals where three were asked for, beats short, tension a number: unchanged.
  fake_.reset();
  // The prose before the object is dropped and the members come back sorted, so "beats" precedes
  // "title". The tension stays the number 7, although the schema asks for a string.
  fake_.enqueue(test::Reply::openAI(
      R"(好的：{"proposals":[{"title":"A","beats":[{"tension":7}]},{"title":"B","logline":"x"}]})"));
  Json tags = {{"motif", "m"}, {"profession", "p"}, {"cost", "c"}};
  auto r = post("/api/quorvel/concept-collide", tags);
  ASSERT_EQ(r.status, 200) << r.body;
  EXPECT_EQ(r.body,
            R"({"proposals":[{"beats":[{"tension":7}],"title":"A"},{"logline":"x","title":"B"}]})"
            "\n");

  fake_.reset();
  // Only one reply is queued and one request is expected, so the 503 must reach the editor at
  // once, with the formatter's message in place of the provider's "overloaded".
  fake_.enqueue(test::Reply::status(503, R"({"error":{"message":"overloaded"}})"));
  r = post("/api/quorvel/concept-collide", tags);
  EXPECT_EQ(r.status, 503);
  EXPECT_EQ(errorOf(r), service::llm::formatLLMError("HTTP 503", fake_.config()).message);
  EXPECT_EQ(fake_.requestCount(), 1u); // no retry outside the forecast
}

} // namespace
} // namespace quor::modeltest
