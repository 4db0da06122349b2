// Continuation relay: a real client reads "inline_expand" from the service's real
// listener while the fake provider sends 2,000 pieces 2 ms apart. Reports
//  - added latency per token: the client has the event -> the fake sent its piece,
//    p50/p99/max, beside two baselines from the same run: the same client reading the
//    fake's stream directly (loopback and the fake's own framing, no relay), and reading
//    it through nginx as an unbuffered reverse proxy (when nginx is installed; the
//    figure a relay should match);
//  - time-to-first-token overhead: the whole wait for the first event minus the time the
//    fake took before sending its first piece;
//  - batching: chunks holding other than one event, and events that arrived only after
//    the fake had sent the next piece.
// Target: added p99 < 2 ms, no batching.
// Usage: continuation_relay_bench [pieces=2000] [gapMs=2] [rounds=3]

#include "fakes/fake_provider.hpp"
#include "service/server.hpp"
#include "support/raw_http.hpp"
#include "support/test_server.hpp"
#include "json/writer.hpp"

#include <algorithm>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <thread>
#include <vector>

#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <sys/wait.h>
#include <unistd.h>

using namespace quor;
using Clock = std::chrono::steady_clock;

namespace {

double us(Clock::duration d) {
  return std::chrono::duration<double, std::micro>(d).count();
}

double quantile(std::vector<double> v, double q) {
  if (v.empty())
    return 0;
  std::sort(v.begin(), v.end());
  return v[static_cast<std::size_t>(q * static_cast<double>(v.size() - 1))];
}

double median(std::vector<double> v) {
  return quantile(std::move(v), 0.5);
}

struct Stream {
  std::vector<Clock::time_point> sent; // when the fake made each piece's bytes
};

// Pieces "p0", "p1", ... each as one event, `gap` apart, the send time kept per piece.
test::Reply pacedStream(Stream &s, int pieces, std::chrono::milliseconds gap) {
  s.sent.assign(static_cast<std::size_t>(pieces), {});
  test::Reply r = test::Reply::events();
  for (int i = 0; i < pieces; ++i) {
    if (i > 0)
      r.pause(gap);
    r.generated([&s, i] {
      std::string bytes =
          "data: " + json::encode(test::Reply::openAIChunkJSON("p" + std::to_string(i))) + "\n\n";
      s.sent[static_cast<std::size_t>(i)] = Clock::now();
      return bytes;
    });
  }
  r.done();
  return r;
}

std::string post(std::uint16_t port, std::string_view path, std::string_view body) {
  return "POST " + std::string(path) + " HTTP/1.1\r\nHost: 127.0.0.1:" + std::to_string(port) +
         "\r\nContent-Type: application/json\r\nContent-Length: " + std::to_string(body.size()) +
         "\r\n\r\n" + std::string(body);
}

struct Reading {
  Clock::time_point requested;
  std::vector<Clock::time_point> received; // per data chunk, in order
  std::vector<std::string> chunks;
};

Reading readStream(std::uint16_t port, std::string_view path, std::string_view body) {
  Reading out;
  test::RawConnection conn(port);
  out.requested = Clock::now();
  conn.send(post(port, path, body));
  auto head = conn.readHead();
  if (head.status != 200) {
    std::fprintf(stderr, "status %d from %.*s\n", head.status, static_cast<int>(path.size()),
                 path.data());
    std::exit(1);
  }
  for (std::string c = conn.readChunk(); !c.empty(); c = conn.readChunk()) {
    out.received.push_back(Clock::now());
    out.chunks.push_back(std::move(c));
  }
  return out;
}

struct Figures {
  double p50, p99, max, ttftOverhead;
  int multiEventChunks, late;
};

// Latency of the first `pieces` chunks against the fake's send times.
Figures measure(const Reading &r, const Stream &s, int pieces, Clock::time_point fakeGotRequest) {
  Figures f{};
  std::vector<double> added;
  for (int i = 0; i < pieces && i < static_cast<int>(r.received.size()); ++i) {
    auto k = static_cast<std::size_t>(i);
    added.push_back(us(r.received[k] - s.sent[k]));
    std::size_t events = 0;
    for (std::size_t at = r.chunks[k].find("data:"); at != std::string::npos;
         at = r.chunks[k].find("data:", at + 1))
      ++events;
    if (events != 1)
      ++f.multiEventChunks;
    if (k + 1 < s.sent.size() && r.received[k] > s.sent[k + 1])
      ++f.late;
  }
  f.p50 = quantile(added, 0.50);
  f.p99 = quantile(added, 0.99);
  f.max = quantile(added, 1.0);
  f.ttftOverhead = us((r.received.at(0) - r.requested) - (s.sent.at(0) - fakeGotRequest));
  return f;
}

bool accepts(std::uint16_t port) {
  int fd = ::socket(AF_INET, SOCK_STREAM, 0);
  sockaddr_in at{};
  at.sin_family = AF_INET;
  at.sin_port = htons(port);
  at.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  bool ok = ::connect(fd, reinterpret_cast<sockaddr *>(&at), sizeof at) == 0;
  ::close(fd);
  return ok;
}

// nginx as an unbuffered reverse proxy in front of the fake, in a folder of its own;
// stopped when destroyed. Absent when nginx is not installed or does not start.
class NginxProxy {
public:
  NginxProxy(std::uint16_t upstream, std::uint16_t port)
      : port_(port), dir_(std::filesystem::temp_directory_path() /
                          ("relay-nginx-" + std::to_string(::getpid()))) {
    std::filesystem::create_directories(dir_ / "logs");
    std::ofstream(dir_ / "nginx.conf")
        << "worker_processes 1;\ndaemon off;\npid " << (dir_ / "pid").string() << ";\nerror_log "
        << (dir_ / "error.log").string()
        << ";\nevents { worker_connections 64; }\nhttp {\n  access_log off;\n"
        << "  server {\n    listen 127.0.0.1:" << port << ";\n    location / {\n"
        << "      proxy_pass http://127.0.0.1:" << upstream << ";\n"
        << "      proxy_http_version 1.1;\n      proxy_buffering off;\n    }\n  }\n}\n";
    pid_ = ::fork();
    if (pid_ == 0) {
      std::string conf = (dir_ / "nginx.conf").string(), prefix = dir_.string();
      ::execlp("nginx", "nginx", "-c", conf.c_str(), "-p", prefix.c_str(), nullptr);
      ::_exit(127);
    }
    for (int i = 0; pid_ > 0 && i < 300 && !accepts(port_); ++i) {
      if (::waitpid(pid_, nullptr, WNOHANG) == pid_)
        pid_ = 0; // it ended: not installed, or it could not start
      std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
  }
  ~NginxProxy() {
    if (pid_ > 0) {
      ::kill(pid_, SIGQUIT);
      ::waitpid(pid_, nullptr, 0);
    }
    std::error_code ec;
    std::filesystem::remove_all(dir_, ec);
  }
  NginxProxy(const NginxProxy &) = delete;
  NginxProxy &operator=(const NginxProxy &) = delete;

  bool running() const { return pid_ > 0 && accepts(port_); }
  std::uint16_t port() const { return port_; }

private:
  pid_t pid_ = -1;
  std::uint16_t port_;
  std::filesystem::path dir_;
};

} // namespace

int main(int argc, char **argv) {
  int pieces = argc > 1 ? std::atoi(argv[1]) : 2000;
  auto gap = std::chrono::milliseconds(argc > 2 ? std::atoi(argv[2]) : 2);
  int rounds = argc > 3 ? std::atoi(argv[3]) : 3;

  test::FakeProvider fake;
  service::Server server("", fake.config());
  test::TestServer http(server.handler());
  const std::string continuation = R"({"actionType":"inline_expand","content":"雨夜。"})";
  const std::string providerBody = R"({"model":"fake-fast","stream":true})";

  const char *nginxPort = std::getenv("NGINX_PORT");
  NginxProxy nginx(fake.port(),
                   static_cast<std::uint16_t>(nginxPort ? std::atoi(nginxPort) : 40531));
  if (!nginx.running())
    std::printf("  nginx baseline skipped: nginx is not installed or did not start\n");

  std::vector<double> relayP50, relayP99, relayMax, directP50, directP99, ttft, directTtft;
  std::vector<double> nginxP50, nginxP99;
  int batched = 0, late = 0;
  for (int round = 1; round <= rounds; ++round) {
    // Baseline: the same paced stream read straight from the fake.
    Stream ds;
    fake.reset();
    fake.enqueue(pacedStream(ds, pieces, gap));
    Reading direct = readStream(fake.port(), "/chat/completions", providerBody);
    Figures d = measure(direct, ds, pieces, fake.lastRequest().at);

    // Baseline: the same paced stream through nginx.
    if (nginx.running()) {
      Stream ns;
      fake.reset();
      fake.enqueue(pacedStream(ns, pieces, gap));
      Reading proxied = readStream(nginx.port(), "/chat/completions", providerBody);
      Figures n = measure(proxied, ns, pieces, fake.lastRequest().at);
      nginxP50.push_back(n.p50);
      nginxP99.push_back(n.p99);
      std::printf("  round %d: nginx p50 %7.1f us p99 %7.1f us max %8.1f us\n", round, n.p50, n.p99,
                  n.max);
    }

    // Through the service: curl to the fake, the relay, our listener to the client.
    Stream rs;
    fake.reset();
    fake.enqueue(pacedStream(rs, pieces, gap));
    Reading relayed = readStream(http.port(), "/api/quorvel/action", continuation);
    if (relayed.chunks.size() != static_cast<std::size_t>(pieces) + 1) {
      std::fprintf(stderr, "relay delivered %zu chunks for %d pieces\n", relayed.chunks.size(),
                   pieces);
      return 1;
    }
    Figures f = measure(relayed, rs, pieces, fake.lastRequest().at);
    batched += f.multiEventChunks;
    late += f.late;
    relayP50.push_back(f.p50);
    relayP99.push_back(f.p99);
    relayMax.push_back(f.max);
    directP50.push_back(d.p50);
    directP99.push_back(d.p99);
    ttft.push_back(f.ttftOverhead);
    directTtft.push_back(d.ttftOverhead);
    std::printf(
        "  round %d: relay p50 %7.1f us p99 %7.1f us max %8.1f us, TTFT overhead %8.1f us | "
        "direct p50 %6.1f us p99 %6.1f us, TTFT overhead %7.1f us\n",
        round, f.p50, f.p99, f.max, f.ttftOverhead, d.p50, d.p99, d.ttftOverhead);
  }
  std::printf("continuation relay, %d pieces %lld ms apart, median of %d rounds:\n", pieces,
              static_cast<long long>(gap.count()), rounds);
  std::printf(
      "  added latency per token: p50 %.1f us, p99 %.1f us, max %.1f us (target p99 < 2000 us)\n",
      median(relayP50), median(relayP99), median(relayMax));
  std::printf("  baseline (client reads the fake directly): p50 %.1f us, p99 %.1f us; "
              "relay/baseline p50 %.2f, p99 %.2f\n",
              median(directP50), median(directP99), median(relayP50) / median(directP50),
              median(relayP99) / median(directP99));
  if (!nginxP50.empty())
    std::printf("  baseline (client reads the fake through nginx, unbuffered): p50 %.1f us, p99 "
                "%.1f us; relay/nginx p50 %.2f, p99 %.2f (target p99 < 500 us and <= nginx)\n",
                median(nginxP50), median(nginxP99), median(relayP50) / median(nginxP50),
                median(relayP99) / median(nginxP99));
  std::printf("  time-to-first-token overhead: %.1f us (baseline %.1f us)\n", median(ttft),
              median(directTtft));
  std::printf("  batching: %d chunks with other than one event, %d events arriving after the "
              "next piece was sent (all rounds)\n",
              batched, late);
  return 0;
}
