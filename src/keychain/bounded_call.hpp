#pragma once
// A keyring call that may block (a locked keyring waiting for its unlock prompt, a bus
// that never answers) must not hold up the settings screen: the call runs on a thread
// of its own and the caller waits at most a fixed time for it.

#include "core/error.hpp"

#include <chrono>
#include <condition_variable>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <thread>

namespace quor::keychain {

inline constexpr std::chrono::milliseconds kKeyringCallLimit{2000};

// Runs `work` on its own thread and gives its result when it ends within `limit`. Else
// `giveUp` runs (it should make the work stop soon) and the call fails with a time-out
// error naming `what`; the work then ends on its own and its result is dropped.
template <class T>
Result<T> runBounded(std::chrono::milliseconds limit, std::function<Result<T>()> work,
                     std::function<void()> giveUp, const std::string &what) {
  struct Shared {
    std::mutex mu;
    std::condition_variable cv;
    std::optional<Result<T>> result;
  };
  auto shared = std::make_shared<Shared>();
  try {
    std::thread([shared, work = std::move(work)] {
      auto r = work();
      std::lock_guard lock(shared->mu);
      shared->result.emplace(std::move(r));
      shared->cv.notify_all();
    }).detach();
  } catch (const std::system_error &e) {
    return fail(internalError(what + ": " + e.what()));
  }
  std::unique_lock lock(shared->mu);
  if (!shared->cv.wait_for(lock, limit, [&] { return shared->result.has_value(); })) {
    lock.unlock();
    if (giveUp)
      giveUp();
    return fail(internalError(what + ": timeout waiting for the keyring"));
  }
  return std::move(*shared->result);
}

} // namespace quor::keychain
