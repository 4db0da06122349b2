/*
 * Opens the file exclusively, so an existing path, even a dangling symbolic link, fails; the
 * descriptor is closed on destruction.
 */
#include "updater/new_file.hpp"

#include <cerrno>
#include <fcntl.h>
#include <unistd.h>

namespace quor::updater {

NewFile::NewFile(const std::filesystem::path &path)
    : handle_(::open(path.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0600)) {}

NewFile::~NewFile() {
  if (handle_ >= 0)
    ::close(static_cast<int>(handle_));
}

bool NewFile::ok() const {
  return handle_ >= 0;
}

bool NewFile::write(const char *p, std::size_t n) {
  while (n > 0) {
    ssize_t put = ::write(static_cast<int>(handle_), p, n);
    // Interrupted before writing a byte: p and n still hold, so the call repeats.
    if (put < 0 && errno == EINTR)
      continue;
    if (put <= 0)
      return false;
    p += put;
    n -= static_cast<std::size_t>(put);
  }
  return true;
}

} // namespace quor::updater
