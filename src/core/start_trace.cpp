/*
 * Logs start-up stages as offsets from the first mark, which sets the zero point and so shows
 * about +0.0 ms itself.
 */
#include "core/start_trace.hpp"

#include "core/environment.hpp"
#include "core/log.hpp"

#include <chrono>
#include <cstdio>
#include <string>

namespace quor {

namespace {

struct Trace {
  bool on = getEnv("QUOR_TRACE_START") == "1";
  std::chrono::steady_clock::time_point first = std::chrono::steady_clock::now();
};

const Trace &trace() {
  // Built once, on first use, even when threads race here; a later change to the environment
  // variable has no effect.
  static const Trace t;
  return t;
}

} // namespace

void markStart(std::string_view stage) {
  const Trace &t = trace();
  if (!t.on)
    return;
  using namespace std::chrono;
  double since = duration<double, std::milli>(steady_clock::now() - t.first).count();
  auto epoch = duration_cast<milliseconds>(system_clock::now().time_since_epoch()).count();
  char head[64];
  std::snprintf(head, sizeof head, "+%.1f ms (epoch %lld) ", since, static_cast<long long>(epoch));
  logLine("start", std::string(head).append(stage));
}

} // namespace quor
