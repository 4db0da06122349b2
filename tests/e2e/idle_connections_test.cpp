// The real program under more idle connections than a desktop session's usual limit of
// open files: it still accepts a new connection and answers its health route at once,
// long before the idle ones reach their header time-out.

#include "support/child_process.hpp"
#include "support/test_support.hpp"

#include <gtest/gtest.h>

#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/resource.h>
#include <sys/socket.h>
#include <sys/time.h>
#include <thread>
#include <unistd.h>
#include <vector>

namespace quor {
namespace {

using namespace std::chrono_literals;

constexpr rlim_t kSessionFiles = 256;  // the program's soft limit, as a session would set it
constexpr int kIdle = 400;             // more connections than that
constexpr int kAnswerLimitSeconds = 5; // the idle ones time out after 15 s

// A loopback connection with a receive time limit; -1 when it cannot be made.
int connectTo(std::uint16_t port) {
  int fd = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
  timeval limit{kAnswerLimitSeconds, 0};
  ::setsockopt(fd, SOL_SOCKET, SO_RCVTIMEO, &limit, sizeof limit);
  ::setsockopt(fd, SOL_SOCKET, SO_SNDTIMEO, &limit, sizeof limit);
  sockaddr_in addr{};
  addr.sin_family = AF_INET;
  addr.sin_port = htons(port);
  addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  if (fd >= 0 && ::connect(fd, reinterpret_cast<sockaddr *>(&addr), sizeof addr) == 0)
    return fd;
  if (fd >= 0)
    ::close(fd);
  return -1;
}

// The status line of GET /api/health, or what came instead.
std::string healthStatusLine(std::uint16_t port) {
  int fd = connectTo(port);
  if (fd < 0)
    return "no connection";
  const std::string req = "GET /api/health HTTP/1.1\r\nHost: 127.0.0.1:" + std::to_string(port) +
                          "\r\nConnection: close\r\n\r\n";
  (void)::send(fd, req.data(), req.size(), MSG_NOSIGNAL);
  char buf[64] = {};
  ssize_t n = ::recv(fd, buf, sizeof buf - 1, 0);
  ::close(fd);
  if (n <= 0)
    return "no answer within " + std::to_string(kAnswerLimitSeconds) + " s";
  std::string got(buf, static_cast<std::size_t>(n));
  return got.substr(0, got.find("\r\n"));
}

TEST(IdleConnections, MoreThanTheSessionsFileLimitDoNotStopNewOnes) {
  rlimit mine{};
  ::getrlimit(RLIMIT_NOFILE, &mine);
  if (mine.rlim_max < kIdle + 256)
    GTEST_SKIP() << "the hard limit of open files (" << mine.rlim_max
                 << ") leaves no room above the session's limit";
  test::TempDir dir;
  const std::uint16_t port = test::freePort();
  rlimit session = mine;
  session.rlim_cur = kSessionFiles;
  ASSERT_EQ(::setrlimit(RLIMIT_NOFILE, &session), 0);
  test::ChildProcess host(QUOR_BINARY, {"--headless"},
                          {{"QUOR_PORT", std::to_string(port)},
                           {"QUOR_DATA_DIR", (dir.path() / "data").string()},
                           {"QUOR_WEB_DIR", (dir.path() / "web").string()},
                           {"HOME", dir.str()},
                           {"PATH", "/usr/bin:/bin"},
                           {"ASAN_OPTIONS", "detect_leaks=0"}},
                          dir.str(), (dir.path() / "host.err").string());
  rlimit test = mine;
  test.rlim_cur = std::max<rlim_t>(mine.rlim_cur, kIdle + 256);
  ASSERT_EQ(::setrlimit(RLIMIT_NOFILE, &test), 0);

  std::string first;
  for (int i = 0; i < 500 && (first = healthStatusLine(port)) != "HTTP/1.1 200 OK"; ++i)
    std::this_thread::sleep_for(10ms);
  ASSERT_EQ(first, "HTTP/1.1 200 OK");

  std::vector<int> idle;
  for (int i = 0; i < kIdle; ++i)
    if (int fd = connectTo(port); fd >= 0)
      idle.push_back(fd);
  EXPECT_EQ(idle.size(), static_cast<std::size_t>(kIdle));
  std::this_thread::sleep_for(500ms); // the program accepts what it can
  EXPECT_EQ(healthStatusLine(port), "HTTP/1.1 200 OK");

  for (int fd : idle)
    ::close(fd);
  ::setrlimit(RLIMIT_NOFILE, &mine);
}

} // namespace
} // namespace quor
