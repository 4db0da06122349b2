#pragma once
// A request-scoped context: a deadline, a cancellation and a parent. Cancelling a context
// cancels every context derived from it; a derived deadline never lies after the parent's.
// Copies share one state, so a copy handed to another thread sees the same cancellation.

#include "core/error.hpp"

#include <chrono>
#include <functional>
#include <memory>
#include <optional>

namespace quor::net {

using Clock = std::chrono::steady_clock;

class Context {
public:
  // A context that is never cancelled and has no deadline.
  static Context background();

  Context withCancel() const;
  Context withDeadline(Clock::time_point deadline) const;
  Context withTimeout(Clock::duration timeout) const;

  // Cancels this context and its descendants with "context canceled". Idempotent.
  void cancel() const;

  bool done() const { return err().has_value(); }
  // Canceled ("context canceled") or DeadlineExceeded ("context deadline exceeded").
  std::optional<Error> err() const;
  std::optional<Clock::time_point> deadline() const;

  // Sleeps for `d` or until the context ends; false when it ended first.
  bool sleepFor(Clock::duration d) const;
  // Blocks until the context ends (deadline or cancellation).
  void wait() const;

  // Runs `fn` once when the context is cancelled (not on a deadline that merely passes:
  // pollers see that through err()). Runs at once when already cancelled. The returned
  // id removes the callback before it has run.
  using CallbackId = std::uint64_t;
  CallbackId onCancel(std::function<void()> fn) const;
  void removeCallback(CallbackId id) const;

  struct State;

private:
  explicit Context(std::shared_ptr<State> s) : state_(std::move(s)) {}
  std::shared_ptr<State> state_;
};

Error canceledError();
Error deadlineError();

} // namespace quor::net
