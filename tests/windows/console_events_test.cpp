// Started from a console, quorvel.exe (a GUI-subsystem program) joins that console, so
// Ctrl+C typed there ends it as any console program: the store closed, status 0. The
// console is this test's own, which ignores the event itself once the child has started.
// (Ctrl+Break takes the same path in the program, but Wine 8 delivers only Ctrl+C.)

#include "core/command_line.hpp"
#include "core/utf16.hpp"
#include "support/child_process.hpp"
#include "support/raw_http.hpp"
#include "support/test_support.hpp"

#include <gtest/gtest.h>

#include <windows.h>

#include <thread>

namespace quor {
namespace {

namespace fs = std::filesystem;
using namespace std::chrono_literals;

TEST(ConsoleEvents, CtrlCInTheSharedConsoleEndsTheProgramCleanly) {
  // Under Wine a test started from a pipe has a console that carries no events; a fresh
  // one does, and the child shares it.
  FreeConsole();
  ASSERT_TRUE(AllocConsole());
  test::TempDir dir;
  auto port = test::freePort();
  auto data = dir.path() / "data";
  test::ScopedEnv env;
  env.set("QUOR_PORT", std::to_string(port));
  env.set("QUOR_DATA_DIR", data.string());

  // No standard streams handed over: the program finds none and joins our console.
  std::wstring line = commandLineText({QUOR_BINARY, "--headless"});
  STARTUPINFOW startup{};
  startup.cb = sizeof startup;
  PROCESS_INFORMATION child{};
  ASSERT_TRUE(CreateProcessW(widen(QUOR_BINARY).c_str(), line.data(), nullptr, nullptr, FALSE, 0,
                             nullptr, nullptr, &startup, &child));
  CloseHandle(child.hThread);
  int status = 0;
  for (int i = 0; i < 500 && status == 0; ++i) {
    status = test::rawRequest(port, "GET", "/api/health").status;
    std::this_thread::sleep_for(20ms);
  }
  EXPECT_EQ(status, 200);
  EXPECT_EQ(
      test::rawRequest(port, "POST", "/api/workspace/save", {}, R"({"workspace":{"book":"长夜"}})")
          .status,
      200);

  SetConsoleCtrlHandler(nullptr, TRUE); // this test itself goes on
  EXPECT_TRUE(GenerateConsoleCtrlEvent(CTRL_C_EVENT, 0)) << GetLastError();
  bool ended = WaitForSingleObject(child.hProcess, 10'000) == WAIT_OBJECT_0;
  DWORD code = 1;
  GetExitCodeProcess(child.hProcess, &code);
  if (!ended)
    TerminateProcess(child.hProcess, 1);
  CloseHandle(child.hProcess);
  EXPECT_TRUE(ended);
  EXPECT_EQ(code, 0u);
  // Closed, not killed: the store checkpointed its log away.
  auto wal = data / "workspace.db-wal";
  EXPECT_EQ(fs::exists(wal) ? fs::file_size(wal) : 0u, 0u);
}

} // namespace
} // namespace quor
