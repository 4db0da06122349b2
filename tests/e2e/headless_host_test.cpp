// The real program, started headless: it serves health on its port, a second instance
// finds the port taken and exits 1 with the message, and SIGTERM ends it with status 0.

#include "support/child_process.hpp"
#include "support/raw_http.hpp"
#include "support/test_support.hpp"

#include <gtest/gtest.h>

#include <csignal>
#include <filesystem>
#include <thread>

namespace quor {
namespace {

using namespace std::chrono_literals;

class HeadlessHost : public ::testing::Test {
protected:
  std::map<std::string, std::string> env() const {
    return {{"QUOR_PORT", std::to_string(port_)},
            {"QUOR_DATA_DIR", (dir_.path() / "data").string()},
            {"QUOR_WEB_DIR", (dir_.path() / "web").string()},
            {"HOME", dir_.str()},
            {"PATH", "/usr/bin:/bin"},
            {"ASAN_OPTIONS", "detect_leaks=0"}};
  }
  std::unique_ptr<test::ChildProcess> start(const std::string &errFile,
                                            std::vector<std::string> args = {"--headless"},
                                            const std::map<std::string, std::string> &moreEnv = {},
                                            const std::string &program = QUOR_BINARY) {
    auto environment = env();
    environment.insert(moreEnv.begin(), moreEnv.end());
    return std::make_unique<test::ChildProcess>(program, std::move(args), environment, dir_.str(),
                                                errFile);
  }
  test::RawResponse waitForHealth() {
    for (int i = 0; i < 500; ++i) {
      auto r = test::rawRequest(port_, "GET", "/api/health");
      if (r.status != 0)
        return r;
      std::this_thread::sleep_for(10ms);
    }
    return {};
  }

  test::TempDir dir_;
  std::uint16_t port_ = test::freePort();
};

TEST_F(HeadlessHost, ServesHealthRefusesASecondInstanceAndEndsOnSigterm) {
  auto first = start((dir_.path() / "first.err").string());
  auto health = waitForHealth();
  ASSERT_EQ(health.status, 200);
  EXPECT_EQ(health.header("Content-Type"), "application/json; charset=utf-8");
  EXPECT_EQ(
      health.body,
      R"({"configured":false,"keyEnv":"GEMINI_API_KEY","models":{"fast":{"model":"gemini-4-hydrogen","fallback":"gemini-4-hydrogen"},"smart":{"model":"gemini-4-hydrogen","fallback":"gemini-4-hydrogen"}},"ok":true,"provider":"gemini","tts":{"configured":false,"baseUrl":"https://studio.mosi.cn","model":"moss-tts-1.5-flash","defaultVoiceId":null,"language":"Chinese"}})"
      "\n");

  auto secondErr = dir_.path() / "second.err";
  auto second = start(secondErr.string());
  EXPECT_EQ(second->wait(10s), std::optional<int>(1));
  EXPECT_NE(test::readFile(secondErr).find(
                "澄篇已经在运行，或本地端口被占用。请先退出已打开的窗口后重试。"),
            std::string::npos);
  EXPECT_EQ(test::rawRequest(port_, "GET", "/api/health").status, 200); // first unaffected

  first->signal(SIGTERM);
  EXPECT_EQ(first->wait(10s), std::optional<int>(0));
  auto firstErr = test::readFile(dir_.path() / "first.err");
  EXPECT_NE(firstErr.find("window: http://127.0.0.1:"), std::string::npos);
  EXPECT_NE(firstErr.find("澄篇 Quorvel 正在运行：http://127.0.0.1:" + std::to_string(port_) + "/" +
                          test::kLineEnd),
            std::string::npos)
      << firstErr;
}

#ifndef _WIN32
// On Windows the console's Ctrl+Break has its own test (a console shared with the child).
TEST_F(HeadlessHost, SigintAlsoQuits) {
  auto host = start((dir_.path() / "err").string());
  ASSERT_EQ(waitForHealth().status, 200);
  host->signal(SIGINT);
  EXPECT_EQ(host->wait(10s), std::optional<int>(0)) << test::readFile(dir_.path() / "err");
}
#endif

#ifdef __linux__
// The archive, HTTP-client and keyring libraries pull in over a megabyte of others; an
// idle program has mapped none of them, and the first export still finds the one it needs.
TEST_F(HeadlessHost, LibrariesOpenedOnFirstUseAreNotMappedByAnIdleProgram) {
  auto host = start((dir_.path() / "err").string());
  ASSERT_EQ(waitForHealth().status, 200);
  auto maps = [&] { return test::readFile("/proc/" + std::to_string(host->pid()) + "/maps"); };
  auto idle = maps();
  ASSERT_FALSE(idle.empty());
  for (const char *library : {"libarchive.so", "libcurl.so", "libsecret-1.so"})
    EXPECT_EQ(idle.find(library), std::string::npos) << library << " is mapped at start";

  auto epub =
      test::rawRequest(port_, "POST", "/api/export/epub", {"Content-Type: application/json"},
                       R"({"title":"长夜","chapters":[{"title":"第一章","text":"钟声"}]})");
  EXPECT_EQ(epub.status, 200) << epub.body;
  EXPECT_TRUE(epub.body.starts_with("PK\x03\x04"));
  EXPECT_NE(maps().find("libarchive.so"), std::string::npos);
}
#endif

// Heads no client should send, but a browser or a hostile page can: each is refused on
// its own connection and the program, with the author's work in it, keeps serving.
TEST_F(HeadlessHost, HostileRequestHeadsNeverEndTheProcess) {
  auto host = start((dir_.path() / "err").string());
  ASSERT_EQ(waitForHealth().status, 200);
  const std::string big(100 * 1024, 'a');
  struct Case {
    const char *name;
    std::string method, target;
    std::vector<std::string> headers;
    int status;
  };
  const Case cases[] = {
      {"one header field of 100 KiB", "GET", "/api/health", {"X-Big: " + big}, 431},
      {"a cookie of 70 KiB",
       "GET",
       "/api/health",
       {"Cookie: c=" + std::string(70 * 1024, 'c')},
       431},
      {"a field name of 70 KiB", "GET", "/api/health", {std::string(70 * 1024, 'n') + ": v"}, 431},
      {"a head over the whole allowance", "GET", "/api/health",
       std::vector<std::string>(40, "X-Part: " + std::string(30 * 1024, 'p')), 431},
      {"twenty thousand small fields", "GET", "/api/health",
       std::vector<std::string>(20'000, "X-F: 1"), 200},
      {"a target of 100 KiB", "GET", "/api/health?" + big, {}, 200},
      // Routed like any other method the routes do not know.
      {"an unknown method of 100 KiB", std::string(100 * 1024, 'M'), "/api/health", {}, 404},
  };
  for (const auto &c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(test::rawRequest(port_, c.method, c.target, c.headers).status, c.status);
    EXPECT_EQ(test::rawRequest(port_, "GET", "/api/health").status, 200);
  }
  host->signal(SIGTERM);
  EXPECT_EQ(host->wait(10s), std::optional<int>(0));
}

#ifndef _WIN32
// Windows always has a desktop to draw on; its window shell is tested on a screen of its
// own (WindowsDesktopUnderWine).
TEST_F(HeadlessHost, WithoutADisplayRunsHeadlessAndSaysWhy) {
  auto errFile = dir_.path() / "err";
  auto host = start(errFile.string(), {}); // no flag, and the environment has no display
  ASSERT_EQ(waitForHealth().status, 200);
  host->signal(SIGTERM);
  EXPECT_EQ(host->wait(10s), std::optional<int>(0));
  EXPECT_NE(test::readFile(errFile).find("; running headless"), std::string::npos);
}

// With a display named, the window module is loaded; when it is missing, is no module or
// cannot open the display, the program serves headless and the log says why.
TEST_F(HeadlessHost, AWindowThatCannotStartFallsBackToHeadless) {
  namespace fs = std::filesystem;
  const fs::path built = QUOR_BINARY;
  const fs::path module = built.parent_path() / "quorvel-window.so";
  // A copy of the program in a folder of its own, with `moduleText` beside it (none when
  // empty).
  auto copyOfProgram = [&](const std::string &folder, const std::string &moduleText) {
    fs::path dir = dir_.path() / folder;
    fs::create_directories(dir);
    fs::copy_file(built, dir / "quorvel");
    if (!moduleText.empty())
      test::writeFile(dir / "quorvel-window.so", moduleText);
    return (dir / "quorvel").string();
  };
  struct Case {
    const char *name;
    std::string program;
    std::vector<std::string> logged;
  };
  std::vector<Case> cases = {
      {"no module beside the program",
       copyOfProgram("bare", ""),
       {"window: the window module cannot be loaded: ", "No such file or directory",
        "; running headless"}},
      {"a module file that is none",
       copyOfProgram("broken", "not a shared object\n"),
       {"window: the window module cannot be loaded: ", "quorvel-window.so", "; running headless"}},
  };
  // The real module loads (every symbol it takes from the program is there) and then finds
  // no display to open.
  if (fs::exists(module))
    cases.push_back({"the module without a display to open",
                     built.string(),
                     {"window: the display cannot be opened; running headless"}});
  for (const auto &c : cases) {
    SCOPED_TRACE(c.name);
    auto errFile = dir_.path() / "err";
    fs::remove(errFile);
    auto host = start(errFile.string(), {}, {{"DISPLAY", ":97"}}, c.program);
    ASSERT_EQ(waitForHealth().status, 200);
    host->signal(SIGTERM);
    EXPECT_EQ(host->wait(10s), std::optional<int>(0));
    auto log = test::readFile(errFile);
    for (const auto &text : c.logged)
      EXPECT_NE(log.find(text), std::string::npos) << text << "\n" << log;
  }
}
#endif

} // namespace
} // namespace quor
