/*
 * Picks the keyring at compile time: Windows first, then libsecret where the build has it, else a
 * stand-alone backend that fails each operation with the same error.
 */
#include "keychain/backend.hpp"
#include "keychain/credential_manager.hpp"
#include "keychain/secret_service.hpp"

namespace quor::keychain {

namespace {

// A build without any keyring: keys then stay in the settings files.
class NoKeyring : public Backend {
public:
  Result<void> write(std::string_view, std::string_view, std::string_view) override {
    return fail(unavailable());
  }
  Result<std::string> read(std::string_view, std::string_view) override {
    return fail(unavailable());
  }
  Result<void> remove(std::string_view, std::string_view) override { return fail(unavailable()); }

private:
  // Not a NotFound error, so callers can tell a missing keyring from a missing entry, and the
  // facade's remove reports it.
  static Error unavailable() { return internalError("keyring: none in this build"); }
};

} // namespace

std::shared_ptr<Backend> platformBackend() {
#if defined(_WIN32)
  return credentialManagerBackend();
#elif QUOR_HAVE_LIBSECRET
  return secretServiceBackend();
#else
  // Created even without a keyring, so callers get a usable object, not a null pointer.
  return std::make_shared<NoKeyring>();
#endif
}

} // namespace quor::keychain
