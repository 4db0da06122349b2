/*
 * Answers a request for voices in one of two ways. With a `query` it reads the account's whole
 * list through fetchAllVoices, filters it by name or id and cuts the result to the limit; without
 * one it asks the service for a single page of that size. VoicesAnswer collects the members on
 * either path, and failures travel in its `error` member under status 200, so a client must look
 * there and not at the status.
 */
#include "net/query.hpp"
#include "service/json_io.hpp"
#include "service/server.hpp"
#include "service/tts/tts_messages.hpp"
#include "service/tts/tts_routes.hpp"
#include "service/tts/voice_catalogue.hpp"
#include "text/utf8.hpp"

#include <charconv>
#include <optional>

namespace quor::service {

namespace {

constexpr int kDefaultVoiceLimit = 150;
constexpr int kMaxVoiceLimit = 500;

// Missing, unparsable (out of range included) or below 1: the default; capped at the most.
int voiceLimit(std::string_view raw) {
  std::string_view digits = raw;
  // std::from_chars takes no leading plus sign, so one is dropped here: "+20" gives 20.
  if (digits.starts_with('+'))
    digits.remove_prefix(1);
  long long n = 0;
  auto [end, ec] = std::from_chars(digits.data(), digits.data() + digits.size(), n);
  // The whole text must be a number: "20x" stops short of the end and gives 150, as do "0" and
  // "-5", while "900" is cut to 500.
  if (digits.empty() || ec != std::errc() || end != digits.data() + digits.size() || n < 1)
    return kDefaultVoiceLimit;
  return n > kMaxVoiceLimit ? kMaxVoiceLimit : static_cast<int>(n);
}

json::Json voicesJSON(const std::vector<TTSVoice> &voices, std::size_t count) {
  json::Json list = json::Json::array();
  for (std::size_t i = 0; i < count && i < voices.size(); ++i) {
    json::Json v = json::Json::object();
    v["id"] = voices[i].id;
    v["name"] = voices[i].name;
    list.push_back(std::move(v));
  }
  return list;
}

// The answer's members in sorted order, as every map answer is written; `total` and
// `hasMore` only for a listing, `error` only for a failure.
struct VoicesAnswer {
  bool configured = true;
  json::Json defaultVoiceId;
  std::optional<std::string> error;
  std::optional<bool> hasMore;
  std::string model;
  std::optional<std::size_t> total;
  json::Json voices = json::Json::array();

  json::Json toJSON() const {
    json::Json j = json::Json::object();
    j["configured"] = configured;
    j["defaultVoiceId"] = defaultVoiceId;
    if (error)
      j["error"] = *error;
    if (hasMore)
      j["hasMore"] = *hasMore;
    j["model"] = model;
    if (total)
      j["total"] = *total;
    j["voices"] = voices;
    return j;
  }
};

// `query` must already be lower-cased, as handleTTSVoices does; only the voice's side is folded
// here.
bool matches(const TTSVoice &v, std::string_view query) {
  return text::toLower(v.name).find(query) != std::string::npos ||
         text::toLower(v.id).find(query) != std::string::npos;
}

} // namespace

void handleTTSVoices(const Server &server, net::Request &req, net::ResponseWriter &w) {
  TTSConfig c = server.ttsConfigValue();
  VoicesAnswer answer;
  answer.model = c.model;
  if (c.apiKey.empty()) {
    answer.configured = false;
    answer.error = kVoicesNoKeyMessage;
    return writeJSON(w, 200, answer.toJSON());
  }
  answer.defaultVoiceId = c.voiceId;

  std::string query = text::toLower(text::trimSpace(net::queryValue(req.query, "query")));
  int limit = voiceLimit(net::queryValue(req.query, "limit"));

  if (!query.empty()) {
    auto all = fetchAllVoices(req.context, c);
    if (!all) {
      answer.error = all.error().text();
      return writeJSON(w, 200, answer.toJSON());
    }
    std::vector<TTSVoice> found;
    for (auto &v : *all)
      if (matches(v, query))
        found.push_back(std::move(v));
    answer.voices = voicesJSON(found, static_cast<std::size_t>(limit));
    // Counts every match, not just those sent: 180 matches at limit 150 give `total` 180 and
    // `hasMore` true.
    answer.total = found.size();
    answer.hasMore = static_cast<std::size_t>(limit) < found.size();
    return writeJSON(w, 200, answer.toJSON());
  }

  auto page = fetchVoicePage(req.context, 0, limit, c);
  if (!page) {
    answer.error = page.error().text();
    return writeJSON(w, 200, answer.toJSON());
  }
  answer.voices = voicesJSON(page->voices, page->voices.size());
  // Here `total` is only the size of this page; `hasMore` carries what the fetch reported about
  // further voices.
  answer.total = page->voices.size();
  answer.hasMore = page->hasMore;
  writeJSON(w, 200, answer.toJSON());
}

} // namespace quor::service
