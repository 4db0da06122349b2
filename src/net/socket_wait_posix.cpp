/*
 * Waits on sockets with poll() and wakes a waiting thread through a pipe: wake() writes a byte,
 * the read end turns readable, and waitReadableOrWoken() returns 0. The byte stays until drain()
 * takes it, so without a drain the next wait returns at once.
 */
#include "net/socket_wait.hpp"

#include <fcntl.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <vector>

namespace quor::net {

bool waitReadable(NativeSocket fd, std::chrono::milliseconds timeout) {
  pollfd p{fd, POLLIN, 0};
  auto ms = timeout.count();
  // poll takes a negative timeout as endless; 0 only checks.
  if (ms < 0)
    ms = 0;
  for (;;) {
    int n = ::poll(&p, 1, static_cast<int>(ms > 1'000'000'000 ? 1'000'000'000 : ms));
    if (n < 0 && errno == EINTR)
      continue;
    return n > 0;
  }
}

void shutdownSocket(NativeSocket fd) {
  ::shutdown(fd, SHUT_RDWR);
}

Waker::Waker() {
  int fds[2];
  // Non-blocking at both ends: drain() stops at an empty pipe, and wake() does not wait on a full
  // one, which is readable already.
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
    // Looked at first, so a wake-up wins when both are ready.
    if (p[1].revents)
      return 0;
    return 1;
  }
}

std::vector<std::size_t> hungUp(const std::vector<NativeSocket> &sockets, int timeoutMs) {
  std::vector<pollfd> fds;
  // Without POLLIN, unread data does not end the wait; POLLHUP and POLLERR are reported unasked.
  for (auto fd : sockets)
    fds.push_back(pollfd{fd, POLLRDHUP, 0});
  std::vector<std::size_t> gone;
  if (::poll(fds.data(), fds.size(), timeoutMs) <= 0)
    return gone;
  for (std::size_t i = 0; i < fds.size(); ++i)
    if (fds[i].revents & (POLLRDHUP | POLLHUP | POLLERR))
      gone.push_back(i);
  return gone;
}

} // namespace quor::net
