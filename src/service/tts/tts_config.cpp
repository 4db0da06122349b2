/*
 * Builds the speech configuration from the environment, lays user overrides over it and converts
 * both to and from JSON. Full configurations hold the API key, so what goes to the editor passes
 * through publicTTS, which keeps only whether a key exists.
 */
#include "service/tts/tts_config.hpp"

#include "service/env.hpp"
#include "service/override_fields.hpp"
#include "text/utf8.hpp"
#include "json/reader.hpp"

namespace quor::service {

TTSConfig loadTTSConfig() {
  TTSConfig c;
  c.apiKey = envString("MOSS_API_KEY");
  c.voiceId = envString("MOSS_VOICE_ID");
  // Request URLs are made by appending paths that begin with "/", so a trailing slash here would
  // double it.
  c.baseURL =
      std::string(text::trimTrailingSlashes(envString("MOSS_BASE_URL", kDefaultTTSBaseURL)));
  c.model = envString("MOSS_TTS_MODEL", kDefaultTTSModel);
  c.language = envString("MOSS_TTS_LANGUAGE", kDefaultTTSLanguage);
  return c;
}

// Works on a copy, so a test call can try overrides without changing the stored configuration.
TTSConfig withOverrides(const TTSConfig &base, const TTSOverrides &o) {
  TTSConfig c = base;
  overlayURL(c.baseURL, o.baseURL);
  overlayTrimmed(c.model, o.model);
  overlayTrimmed(c.language, o.language);
  overlayTrimmed(c.voiceId, o.voiceId);
  overlayKey(c.apiKey, o.apiKey, o.clearKey);
  // The defaults come after the overlays, so these three are never empty in the result. The voice
  // and the key may be, and callers have to check them.
  if (c.baseURL.empty())
    c.baseURL = kDefaultTTSBaseURL;
  if (c.model.empty())
    c.model = kDefaultTTSModel;
  if (c.language.empty())
    c.language = kDefaultTTSLanguage;
  return c;
}

PublicTTS publicTTS(const TTSConfig &c) {
  bool hasKey = !c.apiKey.empty();
  return {hasKey, c.baseURL, c.model, c.voiceId, c.language, hasKey};
}

json::Json planJSON(const PublicTTS &p) {
  json::Json j = json::Json::object();
  j["configured"] = p.configured;
  j["baseUrl"] = p.baseURL;
  j["model"] = p.model;
  // Null tells the reader that no default voice is set.
  j["defaultVoiceId"] =
      p.defaultVoiceId.empty() ? json::Json(nullptr) : json::Json(p.defaultVoiceId);
  j["language"] = p.language;
  return j;
}

json::Json toJSON(const PublicTTS &p) {
  json::Json j = planJSON(p);
  j["hasKey"] = p.hasKey;
  return j;
}

// The API key is written in plain form here, unlike in the PublicTTS views.
json::Json toJSON(const TTSOverrides &o) {
  json::Json j = json::Json::object();
  auto put = [&](const char *name, const std::string &v) {
    if (!v.empty())
      j[name] = v;
  };
  put("apiKey", o.apiKey);
  put("baseUrl", o.baseURL);
  put("model", o.model);
  put("voiceId", o.voiceId);
  put("language", o.language);
  if (o.clearKey)
    j["clearKey"] = true;
  return j;
}

Result<void> bindJSON(const json::Json &v, TTSOverrides &o) {
  return json::Members(v)
      .text("apiKey", o.apiKey)
      .text("baseUrl", o.baseURL)
      .text("model", o.model)
      .text("voiceId", o.voiceId)
      .text("language", o.language)
      .flag("clearKey", o.clearKey)
      .done();
}

} // namespace quor::service
