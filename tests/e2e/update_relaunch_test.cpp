// The real program updating itself: a release signed with scripts/sign-release is
// installed from a local feed, the old process closes its store and exits, and the new
// executable starts from the swapped application folder on the same port.

#include "fakes/update_feed.hpp"
#include "support/child_process.hpp"
#include "support/raw_http.hpp"
#include "support/test_server.hpp"
#include "support/test_support.hpp"
#include "updater/manifest.hpp"

#include <gtest/gtest.h>

#include <csignal>
#include <fstream>
#include <thread>

namespace quor {
namespace {

namespace fs = std::filesystem;
using namespace std::chrono_literals;

// The process (not a child of ours) running `exe`, other than `except`; 0 when none.
pid_t findProcessOf(const fs::path &exe, pid_t except) {
  // Each process has a directory under /proc named by its pid. A process may end between the
  // listing and the look at its link, so the loop has to cope with entries that vanish.
  for (const auto &e : fs::directory_iterator("/proc")) {
    std::string name = e.path().filename().string();
    // A name with any non-digit in it, such as "self" or "meminfo", is no process, and std::stoi
    // would throw on it.
    if (name.find_first_not_of("0123456789") != std::string::npos)
      continue;
    pid_t pid = std::stoi(name);
    std::error_code ec;
    // With an error code, a link that cannot be read gives an empty path instead of an exception,
    // and that never equals `exe`. The kernel's link holds a resolved path, so `exe` must have no
    // symbolic links in it.
    if (pid != except && fs::read_symlink(e.path() / "exe", ec) == exe)
      return pid;
  }
  return 0;
}

// The kernel ends each argument with a NUL. For "app\0--headless\0" the first NUL is at 3 and the
// second at 14, which gives two arguments and stops at 15, the size.
std::vector<std::string> commandLine(pid_t pid) {
  std::string raw = test::readFile("/proc/" + std::to_string(pid) + "/cmdline");
  std::vector<std::string> args;
  for (std::size_t at = 0; at < raw.size();) {
    auto end = raw.find('\0', at);
    args.push_back(raw.substr(at, end - at));
    at = end + 1;
  }
  return args;
}

// Waiting on a pid works only for one's own children, so this reads the state from /proc instead.
// No stat file means the process is gone; "Z" means it has exited and only its entry remains.
// Reading by blanks finds the state third because the program's name has none.
bool gone(pid_t pid) {
  std::ifstream stat("/proc/" + std::to_string(pid) + "/stat");
  std::string pidText, comm, state;
  return !(stat >> pidText >> comm >> state) || state == "Z";
}

// Ends the relaunched process, which is no child of this test, when the test is over.
struct Reaper {
  pid_t pid = 0;
  ~Reaper() {
    // A pid of 0 is what findProcessOf gives for no match, and kill would take it as the test's
    // whole process group.
    if (pid <= 0)
      return;
    ::kill(pid, SIGKILL);
    // Waits up to about 5 seconds. A Reaper local to a test body is destroyed before the fixture's
    // members, so the process is out of the temporary folder first.
    for (int i = 0; i < 500 && !gone(pid); ++i)
      std::this_thread::sleep_for(10ms);
  }
};

class UpdateRelaunch : public ::testing::Test {
protected:
  std::map<std::string, std::string> env(const std::string &feed, const std::string &host,
                                         const std::string &key) const {
    return {{"QUOR_PORT", std::to_string(port_)},
            {"QUOR_DATA_DIR", (root_ / "data").string()},
            {"QUOR_UPDATE_FEED", feed},
            {"QUOR_TEST_UPDATE_HOST", host},
            {"QUOR_TEST_UPDATE_PUBLIC_KEY", key},
            {"HOME", root_.string()},
            {"PATH", "/usr/bin:/bin"},
            {"ASAN_OPTIONS", "detect_leaks=0"}};
  }
  // Gives the script's exit status, or -1 when it did not finish in time, so a check for 0 catches
  // both.
  int signRelease(const std::vector<std::string> &args) {
    test::ChildProcess script(QUOR_SOURCE_DIR "/scripts/sign-release", args,
                              {{"PATH", "/usr/bin:/bin:/usr/sbin:/sbin"}, {"HOME", root_.string()}},
                              root_.string(), (root_ / "sign.err").string());
    auto status = script.wait(120s);
    return status ? *status : -1;
  }
  // Lays out an application folder. Both folders get the same executable, so the text of the page
  // is what tells the old folder from the new one.
  void copyProgram(const fs::path &dir, const std::string &page) {
    fs::create_directories(dir / "web");
    fs::copy_file(QUOR_UPDATE_TEST_APP, dir / "quorvel");
    fs::permissions(dir / "quorvel", fs::perms(0755));
    test::writeFile(dir / "web/index.html", page);
  }
  // Any status but 0 counts as an answer and is returned, so the caller sees an error status at
  // once instead of waiting out the 1500 tries.
  test::RawResponse waitForHealth() {
    for (int i = 0; i < 1500; ++i) {
      auto r = test::rawRequest(port_, "GET", "/api/health");
      if (r.status != 0)
        return r;
      std::this_thread::sleep_for(10ms);
    }
    return {};
  }

  test::TempDir tmp_;
  // Resolved so that paths built from it can equal the /proc link in findProcessOf. It is
  // initialised from tmp_, which must stay declared before it.
  fs::path root_ = fs::canonical(tmp_.path());
  std::uint16_t port_ = test::freePort();
};

TEST_F(UpdateRelaunch, ASignedReleaseIsInstalledAndStartsFromTheSwappedFolder) {
  fs::path app = root_ / "app", release = root_ / "release", feed = root_ / "feed";
  copyProgram(app, "old page");
  copyProgram(release, "new page");
  ASSERT_EQ(signRelease({"--keygen", (root_ / "keys").string()}), 0)
      << test::readFile(root_ / "sign.err");
  // 1.0.10 is newer than the test program's 1.0.9 only when the parts are compared as numbers; as
  // text it would sort first.
  ASSERT_EQ(signRelease({"--key", (root_ / "keys/update-key.pem").string(), "--version", "1.0.10",
                         "--notes", "relaunch test", "--out", feed.string(), release.string()}),
            0)
      << test::readFile(root_ / "sign.err");
  std::string key = test::readFile(root_ / "keys/update-key.pub");
  key.pop_back(); // line feed

  auto err = root_ / "host.err";
  // The feed is a local folder, and the host is under .invalid, a reserved name that never
  // resolves.
  auto old = std::make_unique<test::ChildProcess>(
      (app / "quorvel").string(), std::vector<std::string>{"--headless"},
      env(feed.string(), "https://updates.invalid", key), root_.string(), err.string());
  ASSERT_EQ(waitForHealth().status, 200) << test::readFile(err);
  EXPECT_EQ(test::rawRequest(port_, "GET", "/").body, "old page");
  const std::string marker = "relaunch-marker-7d1f";
  auto saved = test::rawRequest(port_, "POST", "/api/workspace/save", {},
                                R"({"workspace":{"note":")" + marker + R"("}})");
  ASSERT_EQ(saved.status, 200) << saved.body;
  EXPECT_NE(test::rawRequest(port_, "GET", "/api/app-info").body.find("\"updateEnabled\":true"),
            std::string::npos);

  auto install = test::rawRequest(port_, "POST", "/api/update/install");
  ASSERT_EQ(install.status, 200) << install.body;
  EXPECT_EQ(install.body, "{\"installed\":\"1.0.10\",\"ok\":true}\n");
  EXPECT_EQ(test::readFile(app / "web/index.html"), "new page"); // swapped before the answer

  // This wait must come before the next health check: both processes use the same port, and the
  // old one could still answer.
  EXPECT_EQ(old->wait(20s), std::optional<int>(0)) << test::readFile(err);
  ASSERT_EQ(waitForHealth().status, 200) << test::readFile(err);
  // Held by the Reaper as soon as it is found, so an assertion that fails further down still ends
  // the process.
  Reaper relaunched{findProcessOf(app / "quorvel", old->pid())};
  ASSERT_GT(relaunched.pid, 0) << "no process runs the swapped folder's executable";
  EXPECT_EQ(commandLine(relaunched.pid),
            (std::vector<std::string>{(app / "quorvel").string(), "--headless"}));
  EXPECT_EQ(test::rawRequest(port_, "GET", "/").body, "new page");

  // The old process closed its store before the new one started: its last save reached
  // the database file itself, not only the write-ahead log a crash would leave behind.
  EXPECT_NE(test::readFile(root_ / "data/workspace.db").find(marker), std::string::npos);
  EXPECT_NE(test::rawRequest(port_, "GET", "/api/workspace/latest").body.find(marker),
            std::string::npos);

  // Nothing is left beside the application folder.
  std::vector<std::string> names;
  // The iterator gives names in no set order, hence the sort before the comparison.
  for (const auto &e : fs::directory_iterator(root_))
    names.push_back(e.path().filename().string());
  std::sort(names.begin(), names.end());
  EXPECT_EQ(names, (std::vector<std::string>{"app", "data", "feed", "host.err", "keys", "release",
                                             "sign.err"}));

  ::kill(relaunched.pid, SIGTERM);
  for (int i = 0; i < 1000 && !gone(relaunched.pid); ++i)
    std::this_thread::sleep_for(10ms);
  EXPECT_TRUE(gone(relaunched.pid));
  EXPECT_EQ(test::readFile(err).find("already"), std::string::npos) << test::readFile(err);
}

TEST_F(UpdateRelaunch, AFeedOfSpacesLeavesTheDefaultFeedInUse) {
  // The server's handler writes this while the test runs, hence the mutex. Both are declared
  // before the server so that they are destroyed after it.
  std::vector<std::string> asked;
  std::mutex mu;
  net::Router router;
  router.handle("GET /desktop/" + updater::manifestFileName(), [&](net::Request &req,
                                                                   net::ResponseWriter &w) {
    {
      std::lock_guard lock(mu);
      asked.push_back(req.path);
    }
    (void)w.send(200, R"({"version":"1.0.9","url":"x.tar.gz","size":1,"signature":"eA=="})");
  });
  test::TestServer feedServer(router.handler());
  auto key = test::makeSigningKey();
  test::ChildProcess host(
      QUOR_UPDATE_TEST_APP, {"--headless"},
      env("   ", "http://127.0.0.1:" + std::to_string(feedServer.port()), key.publicKey),
      root_.string(), (root_ / "host.err").string());
  ASSERT_EQ(waitForHealth().status, 200) << test::readFile(root_ / "host.err");
  auto check = test::rawRequest(port_, "GET", "/api/update/check");
  EXPECT_EQ(check.status, 200);
  // The feed offers 1.0.9, the version already running, so nothing is available; "enabled" shows
  // that the blanks did not switch updates off.
  EXPECT_EQ(check.body, "{\"available\":false,\"current\":\"1.0.9\",\"enabled\":true}\n");
  {
    std::lock_guard lock(mu);
    // One request in all, at the default feed's path; the host override only sent it to the local
    // server.
    EXPECT_EQ(asked, std::vector<std::string>{"/desktop/" + updater::manifestFileName()});
  }
  host.signal(SIGTERM);
  EXPECT_EQ(host.wait(10s), std::optional<int>(0));
}

} // namespace
} // namespace quor
