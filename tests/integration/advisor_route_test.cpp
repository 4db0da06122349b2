// The advisor: the system prompt and transcript it sends in plain and persona mode, the
// model it uses with JSON mode off, the reply it answers, and its failures.

#include "model_route_fixture.hpp"
#include "service/actions/action_prompts.hpp"
#include "service/actions/advisor_prompts.hpp"
#include "service/json_io.hpp"
#include "service/llm/errors.hpp"

namespace quor::modeltest {
namespace {

using json::Json;
using test::Reply;
using namespace service;

// Posts conversations to the advisor route and checks the system prompt and the transcript the
// fake model receives, then the reply or error the caller gets. A table covers plain mode and
// persona mode, where the persona's name replaces the advisor's label and its own details fill a
// different system prompt. Expected prompts are built from the service's constants, with turn
// writing each message the way the transcript should show it. Tests that queue their own reply or
// change the configuration reset the fake first.
std::string s(std::string_view v) {
  return std::string(v);
}

// One transcript entry: label, separator, text as given, then a blank line. Entries are simply
// joined, so the blank line after the last one is part of the expected prompt too.
std::string turn(std::string_view label, std::string_view text) {
  return s(label) + s(kSpeakerSeparator) + s(text) + "\n\n";
}

class Advisor : public ModelRouteTest {
protected:
  // The answer is plain text, not JSON, so a route that tried to parse it would fail these tests.
  Advisor() { fake_.answerWith("ok"); }
};

// Each row runs one conversation through the route. The mode depends on whether the request has a
// persona object, even an empty one; null counts as no persona.
TEST_F(Advisor, PromptsInBothModes) {
  struct Case {
    std::string name;
    Json body;
    std::string system;
    std::string user;
  };
  // The chapter's last 1400 characters are all b, so an a in the prompt, or too few b's, shows a
  // wrong limit or a cut from the wrong end.
  const std::string chapter5000 = repeat("a", 3600) + repeat("b", 1400);
  // Only the role "user" gets the author's label; "assistant" and an empty role both get the
  // advisor's. Text is not trimmed, and an empty message still gets its entry.
  const Json three = Json::array({{{"role", "user"}, {"text", "hi"}},
                                  {{"role", "assistant"}, {"text", " well\n"}},
                                  {{"role", ""}, {"text", ""}}});
  const std::string plainSystem =
      fill(s(kAdvisorSystemFormat),
           {s(kDefaultProjectTitle), s(kDefaultIntent), s(kDefaultNodeTitle), ""});
  // The name goes into the system prompt and also labels the character's lines in the transcript.
  const Json persona = {{"name", "Mo"},
                        {"snapshotSummary", "wounded"},
                        {"voiceprint", "curt"},
                        {"secret", "the key"}};
  // The role "User" with a capital letter is labelled as the advisor, since roles are compared
  // exactly. In persona mode the author's intent and the chapter text are sent but appear nowhere
  // in the expected prompt. An empty persona object gives empty strings for the character's
  // details, while the project and node titles still fall back to their defaults.
  const std::vector<Case> cases = {
      {"plain, defaults, labels by role",
       {{"messages", three}},
       plainSystem,
       turn(kAuthorLabel, "hi") + turn(kAdvisorLabel, " well\n") + turn(kAdvisorLabel, "")},
      {"plain, story fields and the chapter's last 1400",
       {{"projectTitle", "T"},
        {"authorIntent", "I"},
        {"nodeTitle", "N"},
        {"nodeContent", chapter5000},
        {"messages", Json::array({{{"role", "User"}, {"text", "q"}}})}},
       fill(s(kAdvisorSystemFormat), {"T", "I", "N", repeat("b", 1400)}),
       turn(kAdvisorLabel, "q")},
      {"persona null is plain mode",
       {{"persona", nullptr}, {"messages", Json::array({{{"role", "user"}, {"text", "q"}}})}},
       plainSystem,
       turn(kAuthorLabel, "q")},
      {"persona speaks, frozen at the chapter",
       {{"persona", persona},
        {"projectTitle", "T"},
        {"authorIntent", "unused"},
        {"nodeTitle", "N"},
        {"nodeContent", chapter5000},
        {"messages", Json::array({{{"role", "user"}, {"text", "who?"}},
                                  {{"role", "character"}, {"text", "me"}}})}},
       fill(s(kPersonaSystemFormat), {"T", "Mo", "N", "wounded", "curt", "the key"}),
       turn(kAuthorLabel, "who?") + turn("Mo", "me")},
      {"empty persona object is persona mode",
       {{"persona", Json::object()},
        {"messages",
         Json::array({{{"role", "user"}, {"text", "q"}}, {{"role", "x"}, {"text", "a"}}})}},
       fill(s(kPersonaSystemFormat),
            {s(kDefaultProjectTitle), "", s(kDefaultNodeTitle), "", "", ""}),
       turn(kAuthorLabel, "q") + turn("", "a")},
      {"no messages: empty user prompt", Json::object(), plainSystem, ""},
  };
  for (const auto &c : cases) {
    SCOPED_TRACE(c.name);
    fake_.reset();
    fake_.answerWith("ok");
    auto r = post("/api/quorvel/advisor", c.body);
    ASSERT_EQ(r.status, 200) << r.body;
    ASSERT_EQ(fake_.requestCount(), 1u);
    auto sent = fake_.lastRequest();
    // Both modes use the fast model.
    EXPECT_EQ(modelOf(sent), "fake-fast");
    EXPECT_EQ(systemOf(sent), c.system);
    EXPECT_EQ(userOf(sent), c.user);
    // The reply is fetched whole, not as a stream, because it goes back to the caller as one JSON
    // object.
    EXPECT_FALSE(sent.isStream());
  }
  // An empty name leaves each of the character's lines opening with the separator.
  EXPECT_TRUE(turn("", "a").starts_with(s(kSpeakerSeparator)));
}

// White space is removed only at the two ends; the spaces inside stay. The characters <, > and &
// are escaped in the JSON, and the body ends with a line feed.
TEST_F(Advisor, ReplyTrimmed) {
  fake_.reset();
  fake_.enqueue(Reply::openAI("\n\n  <reply> & more \n\n"));
  auto r = post("/api/quorvel/advisor", Json::object());
  EXPECT_EQ(r.status, 200);
  EXPECT_EQ(r.header("Content-Type"), "application/json; charset=utf-8");
  EXPECT_EQ(r.body, "{\"reply\":\"\\u003creply\\u003e \\u0026 more\"}\n");
}

// In a Gemini request the JSON output setting sits under generationConfig, so the absence of that
// whole member shows that JSON mode is off. The model name is part of the path, so it is checked
// there.
TEST_F(Advisor, JSONModeOffForGemini) {
  fake_.reset();
  fake_.answerWith("ok");
  server_.updateConfig(fake_.config("gemini"));
  auto r = post("/api/quorvel/advisor", Json::object());
  ASSERT_EQ(r.status, 200) << r.body;
  auto sent = fake_.lastRequest();
  EXPECT_EQ(sent.path, "/v1beta/models/fake-fast:generateContent");
  EXPECT_FALSE(sent.json().contains("generationConfig")) << sent.body;
}

// Bodies that cannot be decoded are refused before any model call, while failures of the model
// come back with the status and message of the service's formatter.
TEST_F(Advisor, Failures) {
  struct Case {
    std::string name;
    std::string body;
    // Empty when the request must be refused before the model is called. It also decides the
    // expected request count below.
    std::optional<Reply> reply;
    int status;
    std::string error; // a prefix
  };
  const service::Config cfg = fake_.config();
  const Error refused = llm::formatLLMError("HTTP 403", cfg);
  const Error gone = llm::formatLLMError("HTTP 404", cfg);
  const std::vector<Case> cases = {
      {"not JSON", "{", std::nullopt, 400, kBadJSONPrefix},
      {"persona of the wrong type", R"({"persona":"Mo"})", std::nullopt, 400, kBadJSONPrefix},
      {"messages of the wrong type", R"({"messages":{"role":"user"}})", std::nullopt, 400,
       kBadJSONPrefix},
      {"key refused", "{}", Reply::status(403, "forbidden"), refused.status, refused.message},
      {"model missing", "{}", Reply::status(404, "no such model"), gone.status, gone.message},
  };
  for (const auto &c : cases) {
    SCOPED_TRACE(c.name);
    fake_.reset();
    if (c.reply)
      fake_.enqueue(*c.reply);
    auto r = post("/api/quorvel/advisor", c.body);
    EXPECT_EQ(r.status, c.status);
    EXPECT_TRUE(errorOf(r).starts_with(c.error)) << errorOf(r);
    // Exactly one call where a reply was queued: a refused key or a missing model is not tried
    // again.
    EXPECT_EQ(fake_.requestCount(), c.reply ? 1u : 0u);
  }
}

} // namespace
} // namespace quor::modeltest
