/*
 * Turns a passage into audio: the key is checked first, then the cache, and only then is the
 * service called. A successful answer is stored under the same cache key before it is returned, so
 * a repeat needs no request. synthesizeTTS uses the server's configuration, while
 * synthesizeWithConfig takes whichever one the caller has prepared.
 */
#include "service/tts/synthesis.hpp"

#include "service/server.hpp"
#include "service/tts/speech_client.hpp"
#include "service/tts/tts_messages.hpp"
#include "json/writer.hpp"

namespace quor::service {

bool supportsLanguage(std::string_view model) {
  return model.starts_with("moss-tts-1.5") || model.starts_with("moss-tts-2.0");
}

// Every setting that changes the request body must be part of this key, or audio made with other
// settings would be returned.
std::string speechCacheKey(const TTSConfig &c, std::string_view text, std::string_view voice) {
  return joinKey({c.baseURL, c.model, c.language, voice, text});
}

json::Json speechRequestBody(const TTSConfig &c, std::string_view text, std::string_view voice) {
  json::Json body = json::Json::object();
  body["model"] = c.model;
  body["input"] = std::string(text);
  body["voice_id"] = std::string(voice);
  body["response_format"] = "mp3";
  body["delivery_method"] = "audio";
  // Other models get a body without this member, although the language still counts in their cache
  // key.
  if (supportsLanguage(c.model))
    body["language"] = c.language;
  return body;
}

Result<CachedAudio> synthesizeWithConfig(const net::Context &ctx, std::string_view text,
                                         std::string_view voice, const TTSConfig &c) {
  if (c.apiKey.empty())
    return fail(apiError(401, kNoSpeechKeyMessage));
  std::string key = speechCacheKey(c, text, voice);
  if (auto hit = audioCache().get(key))
    return *hit;

  net::HttpRequest req;
  req.method = "POST";
  req.url = c.baseURL + "/v1/audio/speech";
  req.headers.set("Authorization", bearer(c.apiKey));
  req.headers.set("Content-Type", "application/json");
  req.body = json::encode(speechRequestBody(c, text, voice));

  // The client adds its own 35 s bound on top of this context, so these 30 s run out first.
  net::Context call = ctx.withTimeout(kSynthesisTimeout);
  auto resp = sendSpeechRequest(call, req);
  if (!resp) {
    // An invalid request keeps its own error, since reporting it as a 504 would blame the
    // connection.
    if (resp.error().kind == ErrorKind::Invalid)
      return fail(resp.error()); // never sent: the URL or a header cannot be used
    return fail(apiError(504, kSpeechUnreachablePrefix + resp.error().text()));
  }
  int status = resp->stream->status();
  if (status < 200 || status > 299)
    return fail(readMossError(*resp));

  auto body = readSpeechBody(*resp, kAudioBodyLimit);
  if (!body)
    return fail(body.error());
  if (body->bytes.empty())
    return fail(apiError(502, kEmptyAudioMessage));

  // An answer typed "application/json" or without a type is labelled "audio/mpeg", which keeps the
  // rule that contentType begins with "audio/".
  std::string_view type = resp->stream->headers().value("Content-Type");
  CachedAudio audio{std::make_shared<const std::string>(std::move(body->bytes)),
                    type.starts_with("audio/") ? std::string(type) : kFallbackAudioType};
  audioCache().set(key, audio);
  return audio;
}

Result<CachedAudio> synthesizeTTS(const Server &server, const net::Context &ctx,
                                  std::string_view text, std::string_view voice) {
  return synthesizeWithConfig(ctx, text, voice, server.ttsConfigValue());
}

} // namespace quor::service
