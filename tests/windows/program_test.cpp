// quorvel.exe itself under Windows: its data folder under %AppData% of a profile with
// Chinese characters, a workspace saved through the routes and read back after the
// process was killed outright, and a second instance refused with exit status 1.

#include "core/path.hpp"
#include "support/child_process.hpp"
#include "support/raw_http.hpp"
#include "support/test_support.hpp"
#include "workspace/sqlite.hpp"

#include <gtest/gtest.h>

#include <thread>

namespace quor {
namespace {

namespace fs = std::filesystem;
using namespace std::chrono_literals;

class Program : public ::testing::Test {
protected:
  Program() : roaming_(dir_.path() / pathFromUtf8("张三") / "AppData" / "Roaming") {
    fs::create_directories(roaming_);
  }
  // Starts the program and polls until it answers, sleeping up to 20 seconds in all (1000 times 20
  // ms). Running out of tries is not reported here, so the caller must check the health status
  // itself.
  std::unique_ptr<test::ChildProcess> start(const std::string &err) {
    std::map<std::string, std::string> env = {{"QUOR_PORT", std::to_string(port_)},
                                              {"AppData", roaming_.string()}};
    auto child = std::make_unique<test::ChildProcess>(
        QUOR_BINARY, std::vector<std::string>{"--headless"}, env, dir_.str(), errPath(err));
    for (int i = 0; i < 1000; ++i) {
      // Status 0 means no reply yet; any other status, even an error, ends the wait.
      if (test::rawRequest(port_, "GET", "/api/health").status != 0)
        break;
      std::this_thread::sleep_for(20ms);
    }
    return child;
  }
  std::string errPath(const std::string &name) const { return (dir_.path() / name).string(); }

  // Declared before roaming_, whose initialiser uses its path.
  test::TempDir dir_;
  fs::path roaming_;
  std::uint16_t port_ = test::freePort();
};

TEST_F(Program, SavesUnderAppDataSurvivesAKillAndRefusesASecondInstance) {
  auto first = start("first.err");
  ASSERT_EQ(test::rawRequest(port_, "GET", "/api/health").status, 200);
  auto saved = test::rawRequest(port_, "POST", "/api/workspace/save", {},
                                R"({"workspace":{"book":"长夜"},"appVersion":"1.0.9"})");
  ASSERT_EQ(saved.status, 200) << saved.body;
  EXPECT_TRUE(fs::exists(roaming_ / "Quorvel" / "workspace.db"));

  // Not launched through start(): the first instance would answer that health poll on the shared
  // port and say nothing about this one. Both the port and the data folder are the first's.
  auto second = std::make_unique<test::ChildProcess>(
      QUOR_BINARY, std::vector<std::string>{"--headless"},
      std::map<std::string, std::string>{{"QUOR_PORT", std::to_string(port_)},
                                         {"AppData", roaming_.string()}},
      dir_.str(), errPath("second.err"));
  EXPECT_EQ(second->wait(60s), std::optional<int>(1));
  EXPECT_NE(test::readFile(errPath("second.err"))
                .find("澄篇已经在运行，或本地端口被占用。请先退出已打开的窗口后重试。"),
            std::string::npos);

  first.reset(); // killed outright, no shutdown
  {
    // The inner scope closes this connection before the program opens the same file again.
    auto db = workspace::Database::open(roaming_ / "Quorvel" / "workspace.db");
    ASSERT_TRUE(db) << db.error().message;
    auto check = db->prepare("PRAGMA integrity_check");
    ASSERT_TRUE(check);
    // A failed step counts as no row; a sound database gives one row reading "ok".
    ASSERT_TRUE(check->step().value_or(false));
    EXPECT_EQ(check->columnText(0), "ok");
  }
  // A new process with the same profile folder, so the workspace it returns can only have come
  // from disk.
  auto again = start("again.err");
  auto latest = test::rawRequest(port_, "GET", "/api/workspace/latest");
  EXPECT_EQ(latest.status, 200);
  EXPECT_NE(latest.body.find(R"("workspace":{"book":"长夜"})"), std::string::npos) << latest.body;
}

TEST_F(Program, WithoutAConsoleItLogsToAFileInTheDataFolder) {
  auto data = dir_.path() / "data";
  // Unlike the other launches, this one names no error file, and QUOR_DATA_DIR puts the data
  // folder, and so the log, directly under dir_.
  test::ChildProcess host(QUOR_BINARY, {"--headless"},
                          {{"QUOR_PORT", std::to_string(port_)}, {"QUOR_DATA_DIR", data.string()}},
                          dir_.str(), "");
  std::string log;
  // The log is reread until the "window: " entry turns up, as the program writes it some time
  // after launch; the full address is checked afterwards.
  for (int i = 0; i < 1000 && log.find("window: ") == std::string::npos; ++i) {
    std::this_thread::sleep_for(20ms);
    log = test::readFile(data / "quorvel.log");
  }
  EXPECT_NE(log.find("window: http://127.0.0.1:" + std::to_string(port_) + "/"), std::string::npos)
      << log;
}

TEST_F(Program, PrintsItsVersion) {
  // Judged by exit status alone: the program must end by itself within 60 seconds, with no port or
  // data folder given.
  test::ChildProcess version(QUOR_BINARY, {"--version"}, {}, dir_.str(), errPath("v.err"));
  EXPECT_EQ(version.wait(60s), std::optional<int>(0));
}

} // namespace
} // namespace quor
