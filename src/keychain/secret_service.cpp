#include "keychain/secret_service.hpp"

#if QUOR_HAVE_LIBSECRET

#include "keychain/bounded_call.hpp"
#include "keychain/secret_api.hpp"

#include <cstdlib>
#include <string>
#include <sys/stat.h>

namespace quor::keychain {

namespace {

constexpr const char *kLabelHead = "澄篇 Quorvel (";

// Matching ignores the schema name: entries written by other clients have none of ours.
const SecretSchema *schema() {
  static const SecretSchema s = [] {
    SecretSchema x{};
    x.name = "app.quorvel.desktop";
    x.flags = SECRET_SCHEMA_DONT_MATCH_NAME;
    x.attributes[0] = {"service", SECRET_SCHEMA_ATTRIBUTE_STRING};
    x.attributes[1] = {"account", SECRET_SCHEMA_ATTRIBUTE_STRING};
    x.attributes[2] = {nullptr, SECRET_SCHEMA_ATTRIBUTE_STRING};
    return x;
  }();
  return &s;
}

// GLib would otherwise try to start a bus of its own (dbus-launch) when the session
// names none; a keyring without a session is simply not there.
bool sessionBusNamed() {
  const char *address = std::getenv("DBUS_SESSION_BUS_ADDRESS");
  if (address && *address)
    return true;
  const char *runtime = std::getenv("XDG_RUNTIME_DIR");
  if (!runtime || !*runtime)
    return false;
  struct stat st {};
  return ::stat((std::string(runtime) + "/bus").c_str(), &st) == 0;
}

// libsecret's functions; every call path starts at the backend, which loads them first.
const SecretApi &lib() {
  return **loadSecret();
}

Error glibError(GError *err) {
  std::string text = "keyring: ";
  text += err && err->message ? err->message : "unknown failure";
  if (err)
    lib().error_free(err);
  return internalError(std::move(text));
}

// Connects (or reuses the process's connection) and makes sure that a session bus that
// goes away does not end the process, as GLib's shared connection would by default.
Result<void> connectBus(GCancellable *cancel) {
  GError *err = nullptr;
  GDBusConnection *bus = lib().bus_get_sync(G_BUS_TYPE_SESSION, cancel, &err);
  if (!bus)
    return fail(glibError(err));
  lib().dbus_connection_set_exit_on_close(bus, FALSE);
  lib().object_unref(bus);
  return {};
}

struct Names {
  std::string service;
  std::string account;
};

Result<void> clearNow(const Names &n, GCancellable *cancel) {
  if (auto r = connectBus(cancel); !r)
    return r;
  GError *err = nullptr;
  gboolean removed = lib().password_clear_sync(schema(), cancel, &err, "service", n.service.c_str(),
                                               "account", n.account.c_str(), nullptr);
  if (err)
    return fail(glibError(err));
  if (!removed)
    return fail(notFoundError());
  return {};
}

// Entries of the account that another client stored with more attributes would not be
// replaced by the store, so they are cleared first: one entry per account.
Result<void> storeNow(const Names &n, const std::string &secret, GCancellable *cancel) {
  if (auto r = clearNow(n, cancel); !r && !isNotFound(r.error()))
    return r;
  SecretValue *value =
      lib().value_new(secret.data(), static_cast<gssize>(secret.size()), "text/plain");
  std::string label = kLabelHead + n.account + ")";
  GError *err = nullptr;
  gboolean ok = lib().password_store_binary_sync(schema(), SECRET_COLLECTION_DEFAULT, label.c_str(),
                                                 value, cancel, &err, "service", n.service.c_str(),
                                                 "account", n.account.c_str(), nullptr);
  lib().value_unref(value);
  if (!ok)
    return fail(glibError(err));
  return {};
}

Result<std::string> lookupNow(const Names &n, GCancellable *cancel) {
  if (auto r = connectBus(cancel); !r)
    return fail(r.error());
  GError *err = nullptr;
  SecretValue *value = lib().password_lookup_binary_sync(
      schema(), cancel, &err, "service", n.service.c_str(), "account", n.account.c_str(), nullptr);
  if (err)
    return fail(glibError(err));
  if (!value)
    return fail(notFoundError());
  gsize length = 0;
  const gchar *bytes = lib().value_get(value, &length);
  std::string secret(bytes, length);
  lib().value_unref(value);
  return secret;
}

Error noBus() {
  return internalError("keyring: no D-Bus session bus");
}

// One bounded call: the cancellable lets a call that is given up end early.
template <class T>
Result<T> bounded(const std::string &what, std::function<Result<T>(GCancellable *)> call) {
  GCancellable *cancel = lib().cancellable_new();
  lib().object_ref(cancel); // the worker's reference
  auto r = runBounded<T>(
      kKeyringCallLimit,
      [cancel, call = std::move(call)] {
        auto result = call(cancel);
        lib().object_unref(cancel);
        return result;
      },
      [cancel] { lib().cancellable_cancel(cancel); }, what);
  lib().object_unref(cancel);
  return r;
}

class SecretServiceBackend : public Backend {
public:
  Result<void> write(std::string_view service, std::string_view account,
                     std::string_view secret) override {
    if (auto ready = available(); !ready)
      return fail(ready.error());
    return bounded<void>("keyring write", [n = names(service, account), s = std::string(secret)](
                                              GCancellable *c) { return storeNow(n, s, c); });
  }

  Result<std::string> read(std::string_view service, std::string_view account) override {
    if (auto ready = available(); !ready)
      return fail(ready.error());
    return bounded<std::string>(
        "keyring read", [n = names(service, account)](GCancellable *c) { return lookupNow(n, c); });
  }

  Result<void> remove(std::string_view service, std::string_view account) override {
    if (auto ready = available(); !ready)
      return fail(ready.error());
    return bounded<void>("keyring delete",
                         [n = names(service, account)](GCancellable *c) { return clearNow(n, c); });
  }

private:
  // A session bus, and libsecret loaded.
  static Result<void> available() {
    if (!sessionBusNamed())
      return fail(noBus());
    if (auto api = loadSecret(); !api)
      return fail(api.error());
    return {};
  }
  static Names names(std::string_view service, std::string_view account) {
    return {std::string(service), std::string(account)};
  }
};

} // namespace

std::shared_ptr<Backend> secretServiceBackend() {
  return std::make_shared<SecretServiceBackend>();
}

} // namespace quor::keychain

#endif
