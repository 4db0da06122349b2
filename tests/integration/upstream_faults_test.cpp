// Outside services that break the way real ones do: a model provider whose connection is
// reset mid-stream or whose answer is no event stream at all, and a speech service whose
// Content-Length does not match its body. The editor gets an error in the program's own
// words, never a silent success or a cut recording, and the server keeps serving.

#include "fakes/fake_speech.hpp"
#include "model_route_fixture.hpp"
#include "service/llm/errors.hpp"
#include "service/llm/stream.hpp"
#include "tts_fixture.hpp"

namespace quor {
namespace {

using json::Json;
using test::Reply;
using namespace std::chrono_literals;

std::string chunk(std::string_view piece) {
  return "data: " + json::encode(Reply::openAIChunkJSON(piece)) + "\n\n";
}

// The "data: " payloads of an event-stream answer, decoded.
std::vector<Json> eventsOf(const std::string &body) {
  std::vector<Json> out;
  for (std::size_t at = 0; at < body.size();) {
    auto end = std::min(body.find("\n\n", at), body.size());
    std::string_view e(body.data() + at, end - at);
    at = end + 2;
    auto v = json::parseFirstValue(e.starts_with("data: ") ? e.substr(6) : "<not an event>");
    out.push_back(v ? *v : Json("<not an event: " + std::string(e) + ">"));
  }
  return out;
}

class ContinuationUnderFaults : public modeltest::ModelRouteTest {
protected:
  test::RawResponse expand() {
    return post("/api/quorvel/action", Json{{"actionType", "inline_expand"}});
  }
  std::string message(std::string_view failure) const {
    return service::llm::formatLLMError(failure, fake_.config()).message;
  }
};

TEST_F(ContinuationUnderFaults, EndsWithAnErrorEventAndTheServerKeepsServing) {
  const std::string notAStream = message(service::llm::kNotAnEventStream);
  struct Case {
    std::string name;
    Reply reply;
    std::vector<std::string> tokens; // given before the failure
    std::string message;
  };
  std::vector<Case> cases = {
      {"reset after a piece", Reply::events().raw(chunk("一")).pause(100ms).reset(), {"一"}, ""},
      {"reset before any byte of the body", Reply::events().reset(), {}, ""},
      {"an error page sent as 200",
       Reply::status(200, "<html><body>502 Bad Gateway</body></html>", "text/html"),
       {},
       notAStream},
      {"a half line, then the end",
       Reply::events().raw("data: {\"choices\":[{\"del"),
       {},
       notAStream},
      {"a piece, then a half line",
       Reply::events().raw(chunk("一")).raw("data: {\"choices\":[{\"delta\":{\"content\":\"二"),
       {"一"},
       notAStream},
      {"binary bytes",
       Reply::events().raw(std::string("\0\xff\xfe\x80\n\x1b[0m\n\n", 11)),
       {},
       notAStream},
      {"binary bytes as a payload",
       Reply::events().raw(std::string("data: \xff\x00\xc3(\n\n", 11)),
       {},
       notAStream},
  };
  for (auto &c : cases) {
    SCOPED_TRACE(c.name);
    fake_.reset();
    fake_.enqueue(c.reply);
    auto r = expand();
    EXPECT_EQ(r.status, 200);
    auto events = eventsOf(r.body);
    ASSERT_EQ(events.size(), c.tokens.size() + 1) << r.body;
    for (std::size_t i = 0; i < c.tokens.size(); ++i)
      EXPECT_EQ(events[i], (Json{{"type", "token"}, {"text", c.tokens[i]}}));
    const Json &last = events.back();
    EXPECT_EQ(last["type"], "error") << r.body;
    if (!c.message.empty())
      EXPECT_EQ(last["message"], c.message);
    else // the provider's words never reach the editor: one of the program's own messages
      EXPECT_TRUE(last["message"].get<std::string>().starts_with("OpenAI 兼容模型 ")) << r.body;
    EXPECT_EQ(test::rawRequest(http_.port(), "GET", "/api/health").status, 200);
  }
  fake_.reset();
  fake_.enqueue(Reply::openAIStream({"好"}));
  EXPECT_EQ(eventsOf(expand().body),
            (std::vector<Json>{{{"type", "token"}, {"text", "好"}}, {{"type", "done"}}}));
}

class SpeechUnderFaults : public ttstest::SpeechService {
protected:
  SpeechUnderFaults() { pointAt(fake_); }
  test::FakeSpeech fake_;
};

TEST_F(SpeechUnderFaults, AContentLengthThatLiesIsAnErrorNeverACutRecording) {
  const std::string audio = "ID3" + std::string(4000, 'a') + "END";
  // A body that broke off is the transfer's own failure, as any other broken body.
  struct Case {
    std::string name;
    Reply reply;
    std::string failure;
  };
  const Case cases[] = {
      {"declares less than it sends",
       test::FakeSpeech::audio(audio).declareLength(audio.size() - 500),
       "ran past its Content-Length"},
      {"declares nothing but sends audio", test::FakeSpeech::audio(audio).declareLength(0),
       "ran past its Content-Length"},
      {"declares more than it sends, then closes",
       test::FakeSpeech::audio(audio).declareLength(audio.size() + 500).cut(), "unexpected EOF"},
  };
  for (std::size_t i = 0; i < std::size(cases); ++i) {
    SCOPED_TRACE(cases[i].name);
    fake_.enqueueSpeech(cases[i].reply);
    auto r = speak("第" + std::to_string(i) + "段");
    EXPECT_EQ(r.status, 500) << r.body.size() << " bytes answered";
    EXPECT_EQ(r.header("Content-Type"), "application/json; charset=utf-8");
    EXPECT_NE(test::errorOf(r).find(cases[i].failure), std::string::npos) << r.body;
    EXPECT_EQ(test::rawRequest(http_.port(), "GET", "/api/health").status, 200);
  }
  // The same passage again, honestly answered: nothing cut was kept in the audio cache.
  fake_.enqueueSpeech(test::FakeSpeech::audio(audio));
  auto r = speak("第0段");
  EXPECT_EQ(r.status, 200);
  EXPECT_TRUE(r.body == audio) << r.body.size() << " bytes answered";
}

} // namespace
} // namespace quor
