// Keys in the Windows Credential Manager: a real write, read and delete through the
// system's credential store (Wine keeps its own), what each call gives when the entry is
// not there, and a key it refuses kept for the settings file.

#include "desktop/settings/secret_store.hpp"
#include "keychain/backend.hpp"
#include "keychain/credential_manager.hpp"

#include <gtest/gtest.h>

#include <windows.h>
// The credential declarations need the base ones first.
#include <wincred.h>

#include <random>

namespace quor {
namespace {

constexpr const char *kService = "app.quorvel.desktop";

std::string uniqueAccount() {
  return "windows-test-" + std::to_string(std::random_device{}());
}

TEST(CredentialManager, SetGetDeleteRoundTrip) {
  auto backend = keychain::credentialManagerBackend();
  auto account = uniqueAccount();
  const std::string secret = "sk-测试-\x01\xff-end";
  ASSERT_TRUE(backend->write(kService, account, secret));
  auto read = backend->read(kService, account);
  ASSERT_TRUE(read) << read.error().message;
  EXPECT_EQ(*read, secret);

  // The entry is a generic credential named after the service and the account.
  PCREDENTIALW cred = nullptr;
  std::wstring target = L"app.quorvel.desktop:" + std::wstring(account.begin(), account.end());
  ASSERT_TRUE(CredReadW(target.c_str(), CRED_TYPE_GENERIC, 0, &cred));
  CredFree(cred);

  ASSERT_TRUE(backend->write(kService, account, "replaced"));
  EXPECT_EQ(backend->read(kService, account).value_or(""), "replaced");

  ASSERT_TRUE(backend->remove(kService, account));
  auto gone = backend->read(kService, account);
  ASSERT_FALSE(gone);
  EXPECT_TRUE(keychain::isNotFound(gone.error())) << gone.error().message;
  auto again = backend->remove(kService, account);
  ASSERT_FALSE(again);
  EXPECT_TRUE(keychain::isNotFound(again.error()));
}

// Larger than a generic credential can hold: the keyring refuses it, so the settings file
// keeps it, as on Linux when the Secret Service is away.
TEST(CredentialManager, AKeyItRefusesStaysInTheSettingsFile) {
  auto account = uniqueAccount();
  auto kept = desktop::storeSecret(account, "sk-small");
  EXPECT_EQ(kept.mode, desktop::kStorageKeychain);
  EXPECT_FALSE(kept.keepInFile);
  auto refused = desktop::storeSecret(account, std::string(4000, 'k'));
  EXPECT_EQ(refused.mode, desktop::kStorageFile);
  EXPECT_TRUE(refused.keepInFile);
  EXPECT_EQ(desktop::storeSecret(account, " ").mode, desktop::kStorageNone);
}

TEST(CredentialManager, ThePlatformBackendIsTheCredentialManager) {
  auto account = uniqueAccount();
  ASSERT_TRUE(keychain::platformBackend()->write(kService, account, "k"));
  EXPECT_EQ(keychain::credentialManagerBackend()->read(kService, account).value_or(""), "k");
  EXPECT_TRUE(keychain::platformBackend()->remove(kService, account));
}

} // namespace
} // namespace quor
