// Built where pkg-config found libsecret (QUOR_HAVE_LIBSECRET).
#if QUOR_HAVE_LIBSECRET

#include "keychain/secret_api.hpp"

#include "core/shared_library.hpp"

namespace quor::keychain {

namespace {

// Opens the library and fills the function table, stopping at the first function that fails to
// load, so a partly filled table is not handed out.
Result<const SecretApi *> loadOnce() {
  auto lib = openLibrary("libsecret-1.so.0");
  if (!lib)
    return fail(internalError("keyring: " + lib.error().text()));
  // Static because the returned pointer must outlive this call.
  static SecretApi api;
#define QUOR_SECRET_LOAD(prefix, name)                                                             \
  if (auto r = loadFunction(*lib, #prefix #name, api.name); !r)                                    \
    return fail(internalError("keyring: " + r.error().text()));
  QUOR_SECRET_FUNCTIONS(QUOR_SECRET_LOAD)
#undef QUOR_SECRET_LOAD
  return &api;
}

} // namespace

Result<const SecretApi *> loadSecret() {
  // The static's initialization runs once even with concurrent callers. A failure is kept as well:
  // later calls return the same error without trying again.
  static const Result<const SecretApi *> api = loadOnce();
  return api;
}

} // namespace quor::keychain

#endif
