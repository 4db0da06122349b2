#include "desktop/settings/tts_settings.hpp"

#include "desktop/settings/secret_store.hpp"
#include "desktop/settings/settings_messages.hpp"
#include "service/override_fields.hpp"

namespace quor::desktop {

using service::PublicTTS;
using service::TTSOverrides;

// Emptiness is tested before trimming: a member of blanks empties the merged value.
TTSOverrides mergeTTSOverrides(const std::optional<TTSOverrides> &saved, const TTSOverrides &in) {
  TTSOverrides m = saved.value_or(TTSOverrides{});
  service::overlayURL(m.BaseURL, in.BaseURL);
  service::overlayTrimmed(m.Model, in.Model);
  service::overlayTrimmed(m.VoiceID, in.VoiceID);
  service::overlayTrimmed(m.Language, in.Language);
  service::mergeKey(m.APIKey, in.APIKey, in.ClearKey);
  return m;
}

ttsSettingsState::ttsSettingsState(std::string path) : stored(std::move(path), kTTSAccount) {}

std::unique_ptr<ttsSettingsState> newTTSSettingsState(std::string path) {
  return std::make_unique<ttsSettingsState>(std::move(path));
}

ttsSettingsState::Snapshot ttsSettingsState::snapshot(const service::Server &server) const {
  std::lock_guard lock(mu);
  return {server.publicTTSView(), stored.saved().has_value()};
}

TTSOverrides ttsSettingsState::preview(const TTSOverrides &incoming) const {
  std::lock_guard lock(mu);
  return mergeTTSOverrides(stored.saved(), incoming);
}

Result<PublicTTS> ttsSettingsState::save(service::Server &server, const TTSOverrides &incoming) {
  std::lock_guard lock(mu);
  TTSOverrides merged = mergeTTSOverrides(stored.saved(), incoming);
  if (merged.APIKey.empty())
    return fail(apiError(400, kSpeechNeedsKey));
  if (auto w = stored.save(merged); !w)
    return fail(w.error());
  return server.UpdateTTS(merged);
}

PublicTTS ttsSettingsState::reset(service::Server &server) {
  std::lock_guard lock(mu);
  stored.reset();
  return server.ResetTTS();
}

std::optional<TTSOverrides> ttsSettingsState::savedOverrides() const {
  std::lock_guard lock(mu);
  return stored.saved();
}

std::string ttsSettingsState::storageMode() const {
  std::lock_guard lock(mu);
  return stored.storageMode();
}

} // namespace quor::desktop
