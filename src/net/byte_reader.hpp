#pragma once
// A source of bytes read in order, such as a response body being received.

#include "core/error.hpp"

#include <cstddef>

namespace quor::net {

class ByteReader {
public:
  virtual ~ByteReader() = default;
  // Up to `n` bytes into `buf`, blocking until at least one arrives; 0 at the end.
  virtual Result<std::size_t> read(char *buf, std::size_t n) = 0;
  // Makes a read in progress, and every later one, fail soon. Safe from any thread.
  virtual void interrupt() {}
};

} // namespace quor::net
