// The inline continuation: the prompt it streams from (word range, tone, format, the
// optional sections and their limits), the events it answers with for every way a stream
// can end, and a real client reading the events while the model is still writing.

#include "model_route_fixture.hpp"
#include "service/actions/action_prompts.hpp"
#include "service/actions/inline_expand_prompts.hpp"
#include "service/llm/errors.hpp"
#include "service/llm/stream.hpp"

#include <condition_variable>
#include <mutex>

namespace quor::modeltest {
namespace {

using json::Json;
using test::Reply;
using namespace service;
using namespace std::chrono_literals;

std::string s(std::string_view v) {
  return std::string(v);
}

// Called without an argument it gives the header of a request that names no mode, since such a
// request counts as a novel. The other four slots hold the defaults for fields these requests
// leave out.
std::string header(const std::string &mode = "novel") {
  return fill(s(kContextHeaderFormat), {s(kDefaultProjectTitle), mode, s(kDefaultIntent),
                                        s(kDefaultFocus), s(kDefaultNodeTitle)});
}

// The events of a whole stream body: each "data: <json>\n\n" decoded; anything else in
// the body shows up as a text that fails the comparisons.
std::vector<Json> eventsOf(const std::string &body) {
  std::vector<Json> out;
  std::size_t at = 0;
  while (at < body.size()) {
    auto end = body.find("\n\n", at);
    // Without a closing blank line the rest of the body is taken as one piece and at jumps to the
    // end, so the loop still finishes on a stream that was cut short.
    std::string_view e(body.data() + at, (end == std::string::npos ? body.size() : end) - at);
    at = end == std::string::npos ? body.size() : end + 2;
    if (!e.starts_with("data: ")) {
      out.emplace_back("<not an event: " + std::string(e) + ">");
      continue;
    }
    // The offset 6 skips "data: ". A piece that does not parse becomes a text, which can never
    // equal the objects that token, done and error build.
    auto v = json::parseFirstValue(e.substr(6));
    out.push_back(v ? *v : Json("<not JSON: " + std::string(e) + ">"));
  }
  return out;
}

Json token(std::string text) {
  return {{"type", "token"}, {"text", std::move(text)}};
}
Json done() {
  return {{"type", "done"}};
}
Json error(std::string message) {
  return {{"type", "error"}, {"message", std::move(message)}};
}

std::string chunk(std::string_view piece) {
  return "data: " + json::encode(Reply::openAIChunkJSON(piece)) + "\n\n";
}

// There are two ways to send the same request: expand returns once the whole answer is in, while
// requestText gives the bytes for a RawConnection, so that a test can read, or hang up, in the
// middle of the answer.
class Continuation : public ModelRouteTest {
protected:
  // The body is taken by value, so adding actionType leaves the caller's case table as it was.
  test::RawResponse expand(Json body) {
    body["actionType"] = "inline_expand";
    return post("/api/quorvel/action", body);
  }

  // Content-Length comes from the dumped body's size in bytes, not characters, so it stays right
  // for text such as 前文.
  std::string requestText(Json body) const {
    body["actionType"] = "inline_expand";
    std::string b = body.dump();
    return "POST /api/quorvel/action HTTP/1.1\r\nHost: 127.0.0.1:" + std::to_string(http_.port()) +
           "\r\nContent-Type: application/json\r\nContent-Length: " + std::to_string(b.size()) +
           "\r\n\r\n" + b;
  }
};

TEST_F(Continuation, PromptFromTheRequest) {
  // One request and the values its prompt must hold. The order of args is the order of the
  // placeholders in kInlineExpandUserFormat, and a section that is absent still takes its place as
  // an empty string.
  struct Case {
    std::string name;
    Json body;
    // Header, preceding text, selection section, avoid section, instruction, bounds,
    // format phrase, tone preset.
    std::vector<std::string> args;
  };
  const std::string h = header(), mobile = s(kMobileFormatPhrase),
                    fountain = s(kScreenplayFormatPhrase);
  const std::string instr = s(kDefaultWritingInstruction);
  // For requests whose prompt differs from the default one in the word bounds at most.
  auto plain = [&](std::string name, Json body, std::string lo, std::string hi) {
    return Case{std::move(name), std::move(body), {h, "", "", "", instr, lo, hi, mobile, ""}};
  };
  // The letter changes exactly at the limit, so a cut one character late would show a t and a cut
  // one character early would lack an s. The avoid text does the same at 1800.
  const std::string sel1500 = repeat("s", 1200) + repeat("t", 300);
  const std::string avoid2000 = repeat("v", 1800) + repeat("w", 200);
  // The bounds are four and six fifths of the target, rounded down: 333 gives 266 and 399. Targets
  // outside 80 to 900 fall back to 224 and 336, the bounds of 280. Tone names match in their exact
  // letter case, and U+3000, the wide space, counts as blank. The preceding text is trimmed before
  // its last 1800 characters are taken; otherwise the final newline would use up one of them.
  const std::vector<Case> cases = {
      plain("defaults", Json::object(), "224", "336"),
      plain("0 words", {{"targetWords", 0}}, "224", "336"),
      plain("79 words", {{"targetWords", 79}}, "224", "336"),
      plain("901 words", {{"targetWords", 901}}, "224", "336"),
      plain("negative", {{"targetWords", -300}}, "224", "336"),
      plain("80 words", {{"targetWords", 80}}, "64", "96"),
      plain("900 words", {{"targetWords", 900}}, "720", "1080"),
      plain("333 words", {{"targetWords", 333}}, "266", "399"),
      plain("85 words, exact fifths", {{"targetWords", 85}}, "68", "102"),
      plain("tone in other letter case", {{"tone", "Intense"}}, "224", "336"),
      plain("blank selection and avoid text",
            {{"selectedText", " \n\t"}, {"avoidText", "\xE3\x80\x80"}}, "224", "336"),
      {"intense",
       {{"tone", "intense"}},
       {h, "", "", "", instr, "224", "336", mobile, s(kToneIntense)}},
      {"restrained",
       {{"tone", "restrained"}},
       {h, "", "", "", instr, "224", "336", mobile, s(kToneRestrained)}},
      {"short drama",
       {{"mode", "short_drama"}},
       {header("short_drama"), "", "", "", instr, "224", "336", fountain, ""}},
      {"screenplay",
       {{"mode", "screenplay"}},
       {header("screenplay"), "", "", "", instr, "224", "336", fountain, ""}},
      {"novel", {{"mode", "novel"}}, {h, "", "", "", instr, "224", "336", mobile, ""}},
      {"end of the chapter",
       {{"content", "  " + repeat("a", 200) + repeat("b", 1800) + "\n"}},
       {h, repeat("b", 1800), "", "", instr, "224", "336", mobile, ""}},
      {"selection trimmed",
       {{"selectedText", "  pick me \n"}},
       {h, "", s(kSelectionSectionHead) + "pick me", "", instr, "224", "336", mobile, ""}},
      {"selection cut at 1200",
       {{"selectedText", sel1500}},
       {h, "", s(kSelectionSectionHead) + repeat("s", 1200) + kEllipsis, "", instr, "224", "336",
        mobile, ""}},
      {"avoid text cut at 1800",
       {{"avoidText", avoid2000}},
       {h, "", "", s(kAvoidSectionHead) + repeat("v", 1800) + kEllipsis, instr, "224", "336",
        mobile, ""}},
      {"instruction given",
       {{"intentPrompt", "go on"}},
       {h, "", "", "", "go on", "224", "336", mobile, ""}},
  };
  for (const auto &c : cases) {
    SCOPED_TRACE(c.name);
    // The request count and the last request checked below must belong to this case alone.
    fake_.reset();
    fake_.answerWith("x");
    auto r = expand(c.body);
    ASSERT_EQ(r.status, 200);
    ASSERT_EQ(fake_.requestCount(), 1u);
    auto sent = fake_.lastRequest();
    EXPECT_TRUE(sent.isStream());
    EXPECT_EQ(modelOf(sent), "fake-fast");
    EXPECT_EQ(systemOf(sent), s(kInlineExpandSystem));
    std::string want = s(kInlineExpandUserFormat);
    std::size_t at = 0;
    for (const auto &a : c.args) { // fill in order, whatever the placeholder's letter
      at = want.find('%', at);
      ASSERT_NE(at, std::string::npos);
      want.replace(at, 2, a);
      // The search resumes behind the inserted text, so a percent sign inside an argument is not
      // taken for a placeholder. With "%s|%s" and a first argument "a%b", at becomes 3 and the
      // next match is the one at 4.
      at += a.size();
    }
    EXPECT_EQ(userOf(sent), want);
  }
}

TEST_F(Continuation, EventsForEveryEnding) {
  // The expected messages are made by the service's own formatter from the fake's configuration,
  // so these cases check which failure is reported and not its wording.
  const service::Config cfg = fake_.config();
  auto message = [&](std::string_view failure) {
    return llm::formatLLMError(failure, cfg).message;
  };
  struct Case {
    std::string name;
    Reply reply;
    std::vector<Json> events;
  };
  // A body that simply ends counts as a finished answer even without [DONE], while a connection
  // cut in mid-stream is an error. Text sent before a failure stays in the answer, with the error
  // event after it.
  const std::vector<Case> cases = {
      {"pieces then done",
       Reply::openAIStream({"一", "<b>&\"\n", "三"}),
       {token("一"), token("<b>&\"\n"), token("三"), done()}},
      {"ended without text", Reply::openAIStream({}), {done()}},
      {"body ends without [DONE]", Reply::openAIStream({"a"}, false), {token("a"), done()}},
      {"key refused before any text",
       Reply::status(401, R"({"error":{"message":"bad key"}})"),
       {error(message("HTTP 401"))}},
      {"error event after text",
       Reply::events().raw(chunk("a")).data(R"({"error":{"message":"model overloaded"}})"),
       {token("a"), error(message("model overloaded"))}},
      {"connection cut mid-stream",
       Reply::events().raw(chunk("a")).cut(),
       {token("a"), error(message("unexpected EOF"))}},
  };
  for (const auto &c : cases) {
    SCOPED_TRACE(c.name);
    fake_.reset();
    fake_.enqueue(c.reply);
    auto r = expand(Json::object());
    // The status is 200 even when the provider refuses the key: the failure travels as an event,
    // not as an HTTP status.
    EXPECT_EQ(r.status, 200);
    EXPECT_EQ(r.header("Content-Type"), "text/event-stream; charset=utf-8");
    EXPECT_EQ(r.header("Cache-Control"), "no-cache");
    EXPECT_EQ(r.header("Connection"), "keep-alive");
    EXPECT_EQ(eventsOf(r.body), c.events) << r.body;
    // The comparison above works on parsed JSON, which hides spacing, so the closing event is also
    // checked byte for byte.
    if (c.events.back() == done()) {
      EXPECT_TRUE(r.body.ends_with(s(kDoneEvent)));
    }
    EXPECT_EQ(fake_.requestCount(), 1u); // no retry, no fallback model
  }
}

TEST_F(Continuation, ProviderSilentPastTheIdleLimit) {
  auto cfg = fake_.config();
  // The limit is shortened before the request is sent, and the expected message is built from the
  // same 300 ms.
  cfg.streamIdle = 300ms;
  server_.updateConfig(cfg);
  fake_.enqueue(Reply::events().raw(chunk("a")).hold());
  auto r = expand(Json::object());
  EXPECT_EQ(r.status, 200);
  EXPECT_EQ(
      eventsOf(r.body),
      (std::vector<Json>{token("a"),
                         error(llm::formatLLMError(llm::streamIdleMessage(300ms), cfg).message)}));
}

// The fake sends each piece only once the client has read the event of the one before,
// so a relay that held events back would stall it.
TEST_F(Continuation, EventsReachTheEditorWhileTheModelWrites) {
  // Guards eventsRead and stalled, which the fake's generators and the reading loop share.
  std::mutex mu;
  std::condition_variable cv;
  int eventsRead = 0;
  bool stalled = false;
  // Makes a generator that holds its bytes back until the client has read n events. After 5 s it
  // gives up, sets stalled and returns the bytes anyway, so a failing relay ends the test instead
  // of hanging it. The values n and bytes are captured by copy because the generator runs after
  // this call has returned.
  auto after = [&](int n, std::string bytes) {
    return [&, n, bytes] {
      std::unique_lock lock(mu);
      if (!cv.wait_for(lock, 5s, [&] { return eventsRead >= n; }))
        stalled = true;
      return bytes;
    };
  };
  // The first piece goes out at once, the second waits for one event read and [DONE] for two.
  fake_.enqueue(Reply::events()
                    .raw(chunk("一"))
                    .generated(after(1, chunk("二")))
                    .generated(after(2, "data: [DONE]\n\n")));
  test::RawConnection conn(http_.port());
  ASSERT_TRUE(conn.connected());
  conn.send(requestText({{"content", "前文"}}));
  auto head = conn.readHead();
  EXPECT_EQ(head.status, 200);
  EXPECT_EQ(head.header("Content-Type"), "text/event-stream; charset=utf-8");
  EXPECT_EQ(head.header("Connection"), "keep-alive");

  std::vector<std::string> got;
  for (int i = 0; i < 3; ++i) {
    got.push_back(conn.readChunk());
    std::lock_guard lock(mu);
    // Counted only after the chunk has been read: the first count releases 二, the second releases
    // [DONE], and the third read is the service's own closing event.
    ++eventsRead;
    cv.notify_all();
  }
  EXPECT_EQ(conn.readChunk(), ""); // the last chunk: the answer is complete
  // The events alone would not reveal buffering, since a relay that held them back could still
  // deliver the same ones after the wait. The flag does.
  EXPECT_FALSE(stalled);
  ASSERT_EQ(got.size(), 3u);
  EXPECT_EQ(eventsOf(got[0]), std::vector<Json>{token("一")});
  EXPECT_EQ(eventsOf(got[1]), std::vector<Json>{token("二")});
  EXPECT_EQ(got[2], s(kDoneEvent));
}

TEST_F(Continuation, EditorLeavingStopsTheModelCall) {
  fake_.enqueue(Reply::events().raw(chunk("a")).hold());
  test::RawConnection conn(http_.port());
  ASSERT_TRUE(conn.connected());
  conn.send(requestText(Json::object()));
  ASSERT_EQ(conn.readHead().status, 200);
  // Reading the first token before hanging up makes sure the model call is under way. The
  // provider's reply is held open, so it does not end by itself.
  EXPECT_EQ(eventsOf(conn.readChunk()), std::vector<Json>{token("a")});
  // Taken before the close, so the measured time covers the whole path from the editor's hang-up
  // to the end of the provider's connection.
  auto left = test::FakeClock::now();
  conn.close();
  // Must be an ASSERT, because the close time is dereferenced on the next line.
  ASSERT_TRUE(fake_.waitClientClosed(1, 5s));
  EXPECT_LT(*fake_.clientClosedAt(1) - left, 2s);
}

} // namespace
} // namespace quor::modeltest
