/*
 * Makes owner-only folders and files with POSIX calls and reports a failure with the operation,
 * the path and the system's message. To replace a file whole, a caller writes the new bytes to
 * another path with writePrivateFile and then moves that over the old file with replaceFile.
 */
#include "desktop/settings/private_file.hpp"

#include <cerrno>
#include <cstdio>
#include <fcntl.h>
#include <sys/stat.h>
#include <system_error>
#include <unistd.h>

namespace quor::desktop {

namespace fs = std::filesystem;

namespace {

Error systemError(std::string_view op, const std::string &path, int code) {
  return internalError(std::string(op) + " " + path + ": " + std::generic_category().message(code));
}

Result<void> writeAll(int fd, std::string_view bytes, const std::string &path) {
  while (!bytes.empty()) {
    ssize_t n = ::write(fd, bytes.data(), bytes.size());
    if (n < 0 && errno == EINTR)
      continue;
    if (n < 0)
      return fail(systemError("write", path, errno));
    // A write may take only part: of 10 bytes with 4 written, the loop goes on with the last 6.
    bytes.remove_prefix(static_cast<std::size_t>(n));
  }
  return {};
}

} // namespace

Result<void> makePrivateDirs(const fs::path &dir) {
  std::error_code ec;
  if (dir.empty() || fs::is_directory(dir, ec))
    return {};
  if (auto r = makePrivateDirs(dir.parent_path()); !r)
    return r;
  if (::mkdir(dir.c_str(), 0700) == 0)
    return {};
  // Kept at once, since is_directory may overwrite errno. EEXIST with a folder in place means it
  // was made between the check above and mkdir, which counts as success.
  int code = errno;
  if (code == EEXIST && fs::is_directory(dir, ec))
    return {};
  return fail(systemError("mkdir", dir.string(), code == EEXIST ? ENOTDIR : code));
}

// 0600 even when a stale file with wider permissions was left behind.
Result<void> writePrivateFile(const std::string &path, std::string_view bytes) {
  int fd = ::open(path.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0600);
  if (fd < 0)
    return fail(systemError("open", path, errno));
  Result<void> r;
  if (::fchmod(fd, 0600) != 0)
    r = fail(systemError("chmod", path, errno));
  if (r)
    r = writeAll(fd, bytes, path);
  if (r && ::fsync(fd) != 0)
    r = fail(systemError("sync", path, errno));
  // Closes the file whatever happened above; an earlier error is kept over one from close.
  if (::close(fd) != 0 && r)
    r = fail(systemError("close", path, errno));
  return r;
}

Result<void> replaceFile(const std::string &from, const std::string &to) {
  if (::rename(from.c_str(), to.c_str()) != 0)
    return fail(
        internalError("rename " + from + " " + to + ": " + std::generic_category().message(errno)));
  return {};
}

// A failure is ignored, a missing file included.
void removeFile(const std::string &path) {
  ::unlink(path.c_str());
}

} // namespace quor::desktop
