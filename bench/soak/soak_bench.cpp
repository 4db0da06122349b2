// The soak: the real program (`quorvel --headless`, its own data folder and port) under
// many concurrent clients for a long while, against a fake model provider and a fake
// speech service on loopback, then a flood of idle connections.
//
//   - every client mixes every route (saves of 1 KiB to 4 MiB, restores, continuations,
//     writing aids, speech, voices, settings reads, health); every answer's status is
//     counted and checked, and any unexpected status or answer fails the run;
//   - every restored document is one a client saved, byte for byte; after the run a last
//     save is what `latest` restores, and every listed backup exports byte for byte as a
//     document a client saved;
//   - the program's resident memory, open descriptors and threads: before (after a
//     warm-up at the run's concurrency and a settle), at their peak, and after the run and
//     a settle, which must be within 10% of before;
//   - a flood of idle connections held open while "/api/health" is timed: every answer
//     within 50 ms; then the threads must return.
//
// Usage: soak_bench --help. Exit status 0 when every check passed, 1 otherwise.

#include "fake_services.hpp"
#include "flood.hpp"
#include "http_exchange.hpp"
#include "options.hpp"
#include "process_figures.hpp"
#include "stored_copies.hpp"
#include "support/child_process.hpp"
#include "support/test_support.hpp"
#include "workload.hpp"

#include <atomic>
#include <csignal>
#include <cstdio>
#include <fstream>
#include <sys/resource.h>
#include <thread>

namespace {

using namespace soak;
using Clock = std::chrono::steady_clock;
namespace fs = std::filesystem;

constexpr double kLeakBound = 1.10;
constexpr double kHealthBoundMs = 50;
constexpr auto kSample = std::chrono::milliseconds(500);
constexpr auto kForgetEvery = std::chrono::seconds(10);
constexpr std::size_t kFinalDocument = 1024 * 1024;

void setOpenFiles(rlim_t soft) {
  rlimit l{};
  getrlimit(RLIMIT_NOFILE, &l);
  l.rlim_cur = std::min(soft, l.rlim_max);
  setrlimit(RLIMIT_NOFILE, &l);
}

bool waitForHealth(std::uint16_t port) {
  for (int i = 0; i < 200; ++i) {
    if (roundTrip(port, request(port, "GET", "/api/health"), std::chrono::seconds(2)).status == 200)
      return true;
    std::this_thread::sleep_for(std::chrono::milliseconds(50));
  }
  return false;
}

bool within(double after, double before) {
  return after <= before * kLeakBound;
}

// One line of the figures table; false when "after" is not back within bounds.
bool figureRow(const char *name, double before, double peak, double after, const char *unit) {
  bool ok = within(after, before);
  std::printf("%-18s %10.1f %10.1f %10.1f %s  %+6.1f%%  %s\n", name, before, peak, after, unit,
              100 * (after - before) / before, ok ? "ok" : "NOT within 10%");
  return ok;
}

// `o.clients` clients, numbered from `firstId` (a document names its client), each
// making requests until `deadline`.
void runClients(const Workload &work, Tally &tally, const Options &o, int firstId,
                Clock::time_point deadline) {
  std::vector<std::thread> clients;
  for (int id = firstId; id < firstId + o.clients; ++id)
    clients.emplace_back([&, id] {
      Client c(work, id, 0x5eed0000u + static_cast<std::uint64_t>(id));
      std::mt19937 pause(static_cast<unsigned>(id));
      while (Clock::now() < deadline) {
        tally.add(c.next());
        if (o.think.count() > 0)
          std::this_thread::sleep_for(std::chrono::milliseconds(
              std::uniform_int_distribution<long>(0, 2 * o.think.count())(pause)));
      }
    });
  for (auto &t : clients)
    t.join();
}

} // namespace

int main(int argc, char **argv) {
  auto options = parseOptions(argc, argv);
  if (!options)
    return 2;
  const Options &o = *options;

  quor::test::TempDir dir;
  fs::create_directories(dir.path() / "web");
  fs::create_directories(dir.path() / "data");
  quor::test::writeFile(dir.path() / "web" / "index.html", "<!doctype html><title>soak</title>");
  FakeServices fakes;
  const std::uint16_t port = quor::test::freePort();
  auto env = fakes.environment();
  env.insert({{"QUOR_PORT", std::to_string(port)},
              {"QUOR_DATA_DIR", (dir.path() / "data").string()},
              {"QUOR_WEB_DIR", (dir.path() / "web").string()},
              {"HOME", dir.str()},
              {"PATH", "/usr/bin:/bin"}});
  for (const auto &[name, value] : o.programEnv)
    env[name] = value;

  // The program starts with a desktop session's limit; the bench itself needs the flood's.
  rlimit mine{};
  getrlimit(RLIMIT_NOFILE, &mine);
  setOpenFiles(static_cast<rlim_t>(o.programFiles));
  quor::test::ChildProcess host(o.program, {"--headless"}, env, dir.str(),
                                (dir.path() / "host.err").string(), "/dev/null");
  setOpenFiles(std::max<rlim_t>(mine.rlim_cur, static_cast<rlim_t>(o.flood) + 1024));
  if (!waitForHealth(port)) {
    std::printf("the program did not answer its health route\n%s",
                quor::test::readFile(dir.path() / "host.err").c_str());
    return 1;
  }

  const ProcessFigures fresh = readFigures(host.pid());
  Ledger ledger;
  Workload work{port, &ledger};
  Tally tally;
  // A warm-up at the run's concurrency first, so that "before" holds what the program
  // keeps once it has met its load (the store's pages, the HTTP client's idle sessions,
  // the audio and voice caches), then a settle.
  {
    Client first(work, 0, 1);
    tally.add(first.save()); // so that every restore has a copy to give
  }
  runClients(work, tally, o, 1, Clock::now() + o.warmup);
  std::this_thread::sleep_for(o.settle);
  const ProcessFigures before = readFigures(host.pid());
  std::printf("program at start: resident memory %.1f MiB, %d open descriptors, %d threads\n",
              fresh.rssKiB / 1024.0, fresh.fds, fresh.threads);

  std::printf("soak: after a %llds warm-up, %d clients for %llds (pause between requests 0-%lld "
              "ms), program pid %d, "
              "its open-file limit %d\n",
              static_cast<long long>(o.warmup.count()), o.clients,
              static_cast<long long>(o.duration.count()),
              static_cast<long long>(2 * o.think.count()), host.pid(), o.programFiles);
  std::fflush(stdout);
  const auto deadline = Clock::now() + o.duration;
  std::atomic<bool> stop{false};
  ProcessFigures peak = before;
  std::thread monitor([&] {
    auto forget = Clock::now() + kForgetEvery;
    auto report = Clock::now() + std::chrono::seconds(60);
    while (!stop) {
      std::this_thread::sleep_for(kSample);
      keepPeak(peak, readFigures(host.pid()));
      if (Clock::now() >= forget) {
        fakes.forgetRequests();
        forget = Clock::now() + kForgetEvery;
      }
      if (Clock::now() >= report) {
        std::fprintf(stderr, "  ... %ld answers, %ld failed, peak RSS %.1f MiB, %d threads\n",
                     tally.answers(), tally.problems(), peak.rssKiB / 1024.0, peak.threads);
        report = Clock::now() + std::chrono::seconds(60);
      }
    }
  });
  runClients(work, tally, o, o.clients + 1, deadline);
  stop = true;
  monitor.join();
  keepPeak(peak, readFigures(host.pid()));

  // A last save when nobody else writes: what the program must give back.
  Client last(work, 2 * o.clients + 1, 2);
  tally.add(last.save(false, kFinalDocument));
  StoredCopiesReport copies =
      checkStoredCopies(port, o.program, env, dir.path(), ledger, last.lastDocument());

  std::this_thread::sleep_for(o.settle);
  const ProcessFigures after = readFigures(host.pid());
  FloodResult fl = flood(port, host.pid(), o.flood, o.probes);
  std::this_thread::sleep_for(o.settle);
  const ProcessFigures afterFlood = readFigures(host.pid());

  std::printf("\nanswers by route (every one checked):\n");
  tally.print();
  std::printf("\ndocuments sent to be stored: %zu\n", ledger.size());
  std::printf("after the run: latest is the last save byte for byte: %s; backups listed %d, "
              "restored byte for byte %d, newest is the last save: %s\n",
              copies.latestIsFinal ? "yes" : "NO", copies.backupsListed, copies.backupsRestored,
              copies.newestIsFinal ? "yes" : "NO");
  for (const auto &p : copies.problems)
    std::printf("  FAILED %s\n", p.c_str());

  std::printf("\nprogram figures     %10s %10s %10s\n", "before", "peak", "after");
  bool figuresOk =
      figureRow("resident memory", before.rssKiB / 1024.0,
                std::max(peak.rssKiB, after.peakRssKiB) / 1024.0, after.rssKiB / 1024.0, "MiB");
  figuresOk &= figureRow("open descriptors", before.fds, peak.fds, after.fds, "   ");
  figuresOk &= figureRow("threads", before.threads, peak.threads, after.threads, "   ");

  const double healthMedian = median(fl.healthMs);
  const double healthMax =
      fl.healthMs.empty() ? 0 : *std::max_element(fl.healthMs.begin(), fl.healthMs.end());
  const bool floodOk = fl.opened == o.flood && fl.healthFailures == 0 &&
                       healthMax <= kHealthBoundMs && within(afterFlood.threads, before.threads);
  std::printf("\nflood: %d of %d idle connections held; program then had %d threads, %d open "
              "descriptors\n",
              fl.opened, o.flood, fl.during.threads, fl.during.fds);
  std::printf("  /api/health ×%zu meanwhile: median %.2f ms, max %.2f ms (bound %.0f ms), %d "
              "failed%s%s\n",
              fl.healthMs.size(), healthMedian, healthMax, kHealthBoundMs, fl.healthFailures,
              fl.firstFailure.empty() ? "" : ": ", fl.firstFailure.c_str());
  std::printf("  after closing them and a settle: %d threads (before the run %d), %d open "
              "descriptors: %s\n",
              afterFlood.threads, before.threads, afterFlood.fds,
              within(afterFlood.threads, before.threads) ? "ok" : "NOT back");

  host.signal(SIGTERM);
  auto exit = host.wait(std::chrono::seconds(30));
  std::printf("\nprogram exit after SIGTERM: %s\n",
              exit ? std::to_string(*exit).c_str() : "none within 30 s");
  const bool ok =
      tally.problems() == 0 && copies.problems.empty() && figuresOk && floodOk && exit == 0;
  std::printf("soak: %s\n", ok ? "PASSED" : "FAILED");
  if (!ok) {
    std::string log = quor::test::readFile(dir.path() / "host.err");
    std::printf("program's stderr (last 2000 bytes):\n%s\n",
                log.substr(log.size() - std::min<std::size_t>(log.size(), 2000)).c_str());
  }
  return ok ? 0 : 1;
}
