#include "desktop/settings/secret_store.hpp"

#include "keychain/keychain.hpp"
#include "text/utf8.hpp"

namespace quor::desktop {

storedSecret storeSecret(std::string_view account, std::string_view secret) {
  if (text::trimSpace(secret).empty()) {
    (void)keychain::Delete(account);
    return {kStorageNone, false};
  }
  if (!keychain::Set(account, secret))
    return {kStorageFile, true};
  return {kStorageKeychain, false};
}

loadedSecret loadSecret(std::string_view account, std::string_view fileValue) {
  if (!text::trimSpace(fileValue).empty()) {
    storedSecret stored = storeSecret(account, fileValue);
    bool inKeyring = stored.mode == kStorageKeychain && !stored.keepInFile;
    return {std::string(fileValue), inKeyring ? kStorageKeychain : kStorageFile};
  }
  auto secret = keychain::Get(account);
  if (!secret || secret->empty())
    return {"", kStorageNone};
  return {std::move(*secret), kStorageKeychain};
}

} // namespace quor::desktop
