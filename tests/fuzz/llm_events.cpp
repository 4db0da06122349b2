// Both providers' event decoders behind the stream reader: however the answer's bytes
// arrive (the first input line gives the piece sizes; its first byte picks the
// provider), the text pieces handed on and the stream's end are the same as when the
// bytes come at once.

#include "fuzz/support/fuzz_support.hpp"
#include "net/context.hpp"
#include "service/llm/stream.hpp"

#include <vector>

namespace {

using namespace quor;

struct Outcome {
  std::vector<std::string> pieces;
  std::string failure;
  bool operator==(const Outcome &) const = default;
};

Outcome decode(bool gemini, std::string_view bytes, std::vector<std::size_t> sizes) {
  Outcome o;
  auto onText = [&o](std::string_view piece) -> Result<void> {
    fuzz::check(!piece.empty(), "no empty piece is handed on");
    o.pieces.emplace_back(piece);
    return {};
  };
  auto handler =
      gemini ? service::llm::geminiEventHandler(onText) : service::llm::openAIEventHandler(onText);
  fuzz::PieceReader body(bytes, std::move(sizes));
  auto r =
      service::llm::readSSE(net::Context::background(), body, std::chrono::seconds(30), handler);
  if (!r)
    o.failure = r.error().message;
  return o;
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t *data, std::size_t size) {
  fuzz::Input in(data, size);
  std::string_view splits = in.line();
  const bool gemini = !splits.empty() && (splits.front() & 1);
  std::string_view bytes = in.rest();
  auto once = decode(gemini, bytes, {bytes.size()});
  auto pieced = decode(gemini, bytes, fuzz::pieceSizes(splits, bytes.size()));
  fuzz::check(pieced == once, "the pieces do not depend on how the bytes arrive");
  return 0;
}
