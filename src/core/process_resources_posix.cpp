#include "core/process_resources.hpp"

#include <sys/resource.h>
#if defined(__GLIBC__)
#include <malloc.h>
#endif

namespace quor {

namespace {
constexpr int kLargeBlockBytes = 256 * 1024;
} // namespace

void raiseOpenFileLimit() {
  rlimit limit{};
  if (getrlimit(RLIMIT_NOFILE, &limit) != 0 || limit.rlim_cur >= limit.rlim_max)
    return;
  limit.rlim_cur = limit.rlim_max;
  (void)setrlimit(RLIMIT_NOFILE, &limit);
}

void returnLargeBlocksWhenFreed() {
#if defined(__GLIBC__)
  // A fixed threshold also turns off glibc's own adjustment, which raises it to the size
  // of every large block freed (up to 32 MiB), after which blocks of that size are carved
  // from per-thread heaps that are seldom given back.
  (void)mallopt(M_MMAP_THRESHOLD, kLargeBlockBytes);
#endif
}

} // namespace quor
