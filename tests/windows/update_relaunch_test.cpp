// quorvel.exe updating itself under Windows: a signed release is installed from a local
// feed while the program runs from the very folder being replaced (Windows will not
// rename that folder, so its entries move), the old process closes its store and exits,
// and the new executable, started with the same arguments, waits for it and then serves
// on the same port.

#include "fakes/update_feed.hpp"
#include "support/child_process.hpp"
#include "support/raw_http.hpp"
#include "support/test_support.hpp"

#include <gtest/gtest.h>

#include <windows.h>
// The process snapshot declarations need the base ones first.
#include <tlhelp32.h>

#include <thread>

namespace quor {
namespace {

namespace fs = std::filesystem;
using namespace std::chrono_literals;

// Every process whose executable is `exe`, other than `except`.
std::vector<DWORD> processesOf(const fs::path &exe, DWORD except) {
  std::vector<DWORD> found;
  HANDLE snapshot = CreateToolhelp32Snapshot(TH32CS_SNAPPROCESS, 0);
  PROCESSENTRY32W entry{};
  entry.dwSize = sizeof entry;
  for (BOOL more = Process32FirstW(snapshot, &entry); more;
       more = Process32NextW(snapshot, &entry)) {
    if (entry.th32ProcessID == except)
      continue;
    HANDLE p = OpenProcess(PROCESS_QUERY_LIMITED_INFORMATION, FALSE, entry.th32ProcessID);
    if (!p)
      continue;
    wchar_t path[MAX_PATH * 4];
    DWORD size = MAX_PATH * 4;
    std::error_code ec;
    if (QueryFullProcessImageNameW(p, 0, path, &size) &&
        fs::equivalent(fs::path(std::wstring(path, size)), exe, ec))
      found.push_back(entry.th32ProcessID);
    CloseHandle(p);
  }
  CloseHandle(snapshot);
  return found;
}

// Ends the relaunched processes, which are no children of this test, when it is over.
struct Reaper {
  std::vector<DWORD> pids;
  ~Reaper() {
    for (DWORD pid : pids)
      if (HANDLE p = OpenProcess(PROCESS_TERMINATE | SYNCHRONIZE, FALSE, pid)) {
        TerminateProcess(p, 1);
        WaitForSingleObject(p, 10'000);
        CloseHandle(p);
      }
  }
};

class UpdateRelaunch : public ::testing::Test {
protected:
  void copyProgram(const fs::path &dir, const std::string &page) {
    fs::create_directories(dir / "web");
    fs::copy_file(QUOR_UPDATE_TEST_APP, dir / "quorvel.exe");
    test::writeFile(dir / "web" / "index.html", page);
  }
  test::RawResponse waitForHealth() {
    for (int i = 0; i < 1500; ++i) {
      auto r = test::rawRequest(port_, "GET", "/api/health");
      if (r.status != 0)
        return r;
      std::this_thread::sleep_for(20ms);
    }
    return {};
  }

  test::TempDir tmp_;
  fs::path root_ = fs::canonical(tmp_.path());
  std::uint16_t port_ = test::freePort();
};

TEST_F(UpdateRelaunch, ASignedReleaseReplacesTheRunningProgramAndStartsAgain) {
  fs::path app = root_ / "app", release = root_ / "release", feed = root_ / "feed";
  copyProgram(app, "old page");
  copyProgram(release, "new page");
  fs::create_directories(feed);
  auto key = test::makeSigningKey();
  json::Json manifest =
      test::publish(feed, "quorvel-1.0.10-windows-amd64.tar.gz", test::tarGzOfFolder(release), key);
  manifest["version"] = "1.0.10";
  manifest["notes"] = "relaunch test";
  manifest["date"] = "2026-01-01T00:00:00Z";
  test::writeManifest(feed, manifest);
  EXPECT_TRUE(fs::exists(feed / "update-windows-amd64.json"));

  auto err = root_ / "host.err";
  auto old = std::make_unique<test::ChildProcess>(
      (app / "quorvel.exe").string(), std::vector<std::string>{"--headless"},
      std::map<std::string, std::string>{{"QUOR_PORT", std::to_string(port_)},
                                         {"QUOR_DATA_DIR", (root_ / "data").string()},
                                         {"QUOR_UPDATE_FEED", feed.string()},
                                         {"QUOR_TEST_UPDATE_HOST", "https://updates.invalid"},
                                         {"QUOR_TEST_UPDATE_PUBLIC_KEY", key.publicKey}},
      root_.string(), err.string());
  ASSERT_EQ(waitForHealth().status, 200) << test::readFile(err);
  EXPECT_EQ(test::rawRequest(port_, "GET", "/").body, "old page");
  auto info = test::rawRequest(port_, "GET", "/api/app-info").body;
  EXPECT_NE(info.find("\"platform\":\"windows\""), std::string::npos) << info;
  EXPECT_NE(info.find("\"arch\":\"amd64\""), std::string::npos) << info;
  const std::string marker = "relaunch-marker-3c9a";
  ASSERT_EQ(test::rawRequest(port_, "POST", "/api/workspace/save", {},
                             R"({"workspace":{"note":")" + marker + R"("}})")
                .status,
            200);

  auto install = test::rawRequest(port_, "POST", "/api/update/install");
  ASSERT_EQ(install.status, 200) << install.body << test::readFile(err);
  EXPECT_EQ(install.body, "{\"installed\":\"1.0.10\",\"ok\":true}\n");
  EXPECT_EQ(test::readFile(app / "web" / "index.html"), "new page");
  EXPECT_EQ(old->wait(30s), std::optional<int>(0)) << test::readFile(err);

  ASSERT_EQ(waitForHealth().status, 200) << test::readFile(err);
  Reaper relaunched{processesOf(app / "quorvel.exe", static_cast<DWORD>(old->pid()))};
  EXPECT_EQ(relaunched.pids.size(), 1u) << "no process runs the new executable";
  EXPECT_EQ(test::rawRequest(port_, "GET", "/").body, "new page");
  EXPECT_NE(test::rawRequest(port_, "GET", "/api/workspace/latest").body.find(marker),
            std::string::npos);
}

} // namespace
} // namespace quor
