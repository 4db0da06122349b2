#include "support/child_process.hpp"

#include "core/environment.hpp"
#include "core/utf16.hpp"

#include <windows.h>
#include <winsock2.h>

#include <csignal>

namespace quor::test {

namespace {

// What any Windows program needs to start (Winsock, for one, reads SystemRoot); the
// caller's environment adds to these.
constexpr const char *kSystemVariables[] = {"SystemRoot", "windir", "SystemDrive",
                                            "TEMP",       "TMP",    "USERPROFILE"};

std::wstring quoted(const std::string &arg) {
  std::wstring out = L"\"";
  for (wchar_t c : widen(arg)) {
    if (c == L'"')
      out += L'\\';
    out += c;
  }
  return out + L"\"";
}

} // namespace

ChildProcess::ChildProcess(const std::string &program, const std::vector<std::string> &args,
                           const std::map<std::string, std::string> &env,
                           const std::string &workDir, const std::string &stderrFile) {
  std::map<std::string, std::string> all;
  for (const char *name : kSystemVariables)
    if (auto v = getEnv(name); !v.empty())
      all[name] = v;
  for (const auto &[k, v] : env)
    all[k] = v;
  std::wstring block;
  for (const auto &[k, v] : all)
    block += widen(k + "=" + v) + L'\0';
  block += L'\0';

  std::wstring line = quoted(program);
  for (const auto &a : args)
    line += L" " + quoted(a);

  SECURITY_ATTRIBUTES inherit{sizeof inherit, nullptr, TRUE};
  HANDLE err = stderrFile.empty()
                   ? INVALID_HANDLE_VALUE
                   : CreateFileW(widen(stderrFile).c_str(), GENERIC_WRITE, FILE_SHARE_READ,
                                 &inherit, CREATE_ALWAYS, FILE_ATTRIBUTE_NORMAL, nullptr);
  HANDLE nul =
      CreateFileW(L"NUL", GENERIC_READ | GENERIC_WRITE, 0, &inherit, OPEN_EXISTING, 0, nullptr);
  STARTUPINFOW startup{};
  startup.cb = sizeof startup;
  DWORD flags = CREATE_UNICODE_ENVIRONMENT | CREATE_NEW_PROCESS_GROUP;
  if (stderrFile.empty()) {
    flags |= DETACHED_PROCESS; // no console and no standard streams
  } else {
    startup.dwFlags = STARTF_USESTDHANDLES;
    startup.hStdInput = nul;
    startup.hStdOutput = nul;
    startup.hStdError = err;
  }
  PROCESS_INFORMATION started{};
  std::wstring dir = widen(workDir);
  if (CreateProcessW(widen(program).c_str(), line.data(), nullptr, nullptr, !stderrFile.empty(),
                     flags, block.data(), dir.c_str(), &startup, &started)) {
    CloseHandle(started.hThread);
    process_ = started.hProcess;
    pid_ = static_cast<pid_t>(started.dwProcessId);
  }
  if (err != INVALID_HANDLE_VALUE)
    CloseHandle(err);
  if (nul != INVALID_HANDLE_VALUE)
    CloseHandle(nul);
}

ChildProcess::~ChildProcess() {
  if (!process_)
    return;
  if (!reaped_) {
    TerminateProcess(process_, 1);
    WaitForSingleObject(process_, 10'000);
  }
  CloseHandle(process_);
}

void ChildProcess::signal(int sig) {
  if (process_ && !reaped_ && (sig == SIGTERM || sig == SIGINT))
    GenerateConsoleCtrlEvent(CTRL_BREAK_EVENT, static_cast<DWORD>(pid_));
}

std::optional<int> ChildProcess::wait(std::chrono::milliseconds limit) {
  if (!process_)
    return -1;
  if (WaitForSingleObject(process_, static_cast<DWORD>(limit.count())) != WAIT_OBJECT_0)
    return std::nullopt;
  reaped_ = true;
  DWORD code = 0;
  GetExitCodeProcess(process_, &code);
  return static_cast<int>(code);
}

std::uint16_t freePort() {
  SOCKET fd = ::socket(AF_INET, SOCK_STREAM, 0);
  sockaddr_in addr{};
  addr.sin_family = AF_INET;
  addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  addr.sin_port = 0;
  ::bind(fd, reinterpret_cast<sockaddr *>(&addr), sizeof addr);
  int len = sizeof addr;
  ::getsockname(fd, reinterpret_cast<sockaddr *>(&addr), &len);
  ::closesocket(fd);
  return ntohs(addr.sin_port);
}

} // namespace quor::test
