/*
 * Counts the CPUs in the affinity mask; failing that, takes hardware_concurrency, whose 0 for
 * "unknown" becomes 1.
 */
#include "core/usable_cores.hpp"

#include <sched.h>

#include <thread>

namespace quor {

unsigned usableCores() {
  cpu_set_t set;
  CPU_ZERO(&set);
  if (sched_getaffinity(0, sizeof set, &set) == 0)
    if (int n = CPU_COUNT(&set); n > 0)
      return static_cast<unsigned>(n);
  unsigned n = std::thread::hardware_concurrency();
  return n > 0 ? n : 1;
}

} // namespace quor
