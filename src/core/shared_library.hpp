#pragma once
// Libraries the program opens when it first needs them instead of at start, so that an
// idle program neither maps them nor runs their start-up work. POSIX systems only: the
// Windows build links its libraries statically. A user of a library keeps its functions
// in a table of pointers typed as the library's header declares them, so that every call
// is still checked against that header.

#include "core/error.hpp"

namespace quor {

// Opens the library `file` (a name the system's loader looks for, such as "libcurl.so.4");
// it stays open until the process ends.
Result<void *> openLibrary(const char *file);

// The address of the function `name` in `library` or in a library it depends on.
Result<void *> librarySymbol(void *library, const char *name);

// Sets `slot` to the function `name` of `library`.
template <class Function>
Result<void> loadFunction(void *library, const char *name, Function &slot) {
  auto address = librarySymbol(library, name);
  if (!address)
    return fail(address.error());
  slot = reinterpret_cast<Function>(*address);
  return {};
}

} // namespace quor
