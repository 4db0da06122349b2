// Our HTTP server under floods of connections that send nothing, half a head, or a byte
// now and then (slowloris), and after requests whose handler throws or whose client
// vanishes halfway through the answer: no connection holds a thread while it waits,
// health still answers, and threads and descriptors come back to what they were.

#include "support/raw_http.hpp"
#include "support/test_server.hpp"

#include <gtest/gtest.h>

#include <chrono>
#include <filesystem>
#include <memory>
#include <stdexcept>
#include <thread>
#include <vector>

namespace quor {
namespace {

using namespace std::chrono_literals;
using test::RawConnection;
using test::TestServer;

std::size_t entries(const char *dir) {
  std::size_t n = 0;
  for ([[maybe_unused]] const auto &e : std::filesystem::directory_iterator(dir))
    ++n;
  return n;
}
std::size_t threads() {
  return entries("/proc/self/task");
}
std::size_t descriptors() {
  return entries("/proc/self/fd");
}

template <class Pred> bool eventually(Pred done, std::chrono::milliseconds limit = 10s) {
  for (auto until = std::chrono::steady_clock::now() + limit;;) {
    if (done())
      return true;
    if (std::chrono::steady_clock::now() > until)
      return false;
    std::this_thread::sleep_for(20ms);
  }
}

void routes(net::Request &req, net::ResponseWriter &w) {
  if (req.path == "/throw")
    throw std::runtime_error("route failed");
  if (req.path == "/slow") { // until its client goes
    (void)req.context.sleepFor(30s);
    return;
  }
  if (req.path == "/big") { // more than any socket buffer holds
    const std::string piece(64 * 1024, 'x');
    if (!w.beginBody(200, 256 * piece.size()))
      return;
    for (int i = 0; i < 256; ++i)
      if (!w.write(piece))
        return;
    return;
  }
  (void)w.send(200, req.path);
}

net::ServerOptions options() {
  net::ServerOptions o;
  o.quick = [](const net::Request &req) { return req.path == "/health"; };
  o.workerIdleLife = 100ms;
  return o;
}

std::string get(const std::string &path, std::uint16_t port) {
  return "GET " + path + " HTTP/1.1\r\nHost: 127.0.0.1:" + std::to_string(port) + "\r\n\r\n";
}

TEST(HttpFlood, WaitingConnectionsHoldNoThreadAndHealthStillAnswers) {
  TestServer server(routes, options());
  ASSERT_EQ(test::rawRequest(server.port(), "GET", "/warm").body, "/warm");
  ASSERT_TRUE(eventually([&] { return server.workerThreads() == 0; }));
  const std::size_t before = threads();

  constexpr int kFlood = 300;
  std::vector<std::unique_ptr<RawConnection>> flood;
  for (int i = 0; i < kFlood; ++i) {
    auto c = std::make_unique<RawConnection>(server.port());
    ASSERT_TRUE(c->connected()) << i;
    if (i % 3 == 1)
      c->send("G"); // slowloris: a byte, then another much later
    else if (i % 3 == 2)
      c->send("GET /health HTTP/1.1\r\n"); // half a head
    flood.push_back(std::move(c));
  }
  for (int i = 1; i < kFlood; i += 3)
    flood[static_cast<std::size_t>(i)]->send("E");

  auto health = test::rawRequest(server.port(), "GET", "/health");
  EXPECT_EQ(health.status, 200);
  EXPECT_EQ(health.body, "/health");
  // A request that may block still gets a thread of its own.
  EXPECT_EQ(test::rawRequest(server.port(), "GET", "/other").body, "/other");
  EXPECT_LT(threads(), before + 8) << "threads grew with the waiting connections";

  // The flood still holds its place: the slow and the half heads complete and answer.
  flood[1]->send("T /slowloris HTTP/1.1\r\nHost: 127.0.0.1:" + std::to_string(server.port()) +
                 "\r\n\r\n");
  EXPECT_EQ(flood[1]->read().body, "/slowloris");
}

// Pipelined requests, quick and not, are answered in the order they came.
TEST(HttpFlood, PipelinedQuickAndBlockingRequestsKeepTheirOrder) {
  TestServer server(routes, options());
  RawConnection c(server.port());
  c.send(get("/health", server.port()) + get("/a", server.port()) + get("/health", server.port()) +
         get("/b", server.port()));
  for (const char *want : {"/health", "/a", "/health", "/b"})
    EXPECT_EQ(c.read().body, want);
}

TEST(HttpFlood, FailedHandlersAndVanishedClientsLeaveNothingBehind) {
  TestServer server(routes, options());
  ASSERT_EQ(test::rawRequest(server.port(), "GET", "/warm").body, "/warm");
  ASSERT_TRUE(eventually([&] { return server.workerThreads() == 0; }));
  const std::size_t threadsBefore = threads(), descriptorsBefore = descriptors();

  for (int round = 0; round < 20; ++round) {
    EXPECT_EQ(test::rawRequest(server.port(), "GET", "/throw").status, 500);
    {
      RawConnection big(server.port());
      big.send(get("/big", server.port()));
      EXPECT_EQ(big.readHead().status, 200);
    } // gone halfway through the answer
    {
      RawConnection slow(server.port());
      slow.send(get("/slow", server.port()));
      std::this_thread::sleep_for(5ms);
    } // gone while its handler waits
    EXPECT_EQ(test::rawRequest(server.port(), "GET", "/health").status, 200);
  }

  EXPECT_TRUE(eventually([&] {
    return server.workerThreads() == 0 && threads() == threadsBefore &&
           descriptors() == descriptorsBefore;
  })) << "threads "
      << threads() << " (were " << threadsBefore << "), descriptors " << descriptors() << " (were "
      << descriptorsBefore << ")";
}

} // namespace
} // namespace quor
