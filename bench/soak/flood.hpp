#pragma once
// A flood of idle connections: many loopback connections opened to the program and held
// without a byte sent, while its health route is timed on connections of its own.

#include "process_figures.hpp"

#include <cstdint>
#include <string>
#include <vector>

namespace soak {

struct FloodResult {
  int opened = 0;
  ProcessFigures during; // a second after the last connection opened
  std::vector<double> healthMs;
  int healthFailures = 0;
  std::string firstFailure;
};

FloodResult flood(std::uint16_t port, pid_t program, int connections, int probes);

double median(std::vector<double> v);

} // namespace soak
