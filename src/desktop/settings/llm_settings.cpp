/*
 * Merges a settings request over the saved overrides, checks the result and lays it over the base
 * configuration. A save merges, validates and builds the new configuration before it stores
 * anything; a preview merges the same way without checking or storing. The state's public methods
 * each lock the one mutex that guards the saved overrides, so they must not call each other while
 * holding it.
 */
#include "desktop/settings/llm_settings.hpp"

#include "desktop/settings/secret_store.hpp"
#include "desktop/settings/settings_messages.hpp"
#include "service/override_fields.hpp"
#include "text/utf8.hpp"

namespace quor::desktop {

using service::Config;
using service::Overrides;

LLMPublicResponse publicSettings(const Config &c, std::string_view source) {
  return {service::publicSettings(c), std::string(source)};
}

json::Json toJSON(const LLMPublicResponse &r) {
  json::Json j = service::toJSON(r.settings);
  j["source"] = r.source;
  return j;
}

// Emptiness is tested before trimming: a member of blanks empties the merged value.
Overrides mergeOverrides(const std::optional<Overrides> &saved, const Overrides &in) {
  Overrides m = saved.value_or(Overrides{});
  // An empty provider keeps the saved one, and case is ignored: "GEMINI" over "gemini" is no
  // switch and by itself drops no key.
  bool changed = !in.provider.empty() && !text::equalFold(in.provider, m.provider);
  // Read before the next line overwrites m.provider, as the old provider's default is compared
  // below.
  std::string oldDefaultURL = service::defaultBaseURL(text::toLower(m.provider));
  service::overlayLowerCase(m.provider, in.provider);
  if (!in.baseURL.empty())
    service::overlayURL(m.baseURL, in.baseURL);
  else if (changed && !oldDefaultURL.empty() && m.baseURL == oldDefaultURL)
    m.baseURL.clear(); // filled in below with the new provider's default
  service::overlayTrimmed(m.fastModel, in.fastModel);
  service::overlayTrimmed(m.smartModel, in.smartModel);
  service::overlayLowerCase(m.thinking, in.thinking);
  service::mergeKey(m.apiKey, in.apiKey, in.clearKey || changed);
  // clearKey concerns this one merge; left set, it would go into the overrides that save stores.
  m.clearKey = false;
  // Comes after both overlays, so an empty smart model takes the fast model as just updated.
  if (m.smartModel.empty())
    m.smartModel = m.fastModel;
  if (m.baseURL.empty())
    m.baseURL = service::defaultBaseURL(m.provider);
  return m;
}

// Judges the merged settings, so a request may leave out what is already saved. A missing key is
// accepted for an OpenAI-compatible provider alone.
Result<void> validateOverrides(const Overrides &m) {
  auto blank = [](std::string_view s) { return text::trimSpace(s).empty(); };
  if (m.provider == service::kOpenAICompatible) {
    if (blank(m.baseURL) || blank(m.fastModel))
      return fail(apiError(400, kOpenAINeedsURLAndModel));
    return {};
  }
  if (m.provider == service::kGemini || m.provider == service::kDeepSeek) {
    if (blank(m.apiKey))
      return fail(apiError(400, m.provider + kProviderNeedsKeyTail));
    if (blank(m.fastModel))
      return fail(apiError(400, m.provider + kProviderNeedsModelTail));
    return {};
  }
  return fail(apiError(400, kUnsupportedProviderHead + m.provider));
}

LLMSettingsState::LLMSettingsState(std::string path, Config b)
    : base_(std::move(b)), stored_(std::move(path), kLLMAccount) {}

std::unique_ptr<LLMSettingsState> newLLMSettingsState(std::string path, Config base) {
  return std::make_unique<LLMSettingsState>(std::move(path), std::move(base));
}

// The caller holds mu_; a std::mutex cannot be locked again by its owner, so this takes no lock.
Config LLMSettingsState::effectiveLocked() const {
  return stored_.saved() ? service::withOverrides(base_, *stored_.saved()) : base_;
}

Config LLMSettingsState::effective() const {
  std::lock_guard lock(mu_);
  return effectiveLocked();
}

// One lock covers both values, so hasSaved matches the configuration beside it.
LLMSettingsState::Snapshot LLMSettingsState::snapshot() const {
  std::lock_guard lock(mu_);
  return {effectiveLocked(), stored_.saved().has_value()};
}

LLMSettingsState::Outcome LLMSettingsState::preview(const Overrides &incoming) const {
  std::lock_guard lock(mu_);
  Overrides merged = mergeOverrides(stored_.saved(), incoming);
  return {service::withOverrides(base_, merged), merged, {}};
}

Result<LLMSettingsState::Outcome> LLMSettingsState::save(const Overrides &incoming) {
  std::lock_guard lock(mu_);
  Overrides merged = mergeOverrides(stored_.saved(), incoming);
  if (auto v = validateOverrides(merged); !v)
    return fail(v.error());
  Config next = service::withOverrides(base_, merged);
  if (auto w = stored_.save(merged); !w)
    return fail(w.error());
  // The storage mode is asked after the save and under the same lock, so it tells of this save.
  return Outcome{std::move(next), std::move(merged), stored_.storageMode()};
}

Config LLMSettingsState::reset() {
  std::lock_guard lock(mu_);
  stored_.reset();
  return base_;
}

std::string LLMSettingsState::storageMode() const {
  std::lock_guard lock(mu_);
  return stored_.storageMode();
}

} // namespace quor::desktop
