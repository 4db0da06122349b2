/*
 * Finds Microsoft Edge through the registry and runs it as an app-mode window whose lifetime is
 * followed by a job object. The job and its completion port are set up first; Edge is then started
 * suspended, put in the job and resumed. A detached thread waits on the port and runs the caller's
 * callback when the job has no process left. The returned window object owns the job handle: it
 * recognises Edge's windows by it, and closing it ends what still runs in the job.
 */
#include "core/command_line.hpp"
#include "core/last_error.hpp"
#include "core/log.hpp"
#include "core/utf16.hpp"
#include "shell/win32/browser_window.hpp"

#include <thread>

namespace quor::shell {

namespace {

constexpr const wchar_t *kEdgeAppPath =
    L"SOFTWARE\\Microsoft\\Windows\\CurrentVersion\\App Paths\\msedge.exe";

std::optional<std::filesystem::path> registeredPath(HKEY root) {
  wchar_t value[MAX_PATH * 2];
  // The size is in bytes, not characters: 520 wide characters give 1040. A longer value makes the
  // call fail, and Edge then counts as not registered under this root.
  DWORD size = sizeof value;
  if (RegGetValueW(root, kEdgeAppPath, nullptr, RRF_RT_REG_SZ, nullptr, value, &size) !=
      ERROR_SUCCESS)
    return std::nullopt;
  std::filesystem::path path(value);
  std::error_code ec;
  // A registration can outlive the program it names, so the file itself must exist; the error-code
  // overload turns a file system error into "not found" instead of an exception.
  if (!std::filesystem::is_regular_file(path, ec))
    return std::nullopt;
  return path;
}

// Edge's processes, held in one job: the window is gone when the job's last process ends.
// Closing the job (the host quits first) closes the window with it, as on Linux.
class EdgeWindow : public BrowserWindow {
public:
  explicit EdgeWindow(HANDLE job) : job_(job) {}
  ~EdgeWindow() override { CloseHandle(job_); }

  void show() override {
    // Enumeration stops at the first callback that returns FALSE, so at most one window is raised;
    // `this` travels through the LPARAM because a captureless lambda is needed here.
    EnumWindows(
        [](HWND hwnd, LPARAM self) -> BOOL {
          return reinterpret_cast<EdgeWindow *>(self)->raiseIfOurs(hwnd);
        },
        reinterpret_cast<LPARAM>(this));
  }

  bool handle(UINT, WPARAM, LPARAM) override { return false; }

private:
  BOOL raiseIfOurs(HWND hwnd) {
    // Hidden windows and those with an owner, such as dialogs, are passed over; TRUE keeps the
    // enumeration going.
    if (!IsWindowVisible(hwnd) || GetWindow(hwnd, GW_OWNER))
      return TRUE;
    DWORD pid = 0;
    GetWindowThreadProcessId(hwnd, &pid);
    HANDLE process = OpenProcess(PROCESS_QUERY_LIMITED_INFORMATION, FALSE, pid);
    if (!process)
      return TRUE;
    // Stays FALSE if the query below fails, so such a window is treated as foreign.
    BOOL inJob = FALSE;
    IsProcessInJob(process, job_, &inJob);
    CloseHandle(process);
    if (!inJob)
      return TRUE;
    // Taking the foreground does not restore a minimised window, so that comes first.
    if (IsIconic(hwnd))
      ShowWindow(hwnd, SW_RESTORE);
    SetForegroundWindow(hwnd);
    return FALSE;
  }

  HANDLE job_;
};

} // namespace

std::optional<std::filesystem::path> findEdge() {
  // A user entry whose file is gone does not end the search; the machine's entry is tried next.
  for (HKEY root : {HKEY_CURRENT_USER, HKEY_LOCAL_MACHINE})
    if (auto path = registeredPath(root))
      return path;
  return std::nullopt;
}

std::vector<std::string> edgeArguments(const WindowOptions &options) {
  std::vector<std::string> args{"--app=" + options.url};
  // With a profile folder of its own Edge runs as a separate instance instead of handing the URL
  // to one already running outside the job. An empty folder name leaves the switch out.
  if (!options.profileDir.empty())
    args.push_back("--user-data-dir=" + options.profileDir);
  args.push_back("--no-first-run");
  // A width of 1200 and a height of 800 give `--window-size=1200,800`.
  args.push_back("--window-size=" + std::to_string(options.width) + "," +
                 std::to_string(options.height));
  return args;
}

Result<std::unique_ptr<BrowserWindow>> openEdgeWindow(const std::filesystem::path &edge,
                                                      const WindowOptions &options,
                                                      std::function<void()> closed) {
  HANDLE job = CreateJobObjectW(nullptr, nullptr);
  if (!job)
    return fail(internalError("window: no job object for Edge: " + lastErrorText()));
  JOBOBJECT_EXTENDED_LIMIT_INFORMATION limits{};
  // Makes closing the last job handle end the processes still in the job, which the window's
  // destructor relies on.
  limits.BasicLimitInformation.LimitFlags = JOB_OBJECT_LIMIT_KILL_ON_JOB_CLOSE;
  SetInformationJobObject(job, JobObjectExtendedLimitInformation, &limits, sizeof limits);
  HANDLE port = CreateIoCompletionPort(INVALID_HANDLE_VALUE, nullptr, 0, 1);
  // The job handle doubles as the completion key, by which the watcher knows the job's messages.
  JOBOBJECT_ASSOCIATE_COMPLETION_PORT link{job, port};
  if (!port || !SetInformationJobObject(job, JobObjectAssociateCompletionPortInformation, &link,
                                        sizeof link)) {
    // The error text is taken before the handles are closed, since those calls may replace the
    // thread's last error.
    std::string why = lastErrorText();
    CloseHandle(job);
    if (port)
      CloseHandle(port);
    return fail(internalError("window: cannot watch Edge's processes: " + why));
  }

  std::vector<std::string> args{narrow(edge.wstring())};
  for (auto &a : edgeArguments(options))
    args.push_back(std::move(a));
  // CreateProcessW may write into its command line, so this must be a modifiable string and not a
  // constant.
  std::wstring line = commandLineText(args);
  STARTUPINFOW startup{};
  startup.cb = sizeof startup;
  PROCESS_INFORMATION started{};
  // Suspended until it is in the job, so no process it starts can escape the watch.
  if (!CreateProcessW(edge.c_str(), line.data(), nullptr, nullptr, FALSE,
                      CREATE_SUSPENDED | CREATE_UNICODE_ENVIRONMENT, nullptr, nullptr, &startup,
                      &started)) {
    std::string why = lastErrorText();
    CloseHandle(job);
    CloseHandle(port);
    return fail(internalError("window: cannot start " + narrow(edge.wstring()) + ": " + why));
  }
  if (!AssignProcessToJobObject(job, started.hProcess))
    logLine("window", "Edge could not join its job: " + lastErrorText());
  ResumeThread(started.hThread);
  CloseHandle(started.hThread);
  CloseHandle(started.hProcess);
  logLine("window", "opened in Microsoft Edge (" + narrow(edge.wstring()) + ")");

  // The port stays open for the watcher, which lives as long as the process.
  std::thread([port, job, closed = std::move(closed)] {
    DWORD event = 0;
    ULONG_PTR key = 0;
    LPOVERLAPPED detail = nullptr;
    // For a job's messages the byte count slot carries the message number. Others, such as a
    // process starting or one of several ending, just go round the loop again.
    while (GetQueuedCompletionStatus(port, &event, &key, &detail, INFINITE)) {
      if (reinterpret_cast<HANDLE>(key) == job && event == JOB_OBJECT_MSG_ACTIVE_PROCESS_ZERO) {
        closed();
        return;
      }
    }
  }).detach();
  // Ownership of the job handle passes to the window here; the watcher only compares its value.
  return std::unique_ptr<BrowserWindow>(std::make_unique<EdgeWindow>(job));
}

} // namespace quor::shell
