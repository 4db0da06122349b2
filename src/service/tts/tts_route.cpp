/*
 * Answers a read-aloud request with audio bytes. The body is parsed, the text checked and a voice
 * chosen before synthesis starts, so bad input costs no call to the speech service. Each failure
 * is answered at once and ends the handler.
 */
#include "service/json_io.hpp"
#include "service/server.hpp"
#include "service/tts/synthesis.hpp"
#include "service/tts/tts_messages.hpp"
#include "service/tts/tts_routes.hpp"
#include "text/utf8.hpp"

namespace quor::service {

namespace {

struct TTSRequest {
  std::string text;
  std::string voiceId;
};

Result<void> bindJSON(const json::Json &v, TTSRequest &r) {
  return json::Members(v).text("text", r.text).text("voiceId", r.voiceId).done();
}

} // namespace

void handleTTS(const Server &server, net::Request &req, net::ResponseWriter &w) {
  TTSRequest body;
  if (auto r = readJSON(req, body); !r)
    return handleAPIError(w, r.error());

  // This is a view into body.text, so body has to stay unchanged until synthesis is done.
  std::string_view text = text::trimSpace(body.text);
  if (text.empty())
    return handleAPIError(w, apiError(400, kEmptyTextMessage));
  // The limit counts characters, not bytes: 2000 Chinese characters pass although they take about
  // 6000 bytes in UTF-8.
  if (text::countRunes(text) > kMaxPassageChars)
    return handleAPIError(w, apiError(400, kTextTooLongMessage));
  std::string voice(text::trimSpace(body.voiceId));
  // The request's voice wins, and a blank one falls back to the configured default.
  if (voice.empty())
    voice = server.ttsConfigValue().voiceId;
  if (voice.empty())
    return handleAPIError(w, apiError(400, kNoVoiceMessage));

  auto audio = synthesizeTTS(server, req.context, text, voice);
  if (!audio)
    return handleAPIError(w, audio.error());
  w.headers().set("Content-Type", audio->contentType);
  w.headers().set("Content-Length", std::to_string(audio->audio->size()));
  w.headers().set("Cache-Control", kAudioCacheControl);
  (void)w.send(200, *audio->audio);
}

} // namespace quor::service
