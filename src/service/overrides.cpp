#include "service/overrides.hpp"

#include "service/override_fields.hpp"
#include "text/utf8.hpp"
#include "json/reader.hpp"

namespace quor::service {

config Override(const config &base, const Overrides &o) {
  config c = base;
  bool changed = !o.Provider.empty() && !text::equalFold(o.Provider, c.Provider);
  overlayLowerCase(c.Provider, o.Provider);
  if (changed) {
    c.APIKey.clear();
    c.BaseURL = defaultBaseURL(c.Provider);
    c.FastModel = c.SmartModel = defaultModel(c.Provider);
  }
  overlayURL(c.BaseURL, o.BaseURL);
  overlayKey(c.APIKey, o.APIKey, o.ClearKey);
  overlayTrimmed(c.FastModel, o.FastModel);
  if (!o.SmartModel.empty())
    overlayTrimmed(c.SmartModel, o.SmartModel);
  else if (!o.FastModel.empty() && !changed && c.SmartModel.empty())
    c.SmartModel = c.FastModel;
  overlayLowerCase(c.Thinking, o.Thinking);
  c.KeyEnv = keyEnvFor(c.Provider);
  c.Fallback = c.SmartModel;
  if (c.Provider == kGemini || c.Provider == kDeepSeek)
    c.Configured = !c.APIKey.empty();
  else if (c.Provider == kOpenAICompatible)
    c.Configured = !c.BaseURL.empty() && !c.FastModel.empty();
  else
    c.Configured = false;
  return c;
}

PublicSettings publicSettings(const config &c) {
  return {c.Provider, c.BaseURL, c.FastModel,       c.SmartModel,
          c.Thinking, c.KeyEnv,  !c.APIKey.empty(), c.Configured};
}

json::Json toJSON(const PublicSettings &p) {
  json::Json j = json::Json::object();
  j["provider"] = p.Provider;
  j["baseUrl"] = p.BaseURL;
  j["fastModel"] = p.FastModel;
  j["smartModel"] = p.SmartModel;
  j["thinking"] = p.Thinking;
  j["keyEnv"] = p.KeyEnv;
  j["hasKey"] = p.HasKey;
  j["configured"] = p.Configured;
  return j;
}

json::Json toJSON(const Overrides &o) {
  json::Json j = json::Json::object();
  auto put = [&](const char *name, const std::string &v) {
    if (!v.empty())
      j[name] = v;
  };
  put("provider", o.Provider);
  put("baseUrl", o.BaseURL);
  put("apiKey", o.APIKey);
  put("fastModel", o.FastModel);
  put("smartModel", o.SmartModel);
  put("thinking", o.Thinking);
  if (o.ClearKey)
    j["clearKey"] = true;
  return j;
}

Result<void> bindJSON(const json::Json &v, Overrides &o) {
  return json::Members(v)
      .text("provider", o.Provider)
      .text("baseUrl", o.BaseURL)
      .text("apiKey", o.APIKey)
      .text("fastModel", o.FastModel)
      .text("smartModel", o.SmartModel)
      .text("thinking", o.Thinking)
      .flag("clearKey", o.ClearKey)
      .done();
}

} // namespace quor::service
