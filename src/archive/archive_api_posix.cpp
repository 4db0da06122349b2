/*
 * Fills the function table from the shared library at run time, giving up at the first name that
 * fails to load.
 */
#include "archive/archive_api.hpp"

#include "core/shared_library.hpp"

namespace quor {

namespace {

Result<const ArchiveApi *> loadOnce() {
  auto lib = openLibrary("libarchive.so.13");
  if (!lib)
    return fail(lib.error());
  static ArchiveApi api;
#define QUOR_ARCHIVE_LOAD(name)                                                                    \
  if (auto r = loadFunction(*lib, "archive_" #name, api.name); !r)                                 \
    return fail(r.error());
  QUOR_ARCHIVE_FUNCTIONS(QUOR_ARCHIVE_LOAD)
#undef QUOR_ARCHIVE_LOAD
  return &api;
}

} // namespace

Result<const ArchiveApi *> loadArchive() {
  // A failure is kept as well: later calls return the same error without trying again.
  static const Result<const ArchiveApi *> api = loadOnce();
  return api;
}

} // namespace quor
