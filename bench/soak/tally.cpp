/*
 * Files each outcome under its route and later sums or prints the totals. One mutex covers both,
 * so a report cannot catch an outcome half counted.
 */
#include "tally.hpp"

#include <algorithm>
#include <cstdio>

namespace soak {

namespace {
constexpr std::size_t kProblemsShown = 20;
}

void Tally::add(const Outcome &o) {
  std::lock_guard lock(mu_);
  Route &r = routes_[o.route];
  ++r.statuses[o.status];
  r.slowestMs = std::max(r.slowestMs, o.took.count());
  r.totalMs += o.took.count();
  if (!o.problem.empty()) {
    ++r.problems;
    ++problemCount_;
    // From the 21st failure on only the counters grow, so the list of reasons stays bounded
    // however long the run.
    if (firstProblems_.size() < kProblemsShown)
      firstProblems_.push_back(o.route + " → " + std::to_string(o.status) + ": " + o.problem);
  }
}

long Tally::answers() const {
  std::lock_guard lock(mu_);
  long n = 0;
  for (const auto &[name, r] : routes_)
    for (const auto &[status, count] : r.statuses)
      n += count;
  return n;
}

long Tally::problems() const {
  std::lock_guard lock(mu_);
  return problemCount_;
}

void Tally::print() const {
  std::lock_guard lock(mu_);
  std::printf("%-38s %8s %-22s %8s %9s %9s\n", "route", "requests", "statuses", "failed", "mean ms",
              "max ms");
  for (const auto &[name, r] : routes_) {
    long n = 0;
    std::string statuses;
    for (const auto &[status, count] : r.statuses) {
      n += count;
      statuses +=
          (statuses.empty() ? "" : " ") + std::to_string(status) + ":" + std::to_string(count);
    }
    // n is at least 1 here: add() creates a route and counts its first status under one lock, so
    // the mean cannot divide by zero.
    std::printf("%-38s %8ld %-22s %8ld %9.1f %9.1f\n", name.c_str(), n, statuses.c_str(),
                r.problems, r.totalMs / static_cast<double>(n), r.slowestMs);
  }
  for (const auto &p : firstProblems_)
    std::printf("  FAILED %s\n", p.c_str());
}

} // namespace soak
