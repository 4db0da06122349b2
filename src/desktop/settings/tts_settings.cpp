/*
 * Holds the saved speech overrides under one mutex and passes changes on to the service. Incoming
 * overrides are merged over the saved ones; preview returns that merge without storing it, while
 * save checks for a key, writes to disk and only then updates the service. The lock is held
 * through the service call, so the file and the running configuration change in the same order.
 */
#include "desktop/settings/tts_settings.hpp"

#include "desktop/settings/secret_store.hpp"
#include "desktop/settings/settings_messages.hpp"
#include "service/override_fields.hpp"

namespace quor::desktop {

using service::PublicTTS;
using service::TTSOverrides;

// Emptiness is tested before trimming: a member of blanks empties the merged value.
TTSOverrides mergeTTSOverrides(const std::optional<TTSOverrides> &saved, const TTSOverrides &in) {
  // With nothing saved, the merge starts from a default-constructed record.
  TTSOverrides m = saved.value_or(TTSOverrides{});
  service::overlayURL(m.baseURL, in.baseURL);
  service::overlayTrimmed(m.model, in.model);
  service::overlayTrimmed(m.voiceId, in.voiceId);
  service::overlayTrimmed(m.language, in.language);
  service::mergeKey(m.apiKey, in.apiKey, in.clearKey);
  return m;
}

TTSSettingsState::TTSSettingsState(std::string path) : stored_(std::move(path), kTTSAccount) {}

std::unique_ptr<TTSSettingsState> newTTSSettingsState(std::string path) {
  return std::make_unique<TTSSettingsState>(std::move(path));
}

TTSSettingsState::Snapshot TTSSettingsState::snapshot(const service::Server &server) const {
  std::lock_guard lock(mu_);
  return {server.publicTTSView(), stored_.saved().has_value()};
}

TTSOverrides TTSSettingsState::preview(const TTSOverrides &incoming) const {
  std::lock_guard lock(mu_);
  return mergeTTSOverrides(stored_.saved(), incoming);
}

Result<PublicTTS> TTSSettingsState::save(service::Server &server, const TTSOverrides &incoming) {
  std::lock_guard lock(mu_);
  TTSOverrides merged = mergeTTSOverrides(stored_.saved(), incoming);
  // The test is on the merged key, so a request without one passes when a key is already saved and
  // not cleared.
  if (merged.apiKey.empty())
    return fail(apiError(400, kSpeechNeedsKey));
  if (auto w = stored_.save(merged); !w)
    return fail(w.error());
  return server.updateTTS(merged);
}

PublicTTS TTSSettingsState::reset(service::Server &server) {
  std::lock_guard lock(mu_);
  stored_.reset();
  return server.resetTTS();
}

std::optional<TTSOverrides> TTSSettingsState::savedOverrides() const {
  std::lock_guard lock(mu_);
  // Returned by value: the copy is made before the lock is released.
  return stored_.saved();
}

std::string TTSSettingsState::storageMode() const {
  std::lock_guard lock(mu_);
  return stored_.storageMode();
}

} // namespace quor::desktop
