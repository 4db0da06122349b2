#pragma once
// The speech configuration: where the speech service is, and which key, model, default
// voice and language to use; the user's overrides of it and the views the editor sees.

#include "core/error.hpp"
#include "json/json.hpp"

#include <string>

namespace quor::service {

struct ttsConfig {
  std::string APIKey;
  std::string BaseURL; // no trailing "/"
  std::string Model;
  std::string VoiceID;
  std::string Language;
};

struct TTSOverrides {
  std::string APIKey{};
  std::string BaseURL{};
  std::string Model{};
  std::string VoiceID{};
  std::string Language{};
  bool ClearKey = false;
};

struct PublicTTS {
  bool Configured = false;
  std::string BaseURL;
  std::string Model;
  std::string DefaultVoiceID; // written as null when empty
  std::string Language;
  bool HasKey = false;
};

inline constexpr const char *kDefaultTTSBaseURL = "https://studio.mosi.cn";
inline constexpr const char *kDefaultTTSModel = "moss-tts-1.5-flash";
inline constexpr const char *kDefaultTTSLanguage = "Chinese";

ttsConfig loadTTSConfig();
ttsConfig Override(const ttsConfig &base, const TTSOverrides &o);
// The editor's view (`public` is a C++ keyword, hence the name).
PublicTTS publicTTS(const ttsConfig &c);

json::Json toJSON(const PublicTTS &p);
// The same view without `hasKey`, as the health answer reports it.
json::Json planJSON(const PublicTTS &p);
json::Json toJSON(const TTSOverrides &o); // members left out when empty or false
Result<void> bindJSON(const json::Json &v, TTSOverrides &o);

} // namespace quor::service
