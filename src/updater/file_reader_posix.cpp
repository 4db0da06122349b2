/*
 * Wraps a POSIX file descriptor as a byte stream. openFileReader opens the file and passes the
 * descriptor to the reader, which owns it and closes it when destroyed.
 */
#include "updater/file_reader.hpp"

#include <cerrno>
#include <cstring>
#include <fcntl.h>
#include <unistd.h>

namespace quor::updater {

namespace {

class FileReader : public net::ByteReader {
public:
  FileReader(int fd, std::string path) : fd_(fd), path_(std::move(path)) {}
  ~FileReader() override { ::close(fd_); }
  // A copy would close the same descriptor a second time.
  FileReader(const FileReader &) = delete;
  FileReader &operator=(const FileReader &) = delete;

  Result<std::size_t> read(char *buf, std::size_t n) override {
    for (;;) {
      ssize_t got = ::read(fd_, buf, n);
      // Zero means the end of the file and is passed on as such.
      if (got >= 0)
        return static_cast<std::size_t>(got);
      // A signal that arrives before any byte is read gives EINTR; the read is simply repeated.
      if (errno != EINTR)
        return fail(internalError("read " + path_ + ": " + std::strerror(errno)));
    }
  }

private:
  int fd_;
  std::string path_;
};

} // namespace

Result<std::unique_ptr<net::ByteReader>> openFileReader(const std::filesystem::path &path) {
  int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
  if (fd < 0) {
    auto kind = errno == ENOENT ? ErrorKind::NotFound : ErrorKind::Internal;
    return fail(Error{kind, 0, "open " + path.string() + ": " + std::strerror(errno), {}});
  }
  return std::make_unique<FileReader>(fd, path.string());
}

} // namespace quor::updater
