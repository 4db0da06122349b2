/*
 * Draws requests by weight, sends them to the program under test and turns each answer into an
 * Outcome. The route methods build their request bytes and hand them with a check to timed(),
 * which calls the check only when the status is the wanted one. Saves enter their document's hash
 * in the ledger, and restores look the returned bytes up there. One counter, sequence_, numbers
 * the documents and also rotates the variants of other routes, so that rotation depends on the
 * whole mix drawn.
 */
#include "workload.hpp"

#include "fake_services.hpp"
#include "http_exchange.hpp"
#include "json/json.hpp"

#include <array>
#include <cmath>

namespace soak {

namespace {

using Clock = std::chrono::steady_clock;
using quor::json::Json;
// For comparing values whatever the order of their members.
using Value = nlohmann::json;

constexpr std::size_t kMinDocument = 1024;
constexpr std::size_t kMaxDocument = 4 * 1024 * 1024;
constexpr std::string_view kWorkspaceMember = ",\"workspace\":";

// A route, its answer timed, and the check of the answer.
template <class Check>
Outcome timed(std::string route, std::uint16_t port, const std::string &requestBytes,
              int wantStatus, Check check) {
  Outcome o;
  o.route = std::move(route);
  // Only the round trip is timed: the caller has already built the request, and the check runs
  // after the clock is read, so comparing a large body does not count against the route.
  auto start = Clock::now();
  Answer a = roundTrip(port, requestBytes);
  o.took = Clock::now() - start;
  o.status = a.status;
  if (a.status == 0)
    o.problem = a.failure;
  else if (a.status != wantStatus)
    o.problem = "unexpected status; body: " + a.body.substr(0, 300);
  else
    o.problem = check(a);
  return o;
}

// Malformed text gives a discarded value instead of an exception. is_object() is false for it, so
// a check that tests that first turns bad JSON into a problem text.
Json parse(std::string_view text) {
  return Json::parse(text, nullptr, false);
}

// Parses both sides into Value, so member order and white space do not matter, while the order of
// array elements does. The content type is compared by prefix, which lets a charset parameter
// follow.
std::string sameJSON(const Answer &a, std::string_view expected) {
  if (!a.header("Content-Type").starts_with("application/json"))
    return "content type " + a.header("Content-Type");
  return Value::parse(a.body, nullptr, false) == Value::parse(expected, nullptr, false)
             ? ""
             : "answer differs: " + a.body.substr(0, 300);
}

// Every event "data: {json}\n\n", tokens carrying the pieces in order, the done event last.
std::string checkEventStream(const Answer &a) {
  if (!a.header("Content-Type").starts_with("text/event-stream"))
    return "content type " + a.header("Content-Type");
  const auto &pieces = continuationPieces();
  std::size_t next = 0;
  std::string_view rest = a.body;
  while (!rest.empty()) {
    auto end = rest.find("\n\n");
    if (!rest.starts_with("data: ") || end == std::string_view::npos)
      return "malformed event at byte " + std::to_string(a.body.size() - rest.size());
    // The prefix is 6 bytes long: for "data: {}" and its blank line, end is 8, the payload is 2
    // bytes and 10 are removed. The payload points into a.body, so it stays valid after the
    // removal.
    std::string_view payload = rest.substr(6, end - 6);
    rest.remove_prefix(end + 2);
    Json event = parse(payload);
    if (!event.is_object() || !event.contains("type"))
      return "event is not a JSON object with a type: " + std::string(payload);
    // The done event settles the result at once: nothing may follow it, all pieces must have come
    // before it, and its bytes must match exactly, not just as parsed JSON.
    if (event["type"] == "done")
      return !rest.empty()                     ? "events after the done event"
             : next != pieces.size()           ? "done after " + std::to_string(next) + " pieces"
             : payload != R"({"type":"done"})" ? "done event not in its fixed form"
                                               : "";
    if (event["type"] != "token" || !event["text"].is_string())
      return "unexpected event: " + std::string(payload);
    // next is both the count of pieces matched and the index of the one expected. The bound is
    // tested first, so an extra token is reported instead of reading past the end.
    if (next >= pieces.size() || event["text"] != pieces[next])
      return "token " + std::to_string(next) + " differs: " + std::string(payload);
    ++next;
  }
  return "stream ended without the done event";
}

} // namespace

std::string_view restoredDocument(std::string_view answer) {
  auto at = answer.find(kWorkspaceMember);
  if (!answer.starts_with("{\"appVersion\":") || at == std::string_view::npos ||
      !answer.ends_with("}\n"))
    return {};
  // For {"appVersion":"1","workspace":{}} and a newline, at is 17 and the member 13 bytes, so
  // start is 30; the size is 34, and 34 - 2 - 30 leaves the 2 bytes of {}. The member ends in a
  // colon, so it cannot overlap the closing brace and newline, and the length cannot go below
  // zero.
  auto start = at + kWorkspaceMember.size();
  return answer.substr(start, answer.size() - 2 - start);
}

Outcome Client::next() {
  // Weights out of 100.
  int roll = std::uniform_int_distribution<int>(0, 99)(rng_);
  // Each step takes its weight off the roll, and the first to go below zero wins: 30 becomes 8,
  // then 4, then -16, which is latest(). The weights listed add up to 98, so rolls 98 and 99 fall
  // through to health(); changing one weight alone changes that share.
  if ((roll -= 22) < 0)
    return save();
  if ((roll -= 4) < 0)
    return save(true);
  if ((roll -= 20) < 0)
    return latest();
  if ((roll -= 4) < 0)
    return status();
  if ((roll -= 14) < 0)
    return continuation();
  if ((roll -= 10) < 0)
    return action();
  if ((roll -= 6) < 0)
    return writingAid();
  if ((roll -= 10) < 0)
    return speech();
  if ((roll -= 3) < 0)
    return voices();
  if ((roll -= 5) < 0)
    return settings();
  return health();
}

// Spread evenly over the orders of magnitude: most saves small, some of several MiB.
std::size_t Client::documentSize() {
  // Uniform in the logarithm: 1 KiB to 4 MiB is 12 doublings, each equally likely, so about half
  // the documents stay below 64 KiB and one in six exceeds 1 MiB.
  double lo = std::log(static_cast<double>(kMinDocument));
  double hi = std::log(static_cast<double>(kMaxDocument));
  return static_cast<std::size_t>(std::exp(std::uniform_real_distribution<double>(lo, hi)(rng_)));
}

Outcome Client::save(bool backupOnly, std::size_t bytes) {
  DocumentName name{id_, ++sequence_, bytes ? bytes : documentSize()};
  last_ = name;
  const std::string doc = makeDocument(name);
  // Another client may restore this document before our own answer is back; without the entry its
  // latest() would report a document no client saved.
  w_.ledger->enter(hashBytes(doc), name);
  const std::string member = backupOnly ? "latest" : "current";
  const std::string route = backupOnly ? "/api/workspace/backup" : "/api/workspace/save";
  return timed(
      "POST " + route, w_.port,
      request(w_.port, "POST", route, "{\"appVersion\":\"1.0.9\",\"workspace\":" + doc + "}"), 200,
      [&](const Answer &a) -> std::string {
        Json j = parse(a.body);
        // A missing member reads as null and fails its comparison. The object tests come before
        // the lookups inside, because indexing another kind of value by name throws.
        if (!j.is_object() || j["ok"] != true || !j[member].is_object() ||
            j[member]["bytes"] != doc.size())
          return "answer: " + a.body.substr(0, 300);
        return "";
      });
}

// Passes only if the answer holds a document already in the ledger, whichever client saved it, so
// a run needs a completed save before this route is first drawn.
Outcome Client::latest() {
  return timed(
      "GET /api/workspace/latest", w_.port, request(w_.port, "GET", "/api/workspace/latest"), 200,
      [&](const Answer &a) -> std::string {
        std::string_view doc = restoredDocument(a.body);
        if (doc.empty())
          return "answer of an unexpected shape: " + a.body.substr(0, 200);
        auto name = w_.ledger->find(hashBytes(doc));
        if (!name)
          return "restored a document no client saved (" + std::to_string(doc.size()) +
                 " bytes): " + std::string(doc.substr(0, 80));
        // doc is a view into a.body, so the pointer difference less the member's length is where
        // the member starts. The text before it, closed with a brace, parses as the info fields
        // alone.
        Json info = parse(
            std::string(a.body.data(), doc.data() - a.body.data() - kWorkspaceMember.size()) + "}");
        if (info["bytes"] != doc.size() || info["appVersion"] != "1.0.9")
          return "info does not match the document: " + info.dump();
        return "";
      });
}

Outcome Client::status() {
  return timed("GET /api/workspace/status", w_.port,
               request(w_.port, "GET", "/api/workspace/status"), 200,
               [](const Answer &a) -> std::string {
                 Json j = parse(a.body);
                 return j.is_object() && j["enabled"] == true && j["count"].is_number() &&
                                j["current"].is_object()
                            ? ""
                            : "answer: " + a.body.substr(0, 300);
               });
}

Outcome Client::continuation() {
  static const std::array<const char *, 3> tones = {"intense", "restrained", ""};
  Json body = {{"actionType", "inline_expand"},
               {"projectTitle", "雪夜行"},
               {"content", "雨夜。她推开门，灯灭了。"},
               {"targetWords", 300},
               {"tone", tones[sequence_++ % tones.size()]}};
  // The suffix in the route name keeps these figures apart from those of action(), which posts to
  // the same path.
  return timed("POST /api/quorvel/action (stream)", w_.port,
               request(w_.port, "POST", "/api/quorvel/action", body.dump()), 200, checkEventStream);
}

Outcome Client::action() {
  static const std::array<const char *, 8> kinds = {"sensory",   "subvert",    "name_gen",
                                                    "beta_read", "fact_check", "foil_mirror",
                                                    "deslop",    "subtext"};
  Json body = {{"actionType", kinds[sequence_++ % kinds.size()]},
               {"projectTitle", "雪夜行"},
               {"content", "第一段。\n\n第二段，风起。\n\n第三段，雪落。"},
               {"selectedText", "风起。"}};
  return timed("POST /api/quorvel/action", w_.port,
               request(w_.port, "POST", "/api/quorvel/action", body.dump()), 200,
               [](const Answer &a) { return sameJSON(a, kActionAnswer); });
}

// The other writing aids, each answered from the same model reply.
Outcome Client::writingAid() {
  struct Aid {
    const char *path;
    const char *body;
  };
  static const std::array<Aid, 4> aids = {{
      {"/api/quorvel/advisor",
       R"({"messages":[{"role":"user","text":"这一章节奏如何？"}],"nodeContent":"雨夜。"})"},
      {"/api/quorvel/settle",
       R"({"nodeTitle":"第一章","nodeContent":"雨夜。她推开门，灯灭了，门外站着多年不见的兄长。"})"},
      {"/api/quorvel/rhythm-forecast",
       R"({"existingChapters":[{"index":1,"title":"雨夜","tensionScore":40}]})"},
      {"/api/quorvel/concept-collide", R"({"motif":"雪","profession":"信使","cost":"记忆"})"},
  }};
  const Aid &aid = aids[sequence_++ % aids.size()];
  // Each path is its own route in the tally. The check asks only for a JSON object, not for
  // particular members.
  return timed(std::string("POST ") + aid.path, w_.port,
               request(w_.port, "POST", aid.path, aid.body), 200,
               [](const Answer &a) -> std::string {
                 return parse(a.body).is_object() ? "" : "answer: " + a.body.substr(0, 300);
               });
}

// Texts from a set larger than the audio cache, so that hits and misses both happen.
Outcome Client::speech() {
  const std::string text = "第" + std::to_string(std::uniform_int_distribution<int>(0, 47)(rng_)) +
                           "段：雪落无声，灯下有人。";
  // With 48 texts and 4 voices there are 192 different pairs to ask for.
  const std::string voice = "voice-000" + std::to_string(sequence_++ % 4);
  Json body = {{"text", text}, {"voiceId", voice}};
  return timed("POST /api/quorvel/tts", w_.port,
               request(w_.port, "POST", "/api/quorvel/tts", body.dump()), 200,
               [&](const Answer &a) -> std::string {
                 if (a.header("Content-Type") != "audio/mpeg")
                   return "content type " + a.header("Content-Type");
                 // The expected audio is computed from this voice and this text, so the comparison
                 // covers the whole body.
                 return a.body == quor::test::FakeSpeech::defaultAudio(voice, text)
                            ? ""
                            : "audio differs: " + a.body.substr(0, 100);
               });
}

Outcome Client::voices() {
  const bool search = sequence_++ % 2 == 0;
  return timed("GET /api/quorvel/tts/voices", w_.port,
               request(w_.port, "GET",
                       search ? "/api/quorvel/tts/voices?query=voice-01&limit=20"
                              : "/api/quorvel/tts/voices?limit=50"),
               200, [&](const Answer &a) -> std::string {
                 Json j = parse(a.body);
                 if (!j.is_object() || j.contains("error") || !j["voices"].is_array())
                   return "answer: " + a.body.substr(0, 300);
                 // The count must equal the limit asked for, so the speech service needs at least
                 // 50 voices, 20 of them matching the query.
                 std::size_t want = search ? 20 : 50;
                 return j["voices"].size() == want
                            ? ""
                            : "got " + std::to_string(j["voices"].size()) + " voices";
               });
}

Outcome Client::settings() {
  // Both answers must name the environment as their source and report a key, so the host has to
  // start with both services configured that way.
  if (sequence_++ % 2 == 0)
    return timed("GET /api/settings/llm", w_.port, request(w_.port, "GET", "/api/settings/llm"),
                 200, [](const Answer &a) -> std::string {
                   Json j = parse(a.body);
                   return j.is_object() && j["provider"] == "openai-compatible" &&
                                  j["hasKey"] == true && j["source"] == "env"
                              ? ""
                              : "answer: " + a.body.substr(0, 300);
                 });
  return timed("GET /api/settings/tts", w_.port, request(w_.port, "GET", "/api/settings/tts"), 200,
               [](const Answer &a) -> std::string {
                 Json j = parse(a.body);
                 return j.is_object() && j["source"] == "env" && j["public"].is_object() &&
                                j["public"]["hasKey"] == true
                            ? ""
                            : "answer: " + a.body.substr(0, 300);
               });
}

Outcome Client::health() {
  const bool appInfo = sequence_++ % 2 == 0;
  // The target is also the route name, so the two are tallied apart although they share one
  // weight.
  const std::string target = appInfo ? "/api/app-info" : "/api/health";
  return timed("GET " + target, w_.port, request(w_.port, "GET", target), 200,
               [](const Answer &a) -> std::string {
                 return parse(a.body).is_object() ? "" : "answer: " + a.body.substr(0, 300);
               });
}

} // namespace soak
