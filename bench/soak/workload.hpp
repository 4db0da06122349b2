#pragma once
// The requests a soak client makes, one route at a time, each with the checks its answer
// must pass. A client draws its next route by weight, so that every route is exercised
// throughout the run and saves, restores and continuations dominate as they do for an
// author at work.

#include "documents.hpp"
#include "tally.hpp"

#include <cstdint>
#include <random>

namespace soak {

struct Workload {
  std::uint16_t port = 0;
  Ledger *ledger = nullptr;
};

class Client {
public:
  Client(const Workload &w, int id, std::uint64_t seed) : w_(w), id_(id), rng_(seed) {}
  // One request on a route drawn by weight.
  Outcome next();

  // A save (or, with `backupOnly`, an explicit backup) of a new document of `bytes`
  // bytes, or of a size drawn between 1 KiB and 4 MiB when `bytes` is 0. The document is
  // entered in the ledger before it is sent.
  Outcome save(bool backupOnly = false, std::size_t bytes = 0);
  Outcome latest();
  // The name of the last document this client sent.
  DocumentName lastDocument() const { return last_; }

private:
  Outcome status();
  Outcome continuation();
  Outcome action();
  Outcome writingAid();
  Outcome speech();
  Outcome voices();
  Outcome settings();
  Outcome health();

  std::size_t documentSize();

  Workload w_;
  int id_;
  std::uint64_t sequence_ = 0;
  DocumentName last_;
  std::mt19937_64 rng_;
};

// The document of a `latest` answer, located without copying it; empty when the answer
// is not of the expected shape.
std::string_view restoredDocument(std::string_view answer);

} // namespace soak
