// Our HTTP server over real sockets: keep-alive, HEAD, streaming, body limits, the
// header time-out, and cancellation of a request whose client goes away.

#include "service/json_io.hpp"
#include "support/raw_http.hpp"
#include "support/test_server.hpp"

#include <gtest/gtest.h>

#include <atomic>
#include <future>
#include <stdexcept>

namespace quor {
namespace {

using test::RawConnection;
using test::TestServer;

// Gives the Host line without a line break, so the caller adds "\r\n" itself, either before
// another header or as part of the blank line that ends the head.
std::string host(const TestServer &s) {
  return "Host: 127.0.0.1:" + std::to_string(s.port());
}

// The first server lives until the end of the test, so its port is still taken when listen asks
// for it again. The failure has to come back as an error value whose text names the bind step and
// the port.
TEST(HttpServer, BindFailureIsReportedNotRetried) {
  TestServer first([](net::Request &, net::ResponseWriter &w) { (void)w.send(200, ""); });
  auto second = net::HttpServer::listen("127.0.0.1", first.port(), {});
  ASSERT_FALSE(second.has_value());
  EXPECT_NE(second.error().message.find("bind:"), std::string::npos) << second.error().message;
  EXPECT_NE(second.error().message.find(std::to_string(first.port())), std::string::npos);
}

TEST(HttpServer, KeepAliveHeadAndDecodedPath) {
  // Atomic because the handler counts while the test thread sits in read().
  std::atomic<int> calls = 0;
  TestServer server([&](net::Request &req, net::ResponseWriter &w) {
    ++calls;
    w.headers().set("Content-Type", "text/plain");
    (void)w.send(200, req.method + " " + req.path + " " + req.query);
  });
  RawConnection c(server.port());
  // The path reaches the handler decoded and the query does not: "/a%20b/c" becomes "/a b/c",
  // while "q=%20" stays as it was sent.
  c.send("GET /a%20b/c?q=%20 HTTP/1.1\r\n" + host(server) + "\r\n\r\n");
  auto r1 = c.read();
  EXPECT_EQ(r1.status, 200);
  EXPECT_EQ(r1.body, "GET /a b/c q=%20");
  c.send("HEAD /x HTTP/1.1\r\n" + host(server) + "\r\n\r\n");
  // The answer to a HEAD request announces a length but carries no body, hence the argument true.
  // A body sent by mistake would get in the way of the third answer, which follows on the same
  // connection.
  auto r2 = c.read(true);
  EXPECT_EQ(r2.status, 200);
  EXPECT_EQ(r2.header("Content-Length"), "8"); // "HEAD /x ", not sent
  c.send("GET /y HTTP/1.1\r\n" + host(server) + "\r\nConnection: close\r\n\r\n");
  auto r3 = c.read();
  EXPECT_EQ(r3.body, "GET /y ");
  EXPECT_EQ(r3.header("Connection"), "close");
  EXPECT_TRUE(c.closedByPeer());
  // All three requests used one connection, and the HEAD request ran the handler like the others.
  EXPECT_EQ(calls, 3);
}

TEST(HttpServer, MalformedRequestsGet400) {
  TestServer server([](net::Request &, net::ResponseWriter &w) { (void)w.send(200, ""); });
  // The first text has no usable request line, the second an invalid percent escape in its path.
  // The handler would answer 200, so a 400 shows that the server refused the request itself.
  for (std::string raw : {"GARBAGE\r\n\r\n", "GET /%zz HTTP/1.1\r\nHost: x\r\n\r\n"}) {
    RawConnection c(server.port());
    c.send(raw);
    EXPECT_EQ(c.read().status, 400) << raw;
  }
}

TEST(HttpServer, AHandlerThatThrowsFailsItsRequestAlone) {
  TestServer server([](net::Request &req, net::ResponseWriter &w) {
    if (req.path == "/throws")
      throw std::runtime_error("handler fault");
    // When this branch throws, the status 200 and a first piece are already written, so the server
    // can no longer turn the answer into a 500 as it does for "/throws".
    if (req.path == "/throws-midway") {
      (void)w.beginStream(200);
      (void)w.write("part");
      throw std::runtime_error("handler fault");
    }
    (void)w.send(200, "fine");
  });
  auto failed = test::rawRequest(server.port(), "GET", "/throws");
  EXPECT_EQ(failed.status, 500);
  auto cut = test::rawRequest(server.port(), "GET", "/throws-midway");
  EXPECT_EQ(cut.status, 200); // the head was out already; the connection just ends
  auto next = test::rawRequest(server.port(), "GET", "/");
  EXPECT_EQ(next.status, 200);
  EXPECT_EQ(next.body, "fine");
}

TEST(HttpServer, StreamedPiecesArriveOneByOne) {
  // The promise is the gate between the two sides: the handler waits on it after the first piece,
  // and the test opens it once that piece has been read. It is declared before the server, so it
  // is destroyed after it.
  std::promise<void> second;
  auto secondReady = second.get_future().share();
  TestServer server([&](net::Request &, net::ResponseWriter &w) {
    w.headers().set("Content-Type", "text/event-stream");
    w.headers().set("Connection", "keep-alive");
    (void)w.beginStream(200);
    (void)w.write("data: one\n\n");
    secondReady.wait(); // the client must see the first piece before the second exists
    (void)w.write("data: two\n\n");
  });
  RawConnection c(server.port());
  c.send("POST /s HTTP/1.1\r\n" + host(server) + "\r\nContent-Length: 0\r\n\r\n");
  auto head = c.readHead();
  EXPECT_EQ(head.status, 200);
  EXPECT_EQ(head.header("Transfer-Encoding"), "chunked");
  EXPECT_EQ(head.header("Connection"), "keep-alive");
  // A server that held pieces back until the handler returned would hang here, because the handler
  // is still waiting for the set_value below.
  EXPECT_EQ(c.readChunk(), "data: one\n\n");
  second.set_value();
  EXPECT_EQ(c.readChunk(), "data: two\n\n");
  EXPECT_EQ(c.readChunk(), ""); // the closing chunk
}

TEST(HttpServer, ClientDisconnectCancelsTheRequestContext) {
  std::promise<bool> cancelled;
  TestServer server([&](net::Request &req, net::ResponseWriter &w) {
    // sleepFor gives false when the context ends before the time is up. Ten seconds is longer than
    // the three the test waits below, so a result that arrives in time can only come from an early
    // end.
    bool ended = !req.context.sleepFor(std::chrono::seconds(10));
    cancelled.set_value(ended);
    (void)w.send(200, "");
  });
  {
    RawConnection c(server.port());
    c.send("GET /slow HTTP/1.1\r\n" + host(server) + "\r\n\r\n");
    // Gives the server time to read the request and enter the handler before the closing brace
    // destroys the connection.
    std::this_thread::sleep_for(std::chrono::milliseconds(100));
  }
  auto f = cancelled.get_future();
  ASSERT_EQ(f.wait_for(std::chrono::seconds(3)), std::future_status::ready);
  EXPECT_TRUE(f.get());
}

TEST(HttpServer, HeaderTimeoutClosesSilentClients) {
  net::ServerOptions options;
  options.headerTimeout = std::chrono::milliseconds(200);
  TestServer server([](net::Request &, net::ResponseWriter &w) { (void)w.send(200, "x"); },
                    options);
  RawConnection idle(server.port());
  idle.send("GET / HTTP/1.1\r\n"); // never finishes its header
  // The window is ten times the header limit of 200 ms, which leaves room for a slow machine.
  EXPECT_TRUE(idle.closedByPeer(2000));

  // A handler slower than the header time-out is not cut off.
  TestServer slow(
      [](net::Request &, net::ResponseWriter &w) {
        // Twice the header limit. The head is complete by then, so the limit must no longer apply.
        std::this_thread::sleep_for(std::chrono::milliseconds(400));
        (void)w.send(200, "late");
      },
      options);
  EXPECT_EQ(test::rawRequest(slow.port(), "GET", "/").body, "late");
}

TEST(HttpServer, HeaderTimeoutCountsAgainAfterEachAnswerOfAKeptConnection) {
  using namespace std::chrono_literals;
  net::ServerOptions options;
  options.headerTimeout = 600ms;
  TestServer server([](net::Request &req, net::ResponseWriter &w) { (void)w.send(200, req.path); },
                    options);
  auto get = [&](const std::string &path) {
    return "GET " + path + " HTTP/1.1\r\nHost: 127.0.0.1:" + std::to_string(server.port()) +
           "\r\n\r\n";
  };
  RawConnection kept(server.port());
  kept.send(get("/first"));
  EXPECT_EQ(kept.read().body, "/first");
  // Worked through with the limit of 600 ms: the second answer comes at about 300 ms, and the
  // check that the connection is still open runs until about 700 ms. That is past the 600 ms of
  // the first head but before the 900 ms at which the wait for a third head ends.
  std::this_thread::sleep_for(300ms);
  kept.send(get("/second"));
  EXPECT_EQ(kept.read().body, "/second");
  // The first head's time runs out in this window; the wait for the third head began
  // with the second answer and has time left.
  EXPECT_FALSE(kept.closedByPeer(400));
  EXPECT_TRUE(kept.closedByPeer(2000)); // silent: closed once that time has passed
}

TEST(HttpServer, BodyLimitOfReadJSON) {
  TestServer server([](net::Request &req, net::ResponseWriter &w) {
    auto v = service::readJSONValue(req);
    if (!v) {
      service::handleAPIError(w, v.error());
      return;
    }
    service::writeJSON(w, 200, (*v)["k"]);
  });
  const std::size_t limit = service::kServiceBodyLimit;
  // Builds a JSON document of exactly total bytes. The head takes 6 and the tail 2, so doc(1000)
  // holds 992 letters. total must be at least 8, or the unsigned subtraction wraps.
  auto doc = [](std::size_t total) {
    std::string head = R"({"k":")", tail = R"("})";
    return head + std::string(total - head.size() - tail.size(), 'a') + tail;
  };
  struct Case {
    std::string name, body;
    int status;
  };
  // What counts is whether the value is complete within the limit, not how long the body is. The
  // second body is 1000 bytes over the limit and passes, as only spaces follow its value; the
  // third has its closing brace one byte too late and fails.
  const std::vector<Case> cases = {
      {"value ends exactly at the limit", doc(limit), 200},
      {"value ends inside the limit, more bytes follow", doc(1000) + std::string(limit, ' '), 200},
      {"value runs past the limit", doc(limit + 1), 400},
      {"empty body", "", 400},
      {"not JSON", "{nope", 400},
  };
  for (const auto &c : cases) {
    SCOPED_TRACE(c.name);
    auto r = test::rawRequest(server.port(), "POST", "/", {}, c.body);
    EXPECT_EQ(r.status, c.status);
    if (c.status == 400) {
      // A value that is too long is reported with the same opening words as an empty body or
      // broken JSON.
      EXPECT_TRUE(r.body.starts_with(R"({"error":"请求体不是合法 JSON：)")) << r.body;
    }
    EXPECT_EQ(r.header("Content-Type"), "application/json; charset=utf-8");
  }
}

TEST(HttpServer, UnreadBodyIsDrainedForTheNextRequest) {
  TestServer server([](net::Request &req, net::ResponseWriter &w) { (void)w.send(200, req.path); });
  RawConnection c(server.port());
  // Both requests leave in one send and the handler ignores the body. If the server left the five
  // bytes in place, it would read the next request line as "helloGET /second".
  c.send("POST /first HTTP/1.1\r\n" + host(server) +
         "\r\nContent-Length: 5\r\n\r\nhelloGET /second HTTP/1.1\r\n" + host(server) + "\r\n\r\n");
  EXPECT_EQ(c.read().body, "/first");
  EXPECT_EQ(c.read().body, "/second");
}

TEST(HttpServer, ExpectContinueIsAnswered) {
  TestServer server([](net::Request &req, net::ResponseWriter &w) {
    auto b = req.readBody(100);
    (void)w.send(200, b ? b->data : "fail");
  });
  RawConnection c(server.port());
  // Only the head goes out at first. The client holds back the body until the interim 100 arrives,
  // so a server that waited for the body without sending it would block both sides.
  c.send("POST / HTTP/1.1\r\n" + host(server) +
         "\r\nContent-Length: 3\r\nExpect: 100-continue\r\n\r\n");
  // Reads a head alone, since an interim answer has no body and the final answer follows on the
  // same connection.
  EXPECT_EQ(c.readHead().status, 100);
  c.send("abc");
  EXPECT_EQ(c.read().body, "abc");
}

// Before a quit: a request in progress (a save already sent) runs to its answer, while
// a newcomer finds the port closed; one that outlasts the limit is reported.
TEST(HttpServer, FinishRequestsLetsOneInProgressAnswerAndTakesNoNewcomer) {
  std::promise<void> entered;
  std::promise<void> release;
  auto released = release.get_future().share();
  TestServer server([&](net::Request &, net::ResponseWriter &w) {
    entered.set_value();
    released.wait();
    (void)w.send(200, "saved");
  });
  RawConnection saving(server.port());
  saving.send("POST /save HTTP/1.1\r\n" + host(server) + "\r\nContent-Length: 0\r\n\r\n");
  // Makes sure the handler is running before the server is told to finish; otherwise there might
  // be no request in progress to wait for.
  entered.get_future().wait();

  // finishRequests blocks until the handler is done, and the handler is done only after this
  // thread sets release, so the call needs a thread of its own.
  auto finished = std::async(std::launch::async,
                             [&] { return server.finishRequests(std::chrono::seconds(10)); });
  EXPECT_EQ(finished.wait_for(std::chrono::milliseconds(200)), std::future_status::timeout);
  release.set_value();
  EXPECT_TRUE(finished.get());
  EXPECT_EQ(saving.read().body, "saved");
  // Status 0 is what rawRequest gives when no answer came.
  EXPECT_EQ(test::rawRequest(server.port(), "GET", "/").status, 0);
}

TEST(HttpServer, FinishRequestsGivesUpAfterItsLimit) {
  std::promise<void> entered;
  std::promise<void> release;
  auto released = release.get_future().share();
  TestServer server([&](net::Request &, net::ResponseWriter &w) {
    entered.set_value();
    released.wait();
    (void)w.send(200, "");
  });
  RawConnection streaming(server.port());
  streaming.send("GET /stream HTTP/1.1\r\n" + host(server) + "\r\n\r\n");
  entered.get_future().wait();
  EXPECT_FALSE(server.finishRequests(std::chrono::milliseconds(100)));
  // The handler is still waiting when the limit has passed. Without this it would wait for ever.
  release.set_value();
}

} // namespace
} // namespace quor
