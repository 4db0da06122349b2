#pragma once
// What a running process holds, read from /proc: resident memory, open descriptors and
// threads.

#include <sys/types.h>

namespace soak {

struct ProcessFigures {
  long rssKiB = 0;
  long peakRssKiB = 0; // VmHWM: the highest resident size since the process began
  int fds = 0;
  int threads = 0;
};

ProcessFigures readFigures(pid_t pid);

// The largest of each figure seen.
void keepPeak(ProcessFigures &peak, const ProcessFigures &now);

} // namespace soak
