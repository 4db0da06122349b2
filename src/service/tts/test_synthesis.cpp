/*
 * Tries out speech settings by running one real synthesis with them and reporting its size and
 * duration. It goes through the shared audio cache, so repeating a test with unchanged settings
 * and voice can be answered without a request and then shows a very short time.
 */
#include "service/tts/test_synthesis.hpp"

#include "service/server.hpp"
#include "service/tts/synthesis.hpp"
#include "service/tts/voice_catalogue.hpp"

namespace quor::service {

Result<TTSTestResult> testTTS(const Server &server, const net::Context &ctx,
                              const TTSOverrides &o) {
  TTSConfig c = withOverrides(server.ttsConfigValue(), o);
  std::string voice = c.voiceId;
  if (voice.empty()) {
    auto first = firstVoice(ctx, c);
    if (!first)
      return fail(first.error());
    voice = std::move(*first);
  }
  auto start = std::chrono::steady_clock::now();
  auto audio = synthesizeWithConfig(ctx, kTestSpeechText, voice, c);
  if (!audio)
    return fail(audio.error());
  TTSTestResult result;
  result.bytes = audio->audio ? audio->audio->size() : 0;
  result.elapsed = std::chrono::steady_clock::now() - start;
  return result;
}

} // namespace quor::service
