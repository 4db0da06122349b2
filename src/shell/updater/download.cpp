/*
 * Streams an archive into a new file and hashes the same bytes on the way, so the digest needs no
 * second read. The context is checked before each read, and the length both during and after the
 * stream. After an error, what was written so far remains at `path`.
 */
#include "shell/updater/download.hpp"

#include <cerrno>
#include <cstring>
#include <fcntl.h>
#include <unistd.h>
#include <vector>

namespace quor::shell {

namespace {

constexpr std::size_t kPiece = 64 * 1024;

class OutFile {
public:
  // O_EXCL turns an existing file or symbolic link at the path into an error instead of writing
  // through it.
  explicit OutFile(const std::filesystem::path &path)
      : fd_(::open(path.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0600)) {}
  ~OutFile() {
    if (fd_ >= 0)
      ::close(fd_);
  }
  OutFile(const OutFile &) = delete;
  OutFile &operator=(const OutFile &) = delete;
  bool ok() const { return fd_ >= 0; }
  // One call may take only a part: after 10,000 of 65,536 bytes the loop goes on with the other
  // 55,536.
  bool write(const char *p, std::size_t n) {
    while (n > 0) {
      ssize_t put = ::write(fd_, p, n);
      if (put < 0 && errno == EINTR)
        continue;
      if (put <= 0)
        return false;
      p += put;
      n -= static_cast<std::size_t>(put);
    }
    return true;
  }

private:
  int fd_;
};

Error sizeError(std::string text) {
  return Error{ErrorKind::Invalid, 0, std::move(text), {}};
}

} // namespace

Result<Digest> downloadExact(net::ByteReader &reader, std::int64_t size,
                             const std::filesystem::path &path, const net::Context &ctx) {
  OutFile out(path);
  if (!out.ok())
    return fail(internalError("create " + path.string() + ": " + std::strerror(errno)));
  DigestBuilder digest;
  std::vector<char> buf(kPiece);
  std::int64_t total = 0;
  for (;;) {
    if (auto e = ctx.err())
      return fail(*e);
    auto got = reader.read(buf.data(), buf.size());
    if (!got)
      return fail(got.error());
    if (*got == 0)
      break;
    total += static_cast<std::int64_t>(*got);
    // Stops before the surplus piece is hashed or written: with a size of 100,000, a second full
    // piece makes 131,072 and fails.
    if (total > size)
      return fail(
          sizeError("archive is longer than its size of " + std::to_string(size) + " bytes"));
    digest.add({buf.data(), *got});
    if (!out.write(buf.data(), *got))
      return fail(internalError("write " + path.string() + ": " + std::strerror(errno)));
  }
  if (total != size)
    return fail(
        sizeError("archive is " + std::to_string(total) + " bytes, not " + std::to_string(size)));
  return digest.finish();
}

} // namespace quor::shell
