// The voice catalogue through the real route table and a fake speech service on
// loopback: the first page and its limit rules, searches over the whole list fetched six
// pages at a time, the ten-minute list cache, and the first voice of an account.

#include "service/tts/voice_catalogue.hpp"
#include "tts_fixture.hpp"

#include <gtest/gtest.h>

#include <algorithm>
#include <map>

namespace quor::ttstest {
namespace {

using test::FakeSpeech;
using test::Reply;
using namespace std::chrono_literals;

// Tests that call the service functions directly pass this context, while the route tests go
// through the server and need none.
const net::Context kBg = net::Context::background();

// The pages of a batch go out concurrently and may be recorded in any order, so the offsets are
// sorted before they are compared with offsetsFrom.
std::vector<int> offsetsOf(const std::vector<test::RecordedRequest> &reqs) {
  std::vector<int> out;
  for (const auto &r : reqs)
    out.push_back(test::queryInt(r, "offset"));
  std::sort(out.begin(), out.end());
  return out;
}

// Lists the offsets a whole-list read should ask for, one page of 150 apart: offsetsFrom(0, 6)
// gives 0, 150, 300, 450, 600, 750.
std::vector<int> offsetsFrom(int first, int count) {
  std::vector<int> out;
  for (int i = 0; i < count; ++i)
    out.push_back(first + i * 150);
  return out;
}

// Points the server at the fake service before each test. fake_ is a member, so it is already
// constructed when the constructor body runs. The second argument of pointAt is the default voice
// id, empty here.
class TtsVoicesRoute : public SpeechService {
protected:
  TtsVoicesRoute() { pointAt(fake_, ""); }
  // Sends a query through the route and checks what holds for each answer, leaving the parsed body
  // to the caller. A test that needs the exact bytes calls voices() instead.
  json::Json answer(const std::string &query = "") {
    auto r = voices(query);
    EXPECT_EQ(r.status, 200) << r.body; // every outcome, failures included
    EXPECT_EQ(r.header("Content-Type"), "application/json; charset=utf-8");
    return parse(r.body);
  }
  FakeSpeech fake_;
};

// The key is cleared after the fixture has set one. The first page and a search must both give
// this exact body, where defaultVoiceId is null, and neither may reach the speech service.
TEST_F(TtsVoicesRoute, WithoutAKeyTheAnswerSaysSo) {
  service::TTSOverrides clear;
  clear.clearKey = true;
  server_.updateTTS(clear);
  for (const char *q : {"", "query=abc"}) {
    auto r = voices(q);
    EXPECT_EQ(r.status, 200);
    EXPECT_EQ(r.body, R"({"configured":false,"defaultVoiceId":null,"error":")" + kVoicesNoKey +
                          R"(","model":"moss-tts-1.5-flash","voices":[]})" + "\n");
  }
  EXPECT_EQ(fake_.requestCount(), 0u);
}

// A limit that is missing, zero, negative, malformed or too large for an integer becomes 150, and
// a valid one above 500 is cut to 500. "%2B7" decodes to "+7" and counts as 7, while "12x" is
// rejected whole and not read as 12.
TEST_F(TtsVoicesRoute, FirstPageWithTheLimitRules) {
  fake_.setVoiceCount(30);
  struct Case {
    std::string query;
    int sent;
  };
  for (const auto &c :
       std::vector<Case>{{"", 150},
                         {"limit=0", 150},
                         {"limit=-3", 150},
                         {"limit=abc", 150},
                         {"limit=12x", 150},
                         {"limit=99999999999999999999", 150},
                         {"limit=20", 20},
                         {"limit=%2B7", 7},
                         {"limit=500", 500},
                         {"limit=1000", 500},
                         {"query=%20%20&limit=2", 2}}) { // a blank query: first page
    auto j = answer(c.query);
    // The cases run one after another, so the last recorded request belongs to this query.
    auto sent = fake_.voiceRequests().back();
    EXPECT_EQ(sent.target, "/v1/audio/voices?limit=" + std::to_string(c.sent) + "&offset=0")
        << c.query;
    EXPECT_EQ(sent.headers.value("Authorization"), "Bearer " + fake_.apiKey());
    // The fake holds 30 voices: limit=20 shows 20 with more to come, while limit=150 shows all 30
    // and hasMore is false. On a first page, total counts the voices on that page and not those of
    // the account.
    std::size_t shown = std::min(c.sent, 30);
    EXPECT_EQ(j["voices"].size(), shown) << c.query;
    EXPECT_EQ(j["total"], shown);
    EXPECT_EQ(j["hasMore"], c.sent < 30);
  }
}

// Compares the body as text, which fixes what parsing would hide: the sorted keys, the escaped
// angle brackets, Chinese left as plain UTF-8 and the closing newline. Two voices under a limit of
// 2 leave hasMore false.
TEST_F(TtsVoicesRoute, FirstPageAnswerAsWritten) {
  fake_.setVoices(
      json::Json::parse(R"([{"id":"v1","name":"温柔 <女声>"},{"id":"v2","name":"x"}])"));
  auto r = voices("limit=2");
  EXPECT_EQ(r.body, R"({"configured":true,"defaultVoiceId":"","hasMore":false,)"
                    R"("model":"moss-tts-1.5-flash","total":2,"voices":[{"id":"v1","name":)"
                    R"("温柔 \u003c女声\u003e"},{"id":"v2","name":"x"}]})"
                    "\n");
  pointAt(fake_, "v-default");
  EXPECT_EQ(answer()["defaultVoiceId"], "v-default");
}

// A blank or missing name becomes the first eight bytes of the id, cut back to a whole character.
// "abc音色" takes 3 + 3 bytes and stops, since the next character would end at byte 9, while "ab音色x"
// fits exactly 2 + 3 + 3. Names are trimmed, and total counts the five entries kept out of seven.
TEST_F(TtsVoicesRoute, EntriesWithoutIdAreDroppedAndBlankNamesComeFromTheId) {
  fake_.setVoices(json::Json::parse(R"([
    {"name":"no id"},
    {"id":"","name":"empty id"},
    {"id":"abcdefghijk","name":"  "},
    {"id":"abc音色","name":""},
    {"id":"ab音色x"},
    {"id":"音色编号九"},
    {"id":"v7","name":" 温柔 "}])"));
  auto j = answer();
  EXPECT_EQ(j["voices"], json::Json::parse(R"([
    {"id":"abcdefghijk","name":"abcdefgh"},
    {"id":"abc音色","name":"abc音"},
    {"id":"ab音色x","name":"ab音色"},
    {"id":"音色编号九","name":"音色"},
    {"id":"v7","name":"温柔"}])"));
  EXPECT_EQ(j["total"], 5);
}

TEST_F(TtsVoicesRoute, FailuresAreAnsweredWith200AndTheMessage) {
  auto failed = [&](const std::string &query) {
    auto j = answer(query);
    EXPECT_EQ(j["configured"], true);
    EXPECT_EQ(j["voices"], json::Json::array());
    EXPECT_FALSE(j.contains("total"));
    EXPECT_FALSE(j.contains("hasMore"));
    return j.value("error", std::string("<none>"));
  };
  fake_.scriptPage(0, FakeSpeech::failure(401, "unauthorized", "bad key"));
  EXPECT_EQ(failed(""), kBadKey);
  EXPECT_EQ(failed("query=a"), kBadKey);

  // A 200 reply that is not JSON must also surface as an error. Its wording is not fixed here,
  // only that there is some.
  fake_.scriptPage(0, Reply::status(200, "<html>maintenance</html>", "text/html"));
  std::string decoding = failed("");
  EXPECT_FALSE(decoding.empty());
  EXPECT_NE(decoding, "<none>");

  // Only the base URL is overridden, so the key stays set and the answer still says configured.
  service::TTSOverrides o;
  o.baseURL = "http://127.0.0.1:" + std::to_string(closedPort());
  server_.updateTTS(o);
  EXPECT_NE(failed("").find("connection refused"), std::string::npos);
  EXPECT_NE(failed("query=a").find("connection refused"), std::string::npos);
}

// The query is trimmed and compared without case against both name and id. "ÀBC-2" does not match
// "abc", because lower-casing gives "à" and keeps the accent.
TEST_F(TtsVoicesRoute, SearchMatchesNameOrIdInAnyCase) {
  fake_.setVoices(json::Json::parse(R"([
    {"id":"abc-1","name":"甲"},
    {"id":"z","name":"Voice ABC"},
    {"id":"q","name":"aBc 女声"},
    {"id":"n","name":"none"},
    {"id":"ÀBC-2","name":"带重音"}])"));
  auto j = answer("query=%20ABC%20");
  EXPECT_EQ(j["total"], 3);
  EXPECT_EQ(j["hasMore"], false);
  EXPECT_EQ(j["voices"],
            json::Json::parse(R"([{"id":"abc-1","name":"甲"},{"id":"z","name":"Voice ABC"},)"
                              R"({"id":"q","name":"aBc 女声"}])"));

  // A plus sign in a query string decodes to a space, so this is the same search again. The limit
  // shortens the voices shown, while total still counts all three matches, which makes hasMore
  // true.
  j = answer("query=+abc+&limit=2");
  EXPECT_EQ(j["total"], 3);
  EXPECT_EQ(j["hasMore"], true);
  ASSERT_EQ(j["voices"].size(), 2u);
  EXPECT_EQ(j["voices"][1]["id"], "z");

  j = answer("query=%C3%A0bc"); // lower-cased beyond ASCII too
  EXPECT_EQ(j["total"], 1);
}

TEST_F(TtsVoicesRoute, AnAccountWithoutVoices) {
  auto first = answer();
  EXPECT_EQ(first["voices"], json::Json::array());
  EXPECT_EQ(first["total"], 0);
  EXPECT_EQ(first["hasMore"], false);

  fake_.setEndless(true); // the service's own has_more is passed on
  EXPECT_EQ(answer()["hasMore"], true);
  fake_.setEndless(false);

  // Clears the record of the first-page requests, so the counts below belong to the searches
  // alone.
  fake_.forgetRequests();
  auto search = answer("query=x");
  EXPECT_EQ(search["voices"], json::Json::array());
  EXPECT_EQ(search["total"], 0);
  EXPECT_EQ(search["hasMore"], false);
  EXPECT_EQ(fake_.voiceRequests().size(), 6u);
  answer("query=x"); // an empty list is never answered from the cache
  EXPECT_EQ(fake_.voiceRequests().size(), 12u);
}

// ---- whole-list reads ----

class TtsVoiceBatches : public TtsVoicesRoute {};

// Two pages would hold 200 voices, but the whole first batch of six is sent before any answer can
// report the end. The caller's limit of 500 applies to the matches shown and never to the page
// size.
TEST_F(TtsVoiceBatches, TwoHundredVoicesInOneBatch) {
  fake_.setVoiceCount(200);
  auto j = answer("query=voice&limit=500");
  auto sent = fake_.voiceRequests();
  EXPECT_EQ(offsetsOf(sent), offsetsFrom(0, 6));
  for (const auto &r : sent)
    EXPECT_EQ(test::queryInt(r, "limit"), 150);
  ASSERT_EQ(j["total"], 200);
  // The list must follow the offsets and not the order in which the replies arrive. Ids are padded
  // to four digits, so 7 is voice-0007 and 150 is voice-0150.
  for (int i = 0; i < 200; ++i)
    ASSERT_EQ(j["voices"][i]["id"], "voice-" +
                                        std::string(i < 10    ? "000"
                                                    : i < 100 ? "00"
                                                              : "0") +
                                        std::to_string(i));
}

TEST_F(TtsVoiceBatches, StopsAfterTheBatchThatReachedTheEnd) {
  fake_.setVoiceCount(1000); // the end is reported by the page at 900, the first of batch two
  auto j = answer("query=voice");
  // The first six pages cover 900 voices and all report more. The page at 900 brings the last 100,
  // but its five companions up to offset 1650 go out as well, making 12.
  EXPECT_EQ(offsetsOf(fake_.voiceRequests()), offsetsFrom(0, 12));
  EXPECT_EQ(j["total"], 1000);
  EXPECT_EQ(j["voices"].size(), 150u); // the default limit
  EXPECT_EQ(j["hasMore"], true);
}

TEST_F(TtsVoiceBatches, SixPagesInFlightAtATime) {
  constexpr auto kDelay = 200ms;
  fake_.setVoiceCount(1000).pageDelay(kDelay);
  answer("query=voice");
  auto sent = fake_.voiceRequests();
  ASSERT_EQ(sent.size(), 12u);
  std::map<int, test::FakeClock::time_point> at;
  for (const auto &r : sent)
    at[test::queryInt(r, "offset")] = r.at;
  // The starting values are the far ends of the range, so the first comparison in the loop
  // replaces them.
  test::FakeClock::time_point batch1Last{}, batch2First = test::FakeClock::time_point::max();
  for (int i = 0; i < 6; ++i) {
    batch1Last = std::max(batch1Last, at[i * 150]);
    batch2First = std::min(batch2First, at[900 + i * 150]);
  }
  // The second batch starts only once the first batch's answers are all in.
  EXPECT_GE(batch2First - batch1Last, kDelay - 50ms);
  EXPECT_LT(batch1Last - at[0], kDelay); // the six of a batch go out together
}

// Seven batches of six pages of 150 give 6300 voices, fewer than the 7000 on offer. Reaching the
// cap is not an error: the search runs on what was read.
TEST_F(TtsVoiceBatches, ANeverEndingServiceStopsAtFortyTwoPages) {
  fake_.setVoiceCount(7000).setEndless(true);
  auto j = answer("query=voice&limit=1");
  EXPECT_EQ(offsetsOf(fake_.voiceRequests()), offsetsFrom(0, 42));
  EXPECT_EQ(j["total"], 6300);
}

TEST_F(TtsVoiceBatches, OneFailingPageFailsTheWholeSearch) {
  fake_.setVoiceCount(200); // the page at 150 already reports the end
  fake_.scriptPage(600, FakeSpeech::failure(500, "internal", "engine crashed"));
  auto j = answer("query=voice");
  EXPECT_EQ(j["error"], kFailed500);
  EXPECT_EQ(j["voices"], json::Json::array());

  // The route answers 200 for every outcome, so the status of the error itself can only be seen by
  // calling the function directly: a 500 from the service becomes 502.
  auto direct = service::fetchAllVoices(kBg, fake_.config());
  ASSERT_FALSE(direct);
  EXPECT_EQ(direct.error().status, 502);
}

// ---- the list cache ----

class TtsVoiceListCache : public TtsVoicesRoute {};

// The request count shows where each answer came from: six for the first search, none for the
// second, one for the first page. A new API key makes the stored list unusable even though the
// address is unchanged, which costs another six.
TEST_F(TtsVoiceListCache, SearchesReuseTheListUntilTheAccountChanges) {
  fake_.setVoiceCount(200);
  EXPECT_EQ(answer("query=voice")["total"], 200);
  EXPECT_EQ(answer("query=0012")["total"], 1);
  EXPECT_EQ(fake_.voiceRequests().size(), 6u);
  EXPECT_EQ(answer("limit=5")["total"], 5); // a first page always asks the service
  EXPECT_EQ(fake_.voiceRequests().size(), 7u);

  // A failed search under another account leaves the list in place.
  FakeSpeech other;
  other.scriptPage(0, FakeSpeech::failure(401, "unauthorized", "no"));
  pointAt(other, "");
  EXPECT_EQ(answer("query=voice")["error"], kBadKey);
  pointAt(fake_, "");
  EXPECT_EQ(answer("query=voice")["total"], 200);
  EXPECT_EQ(fake_.voiceRequests().size(), 7u);

  service::TTSOverrides key;
  key.apiKey = "a-new-key";
  server_.updateTTS(key);
  EXPECT_EQ(answer("query=voice")["total"], 200);
  EXPECT_EQ(fake_.voiceRequests().size(), 13u);
  EXPECT_EQ(fake_.voiceRequests().back().headers.value("Authorization"), "Bearer a-new-key");
}

TEST(TtsVoiceListLifetime, ExpiresTenMinutesAfterItWasStored) {
  service::VoiceListCache cache;
  // The cache takes the time as an argument, so the test moves ten minutes ahead without waiting.
  // The boundary is exclusive: the list is still given at 9:59 and gone at 10:00 exactly.
  auto t0 = net::Clock::now();
  std::vector<service::TTSVoice> list{{"v1", "一"}};
  cache.set("key", list, t0);
  EXPECT_TRUE(cache.get("key", t0 + 9min + 59s));
  EXPECT_FALSE(cache.get("key", t0 + 10min));
  EXPECT_FALSE(cache.get("other", t0));
  cache.set("key", {}, t0);
  EXPECT_FALSE(cache.get("key", t0)); // an empty list is never an answer
}

// ---- the first voice ----

TEST(TtsFirstVoice, FirstEntryOfTheFirstPage) {
  FakeSpeech fake;
  struct Case {
    std::string catalogue;
    std::string id, error;
  };
  // In the second case only the entry without an id is fetched, because the request asks for a
  // single voice. The usable "v2" behind it is not looked for, and the result is the same error as
  // for an empty account.
  for (const auto &c : std::vector<Case>{
           {R"([{"id":"v1","name":"一"},{"id":"v2"}])", "v1", ""},
           {R"([{"name":"no id"},{"id":"v2"}])", "", kNoAccountVoice},
           {R"([])", "", kNoAccountVoice},
       }) {
    fake.setVoices(json::Json::parse(c.catalogue));
    auto out = service::firstVoice(kBg, fake.config());
    EXPECT_EQ(fake.voiceRequests().back().target, "/v1/audio/voices?limit=1&offset=0");
    if (c.error.empty()) {
      ASSERT_TRUE(out) << out.error().text();
      EXPECT_EQ(*out, c.id);
    } else {
      ASSERT_FALSE(out);
      EXPECT_EQ(out.error().text(), c.error);
    }
  }
  // A 403 from the service is reported as 401 with the same bad-key message.
  fake.scriptPage(0, FakeSpeech::failure(403, "forbidden", "no"));
  auto out = service::firstVoice(kBg, fake.config());
  ASSERT_FALSE(out);
  EXPECT_EQ(out.error().status, 401);
  EXPECT_EQ(out.error().text(), kBadKey);
}

} // namespace
} // namespace quor::ttstest
