#pragma once
// Model failures for the user: five message classes chosen by needles in the
// failure's text, with the provider's label; and which failures may pass on a retry.

#include "core/error.hpp"
#include "service/config.hpp"

#include <string>
#include <string_view>

namespace quor::service::llm {

// "Gemini", "DeepSeek", else "OpenAI 兼容模型".
std::string providerLabel(std::string_view provider);

// An apiError (401, 429, 404, 503 or 502) with the class's Chinese message; the failure's
// own text is never included. Only `Provider` of the configuration is read.
Error formatLLMError(const Error &err, const Config &c);
Error formatLLMError(std::string_view failureText, const Config &c);

// True when a retry may help: "503", "429", "timeout", "超时", "connection refused",
// "eof", "unavailable" or "overloaded" in the lower-cased text.
bool isTransient(const Error &err);
bool isTransient(std::string_view failureText);

} // namespace quor::service::llm
