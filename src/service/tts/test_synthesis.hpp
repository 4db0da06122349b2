#pragma once
// The test synthesis of the speech settings screen: overrides laid over the service's
// current speech configuration for one call, nothing stored.

#include "core/error.hpp"
#include "net/context.hpp"
#include "service/tts/tts_config.hpp"

#include <chrono>
#include <cstddef>
#include <string_view>

namespace quor::service {

class Server;

inline constexpr std::string_view kTestSpeechText = "语音合成测试。";

struct TTSTestResult {
  std::size_t bytes = 0;                         // size of the audio
  std::chrono::steady_clock::duration elapsed{}; // of the synthesis alone
};

// Without a voice anywhere the account's first voice is used (its lookup is not timed);
// fails with the voice catalogue's or synthesis' own error.
Result<TTSTestResult> testTTS(const Server &server, const net::Context &ctx, const TTSOverrides &o);

} // namespace quor::service
