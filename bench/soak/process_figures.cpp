/*
 * Samples a process by pid from /proc and folds samples into a running maximum. When /proc has no
 * entry for the pid, nothing opens and the figures stay 0.
 */
#include "process_figures.hpp"

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <string>

namespace soak {

ProcessFigures readFigures(pid_t pid) {
  ProcessFigures f;
  const std::string proc = "/proc/" + std::to_string(pid);
  std::ifstream status(proc + "/status");
  for (std::string line; std::getline(status, line);) {
    // stol skips the blanks after the field name and stops at the unit: "VmRSS:   5120 kB" gives
    // 5120.
    auto value = [&](std::string_view field) { return std::stol(line.substr(field.size())); };
    if (line.starts_with("VmRSS:"))
      f.rssKiB = value("VmRSS:");
    else if (line.starts_with("VmHWM:"))
      f.peakRssKiB = value("VmHWM:");
    else if (line.starts_with("Threads:"))
      f.threads = static_cast<int>(value("Threads:"));
  }
  std::error_code ec;
  // The error_code forms end the count when the folder vanishes or cannot be read, instead of
  // throwing.
  for (auto it = std::filesystem::directory_iterator(proc + "/fd", ec);
       !ec && it != std::filesystem::directory_iterator(); it.increment(ec))
    ++f.fds;
  return f;
}

// Each figure peaks on its own, so the result may mix values from different samples.
void keepPeak(ProcessFigures &peak, const ProcessFigures &now) {
  peak.rssKiB = std::max(peak.rssKiB, now.rssKiB);
  peak.peakRssKiB = std::max(peak.peakRssKiB, now.peakRssKiB);
  peak.fds = std::max(peak.fds, now.fds);
  peak.threads = std::max(peak.threads, now.threads);
}

} // namespace soak
