/*
 * Runs queued tasks on detached threads that share one State under its mutex. run() queues a task
 * and then either wakes an idle thread or starts a new one; each thread drains the queue in
 * serve(), waits, and leaves when the wait times out or the pool is stopping. Every thread holds
 * its own shared_ptr to State, so the state outlives the pool while a detached thread still uses
 * it.
 */
#include "net/worker_pool.hpp"

#include <condition_variable>
#include <deque>
#include <mutex>
#include <system_error>
#include <thread>

namespace quor::net {

struct WorkerPool::State {
  std::mutex mu;
  std::condition_variable work;
  std::deque<std::function<void()>> tasks;
  std::size_t idle = 0, live = 0;
  bool stopping = false;
  std::chrono::milliseconds idleLife;

  // A thread's life: tasks while there are any, then a wait of at most idleLife.
  static void serve(const std::shared_ptr<State> &s) {
    std::unique_lock lock(s->mu);
    for (;;) {
      // The queue is drained before stopping is looked at, so tasks queued before destruction
      // still run.
      while (!s->tasks.empty()) {
        auto task = std::move(s->tasks.front());
        s->tasks.pop_front();
        lock.unlock();
        task();
        task = nullptr; // what it holds goes before the lock is taken again
        lock.lock();
      }
      if (s->stopping)
        break;
      ++s->idle;
      bool woken =
          s->work.wait_for(lock, s->idleLife, [&] { return !s->tasks.empty() || s->stopping; });
      --s->idle;
      if (!woken)
        break;
    }
    --s->live;
  }
};

WorkerPool::WorkerPool(std::chrono::milliseconds idleLife) : state_(std::make_shared<State>()) {
  state_->idleLife = idleLife;
}

WorkerPool::~WorkerPool() {
  {
    std::lock_guard lock(state_->mu);
    state_->stopping = true;
  }
  state_->work.notify_all();
}

void WorkerPool::run(std::function<void()> task) {
  {
    std::unique_lock lock(state_->mu);
    state_->tasks.push_back(std::move(task));
    // A notified thread counts as idle until it wakes, so the queue length is compared, not just
    // idle > 0: with idle 1, a second task queued before that wake makes 2 > 1 and starts a
    // thread.
    if (state_->tasks.size() <= state_->idle) {
      lock.unlock();
      state_->work.notify_one();
      return;
    }
    // Counted before the thread exists, because serve() only ever decrements live; a failed start
    // takes it back below.
    ++state_->live;
  }
  try {
    std::thread([s = state_] { State::serve(s); }).detach();
    return;
  } catch (const std::system_error &) {
  }
  std::unique_lock lock(state_->mu);
  --state_->live;
  if (state_->live > 0 || state_->tasks.empty())
    return; // a running thread takes it after its own task
  auto last = std::move(state_->tasks.back());
  state_->tasks.pop_back();
  lock.unlock();
  last();
}

std::size_t WorkerPool::threads() const {
  std::lock_guard lock(state_->mu);
  return state_->live;
}

} // namespace quor::net
