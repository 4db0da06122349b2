#include "archive/archive_api.hpp"

namespace quor {

// Linked statically: the table points at the program's own copy.
Result<const ArchiveApi *> loadArchive() {
  static const ArchiveApi *api = [] {
    static ArchiveApi table;
#define QUOR_ARCHIVE_SET(name) table.name = &::archive_##name;
    QUOR_ARCHIVE_FUNCTIONS(QUOR_ARCHIVE_SET)
#undef QUOR_ARCHIVE_SET
    return &table;
  }();
  return api;
}

} // namespace quor
