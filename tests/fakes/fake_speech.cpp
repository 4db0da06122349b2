/*
 * Serves speech and voice-list requests from a State that tests fill and the server's handler
 * reads. The handler calls State::answer, which picks the answer by path under the mutex; the
 * setters take the same mutex, so a test may change the script while requests run. Scripted
 * replies come first, computed ones are the fallback. The server keeps the record of requests, and
 * the record methods only read, filter or clear it.
 */
#include "fakes/fake_speech.hpp"

#include "net/query.hpp"
#include "json/writer.hpp"

#include <atomic>
#include <charconv>
#include <cstdio>
#include <deque>
#include <map>
#include <mutex>

namespace quor::test {

namespace {
// Shared by all fakes in the process and atomic, so fakes made on different threads get distinct
// keys.
std::atomic<int> nextKey{1};
} // namespace

struct FakeSpeech::State {
  std::mutex mu;
  std::string key;
  std::deque<Reply> speech;
  std::chrono::milliseconds speechDelay{0};
  json::Json voices = json::Json::array();
  bool endless = false;
  std::chrono::milliseconds pageDelay{0};
  std::map<int, Reply> pages;

  // Holds mu for the whole choice. The helpers below rely on that and must not lock it again,
  // since std::mutex is not recursive.
  Reply answer(const RecordedRequest &req) {
    std::lock_guard lock(mu);
    if (req.path == "/v1/audio/speech")
      return answerSpeech(req);
    if (req.path == "/v1/audio/voices")
      return answerVoices(req);
    return Reply::status(404, R"({"error":{"code":"not_found","message":"no such path"}})");
  }

  Reply answerSpeech(const RecordedRequest &req) {
    // A scripted reply serves one request, in queue order and whatever the body says; speechDelay
    // does not apply to it.
    if (!speech.empty()) {
      Reply r = std::move(speech.front());
      speech.pop_front();
      return r;
    }
    // A body that is no object, or a member that is missing or no string, counts as empty text:
    // {"voice_id":"a"} gives "mp3:a:".
    auto body = req.json();
    std::string voice, input;
    if (body.is_object()) {
      if (body.contains("voice_id") && body["voice_id"].is_string())
        voice = body["voice_id"].get<std::string>();
      if (body.contains("input") && body["input"].is_string())
        input = body["input"].get<std::string>();
    }
    Reply r = audio(defaultAudio(voice, input));
    if (speechDelay.count() > 0)
      r.after(speechDelay);
    return r;
  }

  Reply delayed(Reply r) const {
    if (pageDelay.count() > 0)
      r.after(pageDelay);
    return r;
  }

  Reply answerVoices(const RecordedRequest &req) {
    // A missing or malformed number arrives as -1 and is raised to 0, so without a limit the page
    // is empty unless its offset is scripted.
    int offset = std::max(0, queryInt(req, "offset"));
    int limit = std::max(0, queryInt(req, "limit"));
    if (auto it = pages.find(offset); it != pages.end())
      return delayed(it->second);
    json::Json data = json::Json::array();
    std::size_t total = voices.size();
    // With 5 voices and limit 2, offset 2 gives entries 2 and 3 with has_more true (4 < 5); offset
    // 4 gives entry 4 alone, and has_more is false unless endless is set.
    for (std::size_t i = offset; i < total && i < static_cast<std::size_t>(offset + limit); ++i)
      data.push_back(voices[i]);
    json::Json page = json::Json::object();
    page["data"] = std::move(data);
    page["has_more"] = endless || static_cast<std::size_t>(offset + limit) < total;
    return delayed(Reply::json(page));
  }
};

int queryInt(const RecordedRequest &r, std::string_view name) {
  std::string v = net::queryValue(r.query, name);
  int n = -1;
  // The whole value must be used up: "12" gives 12, while "12x" stops early and gives -1, as does
  // a number too large for int.
  auto [end, ec] = std::from_chars(v.data(), v.data() + v.size(), n);
  if (v.empty() || ec != std::errc() || end != v.data() + v.size())
    return -1;
  return n;
}

FakeSpeech::FakeSpeech()
    : state_(std::make_shared<State>()), server_(std::make_unique<FakeProvider>()) {
  state_->key = "speech-key-" + std::to_string(nextKey++);
  // The handler holds its own share of the state, which therefore lives as long as the handler.
  // The key is set before this and not written again, so apiKey and config read it without the
  // lock.
  server_->respond([s = state_](const RecordedRequest &req) { return s->answer(req); });
}

FakeSpeech::~FakeSpeech() = default;

std::string FakeSpeech::baseURL() const {
  return server_->baseURL();
}
std::uint16_t FakeSpeech::port() const {
  return server_->port();
}
std::string FakeSpeech::apiKey() const {
  return state_->key;
}

service::TTSConfig FakeSpeech::config() const {
  service::TTSConfig c;
  c.apiKey = state_->key;
  c.baseURL = baseURL();
  c.model = service::kDefaultTTSModel;
  c.language = service::kDefaultTTSLanguage;
  return c;
}

Reply FakeSpeech::audio(std::string bytes, std::string contentType) {
  return Reply::status(200, std::move(bytes), std::move(contentType));
}

Reply FakeSpeech::failure(int status, std::string code, std::string message) {
  json::Json detail = json::Json::object();
  detail["code"] = std::move(code);
  detail["message"] = std::move(message);
  json::Json body = json::Json::object();
  body["error"] = std::move(detail);
  return Reply::json(body, status);
}

std::string FakeSpeech::defaultAudio(const std::string &voice, const std::string &input) {
  return "mp3:" + voice + ":" + input;
}

FakeSpeech &FakeSpeech::enqueueSpeech(Reply r) {
  std::lock_guard lock(state_->mu);
  state_->speech.push_back(std::move(r));
  return *this;
}

FakeSpeech &FakeSpeech::speechDelay(std::chrono::milliseconds d) {
  std::lock_guard lock(state_->mu);
  state_->speechDelay = d;
  return *this;
}

FakeSpeech &FakeSpeech::setVoices(json::Json entries) {
  std::lock_guard lock(state_->mu);
  state_->voices = std::move(entries);
  return *this;
}

FakeSpeech &FakeSpeech::setVoiceCount(std::size_t n) {
  json::Json list = json::Json::array();
  for (std::size_t i = 0; i < n; ++i) {
    char num[24];
    // Pads to at least four digits: 7 becomes "0007", while 12345 keeps its five.
    std::snprintf(num, sizeof num, "%04zu", i);
    json::Json v = json::Json::object();
    v["id"] = std::string("voice-") + num;
    v["name"] = std::string("声音 ") + num;
    list.push_back(std::move(v));
  }
  // setVoices takes the lock itself, so it must not be held here.
  return setVoices(std::move(list));
}

FakeSpeech &FakeSpeech::setEndless(bool endless) {
  std::lock_guard lock(state_->mu);
  state_->endless = endless;
  return *this;
}

FakeSpeech &FakeSpeech::pageDelay(std::chrono::milliseconds d) {
  std::lock_guard lock(state_->mu);
  state_->pageDelay = d;
  return *this;
}

FakeSpeech &FakeSpeech::scriptPage(int offset, Reply r) {
  std::lock_guard lock(state_->mu);
  // Scripting an offset again replaces its reply. pageDelay applies to scripted pages too.
  state_->pages.insert_or_assign(offset, std::move(r));
  return *this;
}

std::vector<RecordedRequest> FakeSpeech::requests() const {
  return server_->requests();
}

std::vector<RecordedRequest> FakeSpeech::speechRequests() const {
  std::vector<RecordedRequest> out;
  for (auto &r : server_->requests())
    if (r.path == "/v1/audio/speech")
      out.push_back(std::move(r));
  return out;
}

std::vector<RecordedRequest> FakeSpeech::voiceRequests() const {
  std::vector<RecordedRequest> out;
  for (auto &r : server_->requests())
    if (r.path == "/v1/audio/voices")
      out.push_back(std::move(r));
  return out;
}

std::size_t FakeSpeech::requestCount() const {
  return server_->requestCount();
}

void FakeSpeech::forgetRequests() {
  server_->forgetRequests();
}

FakeProvider &FakeSpeech::server() {
  return *server_;
}

} // namespace quor::test
