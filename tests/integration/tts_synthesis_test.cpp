// Read-aloud synthesis through the real route table and a fake speech service on
// loopback: validation, the request sent, the audio answer, the audio cache, the mapping
// of the service's failures, and concurrent requests.

#include "service/tts/synthesis.hpp"
#include "tts_fixture.hpp"

#include <gtest/gtest.h>

#include <algorithm>
#include <thread>

namespace quor::ttstest {
namespace {

using service::audioCache;
using test::FakeSpeech;
using test::Reply;
using namespace std::chrono_literals;

// Sends passages to the speech route and checks both sides: what the caller gets back and what the
// fake speech service was asked. The fake answers with queued replies first and otherwise with
// audio derived from voice and text, so a mixed-up answer is visible in its bytes. Counting its
// requests tells a cached answer from a fresh one, which is why the loops number their passages: a
// repeated text would be served from the cache and never reach the fake. Tests that need a special
// model or deadline call the synthesis function directly.
std::string repeated(std::string_view piece, std::size_t n) {
  std::string out;
  for (std::size_t i = 0; i < n; ++i)
    out += piece;
  return out;
}

using test::errorOf;

class TtsRoute : public SpeechService {
protected:
  // Runs after the base has emptied the caches and after fake_ is built, so the address is known.
  TtsRoute() { pointAt(fake_); }
  FakeSpeech fake_;
};

TEST_F(TtsRoute, RefusesBadPassagesBeforeAnyRequest) {
  pointAt(fake_, ""); // no default voice
  struct Case {
    std::string body;
    std::string message; // exact, or the prefix when `prefix`
    bool prefix = false;
  };
  // A missing text counts as empty, and the wide ideographic space counts as blank. Text is judged
  // before the voice: the blank passage has no voice either, yet the complaint is about the text.
  // 2001 characters is one over the limit.
  for (const auto &c : std::vector<Case>{
           {"", kBadJSON, true},
           {"{\"text\":", kBadJSON, true},
           {R"({"text":42})", kBadJSON, true},
           {R"({"text":"  \n\t　"})", kEmpty},
           {R"({"voiceId":"v1"})", kEmpty},
           {encodeBody({{"text", repeated("字", 2001)}, {"voiceId", "v1"}}), kTooLong},
           {R"({"text":"你好"})", kNoVoice},
           {R"({"text":"你好","voiceId":"   "})", kNoVoice},
       }) {
    auto r = speakRaw(c.body);
    EXPECT_EQ(r.status, 400) << c.body;
    EXPECT_EQ(r.header("Content-Type"), "application/json; charset=utf-8");
    // The JSON parser's own detail follows the prefix, so those rows compare just the start.
    if (c.prefix)
      EXPECT_TRUE(errorOf(r).starts_with(c.message)) << errorOf(r);
    else
      EXPECT_EQ(errorOf(r), c.message) << c.body;
  }
  // Refusals are decided locally and must cost no call to the speech service.
  EXPECT_EQ(fake_.requestCount(), 0u);
}

TEST_F(TtsRoute, ExactlyTwoThousandCharactersAreReadTrimmed) {
  std::string passage = repeated("字", 2000); // 6000 bytes
  // With its blanks the text has 2004 characters, yet it passes: the limit applies after trimming
  // and counts characters, not the 6000 bytes.
  auto r = speak(" \n" + passage + "\u3000 ");
  ASSERT_EQ(r.status, 200) << r.body;
  EXPECT_EQ(r.body, FakeSpeech::defaultAudio("v-default", passage));
  ASSERT_EQ(fake_.speechRequests().size(), 1u);
  EXPECT_EQ(fake_.speechRequests()[0].json()["input"], passage);
}

TEST_F(TtsRoute, RequestVoiceWinsOverTheDefault) {
  struct Case {
    std::string voiceId, sent;
  };
  int i = 0;
  // A voice is trimmed before it is judged, so one made of blanks falls back to the default just
  // like a missing one.
  for (const auto &c : std::vector<Case>{{"v-chosen", "v-chosen"},
                                         {"  v-padded ", "v-padded"},
                                         {"   ", "v-default"},
                                         {"", "v-default"}}) {
    auto r = speak("第" + std::to_string(i++) + "段", c.voiceId);
    ASSERT_EQ(r.status, 200) << r.body;
    EXPECT_EQ(fake_.speechRequests().back().json()["voice_id"], c.sent) << "[" << c.voiceId << "]";
  }
}

TEST_F(TtsRoute, SpeechRequestAsSent) {
  auto r = speak("<夜>&雪", "v1");
  ASSERT_EQ(r.status, 200) << r.body;
  // at() throws when nothing was sent, which fails the test cleanly where an index would be
  // undefined.
  auto sent = fake_.speechRequests().at(0);
  EXPECT_EQ(sent.method, "POST");
  EXPECT_EQ(sent.target, "/v1/audio/speech");
  EXPECT_EQ(sent.headers.value("Authorization"), "Bearer " + fake_.apiKey());
  EXPECT_EQ(sent.headers.value("Content-Type"), "application/json");
  // Both sides are parsed, so key order and spacing do not matter, but an extra or missing member
  // fails.
  EXPECT_EQ(sent.json(), json::Json::parse(R"({"model":"moss-tts-1.5-flash","input":"<夜>&雪",
      "voice_id":"v1","response_format":"mp3","delivery_method":"audio","language":"Chinese"})"));
}

TEST_F(TtsRoute, LanguageOnlyForModelsThatTakeOne) {
  struct Case {
    std::string model;
    bool language;
  };
  auto c = fake_.config();
  c.language = "English";
  int i = 0;
  // The name must begin with moss-tts-1.5 or moss-tts-2.0 in this exact case, whatever follows. So
  // moss-tts-2 is too short, and a prefix in the middle of a name does not count.
  for (const auto &m : std::vector<Case>{{"moss-tts-1.5-flash", true},
                                         {"moss-tts-1.5", true},
                                         {"moss-tts-2.0", true},
                                         {"moss-tts-2.0-pro-long", true},
                                         {"moss-tts-1.0", false},
                                         {"moss-tts-2", false},
                                         {"MOSS-TTS-1.5-flash", false},
                                         {"tts-moss-tts-2.0", false}}) {
    c.model = m.model;
    // Takes the config as an argument, which lets the loop change the model without touching the
    // server.
    auto out = service::synthesizeWithConfig(net::Context::background(),
                                             "句子" + std::to_string(i++), "v1", c);
    ASSERT_TRUE(out) << out.error().text();
    auto body = fake_.speechRequests().back().json();
    EXPECT_EQ(body["model"], m.model);
    EXPECT_EQ(body.contains("language"), m.language) << m.model;
    if (m.language) {
      EXPECT_EQ(body["language"], "English");
    }
  }
}

TEST_F(TtsRoute, AudioAnswerHeadersAndContentType) {
  // The length is given because the data contains a NUL byte, where a plain literal would stop
  // after "ID3". Three letters, four raw bytes and " audio" make 13.
  const std::string bytes("ID3\x00\x01\xff\xfe audio", 13);
  struct Case {
    std::string sent, answered;
  };
  int i = 0;
  // A type that starts with lower-case audio/ is passed on with its parameters; anything else, or
  // none, becomes audio/mpeg.
  for (const auto &c : std::vector<Case>{{"audio/wav", "audio/wav"},
                                         {"audio/ogg; codecs=opus", "audio/ogg; codecs=opus"},
                                         {"application/octet-stream", "audio/mpeg"},
                                         {"Audio/wav", "audio/mpeg"},
                                         {"", "audio/mpeg"}}) { // no header at all
    fake_.enqueueSpeech(FakeSpeech::audio(bytes, c.sent));
    auto r = speak("片段" + std::to_string(i++));
    ASSERT_EQ(r.status, 200) << r.body;
    EXPECT_EQ(r.body, bytes);
    EXPECT_EQ(r.header("Content-Type"), c.answered) << "[" << c.sent << "]";
    EXPECT_EQ(r.header("Content-Length"), std::to_string(bytes.size()));
    EXPECT_EQ(r.header("Cache-Control"), "private, max-age=3600");
  }
}

// ---- the audio cache ----

class TtsAudioCache : public TtsRoute {};

TEST_F(TtsAudioCache, RepeatedPassageCostsNoRequestAndKeepsItsType) {
  // Just one wave reply is queued, so a second request would bring different bytes and another
  // type. The passages differ in outer blanks alone, which shows that the cache sees the trimmed
  // text.
  fake_.enqueueSpeech(FakeSpeech::audio("wave-bytes", "audio/wav"));
  auto first = speak("  重读这一段 ");
  auto second = speak("重读这一段");
  ASSERT_EQ(first.status, 200);
  ASSERT_EQ(second.status, 200);
  EXPECT_EQ(fake_.speechRequests().size(), 1u);
  EXPECT_EQ(second.body, "wave-bytes");
  EXPECT_EQ(second.header("Content-Type"), "audio/wav");

  // Another voice, model or language is another passage.
  ASSERT_EQ(speak("重读这一段", "v-other").status, 200);
  EXPECT_EQ(fake_.speechRequests().size(), 2u);
}

TEST_F(TtsAudioCache, EvictsTheLeastRecentlyUsedPassage) {
  auto passage = [](int i) { return "段落 " + std::to_string(i); };
  // Fills the cache to its limit of 32 entries, passage 0 being the oldest.
  for (int i = 0; i < 32; ++i)
    ASSERT_EQ(speak(passage(i)).status, 200);
  ASSERT_EQ(speak(passage(0)).status, 200); // read again: now the most recent
  // Still 32 requests, so the second reading of passage 0 was a hit, and that hit moved it away
  // from the end of the line.
  ASSERT_EQ(fake_.speechRequests().size(), 32u);
  ASSERT_EQ(speak(passage(32)).status, 200); // the 33rd evicts passage 1
  EXPECT_EQ(audioCache().size(), 32u);

  std::size_t before = fake_.speechRequests().size();
  // The hits are checked before passage 1, because fetching that one stores it again and pushes
  // out another entry.
  ASSERT_EQ(speak(passage(0)).status, 200);
  ASSERT_EQ(speak(passage(2)).status, 200);
  EXPECT_EQ(fake_.speechRequests().size(), before);
  ASSERT_EQ(speak(passage(1)).status, 200);
  EXPECT_EQ(fake_.speechRequests().size(), before + 1);
}

TEST_F(TtsAudioCache, WithoutAKeyEvenACachedPassageIs401) {
  ASSERT_EQ(speak("缓存过的").status, 200);
  service::TTSOverrides clear;
  clear.clearKey = true;
  // The environment holds no key in this fixture, so clearing the override leaves none. The 401
  // shows that the key is checked before the cache is asked.
  server_.updateTTS(clear);
  auto r = speak("缓存过的");
  EXPECT_EQ(r.status, 401);
  EXPECT_EQ(errorOf(r), kNoKey);

  // A new key alone still finds the audio cached under the old one.
  service::TTSOverrides key;
  key.apiKey = "another-key";
  server_.updateTTS(key);
  EXPECT_EQ(speak("缓存过的").status, 200);
  EXPECT_EQ(fake_.speechRequests().size(), 1u);
}

TEST_F(TtsAudioCache, FailuresAreNotCached) {
  fake_.enqueueSpeech(FakeSpeech::failure(500, "internal", "engine crashed"));
  EXPECT_EQ(speak("先失败").status, 502);
  // The queued failure is used up, so this call gets the default audio; a stored failure would
  // have come back instead.
  EXPECT_EQ(speak("先失败").status, 200);
  EXPECT_EQ(fake_.speechRequests().size(), 2u);
}

TEST_F(TtsAudioCache, KeyPartsCannotRunTogether) {
  // Joined by a bare "|", these two requests would share one entry and the second would
  // be answered with the first one's audio.
  auto a = speak("c", "a|b");
  auto b = speak("b|c", "a");
  ASSERT_EQ(a.status, 200);
  ASSERT_EQ(b.status, 200);
  EXPECT_EQ(b.body, FakeSpeech::defaultAudio("a", "b|c"));
  EXPECT_EQ(fake_.speechRequests().size(), 2u);
}

// ---- failures ----

class TtsErrors : public TtsRoute {};

TEST_F(TtsErrors, ServiceRefusalsMapToUserMessages) {
  // The message stands complete at the front, but 70 KiB of padding puts the closing brace beyond
  // the 64 KiB that are read. The cut text is no longer valid JSON, so the answer carries no
  // detail.
  std::string padded = R"({"error":{"code":"x","message":"engine crashed"},"pad":")" +
                       std::string(70 * 1024, 'p') + "\"}";
  struct Case {
    Reply reply;
    int status;
    std::string message;
  };
  // Problems the user can solve keep a status of their own; the rest become 502. A voice problem
  // is found by code or by message, in upper or lower case, which separates the 400 and 404 rows
  // from their neighbours. An error that is a plain string, or an HTML page, gives the bare text.
  std::vector<Case> cases{
      {FakeSpeech::failure(401, "unauthorized", "bad key"), 401, kBadKey},
      {FakeSpeech::failure(403, "forbidden", "no tts"), 401, kBadKey},
      {FakeSpeech::failure(400, "invalid", "Unknown VOICE_ID: v-9"), 400, kBadVoice},
      {FakeSpeech::failure(400, "invalid", "input too short"), 502, kFailed400},
      {FakeSpeech::failure(404, "voice_not_found", ""), 404, kVoiceGone},
      {FakeSpeech::failure(404, "missing", "The Voice is gone"), 404, kVoiceGone},
      {FakeSpeech::failure(404, "model_not_found", "model missing"), 502, kFailed404},
      {FakeSpeech::failure(429, "rate_limited", "slow down"), 429, kTooMany},
      {FakeSpeech::failure(500, "internal", "engine crashed"), 502, kFailed500},
      {Reply::status(503, "<html>busy</html>", "text/html"), 502, kFailed503},
      {Reply::status(500, R"({"error":"engine crashed"})"), 502, kFailed500Bare},
      {Reply::status(500, padded), 502, kFailed500Bare}, // read up to 64 KiB only
  };
  int i = 0;
  for (auto &c : cases) {
    fake_.enqueueSpeech(c.reply);
    auto r = speak("错误 " + std::to_string(i++));
    // i has already moved on, so a failure prints the row counted from one.
    EXPECT_EQ(r.status, c.status) << i << ": " << r.body;
    EXPECT_EQ(errorOf(r), c.message) << i;
  }
}

TEST_F(TtsErrors, EmptyAudioIs502) {
  fake_.enqueueSpeech(FakeSpeech::audio("", "audio/mpeg"));
  auto r = speak("空的");
  EXPECT_EQ(r.status, 502);
  EXPECT_EQ(errorOf(r), kEmptyAudio);
}

TEST_F(TtsErrors, UnreachableServiceIs504WithTheTransportText) {
  // Sets the address alone; key and voice stay as pointAt() left them, so the call gets as far as
  // connecting.
  service::TTSOverrides o;
  o.baseURL = "http://127.0.0.1:" + std::to_string(closedPort());
  server_.updateTTS(o);
  auto r = speak("无人接听");
  EXPECT_EQ(r.status, 504);
  EXPECT_TRUE(errorOf(r).starts_with(kUnreachable)) << errorOf(r);
  EXPECT_NE(errorOf(r).find("connection refused"), std::string::npos) << errorOf(r);
  // The transport's text is shown to the user, so it must not contain the key.
  EXPECT_EQ(errorOf(r).find(fake_.apiKey()), std::string::npos);
}

TEST_F(TtsErrors, CallerDeadlineIs504) {
  fake_.enqueueSpeech(Reply::silence());
  // Called directly because the deadline belongs to the caller's context, which a request over
  // HTTP could not set. The silent reply makes sure that the deadline is what ends the wait.
  auto ctx = net::Context::background().withTimeout(300ms);
  auto out = service::synthesizeWithConfig(ctx, "迟迟不来", "v1", fake_.config());
  ASSERT_FALSE(out);
  EXPECT_EQ(out.error().status, 504);
  EXPECT_EQ(out.error().text(), kUnreachable + "context deadline exceeded");
}

TEST_F(TtsErrors, MalformedBaseURLAndBrokenBodyAre500) {
  service::TTSOverrides o;
  // The bracket is never closed, so the address fails to parse before any connection is tried;
  // that is a 500, unlike the 504 of an unreachable server.
  o.baseURL = "http://[bad";
  server_.updateTTS(o);
  auto r = speak("坏地址");
  EXPECT_EQ(r.status, 500);
  EXPECT_NE(errorOf(r).find("invalid URL"), std::string::npos) << errorOf(r);

  pointAt(fake_);
  // The connection ends before the announced length, so the partial audio has to be reported as an
  // error and not played.
  fake_.enqueueSpeech(FakeSpeech::audio("half of the aud", "audio/mpeg").cut());
  r = speak("断了");
  EXPECT_EQ(r.status, 500);
  EXPECT_NE(errorOf(r).find("unexpected EOF"), std::string::npos) << errorOf(r);
  fake_.enqueueSpeech(FakeSpeech::audio("whole", "audio/mpeg"));
  EXPECT_EQ(speak("断了").body, "whole"); // the broken answer was not cached
}

TEST_F(TtsErrors, EditorClosingTheConnectionEndsTheCall) {
  fake_.enqueueSpeech(Reply::silence());
  {
    // Lives in the inner block so that its destructor closes the connection at the brace.
    test::RawConnection conn(http_.port());
    std::string body = R"({"text":"没人听了"})";
    conn.send("POST /api/quorvel/tts HTTP/1.1\r\nHost: 127.0.0.1\r\nContent-Type: "
              "application/json\r\nContent-Length: " +
              std::to_string(body.size()) + "\r\n\r\n" + body);
    // The close must come after the call has reached the speech service; otherwise there would be
    // no running call to end.
    ASSERT_TRUE(fake_.server().waitForRequests(1));
  }
  EXPECT_TRUE(fake_.server().waitClientClosed(1, 5s));
}

// ---- concurrency ----

class TtsConcurrency : public TtsRoute {};

TEST_F(TtsConcurrency, DistinctAndEqualPassagesAtOnce) {
  constexpr int kThreads = 8;
  fake_.speechDelay(1000ms); // long enough for every request to be in flight at once
  // Sized in advance so that each thread writes to its own element, which needs no lock.
  std::vector<test::RawResponse> distinct(kThreads), equal(kThreads);
  {
    // std::jthread joins when the vector goes out of scope, so the results are complete before
    // they are read.
    std::vector<std::jthread> threads;
    for (int i = 0; i < kThreads; ++i) {
      threads.emplace_back([&, i] { distinct[i] = speak("并发 " + std::to_string(i)); });
      threads.emplace_back([&, i] { equal[i] = speak("同一段"); });
    }
  }
  for (int i = 0; i < kThreads; ++i) {
    EXPECT_EQ(distinct[i].status, 200);
    EXPECT_EQ(distinct[i].body, FakeSpeech::defaultAudio("v-default", "并发 " + std::to_string(i)));
    EXPECT_EQ(equal[i].status, 200);
    EXPECT_EQ(equal[i].body, FakeSpeech::defaultAudio("v-default", "同一段"));
  }
  auto sent = fake_.speechRequests();
  // Eight different passages plus at least one for the shared text make 9. Equal passages may each
  // be sent while none is cached yet, so up to 16 are allowed.
  EXPECT_GE(sent.size(), static_cast<std::size_t>(kThreads + 1));
  EXPECT_LE(sent.size(), static_cast<std::size_t>(2 * kThreads));
  // No lock is held across a request: every request reached the service before the
  // first answer came back.
  auto [first, last] =
      std::minmax_element(sent.begin(), sent.end(), [](auto &a, auto &b) { return a.at < b.at; });
  // An answer takes 1000 ms, so a request that had waited for an earlier one would arrive at least
  // that much later.
  EXPECT_LT(last->at - first->at, 1000ms);

  // From here on a request would mean that a result of the parallel run was not cached.
  fake_.forgetRequests();
  EXPECT_EQ(speak("同一段").status, 200);
  EXPECT_EQ(speak("并发 3").status, 200);
  EXPECT_EQ(fake_.requestCount(), 0u);
}

} // namespace
} // namespace quor::ttstest
