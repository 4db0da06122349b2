/*
 * Hands names to and from libarchive through its narrow-character calls. A filesystem path stores
 * plain bytes here, so its c_str() fits those calls without conversion.
 */
#include "updater/archive_paths.hpp"

namespace quor::updater {

const char *entryName(const ArchiveApi &la, archive_entry *entry) {
  return la.entry_pathname(entry);
}

// The null result is what tells callers that an entry is no hard link, so it is passed on
// unchanged.
const char *entryHardlink(const ArchiveApi &la, archive_entry *entry) {
  return la.entry_hardlink(entry);
}

const char *entrySymlink(const ArchiveApi &la, archive_entry *entry) {
  return la.entry_symlink(entry);
}

void setEntryPath(const ArchiveApi &la, archive_entry *entry, const std::filesystem::path &path) {
  la.entry_set_pathname(entry, path.c_str());
}

void setEntryHardlink(const ArchiveApi &la, archive_entry *entry,
                      const std::filesystem::path &path) {
  la.entry_set_hardlink(entry, path.c_str());
}

int openArchiveFile(const ArchiveApi &la, archive *in, const std::filesystem::path &path,
                    std::size_t block) {
  return la.read_open_filename(in, path.c_str(), block);
}

} // namespace quor::updater
