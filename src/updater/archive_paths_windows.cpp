/*
 * Reads entry names through libarchive's UTF-8 getters and gives it paths through the
 * wide-character calls, so neither direction depends on the process's active code page.
 */
#include "updater/archive_paths.hpp"

namespace quor::updater {

const char *entryName(const ArchiveApi &la, archive_entry *entry) {
  return la.entry_pathname_utf8(entry);
}

const char *entryHardlink(const ArchiveApi &la, archive_entry *entry) {
  return la.entry_hardlink_utf8(entry);
}

const char *entrySymlink(const ArchiveApi &la, archive_entry *entry) {
  return la.entry_symlink_utf8(entry);
}

// A path is UTF-16 here, so c_str() is already the wide string this call takes; going through
// string() could lose characters.
void setEntryPath(const ArchiveApi &la, archive_entry *entry, const std::filesystem::path &path) {
  la.entry_copy_pathname_w(entry, path.c_str());
}

void setEntryHardlink(const ArchiveApi &la, archive_entry *entry,
                      const std::filesystem::path &path) {
  la.entry_copy_hardlink_w(entry, path.c_str());
}

int openArchiveFile(const ArchiveApi &la, archive *in, const std::filesystem::path &path,
                    std::size_t block) {
  return la.read_open_filename_w(in, path.c_str(), block);
}

} // namespace quor::updater
