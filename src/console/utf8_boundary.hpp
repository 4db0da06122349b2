#pragma once

#include <cstddef>
#include <string_view>

namespace quor::console {

// The length of the longest prefix of `bytes` that does not end inside a UTF-8 sequence.
// A program's output arrives in pieces of whatever size its writes and the pipe make, so
// a character may be split between two reads; the bytes past this length wait for the
// next piece. Bytes that are not UTF-8 at all never wait (they decode as replacement
// characters rather than holding back what follows).
inline std::size_t completeUtf8Length(std::string_view bytes) {
  const std::size_t size = bytes.size();
  // A sequence is at most 4 bytes: only the last 3 can belong to an unfinished one.
  for (std::size_t back = 1; back <= 3 && back <= size; ++back) {
    auto byte = static_cast<unsigned char>(bytes[size - back]);
    if ((byte & 0xC0) == 0x80)
      continue; // a continuation byte: its lead is further back
    std::size_t needed = (byte & 0xE0) == 0xC0   ? 2
                         : (byte & 0xF0) == 0xE0 ? 3
                         : (byte & 0xF8) == 0xF0 ? 4
                                                 : 1;
    return needed > back ? size - back : size;
  }
  return size;
}

} // namespace quor::console
