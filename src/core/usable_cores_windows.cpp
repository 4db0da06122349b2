/*
 * Counts the set bits of the process's affinity mask: 0x0F gives 4.
 */
#include "core/usable_cores.hpp"

#include <windows.h>

#include <bit>
#include <thread>

namespace quor {

unsigned usableCores() {
  DWORD_PTR process = 0, system = 0;
  if (GetProcessAffinityMask(GetCurrentProcess(), &process, &system) && process != 0)
    return static_cast<unsigned>(std::popcount(static_cast<unsigned long long>(process)));
  // Reached when the call fails or the mask is zero.
  unsigned n = std::thread::hardware_concurrency();
  return n > 0 ? n : 1;
}

} // namespace quor
