#pragma once
// The speech configuration: where the speech service is, and which key, model, default
// voice and language to use; the user's overrides of it and the views the editor sees.

#include "core/error.hpp"
#include "json/json.hpp"

#include <string>

namespace quor::service {

struct TTSConfig {
  std::string apiKey;
  std::string baseURL; // no trailing "/"
  std::string model;
  std::string voiceId;
  std::string language;
};

struct TTSOverrides {
  std::string apiKey{};
  std::string baseURL{};
  std::string model{};
  std::string voiceId{};
  std::string language{};
  bool clearKey = false;
};

struct PublicTTS {
  bool configured = false;
  std::string baseURL;
  std::string model;
  std::string defaultVoiceId; // written as null when empty
  std::string language;
  bool hasKey = false;
};

inline constexpr const char *kDefaultTTSBaseURL = "https://studio.mosi.cn";
inline constexpr const char *kDefaultTTSModel = "moss-tts-1.5-flash";
inline constexpr const char *kDefaultTTSLanguage = "Chinese";

TTSConfig loadTTSConfig();
TTSConfig withOverrides(const TTSConfig &base, const TTSOverrides &o);
// The editor's view (`public` is a C++ keyword, hence the name).
PublicTTS publicTTS(const TTSConfig &c);

json::Json toJSON(const PublicTTS &p);
// The same view without `hasKey`, as the health answer reports it.
json::Json planJSON(const PublicTTS &p);
json::Json toJSON(const TTSOverrides &o); // members left out when empty or false
Result<void> bindJSON(const json::Json &v, TTSOverrides &o);

} // namespace quor::service
