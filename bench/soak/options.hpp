#pragma once
// The soak's command line.

#include <chrono>
#include <map>
#include <optional>
#include <string>

namespace soak {

struct Options {
  std::chrono::seconds duration{600};
  int clients = 100;
  std::chrono::milliseconds think{50}; // a client's pause between requests, drawn 0..2×
  std::chrono::seconds warmup{20};     // at the run's concurrency, before "before"
  std::chrono::seconds settle{10};     // before the "after" figures are read
  int flood = 2000;
  int probes = 20;
  // The soft limit of open files the program starts with: what a desktop session gives.
  int programFiles = 1024;
  std::string program;                           // the host's executable
  std::map<std::string, std::string> programEnv; // added to the program's environment
};

// Options from argv; nothing (and a message on stderr) when they do not parse.
std::optional<Options> parseOptions(int argc, char **argv);

} // namespace soak
