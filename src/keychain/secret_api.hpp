#pragma once
// The libsecret and GLib functions the Secret Service backend calls. libsecret (with GLib,
// GIO and the libraries under them) is loaded by the first keyring call, not with the
// program: a run that never touches the keyring pays nothing for it.

#include "core/error.hpp"

#include <libsecret/secret.h>

namespace quor::keychain {

// Each entry: the prefix and the rest of a function's name.
#define QUOR_SECRET_FUNCTIONS(X)                                                                   \
  X(secret_, password_store_binary_sync)                                                           \
  X(secret_, password_lookup_binary_sync)                                                          \
  X(secret_, password_clear_sync)                                                                  \
  X(secret_, value_new)                                                                            \
  X(secret_, value_get)                                                                            \
  X(secret_, value_unref)                                                                          \
  X(g_, bus_get_sync)                                                                              \
  X(g_, dbus_connection_set_exit_on_close)                                                         \
  X(g_, cancellable_new)                                                                           \
  X(g_, cancellable_cancel)                                                                        \
  X(g_, object_ref)                                                                                \
  X(g_, object_unref)                                                                              \
  X(g_, error_free)

// secret_value_new is `value_new` here, g_object_ref `object_ref`, and so on.
struct SecretApi {
  // The members keep the C library's own names.
  // NOLINTBEGIN(readability-identifier-naming)
#define QUOR_SECRET_MEMBER(prefix, name) decltype(&::prefix##name) name = nullptr;
  QUOR_SECRET_FUNCTIONS(QUOR_SECRET_MEMBER)
#undef QUOR_SECRET_MEMBER
  // NOLINTEND(readability-identifier-naming)
};

// The functions, loaded once (thread-safe); the reason when libsecret cannot be loaded.
Result<const SecretApi *> loadSecret();

} // namespace quor::keychain
