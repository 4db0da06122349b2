#pragma once
// The speech routes of the service: "POST /api/quorvel/tts" answers a passage's audio,
// "GET /api/quorvel/tts/voices" the account's voices (first page, or a search).

#include "net/request.hpp"
#include "net/response.hpp"

namespace quor::service {

class Server;

inline constexpr std::size_t kMaxPassageChars = 2000;
inline constexpr const char *kAudioCacheControl = "private, max-age=3600";

void handleTTS(const Server &server, net::Request &req, net::ResponseWriter &w);
// Always status 200; a failure is the member `error` of the answer.
void handleTTSVoices(const Server &server, net::Request &req, net::ResponseWriter &w);

} // namespace quor::service
