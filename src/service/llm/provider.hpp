#pragma once
// One complete, non-streamed exchange with the configured model provider:
// Gemini's generate-content request, or an OpenAI-compatible chat-completions request
// for every other provider, DeepSeek included. Every operation works on the caller's
// copy of the configuration and keeps no state; no retries, no fallback model.

#include "core/error.hpp"
#include "net/context.hpp"
#include "net/http_client.hpp"
#include "service/config.hpp"
#include "json/json.hpp"

#include <string>
#include <string_view>

namespace quor::service::llm {

inline constexpr std::size_t kAnswerLimit = 8 * 1024 * 1024; // 8 MiB of a whole answer

// One message of a chat-completions request; roles "system" and "user".
struct ChatMessage {
  std::string role;
  std::string content;
};
json::Json toJSON(const ChatMessage &m);

// A provider's refusal: ErrorKind::Provider with the status and the body read; its text
// is "HTTP %d: %s".
Error llmError(int status, std::string body);

// The answer text of one call under a deadline of `Timeout`: geminiGenerate when
// `Provider` is exactly "gemini", else openAIGenerate (where `jsonMode` changes nothing).
Result<std::string> generateMode(const Config &c, const net::Context &ctx, std::string_view model,
                                 std::string_view user, std::string_view system, bool jsonMode);
// generateMode with JSON mode off.
Result<std::string> generate(const Config &c, const net::Context &ctx, std::string_view model,
                             std::string_view user, std::string_view system);

// The chat-completions POST: URL, body (model, messages, stream, thinking,
// reasoning_effort) and headers. Fails with apiError 400 when there is no base URL; a key
// holding CR or LF fails the call (keyLineBreakError) and is never sent.
Result<net::HttpRequest> openAIRequest(const Config &c, std::string_view model,
                                       std::string_view user, std::string_view system, bool stream);
Result<std::string> openAIGenerate(const Config &c, const net::Context &ctx, std::string_view model,
                                   std::string_view user, std::string_view system);
// Decodes a 2xx chat-completions answer: the first choice's message content, else its
// text; an error member, an undecodable body or no choices fail the call.
Result<std::string> parseOpenAIText(std::string_view body);

// base/{version}/models/{model}:{method}, the version left out when the base already
// ends in "/v1beta" or "/v1"; GEMINI_API_VERSION (default "v1beta") read on every call.
std::string geminiURL(const Config &c, std::string_view model, std::string_view method);
json::Json geminiBody(std::string_view user, std::string_view system, bool jsonMode);
// The generate-content POST with the key in "x-goog-api-key" (never in the URL).
Result<net::HttpRequest> geminiRequest(const Config &c, std::string_view model,
                                       std::string_view user, std::string_view system,
                                       bool jsonMode, bool stream);
Result<std::string> geminiGenerate(const Config &c, const net::Context &ctx, std::string_view model,
                                   std::string_view user, std::string_view system, bool jsonMode);
Result<std::string> parseGeminiText(std::string_view body);

// The failure of a call whose key holds CR or LF; names the key variable, not the key.
Error keyLineBreakError(const Config &c);

} // namespace quor::service::llm
