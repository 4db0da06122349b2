#include "core/shared_library.hpp"

#include <dlfcn.h>

namespace quor {

Result<void *> openLibrary(const char *file) {
  // Every symbol bound now: a library too old for a function fails here, not at a call.
  void *library = dlopen(file, RTLD_NOW | RTLD_LOCAL);
  if (!library)
    return fail(internalError(std::string("cannot load ") + file + ": " + dlerror()));
  return library;
}

Result<void *> librarySymbol(void *library, const char *name) {
  dlerror();
  void *address = dlsym(library, name);
  if (!address)
    return fail(internalError(std::string("a library lacks ") + name));
  return address;
}

} // namespace quor
