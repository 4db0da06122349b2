// The fake model provider and speech service for the browser tests, as a program:
//
//   browser_fakes AUDIO_FILE STATE_DIR
//
// prints "provider PORT" and "speech PORT", then serves until it is killed. Every model
// call is appended as a line to STATE_DIR/provider-calls. A streamed answer sends its
// first piece at once and holds back its last piece until STATE_DIR/release exists, so
// the test can see the first piece arrive while the last is not yet sent. Speech
// requests get AUDIO_FILE as audio/wav.

#include "fakes/fake_provider.hpp"
#include "fakes/fake_speech.hpp"

#include <chrono>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <iostream>
#include <sstream>
#include <thread>
#include <unistd.h>

namespace {

namespace fs = std::filesystem;
using quor::test::Reply;

constexpr int kScriptedSpeech = 50;
constexpr auto kReleaseLimit = std::chrono::seconds(30);

std::string readAll(const fs::path &p) {
  std::ifstream in(p, std::ios::binary);
  std::ostringstream out;
  out << in.rdbuf();
  return out.str();
}

std::string event(std::string_view piece) {
  return "data: " + Reply::openAIChunkJSON(piece).dump() + "\n\n";
}

} // namespace

int main(int argc, char **argv) {
  if (argc != 3) {
    std::fprintf(stderr, "usage: browser_fakes AUDIO_FILE STATE_DIR\n");
    return 2;
  }
  std::string audio = readAll(argv[1]);
  fs::path state = argv[2];
  if (audio.empty()) {
    std::fprintf(stderr, "browser_fakes: no audio in %s\n", argv[1]);
    return 2;
  }

  quor::test::FakeProvider provider;
  provider.respond([state](const quor::test::RecordedRequest &req) {
    std::ofstream(state / "provider-calls", std::ios::app) << req.method << ' ' << req.path << '\n';
    if (!req.isStream())
      return Reply::openAI(R"({"ok":true})");
    Reply r = Reply::events();
    r.raw(event("第一段"));
    r.generated([state] {
      auto end = std::chrono::steady_clock::now() + kReleaseLimit;
      while (!fs::exists(state / "release") && std::chrono::steady_clock::now() < end)
        std::this_thread::sleep_for(std::chrono::milliseconds(20));
      return event("最后一段");
    });
    r.done();
    return r;
  });

  quor::test::FakeSpeech speech;
  for (int i = 0; i < kScriptedSpeech; ++i)
    speech.enqueueSpeech(quor::test::FakeSpeech::audio(audio, "audio/wav"));

  std::cout << "provider " << provider.port() << "\nspeech " << speech.port() << std::endl;
  for (;;)
    pause();
}
