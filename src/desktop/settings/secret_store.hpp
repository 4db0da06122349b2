#pragma once
// Where an API key lives between runs: in the keyring when it takes the key, else in
// the settings file. Keyring failures never reach the user: a refused write keeps the
// key in the file, a failed read counts as no key. Callers hold their own lock.

#include <string>
#include <string_view>

namespace quor::desktop {

// Storage modes.
inline constexpr const char *kStorageKeychain = "keychain";
inline constexpr const char *kStorageFile = "file";
inline constexpr const char *kStorageNone = "none";

// Keyring accounts.
inline constexpr const char *kLLMAccount = "llm";
inline constexpr const char *kTTSAccount = "tts";

struct StoredSecret {
  std::string mode;
  bool keepInFile = false; // true exactly when mode is "file"
};

struct LoadedSecret {
  std::string key;
  std::string mode;
};

// A secret that is blank after trimming deletes the account's entry ("none"); any other
// is handed to the keyring untrimmed.
StoredSecret storeSecret(std::string_view account, std::string_view secret);
// A key found in the settings file is offered to the keyring and returned as it is;
// without one the keyring's entry, if any.
LoadedSecret loadSecret(std::string_view account, std::string_view fileValue);

} // namespace quor::desktop
