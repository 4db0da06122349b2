// quorvel.com: the console companion of the windowed quorvel.exe beside it. Typed as
// `quorvel` in cmd or PowerShell it is found before the .exe (.COM comes first in
// PATHEXT) and behaves as any command-line tool: it runs quorvel.exe with the same
// arguments on this console's streams, waits for it, and ends with its exit status. A
// windowed program alone would hand the prompt back at once and lose its status.
//
// The program writes UTF-8; the console shows it as such while the program runs, and
// gets its own code page back afterwards. Ctrl+C, Ctrl+Break and closing the console
// reach the program as the request to close that ends it cleanly.

#include <windows.h>

#include <string>

namespace {

HANDLE child = nullptr;
DWORD childId = 0;

BOOL CALLBACK askToClose(HWND window, LPARAM asked) {
  DWORD pid = 0;
  GetWindowThreadProcessId(window, &pid);
  if (pid == childId && PostMessageW(window, WM_CLOSE, 0, 0))
    ++*reinterpret_cast<int *>(asked);
  return TRUE;
}

// The program is windowed and not attached to this console, so console events miss it:
// they become the WM_CLOSE its windows answer with an orderly end. A rescue command has
// no window; it ends as a console program does on Ctrl+C (its writes are transactions).
BOOL WINAPI onConsoleEvent(DWORD event) {
  if (!child)
    return TRUE;
  int asked = 0;
  EnumWindows(askToClose, reinterpret_cast<LPARAM>(&asked));
  if (asked == 0)
    TerminateProcess(child, STATUS_CONTROL_C_EXIT);
  // The system ends this process once the handler returns from a close, log-off or
  // shutdown: wait for the program's end first, within the time the system allows.
  if (event != CTRL_C_EVENT && event != CTRL_BREAK_EVENT)
    WaitForSingleObject(child, 4500);
  return TRUE;
}

// This program's command line without its own name (as the C runtime reads argv[0]).
const wchar_t *argumentsOf(const wchar_t *line) {
  if (*line == L'"') {
    ++line;
    while (*line && *line != L'"')
      ++line;
    if (*line)
      ++line;
  } else {
    while (*line && *line != L' ' && *line != L'\t')
      ++line;
  }
  return line;
}

HANDLE inheritable(DWORD which) {
  HANDLE h = GetStdHandle(which);
  if (h && h != INVALID_HANDLE_VALUE)
    SetHandleInformation(h, HANDLE_FLAG_INHERIT, HANDLE_FLAG_INHERIT);
  return h;
}

void say(const wchar_t *text) {
  DWORD written = 0;
  HANDLE err = GetStdHandle(STD_ERROR_HANDLE);
  if (!WriteConsoleW(err, text, lstrlenW(text), &written, nullptr)) {
    int n = WideCharToMultiByte(CP_UTF8, 0, text, -1, nullptr, 0, nullptr, nullptr);
    std::string bytes(static_cast<std::size_t>(n > 0 ? n - 1 : 0), '\0');
    WideCharToMultiByte(CP_UTF8, 0, text, -1, bytes.data(), n, nullptr, nullptr);
    WriteFile(err, bytes.data(), static_cast<DWORD>(bytes.size()), &written, nullptr);
  }
}

} // namespace

int wmain() {
  wchar_t self[MAX_PATH];
  DWORD len = GetModuleFileNameW(nullptr, self, MAX_PATH);
  if (len == 0 || len >= MAX_PATH)
    return 1;
  std::wstring program(self, len);
  program.replace(program.find_last_of(L'.'), std::wstring::npos, L".exe");
  std::wstring line = L"\"" + program + L"\"" + argumentsOf(GetCommandLineW());

  STARTUPINFOW startup{};
  startup.cb = sizeof startup;
  startup.dwFlags = STARTF_USESTDHANDLES;
  startup.hStdInput = inheritable(STD_INPUT_HANDLE);
  startup.hStdOutput = inheritable(STD_OUTPUT_HANDLE);
  startup.hStdError = inheritable(STD_ERROR_HANDLE);

  UINT codePage = GetConsoleOutputCP(); // 0 without a console
  if (codePage)
    SetConsoleOutputCP(CP_UTF8);
  SetConsoleCtrlHandler(onConsoleEvent, TRUE);

  PROCESS_INFORMATION started{};
  if (!CreateProcessW(program.c_str(), line.data(), nullptr, nullptr, TRUE, 0, nullptr, nullptr,
                      &startup, &started)) {
    if (codePage)
      SetConsoleOutputCP(codePage);
    say((L"quorvel: cannot start " + program + L"\r\n").c_str());
    return 1;
  }
  CloseHandle(started.hThread);
  childId = started.dwProcessId;
  child = started.hProcess;
  WaitForSingleObject(child, INFINITE);
  DWORD status = 1;
  GetExitCodeProcess(child, &status);
  if (codePage)
    SetConsoleOutputCP(codePage);
  return static_cast<int>(status);
}
