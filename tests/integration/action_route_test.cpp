// The action endpoint's answers: bodies and action types it refuses, the model's JSON
// passed through as decoded, model failures in the user's words, and the model call
// ended when the editor goes away.

#include "model_route_fixture.hpp"
#include "service/actions/action_prompts.hpp"
#include "service/json_io.hpp"
#include "service/llm/errors.hpp"

#include <thread>

namespace quor::modeltest {
namespace {

using json::Json;
using test::Reply;

// Posts action bodies to the service with a fake model behind it and checks what the editor gets
// back: status, content type, and the body or error text. Tests that need particular model
// behaviour queue replies on the fake first, in the order the calls will use them, and then post.
// The request count shows whether a refusal came before any model call and whether a repair took
// place. The last test uses a raw connection, so that it can hang up while the model is still
// silent.
class ActionRoute : public ModelRouteTest {};

TEST_F(ActionRoute, RefusedBodiesAndActionTypes) {
  // The refusal repeats the action type after this prefix exactly as it was sent, with its letter
  // case and leading space. A missing type gives the bare prefix, the same as an empty one.
  const std::string unknown(service::kUnknownActionPrefix);
  struct Case {
    std::string body;
    std::string error; // exact, or a prefix when `prefixOnly`
    bool prefixOnly = false;
  };
  // The first five rows are valid JSON with an action type that matches no kind, so the message is
  // exact. The others fail while the body is decoded, including a single member of the wrong type
  // beside a valid action type.
  const std::vector<Case> cases = {
      {R"({"actionType":"Sensory"})", unknown + "Sensory"},
      {R"({"actionType":"INLINE_EXPAND"})", unknown + "INLINE_EXPAND"},
      {R"({"actionType":""})", unknown},
      {R"({"content":"no type"})", unknown},
      {R"({"actionType":" sensory"})", unknown + " sensory"},
      {"not json", service::kBadJSONPrefix, true},
      {"", service::kBadJSONPrefix, true},
      {R"({"actionType":"sensory","targetWords":"many"})", service::kBadJSONPrefix, true},
      {R"({"actionType":"name_gen","existingNames":"Ann"})", service::kBadJSONPrefix, true},
      {R"({"actionType":"foil_mirror","arcCompass":[]})", service::kBadJSONPrefix, true},
  };
  for (const auto &c : cases) {
    SCOPED_TRACE(c.body);
    auto r = post("/api/quorvel/action", c.body);
    EXPECT_EQ(r.status, 400);
    EXPECT_EQ(r.header("Content-Type"), "application/json; charset=utf-8");
    // The text after the bad-JSON prefix describes the decoding fault, so only the prefix is
    // pinned.
    if (c.prefixOnly)
      EXPECT_TRUE(errorOf(r).starts_with(c.error)) << errorOf(r);
    else
      EXPECT_EQ(errorOf(r), c.error);
  }
  // Checked once after all rows: not one of the refused bodies may have reached the model.
  EXPECT_EQ(fake_.requestCount(), 0u);
}

// Only member names are matched loosely. The value of the action type must match exactly, as the
// refusal of "Sensory" shows.
TEST_F(ActionRoute, MembersMatchedWithoutRegardToCaseAndUnknownOnesIgnored) {
  fake_.answerWith("{}");
  auto r = post("/api/quorvel/action",
                std::string(R"({"ACTIONTYPE":"fact_check","IntentPrompt":"q","extra":[1,2]})"));
  ASSERT_EQ(r.status, 200) << r.body;
  EXPECT_EQ(userOf(fake_.lastRequest()), fill(std::string(service::kFactCheckUserFormat), {"q"}));
}

// The answer is decoded and written out again, not copied, so its form changes while its content
// does not.
TEST_F(ActionRoute, ModelJSONPassedThroughAsDecoded) {
  struct Case {
    std::string name;
    std::string answer; // what the model writes
    std::string body;   // what the editor gets
  };
  const std::vector<Case> cases = {
      {"members sorted, numbers as written by the JSON writer, escapes",
       R"({"zeta":1,"alpha":[{"paragraphIndex":2.0,"comment":"<b>&"}],"ratio":0.25})",
       R"({"alpha":[{"comment":"\u003cb\u003e\u0026","paragraphIndex":2}],"ratio":0.25,"zeta":1})"
       "\n"},
      {"fenced with prose around it", "Here you go:\n```json\n{\"chips\":[]}\n```",
       "{\"chips\":[]}\n"},
      {"prose around the object", "ok {\"names\":[{\"name\":\"N\"}]} done",
       "{\"names\":[{\"name\":\"N\"}]}\n"},
      {"missing and extra members are not checked", R"({"unexpected":true})",
       "{\"unexpected\":true}\n"},
  };
  for (const auto &c : cases) {
    SCOPED_TRACE(c.name);
    fake_.reset();
    fake_.enqueue(Reply::openAI(c.answer));
    auto r = post("/api/quorvel/action", std::string(R"({"actionType":"sensory"})"));
    EXPECT_EQ(r.status, 200);
    EXPECT_EQ(r.header("Content-Type"), "application/json; charset=utf-8");
    EXPECT_EQ(r.body, c.body);
    // One request means that fences and surrounding prose were stripped from the first answer,
    // without asking the model to repair it.
    EXPECT_EQ(fake_.requestCount(), 1u);
  }
}

// The first reply holds no JSON object, which causes a second call, and the editor sees only the
// repaired answer. The count of two shows that the first was not simply dropped.
TEST_F(ActionRoute, UnparsableAnswerRepairedOnceOnTheSameModel) {
  fake_.enqueue(Reply::openAI("sorry, no JSON"));
  fake_.enqueue(Reply::openAI(R"({"branches":[]})"));
  auto r = post("/api/quorvel/action", std::string(R"({"actionType":"subvert"})"));
  EXPECT_EQ(r.status, 200);
  EXPECT_EQ(r.body, "{\"branches\":[]}\n");
  ASSERT_EQ(fake_.requestCount(), 2u);
  EXPECT_EQ(modelOf(fake_.request(1)), "fake-smart");
}

TEST_F(ActionRoute, ModelFailuresInTheUsersWords) {
  // Takes the expected status and message from the service's own formatter, so the rows pin which
  // failure is recognised, not how it is worded.
  auto expected = [&](std::string_view failure) {
    return service::llm::formatLLMError(failure, fake_.config());
  };
  struct Case {
    std::string name;
    std::vector<Reply> replies;
    service::Config cfg;
    Error want;
  };
  auto noBase = fake_.config();
  noBase.baseURL.clear();
  // Two unusable answers end in an error, so a repair is tried only once. The row without a base
  // URL queues no reply.
  const std::vector<Case> cases = {
      {"key refused",
       {Reply::status(401, R"({"error":{"message":"bad key"}})")},
       fake_.config(),
       expected("HTTP 401")},
      {"quota", {Reply::status(429, "slow down")}, fake_.config(), expected("HTTP 429")},
      {"still unparsable after the repair",
       {Reply::openAI("nope"), Reply::openAI("still nope")},
       fake_.config(),
       expected("unrecognised")},
      {"no base URL", {}, noBase, expected("no base")},
  };
  for (const auto &c : cases) {
    SCOPED_TRACE(c.name);
    fake_.reset();
    for (const auto &reply : c.replies)
      fake_.enqueue(reply);
    // Set for every row, so that each runs with its own configuration whatever the row before it
    // used.
    server_.updateConfig(c.cfg);
    auto r = post("/api/quorvel/action", std::string(R"({"actionType":"fact_check"})"));
    EXPECT_EQ(r.status, c.want.status);
    EXPECT_EQ(errorOf(r), c.want.message);
  }
}

// A silent reply keeps the model call open, so the only thing that can end it this early is the
// editor's connection closing.
TEST_F(ActionRoute, EditorLeavingEndsTheModelCall) {
  fake_.enqueue(Reply::silence());
  test::RawConnection conn(http_.port());
  ASSERT_TRUE(conn.connected());
  std::string body = R"({"actionType":"subvert"})";
  conn.send("POST /api/quorvel/action HTTP/1.1\r\nHost: 127.0.0.1:" + std::to_string(http_.port()) +
            "\r\nContent-Type: application/json\r\nContent-Length: " + std::to_string(body.size()) +
            "\r\n\r\n" + body);
  // The editor must not leave before the model call has arrived, or there would be no call to end.
  ASSERT_TRUE(fake_.waitForRequests(1));
  // Taken before the close, so the measured time includes all of the work of noticing it. The wait
  // below allows five seconds, but the call must have ended within two.
  auto left = test::FakeClock::now();
  conn.close();
  ASSERT_TRUE(fake_.waitClientClosed(1, std::chrono::seconds(5)));
  EXPECT_LT(*fake_.clientClosedAt(1) - left, std::chrono::seconds(2));
}

} // namespace
} // namespace quor::modeltest
