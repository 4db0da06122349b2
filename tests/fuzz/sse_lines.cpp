// The event-stream line reader: however the bytes arrive (the first input line gives the
// piece sizes), it gives the same lines and the same end as when they come at once, and
// no line is longer than its limit.

#include "fuzz/support/fuzz_support.hpp"
#include "net/sse_reader.hpp"

#include <vector>

namespace {

using namespace quor;

constexpr std::size_t kMaxLine = 64; // small, so the fuzzer reaches it

struct Reading {
  std::vector<std::string> lines;
  std::string failure;
};

Reading readAll(std::string_view bytes, std::vector<std::size_t> sizes) {
  fuzz::PieceReader source(bytes, std::move(sizes));
  net::LineReader reader(source, kMaxLine, 8);
  Reading r;
  for (;;) {
    auto line = reader.next();
    if (!line) {
      r.failure = line.error().message;
      break;
    }
    if (!*line)
      break;
    fuzz::check((*line)->size() < kMaxLine, "no line is longer than the limit");
    r.lines.emplace_back(**line);
  }
  return r;
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t *data, std::size_t size) {
  fuzz::Input in(data, size);
  std::string_view splits = in.line();
  std::string_view bytes = in.rest();
  auto once = readAll(bytes, {bytes.size()});
  auto pieced = readAll(bytes, fuzz::pieceSizes(splits, bytes.size()));
  fuzz::check(pieced.lines == once.lines, "the lines do not depend on how the bytes arrive");
  fuzz::check(pieced.failure == once.failure, "the end does not depend on how the bytes arrive",
              pieced.failure + " / " + once.failure);
  return 0;
}
