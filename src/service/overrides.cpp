/*
 * Lays the user's settings over a copy of a configuration and converts settings to and from JSON.
 * withOverrides first settles whether the provider changes, then applies the sent members, and
 * computes the dependent fields last, from the final values.
 */
#include "service/overrides.hpp"

#include "service/override_fields.hpp"
#include "text/utf8.hpp"
#include "json/reader.hpp"

namespace quor::service {

Config withOverrides(const Config &base, const Overrides &o) {
  Config c = base;
  // Must be worked out before the next line overwrites c.provider. Letter case is ignored, so
  // "Gemini" over "gemini" is no change and keeps the key, URL and models.
  bool changed = !o.provider.empty() && !text::equalFold(o.provider, c.provider);
  overlayLowerCase(c.provider, o.provider);
  if (changed) {
    // The old provider's key, URL and models do not carry over to the new one; members sent in `o`
    // are laid over these defaults below.
    c.apiKey.clear();
    c.baseURL = defaultBaseURL(c.provider);
    c.fastModel = c.smartModel = defaultModel(c.provider);
  }
  overlayURL(c.baseURL, o.baseURL);
  overlayKey(c.apiKey, o.apiKey, o.clearKey);
  overlayTrimmed(c.fastModel, o.fastModel);
  // The smart model follows the fast one only when none was sent, the provider stayed and the base
  // had none; after a change it keeps the new provider's default.
  if (!o.smartModel.empty())
    overlayTrimmed(c.smartModel, o.smartModel);
  else if (!o.fastModel.empty() && !changed && c.smartModel.empty())
    c.smartModel = c.fastModel;
  overlayLowerCase(c.thinking, o.thinking);
  c.keyEnv = keyEnvFor(c.provider);
  c.fallback = c.smartModel;
  if (c.provider == kGemini || c.provider == kDeepSeek)
    c.configured = !c.apiKey.empty();
  else if (c.provider == kOpenAICompatible)
    c.configured = !c.baseURL.empty() && !c.fastModel.empty();
  else
    c.configured = false;
  return c;
}

PublicSettings publicSettings(const Config &c) {
  // Filled by position, so the order must match the members of PublicSettings: two swapped strings
  // would still compile. The key itself is reduced to whether there is one.
  return {c.provider, c.baseURL, c.fastModel,       c.smartModel,
          c.thinking, c.keyEnv,  !c.apiKey.empty(), c.configured};
}

json::Json toJSON(const PublicSettings &p) {
  json::Json j = json::Json::object();
  j["provider"] = p.provider;
  j["baseUrl"] = p.baseURL;
  j["fastModel"] = p.fastModel;
  j["smartModel"] = p.smartModel;
  j["thinking"] = p.thinking;
  j["keyEnv"] = p.keyEnv;
  j["hasKey"] = p.hasKey;
  j["configured"] = p.configured;
  return j;
}

// Unlike the public view, this writes the key itself. The member names must agree with bindJSON
// below for the result to be read back.
json::Json toJSON(const Overrides &o) {
  json::Json j = json::Json::object();
  auto put = [&](const char *name, const std::string &v) {
    if (!v.empty())
      j[name] = v;
  };
  put("provider", o.provider);
  put("baseUrl", o.baseURL);
  put("apiKey", o.apiKey);
  put("fastModel", o.fastModel);
  put("smartModel", o.smartModel);
  put("thinking", o.thinking);
  if (o.clearKey)
    j["clearKey"] = true;
  return j;
}

Result<void> bindJSON(const json::Json &v, Overrides &o) {
  return json::Members(v)
      .text("provider", o.provider)
      .text("baseUrl", o.baseURL)
      .text("apiKey", o.apiKey)
      .text("fastModel", o.fastModel)
      .text("smartModel", o.smartModel)
      .text("thinking", o.thinking)
      .flag("clearKey", o.clearKey)
      .done();
}

} // namespace quor::service
