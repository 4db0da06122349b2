/*
 * Keeps cancellation, deadline and callbacks in a State that copies of a Context share, and passes
 * a cancellation down a tree of such states. A parent holds weak links, so it does not keep a
 * derived context alive. A deadline is copied to the child when it is derived and is compared with
 * the clock on demand, so no timer runs and no callback fires when it passes.
 */
#include "net/context.hpp"

#include <condition_variable>
#include <mutex>
#include <vector>

namespace quor::net {

struct Context::State {
  std::mutex mu;
  std::condition_variable cv;
  bool cancelled = false;
  std::optional<Clock::time_point> deadline;
  std::vector<std::weak_ptr<State>> children;
  std::vector<std::pair<CallbackId, std::function<void()>>> callbacks;
  CallbackId nextId = 1;

  void cancel() {
    std::vector<std::weak_ptr<State>> kids;
    std::vector<std::pair<CallbackId, std::function<void()>>> fns;
    {
      std::lock_guard lock(mu);
      if (cancelled)
        return;
      cancelled = true;
      // Both lists are taken under the lock but used after its release, so a callback may call
      // removeCallback() or err() on this context without deadlocking on mu.
      kids.swap(children);
      fns.swap(callbacks);
    }
    cv.notify_all();
    for (auto &fn : fns)
      fn.second();
    for (auto &k : kids)
      if (auto child = k.lock())
        child->cancel();
  }
};

Error canceledError() {
  return Error{ErrorKind::Canceled, 0, "context canceled", {}};
}
Error deadlineError() {
  return Error{ErrorKind::DeadlineExceeded, 0, "context deadline exceeded", {}};
}

Context Context::background() {
  return Context(std::make_shared<State>());
}

Context Context::withCancel() const {
  auto child = std::make_shared<State>();
  child->deadline = state_->deadline;
  bool parentCancelled;
  {
    // The check and the push share one lock: a concurrent cancel() either finds the child in the
    // list or is seen here and copied to the child below.
    std::lock_guard lock(state_->mu);
    parentCancelled = state_->cancelled;
    if (!parentCancelled) {
      // Drop links to children that are gone, so a long-lived parent stays small.
      std::erase_if(state_->children, [](auto &w) { return w.expired(); });
      state_->children.push_back(child);
    }
  }
  if (parentCancelled)
    child->cancelled = true;
  return Context(child);
}

Context Context::withDeadline(Clock::time_point deadline) const {
  Context c = withCancel();
  // With a parent deadline at 5 s, asking for 8 s keeps 5 s and asking for 3 s gives 3 s.
  if (!c.state_->deadline || deadline < *c.state_->deadline)
    c.state_->deadline = deadline;
  return c;
}

Context Context::withTimeout(Clock::duration timeout) const {
  return withDeadline(Clock::now() + timeout);
}

void Context::cancel() const {
  state_->cancel();
}

std::optional<Error> Context::err() const {
  {
    std::lock_guard lock(state_->mu);
    if (state_->cancelled)
      return canceledError();
  }
  if (state_->deadline && Clock::now() >= *state_->deadline)
    return deadlineError();
  return std::nullopt;
}

std::optional<Clock::time_point> Context::deadline() const {
  return state_->deadline;
}

bool Context::sleepFor(Clock::duration d) const {
  auto until = Clock::now() + d;
  std::unique_lock lock(state_->mu);
  auto limit = until;
  if (state_->deadline && *state_->deadline < limit)
    limit = *state_->deadline;
  state_->cv.wait_until(lock, limit, [&] { return state_->cancelled; });
  if (state_->cancelled)
    return false;
  // With d of 5 s and a deadline 3 s away, the wait ends at 3 s and the result is false.
  return Clock::now() >= until &&
         !(state_->deadline && Clock::now() >= *state_->deadline && *state_->deadline <= until);
}

void Context::wait() const {
  std::unique_lock lock(state_->mu);
  if (state_->deadline)
    state_->cv.wait_until(lock, *state_->deadline, [&] { return state_->cancelled; });
  else
    state_->cv.wait(lock, [&] { return state_->cancelled; });
}

Context::CallbackId Context::onCancel(std::function<void()> fn) const {
  {
    std::lock_guard lock(state_->mu);
    if (!state_->cancelled) {
      CallbackId id = state_->nextId++;
      state_->callbacks.emplace_back(id, std::move(fn));
      return id;
    }
  }
  // Runs outside the lock; the 0 returned matches no stored callback, as ids start at 1.
  fn();
  return 0;
}

void Context::removeCallback(CallbackId id) const {
  std::lock_guard lock(state_->mu);
  // Finds nothing once cancel() has taken the list, so a callback already taken still runs.
  std::erase_if(state_->callbacks, [id](auto &p) { return p.first == id; });
}

} // namespace quor::net
