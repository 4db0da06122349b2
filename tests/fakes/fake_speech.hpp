#pragma once
// A fake speech service on loopback for tests: "/v1/audio/speech" and "/v1/audio/voices"
// over real HTTP, recording every request and answering from a script.
//
//   test::FakeSpeech fake;
//   fake.setVoiceCount(200);                       // a catalogue of 200 voices
//   fake.enqueueSpeech(test::FakeSpeech::audio("ID3...", "audio/wav"));
//   service::TTSConfig c = fake.config();          // a key, this base URL, defaults
//   ... call the code under test ...
//   EXPECT_EQ(fake.speechRequests().size(), 1u);
//
// Speech requests without a scripted answer get audio "mp3:" voice_id ":" input as
// audio/mpeg. Voice pages are cut from the catalogue by `offset` and `limit`, with
// `has_more` true while voices follow the page; a page may be scripted by its offset.

#include "fakes/fake_provider.hpp"
#include "service/tts/tts_config.hpp"

#include <chrono>
#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <vector>

namespace quor::test {

class FakeSpeech {
public:
  FakeSpeech();
  ~FakeSpeech();
  FakeSpeech(const FakeSpeech &) = delete;
  FakeSpeech &operator=(const FakeSpeech &) = delete;

  std::string baseURL() const;
  std::uint16_t port() const;
  // A configured speech configuration pointing here: key "speech-key-N" (N distinct per
  // fake), model "moss-tts-1.5-flash", language "Chinese", no default voice.
  service::TTSConfig config() const;
  std::string apiKey() const;

  // ---- speech ----
  static Reply audio(std::string bytes, std::string contentType = "audio/mpeg");
  // The service's error object {"error":{"code","message"}} with `status`.
  static Reply failure(int status, std::string code, std::string message);
  static std::string defaultAudio(const std::string &voice, const std::string &input);
  FakeSpeech &enqueueSpeech(Reply r);                   // answers the next speech request
  FakeSpeech &speechDelay(std::chrono::milliseconds d); // before every default answer

  // ---- voices ----
  // The catalogue, as JSON entries sent as they are (members may be missing or odd).
  FakeSpeech &setVoices(json::Json entries);
  // `n` voices with ids "voice-0000"... and names "声音 0000"...
  FakeSpeech &setVoiceCount(std::size_t n);
  // `has_more` stays true past the end of the catalogue (a service that never ends).
  FakeSpeech &setEndless(bool endless);
  FakeSpeech &pageDelay(std::chrono::milliseconds d); // before every catalogue page
  // The page at `offset` answers `r` instead (every time it is asked for).
  FakeSpeech &scriptPage(int offset, Reply r);

  // ---- records ----
  std::vector<RecordedRequest> requests() const;
  std::vector<RecordedRequest> speechRequests() const;
  std::vector<RecordedRequest> voiceRequests() const;
  std::size_t requestCount() const;
  void forgetRequests();
  FakeProvider &server();

  struct State;

private:
  std::shared_ptr<State> state_;
  std::unique_ptr<FakeProvider> server_;
};

// `offset` and `limit` of a voice page request (-1 when missing).
int queryInt(const RecordedRequest &r, std::string_view name);

} // namespace quor::test
