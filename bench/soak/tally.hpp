#pragma once
// The count of every answer by route and status, the checks that failed with the first
// few of their reasons, and the slowest answer of each route.

#include <chrono>
#include <map>
#include <mutex>
#include <string>
#include <vector>

namespace soak {

struct Outcome {
  std::string route;   // "POST /api/workspace/save", ...
  int status = 0;      // 0: no answer
  std::string problem; // empty when the answer passed every check
  std::chrono::duration<double, std::milli> took{};
};

class Tally {
public:
  void add(const Outcome &o);
  void print() const;
  long answers() const;
  long problems() const;

private:
  struct Route {
    std::map<int, long> statuses;
    long problems = 0;
    double slowestMs = 0;
    double totalMs = 0;
  };
  mutable std::mutex mu_;
  std::map<std::string, Route> routes_;
  std::vector<std::string> firstProblems_;
  long problemCount_ = 0;
};

} // namespace soak
