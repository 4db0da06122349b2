// Streamed answers against the fake provider, and readSSE on scripted byte
// sources: pieces in order, the ends of a stream, the idle limit (also before the answer's
// header), keep-alives, cancellation, callback failures, refusals, broken connections.

#include "fakes/fake_provider.hpp"
#include "service/llm/errors.hpp"
#include "service/llm/stream.hpp"
#include "json/writer.hpp"

#include <gtest/gtest.h>

#include <atomic>
#include <cstring>
#include <mutex>
#include <thread>

namespace quor::service::llm {
namespace {

using test::FakeProvider;
using test::Reply;
using namespace std::chrono_literals;

// The design asks for about 100 ms; the bound leaves room for sanitizers and a loaded
// machine (bench/llm_stream_bench measures the real figure).
constexpr std::int64_t kPromptMs = 250;

// Sets no deadline and is not cancelled by itself. Tests that need either derive their own context
// from it with withTimeout or withCancel.
const net::Context kBg = net::Context::background();

// The cast drops fractions, so 299.9 ms reads as 299.
std::int64_t msSince(net::Clock::time_point t) {
  return std::chrono::duration_cast<std::chrono::milliseconds>(net::Clock::now() - t).count();
}

// Gathers the pieces of one stream. It remembers the thread it was built on, so build it on the
// thread that calls stream().
struct Collector {
  std::vector<std::string> pieces;
  std::thread::id caller = std::this_thread::get_id();
  bool wrongThread = false;
  // The callback holds a pointer to this collector, which must stay in place until stream() has
  // returned.
  TextCallback callback() {
    return [this](std::string_view piece) -> Result<void> {
      // Only noted here; a test that cares about the thread checks wrongThread afterwards.
      if (std::this_thread::get_id() != caller)
        wrongThread = true;
      pieces.emplace_back(piece);
      return {};
    };
  }
};

// The bare JSON of one piece, for tests that write the "data:" prefix themselves in unusual forms.
std::string chunk(std::string_view piece) {
  return json::encode(Reply::openAIChunkJSON(piece));
}

TEST(LlmStream, OpenAIPiecesInOrderAndTheRequestAsSent) {
  FakeProvider fake;
  fake.enqueue(Reply::openAIStream({"你", "好", "！"}));
  Config c = fake.config("deepseek");
  Collector got;
  // The third argument is the model and the fifth the system text, as the path and
  // systemInstruction checked in the Gemini test show.
  auto r = stream(c, kBg, "m", "u", "s", got.callback());
  ASSERT_TRUE(r) << r.error().text();
  EXPECT_EQ(got.pieces, (std::vector<std::string>{"你", "好", "！"}));
  EXPECT_FALSE(got.wrongThread);

  auto req = fake.lastRequest();
  EXPECT_EQ(req.path, "/chat/completions");
  EXPECT_EQ(req.headers.value("Accept"), "text/event-stream");
  EXPECT_EQ(req.headers.value("Authorization"), "Bearer test-key");
  auto body = req.json();
  EXPECT_EQ(body["stream"], true);
  EXPECT_EQ(body["thinking"]["type"], "disabled");
  EXPECT_EQ(body["messages"][0]["role"], "system");
}

TEST(LlmStream, DoneEndsTheStreamWhileTheConnectionStaysOpen) {
  FakeProvider fake;
  // After its end marker the reply keeps the connection open, so the client can't rely on the end
  // of the body.
  fake.enqueue(Reply::openAIStream({"a"}).hold());
  Config c = fake.config();
  // Far above the one second allowed below. If the marker did not end the stream, the call would
  // wait for this limit and fail.
  c.streamIdle = 5s;
  Collector got;
  auto start = net::Clock::now();
  auto r = stream(c, kBg, "m", "u", "s", got.callback());
  ASSERT_TRUE(r) << r.error().text();
  EXPECT_LT(msSince(start), 1000);
  EXPECT_EQ(got.pieces, (std::vector<std::string>{"a"}));
  EXPECT_TRUE(fake.waitClientClosed(1, 2s)); // the unfinished body's connection was closed
}

TEST(LlmStream, EndOfBodyWithoutDoneIsANormalEnd) {
  FakeProvider fake;
  // The false leaves out the closing [DONE]; the body then ends properly, which counts as success.
  fake.enqueue(Reply::openAIStream({"a", "b"}, false));
  Collector got;
  auto r = stream(fake.config(), kBg, "m", "u", "s", got.callback());
  ASSERT_TRUE(r) << r.error().text();
  EXPECT_EQ(got.pieces, (std::vector<std::string>{"a", "b"}));
}

TEST(LlmStream, LinesThatCarryNoPiece) {
  FakeProvider fake;
  // Covers what is skipped and what is still read. Other fields, comments, empty data, non-JSON
  // and unexpected shapes are passed over without an error. The field name must be lower case, but
  // the blank after the colon is optional and blanks around the line are dropped. One event can
  // give several pieces: "x" comes from the first choice, and "y" from the second, whose delta is
  // empty so that its text is used. Empty texts give no piece, so the callback sees "g1" and "g2"
  // only.
  fake.enqueue(
      Reply::events()
          .data(R"({"choices":[{"delta":{"role":"assistant","content":""}}]})") // role only
          .line("event: message")
          .line(": comment")
          .line("id: 7")
          .line("data:")
          .data("not json at all")
          .data(R"({"choices":"wrong shape"})")
          .line("Data: " + chunk("capital D is ignored"))
          .line("data:" + chunk("no space"))
          .line("  data: " + chunk("indented") + "  \r")
          .data(R"({"choices":[{"delta":{"content":"x"}},{"delta":{"content":""},"text":"y"}]})")
          .data(
              R"({"candidates":[{"content":{"parts":[{"text":"g1"},{"text":""},{"text":"g2"}]}}]})")
          .done());
  Collector got;
  auto r = stream(fake.config(), kBg, "m", "u", "s", got.callback());
  ASSERT_TRUE(r) << r.error().text();
  EXPECT_EQ(got.pieces, (std::vector<std::string>{"no space", "indented", "x", "y", "g1", "g2"}));
}

TEST(LlmStream, ErrorEventEndsTheStreamAfterEarlierPieces) {
  FakeProvider fake;
  fake.enqueue(Reply::events()
                   .dataJSON(Reply::openAIChunkJSON("a"))
                   .data(R"({"error":{"message":""}})") // empty message: not a failure
                   .data(R"({"error":{"message":"upstream exploded"}})")
                   .dataJSON(Reply::openAIChunkJSON("never")));
  Collector got;
  auto r = stream(fake.config(), kBg, "m", "u", "s", got.callback());
  // The failure does not take back what was delivered: "a" has already reached the callback, while
  // the chunk after the error never does.
  ASSERT_FALSE(r);
  EXPECT_EQ(r.error().text(), "upstream exploded");
  EXPECT_EQ(got.pieces, (std::vector<std::string>{"a"}));
}

TEST(LlmStream, GeminiStreamAsSentAndRead) {
  FakeProvider fake;
  // The closing error event lets one test check both the pieces and how a Gemini error is
  // reported.
  fake.enqueue(
      Reply::geminiStream({"一", "二"}).data(R"({"error":{"message":"RESOURCE_EXHAUSTED"}})"));
  Config c = fake.config("gemini");
  Collector got;
  auto r = stream(c, kBg, "gem", "u", "s", got.callback());
  ASSERT_FALSE(r);
  EXPECT_EQ(r.error().text(), "RESOURCE_EXHAUSTED");
  EXPECT_EQ(got.pieces, (std::vector<std::string>{"一", "二"}));
  auto req = fake.lastRequest();
  EXPECT_EQ(req.path, "/v1beta/models/gem:streamGenerateContent");
  EXPECT_EQ(req.query, "alt=sse");
  EXPECT_EQ(req.headers.value("Accept"), "text/event-stream");
  EXPECT_EQ(req.headers.value("x-goog-api-key"), "test-key");
  // Gemini gets the key in its own header, so it must not be sent a second time as a bearer token.
  EXPECT_FALSE(req.headers.has("Authorization"));
  auto body = req.json();
  EXPECT_FALSE(body.contains("generationConfig"));
  EXPECT_EQ(body["systemInstruction"]["parts"][0]["text"], "s");
}

TEST(LlmStream, GeminiIgnoresDoneAndEndsWithTheBody) {
  FakeProvider fake;
  // For Gemini the [DONE] line is no end marker. The piece after it must arrive, and the end of
  // the body ends the stream.
  fake.enqueue(Reply::geminiStream({"a"}).done().dataJSON(Reply::geminiChunkJSON("b")));
  Collector got;
  auto r = stream(fake.config("gemini"), kBg, "m", "u", "s", got.callback());
  ASSERT_TRUE(r) << r.error().text();
  EXPECT_EQ(got.pieces, (std::vector<std::string>{"a", "b"}));
}

TEST(LlmStream, IdleTimeOutWithTheLimitInMilliseconds) {
  FakeProvider fake;
  // One piece and then silence on an open connection, so the limit runs out after data has already
  // arrived.
  fake.enqueue(Reply::openAIStream({"first"}, false).hold());
  Config c = fake.config();
  c.streamIdle = 300ms;
  Collector got;
  auto start = net::Clock::now();
  auto r = stream(c, kBg, "m", "u", "s", got.callback());
  auto ms = msSince(start);
  ASSERT_FALSE(r);
  EXPECT_EQ(r.error().text(), "流式响应超时（超过 300ms 无新数据）");
  EXPECT_EQ(got.pieces, (std::vector<std::string>{"first"}));
  // The lower bound leaves 10 ms for timer and rounding differences. The upper one is 300 + 250 =
  // 550 ms and also covers connecting, since the clock starts before the call.
  EXPECT_GE(ms, 290);
  EXPECT_LT(ms, 300 + kPromptMs);
  EXPECT_TRUE(fake.waitClientClosed(1, 2s));
  // Running into the idle limit is reported as 503 and counts as transient, just like the cut
  // connection tested further down.
  EXPECT_EQ(formatLLMError(r.error(), c).status, 503);
  EXPECT_TRUE(isTransient(r.error()));
}

TEST(LlmStream, IdleLimitAlsoBoundsTheWaitForTheHeader) {
  FakeProvider fake;
  // Not even a status line arrives, so a limit that started with the first body byte would never
  // run out here.
  fake.enqueue(Reply::silence());
  Config c = fake.config();
  c.streamIdle = 250ms;
  Collector got;
  auto start = net::Clock::now();
  auto r = stream(c, kBg, "m", "u", "s", got.callback());
  ASSERT_FALSE(r);
  EXPECT_EQ(r.error().text(), "流式响应超时（超过 250ms 无新数据）");
  EXPECT_LT(msSince(start), 250 + kPromptMs);
  EXPECT_TRUE(got.pieces.empty());
  EXPECT_TRUE(fake.waitClientClosed(1, 2s));
}

TEST(LlmStream, KeepAliveCommentsKeepASlowStreamAlive) {
  FakeProvider fake;
  Reply r = Reply::events();
  // Eight comments with 100 ms after each make about 800 ms before the first piece, well over the
  // limit of 300 ms. The stream survives only if a comment line restarts the limit, although it
  // never reaches the callback.
  for (int i = 0; i < 8; ++i)
    r.comment().pause(100ms);
  r.dataJSON(Reply::openAIChunkJSON("finally")).done();
  fake.enqueue(std::move(r));
  Config c = fake.config();
  c.streamIdle = 300ms;
  Collector got;
  auto result = stream(c, kBg, "m", "u", "s", got.callback());
  ASSERT_TRUE(result) << result.error().text();
  EXPECT_EQ(got.pieces, (std::vector<std::string>{"finally"}));
}

TEST(LlmStream, CallerCancellationClosesTheUpstreamConnectionPromptly) {
  FakeProvider fake;
  Reply r = Reply::events();
  // The script would run for about five seconds (100 pieces, 50 ms apart), so the stream is still
  // in progress when the third piece cancels it.
  for (int i = 0; i < 100; ++i)
    r.dataJSON(Reply::openAIChunkJSON("p")).pause(50ms);
  fake.enqueue(std::move(r));
  auto ctx = kBg.withCancel();
  std::atomic<int> count{0};
  net::Clock::time_point cancelledAt;
  auto result = stream(fake.config(), ctx, "m", "u", "s", [&](std::string_view) -> Result<void> {
    if (++count == 3) {
      // The cancellation comes from another thread, as it would from a caller. The join makes sure
      // it has happened before the callback returns, and makes cancelledAt readable without a
      // lock.
      std::thread([&] {
        cancelledAt = net::Clock::now();
        ctx.cancel();
      }).join();
    }
    // The callback reports success even on the third piece, so the failure can only come from the
    // context. The count staying at 3 shows that no further piece was delivered.
    return {};
  });
  auto returnedAt = net::Clock::now();
  ASSERT_FALSE(result);
  EXPECT_EQ(result.error().text(), "context canceled");
  EXPECT_EQ(count.load(), 3);
  EXPECT_LT(std::chrono::duration_cast<std::chrono::milliseconds>(returnedAt - cancelledAt).count(),
            kPromptMs);
  // Asserted because the next check dereferences the closing time, which exists only once the
  // connection was closed.
  ASSERT_TRUE(fake.waitClientClosed(1, 2s));
  EXPECT_LT(
      std::chrono::duration_cast<std::chrono::milliseconds>(*fake.clientClosedAt(1) - cancelledAt)
          .count(),
      kPromptMs);
}

TEST(LlmStream, CancellationWhileSilentReturnsPromptly) {
  FakeProvider fake;
  fake.enqueue(Reply::openAIStream({"a"}, false).hold());
  auto ctx = kBg.withCancel();
  Config c = fake.config();
  // Much longer than the test should take, so that the idle limit cannot be what ends the wait.
  c.streamIdle = 10s;
  net::Clock::time_point cancelledAt;
  std::thread canceller([&] {
    // Waiting for the request and then 150 ms more gives the client time to read "a" and settle
    // into waiting, so the cancellation hits a blocked read.
    fake.waitForRequests(1);
    std::this_thread::sleep_for(150ms);
    cancelledAt = net::Clock::now();
    ctx.cancel();
  });
  Collector got;
  auto r = stream(c, ctx, "m", "u", "s", got.callback());
  // Taken before the join so that the canceller's own ending is not measured. cancelledAt is read
  // only after the join, when the other thread can no longer write it.
  auto returnedAt = net::Clock::now();
  canceller.join();
  ASSERT_FALSE(r);
  EXPECT_EQ(r.error().text(), "context canceled");
  EXPECT_LT(std::chrono::duration_cast<std::chrono::milliseconds>(returnedAt - cancelledAt).count(),
            kPromptMs);
  EXPECT_TRUE(fake.waitClientClosed(1, 2s));
}

TEST(LlmStream, CallbackFailureOnTheThirdPieceStopsTheStream) {
  FakeProvider fake;
  fake.enqueue(Reply::openAIStream({"1", "2", "3", "4", "5"}));
  std::vector<std::string> seen;
  auto r = stream(fake.config(), kBg, "m", "u", "s", [&](std::string_view p) -> Result<void> {
    seen.emplace_back(p);
    // The third piece is recorded before the failure is returned, so it is in the list while "4"
    // and "5" are not. The caller gets the callback's error text unchanged.
    if (seen.size() == 3)
      return fail(internalError("write to editor failed"));
    return {};
  });
  ASSERT_FALSE(r);
  EXPECT_EQ(r.error().text(), "write to editor failed");
  EXPECT_EQ(seen, (std::vector<std::string>{"1", "2", "3"}));
}

TEST(LlmStream, RefusalBeforeAnyText) {
  FakeProvider fake;
  fake.enqueue(Reply::status(401, R"({"error":{"message":"Unauthorized"}})"));
  Collector got;
  Config c = fake.config("deepseek");
  auto r = stream(c, kBg, "m", "u", "s", got.callback());
  ASSERT_FALSE(r);
  // The error keeps the provider's status as a number besides putting it in the text, and
  // formatLLMError passes the 401 on.
  EXPECT_EQ(r.error().kind, ErrorKind::Provider);
  EXPECT_EQ(r.error().status, 401);
  EXPECT_EQ(r.error().text(), R"(HTTP 401: {"error":{"message":"Unauthorized"}})");
  EXPECT_TRUE(got.pieces.empty());
  EXPECT_EQ(formatLLMError(r.error(), c).status, 401);

  // The body of a refused stream is read up to 64 KiB.
  fake.enqueue(Reply::status(500, std::string(100'000, 'e'), "text/plain"));
  r = stream(c, kBg, "m", "u", "s", got.callback());
  ASSERT_FALSE(r);
  EXPECT_EQ(r.error().body.size(), kRefusedStreamBodyLimit);
}

TEST(LlmStream, ConnectionCutMidStreamIsAFailureNotAnEnd) {
  FakeProvider fake;
  // The connection breaks in the middle of an event. Unlike a body that ends properly without
  // [DONE], this is a failure; the complete pieces stay delivered and the fragment is not.
  fake.enqueue(Reply::openAIStream({"a", "b"}, false).raw("data: {\"choi").cut());
  Collector got;
  Config c = fake.config();
  auto r = stream(c, kBg, "m", "u", "s", got.callback());
  ASSERT_FALSE(r);
  EXPECT_NE(r.error().text().find("unexpected EOF"), std::string::npos) << r.error().text();
  EXPECT_EQ(got.pieces, (std::vector<std::string>{"a", "b"}));
  EXPECT_EQ(formatLLMError(r.error(), c).status, 503);
  EXPECT_TRUE(isTransient(r.error()));
}

TEST(LlmStream, OverlongLineFails) {
  FakeProvider fake;
  // The quoted text alone has 4,194,314 characters, ten more than the limit of 4,194,304. An
  // overlong line fails the stream and is not skipped, so the valid chunk behind it is not
  // delivered.
  fake.enqueue(Reply::openAIStream({"a"}, false)
                   .raw("data: \"" + std::string(4 * 1024 * 1024 + 10, 'x') + "\"\n\n")
                   .dataJSON(Reply::openAIChunkJSON("never")));
  Collector got;
  auto r = stream(fake.config(), kBg, "m", "u", "s", got.callback());
  ASSERT_FALSE(r);
  EXPECT_NE(r.error().text().find("line longer than 4194304 bytes"), std::string::npos)
      << r.error().text();
  EXPECT_EQ(got.pieces, (std::vector<std::string>{"a"}));
}

TEST(LlmStream, TransportFailureAndMissingBaseURL) {
  // No address is set, so the call is refused as a 400 of the Api kind, not as a failure of the
  // provider.
  Config c;
  c.provider = "openai-compatible";
  Collector got;
  auto r = stream(c, kBg, "m", "u", "s", got.callback());
  ASSERT_FALSE(r);
  EXPECT_EQ(r.error().status, 400);
  EXPECT_EQ(r.error().kind, ErrorKind::Api);

  // Nothing is expected to listen on port 1 of the loopback address, so the connection is refused
  // at once.
  c.baseURL = "http://127.0.0.1:1";
  r = stream(c, kBg, "m", "u", "s", got.callback());
  ASSERT_FALSE(r);
  EXPECT_NE(r.error().text().find("connection refused"), std::string::npos) << r.error().text();
}

// ---- readSSE on scripted sources ----

// Gives one line per read, counting the reads; optionally fails after the last line.
class LineSource : public net::ByteReader {
public:
  LineSource(std::vector<std::string> lines, std::optional<Error> end = {})
      : lines_(std::move(lines)), end_(std::move(end)) {}
  Result<std::size_t> read(char *buf, std::size_t n) override {
    // Past the last line each further read gives the same result: the given error, or 0 for the
    // end. These reads are not counted.
    if (next_ == lines_.size()) {
      if (end_)
        return fail(*end_);
      return 0;
    }
    const std::string &l = lines_[next_];
    // A line is handed out whole together with its newline, so the caller's buffer must have room
    // for one byte more than the line.
    EXPECT_LE(l.size() + 1, n);
    std::memcpy(buf, l.data(), l.size());
    buf[l.size()] = '\n';
    ++next_;
    reads.fetch_add(1);
    return l.size() + 1;
  }
  // Atomic because the handler looks at it while the reading may go on in another thread.
  std::atomic<int> reads{0};

private:
  std::vector<std::string> lines_;
  std::optional<Error> end_;
  std::size_t next_ = 0;
};

TEST(LlmReadSSE, TheReaderIsNeverMoreThanOneLineAhead) {
  std::vector<std::string> lines;
  for (int i = 0; i < 20; ++i)
    lines.push_back("data: " + std::to_string(i));
  LineSource src(lines);
  int handled = 0;
  int maxAhead = 0;
  auto r = readSSE(kBg, src, 5s, [&](std::string_view) -> Result<bool> {
    ++handled;
    std::this_thread::sleep_for(5ms); // room for a reader that would run ahead
    // The gap between lines read and lines handled. While the third line is being handled, at most
    // four may have been read.
    maxAhead = std::max(maxAhead, src.reads.load() - handled);
    return false;
  });
  ASSERT_TRUE(r);
  EXPECT_EQ(handled, 20);
  // A larger gap would mean that lines pile up behind a slow handler.
  EXPECT_LE(maxAhead, 1);
}

TEST(LlmReadSSE, AReadFailureWinsOverTheEnd) {
  // The source fails after its last line. Both lines are handled first, and then the error is
  // returned instead of a normal end.
  LineSource src({"data: 1", "data: 2"}, networkError("unexpected EOF"));
  int handled = 0;
  auto r = readSSE(kBg, src, 5s, [&](std::string_view) -> Result<bool> {
    ++handled;
    return false;
  });
  ASSERT_FALSE(r);
  EXPECT_EQ(r.error().text(), "unexpected EOF");
  EXPECT_EQ(handled, 2);
}

TEST(LlmReadSSE, DoneStopsReading) {
  LineSource src({"data: 1", "data: [DONE]", "data: 3"});
  std::vector<std::string> seen;
  auto r = readSSE(kBg, src, 5s, [&](std::string_view p) -> Result<bool> {
    seen.emplace_back(p);
    // readSSE itself gives the marker no meaning: it passes the text after "data: " to the
    // handler, and true from the handler ends the loop. That is how stream() can treat [DONE]
    // differently for each provider.
    return p == "[DONE]";
  });
  ASSERT_TRUE(r);
  EXPECT_EQ(seen, (std::vector<std::string>{"1", "[DONE]"}));
}

TEST(LlmReadSSE, TimeSpentInTheHandlerCountsTowardsTheIdleLimit) {
  LineSource src({"data: 1", "data: 2"});
  int handled = 0;
  auto r = readSSE(kBg, src, 100ms, [&](std::string_view) -> Result<bool> {
    ++handled;
    // The handler takes 250 ms against a limit of 100 ms. The source never stalls, yet the call
    // fails with the idle text after one line, so a slow handler uses up the same limit as a
    // silent provider.
    std::this_thread::sleep_for(250ms);
    return false;
  });
  ASSERT_FALSE(r);
  EXPECT_EQ(r.error().text(), "流式响应超时（超过 100ms 无新数据）");
  EXPECT_EQ(handled, 1);
}

TEST(LlmReadSSE, ContextDeadlineEndsTheLoop) {
  FakeProvider fake;
  fake.enqueue(Reply::openAIStream({"a"}, false).hold());
  // The deadline lies far below the idle limit of ten seconds, so the error must carry the
  // context's text and not the idle one.
  auto ctx = kBg.withTimeout(300ms);
  Config c = fake.config();
  c.streamIdle = 10s;
  Collector got;
  auto start = net::Clock::now();
  auto r = stream(c, ctx, "m", "u", "s", got.callback());
  ASSERT_FALSE(r);
  EXPECT_EQ(r.error().text(), "context deadline exceeded");
  EXPECT_LT(msSince(start), 300 + kPromptMs);
}

} // namespace
} // namespace quor::service::llm
