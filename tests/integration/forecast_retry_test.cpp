// The rhythm forecast's attempt plan: the smart model, then the smart tier's fallback
// twice after 150 ms and 600 ms, only while the failures are transient.

#include "forecast_texts.hpp"
#include "model_route_fixture.hpp"
#include "service/llm/errors.hpp"
#include "support/raw_http.hpp"

#include <chrono>
#include <thread>

namespace quor::modeltest {
namespace {

using json::Json;
using test::Reply;
using namespace std::chrono_literals;

// One chapter with a label is enough to pass the check for existing chapters.
const std::string kRequest = R"({"mode":"novel","existingChapters":[{"shortLabel":"S1"}]})";
// The tension of 120 is expected back unchanged, which shows that the service passes the model's
// JSON on without limiting its values.
const std::string kAnswer = R"({"arcSummary":"arc","chapters":[{"predictedTension":120}]})";

// This failure and rateLimited are the transient ones, which lead to another attempt.
Reply overloaded() {
  return Reply::status(503, R"({"error":{"message":"The model is overloaded"}})");
}
Reply rateLimited() {
  return Reply::status(429, R"({"error":{"message":"Rate limit reached"}})");
}
// This failure and noModel end the plan at once, whichever attempt they meet.
Reply badKey() {
  return Reply::status(401,
                       R"({"error":{"message":"Incorrect API key","code":"invalid_api_key"}})");
}
Reply noModel() {
  return Reply::status(404, R"({"error":{"code":"model_not_found"}})");
}

class ForecastRetry : public ModelRouteTest {
protected:
  // An empty name means that no fallback is configured. The rest is copied from the fake's
  // configuration, so the server keeps calling the fake.
  void useFallback(std::string fallback) {
    auto c = fake_.config();
    c.fallback = std::move(fallback);
    server_.updateConfig(c);
  }
};

TEST_F(ForecastRetry, AttemptPlan) {
  // The lists models and gap run in parallel, one entry for each call the fake receives, so a
  // repair call needs an entry in both.
  struct Case {
    std::string name;
    std::string fallback;
    std::vector<Reply> replies;
    std::vector<std::string> models;            // of every model call, repair calls included
    std::vector<std::chrono::milliseconds> gap; // least time before each call
    int status;
    std::string failure; // the failure text the answer's message is made from
  };
  const auto none = 0ms;
  // The pauses belong to attempts: 150 ms before the second and 600 ms before the third. A repair
  // call is part of its attempt, so it comes without a pause and on the same model. When the
  // repair fails too, the answer is 502 with no further attempt, even though a fallback is
  // configured.
  const std::vector<Case> cases = {
      {"overload, then the fallback answers after 150 ms",
       "fake-fallback",
       {overloaded(), Reply::openAI(kAnswer)},
       {"fake-smart", "fake-fallback"},
       {none, 150ms},
       200,
       ""},
      {"an invalid key is answered at once",
       "fake-fallback",
       {badKey()},
       {"fake-smart"},
       {none},
       401,
       "HTTP 401"},
      {"three transient failures: the last one is answered",
       "fake-fallback",
       {overloaded(), overloaded(), rateLimited()},
       {"fake-smart", "fake-fallback", "fake-fallback"},
       {none, 150ms, 600ms},
       429,
       "HTTP 429"},
      {"no fallback configured: the smart model three times",
       "",
       {overloaded(), overloaded(), overloaded()},
       {"fake-smart", "fake-smart", "fake-smart"},
       {none, 150ms, 600ms},
       503,
       "HTTP 503"},
      {"a failure that is not transient ends the retries",
       "fake-fallback",
       {rateLimited(), noModel()},
       {"fake-smart", "fake-fallback"},
       {none, 150ms},
       404,
       "HTTP 404"},
      {"a repair call stays on its attempt's model",
       "fake-fallback",
       {overloaded(), Reply::openAI("sorry, no JSON here"), Reply::openAI(kAnswer)},
       {"fake-smart", "fake-fallback", "fake-fallback"},
       {none, 150ms, none},
       200,
       ""},
      {"an answer unparsable after its repair is not retried",
       "fake-fallback",
       {Reply::openAI("sorry"), Reply::openAI("still sorry")},
       {"fake-smart", "fake-smart"},
       {none, none},
       502,
       "unrecognised"},
  };
  for (const auto &c : cases) {
    SCOPED_TRACE(c.name);
    // Replies and recorded requests of the case before must be gone, since the calls are matched
    // by position.
    fake_.reset();
    for (const auto &r : c.replies)
      fake_.enqueue(r);
    useFallback(c.fallback);
    auto r = post("/api/quorvel/rhythm-forecast", kRequest);
    EXPECT_EQ(r.status, c.status) << r.body;
    if (c.status == 200) {
      // The answer is the model's JSON byte for byte with a newline added, so key order and
      // numbers stay as they were.
      EXPECT_EQ(r.body, kAnswer + "\n");
    } else {
      EXPECT_EQ(errorOf(r), service::llm::formatLLMError(c.failure, fake_.config()).message);
    }
    auto sent = fake_.requests();
    // Must be an ASSERT: the loop below uses the same index for the requests, the models and the
    // gaps.
    ASSERT_EQ(sent.size(), c.models.size());
    for (std::size_t i = 0; i < sent.size(); ++i) {
      EXPECT_EQ(modelOf(sent[i]), c.models[i]) << "call " << i;
      if (i > 0) {
        // Just a lower bound can be checked, as the time between two arrivals also contains the
        // answering of the earlier call.
        EXPECT_GE(sent[i].at - sent[i - 1].at, c.gap[i]) << "call " << i;
      }
    }
    // Every attempt carries the same prompts.
    for (const auto &s : sent)
      EXPECT_EQ(systemOf(s), withSchema(kFcSystem, kForecastSchema));
  }
}

TEST_F(ForecastRetry, ModelNamesAreFixedWhenThePlanIsMade) {
  // A settings change during the pauses reaches the later attempts' address and key, not
  // the models chosen at the start.
  useFallback("fake-fallback");
  test::FakeProvider other;
  other.answerWith(kAnswer);
  // Runs while the first attempt is being answered, so the new settings are in place before the
  // 503 goes out and the pause begins.
  fake_.respond([&](const test::RecordedRequest &) {
    auto c = other.config();
    c.smartModel = "renamed-smart";
    c.fallback = "renamed-fallback";
    server_.updateConfig(c);
    return overloaded();
  });
  auto r = post("/api/quorvel/rhythm-forecast", kRequest);
  EXPECT_EQ(r.status, 200) << r.body;
  ASSERT_EQ(fake_.requestCount(), 1u);
  // The second attempt went to the new address, which shows that the changed settings had taken
  // effect.
  ASSERT_EQ(other.requestCount(), 1u);
  // Neither renamed model appears: the name is still the fallback configured when the request came
  // in.
  EXPECT_EQ(modelOf(other.lastRequest()), "fake-fallback");
}

TEST_F(ForecastRetry, NoCallAfterTheEditorLeaves) {
  useFallback("fake-fallback");
  // The third reply would succeed, so a call made after the editor has left would be answered
  // normally and show up in the count.
  fake_.enqueue(overloaded()).enqueue(overloaded()).enqueue(Reply::openAI(kAnswer));
  {
    test::RawConnection conn(http_.port());
    ASSERT_TRUE(conn.connected());
    conn.send("POST /api/quorvel/rhythm-forecast HTTP/1.1\r\nHost: 127.0.0.1:" +
              std::to_string(http_.port()) + "\r\nContent-Type: application/json\r\n" +
              "Content-Length: " + std::to_string(kRequest.size()) + "\r\n\r\n" + kRequest);
    // The second attempt has failed; the service is in its 600 ms pause.
    ASSERT_TRUE(fake_.waitForRequests(2));
    // The two failures have used up the first pause, so the close falls into the second one and
    // has to cancel the attempt still to come.
    conn.close();
  }
  // Twice the 600 ms pause, long enough for a third call to arrive if the plan had carried on.
  std::this_thread::sleep_for(1200ms);
  EXPECT_EQ(fake_.requestCount(), 2u);
}

} // namespace
} // namespace quor::modeltest
