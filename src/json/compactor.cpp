/*
 * Drives a StreamCompactor over one complete text, feeding it once and then finishing it; when
 * either step fails, appendCompact cuts `out` back to its old length.
 */
#include "json/compactor.hpp"

#include "json/stream_compactor.hpp"

namespace quor::json {

Result<void> appendCompact(std::string &out, std::string_view raw) {
  const std::size_t mark = out.size();
  out.reserve(mark + raw.size());
  StreamCompactor compactor;
  auto r = compactor.feed(raw, out);
  if (r)
    r = compactor.finish();
  if (!r)
    out.resize(mark);
  return r;
}

bool isCompact(std::string_view raw) {
  StreamCompactor walk;
  return walk.measure(raw) && walk.finish() && walk.unchanged();
}

} // namespace quor::json
