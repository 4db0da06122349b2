#include "desktop/settings/llm_settings.hpp"

#include "desktop/settings/secret_store.hpp"
#include "desktop/settings/settings_file.hpp"
#include "desktop/settings/settings_messages.hpp"
#include "keychain/keychain.hpp"
#include "text/utf8.hpp"
#include "json/reader.hpp"

#include <filesystem>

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
  if (!in.Provider.empty())
    m.Provider = text::toLower(in.Provider);
  if (!in.BaseURL.empty())
    m.BaseURL = std::string(text::trimTrailingSlashes(text::trimSpace(in.BaseURL)));
  else if (changed && !oldDefaultURL.empty() && m.BaseURL == oldDefaultURL)
    m.BaseURL.clear(); // filled in below with the new provider's default
  if (!in.FastModel.empty())
    m.FastModel = text::trimSpace(in.FastModel);
  if (!in.SmartModel.empty())
    m.SmartModel = text::trimSpace(in.SmartModel);
  if (!in.Thinking.empty())
    m.Thinking = text::toLower(in.Thinking);
  if (!in.APIKey.empty())
    m.APIKey = text::trimSpace(in.APIKey);
  else if (in.ClearKey || changed)
    m.APIKey.clear();
  m.ClearKey = false;
  if (m.SmartModel.empty())
    m.SmartModel = m.FastModel;
  if (m.BaseURL.empty())
    m.BaseURL = service::defaultBaseURL(m.Provider);
  return m;
}

Result<void> validateOverrides(const Overrides &m) {
  auto blank = [](std::string_view s) { return text::trimSpace(s).empty(); };
  if (m.Provider == "openai-compatible") {
    if (blank(m.BaseURL) || blank(m.FastModel))
      return fail(apiError(400, kOpenAINeedsURLAndModel));
    return {};
  }
  if (m.Provider == "gemini" || m.Provider == "deepseek") {
    if (blank(m.APIKey))
      return fail(apiError(400, m.Provider + kProviderNeedsKeyTail));
    if (blank(m.FastModel))
      return fail(apiError(400, m.Provider + kProviderNeedsModelTail));
    return {};
  }
  return fail(apiError(400, kUnsupportedProviderHead + m.Provider));
}

Result<void> writeLLMOverrides(const std::string &path, Overrides o, bool keepKeyInFile) {
  if (!keepKeyInFile)
    o.APIKey.clear();
  return writeSecretFile(path, service::toJSON(o));
}

llmSettingsState::llmSettingsState(std::string p, config b)
    : path(std::move(p)), base(std::move(b)) {
  auto text = readSettingsFile(path);
  if (!text)
    return;
  Overrides record;
  if (!json::decode(*text, record))
    return;
  loadedSecret loaded = loadSecret(kLLMAccount, record.APIKey);
  key = loaded.key;
  storage = loaded.mode;
  record.APIKey = loaded.key;
  saved = record;
  if (storage == kStorageKeychain)
    (void)writeLLMOverrides(path, record, false);
}

std::unique_ptr<llmSettingsState> newLLMSettingsState(std::string path, config base) {
  return std::make_unique<llmSettingsState>(std::move(path), std::move(base));
}

config llmSettingsState::effectiveLocked() const {
  return saved ? service::Override(base, *saved) : base;
}

config llmSettingsState::effective() const {
  std::lock_guard lock(mu);
  return effectiveLocked();
}

llmSettingsState::Snapshot llmSettingsState::snapshot() const {
  std::lock_guard lock(mu);
  return {effectiveLocked(), saved.has_value()};
}

llmSettingsState::Outcome llmSettingsState::preview(const Overrides &incoming) const {
  std::lock_guard lock(mu);
  Overrides merged = mergeOverrides(saved, incoming);
  return {service::Override(base, merged), merged, {}};
}

Result<llmSettingsState::Outcome> llmSettingsState::save(const Overrides &incoming) {
  std::lock_guard lock(mu);
  Overrides merged = mergeOverrides(saved, incoming);
  if (auto v = validateOverrides(merged); !v)
    return fail(v.error());
  config next = service::Override(base, merged);
  storedSecret stored = storeSecret(kLLMAccount, merged.APIKey);
  storage = stored.mode;
  key = merged.APIKey;
  if (auto w = writeLLMOverrides(path, merged, stored.keepInFile); !w)
    return fail(apiError(400, w.error().text()));
  saved = merged;
  return Outcome{std::move(next), std::move(merged), storage};
}

config llmSettingsState::reset() {
  std::lock_guard lock(mu);
  (void)keychain::Delete(kLLMAccount);
  std::error_code ec;
  std::filesystem::remove(path, ec);
  saved.reset();
  key.clear();
  storage = kStorageNone;
  return base;
}

std::string llmSettingsState::storageMode() const {
  std::lock_guard lock(mu);
  return storage;
}

} // namespace quor::desktop
