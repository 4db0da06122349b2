#pragma once
// The user's model settings: saved overrides in "llm-settings.json" with the key in the
// keyring, the configuration the service runs with, and what the settings screen sees.

#include "core/error.hpp"
#include "desktop/settings/saved_overrides.hpp"
#include "desktop/settings/settings_messages.hpp"
#include "service/config.hpp"
#include "service/overrides.hpp"
#include "json/json.hpp"

#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>

namespace quor::desktop {

inline constexpr const char *kLLMSettingsFile = "llm-settings.json";

// The settings screen's view: the members of PublicSettings, then `source` ("file" when
// saved overrides are in force, else "env"). Never the key.
struct LLMPublicResponse {
  service::PublicSettings settings;
  std::string source;
};
LLMPublicResponse publicSettings(const service::Config &c, std::string_view source);
json::Json toJSON(const LLMPublicResponse &r);

// `incoming` laid over the saved overrides: trimmed, the provider and thinking lower-cased,
// the key dropped on a switch of provider without a new one, the smart model defaulting
// to the fast one and the base URL to the provider's. A base URL that was the old
// provider's default gives way to the new provider's: the new key must not go to the old
// provider's host.
service::Overrides mergeOverrides(const std::optional<service::Overrides> &saved,
                                  const service::Overrides &incoming);
// An apiError 400 with the settings screen's message when the merged settings cannot work.
Result<void> validateOverrides(const service::Overrides &merged);

class LLMSettingsState {
public:
  // Reads the file when there is one and moves its key into the keyring when it can.
  LLMSettingsState(std::string path, service::Config base);

  struct Snapshot {
    service::Config cfg;
    bool hasSaved = false;
  };
  struct Outcome {
    service::Config cfg;
    service::Overrides merged;
    std::string storage; // where a save put the key: "keychain", "file" or "none"
  };

  service::Config effective() const;
  Snapshot snapshot() const;
  // What a save would give; nothing is stored.
  Outcome preview(const service::Overrides &incoming) const;
  // On a failure (validation or the file write: an apiError 400) the saved overrides and
  // the file stay as they were.
  Result<Outcome> save(const service::Overrides &incoming);
  // Forgets the saved overrides, the file and the keyring entry; gives the base.
  service::Config reset();

  std::string storageMode() const;

private:
  service::Config effectiveLocked() const;

  mutable std::mutex mu_;
  service::Config base_;
  SavedOverrides<service::Overrides> stored_;
};

std::unique_ptr<LLMSettingsState> newLLMSettingsState(std::string path, service::Config base);

} // namespace quor::desktop
