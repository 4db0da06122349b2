#include "desktop/settings/llm_settings.hpp"

#include "desktop/settings/secret_store.hpp"
#include "desktop/settings/settings_messages.hpp"
#include "service/override_fields.hpp"
#include "text/utf8.hpp"

namespace quor::desktop {

using service::config;
using service::Overrides;

llmPublicResponse publicSettings(const config &c, std::string_view source) {
  return {service::publicSettings(c), std::string(source)};
}

json::Json toJSON(const llmPublicResponse &r) {
  json::Json j = service::toJSON(r.settings);
  j["source"] = r.source;
  return j;
}

// Emptiness is tested before trimming: a member of blanks empties the merged value.
Overrides mergeOverrides(const std::optional<Overrides> &saved, const Overrides &in) {
  Overrides m = saved.value_or(Overrides{});
  bool changed = !in.Provider.empty() && !text::equalFold(in.Provider, m.Provider);
  std::string oldDefaultURL = service::defaultBaseURL(text::toLower(m.Provider));
  service::overlayLowerCase(m.Provider, in.Provider);
  if (!in.BaseURL.empty())
    service::overlayURL(m.BaseURL, in.BaseURL);
  else if (changed && !oldDefaultURL.empty() && m.BaseURL == oldDefaultURL)
    m.BaseURL.clear(); // filled in below with the new provider's default
  service::overlayTrimmed(m.FastModel, in.FastModel);
  service::overlayTrimmed(m.SmartModel, in.SmartModel);
  service::overlayLowerCase(m.Thinking, in.Thinking);
  service::mergeKey(m.APIKey, in.APIKey, in.ClearKey || changed);
  m.ClearKey = false;
  if (m.SmartModel.empty())
    m.SmartModel = m.FastModel;
  if (m.BaseURL.empty())
    m.BaseURL = service::defaultBaseURL(m.Provider);
  return m;
}

Result<void> validateOverrides(const Overrides &m) {
  auto blank = [](std::string_view s) { return text::trimSpace(s).empty(); };
  if (m.Provider == service::kOpenAICompatible) {
    if (blank(m.BaseURL) || blank(m.FastModel))
      return fail(apiError(400, kOpenAINeedsURLAndModel));
    return {};
  }
  if (m.Provider == service::kGemini || m.Provider == service::kDeepSeek) {
    if (blank(m.APIKey))
      return fail(apiError(400, m.Provider + kProviderNeedsKeyTail));
    if (blank(m.FastModel))
      return fail(apiError(400, m.Provider + kProviderNeedsModelTail));
    return {};
  }
  return fail(apiError(400, kUnsupportedProviderHead + m.Provider));
}

llmSettingsState::llmSettingsState(std::string path, config b)
    : base(std::move(b)), stored(std::move(path), kLLMAccount) {}

std::unique_ptr<llmSettingsState> newLLMSettingsState(std::string path, config base) {
  return std::make_unique<llmSettingsState>(std::move(path), std::move(base));
}

config llmSettingsState::effectiveLocked() const {
  return stored.saved() ? service::Override(base, *stored.saved()) : base;
}

config llmSettingsState::effective() const {
  std::lock_guard lock(mu);
  return effectiveLocked();
}

llmSettingsState::Snapshot llmSettingsState::snapshot() const {
  std::lock_guard lock(mu);
  return {effectiveLocked(), stored.saved().has_value()};
}

llmSettingsState::Outcome llmSettingsState::preview(const Overrides &incoming) const {
  std::lock_guard lock(mu);
  Overrides merged = mergeOverrides(stored.saved(), incoming);
  return {service::Override(base, merged), merged, {}};
}

Result<llmSettingsState::Outcome> llmSettingsState::save(const Overrides &incoming) {
  std::lock_guard lock(mu);
  Overrides merged = mergeOverrides(stored.saved(), incoming);
  if (auto v = validateOverrides(merged); !v)
    return fail(v.error());
  config next = service::Override(base, merged);
  if (auto w = stored.save(merged); !w)
    return fail(w.error());
  return Outcome{std::move(next), std::move(merged), stored.storageMode()};
}

config llmSettingsState::reset() {
  std::lock_guard lock(mu);
  stored.reset();
  return base;
}

std::string llmSettingsState::storageMode() const {
  std::lock_guard lock(mu);
  return stored.storageMode();
}

} // namespace quor::desktop
