// The workspace routes of the real program, measured from outside it:
//   - save of a 1 MiB and a 16 MiB document through "POST /api/workspace/save", median of
//     10, against the sqlite3 command-line tool writing the same document into the same
//     schema (current row + backup row + pruning, one transaction, WAL, synchronous=FULL);
//   - restore of a 1 MiB and a 16 MiB document through "GET /api/workspace/latest", median
//     of 10, against `sqlite3 workspace.db "SELECT content FROM workspace_current"` on the
//     same file, and the compaction pass alone;
//   - the program's RSS when idle, its peak (VmHWM) during a 16 MiB restore in a fresh
//     process, and after 16 MiB saves.
//
// Usage: workspace_routes_bench [path/to/quorvel]  (default: ../quorvel beside this program)

#include "support/child_process.hpp"
#include "support/raw_http.hpp"
#include "support/test_support.hpp"
#include "workspace/store.hpp"
#include "json/compactor.hpp"

#include <algorithm>
#include <arpa/inet.h>
#include <chrono>
#include <cstdio>
#include <ctime>
#include <fcntl.h>
#include <filesystem>
#include <fstream>
#include <functional>
#include <netinet/in.h>
#include <spawn.h>
#include <sstream>
#include <string>
#include <sys/resource.h>
#include <sys/socket.h>
#include <sys/wait.h>
#include <thread>
#include <unistd.h>
#include <vector>

extern char **environ;

namespace {

namespace fs = std::filesystem;
using Clock = std::chrono::steady_clock;
using namespace std::chrono_literals;

constexpr std::size_t kMiB = 1024 * 1024;
constexpr int kRuns = 10;

// A pretty-printed workspace of exactly `size` bytes: chapters of Chinese prose with
// short fields around them, then one padding member that brings it to the size.
std::string workspaceDocument(std::size_t size) {
  const std::string prose = "夜色沉沉，她推开门，风从山口吹来，带着雪的气味。"
                            "\\n“你来晚了。”他说，没有回头。<旁白> & 注释";
  std::string d = "{\n  \"version\": 3,\n  \"chapters\": [\n";
  for (int i = 0;; ++i) {
    std::string ch = "    {\n      \"id\": " + std::to_string(i) + ",\n      \"title\": \"第" +
                     std::to_string(i + 1) +
                     "章\",\n      \"words\": " + std::to_string(1200 + i % 700) +
                     ",\n      \"tags\": [\"伏笔\", \"冲突\", \"回收\"],\n      \"content\": \"";
    for (int p = 0; p < 40; ++p)
      ch += prose;
    ch += "\"\n    },\n";
    if (d.size() + ch.size() + 64 > size)
      break;
    d += ch;
  }
  d += "    {\"id\": -1}\n  ],\n  \"pad\": \"";
  d.append(size - d.size() - 4, 'x');
  d += "\"\n}";
  return d;
}

double median(std::vector<double> v) {
  std::sort(v.begin(), v.end());
  return (v[v.size() / 2 - 1] + v[v.size() / 2]) / 2;
}

double threadCPUMillis() {
  timespec ts{};
  clock_gettime(CLOCK_THREAD_CPUTIME_ID, &ts);
  return ts.tv_sec * 1e3 + ts.tv_nsec / 1e6;
}

double millisSince(Clock::time_point start) {
  return std::chrono::duration<double, std::milli>(Clock::now() - start).count();
}

// CPU time (user + system) of the last program runProgram ran, in ms.
double lastProgramCPUMillis = 0;

// CPU time (user + system) a process has used so far, in ms.
double processCPUMillis(pid_t pid) {
  std::ifstream in("/proc/" + std::to_string(pid) + "/stat");
  std::string stat((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
  std::istringstream fields(stat.substr(stat.rfind(')') + 2));
  std::string field;
  double ticks = 0;
  for (int i = 3; i <= 15 && fields >> field; ++i)
    if (i >= 14)
      ticks += std::stod(field);
  return ticks * 1e3 / static_cast<double>(sysconf(_SC_CLK_TCK));
}

// Runs a program to its end, its output dropped; its exit status.
int runProgram(const std::vector<std::string> &args) {
  std::vector<char *> argv;
  for (const auto &a : args)
    argv.push_back(const_cast<char *>(a.c_str()));
  argv.push_back(nullptr);
  posix_spawn_file_actions_t quiet;
  posix_spawn_file_actions_init(&quiet);
  posix_spawn_file_actions_addopen(&quiet, 1, "/dev/null", O_WRONLY, 0);
  pid_t pid = 0;
  int spawned = posix_spawnp(&pid, argv[0], &quiet, nullptr, argv.data(), environ);
  posix_spawn_file_actions_destroy(&quiet);
  if (spawned != 0)
    return -1;
  int status = 0;
  rusage usage{};
  wait4(pid, &status, 0, &usage);
  auto ms = [](const timeval &t) { return t.tv_sec * 1e3 + t.tv_usec / 1e3; };
  lastProgramCPUMillis = ms(usage.ru_utime) + ms(usage.ru_stime);
  return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
}

// A field of /proc/PID/status in KiB: "VmHWM" (peak RSS) or "VmRSS".
std::size_t statusKiB(pid_t pid, const std::string &field) {
  std::ifstream in("/proc/" + std::to_string(pid) + "/status");
  std::string line;
  while (std::getline(in, line))
    if (line.starts_with(field + ":"))
      return std::stoul(line.substr(field.size() + 1));
  return 0;
}

std::size_t peakRSSKiB(pid_t pid) {
  return statusKiB(pid, "VmHWM");
}

// What a restore answer looked like, its body read and dropped as it came.
struct Drained {
  int status = 0;
  std::size_t bodyBytes = 0; // everything after the head, chunk framing included if any
  std::string tail;          // the last bytes, to see the answer ended where it should
};

// Reads an answer the way the baseline's output is written: into one reused buffer and
// away, so the figure is the program's and the socket's, not a client's copying.
Drained drainGet(std::uint16_t port, const std::string &target) {
  Drained d;
  int fd = socket(AF_INET, SOCK_STREAM, 0);
  sockaddr_in addr{};
  addr.sin_family = AF_INET;
  addr.sin_port = htons(port);
  addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  if (fd < 0 || connect(fd, reinterpret_cast<sockaddr *>(&addr), sizeof addr) != 0) {
    if (fd >= 0)
      close(fd);
    return d;
  }
  const std::string request = "GET " + target +
                              " HTTP/1.1\r\nHost: 127.0.0.1:" + std::to_string(port) +
                              "\r\nConnection: close\r\n\r\n";
  if (send(fd, request.data(), request.size(), MSG_NOSIGNAL) !=
      static_cast<ssize_t>(request.size())) {
    close(fd);
    return d;
  }
  static std::vector<char> buffer(256 * 1024);
  std::string head;
  bool inBody = false;
  for (ssize_t n; (n = recv(fd, buffer.data(), buffer.size(), 0)) > 0;) {
    std::string_view got(buffer.data(), static_cast<std::size_t>(n));
    if (!inBody) {
      head.append(got);
      auto end = head.find("\r\n\r\n");
      if (end == std::string::npos)
        continue;
      inBody = true;
      got = std::string_view(head).substr(end + 4);
      if (head.size() >= 12)
        d.status = std::stoi(head.substr(9, 3));
    }
    d.bodyBytes += got.size();
    d.tail.append(got.substr(got.size() - std::min<std::size_t>(got.size(), 8)));
    d.tail.erase(0, d.tail.size() - std::min<std::size_t>(d.tail.size(), 8));
  }
  close(fd);
  return d;
}

class Host {
public:
  Host(const std::string &binary, const fs::path &dir)
      : child_(binary, {"--headless"},
               {{"QUOR_PORT", std::to_string(port_)},
                {"QUOR_DATA_DIR", (dir / "data").string()},
                {"QUOR_WEB_DIR", (dir / "web").string()},
                {"HOME", dir.string()},
                {"PATH", "/usr/bin:/bin"}},
               dir.string(), (dir / "host.err").string()) {
    for (int i = 0; i < 500 && quor::test::rawRequest(port_, "GET", "/api/health").status == 0; ++i)
      std::this_thread::sleep_for(10ms);
  }
  pid_t pid() const { return child_.pid(); }

  // The whole request as it goes on the wire, built once so that timing covers the
  // exchange, not the client's copying.
  std::string saveRequest(const std::string &doc) const {
    std::string body = "{\"appVersion\":\"1.0.9\",\"workspace\":" + doc + "}";
    return "POST /api/workspace/save HTTP/1.1\r\nHost: 127.0.0.1:" + std::to_string(port_) +
           "\r\nContent-Type: application/json\r\nContent-Length: " + std::to_string(body.size()) +
           "\r\nConnection: close\r\n\r\n" + body;
  }
  quor::test::RawResponse exchange(const std::string &request) {
    quor::test::RawConnection c(port_);
    c.send(request);
    return c.read();
  }
  quor::test::RawResponse latest() {
    return quor::test::rawRequest(port_, "GET", "/api/workspace/latest");
  }
  Drained drainLatest() { return drainGet(port_, "/api/workspace/latest"); }

private:
  std::uint16_t port_ = quor::test::freePort();
  quor::test::ChildProcess child_;
};

// The baseline's work for one save, as the store does it.
std::string baselineScript(const fs::path &docFile, std::size_t bytes) {
  std::string doc = "CAST(readfile('" + docFile.string() + "') AS TEXT)";
  std::string n = std::to_string(bytes);
  std::string now = "strftime('%Y-%m-%dT%H:%M:%SZ','now')";
  return "PRAGMA synchronous=FULL;\nPRAGMA foreign_keys=ON;\nBEGIN;\n"
         "INSERT INTO workspace_current(id, updated_at, app_version, bytes, content) VALUES(1, " +
         now + ", '1.0.9', " + n + ", " + doc +
         ") ON CONFLICT(id) DO UPDATE SET updated_at=excluded.updated_at, "
         "app_version=excluded.app_version, bytes=excluded.bytes, content=excluded.content;\n"
         "INSERT INTO workspace_backups(created_at, app_version, bytes, content) VALUES(" +
         now + ", '1.0.9', " + n + ", " + doc +
         ");\n"
         "DELETE FROM workspace_backups WHERE id NOT IN "
         "(SELECT id FROM workspace_backups ORDER BY id DESC LIMIT 20);\nCOMMIT;\n";
}

void benchSave(Host &host, const fs::path &dir, std::size_t size) {
  const std::string doc = workspaceDocument(size);
  const std::string request = host.saveRequest(doc);

  // The baseline's database has the same schema, made by the same migrations.
  const fs::path db = dir / ("baseline-" + std::to_string(size) + ".db");
  (void)quor::workspace::Store::open(db).value()->close();
  const fs::path docFile = dir / ("doc-" + std::to_string(size) + ".json");
  quor::test::writeFile(docFile, doc);
  const fs::path script = dir / ("save-" + std::to_string(size) + ".sql");
  quor::test::writeFile(script, baselineScript(docFile, doc.size()));
  const std::vector<std::string> cli = {"sqlite3", db.string(), ".read " + script.string()};

  // One untimed round each, then alternate so both see the same machine.
  if (host.exchange(request).status != 200 || runProgram(cli) != 0) {
    std::printf("save %zu MiB: a warm-up round failed\n", size / kMiB);
    return;
  }
  std::vector<double> route, baseline;
  for (int i = 0; i < kRuns; ++i) {
    auto t = Clock::now();
    int status = host.exchange(request).status;
    route.push_back(millisSince(t));
    t = Clock::now();
    int exit = runProgram(cli);
    baseline.push_back(millisSince(t));
    if (status != 200 || exit != 0)
      std::printf("  run %d: route status %d, sqlite3 exit %d\n", i, status, exit);
  }
  double r = median(route), b = median(baseline);
  std::printf("save %2zu MiB: route median %8.2f ms | sqlite3 CLI median %8.2f ms | ratio %.2fx\n",
              size / kMiB, r, b, r / b);
}

// Restores from a host that has seen nothing but its start-up, against the sqlite3 tool
// reading the same row from the same file. The tool's output goes to /dev/null, so the
// route's answer is read and dropped too; a client keeping it is timed beside.
void benchRestore(const std::string &binary, const fs::path &dir, std::size_t size) {
  const fs::path home = dir / ("restore-" + std::to_string(size / kMiB));
  fs::create_directories(home / "web");
  fs::create_directories(home / "data");
  const fs::path db = home / "data" / quor::workspace::kDatabaseFileName;
  const std::string doc = workspaceDocument(size);
  {
    auto store = quor::workspace::Store::open(db).value();
    (void)store->save(doc, "1.0.9").value();
  }
  Host host(binary, home);
  const std::size_t idle = peakRSSKiB(host.pid());
  const std::size_t idleNow = statusKiB(host.pid(), "VmRSS");
  auto first = host.latest();
  const std::size_t peak = peakRSSKiB(host.pid());
  if (first.status != 200 || !first.body.ends_with("\"}}\n")) {
    std::printf("restore %zu MiB: status %d, %zu bytes\n", size / kMiB, first.status,
                first.body.size());
    return;
  }
  const std::vector<std::string> cli = {"sqlite3", db.string(),
                                        "SELECT content FROM workspace_current"};
  // CPU time too: on a shared machine other work stretches wall time, not CPU time. The
  // host's is what the route spent; the client's reading is not in it.
  std::vector<double> route, baseline, routeCPU, baselineCPU, keeping;
  for (int i = 0; i < kRuns; ++i) {
    auto t = Clock::now();
    double c = processCPUMillis(host.pid());
    auto r = host.drainLatest();
    route.push_back(millisSince(t));
    routeCPU.push_back(processCPUMillis(host.pid()) - c);
    t = Clock::now();
    int exit = runProgram(cli);
    baseline.push_back(millisSince(t));
    baselineCPU.push_back(lastProgramCPUMillis);
    t = Clock::now();
    (void)host.latest();
    keeping.push_back(millisSince(t));
    if (r.status != 200 || r.bodyBytes != first.body.size() || !r.tail.ends_with("\"}}\n") ||
        exit != 0)
      std::printf("  run %d: route status %d, %zu bytes, sqlite3 exit %d\n", i, r.status,
                  r.bodyBytes, exit);
  }
  double r = median(route), b = median(baseline);
  std::printf("restore %2zu MiB: route median %8.2f ms | sqlite3 CLI median %8.2f ms | ratio "
              "%.2fx\n",
              size / kMiB, r, b, r / b);
  std::printf("  the same route read by a client that keeps the body in memory: median %.2f ms "
              "(%.2fx the tool)\n",
              median(keeping), median(keeping) / b);
  double rc = median(routeCPU), bc = median(baselineCPU);
  std::printf("  CPU time: host median %.1f ms | sqlite3 CLI median %.1f ms | ratio %.2fx\n", rc,
              bc, rc / bc);
  const double above = (static_cast<double>(peak) - idle) / 1024;
  std::printf("  fresh --headless: RSS idle %.1f MiB (peak %.1f MiB); peak during the first "
              "restore +%.1f MiB above idle (%.2fx the document)\n",
              idleNow / 1024.0, idle / 1024.0, above, above / (size / kMiB));
}

// The compaction pass alone, into a buffer already paged in. CPU time too: other work on a
// shared machine stretches wall time but not the time this thread ran.
void benchCompaction(std::size_t size) {
  const std::string doc = workspaceDocument(size);
  std::vector<double> wall, cpu;
  std::string out;
  out.reserve(doc.size() * 2);
  for (int i = 0; i < kRuns; ++i) {
    out.clear();
    auto t = Clock::now();
    double c = threadCPUMillis();
    if (!quor::json::appendCompact(out, doc))
      std::printf("  compaction failed\n");
    cpu.push_back(threadCPUMillis() - c);
    wall.push_back(millisSince(t));
  }
  double mb = static_cast<double>(doc.size()) / 1e6;
  auto rate = [&](const std::vector<double> &ms) { return mb / (median(ms) / 1e3); };
  std::printf("compaction of %zu MiB, warm buffer: median %.2f ms wall = %.0f MB/s, %.2f ms CPU = "
              "%.0f MB/s (compacted to %.1f%% of the document)\n",
              size / kMiB, median(wall), rate(wall), median(cpu), rate(cpu),
              100.0 * out.size() / doc.size());
}

} // namespace

int main(int argc, char **argv) {
  // Absolute: the program starts in a folder of its own.
  const fs::path binary = fs::absolute(
      argc > 1 ? fs::path(argv[1])
               : fs::canonical("/proc/self/exe").parent_path().parent_path() / "quorvel");
  if (runProgram({"sqlite3", "-version"}) != 0) {
    std::printf("the sqlite3 command-line tool is missing (apt-get install sqlite3)\n");
    return 1;
  }
  quor::test::TempDir dir;
  benchRestore(binary.string(), dir.path(), 1 * kMiB);
  benchRestore(binary.string(), dir.path(), 16 * kMiB);
  benchCompaction(16 * kMiB);

  fs::create_directories(dir.path() / "web");
  Host host(binary.string(), dir.path());
  const std::size_t idle = peakRSSKiB(host.pid());

  // RSS first, while the program has seen nothing larger than its own start-up.
  const std::string big = host.saveRequest(workspaceDocument(16 * kMiB));
  if (auto r = host.exchange(big); r.status != 200) {
    std::printf("16 MiB save failed: status %d %s\n%s\n", r.status, r.body.c_str(),
                quor::test::readFile(dir.path() / "host.err").c_str());
    return 1;
  }
  const std::size_t afterOne = peakRSSKiB(host.pid());
  for (int i = 0; i < 9; ++i)
    (void)host.exchange(big);
  const std::size_t afterTen = peakRSSKiB(host.pid());
  auto above = [&](std::size_t kib) { return (static_cast<double>(kib) - idle) / 1024; };
  std::printf("peak RSS: idle %.1f MiB | after one 16 MiB save +%.1f MiB (%.2fx the document) | "
              "after ten +%.1f MiB (%.2fx)\n",
              idle / 1024.0, above(afterOne), above(afterOne) / 16, above(afterTen),
              above(afterTen) / 16);

  benchSave(host, dir.path(), 1 * kMiB);
  benchSave(host, dir.path(), 16 * kMiB);
  return 0;
}
