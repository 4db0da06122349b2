#pragma once
// Starts a program as a child process with a chosen environment and working folder,
// its standard error sent to a file, and waits for it with a time limit.

#include <chrono>
#include <map>
#include <optional>
#include <string>
#include <sys/types.h>
#include <vector>

namespace quor::test {

class ChildProcess {
public:
  // `env` replaces the whole environment. Standard input and output stay the test's own
  // unless files are named for them (on Windows they are NUL then). On Windows an empty
  // `stderrFile` starts the program without a console and without standard streams.
  ChildProcess(const std::string &program, const std::vector<std::string> &args,
               const std::map<std::string, std::string> &env, const std::string &workDir,
               const std::string &stderrFile, const std::string &stdoutFile = "",
               const std::string &stdinFile = "");
  ~ChildProcess(); // kills a child still running
  pid_t pid() const { return pid_; }
  // SIGTERM or SIGINT. On Windows only SIGTERM, sent as WM_CLOSE to the child's top-level
  // windows (a console's Ctrl+C reaches only a child sharing it: console_events_test).
  void signal(int sig);
  // The exit status, or nothing when it still runs after `limit` (or died by a signal:
  // then -signal).
  std::optional<int> wait(std::chrono::milliseconds limit);

private:
  pid_t pid_ = -1;
  bool reaped_ = false;
  void *process_ = nullptr; // Windows: the process handle
};

// A loopback port that was free a moment ago.
std::uint16_t freePort();

} // namespace quor::test
