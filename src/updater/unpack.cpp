/*
 * Unpacks a gzip-compressed tar into a folder, refusing entries whose path or link leads out of
 * it. Each entry goes through placeEntry(), which checks it and rewrites its path to lie under the
 * target, and is then written with its data. Symbolic links are judged by their text before
 * writing and again on disk when everything is there. The first failure ends the run and leaves in
 * the target what was already written.
 */
#include "updater/unpack.hpp"

#include "core/file_name.hpp"
#include "core/path.hpp"
#include "updater/archive_paths.hpp"

#include <memory>
#include <optional>
#include <string>
#include <vector>

namespace quor::updater {

namespace {

namespace fs = std::filesystem;

constexpr std::size_t kReadBlock = 64 * 1024;

struct ReadCloser {
  const ArchiveApi *la;
  void operator()(archive *a) const { la->read_free(a); }
};
struct WriteCloser {
  const ArchiveApi *la;
  void operator()(archive *a) const { la->write_free(a); }
};

Error unpackError(std::string text) {
  return invalidError("unpack: " + std::move(text));
}

Error archiveError(const ArchiveApi &la, archive *a) {
  const char *text = la.error_string(a);
  return unpackError(text != nullptr ? text : "unknown archive error");
}

Error refused(std::string_view name, std::string_view why) {
  return unpackError("refused entry \"" + std::string(name) + "\": " + std::string(why));
}

// Drops empty and "." segments but keeps "..": "./a//b/../c" gives a, b, .., c. The views point
// into `path`, whose text must outlive them.
std::vector<std::string_view> segments(std::string_view path) {
  std::vector<std::string_view> out;
  while (!path.empty()) {
    auto slash = path.find('/');
    auto seg = path.substr(0, slash);
    if (!seg.empty() && seg != ".")
      out.push_back(seg);
    if (slash == std::string_view::npos)
      break;
    path.remove_prefix(slash + 1);
  }
  return out;
}

// The entry's path without leading "./", or nothing for the archive's root itself.
std::optional<std::string> relativeName(std::string_view name) {
  auto segs = segments(name);
  if (segs.empty())
    return std::nullopt;
  std::string out;
  for (auto s : segs) {
    if (!out.empty())
      out += '/';
    out.append(s);
  }
  return out;
}

// Whether a link at `entry` pointing to `target` stays inside the folder, taken by the
// text alone; links that chain through other links are checked on disk afterwards.
bool linkStaysInside(std::string_view entry, std::string_view target) {
  if (target.empty() || target.starts_with('/') || target.find('\\') != std::string_view::npos)
    return false;
  // Walks from the link's own folder. For "lib/x" to "../bin/y", `at` goes from lib to empty to
  // bin/y, which is inside; "../../y" meets its second ".." with nothing left and is refused.
  // `entry` needs at least one segment for pop_back(), which relativeName() ensures.
  auto at = segments(entry);
  at.pop_back(); // the link's own name
  for (auto seg : segments(target)) {
    if (seg != "..") {
      at.push_back(seg);
    } else if (at.empty()) {
      return false;
    } else {
      at.pop_back();
    }
  }
  return true;
}

// Every link under `root`, followed to its end, must end inside `root`.
Result<void> checkLinksOnDisk(const fs::path &root) {
  std::error_code ec;
  // The closing slash keeps siblings out: for the root /a/new, /a/newer/x must not count as
  // inside.
  std::string inside = root.string() + "/";
  for (auto it = fs::recursive_directory_iterator(root, ec); !ec && it != fs::end(it);
       it.increment(ec)) {
    // The iterator does not enter linked folders by default, so links show up as entries and a
    // loop of links cannot trap the walk.
    if (!it->is_symlink(ec))
      continue;
    auto resolved = fs::weakly_canonical(it->path(), ec);
    if (ec || !resolved.string().starts_with(inside))
      return fail(refused(it->path().lexically_relative(root).string(), "link leads outside"));
  }
  // A read error ends the loop just as reaching the end does; only `ec` tells them apart.
  if (ec)
    return fail(unpackError(root.string() + ": " + ec.message()));
  return {};
}

Result<void> copyData(const ArchiveApi &la, archive *in, archive *out) {
  const void *block = nullptr;
  size_t size = 0;
  la_int64_t offset = 0;
  for (;;) {
    // The block belongs to the reader and lasts until the next read. Its offset is passed on, so
    // gaps in a sparse file keep their place.
    int r = la.read_data_block(in, &block, &size, &offset);
    if (r == ARCHIVE_EOF)
      return {};
    // Result codes fall as severity grows, so this lets warnings pass and stops at failures.
    if (r < ARCHIVE_WARN)
      return fail(archiveError(la, in));
    if (la.write_data_block(out, block, size, offset) < ARCHIVE_WARN)
      return fail(archiveError(la, out));
  }
}

// Checks one entry and points it into `target`; nothing for the root entry.
Result<bool> placeEntry(const ArchiveApi &la, archive_entry *entry, const fs::path &target) {
  const char *raw = entryName(la, entry);
  if (raw == nullptr)
    return fail(unpackError("entry without a usable name"));
  std::string_view name(raw);
  if (!isContainedPath(name))
    return fail(refused(name, "path leaves the folder"));
  auto rel = relativeName(name);
  // An entry such as "./" names the target folder itself, which needs no writing.
  if (!rel)
    return false;

  // A hard link names another entry from the archive's root, so it must pass the same test as an
  // entry path and be moved under `target` too. A symbolic link's text is relative to its own
  // folder and stays as it is.
  if (const char *hard = entryHardlink(la, entry)) {
    auto linkRel = isContainedPath(hard) ? relativeName(hard) : std::nullopt;
    if (!linkRel)
      return fail(refused(name, "link leads outside"));
    setEntryHardlink(la, entry, target / pathFromUtf8(*linkRel));
  } else {
    switch (la.entry_filetype(entry)) {
    case AE_IFREG:
    case AE_IFDIR:
      break;
    case AE_IFLNK: {
      const char *to = entrySymlink(la, entry);
      if (to == nullptr || !linkStaysInside(*rel, to))
        return fail(refused(name, "link leads outside"));
      break;
    }
    // Devices, pipes and sockets end up here.
    default:
      return fail(refused(name, "not a file, folder or link"));
    }
  }
  setEntryPath(la, entry, target / pathFromUtf8(*rel));
  return true;
}

} // namespace

// Stricter than the test for link targets: ".." is refused even where it would stay inside, as in
// "a/../b".
bool isContainedPath(std::string_view path) {
  // A zero byte would cut the name short in C calls, so the path used would differ from the one
  // checked.
  if (path.starts_with('/') || path.find('\\') != std::string_view::npos ||
      path.find('\0') != std::string_view::npos)
    return false;
  for (auto seg : segments(path))
    if (seg == ".." || !isSafeFileName(seg))
      return false;
  return true;
}

Result<void> unpackArchive(const fs::path &archivePath, const fs::path &target,
                           const net::Context &ctx) {
  auto library = loadArchive();
  if (!library)
    return fail(unpackError(library.error().message));
  const ArchiveApi &la = **library;
  // Declared after `library`, so both handles are freed while the functions they need are still
  // held.
  std::unique_ptr<archive, ReadCloser> in(la.read_new(), ReadCloser{&la});
  std::unique_ptr<archive, WriteCloser> out(la.write_disk_new(), WriteCloser{&la});
  if (!in || !out)
    return fail(unpackError("out of memory"));
  // Only gzip and tar are enabled; other archive formats are not recognised.
  la.read_support_filter_gzip(in.get());
  la.read_support_format_tar(in.get());
  // A second guard at writing time: libarchive itself refuses to write through a symbolic link or
  // along a path with "..".
  la.write_disk_set_options(out.get(), ARCHIVE_EXTRACT_TIME | ARCHIVE_EXTRACT_PERM |
                                           ARCHIVE_EXTRACT_SECURE_SYMLINKS |
                                           ARCHIVE_EXTRACT_SECURE_NODOTDOT);
  if (openArchiveFile(la, in.get(), archivePath, kReadBlock) != ARCHIVE_OK)
    return fail(archiveError(la, in.get()));

  for (;;) {
    // Asked once per entry, so a cancel takes effect after the current file is complete.
    if (auto e = ctx.err())
      return fail(*e);
    archive_entry *entry = nullptr;
    int r = la.read_next_header(in.get(), &entry);
    if (r == ARCHIVE_EOF)
      break;
    if (r < ARCHIVE_WARN)
      return fail(archiveError(la, in.get()));
    auto placed = placeEntry(la, entry, target);
    if (!placed)
      return fail(placed.error());
    if (!*placed)
      continue;
    if (la.write_header(out.get(), entry) < ARCHIVE_WARN)
      return fail(archiveError(la, out.get()));
    if (la.entry_size(entry) > 0)
      if (auto c = copyData(la, in.get(), out.get()); !c)
        return c;
    if (la.write_finish_entry(out.get()) < ARCHIVE_WARN)
      return fail(archiveError(la, out.get()));
  }
  // Closing applies the folder times and permissions that libarchive puts off until their contents
  // are written, so it can still fail.
  if (la.write_close(out.get()) < ARCHIVE_WARN)
    return fail(archiveError(la, out.get()));
  return checkLinksOnDisk(target);
}

} // namespace quor::updater
