#pragma once
// A ResponseWriter that keeps the answer in memory, for tests and internal calls.

#include "net/response.hpp"

#include <optional>
#include <vector>

namespace quor::net {

class Recorder : public ResponseWriter {
public:
  Result<void> send(int status, std::string_view body) override;
  Result<void> beginBody(int status, std::uint64_t length) override;
  Result<void> beginStream(int status) override;
  Result<void> write(std::string_view piece) override;
  Result<void> endStream() override;

  std::string body;
  std::vector<std::string> pieces;     // each streamed write
  std::optional<std::uint64_t> length; // as announced by beginBody
  bool streamed = false;
  bool ended = false;
};

} // namespace quor::net
