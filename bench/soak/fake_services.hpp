#pragma once
// The outside services the program talks to during a soak, on loopback in this process:
// a model provider that answers every call at once with a fixed JSON object and every
// streamed call with a fixed continuation paced like a model writing it, and a speech
// service with a catalogue of voices.

#include "fakes/fake_provider.hpp"
#include "fakes/fake_speech.hpp"

#include <map>
#include <string>
#include <vector>

namespace soak {

// What the program must hand back to its clients.
inline constexpr std::string_view kActionAnswer =
    R"({"chips":[{"sense":"sight","senseLabel":"视觉","detail":"檐下灯笼被风吹灭","weaveSentence":"她抬手护住最后一点火光。"}],"ok":true})";
const std::vector<std::string> &continuationPieces();
inline constexpr int kVoiceCount = 300;

class FakeServices {
public:
  FakeServices();
  // The program's environment: these services as its model provider and speech service.
  std::map<std::string, std::string> environment() const;
  // Drops the fakes' records of requests, which a long run does not need.
  void forgetRequests();

private:
  quor::test::FakeProvider provider_;
  quor::test::FakeSpeech speech_;
};

} // namespace soak
