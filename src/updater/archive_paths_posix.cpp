#include "updater/archive_paths.hpp"

namespace quor::updater {

const char *entryName(archive_entry *entry) {
  return archive_entry_pathname(entry);
}

const char *entryHardlink(archive_entry *entry) {
  return archive_entry_hardlink(entry);
}

const char *entrySymlink(archive_entry *entry) {
  return archive_entry_symlink(entry);
}

void setEntryPath(archive_entry *entry, const std::filesystem::path &path) {
  archive_entry_set_pathname(entry, path.c_str());
}

void setEntryHardlink(archive_entry *entry, const std::filesystem::path &path) {
  archive_entry_set_hardlink(entry, path.c_str());
}

int openArchiveFile(archive *in, const std::filesystem::path &path, std::size_t block) {
  return archive_read_open_filename(in, path.c_str(), block);
}

} // namespace quor::updater
