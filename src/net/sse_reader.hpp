#pragma once
// A line reader over a byte source, as server-sent event streams are read: line breaks
// "\n" or "\r\n", a buffer that starts small and grows up to the line limit.

#include "net/byte_reader.hpp"

#include <cstddef>
#include <optional>
#include <string>
#include <string_view>

namespace quor::net {

inline constexpr std::size_t kLineBufferInitial = 64 * 1024; // 65,536 bytes
inline constexpr std::size_t kLineLimit = 4 * 1024 * 1024;   // 4,194,304 bytes, break included

class LineReader {
public:
  explicit LineReader(ByteReader &source, std::size_t maxLine = kLineLimit,
                      std::size_t initialBuffer = kLineBufferInitial);

  // The next line without its break, valid until the next call; nothing at the end of
  // the input. A last line without a break is still given. A read failure comes after
  // the line it cut; a line longer than the limit fails with "sse: line longer than N bytes".
  Result<std::optional<std::string_view>> next();

  std::size_t bufferSize() const { return buf_.size(); }

private:
  ByteReader &source_;
  std::size_t maxLine_;
  std::string buf_;
  std::size_t start_ = 0, end_ = 0, scanned_ = 0;
  bool eof_ = false;
  std::optional<Error> err_;
};

} // namespace quor::net
