/*
 * Cuts a byte source into lines that are views into one buffer, not copies. Bytes from start_ to
 * scanned_ are known to hold no line feed, and those from scanned_ to end_ are still to be
 * searched, so start_ <= scanned_ <= end_. next() searches first and reads only when no whole line
 * is left; moving or growing the buffer then ends the earlier views.
 */
#include "net/sse_reader.hpp"

#include <algorithm>
#include <cstring>

namespace quor::net {

namespace {
std::string_view dropCR(std::string_view line) {
  if (!line.empty() && line.back() == '\r')
    line.remove_suffix(1);
  return line;
}
} // namespace

LineReader::LineReader(ByteReader &source, std::size_t maxLine, std::size_t initialBuffer)
    : source_(source), maxLine_(std::max<std::size_t>(maxLine, 1)) {
  // At least one byte, since doubling a size of 0 would never make room.
  buf_.resize(std::min(std::max<std::size_t>(initialBuffer, 1), maxLine_));
}

Result<std::optional<std::string_view>> LineReader::next() {
  for (;;) {
    if (scanned_ < end_) {
      const char *base = buf_.data();
      const void *nl = std::memchr(base + scanned_, '\n', end_ - scanned_);
      if (nl) {
        std::size_t pos = static_cast<const char *>(nl) - base;
        std::string_view line(base + start_, pos - start_);
        start_ = scanned_ = pos + 1;
        return std::optional<std::string_view>(dropCR(line));
      }
      scanned_ = end_;
    }
    // Both marks stay set: once a cut line has been given, every further call repeats the end or
    // the failure.
    if (eof_ || err_) {
      if (start_ < end_) { // the last line, without a break
        std::string_view line(buf_.data() + start_, end_ - start_);
        start_ = scanned_ = end_;
        return std::optional<std::string_view>(dropCR(line));
      }
      if (err_)
        return fail(*err_);
      return std::optional<std::string_view>();
    }
    // Room for more: move the partial line to the front, or grow up to the limit.
    if (start_ > 0) {
      std::memmove(buf_.data(), buf_.data() + start_, end_ - start_);
      end_ -= start_;
      scanned_ -= start_;
      start_ = 0;
    }
    // With the defaults the buffer doubles from 65,536 bytes, and the call fails once 4,194,304
    // bytes hold no line feed.
    if (end_ == buf_.size()) {
      if (buf_.size() >= maxLine_)
        return fail(invalidError("sse: line longer than " + std::to_string(maxLine_) + " bytes"));
      buf_.resize(std::min(buf_.size() * 2, maxLine_));
    }
    auto n = source_.read(buf_.data() + end_, buf_.size() - end_);
    if (!n)
      err_ = n.error();
    else if (*n == 0)
      eof_ = true;
    else
      end_ += *n;
  }
}

} // namespace quor::net
