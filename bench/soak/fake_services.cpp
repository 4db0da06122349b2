/*
 * Scripts the model provider's replies once, at construction, and hands out the settings that
 * point the program at both fakes. A plain call gets the fixed object, a streamed one the pieces
 * of continuationPieces(), so a caller can compare what came back with the same list.
 */
#include "fake_services.hpp"

namespace soak {

namespace {
constexpr auto kPieceGap = std::chrono::milliseconds(4);
} // namespace

const std::vector<std::string> &continuationPieces() {
  static const std::vector<std::string> pieces = [] {
    std::vector<std::string> p;
    // Each piece carries its index, so a lost or reordered one changes the joined text, and its
    // quotes and newline have to survive JSON escaping.
    for (int i = 0; i < 24; ++i)
      p.push_back("第" + std::to_string(i) + "句：雨从檐角落下，\"他\"没有回头。\n");
    return p;
  }();
  return pieces;
}

FakeServices::FakeServices() {
  provider_.respond([](const quor::test::RecordedRequest &req) {
    if (!req.isStream())
      return quor::test::Reply::openAI(kActionAnswer);
    quor::test::Reply r = quor::test::Reply::events();
    // A 4 ms pause before each of the 24 pieces adds up to about 96 ms a stream.
    for (const auto &piece : continuationPieces())
      r.pause(kPieceGap).dataJSON(quor::test::Reply::openAIChunkJSON(piece));
    r.done();
    return r;
  });
  speech_.setVoiceCount(kVoiceCount);
}

std::map<std::string, std::string> FakeServices::environment() const {
  return {{"LLM_PROVIDER", "openai-compatible"}, {"LLM_BASE_URL", provider_.baseURL()},
          {"LLM_API_KEY", "soak-key"},           {"LLM_MODEL_FAST", "fake-fast"},
          {"LLM_MODEL_SMART", "fake-smart"},     {"MOSS_API_KEY", speech_.apiKey()},
          {"MOSS_BASE_URL", speech_.baseURL()}};
}

void FakeServices::forgetRequests() {
  provider_.forgetRequests();
  speech_.forgetRequests();
}

} // namespace soak
