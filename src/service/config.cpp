/*
 * Pairs each tier's model with its fallback and maps a provider name, by exact lower-case match,
 * to its key variable, address and model.
 */
#include "service/config.hpp"

#include "text/utf8.hpp"

namespace quor::service {

TierModels fastTier(const Config &c) {
  return {c.fastModel, text::pick({c.fallback, c.fastModel})};
}

TierModels smartTier(const Config &c) {
  return {c.smartModel, text::pick({c.fallback, c.smartModel})};
}

std::string keyEnvFor(std::string_view provider) {
  if (provider == kGemini)
    return "GEMINI_API_KEY";
  if (provider == kDeepSeek)
    return "DEEPSEEK_API_KEY";
  return "LLM_API_KEY";
}

std::string defaultBaseURL(std::string_view provider) {
  if (provider == kGemini)
    return "https://generativelanguage.googleapis.com";
  if (provider == kDeepSeek)
    return "https://api.deepseek.com";
  // Every other provider, "openai-compatible" included, has no default address, and openAIRequest
  // fails with status 400 on an empty one.
  return "";
}

std::string defaultModel(std::string_view provider) {
  if (provider == kGemini)
    return "gemini-4-hydrogen";
  if (provider == kDeepSeek)
    return "deepseek-v4-flash";
  return "";
}

} // namespace quor::service
