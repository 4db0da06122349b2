#include "updater/archive_paths.hpp"

namespace quor::updater {

const char *entryName(archive_entry *entry) {
  return archive_entry_pathname_utf8(entry);
}

const char *entryHardlink(archive_entry *entry) {
  return archive_entry_hardlink_utf8(entry);
}

const char *entrySymlink(archive_entry *entry) {
  return archive_entry_symlink_utf8(entry);
}

void setEntryPath(archive_entry *entry, const std::filesystem::path &path) {
  archive_entry_copy_pathname_w(entry, path.c_str());
}

void setEntryHardlink(archive_entry *entry, const std::filesystem::path &path) {
  archive_entry_copy_hardlink_w(entry, path.c_str());
}

int openArchiveFile(archive *in, const std::filesystem::path &path, std::size_t block) {
  return archive_read_open_filename_w(in, path.c_str(), block);
}

} // namespace quor::updater
