// The outbound HTTP client against the fake provider on loopback: requests as sent,
// answers as read, body limits, connection reuse, the failure texts the model error
// classes rely on (refused, deadline, cancellation, early end, header time-out), and
// redirects, followed only where a GET asks for it.

#include "fakes/fake_provider.hpp"
#include "net/http_client.hpp"
#include "net/sse_reader.hpp"
#include "support/test_support.hpp"

#include <gtest/gtest.h>

#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <thread>

namespace quor::net {
namespace {

using test::FakeProvider;
using test::Reply;
using namespace std::chrono_literals;

// The design asks for about 100 ms; the bound leaves room for sanitizers and a loaded
// machine (bench/llm_stream_bench measures the real figure).
constexpr std::int64_t kPromptMs = 250;

HttpRequest post(const std::string &url, std::string body) {
  HttpRequest req;
  req.method = "POST";
  req.url = url;
  req.body = std::move(body);
  req.headers.set("Content-Type", "application/json");
  return req;
}

// A loopback port with nothing listening on it.
std::uint16_t closedPort() {
  int fd = ::socket(AF_INET, SOCK_STREAM, 0);
  sockaddr_in addr{};
  addr.sin_family = AF_INET;
  addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  ::bind(fd, reinterpret_cast<sockaddr *>(&addr), sizeof addr);
  socklen_t len = sizeof addr;
  ::getsockname(fd, reinterpret_cast<sockaddr *>(&addr), &len);
  ::close(fd);
  return ntohs(addr.sin_port);
}

std::int64_t msSince(Clock::time_point t) {
  return std::chrono::duration_cast<std::chrono::milliseconds>(Clock::now() - t).count();
}

TEST(HttpClient, SendsMethodPathQueryHeadersAndBody) {
  FakeProvider fake;
  fake.enqueue(Reply::status(200, "{\"ok\":true}"));
  HttpRequest req = post(fake.baseURL() + "/v1/things?alt=sse&x=1", "{\"a\":1}");
  req.headers.set("X-Custom", "值 value");
  auto resp = fetch(Context::background(), req);
  ASSERT_TRUE(resp) << resp.error().text();
  EXPECT_EQ(resp->status, 200);
  EXPECT_EQ(resp->body, "{\"ok\":true}");
  EXPECT_FALSE(resp->truncated);
  EXPECT_FALSE(resp->readError);
  EXPECT_EQ(resp->headers.value("Content-Type"), "application/json");

  auto got = fake.lastRequest();
  EXPECT_EQ(got.method, "POST");
  EXPECT_EQ(got.path, "/v1/things");
  EXPECT_EQ(got.query, "alt=sse&x=1");
  EXPECT_EQ(got.body, "{\"a\":1}");
  EXPECT_EQ(got.headers.value("Content-Type"), "application/json");
  EXPECT_EQ(got.headers.value("X-Custom"), "值 value");
  EXPECT_FALSE(got.headers.has("Expect"));
}

TEST(HttpClient, GivesAnyStatusWithItsBody) {
  FakeProvider fake;
  fake.enqueue(Reply::status(429, "slow down", "text/plain"));
  auto resp = fetch(Context::background(), post(fake.baseURL() + "/x", "{}"));
  ASSERT_TRUE(resp) << resp.error().text();
  EXPECT_EQ(resp->status, 429);
  EXPECT_EQ(resp->body, "slow down");
}

TEST(HttpClient, ReadsTheBodyUpToTheLimitAndNoFurther) {
  FakeProvider fake;
  fake.enqueue(Reply::status(200, std::string(100'000, 'x')));
  FetchOptions options;
  options.bodyLimit = 1000;
  auto resp = fetch(Context::background(), post(fake.baseURL() + "/x", "{}"), options);
  ASSERT_TRUE(resp) << resp.error().text();
  EXPECT_EQ(resp->body.size(), 1000u);
  EXPECT_TRUE(resp->truncated);
  EXPECT_FALSE(resp->readError);

  fake.enqueue(Reply::status(200, std::string(1000, 'y')));
  resp = fetch(Context::background(), post(fake.baseURL() + "/x", "{}"), options);
  ASSERT_TRUE(resp);
  EXPECT_EQ(resp->body.size(), 1000u);
  EXPECT_FALSE(resp->truncated); // exactly the limit is not a cut
}

TEST(HttpClient, ReusesTheConnectionForLaterCalls) {
  FakeProvider fake;
  for (int i = 0; i < 3; ++i)
    fake.enqueue(Reply::status(200, "{}"));
  for (int i = 0; i < 3; ++i) {
    auto resp = fetch(Context::background(), post(fake.baseURL() + "/x", "{}"));
    ASSERT_TRUE(resp) << resp.error().text();
  }
  auto reqs = fake.requests();
  ASSERT_EQ(reqs.size(), 3u);
  EXPECT_EQ(reqs[0].connection, reqs[1].connection);
  EXPECT_EQ(reqs[1].connection, reqs[2].connection);
  EXPECT_EQ(fake.connectionsAccepted(), 1u);
}

TEST(HttpClient, ManyThreadsAtOnce) {
  FakeProvider fake;
  fake.respond([](const test::RecordedRequest &r) { return Reply::status(200, r.body); });
  std::vector<std::thread> threads;
  std::atomic<int> ok{0};
  for (int t = 0; t < 8; ++t)
    threads.emplace_back([&, t] {
      for (int i = 0; i < 20; ++i) {
        std::string body = std::to_string(t * 100 + i);
        auto resp = fetch(Context::background(), post(fake.baseURL() + "/x", body));
        if (resp && resp->body == body)
          ++ok;
      }
    });
  for (auto &th : threads)
    th.join();
  EXPECT_EQ(ok.load(), 160);
  EXPECT_LE(fake.connectionsAccepted(), 16u); // kept connections were reused
}

TEST(HttpClient, RefusedConnectionSaysConnectionRefused) {
  auto resp = fetch(Context::background(),
                    post("http://127.0.0.1:" + std::to_string(closedPort()) + "/x", "{}"));
  ASSERT_FALSE(resp);
  EXPECT_EQ(resp.error().kind, ErrorKind::Network);
  EXPECT_NE(resp.error().text().find("connection refused"), std::string::npos)
      << resp.error().text();
}

TEST(HttpClient, DeadlineAbortsPromptlyWithContextDeadlineExceeded) {
  FakeProvider fake;
  fake.enqueue(Reply::silence());
  auto start = Clock::now();
  auto ctx = Context::background().withTimeout(300ms);
  auto resp = fetch(ctx, post(fake.baseURL() + "/x", "{}"));
  auto elapsed = msSince(start);
  ASSERT_FALSE(resp);
  EXPECT_EQ(resp.error().kind, ErrorKind::DeadlineExceeded);
  EXPECT_EQ(resp.error().text(), "context deadline exceeded");
  EXPECT_EQ(resp.error().text().find("timeout"), std::string::npos);
  EXPECT_GE(elapsed, 290);
  EXPECT_LT(elapsed, 300 + kPromptMs);
  EXPECT_TRUE(fake.waitClientClosed(1, 2s)); // the connection was closed
}

TEST(HttpClient, DeadlineWhileTheBodyArrivesIsAReadError) {
  FakeProvider fake;
  fake.enqueue(Reply::events().raw("part one ").pause(5s).raw("never"));
  auto ctx = Context::background().withTimeout(300ms);
  auto resp = fetch(ctx, post(fake.baseURL() + "/x", "{}"));
  ASSERT_TRUE(resp) << resp.error().text();
  EXPECT_EQ(resp->body, "part one ");
  ASSERT_TRUE(resp->readError);
  EXPECT_EQ(resp->readError->text(), "context deadline exceeded");
}

TEST(HttpClient, CancellationAbortsPromptlyAndClosesTheConnection) {
  FakeProvider fake;
  fake.enqueue(Reply::silence());
  auto ctx = Context::background().withCancel();
  Clock::time_point cancelledAt;
  std::thread canceller([&] {
    fake.waitForRequests(1);
    std::this_thread::sleep_for(50ms);
    cancelledAt = Clock::now();
    ctx.cancel();
  });
  auto resp = fetch(ctx, post(fake.baseURL() + "/x", "{}"));
  auto returnedAt = Clock::now();
  canceller.join();
  ASSERT_FALSE(resp);
  EXPECT_EQ(resp.error().kind, ErrorKind::Canceled);
  EXPECT_EQ(resp.error().text(), "context canceled");
  EXPECT_LT(std::chrono::duration_cast<std::chrono::milliseconds>(returnedAt - cancelledAt).count(),
            kPromptMs);
  ASSERT_TRUE(fake.waitClientClosed(1, 2s));
  auto closedAt = *fake.clientClosedAt(1);
  EXPECT_LT(std::chrono::duration_cast<std::chrono::milliseconds>(closedAt - cancelledAt).count(),
            kPromptMs);
}

TEST(HttpClient, AlreadyCancelledContextSendsNothing) {
  FakeProvider fake;
  auto ctx = Context::background().withCancel();
  ctx.cancel();
  auto resp = fetch(ctx, post(fake.baseURL() + "/x", "{}"));
  ASSERT_FALSE(resp);
  EXPECT_EQ(resp.error().text(), "context canceled");
  std::this_thread::sleep_for(50ms);
  EXPECT_EQ(fake.connectionsAccepted(), 0u);
}

TEST(HttpClient, ConnectionEndingEarlySaysUnexpectedEOF) {
  FakeProvider fake;
  fake.enqueue(Reply::hangUp());
  auto resp = fetch(Context::background(), post(fake.baseURL() + "/x", "{}"));
  ASSERT_FALSE(resp);
  EXPECT_EQ(resp.error().kind, ErrorKind::Network);
  EXPECT_NE(resp.error().text().find("unexpected EOF"), std::string::npos) << resp.error().text();

  fake.enqueue(Reply::status(200, "{\"half\":").cut());
  resp = fetch(Context::background(), post(fake.baseURL() + "/x", "{}"));
  ASSERT_TRUE(resp) << resp.error().text();
  EXPECT_EQ(resp->body, "{\"half\":");
  ASSERT_TRUE(resp->readError);
  EXPECT_NE(resp->readError->text().find("unexpected EOF"), std::string::npos)
      << resp->readError->text();

  fake.enqueue(Reply::events().data("one").cut());
  resp = fetch(Context::background(), post(fake.baseURL() + "/x", "{}"));
  ASSERT_TRUE(resp) << resp.error().text();
  ASSERT_TRUE(resp->readError);
  EXPECT_NE(resp->readError->text().find("unexpected EOF"), std::string::npos);
}

TEST(HttpClient, HeaderValueWithLineBreakIsNeverSent) {
  FakeProvider fake;
  fake.enqueue(Reply::status(200, "{}"));
  for (std::string bad : std::vector<std::string>{"Bearer abc\r\nX-Evil: 1", "Bearer abc\n",
                                                  std::string("a\0b", 3)}) {
    HttpRequest req = post(fake.baseURL() + "/x", "{}");
    req.headers.set("Authorization", bad);
    auto resp = fetch(Context::background(), req);
    ASSERT_FALSE(resp);
    EXPECT_EQ(resp.error().kind, ErrorKind::Invalid);
    EXPECT_NE(resp.error().text().find("Authorization"), std::string::npos);
    EXPECT_EQ(resp.error().text().find("abc"), std::string::npos) << "the value must not be shown";
  }
  std::this_thread::sleep_for(50ms);
  EXPECT_EQ(fake.requestCount(), 0u);
}

TEST(HttpClient, HeaderTimeoutBoundsTheWaitForAnAnswer) {
  FakeProvider fake;
  fake.enqueue(Reply::silence());
  FetchOptions options;
  options.headerTimeout = 200ms;
  options.headerTimeoutMessage = "no header in time";
  auto start = Clock::now();
  auto resp = fetchStream(Context::background(), post(fake.baseURL() + "/x", "{}"), options);
  ASSERT_FALSE(resp);
  EXPECT_EQ(resp.error().text(), "no header in time");
  EXPECT_LT(msSince(start), 200 + kPromptMs);

  // A header that comes in time ends the limit: the body may then take longer.
  fake.enqueue(Reply::events().pause(400ms).data("late"));
  auto stream = fetchStream(Context::background(), post(fake.baseURL() + "/x", "{}"), options);
  ASSERT_TRUE(stream) << stream.error().text();
  auto [body, err] = (*stream)->readUpTo(1 << 20);
  EXPECT_FALSE(err);
  EXPECT_EQ(body, "data: late\n\n");
}

TEST(HttpClient, StreamHandsOverBytesAsTheyArrive) {
  FakeProvider fake;
  fake.enqueue(Reply::events().data("a").pause(100ms).data("b"));
  auto stream = fetchStream(Context::background(), post(fake.baseURL() + "/x", "{}"));
  ASSERT_TRUE(stream) << stream.error().text();
  EXPECT_EQ((*stream)->status(), 200);
  EXPECT_EQ((*stream)->headers().value("Content-Type"), "text/event-stream");
  std::vector<std::string> pieces;
  auto r = (*stream)->forEach([&](std::string_view bytes) -> Result<void> {
    pieces.emplace_back(bytes);
    return {};
  });
  ASSERT_TRUE(r) << r.error().text();
  ASSERT_EQ(pieces.size(), 2u);
  EXPECT_EQ(pieces[0], "data: a\n\n");
  EXPECT_EQ(pieces[1], "data: b\n\n");
}

TEST(HttpClient, InterruptEndsABlockedRead) {
  FakeProvider fake;
  fake.enqueue(Reply::events().data("a").hold());
  auto stream = fetchStream(Context::background(), post(fake.baseURL() + "/x", "{}"));
  ASSERT_TRUE(stream);
  char buf[64];
  auto n = (*stream)->read(buf, sizeof buf);
  ASSERT_TRUE(n);
  std::thread stopper([&] {
    std::this_thread::sleep_for(50ms);
    (*stream)->interrupt();
  });
  auto start = Clock::now();
  auto r = (*stream)->read(buf, sizeof buf);
  stopper.join();
  EXPECT_FALSE(r);
  EXPECT_LT(msSince(start), 50 + kPromptMs);
  stream->reset();
  EXPECT_TRUE(fake.waitClientClosed(1, 2s));
}

TEST(HttpClient, ProxyFromTheEnvironmentIsNotUsedForLoopback) {
  test::ScopedEnv env{{"http_proxy", "http://127.0.0.1:" + std::to_string(closedPort())},
                      {"HTTP_PROXY", std::nullopt},
                      {"no_proxy", std::nullopt},
                      {"NO_PROXY", std::nullopt}};
  FakeProvider fake;
  fake.enqueue(Reply::status(200, "{}"));
  auto resp = fetch(Context::background(), post(fake.baseURL() + "/x", "{}"));
  ASSERT_TRUE(resp) << resp.error().text();
  EXPECT_EQ(resp->status, 200);
}

TEST(HttpClient, BadURLsFailWithoutSending) {
  auto resp = fetch(Context::background(), post("", "{}"));
  ASSERT_FALSE(resp);
  resp = fetch(Context::background(), post("/v1beta/models/m:generateContent", "{}"));
  ASSERT_FALSE(resp);
  resp = fetch(Context::background(), post("ftp://127.0.0.1/x", "{}"));
  ASSERT_FALSE(resp);
  EXPECT_EQ(redactURL("https://user:secret@example.com:8443/v1/chat?key=abc"),
            "https://example.com:8443/v1/chat");
  EXPECT_EQ(redactURL("https://example.com"), "https://example.com");
}

// ---- redirects ----

HttpRequest get(const std::string &url) {
  HttpRequest req;
  req.url = url;
  return req;
}

Reply redirectTo(const std::string &location, int status = 302) {
  return Reply::status(status).header("Location", location);
}

TEST(HttpClient, RedirectIsTheAnswerUnlessAGetAsksToFollow) {
  FakeProvider fake;
  fake.respond([](const test::RecordedRequest &r) {
    return r.path == "/a/moved" ? redirectTo("next?x=1", 307) : Reply::status(200, "here");
  });
  std::vector<RedirectHop> asked;
  FetchOptions follow;
  follow.followRedirect = [&](const RedirectHop &hop) -> Result<void> {
    asked.push_back(hop);
    return {};
  };

  auto plain = fetch(Context::background(), get(fake.baseURL() + "/a/moved"));
  ASSERT_TRUE(plain) << plain.error().text();
  EXPECT_EQ(plain->status, 307);
  auto posted = fetch(Context::background(), post(fake.baseURL() + "/a/moved", "{}"), follow);
  ASSERT_TRUE(posted) << posted.error().text();
  EXPECT_EQ(posted->status, 307);
  EXPECT_TRUE(asked.empty());
  EXPECT_EQ(fake.requestCount(), 2u);

  auto followed = fetch(Context::background(), get(fake.baseURL() + "/a/moved"), follow);
  ASSERT_TRUE(followed) << followed.error().text();
  EXPECT_EQ(followed->status, 200);
  EXPECT_EQ(followed->body, "here");
  ASSERT_EQ(asked.size(), 1u);
  EXPECT_EQ(asked[0].number, 1);
  EXPECT_EQ(asked[0].status, 307);
  EXPECT_EQ(asked[0].url, fake.baseURL() + "/a/next?x=1"); // relative to the URL that answered
  EXPECT_EQ(fake.lastRequest().target, "/a/next?x=1");
}

TEST(HttpClient, RefusedHopIsNeverRequested) {
  FakeProvider fake, elsewhere;
  fake.enqueue(redirectTo(elsewhere.baseURL() + "/x"));
  FetchOptions options;
  options.followRedirect = [](const RedirectHop &) -> Result<void> {
    return fail(internalError("not there"));
  };
  auto resp = fetch(Context::background(), get(fake.baseURL() + "/x"), options);
  ASSERT_FALSE(resp);
  EXPECT_EQ(resp.error().text(), "not there");
  EXPECT_EQ(elsewhere.connectionsAccepted(), 0u);
}

TEST(HttpClient, HopToAnotherOriginLeavesCredentialsBehind) {
  FakeProvider fake, elsewhere;
  fake.respond([&](const test::RecordedRequest &r) {
    return r.path == "/same" ? redirectTo("/other") : redirectTo(elsewhere.baseURL() + "/end");
  });
  elsewhere.enqueue(Reply::status(200, "ok"));
  HttpRequest req = get(fake.baseURL() + "/same");
  req.headers.set("Authorization", "Bearer secret");
  req.headers.set("Cookie", "s=1");
  req.headers.set("X-Trace", "t");
  FetchOptions options;
  options.followRedirect = [](const RedirectHop &) -> Result<void> { return {}; };
  auto resp = fetch(Context::background(), req, options);
  ASSERT_TRUE(resp) << resp.error().text();
  EXPECT_EQ(resp->body, "ok");

  auto sameOrigin = fake.lastRequest();
  EXPECT_EQ(sameOrigin.path, "/other");
  EXPECT_EQ(sameOrigin.headers.value("Authorization"), "Bearer secret");
  auto otherOrigin = elsewhere.lastRequest();
  EXPECT_FALSE(otherOrigin.headers.has("Authorization"));
  EXPECT_FALSE(otherOrigin.headers.has("Cookie"));
  EXPECT_EQ(otherOrigin.headers.value("X-Trace"), "t");
  EXPECT_EQ(otherOrigin.headers.value("Host"), "127.0.0.1:" + std::to_string(elsewhere.port()));
}

TEST(HttpClient, RedirectLoopStopsAtTheHopLimit) {
  FakeProvider fake;
  fake.setFallback(redirectTo("/loop", 301));
  int last = 0;
  FetchOptions options;
  options.followRedirect = [&](const RedirectHop &hop) -> Result<void> {
    last = hop.number;
    return {};
  };
  auto resp = fetch(Context::background(), get(fake.baseURL() + "/loop"), options);
  ASSERT_FALSE(resp);
  EXPECT_EQ(resp.error().text(), "GET " + fake.baseURL() + "/loop: stopped after " +
                                     std::to_string(kRedirectHopLimit) + " redirects");
  EXPECT_EQ(last, kRedirectHopLimit);
  EXPECT_EQ(fake.requestCount(), static_cast<std::size_t>(kRedirectHopLimit) + 1);
}

// ---- the line reader ----

class ChunkReader : public ByteReader {
public:
  explicit ChunkReader(std::vector<std::string> chunks, std::optional<Error> end = {})
      : chunks_(std::move(chunks)), end_(std::move(end)) {}
  Result<std::size_t> read(char *buf, std::size_t n) override {
    while (i_ < chunks_.size() && pos_ == chunks_[i_].size()) {
      ++i_;
      pos_ = 0;
    }
    if (i_ == chunks_.size()) {
      if (end_)
        return fail(*end_);
      return 0;
    }
    std::size_t k = std::min(n, chunks_[i_].size() - pos_);
    std::memcpy(buf, chunks_[i_].data() + pos_, k);
    pos_ += k;
    return k;
  }

private:
  std::vector<std::string> chunks_;
  std::optional<Error> end_;
  std::size_t i_ = 0, pos_ = 0;
};

std::vector<std::string> allLines(LineReader &lines, std::optional<Error> *err = nullptr) {
  std::vector<std::string> out;
  for (;;) {
    auto l = lines.next();
    if (!l) {
      if (err)
        *err = l.error();
      return out;
    }
    if (!*l)
      return out;
    out.emplace_back(**l);
  }
}

TEST(SseLineReader, SplitsOnLFAndCRLFAcrossChunks) {
  ChunkReader src({"a\r\nb", "c\n\nd\r", "\ne"});
  LineReader lines(src);
  EXPECT_EQ(allLines(lines), (std::vector<std::string>{"a", "bc", "", "d", "e"}));
}

TEST(SseLineReader, GrowsFrom64KiBUpTo4MiB) {
  std::string big(3 * 1024 * 1024, 'x');
  ChunkReader src({big + "\nshort\n"});
  LineReader lines(src);
  EXPECT_EQ(lines.bufferSize(), kLineBufferInitial);
  auto got = allLines(lines);
  ASSERT_EQ(got.size(), 2u);
  EXPECT_EQ(got[0].size(), big.size());
  EXPECT_EQ(lines.bufferSize(), kLineLimit);
}

TEST(SseLineReader, LineOverTheLimitFails) {
  std::string exact(kLineLimit - 1, 'x'); // with its "\n" exactly the limit
  ChunkReader ok({exact + "\n"});
  LineReader l1(ok);
  std::optional<Error> err;
  EXPECT_EQ(allLines(l1, &err).size(), 1u);
  EXPECT_FALSE(err);

  ChunkReader tooLong({std::string(kLineLimit, 'x') + "\n"});
  LineReader l2(tooLong);
  EXPECT_TRUE(allLines(l2, &err).empty());
  ASSERT_TRUE(err);
  EXPECT_NE(err->text().find("line longer than"), std::string::npos);
}

TEST(SseLineReader, ReadFailureComesAfterTheLineItCut) {
  ChunkReader src({"one\ntw"}, networkError("unexpected EOF"));
  LineReader lines(src);
  std::optional<Error> err;
  EXPECT_EQ(allLines(lines, &err), (std::vector<std::string>{"one", "tw"}));
  ASSERT_TRUE(err);
  EXPECT_EQ(err->text(), "unexpected EOF");
}

} // namespace
} // namespace quor::net
