#pragma once
// The libarchive functions the updater and the exports call. On POSIX systems libarchive
// (with the XML, Unicode, compression and crypto libraries it pulls in, over a megabyte
// of resident memory) is loaded by the first unpack or export, not with the program: an
// idle program pays nothing for it.

#include "core/error.hpp"

#include <archive.h>
#include <archive_entry.h>

namespace quor {

#define QUOR_ARCHIVE_COMMON_FUNCTIONS(X)                                                           \
  X(error_string)                                                                                  \
  X(entry_new)                                                                                     \
  X(entry_free)                                                                                    \
  X(entry_filetype)                                                                                \
  X(entry_size)                                                                                    \
  X(entry_set_filetype)                                                                            \
  X(entry_set_mtime)                                                                               \
  X(entry_set_pathname_utf8)                                                                       \
  X(entry_set_perm)                                                                                \
  X(entry_set_size)                                                                                \
  X(read_new)                                                                                      \
  X(read_free)                                                                                     \
  X(read_support_filter_gzip)                                                                      \
  X(read_support_format_tar)                                                                       \
  X(read_next_header)                                                                              \
  X(read_data_block)                                                                               \
  X(write_new)                                                                                     \
  X(write_free)                                                                                    \
  X(write_set_format_zip)                                                                          \
  X(write_set_bytes_in_last_block)                                                                 \
  X(write_zip_set_compression_deflate)                                                             \
  X(write_zip_set_compression_store)                                                               \
  X(write_open)                                                                                    \
  X(write_header)                                                                                  \
  X(write_data)                                                                                    \
  X(write_data_block)                                                                              \
  X(write_finish_entry)                                                                            \
  X(write_close)                                                                                   \
  X(write_disk_new)                                                                                \
  X(write_disk_set_options)

// Names pass between the archive and the file system as bytes on POSIX systems, as UTF-8
// names and UTF-16 paths on Windows.
#ifdef _WIN32
#define QUOR_ARCHIVE_NAME_FUNCTIONS(X)                                                             \
  X(entry_pathname_utf8)                                                                           \
  X(entry_hardlink_utf8)                                                                           \
  X(entry_symlink_utf8)                                                                            \
  X(entry_copy_pathname_w)                                                                         \
  X(entry_copy_hardlink_w)                                                                         \
  X(read_open_filename_w)
#else
#define QUOR_ARCHIVE_NAME_FUNCTIONS(X)                                                             \
  X(entry_pathname)                                                                                \
  X(entry_hardlink)                                                                                \
  X(entry_symlink)                                                                                 \
  X(entry_set_pathname)                                                                            \
  X(entry_set_hardlink)                                                                            \
  X(read_open_filename)
#endif

#define QUOR_ARCHIVE_FUNCTIONS(X) QUOR_ARCHIVE_COMMON_FUNCTIONS(X) QUOR_ARCHIVE_NAME_FUNCTIONS(X)

// archive_write_new is `write_new` here, and so on.
struct ArchiveApi {
  // The members keep the C library's own names.
  // NOLINTBEGIN(readability-identifier-naming)
#define QUOR_ARCHIVE_MEMBER(name) decltype(&::archive_##name) name = nullptr;
  QUOR_ARCHIVE_FUNCTIONS(QUOR_ARCHIVE_MEMBER)
#undef QUOR_ARCHIVE_MEMBER
  // NOLINTEND(readability-identifier-naming)
};

// libarchive's functions, loaded once (thread-safe); the reason when it cannot be loaded.
Result<const ArchiveApi *> loadArchive();

} // namespace quor
