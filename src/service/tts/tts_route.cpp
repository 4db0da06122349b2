#include "service/json_io.hpp"
#include "service/server.hpp"
#include "service/tts/synthesis.hpp"
#include "service/tts/tts_messages.hpp"
#include "service/tts/tts_routes.hpp"
#include "text/utf8.hpp"

namespace quor::service {

namespace {

struct ttsRequest {
  std::string Text;
  std::string VoiceID;
};

Result<void> bindJSON(const json::Json &v, ttsRequest &r) {
  return json::Members(v).text("text", r.Text).text("voiceId", r.VoiceID).done();
}

} // namespace

void handleTTS(const Server &server, net::Request &req, net::ResponseWriter &w) {
  ttsRequest body;
  if (auto r = readJSON(req, body); !r)
    return handleAPIError(w, r.error());

  std::string_view text = text::trimSpace(body.Text);
  if (text.empty())
    return handleAPIError(w, apiError(400, kEmptyTextMessage));
  if (text::countRunes(text) > kMaxPassageChars)
    return handleAPIError(w, apiError(400, kTextTooLongMessage));
  std::string voice(text::trimSpace(body.VoiceID));
  if (voice.empty())
    voice = server.ttsConfigValue().VoiceID;
  if (voice.empty())
    return handleAPIError(w, apiError(400, kNoVoiceMessage));

  auto audio = synthesizeTTS(server, req.context, text, voice);
  if (!audio)
    return handleAPIError(w, audio.error());
  w.headers().set("Content-Type", audio->ContentType);
  w.headers().set("Content-Length", std::to_string(audio->Audio->size()));
  w.headers().set("Cache-Control", kAudioCacheControl);
  (void)w.send(200, *audio->Audio);
}

} // namespace quor::service
