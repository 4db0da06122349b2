/*
 * Writes settings text through POSIX calls so that it is private to its owner and the final path
 * gets complete contents in one step. Missing folders are made first, then a temporary file beside
 * the target is filled, synced and closed, and a rename puts it in place. A failure after the
 * folders exist removes the temporary file and returns the error. JSON records pass through the
 * indenting encoder on their way in, while reading gives back raw text.
 */
#include "desktop/settings_file.hpp"

#include "json/writer.hpp"

#include <cerrno>
#include <fcntl.h>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <sys/stat.h>
#include <system_error>
#include <unistd.h>

namespace quor::desktop {

namespace fs = std::filesystem;

namespace {

void appendIndented(std::string &out, const json::Json &v, std::size_t depth) {
  bool object = v.is_object();
  if ((!object && !v.is_array()) || v.empty()) {
    if (object)
      out += "{}";
    else if (v.is_array())
      out += "[]";
    else
      json::appendValue(out, v);
    return;
  }
  out += object ? "{\n" : "[\n";
  bool first = true;
  for (const auto &item : v.items()) {
    if (!first)
      out += ",\n";
    first = false;
    // For {"a":[1]} this puts "a" after 2 spaces and 1 after 4; the closing ] then gets 2 and the
    // last } none.
    out.append(2 * (depth + 1), ' ');
    if (object) {
      json::appendString(out, item.key());
      out += ": ";
    }
    appendIndented(out, item.value(), depth + 1);
  }
  out += '\n';
  out.append(2 * depth, ' ');
  out += object ? '}' : ']';
}

Error systemError(std::string_view op, const std::string &path, int code) {
  return internalError(std::string(op) + " " + path + ": " + std::generic_category().message(code));
}

// Each missing folder from the top down, owner-only; existing ones are left as they are.
Result<void> makePrivateDirs(const fs::path &dir) {
  std::error_code ec;
  // The empty path ends the recursion for a relative path such as "a/b", whose parents run out.
  if (dir.empty() || fs::is_directory(dir, ec))
    return {};
  if (auto r = makePrivateDirs(dir.parent_path()); !r)
    return r;
  if (::mkdir(dir.c_str(), 0700) == 0)
    return {};
  int code = errno;
  // Another process may have created the folder between the test above and mkdir; that counts as
  // success. EEXIST on something that is no folder is reported as ENOTDIR below.
  if (code == EEXIST && fs::is_directory(dir, ec))
    return {};
  return fail(systemError("mkdir", dir.string(), code == EEXIST ? ENOTDIR : code));
}

Result<void> writeAll(int fd, std::string_view bytes, const std::string &path) {
  while (!bytes.empty()) {
    ssize_t n = ::write(fd, bytes.data(), bytes.size());
    if (n < 0 && errno == EINTR)
      continue;
    if (n < 0)
      return fail(systemError("write", path, errno));
    // write may take only a part: with 10 bytes and a return of 4, the loop goes on with the
    // remaining 6.
    bytes.remove_prefix(static_cast<std::size_t>(n));
  }
  return {};
}

// The temporary file gets 0600 even when a stale one with wider permissions was left
// behind: it may hold a key. Its contents reach the disk before the rename.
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
  // The descriptor is closed even after a failure, but a close error is kept only when nothing
  // failed earlier.
  if (::close(fd) != 0 && r)
    r = fail(systemError("close", path, errno));
  return r;
}

} // namespace

std::string encodeIndented(const json::Json &value) {
  std::string out;
  appendIndented(out, value, 0);
  return out;
}

Result<void> writeSecretFile(const std::string &path, const json::Json &record) {
  return writePrivateFileAtomically(path, encodeIndented(record));
}

Result<void> writePrivateFileAtomically(const std::string &path, std::string_view text) {
  if (auto r = makePrivateDirs(fs::path(path).parent_path()); !r)
    return r;
  std::string tmp = path + ".tmp";
  if (auto r = writePrivateFile(tmp, text); !r) {
    ::unlink(tmp.c_str());
    return r;
  }
  if (::rename(tmp.c_str(), path.c_str()) != 0) {
    // Saved first, because unlink can overwrite errno.
    int code = errno;
    ::unlink(tmp.c_str());
    return fail(
        internalError("rename " + tmp + " " + path + ": " + std::generic_category().message(code)));
  }
  return {};
}

Result<std::string> readSettingsFile(const std::string &path) {
  std::ifstream in(path, std::ios::binary);
  if (!in)
    return fail(internalError("open " + path + ": cannot read"));
  std::ostringstream data;
  // An empty file sets the failbit on data, not on in, so it reads as an empty string and not as
  // an error.
  data << in.rdbuf();
  if (in.bad())
    return fail(internalError("read " + path + ": failed"));
  return data.str();
}

} // namespace quor::desktop
