/*
 * Builds signed release archives in memory and puts them in a feed folder. A key from
 * makeSigningKey goes to publish, which writes the archive bytes, signs them and returns the
 * members describing them; the caller places those in a manifest and passes it to writeManifest.
 * Archive bytes come from tarGz, either from hand-made entries or from a real folder through
 * tarGzOfFolder.
 */
#include "fakes/update_feed.hpp"

#include "support/test_support.hpp"
#include "updater/manifest.hpp"

#include <archive.h>
#include <archive_entry.h>
#include <sodium.h>

#include <stdexcept>

namespace quor::test {

namespace fs = std::filesystem;

namespace {

std::string base64(const unsigned char *bytes, std::size_t n) {
  // The encoded length counts the NUL: a 64-byte signature needs 89 bytes here and ends as 88
  // characters.
  std::string out(sodium_base64_ENCODED_LEN(n, sodium_base64_VARIANT_ORIGINAL), '\0');
  sodium_bin2base64(out.data(), out.size(), bytes, n, sodium_base64_VARIANT_ORIGINAL);
  out.resize(out.size() - 1); // the terminating NUL
  return out;
}

// The write callback for libarchive; `out` is the string tarGz passed to archive_write_open.
// Returning n reports the whole block as taken.
la_ssize_t appendTo(archive *, void *out, const void *buf, size_t n) {
  static_cast<std::string *>(out)->append(static_cast<const char *>(buf), n);
  return static_cast<la_ssize_t>(n);
}

void check(int r, archive *a) {
  // libarchive's failure codes lie below ARCHIVE_WARN, so a mere warning passes.
  if (r < ARCHIVE_WARN)
    throw std::runtime_error(archive_error_string(a));
}

} // namespace

SigningKey makeSigningKey() {
  // sodium_init gives 1 when already initialised, so repeated calls are fine.
  if (sodium_init() < 0)
    throw std::runtime_error("sodium_init");
  unsigned char pk[crypto_sign_PUBLICKEYBYTES], sk[crypto_sign_SECRETKEYBYTES];
  crypto_sign_keypair(pk, sk);
  // The secret is raw bytes that may include NUL, hence the explicit length.
  return {base64(pk, sizeof pk), std::string(reinterpret_cast<char *>(sk), sizeof sk)};
}

std::string signRelease(std::string_view bytes, const SigningKey &key) {
  unsigned char digest[crypto_hash_sha256_BYTES], sig[crypto_sign_BYTES];
  crypto_hash_sha256(digest, reinterpret_cast<const unsigned char *>(bytes.data()), bytes.size());
  // Signs the digest, not the bytes, so a verifier must hash the archive first. key.secret must
  // hold all crypto_sign_SECRETKEYBYTES bytes.
  crypto_sign_detached(sig, nullptr, digest, sizeof digest,
                       reinterpret_cast<const unsigned char *>(key.secret.data()));
  return base64(sig, sizeof sig);
}

std::string tarGz(const std::vector<TarEntry> &entries) {
  std::string out;
  archive *a = archive_write_new();
  archive_write_add_filter_gzip(a);
  archive_write_set_format_pax_restricted(a);
  check(archive_write_open(a, &out, nullptr, appendTo, nullptr), a);
  for (const auto &e : entries) {
    archive_entry *entry = archive_entry_new();
    archive_entry_set_pathname(entry, e.name.c_str());
    archive_entry_set_perm(entry, e.mode);
    switch (e.kind) {
    case TarEntry::Kind::File:
      archive_entry_set_filetype(entry, AE_IFREG);
      archive_entry_set_size(entry, static_cast<la_int64_t>(e.content.size()));
      break;
    case TarEntry::Kind::Folder:
      archive_entry_set_filetype(entry, AE_IFDIR);
      break;
    case TarEntry::Kind::Symlink:
      archive_entry_set_filetype(entry, AE_IFLNK);
      archive_entry_set_symlink(entry, e.content.c_str());
      break;
    case TarEntry::Kind::Hardlink:
      // A hard link is a regular entry with a link target; it gets no size and no data of its own.
      archive_entry_set_filetype(entry, AE_IFREG);
      archive_entry_set_hardlink(entry, e.content.c_str());
      break;
    }
    // The header carries the size, so it must be complete before any data is written.
    check(archive_write_header(a, entry), a);
    if (e.kind == TarEntry::Kind::File && !e.content.empty())
      archive_write_data(a, e.content.data(), e.content.size());
    archive_entry_free(entry);
  }
  // Closing writes the end of the archive and flushes the gzip stream into `out`, which is
  // incomplete until then.
  check(archive_write_close(a), a);
  archive_write_free(a);
  return out;
}

std::string tarGzOfFolder(const fs::path &dir) {
  std::vector<TarEntry> entries;
  for (auto it = fs::recursive_directory_iterator(dir); it != fs::end(it); ++it) {
    TarEntry e;
    e.name = it->path().lexically_relative(dir).string();
    // symlink_status looks at the link itself; following it would store a linked folder or file in
    // place of the link.
    auto st = it->symlink_status();
    e.mode = static_cast<int>(st.permissions() & fs::perms::mask);
    if (fs::is_symlink(st)) {
      e.kind = TarEntry::Kind::Symlink;
      e.content = fs::read_symlink(it->path()).string();
    } else if (fs::is_directory(st)) {
      e.kind = TarEntry::Kind::Folder;
    } else {
      // Kind stays File by default. Files sharing an inode become separate full copies.
      e.content = readFile(it->path());
    }
    entries.push_back(std::move(e));
  }
  return tarGz(entries);
}

json::Json publish(const fs::path &feed, const std::string &name, const std::string &bytes,
                   const SigningKey &key) {
  writeFile(feed / name, bytes);
  json::Json j = json::Json::object();
  // The url is the bare name, relative to the feed folder. The manifest itself is not touched
  // here.
  j["url"] = name;
  j["size"] = bytes.size();
  j["signature"] = signRelease(bytes, key);
  return j;
}

void writeManifest(const fs::path &feed, const json::Json &manifest) {
  writeFile(feed / updater::manifestFileName(), manifest.dump());
}

} // namespace quor::test
