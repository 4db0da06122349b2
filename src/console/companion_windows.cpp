// quorvel.com: the console companion of the windowed quorvel.exe beside it. Typed as
// `quorvel` in cmd or PowerShell it is found before the .exe (.COM comes first in
// PATHEXT) and behaves as any command-line tool: it runs quorvel.exe with the same
// arguments on this console's streams, waits for it, and ends with its exit status. A
// windowed program alone would hand the prompt back at once and lose its status.
//
// The program writes UTF-8. Handed a console directly, those bytes would be shown in
// the console's code page (936 on a Chinese system, and some consoles decode them a byte
// at a time whatever the code page), so its output to a console comes through a pipe
// and is written as text with WriteConsoleW; output redirected to a file or a pipe is
// handed over as it is, and stays UTF-8. The console's code page is never touched.
// Ctrl+C, Ctrl+Break and closing the console reach the program as the request to close
// that ends it cleanly.

#include "console/utf8_boundary.hpp"

#include <windows.h>

#include <string>
#include <vector>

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

HANDLE inheritable(HANDLE h) {
  if (h && h != INVALID_HANDLE_VALUE)
    SetHandleInformation(h, HANDLE_FLAG_INHERIT, HANDLE_FLAG_INHERIT);
  return h;
}

bool isConsole(HANDLE h) {
  DWORD mode = 0;
  return h && h != INVALID_HANDLE_VALUE && GetConsoleMode(h, &mode);
}

void writeText(HANDLE console, std::string_view utf8) {
  if (utf8.empty())
    return;
  int n = MultiByteToWideChar(CP_UTF8, 0, utf8.data(), static_cast<int>(utf8.size()), nullptr, 0);
  std::wstring text(static_cast<std::size_t>(n), L'\0');
  MultiByteToWideChar(CP_UTF8, 0, utf8.data(), static_cast<int>(utf8.size()), text.data(), n);
  DWORD written = 0;
  WriteConsoleW(console, text.data(), static_cast<DWORD>(text.size()), &written, nullptr);
}

// One of the program's output streams bound for a console: the program gets the pipe's
// writing end, and a thread of ours writes what arrives onto the console as text.
struct ConsoleRelay {
  HANDLE console = nullptr;
  HANDLE reading = nullptr;
  HANDLE writing = nullptr;
  HANDLE thread = nullptr;
};

DWORD WINAPI relay(void *param) {
  auto *r = static_cast<ConsoleRelay *>(param);
  std::string pending;
  char piece[4096];
  DWORD got = 0;
  while (ReadFile(r->reading, piece, sizeof piece, &got, nullptr) && got > 0) {
    pending.append(piece, got);
    std::size_t complete = quor::console::completeUtf8Length(pending);
    writeText(r->console, std::string_view(pending).substr(0, complete));
    pending.erase(0, complete);
  }
  writeText(r->console, pending); // a character cut off at the end shows as a replacement
  return 0;
}

// The handle the program gets for the stream `which`: the console's own handle is
// replaced by a relay's pipe, anything else is handed over unchanged.
HANDLE streamFor(DWORD which, std::vector<ConsoleRelay> &relays) {
  HANDLE h = GetStdHandle(which);
  if (!isConsole(h))
    return inheritable(h);
  SECURITY_ATTRIBUTES inherit{sizeof inherit, nullptr, TRUE};
  ConsoleRelay r{h, nullptr, nullptr, nullptr};
  if (!CreatePipe(&r.reading, &r.writing, &inherit, 0))
    return inheritable(h);
  SetHandleInformation(r.reading, HANDLE_FLAG_INHERIT, 0);
  relays.push_back(r);
  return r.writing;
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

  // Reserved before the pipes are made: the relay threads hold pointers into it.
  std::vector<ConsoleRelay> relays;
  relays.reserve(2);
  STARTUPINFOW startup{};
  startup.cb = sizeof startup;
  startup.dwFlags = STARTF_USESTDHANDLES;
  startup.hStdInput = inheritable(GetStdHandle(STD_INPUT_HANDLE));
  startup.hStdOutput = streamFor(STD_OUTPUT_HANDLE, relays);
  startup.hStdError = streamFor(STD_ERROR_HANDLE, relays);
  SetConsoleCtrlHandler(onConsoleEvent, TRUE);

  PROCESS_INFORMATION started{};
  bool ok = CreateProcessW(program.c_str(), line.data(), nullptr, nullptr, TRUE, 0, nullptr,
                           nullptr, &startup, &started);
  // Only the program holds the pipes' writing ends now, so a relay's read ends when the
  // program (and whatever it started with its streams) has ended.
  std::vector<HANDLE> threads;
  for (auto &r : relays) {
    CloseHandle(r.writing);
    if (ok)
      if (HANDLE t = CreateThread(nullptr, 0, relay, &r, 0, nullptr))
        threads.push_back(t);
  }
  if (!ok) {
    say((L"quorvel: cannot start " + program + L"\r\n").c_str());
    return 1;
  }
  CloseHandle(started.hThread);
  childId = started.dwProcessId;
  child = started.hProcess;
  WaitForSingleObject(child, INFINITE);
  DWORD status = 1;
  GetExitCodeProcess(child, &status);
  // The program's last words are shown before the prompt comes back; a process it left
  // running with its streams does not hold the prompt for long.
  if (!threads.empty())
    WaitForMultipleObjects(static_cast<DWORD>(threads.size()), threads.data(), TRUE, 2000);
  return static_cast<int>(status);
}
