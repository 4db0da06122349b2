/*
 * Opens the idle connections one after another, reads the program's figures while they are held,
 * then times health requests and closes everything. The held descriptors belong to this process,
 * so its own open-file limit has to cover them plus the probe in flight.
 */
#include "flood.hpp"

#include "http_exchange.hpp"

#include <algorithm>
#include <chrono>
#include <thread>
#include <unistd.h>

namespace soak {

namespace {
using Clock = std::chrono::steady_clock;
constexpr auto kConnectLimit = std::chrono::seconds(2);
// Counted over the whole flood, not in a row: timed-out connects cost at most 20 × 2 s = 40 s
// before the probes start with fewer connections.
constexpr int kConnectFailuresTolerated = 20;
constexpr auto kProbeLimit = std::chrono::seconds(20);
constexpr auto kProbeGap = std::chrono::milliseconds(25);
} // namespace

// Sorts its own copy, so the caller's order stays. {9, 1, 4, 2} gives (2 + 4) / 2 = 3.
double median(std::vector<double> v) {
  if (v.empty())
    return 0;
  std::sort(v.begin(), v.end());
  std::size_t n = v.size();
  return n % 2 ? v[n / 2] : (v[n / 2 - 1] + v[n / 2]) / 2;
}

FloodResult flood(std::uint16_t port, pid_t program, int connections, int probes) {
  FloodResult r;
  std::vector<int> held;
  int failures = 0;
  while (static_cast<int>(held.size()) < connections && failures < kConnectFailuresTolerated) {
    int fd = connectLoopback(port, kConnectLimit);
    if (fd < 0)
      ++failures;
    else
      held.push_back(fd);
  }
  r.opened = static_cast<int>(held.size());
  std::this_thread::sleep_for(std::chrono::seconds(1));
  r.during = readFigures(program);

  const std::string health = request(port, "GET", "/api/health");
  for (int i = 0; i < probes; ++i) {
    auto start = Clock::now();
    Answer a = roundTrip(port, health, kProbeLimit);
    double ms = std::chrono::duration<double, std::milli>(Clock::now() - start).count();
    r.healthMs.push_back(ms);
    if (a.status != 200) {
      ++r.healthFailures;
      if (r.firstFailure.empty())
        r.firstFailure = a.status ? "status " + std::to_string(a.status) : a.failure;
    }
    std::this_thread::sleep_for(kProbeGap);
  }
  for (int fd : held)
    ::close(fd);
  return r;
}

} // namespace soak
