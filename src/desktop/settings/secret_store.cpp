/*
 * Moves a secret between a settings file and the keyring and reports where it ended up. Loading a
 * non-blank file value runs it through the same storing step as saving, so the file's key takes
 * precedence over the account's keyring entry.
 */
#include "desktop/settings/secret_store.hpp"

#include "keychain/keychain.hpp"
#include "text/utf8.hpp"

namespace quor::desktop {

StoredSecret storeSecret(std::string_view account, std::string_view secret) {
  if (text::trimSpace(secret).empty()) {
    (void)keychain::remove(account);
    return {kStorageNone, false};
  }
  if (!keychain::set(account, secret))
    return {kStorageFile, true};
  return {kStorageKeychain, false};
}

LoadedSecret loadSecret(std::string_view account, std::string_view fileValue) {
  if (!text::trimSpace(fileValue).empty()) {
    StoredSecret stored = storeSecret(account, fileValue);
    bool inKeyring = stored.mode == kStorageKeychain && !stored.keepInFile;
    return {std::string(fileValue), inKeyring ? kStorageKeychain : kStorageFile};
  }
  auto secret = keychain::get(account);
  // An empty entry counts as no key.
  if (!secret || secret->empty())
    return {"", kStorageNone};
  return {std::move(*secret), kStorageKeychain};
}

} // namespace quor::desktop
