#pragma once
// A fake model provider on loopback for tests: a small HTTP/1.1 server that records every
// request (method, target, path, query, headers, body, connection) and answers from a
// script. Replies can be whole answers with any status and body, or event streams built
// step by step: data lines, keep-alive comments, pauses, a connection held open after the
// last step, a connection cut or reset mid-stream, silence, bytes made at the moment of
// sending, a Content-Length that lies about the body.
//
//   test::FakeProvider fake;
//   fake.enqueue(test::Reply::openAI("你好"));            // one chat-completions answer
//   fake.enqueue(test::Reply::openAIStream({"a", "b"}));  // one event stream with [DONE]
//   fake.answerWith("{\"ok\":true}");                     // any later request, either protocol
//   service::Config cfg = fake.config("deepseek");
//   ... call the code under test ...
//   EXPECT_EQ(fake.lastRequest().path, "/chat/completions");

#include "net/headers.hpp"
#include "service/config.hpp"
#include "json/json.hpp"

#include <chrono>
#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace quor::test {

using FakeClock = std::chrono::steady_clock;
using namespace std::chrono_literals;

struct RecordedRequest {
  std::string method;
  std::string target; // as sent: path and query
  std::string path;
  std::string query; // without "?"
  net::Headers headers;
  std::string body;
  std::size_t connection = 0; // 1, 2, ... in order of acceptance; equal ids: a reused connection
  FakeClock::time_point at;

  // The body decoded; null when it is not JSON.
  json::Json json() const;
  // A Gemini request: its path holds ":generateContent" or ":streamGenerateContent".
  bool isGemini() const;
  // A streamed request: Gemini's streamGenerateContent, or "stream": true in the body.
  bool isStream() const;
};

// One scripted answer. Whole answers carry Content-Length; event streams are sent
// chunked, each step as one chunk written at once.
class Reply {
public:
  // ---- whole answers ----
  static Reply json(const json::Json &body, int status = 200);
  // Any status with any body, as "application/json" unless `contentType` says otherwise.
  static Reply status(int status, std::string body = {},
                      std::string contentType = "application/json");
  // A chat-completions answer whose first choice's message content is `content`.
  static Reply openAI(std::string_view content);
  // A Gemini answer with one candidate holding one part `text`.
  static Reply gemini(std::string_view text);
  // The right whole or streamed answer for `req` (protocol and stream flag read from it)
  // carrying `text`; a stream gets the text as one piece.
  static Reply modelText(const RecordedRequest &req, std::string_view text);

  // ---- event streams ----
  static Reply events(int status = 200);
  // "data: {chunk}" per piece, then "data: [DONE]" when `done`.
  static Reply openAIStream(const std::vector<std::string> &pieces, bool done = true);
  // "data: {chunk}" per piece; Gemini streams end with the body.
  static Reply geminiStream(const std::vector<std::string> &pieces);

  // ---- no answer ----
  // The request is read and nothing is ever answered; the connection stays open until
  // the client closes it or the fake stops.
  static Reply silence();
  // The connection is closed at once, without a byte of answer.
  static Reply hangUp();

  // ---- steps of a stream ----
  Reply &data(std::string_view payload);                // "data: " payload "\n\n"
  Reply &dataJSON(const json::Json &payload);           // data(encode(payload))
  Reply &line(std::string_view raw);                    // raw "\n"
  Reply &comment(std::string_view text = "keep-alive"); // ": " text "\n\n"
  Reply &done();                                        // "data: [DONE]\n\n"
  Reply &raw(std::string bytes);                        // the bytes as they are
  Reply &generated(std::function<std::string()> make);  // bytes made when sent
  Reply &pause(std::chrono::milliseconds d);

  // ---- how it ends and begins ----
  Reply &
  hold();       // after the steps: body left unfinished, connection open until the client closes it
  Reply &cut(); // after the steps: connection closed without ending the body
  // After the steps: the connection is reset (RST), as a provider's crashed proxy does.
  Reply &reset();
  // A whole answer whose Content-Length says `n` whatever the body's real length.
  Reply &declareLength(std::size_t n);
  Reply &after(std::chrono::milliseconds d); // waits before the status line
  Reply &header(std::string name, std::string value);

  // Payloads of the providers' shapes.
  static json::Json openAIAnswerJSON(std::string_view content);
  static json::Json geminiAnswerJSON(std::string_view text);
  static json::Json openAIChunkJSON(std::string_view piece);
  static json::Json geminiChunkJSON(std::string_view piece);

  struct Step {
    enum class Kind { Bytes, Generated, Pause } kind = Kind::Bytes;
    std::string bytes;
    std::function<std::string()> make;
    std::chrono::milliseconds pause{0};
  };
  enum class Mode { Whole, Stream, Silence, HangUp };
  enum class Ending { Finish, Hold, Cut, Reset };

  Mode mode = Mode::Whole;
  Ending ending = Ending::Finish;
  int statusCode = 200;
  std::vector<std::pair<std::string, std::string>> headers;
  std::string body; // whole answers
  std::optional<std::size_t> declaredLength;
  std::vector<Step> steps;
  std::chrono::milliseconds delay{0};
};

class FakeProvider {
public:
  FakeProvider();  // listens on 127.0.0.1 at a free port
  ~FakeProvider(); // stops and closes every connection
  FakeProvider(const FakeProvider &) = delete;
  FakeProvider &operator=(const FakeProvider &) = delete;

  std::uint16_t port() const;
  std::string baseURL() const; // "http://127.0.0.1:PORT"
  // A configured configuration pointing here: the provider, baseURL, apiKey "test-key",
  // keyEnv of the provider, models "fake-fast" / "fake-smart", short limits left default.
  service::Config config(std::string provider = "openai-compatible") const;

  // Queued replies answer the next requests in order; then the responder, if any; then
  // the fallback (at first: 500 {"error":{"message":"fake provider: no scripted reply"}}).
  FakeProvider &enqueue(Reply r);
  FakeProvider &respond(std::function<Reply(const RecordedRequest &)> responder);
  FakeProvider &setFallback(Reply r);
  // A responder that answers every request with Reply::modelText(req, text).
  FakeProvider &answerWith(std::string text);
  // Forgets recorded requests, queued replies and the responder.
  void reset();
  // Forgets recorded requests only (a long run would otherwise keep every one).
  void forgetRequests();

  std::vector<RecordedRequest> requests() const;
  RecordedRequest request(std::size_t i) const;
  RecordedRequest lastRequest() const;
  std::size_t requestCount() const;
  bool waitForRequests(std::size_t n, std::chrono::milliseconds timeout = 5s) const;

  std::size_t connectionsAccepted() const;
  std::size_t openConnections() const;
  // Waits until every accepted connection is closed.
  bool waitAllClosed(std::chrono::milliseconds timeout = 5s) const;
  // When the fake saw the client close connection `id` (1-based), if it did.
  std::optional<FakeClock::time_point> clientClosedAt(std::size_t id) const;
  bool waitClientClosed(std::size_t id, std::chrono::milliseconds timeout = 5s) const;

  struct State;

private:
  std::shared_ptr<State> state_;
};

} // namespace quor::test
