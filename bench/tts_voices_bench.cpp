// A whole-list voice search of 6,300 voices from the fake speech service, each page
// answered after 50 ms: the real fetchAllVoices (six pages in flight per batch) against
// the same 42 pages fetched one by one, in the same run. Prints medians and the ratio.
//
// Usage: tts_voices_bench [runs]   (default 5)

#include "fakes/fake_speech.hpp"
#include "service/tts/voice_catalogue.hpp"
#include "service/tts/voice_list_cache.hpp"

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <vector>

namespace {

using Clock = std::chrono::steady_clock;
using namespace std::chrono_literals;
using namespace quor;

constexpr int kVoices = 6300;

double median(std::vector<double> v) {
  std::sort(v.begin(), v.end());
  std::size_t n = v.size();
  return n % 2 ? v[n / 2] : (v[n / 2 - 1] + v[n / 2]) / 2;
}

double millisSince(Clock::time_point start) {
  return std::chrono::duration<double, std::milli>(Clock::now() - start).count();
}

// The baseline: the same pages, one request at a time.
std::size_t fetchOneByOne(const service::TTSConfig &c) {
  std::size_t count = 0;
  for (int offset = 0;; offset += service::kVoicePageSize) {
    auto page =
        service::fetchVoicePage(net::Context::background(), offset, service::kVoicePageSize, c);
    if (!page) {
      std::fprintf(stderr, "page %d: %s\n", offset, page.error().text().c_str());
      std::exit(1);
    }
    count += page->voices.size();
    if (!page->hasMore || page->voices.empty())
      return count;
  }
}

} // namespace

int main(int argc, char **argv) {
  int runs = argc > 1 ? std::max(1, std::atoi(argv[1])) : 5;
  test::FakeSpeech fake;
  fake.setVoiceCount(kVoices).pageDelay(50ms);
  auto cfg = fake.config();

  std::vector<double> parallel, serial;
  for (int i = 0; i < runs; ++i) {
    service::voiceLists().clear(); // every run fetches the whole list
    auto start = Clock::now();
    auto all = service::fetchAllVoices(net::Context::background(), cfg);
    parallel.push_back(millisSince(start));
    if (!all || all->size() != kVoices) {
      std::fprintf(stderr, "fetchAllVoices: %s\n",
                   all ? "wrong count" : all.error().text().c_str());
      return 1;
    }
    start = Clock::now();
    std::size_t n = fetchOneByOne(cfg);
    serial.push_back(millisSince(start));
    if (n != kVoices) {
      std::fprintf(stderr, "one by one: %zu voices\n", n);
      return 1;
    }
  }
  double p = median(parallel), s = median(serial);
  std::printf("whole-list search, %d voices, 42 pages, 50 ms per page, %d runs\n", kVoices, runs);
  std::printf("  batched (6 in flight):  median %8.1f ms  (ideal 7 x 50 = 350 ms)\n", p);
  std::printf("  one by one (baseline):  median %8.1f ms  (ideal 42 x 50 = 2100 ms)\n", s);
  std::printf("  speed-up: %.2fx (target >= 5x)\n", s / p);
  return 0;
}
