#pragma once
// The model-access configuration: which provider, models, endpoint, key and limits a
// model call uses. A plain value, copied whole wherever it is read.

#include <chrono>
#include <string>
#include <string_view>

namespace quor::service {

using Duration = std::chrono::milliseconds;

// The model providers, as LLM_PROVIDER and the settings name them.
inline constexpr std::string_view kGemini = "gemini";
inline constexpr std::string_view kDeepSeek = "deepseek";
inline constexpr std::string_view kOpenAICompatible = "openai-compatible";

struct Config {
  std::string provider; // "gemini", "deepseek" or "openai-compatible"
  std::string keyEnv;   // the variable that supplies the key, shown to the user
  bool configured = false;
  std::string fastModel;
  std::string smartModel;
  std::string fallback;
  std::string baseURL; // never ends in "/"
  std::string apiKey;
  Duration timeout{90'000};
  Duration streamIdle{30'000};
  std::string thinking;  // lower case
  std::string reasoning; // lower case
};

// A model with the model to fall back on.
struct TierModels {
  std::string model;
  std::string fallback;
};

TierModels fastTier(const Config &c);
TierModels smartTier(const Config &c);

// The provider table.
std::string keyEnvFor(std::string_view provider);
std::string defaultBaseURL(std::string_view provider);
std::string defaultModel(std::string_view provider);

} // namespace quor::service
