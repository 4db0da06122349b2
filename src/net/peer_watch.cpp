#include "net/socket_wait.hpp"

#include <condition_variable>
#include <map>
#include <mutex>
#include <thread>

namespace quor::net {

// Requests come and go far more often than peers vanish, so adding and removing a
// socket is only a map update; the watcher picks up changes at its next round.
constexpr int kWatchRoundMs = 20;

struct PeerWatch::State {
  std::mutex mu;
  std::condition_variable cv;
  std::map<std::uint64_t, std::pair<NativeSocket, Context>> watched;
  std::uint64_t nextId = 1;

  void run() {
    std::vector<NativeSocket> sockets;
    std::vector<std::uint64_t> ids;
    for (;;) {
      sockets.clear();
      ids.clear();
      {
        std::unique_lock lock(mu);
        cv.wait(lock, [&] { return !watched.empty(); });
        for (auto &[id, entry] : watched) {
          sockets.push_back(entry.first);
          ids.push_back(id);
        }
      }
      std::vector<Context> gone;
      {
        auto hung = hungUp(sockets, kWatchRoundMs);
        std::lock_guard lock(mu);
        for (auto i : hung) {
          auto it = watched.find(ids[i]);
          if (it == watched.end())
            continue;
          gone.push_back(it->second.second);
          watched.erase(it);
        }
      }
      for (auto &ctx : gone)
        ctx.cancel();
    }
  }
};

PeerWatch::PeerWatch() : state_(std::make_shared<State>()) {
  std::thread([s = state_] { s->run(); }).detach();
}

PeerWatch &PeerWatch::instance() {
  static PeerWatch *watch = new PeerWatch(); // lives as long as the process
  return *watch;
}

std::uint64_t PeerWatch::add(NativeSocket fd, Context ctx) {
  std::lock_guard lock(state_->mu);
  std::uint64_t id = state_->nextId++;
  state_->watched.emplace(id, std::make_pair(fd, std::move(ctx)));
  if (state_->watched.size() == 1)
    state_->cv.notify_one();
  return id;
}

void PeerWatch::remove(std::uint64_t id) {
  std::lock_guard lock(state_->mu);
  state_->watched.erase(id);
}

} // namespace quor::net
