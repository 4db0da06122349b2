// Logging off or shutting down with the editor's window open ends the program as a quit
// does: the system asks every top-level window (WM_QUERYENDSESSION, then WM_ENDSESSION;
// a forced shutdown sends WM_ENDSESSION alone) and ends the process once each has
// answered. By then the save in flight has finished
// and the store is closed: the file checks out, no write-ahead log is left and the last
// save the program acknowledged is the current copy.

#include "core/utf16.hpp"
#include "support/child_process.hpp"
#include "support/raw_http.hpp"
#include "support/test_support.hpp"
#include "workspace/store.hpp"

#include <gtest/gtest.h>

#include <windows.h>

#include <atomic>
#include <thread>

namespace quor {
namespace {

namespace fs = std::filesystem;
using namespace std::chrono_literals;

const wchar_t *kEdgeAppPath =
    L"Software\\Microsoft\\Windows\\CurrentVersion\\App Paths\\msedge.exe";

// A stand-in Edge (the desktop probe under Edge's name) registered where the program
// looks for Edge, for the life of the object.
class StandInEdge {
public:
  explicit StandInEdge(const fs::path &folder) {
    fs::create_directories(folder);
    fs::path exe = folder / "msedge.exe";
    fs::copy_file(fs::path(QUOR_DESKTOP_PROBE), exe);
    std::wstring value = exe.wstring();
    RegSetKeyValueW(HKEY_CURRENT_USER, kEdgeAppPath, nullptr, REG_SZ, value.c_str(),
                    static_cast<DWORD>((value.size() + 1) * sizeof(wchar_t)));
  }
  ~StandInEdge() { RegDeleteTreeW(HKEY_CURRENT_USER, kEdgeAppPath); }
};

std::vector<HWND> topLevelWindowsOf(DWORD pid) {
  struct Search {
    DWORD pid;
    std::vector<HWND> found;
  } search{pid, {}};
  EnumWindows(
      [](HWND w, LPARAM p) -> BOOL {
        auto *s = reinterpret_cast<Search *>(p);
        DWORD owner = 0;
        GetWindowThreadProcessId(w, &owner);
        if (owner == s->pid)
          s->found.push_back(w);
        return TRUE;
      },
      reinterpret_cast<LPARAM>(&search));
  return search.found;
}

// Sends the session's end to every window of `pid` as the system does; true when every
// window answered.
bool endSession(DWORD pid, const std::vector<UINT> &messages) {
  auto windows = topLevelWindowsOf(pid);
  bool answered = !windows.empty();
  for (UINT msg : messages)
    for (HWND w : windows) {
      DWORD_PTR result = 0;
      WPARAM wp = msg == WM_ENDSESSION ? TRUE : 0;
      // The system waits about five seconds for a window; a closed one answers at once.
      if (!SendMessageTimeoutW(w, msg, wp, ENDSESSION_LOGOFF, SMTO_NORMAL, 5000, &result) &&
          IsWindow(w))
        answered = false;
    }
  return answered;
}

std::string document(int seq) {
  return R"({"workspace":{"chapter":"第)" + std::to_string(seq) + R"(章"},"appVersion":"1.0.9"})";
}

void endSessionDuringSaves(const std::vector<UINT> &messages) {
  test::TempDir dir;
  StandInEdge edge(dir.path() / "edge");
  auto port = test::freePort();
  auto data = dir.path() / "data";
  std::map<std::string, std::string> env = {{"QUOR_PORT", std::to_string(port)},
                                            {"QUOR_DATA_DIR", data.string()}};
  auto host = std::make_unique<test::ChildProcess>(QUOR_BINARY, std::vector<std::string>{}, env,
                                                   dir.str(), (dir.path() / "host.err").string());
  int health = 0;
  for (int i = 0; i < 1000 && health == 0; ++i) {
    health = test::rawRequest(port, "GET", "/api/health").status;
    std::this_thread::sleep_for(20ms);
  }
  ASSERT_EQ(health, 200);
  // The window is open once the program has handed the URL to Edge.
  for (int i = 0; i < 500 && !fs::exists(dir.path() / "edge" / "edge-args.txt"); ++i)
    std::this_thread::sleep_for(20ms);

  std::atomic<bool> stop{false};
  std::atomic<int> acknowledged{-1};
  std::thread saves([&] {
    for (int seq = 0; !stop; ++seq)
      if (test::rawRequest(port, "POST", "/api/workspace/save", {}, document(seq)).status == 200)
        acknowledged = seq;
      else
        break;
  });
  for (int i = 0; i < 500 && acknowledged < 20; ++i)
    std::this_thread::sleep_for(10ms);
  bool saving = acknowledged >= 20;

  EXPECT_TRUE(endSession(static_cast<DWORD>(host->pid()), messages));
  host.reset(); // the system ends the process once its windows have answered
  stop = true;
  saves.join();
  ASSERT_TRUE(saving) << test::readFile(dir.path() / "host.err");

  auto wal = data / "workspace.db-wal";
  EXPECT_EQ(fs::exists(wal) ? fs::file_size(wal) : 0u, 0u) << "the store was not closed";
  auto db = workspace::Database::open(data / "workspace.db");
  ASSERT_TRUE(db) << db.error().message;
  auto check = db->prepare("PRAGMA integrity_check");
  ASSERT_TRUE(check);
  ASSERT_TRUE(check->step().value_or(false));
  EXPECT_EQ(check->columnText(0), "ok");
  db->close();
  auto store = workspace::Store::open(data / "workspace.db");
  ASSERT_TRUE(store) << store.error().message;
  auto current = (*store)->current();
  ASSERT_TRUE(current && *current);
  // The last acknowledged save, or one more whose answer was lost as the process ended.
  const std::string &content = (*current)->content;
  EXPECT_TRUE(content.find("第" + std::to_string(acknowledged) + "章") != std::string::npos ||
              content.find("第" + std::to_string(acknowledged + 1) + "章") != std::string::npos)
      << content << " after save " << acknowledged;
}

TEST(SessionEnd, LogoffWithTheWindowOpenFinishesTheSaveAndClosesTheStore) {
  endSessionDuringSaves({WM_QUERYENDSESSION, WM_ENDSESSION});
}

// Nobody is asked first: the window's only chance is its answer to WM_ENDSESSION.
TEST(SessionEnd, ForcedShutdownWithTheWindowOpenFinishesTheSaveAndClosesTheStore) {
  endSessionDuringSaves({WM_ENDSESSION});
}

} // namespace
} // namespace quor
