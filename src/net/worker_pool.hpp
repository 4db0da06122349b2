#pragma once
// Threads for request handlers that may block (a model call may take 90 s). A task goes
// to an idle thread when there is one and to a new thread otherwise, so that no task
// waits behind another; a thread idle for longer than its idle life ends, so a quiet
// server holds none. Threads are created on demand and never joined: destroying the
// pool lets idle threads end at once and running ones after their task.

#include <chrono>
#include <cstddef>
#include <functional>
#include <memory>

namespace quor::net {

class WorkerPool {
public:
  explicit WorkerPool(std::chrono::milliseconds idleLife);
  ~WorkerPool();
  WorkerPool(const WorkerPool &) = delete;
  WorkerPool &operator=(const WorkerPool &) = delete;

  // Runs `task` on a worker thread. When no thread can be started and none is left to
  // take it, the task runs on the calling thread instead of being lost.
  void run(std::function<void()> task);
  // Threads alive now, idle ones included.
  std::size_t threads() const;

  struct State;

private:
  std::shared_ptr<State> state_;
};

} // namespace quor::net
