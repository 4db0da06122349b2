#pragma once
// The user's speech settings: saved overrides in "tts-settings.json" with the key in the
// keyring, applied to the service's speech configuration on start-up and on each save.
// The state's lock is taken before the service's speech lock, never the other way.

#include "core/error.hpp"
#include "desktop/settings/saved_overrides.hpp"
#include "service/server.hpp"
#include "service/tts/tts_config.hpp"

#include <memory>
#include <mutex>
#include <optional>
#include <string>

namespace quor::desktop {

inline constexpr const char *kTTSSettingsFile = "tts-settings.json";

// `incoming` laid over the saved overrides, trimmed; a new key wins over clearKey, which
// is used up here (the saved clearKey stays).
service::TTSOverrides mergeTTSOverrides(const std::optional<service::TTSOverrides> &saved,
                                        const service::TTSOverrides &incoming);

class TTSSettingsState {
public:
  // Reads the file when there is one and moves its key into the keyring when it can.
  explicit TTSSettingsState(std::string path);

  struct Snapshot {
    service::PublicTTS view;
    bool hasSaved = false;
  };

  Snapshot snapshot(const service::Server &server) const;
  service::TTSOverrides preview(const service::TTSOverrides &incoming) const;
  // Fails (an apiError 400) without a key or when the file cannot be written; the saved
  // overrides, the file and the service then stay as they were.
  Result<service::PublicTTS> save(service::Server &server, const service::TTSOverrides &incoming);
  service::PublicTTS reset(service::Server &server);

  // What start-up hands to the service.
  std::optional<service::TTSOverrides> savedOverrides() const;
  std::string storageMode() const;

private:
  mutable std::mutex mu_;
  SavedOverrides<service::TTSOverrides> stored_;
};

std::unique_ptr<TTSSettingsState> newTTSSettingsState(std::string path);

} // namespace quor::desktop
