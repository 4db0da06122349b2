#include "service/tts/tts_config.hpp"

#include "service/env.hpp"
#include "service/override_fields.hpp"
#include "text/utf8.hpp"
#include "json/reader.hpp"

namespace quor::service {

ttsConfig loadTTSConfig() {
  ttsConfig c;
  c.APIKey = envString("MOSS_API_KEY");
  c.VoiceID = envString("MOSS_VOICE_ID");
  c.BaseURL =
      std::string(text::trimTrailingSlashes(envString("MOSS_BASE_URL", kDefaultTTSBaseURL)));
  c.Model = envString("MOSS_TTS_MODEL", kDefaultTTSModel);
  c.Language = envString("MOSS_TTS_LANGUAGE", kDefaultTTSLanguage);
  return c;
}

ttsConfig Override(const ttsConfig &base, const TTSOverrides &o) {
  ttsConfig c = base;
  overlayURL(c.BaseURL, o.BaseURL);
  overlayTrimmed(c.Model, o.Model);
  overlayTrimmed(c.Language, o.Language);
  overlayTrimmed(c.VoiceID, o.VoiceID);
  overlayKey(c.APIKey, o.APIKey, o.ClearKey);
  if (c.BaseURL.empty())
    c.BaseURL = kDefaultTTSBaseURL;
  if (c.Model.empty())
    c.Model = kDefaultTTSModel;
  if (c.Language.empty())
    c.Language = kDefaultTTSLanguage;
  return c;
}

PublicTTS publicTTS(const ttsConfig &c) {
  bool hasKey = !c.APIKey.empty();
  return {hasKey, c.BaseURL, c.Model, c.VoiceID, c.Language, hasKey};
}

json::Json planJSON(const PublicTTS &p) {
  json::Json j = json::Json::object();
  j["configured"] = p.Configured;
  j["baseUrl"] = p.BaseURL;
  j["model"] = p.Model;
  j["defaultVoiceId"] =
      p.DefaultVoiceID.empty() ? json::Json(nullptr) : json::Json(p.DefaultVoiceID);
  j["language"] = p.Language;
  return j;
}

json::Json toJSON(const PublicTTS &p) {
  json::Json j = planJSON(p);
  j["hasKey"] = p.HasKey;
  return j;
}

json::Json toJSON(const TTSOverrides &o) {
  json::Json j = json::Json::object();
  auto put = [&](const char *name, const std::string &v) {
    if (!v.empty())
      j[name] = v;
  };
  put("apiKey", o.APIKey);
  put("baseUrl", o.BaseURL);
  put("model", o.Model);
  put("voiceId", o.VoiceID);
  put("language", o.Language);
  if (o.ClearKey)
    j["clearKey"] = true;
  return j;
}

Result<void> bindJSON(const json::Json &v, TTSOverrides &o) {
  return json::Members(v)
      .text("apiKey", o.APIKey)
      .text("baseUrl", o.BaseURL)
      .text("model", o.Model)
      .text("voiceId", o.VoiceID)
      .text("language", o.Language)
      .flag("clearKey", o.ClearKey)
      .done();
}

} // namespace quor::service
