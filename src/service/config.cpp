#include "service/config.hpp"

#include "text/utf8.hpp"

namespace quor::service {

tierModels fastTier(const config &c) {
  return {c.FastModel, text::pick({c.Fallback, c.FastModel})};
}

tierModels smartTier(const config &c) {
  return {c.SmartModel, text::pick({c.Fallback, c.SmartModel})};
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
