#include "desktop/settings/tts_settings.hpp"

#include "desktop/settings/secret_store.hpp"
#include "desktop/settings/settings_file.hpp"
#include "desktop/settings/settings_messages.hpp"
#include "keychain/keychain.hpp"
#include "text/utf8.hpp"
#include "json/reader.hpp"

#include <filesystem>

namespace quor::desktop {

using service::PublicTTS;
using service::TTSOverrides;

// Emptiness is tested before trimming: a member of blanks empties the merged value.
TTSOverrides mergeTTSOverrides(const std::optional<TTSOverrides> &saved, const TTSOverrides &in) {
  TTSOverrides m = saved.value_or(TTSOverrides{});
  if (!in.BaseURL.empty())
    m.BaseURL = std::string(text::trimTrailingSlashes(text::trimSpace(in.BaseURL)));
  if (!in.Model.empty())
    m.Model = text::trimSpace(in.Model);
  if (!in.VoiceID.empty())
    m.VoiceID = text::trimSpace(in.VoiceID);
  if (!in.Language.empty())
    m.Language = text::trimSpace(in.Language);
  if (!in.APIKey.empty())
    m.APIKey = text::trimSpace(in.APIKey);
  else if (in.ClearKey)
    m.APIKey.clear();
  return m;
}

Result<void> writeTTSOverrides(const std::string &path, TTSOverrides o, bool keepKeyInFile) {
  if (!keepKeyInFile)
    o.APIKey.clear();
  return writeSecretFile(path, service::toJSON(o));
}

ttsSettingsState::ttsSettingsState(std::string p) : path(std::move(p)) {
  auto text = readSettingsFile(path);
  if (!text)
    return;
  TTSOverrides record;
  if (!json::decode(*text, record))
    return;
  loadedSecret loaded = loadSecret(kTTSAccount, record.APIKey);
  key = loaded.key;
  storage = loaded.mode;
  record.APIKey = loaded.key;
  saved = record;
  if (storage == kStorageKeychain)
    (void)writeTTSOverrides(path, record, false);
}

std::unique_ptr<ttsSettingsState> newTTSSettingsState(std::string path) {
  return std::make_unique<ttsSettingsState>(std::move(path));
}

ttsSettingsState::Snapshot ttsSettingsState::snapshot(const service::Server &server) const {
  std::lock_guard lock(mu);
  return {server.PublicTTSView(), saved.has_value()};
}

TTSOverrides ttsSettingsState::preview(const TTSOverrides &incoming) const {
  std::lock_guard lock(mu);
  return mergeTTSOverrides(saved, incoming);
}

Result<PublicTTS> ttsSettingsState::save(service::Server &server, const TTSOverrides &incoming) {
  std::lock_guard lock(mu);
  TTSOverrides merged = mergeTTSOverrides(saved, incoming);
  if (merged.APIKey.empty())
    return fail(apiError(400, kSpeechNeedsKey));
  storedSecret stored = storeSecret(kTTSAccount, merged.APIKey);
  storage = stored.mode;
  key = merged.APIKey;
  if (auto w = writeTTSOverrides(path, merged, stored.keepInFile); !w)
    return fail(apiError(400, w.error().text()));
  saved = merged;
  return server.UpdateTTS(merged);
}

PublicTTS ttsSettingsState::reset(service::Server &server) {
  std::lock_guard lock(mu);
  (void)keychain::Delete(kTTSAccount);
  std::error_code ec;
  std::filesystem::remove(path, ec);
  saved.reset();
  key.clear();
  storage = kStorageNone;
  return server.ResetTTS();
}

std::optional<TTSOverrides> ttsSettingsState::savedOverrides() const {
  std::lock_guard lock(mu);
  return saved;
}

std::string ttsSettingsState::storageMode() const {
  std::lock_guard lock(mu);
  return storage;
}

} // namespace quor::desktop
