// Server time of "POST /api/quorvel/tts" for a 2,000-character passage whose audio is in
// the cache: the service's whole handler (CORS, routing, body read, validation, cache
// look-up, answer) into an in-memory answer, per call. Baseline: the same passage on a
// cache miss against the fake speech service answering at once, in the same run.
//
// Usage: tts_cache_bench [calls] [audio MiB]   (default 2000 calls, 2 MiB of audio)

#include "fakes/fake_speech.hpp"
#include "net/recorder.hpp"
#include "service/server.hpp"
#include "service/tts/tts_cache.hpp"
#include "text/utf8.hpp"
#include "json/writer.hpp"

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <ctime>
#include <vector>

namespace {

using Clock = std::chrono::steady_clock;
using namespace quor;

double percentile(std::vector<double> v, double p) {
  std::sort(v.begin(), v.end());
  std::size_t i = static_cast<std::size_t>(p * static_cast<double>(v.size() - 1) + 0.5);
  return v[std::min(i, v.size() - 1)];
}

double microsSince(Clock::time_point start) {
  return std::chrono::duration<double, std::micro>(Clock::now() - start).count();
}

// CPU time of the calling thread: unlike wall time, it leaves out the moments when other
// processes on a busy machine held the core.
double threadCPUMicros() {
  timespec ts{};
  clock_gettime(CLOCK_THREAD_CPUTIME_ID, &ts);
  return static_cast<double>(ts.tv_sec) * 1e6 + static_cast<double>(ts.tv_nsec) / 1e3;
}

struct Timing {
  double wall, cpu;
};

} // namespace

int main(int argc, char **argv) {
  int calls = argc > 1 ? std::max(10, std::atoi(argv[1])) : 2000;
  std::size_t audioMiB = argc > 2 ? static_cast<std::size_t>(std::max(1, std::atoi(argv[2]))) : 2;

  test::FakeSpeech fake;
  service::Server server("", service::Config{});
  service::TTSOverrides o;
  o.baseURL = fake.baseURL();
  o.apiKey = fake.apiKey();
  o.voiceId = "v-bench";
  server.updateTTS(o);
  auto handler = server.handler();

  // 2,000 characters of prose, cycled.
  const std::string prose = "夜色沉沉，她推开门，风从山口吹来，带着雪的气味。";
  std::string passage;
  for (std::size_t pos = 0, n = 0; n < 2000; ++n) {
    std::size_t size = 0;
    text::decodeRune(prose, pos, size);
    passage.append(prose, pos, size);
    pos = (pos + size) % prose.size();
  }
  std::string audio(audioMiB * 1024 * 1024, '\x55');

  auto call = [&](const std::string &text) {
    json::Json body = json::Json::object();
    body["text"] = text;
    auto req = net::Request::make("POST", "/api/quorvel/tts", json::encode(body));
    req.headers.set("Content-Type", "application/json");
    net::Recorder w;
    double cpuStart = threadCPUMicros();
    auto start = Clock::now();
    handler(req, w);
    Timing t{microsSince(start), threadCPUMicros() - cpuStart};
    if (w.status() != 200 || w.body.size() != audio.size()) {
      std::fprintf(stderr, "status %d, %zu bytes: %s\n", w.status(), w.body.size(),
                   w.body.substr(0, 200).c_str());
      std::exit(1);
    }
    return t;
  };

  // Baseline: misses, each a request to the fake service.
  std::vector<double> misses;
  for (int i = 0; i < 20; ++i) {
    service::audioCache().clear();
    fake.enqueueSpeech(test::FakeSpeech::audio(audio, "audio/mpeg"));
    misses.push_back(call(passage).wall);
  }
  std::size_t before = fake.requestCount();
  std::vector<double> hits, hitsCPU;
  for (int i = 0; i < calls; ++i) {
    auto t = call(passage);
    hits.push_back(t.wall);
    hitsCPU.push_back(t.cpu);
  }
  if (fake.requestCount() != before) {
    std::fprintf(stderr, "a cache hit reached the service\n");
    return 1;
  }

  double hitMedian = percentile(hits, 0.5), missMedian = percentile(misses, 0.5);
  std::printf("cached synthesis, 2000-character passage (%zu bytes), %zu MiB of audio\n",
              passage.size(), audioMiB);
  std::printf(
      "  hit  (%5d calls): median %8.1f us  p99 %8.1f us  max %8.1f us (target p99 < 1000 us)\n",
      calls, hitMedian, percentile(hits, 0.99), percentile(hits, 1.0));
  std::printf("  hit, thread CPU time:     median %8.1f us  p99 %8.1f us  max %8.1f us\n",
              percentile(hitsCPU, 0.5), percentile(hitsCPU, 0.99), percentile(hitsCPU, 1.0));
  std::printf("  miss (%5d calls): median %8.1f us  (baseline: fake service answering at once)\n",
              20, missMedian);
  std::printf("  hit is %.1fx faster than a miss\n", missMedian / hitMedian);
  return 0;
}
