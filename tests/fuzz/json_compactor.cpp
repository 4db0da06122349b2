// The compactor: its output reads as the same value as its input (or, holding a number
// beyond a double's range, fails a full read as its input does), compacting it again
// changes nothing, and the compactor fed in pieces (split wherever the first input byte
// says) produces the same bytes and the same verdict as the one-pass compactor.

#include "fuzz/support/fuzz_support.hpp"
#include "json/compactor.hpp"
#include "json/reader.hpp"
#include "json/stream_compactor.hpp"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t *data, std::size_t size) {
  using namespace quor;
  fuzz::Input in(data, size);
  std::string_view splits = in.line();
  std::string_view text = in.rest();

  std::string once;
  auto whole = json::appendCompact(once, text);

  json::StreamCompactor stream;
  std::string pieced;
  Result<void> streamed;
  std::size_t at = 0;
  for (auto n : fuzz::pieceSizes(splits, text.size())) {
    streamed = stream.feed(text.substr(at, n), pieced);
    at += n;
    if (!streamed)
      break;
  }
  if (streamed)
    streamed = stream.finish();
  fuzz::check(whole.has_value() == streamed.has_value(),
              "the compactor in pieces gives the one-pass verdict", text);
  if (!whole)
    return 0;
  fuzz::check(pieced == once, "the compactor in pieces gives the one-pass bytes", once);
  fuzz::check(stream.compactedSize() == once.size(), "the compacted size is counted right");

  // The full read refuses a number beyond a double's range, which the grammar (and so the
  // compactor) allows; compacting must not change whether the text reads.
  auto before = json::parseFirstValue(text);
  auto after = json::parseFirstValue(once);
  fuzz::check(before.has_value() == after.has_value(), "compacted text reads as its source does",
              once);
  if (before)
    fuzz::check(*before == *after, "compacting keeps the value", once);

  std::string twice;
  fuzz::check(json::appendCompact(twice, once).has_value() && twice == once,
              "compacted text is a fixed point", once);
  return 0;
}
