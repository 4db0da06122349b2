// Streaming benchmarks of model access, against the fake provider on loopback:
//  1. throughput: 100,000 small chat-completions events sent as fast as the fake can,
//     read through openAIStream/readSSE, against a plain libcurl read of the same stream
//     to nowhere in the same run (target ratio >= 0.5);
//  2. added latency per piece: fake writes an event -> callback has it, p50/p99 over
//     10,000 events paced 1 ms apart (target p99 < 1 ms);
//  3. cancellation: caller cancels -> the fake sees the connection closed, median of 50
//     (target < 100 ms).
// Usage: llm_stream_bench [events=100000] [paced=10000] [cancels=50] [rounds=3]

#include "fakes/fake_provider.hpp"
#include "net/http_client.hpp"
#include "service/llm/stream.hpp"
#include "json/writer.hpp"

#include <curl/curl.h>
#include <sys/resource.h>

#include <algorithm>
#include <atomic>
#include <charconv>
#include <cstdio>
#include <cstdlib>
#include <thread>
#include <vector>

using namespace quor;
using namespace std::chrono_literals;
using Clock = std::chrono::steady_clock;

namespace {

double seconds(Clock::duration d) {
  return std::chrono::duration<double>(d).count();
}

// CPU seconds (user + system) of the whole process so far: the fake's threads included.
double cpuSeconds() {
  rusage u{};
  getrusage(RUSAGE_SELF, &u);
  // Joins whole seconds and microseconds into one double: 2 s and 500000 us give 2.5.
  auto sec = [](timeval t) { return t.tv_sec + t.tv_usec / 1e6; };
  return sec(u.ru_utime) + sec(u.ru_stime);
}

// The JSON is encoded once and reused for all n events, which keeps the sender's work per event
// small; otherwise the fake could become the limit being measured.
test::Reply manyEvents(int n) {
  test::Reply r = test::Reply::events();
  std::string payload = json::encode(test::Reply::openAIChunkJSON("字"));
  for (int i = 0; i < n; ++i)
    r.data(payload);
  r.done();
  return r;
}

// A libcurl write callback. It must return the full size * n, because libcurl treats any other
// count as a write error and aborts the transfer. `count` is the pointer set as CURLOPT_WRITEDATA,
// here the caller's byte counter.
std::size_t discard(char *, std::size_t size, std::size_t n, void *count) {
  *static_cast<std::size_t *>(count) += size * n;
  return size * n;
}

// The baseline: one plain libcurl request, body thrown away.
double plainCurl(test::FakeProvider &fake, std::size_t &bytes) {
  CURL *h = curl_easy_init();
  std::string url = fake.baseURL() + "/chat/completions";
  curl_easy_setopt(h, CURLOPT_URL, url.c_str());
  // Setting POSTFIELDS also turns the request into a POST. libcurl keeps the pointer without
  // copying the data, which is fine for a string literal.
  curl_easy_setopt(h, CURLOPT_POSTFIELDS, "{\"stream\":true}");
  curl_easy_setopt(h, CURLOPT_WRITEFUNCTION, discard);
  curl_easy_setopt(h, CURLOPT_WRITEDATA, &bytes);
  curl_easy_setopt(h, CURLOPT_PROXY, "");
  // Handle setup stays outside the timing; connecting is inside it, since that happens within
  // curl_easy_perform.
  auto start = Clock::now();
  CURLcode rc = curl_easy_perform(h);
  double s = seconds(Clock::now() - start);
  curl_easy_cleanup(h);
  if (rc != CURLE_OK)
    std::fprintf(stderr, "plain curl failed: %s\n", curl_easy_strerror(rc));
  return s;
}

// Reads the stream through the service's own entry point. The callback does nothing but count, so
// the time is that of the client code and not of a consumer. A failed stream is reported and its
// time still returned; the caller notices lost pieces by comparing `pieces` with the number sent.
double throughReadSSE(test::FakeProvider &fake, long &pieces) {
  service::Config c = fake.config("deepseek");
  auto start = Clock::now();
  auto r = service::llm::stream(c, net::Context::background(), "m", "u", "s",
                                [&](std::string_view) -> Result<void> {
                                  ++pieces;
                                  return {};
                                });
  double s = seconds(Clock::now() - start);
  if (!r)
    std::fprintf(stderr, "stream failed: %s\n", r.error().text().c_str());
  return s;
}

// Each round reads the same kind of reply twice, first with plain libcurl and then through the
// service, one enqueued reply per read. Running both close together in one process exposes them to
// similar machine conditions.
void benchThroughput(int events, int rounds) {
  test::FakeProvider fake;
  std::vector<double> curlRates, sseRates;
  for (int round = 0; round < rounds; ++round) {
    fake.enqueue(manyEvents(events));
    std::size_t bytes = 0;
    // The process total includes the fake's threads, in both measurements alike, so CPU per event
    // is comparable between the two but isn't the reader's cost alone.
    double c0 = cpuSeconds();
    double tc = plainCurl(fake, bytes);
    double cpuCurl = cpuSeconds() - c0;
    fake.enqueue(manyEvents(events));
    long pieces = 0;
    c0 = cpuSeconds();
    double ts = throughReadSSE(fake, pieces);
    double cpuSSE = cpuSeconds() - c0;
    // A mismatch is only reported; the rates below still divide the requested number of events by
    // the time.
    if (pieces != events)
      std::fprintf(stderr, "readSSE delivered %ld of %d pieces\n", pieces, events);
    curlRates.push_back(events / tc);
    sseRates.push_back(events / ts);
    std::printf("  round %d: plain curl %.3f s (%zu bytes, %.0f events/s, %.1f us CPU/event); "
                "readSSE %.3f s "
                "(%.0f events/s, %.1f us CPU/event); ratio %.2f\n",
                round + 1, tc, bytes, events / tc, cpuCurl / events * 1e6, ts, events / ts,
                cpuSSE / events * 1e6, (events / ts) / (events / tc));
  }
  std::sort(curlRates.begin(), curlRates.end());
  std::sort(sseRates.begin(), sseRates.end());
  // The lists were sorted separately, so the final ratio is one median over the other, not the
  // median of the rounds' ratios. With 3 rounds index 1 is the middle; an even count takes the
  // upper of the two middle values.
  double c = curlRates[curlRates.size() / 2], s = sseRates[sseRates.size() / 2];
  std::printf("throughput (median of %d): readSSE %.0f events/s, plain curl %.0f events/s, ratio "
              "%.2f (target >= 0.5)\n",
              rounds, s, c, s / c);
}

// Declared here because benchLatencyBaselines uses it ahead of its definition.
test::Reply pacedEvents(int events);

// Steady-clock time has no meaning as a date, only as a difference. Stamps can be compared because
// the fake and the reader run in the same process and share this clock.
long long nowNs() {
  return std::chrono::duration_cast<std::chrono::nanoseconds>(Clock::now().time_since_epoch())
      .count();
}

// Turns a stream of arbitrary byte chunks into one latency per stamp. Chunks needn't line up with
// events, so `pending` carries an unfinished tail over to the next scan. Use one collector per
// stream, or leftovers and samples would mix.
struct LatencyCollector {
  std::vector<double> micros;
  std::string pending;
  // Scans raw stream bytes for the time stamps inside "content":"<ns>".
  void scan(std::string_view bytes) {
    // Read once before any parsing, so that all stamps completed by this chunk are measured
    // against its arrival and not against the time spent on earlier ones.
    long long now = nowNs();
    pending.append(bytes);
    std::size_t pos;
    while ((pos = pending.find("\"content\":\"")) != std::string::npos) {
      // 11 is the length of the searched key with its colon and opening quote, so pos + 11 is the
      // stamp's first digit.
      auto end = pending.find('"', pos + 11);
      // The stamp is cut off by the chunk's end. It stays in `pending` and is measured when the
      // chunk with its closing quote arrives.
      if (end == std::string::npos)
        return;
      long long sent = 0;
      std::from_chars(pending.data() + pos + 11, pending.data() + end, sent);
      micros.push_back((now - sent) / 1000.0);
      // Drops everything before the closing quote, so a stamp is never counted twice and the
      // buffer stays small.
      pending.erase(0, end);
    }
  }
};

std::size_t latencyWrite(char *data, std::size_t size, std::size_t n, void *user) {
  static_cast<LatencyCollector *>(user)->scan(std::string_view(data, size * n));
  return size * n;
}

// Takes a copy to sort, leaving the collector's samples in arrival order. With no samples it
// prints nothing, so a failed read shows up as a missing row.
void report(const char *what, std::vector<double> micros) {
  std::sort(micros.begin(), micros.end());
  if (micros.empty())
    return;
  // The index is q * n rounded down and capped at the last sample: for 2000 events, p99 is index
  // 1980.
  auto at = [&](double q) {
    return micros[std::min(micros.size() - 1, static_cast<std::size_t>(q * micros.size()))];
  };
  std::printf("  %-28s p50 %8.1f us, p99 %8.1f us, max %8.1f us (%zu events)\n", what, at(0.50),
              at(0.99), micros.back(), micros.size());
}

// Measures the same paced stream at three depths: raw libcurl, the bytes from net::fetchStream,
// and the payloads from readSSE. The difference between neighbouring rows shows how much delay
// each layer adds. Each read needs a freshly enqueued reply and its own collector.
void benchLatencyBaselines(int events) {
  test::FakeProvider fake;
  fake.enqueue(pacedEvents(events));
  LatencyCollector plain;
  CURL *h = curl_easy_init();
  std::string url = fake.baseURL() + "/chat/completions";
  curl_easy_setopt(h, CURLOPT_URL, url.c_str());
  curl_easy_setopt(h, CURLOPT_POSTFIELDS, "{\"stream\":true}");
  curl_easy_setopt(h, CURLOPT_WRITEFUNCTION, latencyWrite);
  curl_easy_setopt(h, CURLOPT_WRITEDATA, &plain);
  curl_easy_setopt(h, CURLOPT_PROXY, "");
  curl_easy_perform(h);
  curl_easy_cleanup(h);
  report("plain curl (baseline):", plain.micros);

  fake.enqueue(pacedEvents(events));
  LatencyCollector client;
  net::HttpRequest req;
  req.method = "POST";
  req.url = url;
  req.body = "{\"stream\":true}";
  auto s = net::fetchStream(net::Context::background(), req);
  if (s)
    (void)(*s)->forEach([&](std::string_view b) -> Result<void> {
      client.scan(b);
      return {};
    });
  report("net::fetchStream bytes:", client.micros);

  fake.enqueue(pacedEvents(events));
  LatencyCollector lines;
  auto s2 = net::fetchStream(net::Context::background(), req);
  if (s2)
    (void)service::llm::readSSE(net::Context::background(), **s2, 30s,
                                [&](std::string_view payload) -> Result<bool> {
                                  lines.scan(payload);
                                  return payload == "[DONE]";
                                });
  report("readSSE payloads:", lines.micros);
}

// The stamp is made inside the generator and not in this loop. A stamp taken while building the
// reply would also count the pauses ahead of its event, about a second for event 1000.
test::Reply pacedEvents(int events) {
  test::Reply r = test::Reply::events();
  for (int i = 0; i < events; ++i) {
    r.generated([] {
      return "data: " + json::encode(test::Reply::openAIChunkJSON(std::to_string(nowNs()))) +
             "\n\n";
    });
    r.pause(1ms);
  }
  r.done();
  return r;
}

void benchLatency(int events) {
  // Capped because the baselines read three streams at 1 ms per event: 2000 events cost at least 6
  // s in total, where 10000 would cost 30 s.
  benchLatencyBaselines(std::min(events, 2000));
  test::FakeProvider fake;
  test::Reply r = test::Reply::events();
  for (int i = 0; i < events; ++i) {
    r.generated([] {
      auto ns =
          std::chrono::duration_cast<std::chrono::nanoseconds>(Clock::now().time_since_epoch())
              .count();
      return "data: " + json::encode(test::Reply::openAIChunkJSON(std::to_string(ns))) + "\n\n";
    });
    r.pause(1ms);
  }
  r.done();
  fake.enqueue(std::move(r));
  std::vector<double> micros;
  // Reserved up front so that no reallocation happens inside the timed callback.
  micros.reserve(events);
  service::Config c = fake.config("deepseek");
  auto res = service::llm::stream(
      c, net::Context::background(), "m", "u", "s", [&](std::string_view piece) -> Result<void> {
        auto now =
            std::chrono::duration_cast<std::chrono::nanoseconds>(Clock::now().time_since_epoch())
                .count();
        long long sent = 0;
        // Relies on each callback getting exactly one event's text, which is nothing but the
        // stamp. On text that isn't a number, from_chars leaves `sent` at 0 and the sample becomes
        // absurdly large.
        std::from_chars(piece.data(), piece.data() + piece.size(), sent);
        micros.push_back((now - sent) / 1000.0);
        return {};
      });
  if (!res)
    std::fprintf(stderr, "stream failed: %s\n", res.error().text().c_str());
  std::sort(micros.begin(), micros.end());
  auto at = [&](double q) {
    return micros[std::min(micros.size() - 1, static_cast<std::size_t>(q * micros.size()))];
  };
  std::printf("latency per piece over %zu paced events: p50 %.1f us, p99 %.1f us, max %.1f us "
              "(target p99 < 1000 us)\n",
              micros.size(), at(0.50), at(0.99), micros.back());
}

// Each run cancels from a second thread while the main thread is blocked reading, then measures
// two delays from the same instant: until the fake sees the connection close, and until the call
// returns.
void benchCancel(int runs) {
  test::FakeProvider fake;
  std::vector<double> closeMs, returnMs;
  service::Config c = fake.config("deepseek");
  // Far longer than the 20 ms silence before the cancel, so the idle limit can't end the stream
  // first.
  c.streamIdle = 30s;
  for (int i = 0; i < runs; ++i) {
    fake.enqueue(test::Reply::openAIStream({"first"}, false).hold());
    auto ctx = net::Context::background().withCancel();
    std::atomic<bool> gotFirst{false};
    // Needs no atomic: the canceller writes it, and this thread reads it only after join().
    Clock::time_point cancelledAt;
    std::thread canceller([&] {
      while (!gotFirst)
        std::this_thread::sleep_for(1ms);
      std::this_thread::sleep_for(20ms); // the stream is now silent, the reader blocked
      // Taken before cancel(), so the cost of that call is part of both delays.
      cancelledAt = Clock::now();
      ctx.cancel();
    });
    auto r = service::llm::stream(c, ctx, "m", "u", "s", [&](std::string_view) -> Result<void> {
      gotFirst = true;
      return {};
    });
    // Taken before join(), so waiting for the canceller thread isn't counted as return time.
    auto returnedAt = Clock::now();
    canceller.join();
    std::size_t conn = fake.lastRequest().connection;
    if (!fake.waitClientClosed(conn, 5s)) {
      std::fprintf(stderr, "run %d: the fake never saw the close\n", i);
      // Drops the run from both lists, which is why the summary prints closeMs.size() and not
      // `runs`.
      continue;
    }
    closeMs.push_back(
        std::chrono::duration<double, std::milli>(*fake.clientClosedAt(conn) - cancelledAt)
            .count());
    returnMs.push_back(std::chrono::duration<double, std::milli>(returnedAt - cancelledAt).count());
    // A success, or any other error, means the stream ended for a different reason than the
    // cancel. It is reported, but the run's samples are kept.
    if (r || r.error().text() != "context canceled")
      std::fprintf(stderr, "run %d: unexpected result\n", i);
  }
  std::sort(closeMs.begin(), closeMs.end());
  std::sort(returnMs.begin(), returnMs.end());
  std::printf("cancellation over %zu runs: fake sees the close after median %.2f ms (max %.2f ms); "
              "call returns after median %.2f ms (target < 100 ms)\n",
              closeMs.size(), closeMs[closeMs.size() / 2], closeMs.back(),
              returnMs[returnMs.size() / 2]);
}

} // namespace

int main(int argc, char **argv) {
  int events = argc > 1 ? std::atoi(argv[1]) : 100000;
  int paced = argc > 2 ? std::atoi(argv[2]) : 10000;
  int cancels = argc > 3 ? std::atoi(argv[3]) : 50;
  int rounds = argc > 4 ? std::atoi(argv[4]) : 3;
  // Called before the benchmarks start any threads, as libcurl's global setup isn't thread-safe in
  // every build.
  curl_global_init(CURL_GLOBAL_DEFAULT);
  std::printf("== llm stream benchmarks (fake provider on loopback, %u hardware threads) ==\n",
              std::thread::hardware_concurrency());
  // A count of 0 skips its benchmark, so the arguments "0 0 50" run only the cancellation part.
  if (events > 0)
    benchThroughput(events, rounds);
  if (paced > 0)
    benchLatency(paced);
  if (cancels > 0)
    benchCancel(cancels);
  return 0;
}
