#pragma once
// Names passed between libarchive and the file system in each system's form: bytes as
// they are on POSIX systems; UTF-8 names and UTF-16 paths on Windows.

#include <archive.h>
#include <archive_entry.h>

#include <filesystem>

namespace quor::updater {

const char *entryName(archive_entry *entry);     // nullptr when it has none
const char *entryHardlink(archive_entry *entry); // nullptr when not a hard link
const char *entrySymlink(archive_entry *entry);
void setEntryPath(archive_entry *entry, const std::filesystem::path &path);
void setEntryHardlink(archive_entry *entry, const std::filesystem::path &path);
int openArchiveFile(archive *in, const std::filesystem::path &path, std::size_t block);

} // namespace quor::updater
