#pragma once
// One passage turned into audio by the speech service, answered from the audio cache
// when the same passage was read with the same settings before.

#include "core/error.hpp"
#include "net/context.hpp"
#include "service/tts/tts_cache.hpp"
#include "service/tts/tts_config.hpp"
#include "json/json.hpp"

#include <chrono>
#include <string>
#include <string_view>

namespace quor::service {

class Server;

inline constexpr std::chrono::seconds kSynthesisTimeout{30};
inline constexpr std::size_t kAudioBodyLimit = 32 * 1024 * 1024;
inline constexpr const char *kFallbackAudioType = "audio/mpeg";

// True for the model families that take a `language` member.
bool supportsLanguage(std::string_view model);

// Base URL, model, language, voice and text. The API key is left out: after a change of
// the key alone the cached audio is still served.
std::string speechCacheKey(const TTSConfig &c, std::string_view text, std::string_view voice);
json::Json speechRequestBody(const TTSConfig &c, std::string_view text, std::string_view voice);

// Fails with an apiError (401 without a key, 504 when the service cannot be reached,
// mossError's statuses for a refusal, 502 for empty audio), or with the underlying error
// when the request cannot be built or its body broke off. Failures are never cached.
Result<CachedAudio> synthesizeWithConfig(const net::Context &ctx, std::string_view text,
                                         std::string_view voice, const TTSConfig &c);
// synthesizeWithConfig with a copy of the server's current speech configuration.
Result<CachedAudio> synthesizeTTS(const Server &server, const net::Context &ctx,
                                  std::string_view text, std::string_view voice);

} // namespace quor::service
