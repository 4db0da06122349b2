/*
 * Wraps a Windows file handle as a byte stream. openFileReader opens the file and gives the handle
 * to the reader, which closes it when destroyed.
 */
#include "updater/file_reader.hpp"

#include "core/last_error.hpp"

#include <windows.h>

namespace quor::updater {

namespace {

class FileReader : public net::ByteReader {
public:
  FileReader(HANDLE file, std::string path) : file_(file), path_(std::move(path)) {}
  ~FileReader() override { CloseHandle(file_); }
  FileReader(const FileReader &) = delete;
  FileReader &operator=(const FileReader &) = delete;

  Result<std::size_t> read(char *buf, std::size_t n) override {
    DWORD got = 0;
    // ReadFile counts in 32 bits. A plain cast would turn a 5 GiB request into 1 GiB; this asks
    // for the largest count instead, and the caller reads on.
    DWORD want = n > MAXDWORD ? MAXDWORD : static_cast<DWORD>(n);
    if (!ReadFile(file_, buf, want, &got, nullptr))
      return fail(internalError("read " + path_ + ": " + lastErrorText()));
    return static_cast<std::size_t>(got);
  }

private:
  HANDLE file_;
  std::string path_;
};

} // namespace

Result<std::unique_ptr<net::ByteReader>> openFileReader(const std::filesystem::path &path) {
  // While the file is open, others may read, rename or delete it, but not open it for writing.
  HANDLE file = CreateFileW(path.c_str(), GENERIC_READ, FILE_SHARE_READ | FILE_SHARE_DELETE,
                            nullptr, OPEN_EXISTING, FILE_FLAG_SEQUENTIAL_SCAN, nullptr);
  if (file == INVALID_HANDLE_VALUE) {
    auto kind = lastErrorIsNotFound() ? ErrorKind::NotFound : ErrorKind::Internal;
    return fail(Error{kind, 0, "open " + path.string() + ": " + lastErrorText(), {}});
  }
  return std::make_unique<FileReader>(file, path.string());
}

} // namespace quor::updater
