#pragma once
// Names passed between libarchive and the file system in each system's form: bytes as
// they are on POSIX systems; UTF-8 names and UTF-16 paths on Windows.

#include "archive/archive_api.hpp"

#include <filesystem>

namespace quor::updater {

const char *entryName(const ArchiveApi &la, archive_entry *entry);     // nullptr when it has none
const char *entryHardlink(const ArchiveApi &la, archive_entry *entry); // nullptr: not a link
const char *entrySymlink(const ArchiveApi &la, archive_entry *entry);
void setEntryPath(const ArchiveApi &la, archive_entry *entry, const std::filesystem::path &path);
void setEntryHardlink(const ArchiveApi &la, archive_entry *entry,
                      const std::filesystem::path &path);
int openArchiveFile(const ArchiveApi &la, archive *in, const std::filesystem::path &path,
                    std::size_t block);

} // namespace quor::updater
