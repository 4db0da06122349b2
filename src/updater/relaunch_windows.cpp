/*
 * Starts the new program while this one still runs and makes it wait for this one's end. The two
 * sides meet through an environment variable: startAfterExit() sets it just long enough for the
 * child to inherit it, and waitForPredecessor(), in the child, takes it out and waits on the
 * process it names.
 */
#include "updater/relaunch.hpp"

#include "core/command_line.hpp"
#include "core/last_error.hpp"
#include "core/utf16.hpp"

#include <windows.h>

#include <cstdlib>

namespace quor::updater {

namespace {

// Names the process to wait for: "<process id>:<creation time>". The time tells that
// process from a later one that happens to get the same id.
constexpr const wchar_t *kPredecessorVariable = L"QUOR_RELAUNCH_AFTER";
constexpr DWORD kLongestWaitMs = 60'000;

std::uint64_t creationTime(HANDLE process) {
  FILETIME created{}, exited{}, kernel{}, user{};
  if (!GetProcessTimes(process, &created, &exited, &kernel, &user))
    return 0;
  return (static_cast<std::uint64_t>(created.dwHighDateTime) << 32) | created.dwLowDateTime;
}

} // namespace

Result<void> startAfterExit(const std::string &program, const std::vector<std::string> &args) {
  std::wstring line = commandLineText(args);
  std::wstring self = std::to_wstring(GetCurrentProcessId()) + L":" +
                      std::to_wstring(creationTime(GetCurrentProcess()));
  SetEnvironmentVariableW(kPredecessorVariable, self.c_str());
  STARTUPINFOW startup{};
  startup.cb = sizeof startup;
  PROCESS_INFORMATION started{};
  std::wstring path = widen(program);
  // CreateProcessW may write into the command line, hence the mutable buffer. The null environment
  // passes on this process's own, variable included.
  BOOL ok = CreateProcessW(path.c_str(), line.data(), nullptr, nullptr, FALSE, 0, nullptr, nullptr,
                           &startup, &started);
  SetEnvironmentVariableW(kPredecessorVariable, nullptr);
  if (!ok)
    return fail(internalError("relaunch " + program + ": " + lastErrorText()));
  CloseHandle(started.hThread);
  CloseHandle(started.hProcess);
  return {};
}

void waitForPredecessor() {
  wchar_t value[64];
  DWORD n = GetEnvironmentVariableW(kPredecessorVariable, value, 64);
  // 0 means unset or empty; 64 or more is the size needed when the value does not fit.
  if (n == 0 || n >= 64)
    return;
  // Removed so that programs started from here do not inherit it.
  SetEnvironmentVariableW(kPredecessorVariable, nullptr);
  wchar_t *rest = nullptr;
  auto pid = static_cast<DWORD>(std::wcstoul(value, &rest, 10));
  if (*rest != L':')
    return;
  std::uint64_t created = std::wcstoull(rest + 1, nullptr, 10);
  HANDLE process = OpenProcess(SYNCHRONIZE | PROCESS_QUERY_LIMITED_INFORMATION, FALSE, pid);
  if (!process)
    return; // already gone
  // The open handle keeps the id from being reused, so the match holds during the wait.
  if (creationTime(process) == created)
    WaitForSingleObject(process, kLongestWaitMs);
  CloseHandle(process);
}

} // namespace quor::updater
