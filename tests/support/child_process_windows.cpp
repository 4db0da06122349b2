/*
 * Runs a program through CreateProcessW and follows it by its process handle. The constructor
 * builds the environment block, command line and standard handles; signal() finds the child's
 * windows by pid, and wait() blocks on the handle. Holding that handle until the destructor keeps
 * Windows from reusing the pid. If the start fails, process_ stays null and the other methods
 * return at once.
 */
#include "support/child_process.hpp"

#include "core/command_line.hpp"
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

} // namespace

ChildProcess::ChildProcess(const std::string &program, const std::vector<std::string> &args,
                           const std::map<std::string, std::string> &env,
                           const std::string &workDir, const std::string &stderrFile,
                           const std::string &stdoutFile, const std::string &stdinFile) {
  std::map<std::string, std::string> all;
  for (const char *name : kSystemVariables)
    if (auto v = getEnv(name); !v.empty())
      all[name] = v;
  // The caller's values come second and so replace a system variable of the same name.
  for (const auto &[k, v] : env)
    all[k] = v;
  // Each entry ends in a NUL and one more NUL ends the block: A=1, NUL, B=2, NUL, NUL.
  std::wstring block;
  for (const auto &[k, v] : all)
    block += widen(k + "=" + v) + L'\0';
  block += L'\0';

  std::vector<std::string> argv{program};
  argv.insert(argv.end(), args.begin(), args.end());
  // Kept in a variable because CreateProcessW may write into the command line it is given.
  std::wstring line = commandLineText(argv);

  // Without the TRUE the child could not inherit the handles opened below.
  SECURITY_ATTRIBUTES inherit{sizeof inherit, nullptr, TRUE};
  // A named file, or NUL when there is none.
  auto open = [&](const std::string &file, bool write) {
    // The test process opens the files itself, so a relative name counts from its own folder, not
    // from workDir. NUL is a device and is opened as existing, even for writing.
    return CreateFileW(file.empty() ? L"NUL" : widen(file).c_str(),
                       write ? GENERIC_WRITE : GENERIC_READ, FILE_SHARE_READ | FILE_SHARE_WRITE,
                       &inherit, write && !file.empty() ? CREATE_ALWAYS : OPEN_EXISTING,
                       FILE_ATTRIBUTE_NORMAL, nullptr);
  };
  HANDLE err = stderrFile.empty() ? INVALID_HANDLE_VALUE : open(stderrFile, true);
  HANDLE out = open(stdoutFile, true);
  HANDLE in = open(stdinFile, false);
  STARTUPINFOW startup{};
  startup.cb = sizeof startup;
  DWORD flags = CREATE_UNICODE_ENVIRONMENT | CREATE_NEW_PROCESS_GROUP;
  if (stderrFile.empty()) {
    flags |= DETACHED_PROCESS; // no console and no standard streams
  } else {
    startup.dwFlags = STARTF_USESTDHANDLES;
    startup.hStdInput = in;
    startup.hStdOutput = out;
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
  // The child has its own copies by now; these are closed whether or not it started.
  for (HANDLE h : {err, out, in})
    if (h != INVALID_HANDLE_VALUE)
      CloseHandle(h);
}

ChildProcess::~ChildProcess() {
  if (!process_)
    return;
  if (!reaped_) {
    TerminateProcess(process_, 1);
    // TerminateProcess returns before the process is gone, so this gives it up to ten seconds to
    // end and let go of its files.
    WaitForSingleObject(process_, 10'000);
  }
  CloseHandle(process_);
}

void ChildProcess::signal(int sig) {
  if (!process_ || reaped_)
    return;
  if (sig != SIGTERM)
    return;
  // As Windows asks a program to end ("taskkill" without /F): WM_CLOSE to each of its
  // top-level windows, hidden ones included.
  EnumWindows(
      [](HWND w, LPARAM p) -> BOOL {
        DWORD owner = 0;
        GetWindowThreadProcessId(w, &owner);
        if (owner == static_cast<DWORD>(p))
          PostMessageW(w, WM_CLOSE, 0, 0);
        // TRUE keeps the enumeration going, as a program may own several windows.
        return TRUE;
      },
      static_cast<LPARAM>(pid_));
}

std::optional<int> ChildProcess::wait(std::chrono::milliseconds limit) {
  if (!process_)
    return -1;
  if (WaitForSingleObject(process_, static_cast<DWORD>(limit.count())) != WAIT_OBJECT_0)
    return std::nullopt;
  reaped_ = true;
  DWORD code = 0;
  GetExitCodeProcess(process_, &code);
  // Codes above the int range turn negative: an access violation, 0xC0000005, comes back as
  // -1073741819.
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
