#pragma once
// What the fuzz targets share: a reader that carves one fuzz input into the pieces a
// target needs, the property check that stops the run, a byte source that hands its
// bytes over in chosen pieces, a scratch folder and a connected socket pair.

#include "net/byte_reader.hpp"

#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <string>
#include <string_view>
#include <vector>

namespace quor::fuzz {

// A broken property: says which, then traps so that the fuzzer keeps the input.
[[noreturn]] void violated(const char *property, std::string_view detail = {});
inline void check(bool holds, const char *property, std::string_view detail = {}) {
  if (!holds)
    violated(property, detail);
}

// Takes the fuzz input apart from the front. Every taker works on any input, short or
// empty: what is missing reads as zero or empty.
class Input {
public:
  Input(const std::uint8_t *data, std::size_t size)
      : rest_(reinterpret_cast<const char *>(data), size) {}
  std::uint8_t byte();
  // The text up to the next line feed (dropped), or all that is left.
  std::string_view line();
  std::string_view rest() const { return rest_; }

private:
  std::string_view rest_;
};

// Piece sizes for handing `total` bytes over in several reads, from `seed` (any bytes):
// each seed byte is one piece of 1..256 bytes; the last piece takes what remains.
std::vector<std::size_t> pieceSizes(std::string_view seed, std::size_t total);

// Hands `bytes` over in pieces of the given sizes, then reports the end.
class PieceReader : public net::ByteReader {
public:
  PieceReader(std::string_view bytes, std::vector<std::size_t> sizes)
      : bytes_(bytes), sizes_(std::move(sizes)) {}
  Result<std::size_t> read(char *buf, std::size_t n) override;

private:
  std::string_view bytes_;
  std::vector<std::size_t> sizes_;
  std::size_t piece_ = 0, offset_ = 0;
};

// One folder for the whole run, removed at exit.
const std::filesystem::path &scratchDir();

// A connected pair of stream sockets, both closed with the object unless released.
struct SocketPair {
  SocketPair();
  ~SocketPair();
  SocketPair(const SocketPair &) = delete;
  SocketPair &operator=(const SocketPair &) = delete;
  int ours = -1, theirs = -1;
};

} // namespace quor::fuzz
