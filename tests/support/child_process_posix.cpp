/*
 * Runs a program through fork and execve and follows it by its pid. The constructor prepares the
 * arguments and environment, the child sets up its folder, files and signal mask before the exec,
 * and wait() polls until the child ends or time runs out. Once wait() has collected the status,
 * reaped_ stops signal() and the destructor from touching a pid the system may have given to
 * another process.
 */
#include "support/child_process.hpp"

#include <csignal>
#include <fcntl.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <sys/wait.h>
#include <thread>
#include <unistd.h>

namespace quor::test {

ChildProcess::ChildProcess(const std::string &program, const std::vector<std::string> &args,
                           const std::map<std::string, std::string> &env,
                           const std::string &workDir, const std::string &stderrFile,
                           const std::string &stdoutFile, const std::string &stdinFile) {
  std::vector<std::string> envText;
  for (const auto &[k, v] : env)
    envText.push_back(k + "=" + v);
  std::vector<char *> argv, envp;
  argv.push_back(const_cast<char *>(program.c_str()));
  for (const auto &a : args)
    argv.push_back(const_cast<char *>(a.c_str()));
  argv.push_back(nullptr);
  // Pointers are taken only once envText is complete, since growing the vector could move the
  // strings under them.
  for (auto &e : envText)
    envp.push_back(e.data());
  envp.push_back(nullptr);
  pid_ = ::fork();
  // The folder changes first, so relative file names and a relative program path count from
  // workDir. A failed chdir shows up in wait() as 126, a failed exec as 127.
  if (pid_ == 0) {
    if (::chdir(workDir.c_str()) != 0)
      ::_exit(126);
    auto redirect = [](const std::string &file, int flags, int target) {
      if (file.empty())
        return;
      int fd = ::open(file.c_str(), flags, 0600);
      if (fd >= 0) {
        ::dup2(fd, target);
        ::close(fd);
      }
    };
    redirect(stderrFile, O_WRONLY | O_CREAT | O_TRUNC, 2);
    redirect(stdoutFile, O_WRONLY | O_CREAT | O_TRUNC, 1);
    redirect(stdinFile, O_RDONLY, 0);
    // Inherited blocked signals would make SIGTERM unreachable in the child.
    sigset_t none;
    sigemptyset(&none);
    ::sigprocmask(SIG_SETMASK, &none, nullptr);
    ::execve(program.c_str(), argv.data(), envp.data());
    ::_exit(127);
  }
}

ChildProcess::~ChildProcess() {
  // The wait after the kill collects the child, which would otherwise stay as a zombie.
  if (pid_ > 0 && !reaped_) {
    ::kill(pid_, SIGKILL);
    ::waitpid(pid_, nullptr, 0);
  }
}

void ChildProcess::signal(int sig) {
  if (pid_ > 0 && !reaped_)
    ::kill(pid_, sig);
}

std::optional<int> ChildProcess::wait(std::chrono::milliseconds limit) {
  auto until = std::chrono::steady_clock::now() + limit;
  for (;;) {
    int status = 0;
    pid_t r = ::waitpid(pid_, &status, WNOHANG);
    if (r == pid_) {
      reaped_ = true;
      if (WIFEXITED(status))
        return WEXITSTATUS(status);
      if (WIFSIGNALED(status))
        return -WTERMSIG(status);
      return -1;
    }
    // Checked after waitpid, so even a zero limit looks at the child once.
    if (std::chrono::steady_clock::now() >= until)
      return std::nullopt;
    std::this_thread::sleep_for(std::chrono::milliseconds(10));
  }
}

std::uint16_t freePort() {
  int fd = ::socket(AF_INET, SOCK_STREAM, 0);
  sockaddr_in addr{};
  addr.sin_family = AF_INET;
  addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  // Port 0 lets the system choose; getsockname then tells which port it took.
  addr.sin_port = 0;
  ::bind(fd, reinterpret_cast<sockaddr *>(&addr), sizeof addr);
  socklen_t len = sizeof addr;
  ::getsockname(fd, reinterpret_cast<sockaddr *>(&addr), &len);
  ::close(fd);
  return ntohs(addr.sin_port);
}

} // namespace quor::test
