// 50 concurrent continuations: 50 real clients each read an "inline_expand" stream from
// the service's real listener at once, the fake provider sending each of them 500 pieces
// 2 ms apart. Reports whether every stream completed with all its events and the done
// event, wall time against one continuation alone, and the process's peak RSS (which
// also holds the fake and the clients) against the RSS before any continuation and after
// one alone.
// Usage: continuation_load_bench [clients=50] [pieces=500] [gapMs=2]

#include "fakes/fake_provider.hpp"
#include "service/server.hpp"
#include "support/raw_http.hpp"
#include "support/test_server.hpp"
#include "json/writer.hpp"

#include <atomic>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <string>
#include <thread>
#include <vector>

using namespace quor;
using Clock = std::chrono::steady_clock;

namespace {

// VmHWM and VmRSS of this process, in KiB.
long statusKiB(const std::string &field) {
  std::ifstream in("/proc/self/status");
  std::string line;
  while (std::getline(in, line))
    if (line.rfind(field + ":", 0) == 0)
      return std::atol(line.c_str() + field.size() + 1);
  return -1;
}

test::Reply pacedStream(int pieces, std::chrono::milliseconds gap) {
  test::Reply r = test::Reply::events();
  std::string payload = "data: " + json::encode(test::Reply::openAIChunkJSON("字字")) + "\n\n";
  for (int i = 0; i < pieces; ++i) {
    if (i > 0)
      r.pause(gap);
    r.raw(payload);
  }
  r.done();
  return r;
}

// One continuation read to its end: the number of token events, and whether the done
// event came last.
struct Outcome {
  int tokens = 0;
  bool done = false;
};

Outcome continuation(std::uint16_t port) {
  const std::string body = R"({"actionType":"inline_expand","content":"雨夜。","targetWords":300})";
  test::RawConnection conn(port);
  conn.send("POST /api/quorvel/action HTTP/1.1\r\nHost: 127.0.0.1:" + std::to_string(port) +
            "\r\nContent-Type: application/json\r\nContent-Length: " + std::to_string(body.size()) +
            "\r\n\r\n" + body);
  Outcome o;
  if (conn.readHead().status != 200)
    return o;
  for (std::string c = conn.readChunk(); !c.empty(); c = conn.readChunk()) {
    if (c.find(R"("type":"token")") != std::string::npos)
      ++o.tokens;
    o.done = c == "data: {\"type\":\"done\"}\n\n";
  }
  return o;
}

double seconds(Clock::duration d) {
  return std::chrono::duration<double>(d).count();
}

} // namespace

int main(int argc, char **argv) {
  int clients = argc > 1 ? std::atoi(argv[1]) : 50;
  int pieces = argc > 2 ? std::atoi(argv[2]) : 500;
  auto gap = std::chrono::milliseconds(argc > 3 ? std::atoi(argv[3]) : 2);

  test::FakeProvider fake;
  fake.respond([&](const test::RecordedRequest &) { return pacedStream(pieces, gap); });
  service::Server server("", fake.config());
  test::TestServer http(server.handler());
  long idleRSS = statusKiB("VmRSS");

  auto start = Clock::now();
  Outcome alone = continuation(http.port());
  double aloneSeconds = seconds(Clock::now() - start);
  long aloneHWM = statusKiB("VmHWM");

  std::vector<Outcome> outcomes(static_cast<std::size_t>(clients));
  std::vector<std::thread> threads;
  start = Clock::now();
  for (int i = 0; i < clients; ++i)
    threads.emplace_back(
        [&, i] { outcomes[static_cast<std::size_t>(i)] = continuation(http.port()); });
  for (auto &t : threads)
    t.join();
  double allSeconds = seconds(Clock::now() - start);
  long peakHWM = statusKiB("VmHWM");

  int complete = 0;
  for (const auto &o : outcomes)
    if (o.done && o.tokens == pieces)
      ++complete;
  std::printf("%d concurrent continuations, %d pieces %lld ms apart each:\n", clients, pieces,
              static_cast<long long>(gap.count()));
  std::printf("  complete: %d of %d (one alone: %s, %d tokens)\n", complete, clients,
              alone.done ? "done" : "NOT done", alone.tokens);
  std::printf("  wall time: %.3f s for all, %.3f s for one alone (ratio %.2f)\n", allSeconds,
              aloneSeconds, allSeconds / aloneSeconds);
  std::printf("  peak RSS: %.1f MiB; before any continuation %.1f MiB, after one alone %.1f MiB; "
              "%.2f MiB per extra concurrent continuation\n",
              peakHWM / 1024.0, idleRSS / 1024.0, aloneHWM / 1024.0,
              (peakHWM - aloneHWM) / 1024.0 / (clients > 1 ? clients - 1 : 1));
  return complete == clients ? 0 : 1;
}
