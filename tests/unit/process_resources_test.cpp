// Large blocks freed by a request's thread go back to the system: a host that has saved
// and restored documents of several MiB on many threads must not keep that memory
// resident for the rest of its run.

#include "core/process_resources.hpp"

#include <gtest/gtest.h>

#include <fstream>
#include <string>
#include <thread>

namespace quor {
namespace {

#if defined(__SANITIZE_ADDRESS__)
constexpr bool kSanitizedAllocator = true;
#elif defined(__has_feature)
#if __has_feature(address_sanitizer)
constexpr bool kSanitizedAllocator = true;
#else
constexpr bool kSanitizedAllocator = false;
#endif
#else
constexpr bool kSanitizedAllocator = false;
#endif

long residentKiB() {
  std::ifstream in("/proc/self/status");
  for (std::string line; std::getline(in, line);)
    if (line.starts_with("VmRSS:"))
      return std::stol(line.substr(6));
  return -1;
}

TEST(ProcessResources, LargeBlocksFreedOnRequestThreadsLeaveNoResidentMemory) {
  if (kSanitizedAllocator)
    GTEST_SKIP() << "the sanitizer's allocator keeps freed blocks in quarantine";
  returnLargeBlocksWhenFreed();
  constexpr std::size_t kDocument = 4 * 1024 * 1024;
  const long before = residentKiB();
  // Several threads, each with documents of a few sizes, as request threads have: the
  // first large block freed is what used to move the allocator's threshold above them.
  for (int t = 0; t < 4; ++t)
    std::thread([] {
      for (std::size_t size : {kDocument, kDocument - 4096, kDocument / 2, kDocument})
        std::string(size, 'x').swap(*std::make_unique<std::string>());
    }).join();
  const long after = residentKiB();
  EXPECT_LT(after - before, 1024) << "KiB still resident after the blocks were freed";
}

} // namespace
} // namespace quor
