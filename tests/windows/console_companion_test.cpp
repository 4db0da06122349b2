// quorvel.com, the console companion beside quorvel.exe, makes `quorvel` in cmd behave
// as any command-line tool: cmd picks it for the bare name, waits for the program, gets
// its exit status, and the program's output shows in the console as the text it is,
// Chinese included, whatever the console's code page (here the Chinese system's, 936,
// which it keeps); redirected to a file, the output stays the program's UTF-8 bytes.

#include "core/command_line.hpp"
#include "core/utf16.hpp"
#include "support/child_process.hpp"
#include "support/test_support.hpp"

#include <gtest/gtest.h>

#include <windows.h>

namespace quor {
namespace {

namespace fs = std::filesystem;
using namespace std::chrono_literals;

const fs::path kCompanion = fs::path(QUOR_CONSOLE_COMPANION);

std::string cmdExe() {
  wchar_t system[MAX_PATH];
  GetSystemDirectoryW(system, MAX_PATH);
  return narrow(std::wstring(system) + L"\\cmd.exe");
}

// What the console shows, line after line, trailing blanks dropped.
std::wstring screenText() {
  HANDLE out = CreateFileW(L"CONOUT$", GENERIC_READ | GENERIC_WRITE,
                           FILE_SHARE_READ | FILE_SHARE_WRITE, nullptr, OPEN_EXISTING, 0, nullptr);
  CONSOLE_SCREEN_BUFFER_INFO info{};
  GetConsoleScreenBufferInfo(out, &info);
  std::wstring text;
  for (SHORT row = 0; row <= info.dwCursorPosition.Y; ++row) {
    std::wstring line(static_cast<std::size_t>(info.dwSize.X), L' ');
    DWORD read = 0;
    ReadConsoleOutputCharacterW(out, line.data(), info.dwSize.X, {0, row}, &read);
    line.resize(read);
    line.erase(line.find_last_not_of(L' ') + 1);
    text += line + L"\n";
  }
  CloseHandle(out);
  return text;
}

TEST(ConsoleCompanion, CmdRunsItForTheBareNameAndGetsTheExitStatus) {
  test::TempDir dir;
  auto err = dir.path() / "err.txt";
  // cmd resolves `quorvel` in the companion's folder; an unknown rescue command is a
  // usage error (2), reported on the standard error.
  test::ChildProcess cmd(
      cmdExe(), {"/c", "quorvel", "workspace", "frobnicate"},
      {{"QUOR_DATA_DIR", (dir.path() / "data").string()}, {"PATHEXT", ".COM;.EXE;.BAT;.CMD"}},
      kCompanion.parent_path().string(), err.string());
  EXPECT_EQ(cmd.wait(60s), std::optional<int>(2)) << test::readFile(err);
  EXPECT_NE(test::readFile(err).find("workspace"), std::string::npos) << test::readFile(err);
}

TEST(ConsoleCompanion, OutputRedirectedToAFileStaysUtf8) {
  test::TempDir dir;
  auto out = dir.path() / "out.txt";
  test::ChildProcess cmd(
      cmdExe(), {"/c", "quorvel --version > " + out.string()},
      {{"QUOR_DATA_DIR", (dir.path() / "data").string()}, {"PATHEXT", ".COM;.EXE;.BAT;.CMD"}},
      kCompanion.parent_path().string(), (dir.path() / "err.txt").string());
  EXPECT_EQ(cmd.wait(60s), std::optional<int>(0)) << test::readFile(dir.path() / "err.txt");
  EXPECT_EQ(test::readFile(out).substr(0, 20), "\xE6\xBE\x84\xE7\xAF\x87 Quorvel 1.0.9");
}

TEST(ConsoleCompanion, OutputShowsInAChineseConsoleAndItsCodePageComesBack) {
  FreeConsole();
  ASSERT_TRUE(AllocConsole());
  ASSERT_TRUE(SetConsoleOutputCP(936));
  // No standard streams handed over: the companion writes to this console, as in cmd.
  std::wstring line = commandLineText({kCompanion.string(), "--version"});
  STARTUPINFOW startup{};
  startup.cb = sizeof startup;
  PROCESS_INFORMATION child{};
  ASSERT_TRUE(CreateProcessW(kCompanion.wstring().c_str(), line.data(), nullptr, nullptr, FALSE, 0,
                             nullptr, nullptr, &startup, &child));
  CloseHandle(child.hThread);
  EXPECT_EQ(WaitForSingleObject(child.hProcess, 60'000), WAIT_OBJECT_0);
  DWORD code = 1;
  GetExitCodeProcess(child.hProcess, &code);
  CloseHandle(child.hProcess);
  EXPECT_EQ(code, 0u);
  std::wstring screen = screenText();
  EXPECT_NE(screen.find(L"\u6F84\u7BC7 Quorvel 1.0.9"), std::wstring::npos) << narrow(screen);
  EXPECT_EQ(GetConsoleOutputCP(), 936u);
  FreeConsole();
}

} // namespace
} // namespace quor
