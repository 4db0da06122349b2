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

struct config {
  std::string Provider; // "gemini", "deepseek" or "openai-compatible"
  std::string KeyEnv;   // the variable that supplies the key, shown to the user
  bool Configured = false;
  std::string FastModel;
  std::string SmartModel;
  std::string Fallback;
  std::string BaseURL; // never ends in "/"
  std::string APIKey;
  Duration Timeout{90'000};
  Duration StreamIdle{30'000};
  std::string Thinking;  // lower case
  std::string Reasoning; // lower case
};

// A model with the model to fall back on.
struct tierModels {
  std::string Model;
  std::string Fallback;
};

tierModels fastTier(const config &c);
tierModels smartTier(const config &c);

// The provider table.
std::string keyEnvFor(std::string_view provider);
std::string defaultBaseURL(std::string_view provider);
std::string defaultModel(std::string_view provider);

} // namespace quor::service
