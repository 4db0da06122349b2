/*
 * Writes a zip archive into a string through libarchive, whose functions are reached by a table
 * that loadArchive provides. The constructor opens the archive, each add writes one complete
 * entry, and finish closes it, edits the first header and hands the bytes over. A failed opening
 * is not reported by the constructor: `open` stays false and the next add or finish returns an
 * error.
 */
#include "export/zip_file.hpp"

#include "archive/archive_api.hpp"

#include <cstdint>
#include <ctime>

namespace quor::exporting {

namespace {

Error zipError(std::string_view what) {
  return internalError("zip: " + std::string(what));
}

// Going through unsigned char avoids sign extension, which would turn a byte 0xff into 0xffffffff
// and spoil the other bytes. Callers check the bounds.
std::uint32_t le32(const std::string &s, std::size_t at) {
  auto b = [&](std::size_t i) { return std::uint32_t(static_cast<unsigned char>(s[at + i])); };
  return b(0) | b(1) << 8 | b(2) << 16 | b(3) << 24;
}
std::uint16_t le16(const std::string &s, std::size_t at) {
  auto b = [&](std::size_t i) { return std::uint16_t(static_cast<unsigned char>(s[at + i])); };
  return std::uint16_t(b(0) | b(1) << 8);
}
void put32(std::string &s, std::size_t at, std::uint32_t v) {
  for (int i = 0; i < 4; ++i)
    s[at + i] = static_cast<char>((v >> (8 * i)) & 0xff);
}
void put16(std::string &s, std::size_t at, std::uint16_t v) {
  s[at] = static_cast<char>(v & 0xff);
  s[at + 1] = static_cast<char>(v >> 8);
}

// Signatures as read little-endian: this one is the bytes "PK", 3, 4 in the file.
constexpr std::uint32_t kLocalHeader = 0x04034b50;
constexpr std::uint32_t kCentralHeader = 0x02014b50;
constexpr std::uint32_t kEndOfCentral = 0x06054b50;
// Lengths of the records before their variable parts, such as the name and the extra fields.
constexpr std::size_t kLocalFixed = 30;
constexpr std::size_t kCentralFixed = 46;
constexpr std::size_t kEndFixed = 22;

// The library's write callback; `client` is Impl::out. Returning the full length reports that all
// bytes were taken.
la_ssize_t appendToString(archive *, void *client, const void *buffer, size_t length) {
  static_cast<std::string *>(client)->append(static_cast<const char *>(buffer), length);
  return static_cast<la_ssize_t>(length);
}

} // namespace

struct ZipFile::Impl {
  const ArchiveApi *la = nullptr;
  std::string unloaded; // why the archive library could not be loaded
  archive *a = nullptr;
  // The library holds a pointer to this string, so it must not move while the archive is in use.
  std::string out;
  // True from a successful write_open until finish is called.
  bool open = false;
  // True until the first entry's compression has been set; forces that entry to be stored.
  bool first = true;
  std::time_t now = std::time(nullptr);
};

namespace {

// What the archive library says went wrong.
std::string_view libraryError(const ZipFile::Impl &zip) {
  if (!zip.la)
    return zip.unloaded;
  const char *text = zip.a ? zip.la->error_string(zip.a) : nullptr;
  return text ? text : "the archive library failed";
}

} // namespace

ZipFile::ZipFile() : impl_(std::make_unique<Impl>()) {
  auto library = loadArchive();
  if (!library) {
    impl_->unloaded = library.error().message;
    return;
  }
  const ArchiveApi &la = *(impl_->la = *library);
  impl_->a = la.write_new();
  // A last block of one byte means no padding. Zero bytes after the end record would break
  // dropFirstEntryExtraFields, which looks for that record in the last 22 bytes.
  if (!impl_->a || la.write_set_format_zip(impl_->a) != ARCHIVE_OK ||
      la.write_set_bytes_in_last_block(impl_->a, 1) != ARCHIVE_OK)
    return;
  impl_->open =
      la.write_open(impl_->a, &impl_->out, nullptr, appendToString, nullptr) == ARCHIVE_OK;
}

// Freeing an archive that was never finished also closes it, which may still append to `out`;
// impl_ is alive until this body ends.
ZipFile::~ZipFile() {
  if (impl_->a)
    impl_->la->write_free(impl_->a);
}

Result<void> ZipFile::addStored(std::string_view name, std::string_view data) {
  return add(name, data, false);
}

Result<void> ZipFile::addDeflated(std::string_view name, std::string_view data) {
  return add(name, data, true);
}

Result<void> ZipFile::add(std::string_view name, std::string_view data, bool deflate) {
  if (!impl_->open)
    return fail(zipError(libraryError(*impl_)));
  const ArchiveApi &la = *impl_->la;
  auto *a = impl_->a;
  int set = deflate && !impl_->first ? la.write_zip_set_compression_deflate(a)
                                     : la.write_zip_set_compression_store(a);
  if (set != ARCHIVE_OK)
    return fail(zipError("compression not available"));
  impl_->first = false;
  std::unique_ptr<archive_entry, void (*)(archive_entry *)> entry(la.entry_new(), la.entry_free);
  // The copy supplies the terminating zero, which a string_view need not have.
  la.entry_set_pathname_utf8(entry.get(), std::string(name).c_str());
  la.entry_set_filetype(entry.get(), AE_IFREG);
  la.entry_set_perm(entry.get(), 0644);
  la.entry_set_size(entry.get(), static_cast<la_int64_t>(data.size()));
  la.entry_set_mtime(entry.get(), impl_->now, 0);
  if (la.write_header(a, entry.get()) != ARCHIVE_OK)
    return fail(zipError(libraryError(*impl_)));
  // A short write counts as a failure too.
  if (!data.empty() &&
      la.write_data(a, data.data(), data.size()) != static_cast<la_ssize_t>(data.size()))
    return fail(zipError(libraryError(*impl_)));
  if (la.write_finish_entry(a) != ARCHIVE_OK)
    return fail(zipError(libraryError(*impl_)));
  return {};
}

Result<std::string> ZipFile::finish() {
  if (!impl_->open)
    return fail(zipError("not open"));
  // Cleared before closing, so a later add or second finish is refused even when closing fails.
  impl_->open = false;
  // Closing writes the central directory and the end record, which the next step needs.
  if (impl_->la->write_close(impl_->a) != ARCHIVE_OK)
    return fail(zipError(libraryError(*impl_)));
  if (auto r = dropFirstEntryExtraFields(impl_->out); !r)
    return fail(r.error());
  return std::move(impl_->out);
}

Result<void> dropFirstEntryExtraFields(std::string &zip) {
  if (zip.size() < kLocalFixed + kEndFixed || le32(zip, 0) != kLocalHeader)
    return fail(zipError("no first entry"));
  // The name length is at 26 and the extra length at 28; the extra fields follow the name.
  std::size_t nameLength = le16(zip, 26);
  std::size_t extra = le16(zip, 28);
  if (extra == 0)
    return {};
  // The archive is written without a comment, so its end record closes the file.
  std::size_t end = zip.size() - kEndFixed;
  if (le32(zip, end) != kEndOfCentral)
    return fail(zipError("no end record"));
  std::size_t entries = le16(zip, end + 10);
  std::size_t central = le32(zip, end + 16);
  std::size_t at = central;
  for (std::size_t i = 0; i < entries; ++i) {
    if (at + kCentralFixed > end || le32(zip, at) != kCentralHeader)
      return fail(zipError("bad central directory"));
    // Offset of the entry's local header. The first entry stays at 0 and the others move down:
    // with 28 extra bytes, 86 becomes 58.
    std::uint32_t offset = le32(zip, at + 42);
    if (offset > 0)
      put32(zip, at + 42, static_cast<std::uint32_t>(offset - extra));
    // Name, extra fields and comment follow the fixed part of each central record.
    at += kCentralFixed + le16(zip, at + 28) + le16(zip, at + 30) + le16(zip, at + 32);
  }
  put32(zip, end + 16, static_cast<std::uint32_t>(central - extra));
  put16(zip, 28, 0);
  // Erased last, because the positions used above are those of the unshortened file.
  zip.erase(kLocalFixed + nameLength, extra);
  return {};
}

} // namespace quor::exporting
