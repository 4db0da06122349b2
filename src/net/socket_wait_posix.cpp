#include "net/socket_wait.hpp"

#include <fcntl.h>
#include <poll.h>
#include <unistd.h>

#include <condition_variable>
#include <map>
#include <mutex>
#include <thread>
#include <vector>

namespace quor::net {

bool waitReadable(NativeSocket fd, std::chrono::milliseconds timeout) {
  pollfd p{fd, POLLIN, 0};
  auto ms = timeout.count();
  if (ms < 0)
    ms = 0;
  for (;;) {
    int n = ::poll(&p, 1, static_cast<int>(ms > 1'000'000'000 ? 1'000'000'000 : ms));
    if (n < 0 && errno == EINTR)
      continue;
    return n > 0;
  }
}

Waker::Waker() {
  int fds[2];
  if (::pipe2(fds, O_CLOEXEC | O_NONBLOCK) == 0) {
    read_ = fds[0];
    write_ = fds[1];
  }
}

Waker::~Waker() {
  if (read_ >= 0)
    ::close(read_);
  if (write_ >= 0)
    ::close(write_);
}

void Waker::wake() {
  char c = 1;
  [[maybe_unused]] auto n = ::write(write_, &c, 1);
}

void Waker::drain() {
  char buf[64];
  while (::read(read_, buf, sizeof buf) > 0) {
  }
}

int waitReadableOrWoken(NativeSocket fd, Waker &waker) {
  pollfd p[2] = {{fd, POLLIN, 0}, {waker.fd(), POLLIN, 0}};
  for (;;) {
    int n = ::poll(p, 2, -1);
    if (n < 0 && errno == EINTR)
      continue;
    if (n < 0)
      return -1;
    if (p[1].revents)
      return 0;
    return 1;
  }
}

// Requests come and go far more often than peers vanish, so adding and removing a
// socket is only a map update; the watcher picks up changes at its next round.
constexpr int kWatchRoundMs = 20;

struct PeerWatch::State {
  std::mutex mu;
  std::condition_variable cv;
  std::map<std::uint64_t, std::pair<NativeSocket, Context>> watched;
  std::uint64_t nextId = 1;

  void run() {
    std::vector<pollfd> fds;
    std::vector<std::uint64_t> ids;
    for (;;) {
      fds.clear();
      ids.clear();
      {
        std::unique_lock lock(mu);
        cv.wait(lock, [&] { return !watched.empty(); });
        for (auto &[id, entry] : watched) {
          fds.push_back(pollfd{entry.first, POLLRDHUP, 0});
          ids.push_back(id);
        }
      }
      if (::poll(fds.data(), fds.size(), kWatchRoundMs) <= 0)
        continue;
      std::vector<Context> gone;
      {
        std::lock_guard lock(mu);
        for (std::size_t i = 0; i < fds.size(); ++i) {
          if (!(fds[i].revents & (POLLRDHUP | POLLHUP | POLLERR)))
            continue;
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
