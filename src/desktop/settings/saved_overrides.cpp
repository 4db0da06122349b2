/*
 * Keeps a settings record in memory and on disk, while its API key goes to the keyring if that
 * accepts it. Construction reads the file and settles the key through loadSecret; save settles it
 * through storeSecret. Both write through writeOverrides, which works on its own copy of the
 * record, so blanking the key there leaves the in-memory record intact. An unreadable or
 * undecodable file ends construction early, with an empty storage mode.
 */
#include "desktop/settings/saved_overrides.hpp"

#include "desktop/settings/secret_store.hpp"
#include "desktop/settings/settings_file.hpp"
#include "keychain/keychain.hpp"
#include "service/overrides.hpp"
#include "service/tts/tts_config.hpp"
#include "json/reader.hpp"

#include <filesystem>

namespace quor::desktop {

template <class Record>
Result<void> writeOverrides(const std::string &path, Record record, bool keepKeyInFile) {
  if (!keepKeyInFile)
    record.apiKey.clear();
  return writeSecretFile(path, service::toJSON(record));
}

template <class Record>
SavedOverrides<Record>::SavedOverrides(std::string path, std::string account)
    : path_(std::move(path)), account_(std::move(account)) {
  auto text = readSettingsFile(path_);
  if (!text)
    return;
  Record record;
  if (!json::decode(*text, record))
    return;
  LoadedSecret loaded = loadSecret(account_, record.apiKey);
  storage_ = loaded.mode;
  record.apiKey = loaded.key;
  saved_ = record;
  // A failed rewrite is ignored: a key in the file then stays there and is offered to the keyring
  // again at the next load.
  if (storage_ == kStorageKeychain)
    (void)writeOverrides(path_, record, false);
}

template <class Record> Result<void> SavedOverrides<Record>::save(const Record &record) {
  StoredSecret stored = storeSecret(account_, record.apiKey);
  storage_ = stored.mode;
  if (auto w = writeOverrides(path_, record, stored.keepInFile); !w)
    return fail(apiError(400, w.error().text()));
  saved_ = record;
  return {};
}

template <class Record> void SavedOverrides<Record>::reset() {
  (void)keychain::remove(account_);
  // The error_code overload reports failure without throwing, so the in-memory reset below still
  // runs.
  std::error_code ec;
  std::filesystem::remove(path_, ec);
  saved_.reset();
  storage_ = kStorageNone;
}

template class SavedOverrides<service::Overrides>;
template class SavedOverrides<service::TTSOverrides>;
template Result<void> writeOverrides(const std::string &, service::Overrides, bool);
template Result<void> writeOverrides(const std::string &, service::TTSOverrides, bool);

} // namespace quor::desktop
