#pragma once
// A source of bytes read in order, such as a response body being received.

#include "core/error.hpp"

#include <chrono>
#include <cstddef>
#include <optional>

namespace quor::net {

class ByteReader {
public:
  virtual ~ByteReader() = default;
  // Up to `n` bytes into `buf`, blocking until at least one arrives; 0 at the end.
  virtual Result<std::size_t> read(char *buf, std::size_t n) = 0;
  // Makes a read in progress, and every later one, fail soon. Safe from any thread.
  virtual void interrupt() {}
  // Makes reads that are still waiting for a byte at `deadline` fail then (none: wait as
  // long as it takes). False when this source cannot: its reads always wait.
  virtual bool setReadDeadline(std::optional<std::chrono::steady_clock::time_point> deadline) {
    (void)deadline;
    return false;
  }
};

} // namespace quor::net
