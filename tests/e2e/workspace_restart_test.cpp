// The real program keeps the workspace across a restart: a document saved before SIGTERM
// comes back from the next run. A data folder that cannot hold the store leaves the host
// running without one.

#include "support/child_process.hpp"
#include "support/raw_http.hpp"
#include "support/test_support.hpp"

#include <gtest/gtest.h>

#include <csignal>
#include <thread>

namespace quor {
namespace {

using namespace std::chrono_literals;

// GoogleTest builds a new fixture object for each test, so a test gets its own folder and port,
// while repeated start() calls inside one test share both.
class WorkspaceRoutesHost : public ::testing::Test {
protected:
  std::unique_ptr<test::ChildProcess> start(const std::string &dataDir, const std::string &err) {
    std::map<std::string, std::string> env = {{"QUOR_PORT", std::to_string(port_)},
                                              {"QUOR_DATA_DIR", dataDir},
                                              {"QUOR_WEB_DIR", (dir_.path() / "web").string()},
                                              {"HOME", dir_.str()},
                                              {"PATH", "/usr/bin:/bin"},
                                              {"ASAN_OPTIONS", "detect_leaks=0"}};
    auto child = std::make_unique<test::ChildProcess>(
        QUOR_BINARY, std::vector<std::string>{"--headless"}, env, dir_.str(), errPath(err));
    // Any nonzero status counts as up. After 500 tries with 10 ms sleeps, so at least 5 s, the
    // child is returned anyway, and a host that never came up shows in the test's own requests.
    for (int i = 0; i < 500; ++i) {
      if (test::rawRequest(port_, "GET", "/api/health").status != 0)
        break;
      std::this_thread::sleep_for(10ms);
    }
    return child;
  }
  std::string errPath(const std::string &name) const { return (dir_.path() / name).string(); }
  test::RawResponse post(const std::string &path, const std::string &body) {
    return test::rawRequest(port_, "POST", path, {}, body);
  }
  test::RawResponse get(const std::string &path) { return test::rawRequest(port_, "GET", path); }

  test::TempDir dir_;
  std::uint16_t port_ = test::freePort();
};

TEST_F(WorkspaceRoutesHost, ASavedDocumentComesBackAfterARestart) {
  const std::string data = (dir_.path() / "data").string();
  auto first = start(data, "first.err");
  auto saved = post("/api/workspace/save",
                    R"({"workspace":{ "book" : "长夜 <一>", "n" : [1, 2] },"appVersion":"1.0.9"})");
  ASSERT_EQ(saved.status, 200) << saved.body;
  // The first run must be gone before the second starts, since both use the same port and data
  // folder.
  first->signal(SIGTERM);
  ASSERT_EQ(first->wait(10s), std::optional<int>(0));
  EXPECT_EQ(test::readFile(errPath("first.err")).find("workspace store"), std::string::npos);

  auto second = start(data, "second.err");
  auto latest = get("/api/workspace/latest");
  EXPECT_EQ(latest.status, 200);
  auto at = latest.body.find(",\"workspace\":");
  ASSERT_NE(at, std::string::npos) << latest.body;
  // The document comes back re-encoded: the spaces between tokens are gone and the angle brackets
  // are six-character escapes, which the raw literal keeps as written.
  EXPECT_EQ(latest.body.substr(at), R"(,"workspace":{"book":"长夜 \u003c一\u003e","n":[1,2]}})"
                                    "\n");
  // 41 is the UTF-8 length of the workspace value as posted, spaces included: 14 bytes for the
  // quoted title and 27 for the rest. The compact, escaped form above would be 43.
  EXPECT_TRUE(latest.body.starts_with(R"({"appVersion":"1.0.9","bytes":41,)")) << latest.body;
  second->signal(SIGTERM);
  EXPECT_EQ(second->wait(10s), std::optional<int>(0));
}

TEST_F(WorkspaceRoutesHost, AStoreThatCannotOpenLeavesTheHostRunningWithout) {
  // A regular file standing where a parent folder is needed makes the path blocker/data impossible
  // to create.
  test::writeFile(dir_.path() / "blocker", "a file where the data folder's parent should be");
  auto host = start((dir_.path() / "blocker" / "data").string(), "host.err");
  auto saved = post("/api/workspace/save", R"({"workspace":{}})");
  EXPECT_EQ(saved.status, 503);
  EXPECT_EQ(saved.body, "{\"error\":\"本地存储不可用\"}\n");
  EXPECT_EQ(get("/api/workspace/status").body, "{\"error\":\"本地备份库不可用\"}\n");
  host->signal(SIGTERM);
  EXPECT_EQ(host->wait(10s), std::optional<int>(0));
  // Read after the exit, when the host can write no more. The restart test checks that the same
  // words are absent.
  EXPECT_NE(test::readFile(errPath("host.err")).find(" workspace store: "), std::string::npos);
}

} // namespace
} // namespace quor
