/*
 * Records one answer, either whole through send or piece by piece through write, with started_
 * letting only the first start succeed.
 */
#include "net/recorder.hpp"

namespace quor::net {

Result<void> Recorder::send(int status, std::string_view b) {
  if (started_)
    return fail(internalError("answer already started"));
  started_ = true;
  status_ = status;
  body.assign(b);
  ended = true;
  return {};
}

Result<void> Recorder::beginBody(int status, std::uint64_t announced) {
  // Runs first so that a refused second start leaves the recorded length alone.
  if (auto r = beginStream(status); !r)
    return r;
  length = announced;
  return {};
}

Result<void> Recorder::beginStream(int status) {
  if (started_)
    return fail(internalError("answer already started"));
  started_ = true;
  streamed = true;
  status_ = status;
  return {};
}

Result<void> Recorder::write(std::string_view piece) {
  // A write with no start before it opens a stream with status 200.
  if (!started_)
    (void)beginStream(200);
  pieces.emplace_back(piece);
  body.append(piece);
  return {};
}

Result<void> Recorder::endStream() {
  ended = true;
  return {};
}

} // namespace quor::net
