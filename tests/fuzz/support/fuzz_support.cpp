/*
 * Cuts a fuzz input into parts and replays bytes in chosen pieces. Input's takers consume one view
 * from the front, so call order decides which bytes each gets. Sizes from pieceSizes drive
 * PieceReader, which counts them down as it is read.
 */
#include "fuzz/support/fuzz_support.hpp"

#include "support/test_support.hpp"

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <stdexcept>
#include <sys/socket.h>
#include <unistd.h>

namespace quor::fuzz {

void violated(const char *property, std::string_view detail) {
  std::fprintf(stderr, "property broken: %s\n", property);
  if (!detail.empty())
    std::fprintf(stderr, "  %.*s\n", static_cast<int>(std::min<std::size_t>(detail.size(), 2000)),
                 detail.data());
  __builtin_trap();
}

std::uint8_t Input::byte() {
  if (rest_.empty())
    return 0;
  auto b = static_cast<std::uint8_t>(rest_.front());
  rest_.remove_prefix(1);
  return b;
}

std::string_view Input::line() {
  auto end = rest_.find('\n');
  auto out = rest_.substr(0, end);
  // Without a line feed, end is npos, and end + 1 would wrap to 0 and consume nothing.
  rest_.remove_prefix(end == std::string_view::npos ? rest_.size() : end + 1);
  return out;
}

std::vector<std::size_t> pieceSizes(std::string_view seed, std::size_t total) {
  std::vector<std::size_t> sizes;
  for (unsigned char c : seed) {
    if (total == 0)
      break;
    // The + 1 keeps a zero byte from giving an empty piece: seed bytes 0 and 4 with total 10 give
    // 1, 5, then 4.
    std::size_t n = std::min<std::size_t>(total, static_cast<std::size_t>(c) + 1);
    sizes.push_back(n);
    total -= n;
  }
  if (total > 0)
    sizes.push_back(total);
  return sizes;
}

Result<std::size_t> PieceReader::read(char *buf, std::size_t n) {
  // Skips spent and zero sizes, since returning 0 for one would read as the end.
  while (piece_ < sizes_.size() && sizes_[piece_] == 0)
    ++piece_;
  if (piece_ >= sizes_.size() || n == 0)
    return 0;
  std::size_t take = std::min(n, sizes_[piece_]);
  // The sizes must add up to no more than the bytes held, as those from pieceSizes do.
  std::memcpy(buf, bytes_.data() + offset_, take);
  offset_ += take;
  sizes_[piece_] -= take;
  return take;
}

const std::filesystem::path &scratchDir() {
  static test::TempDir dir;
  return dir.path();
}

SocketPair::SocketPair() {
  int fds[2];
  if (::socketpair(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0, fds) != 0)
    throw std::runtime_error("socketpair failed");
  ours = fds[0];
  theirs = fds[1];
}

SocketPair::~SocketPair() {
  if (ours >= 0)
    ::close(ours);
  if (theirs >= 0)
    ::close(theirs);
}

} // namespace quor::fuzz
