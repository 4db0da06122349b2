#pragma once
// The platform's readiness waits on raw sockets, for time limits on blocking reads and
// for noticing that a peer has gone while its request is being handled.

#include "net/context.hpp"

#include <chrono>
#include <cstdint>
#include <memory>
#include <vector>

namespace quor::net {

#ifdef _WIN32
using NativeSocket = std::uintptr_t; // SOCKET
inline constexpr NativeSocket kNoSocket = ~NativeSocket{0};
#else
using NativeSocket = int;
inline constexpr NativeSocket kNoSocket = -1;
#endif

// Ends both directions of a connected socket; a thread blocked on it wakes up.
void shutdownSocket(NativeSocket fd);

// True when `fd` has data (or an end) to read within `timeout`.
bool waitReadable(NativeSocket fd, std::chrono::milliseconds timeout);

// A wake-up channel for a thread blocked in waitReadableOrWoken.
class Waker {
public:
  Waker();
  ~Waker();
  Waker(const Waker &) = delete;
  Waker &operator=(const Waker &) = delete;
  void wake();
  void drain();
  NativeSocket fd() const { return read_; }

private:
  NativeSocket read_ = kNoSocket, write_ = kNoSocket;
};

// 1 = `fd` readable, 0 = woken, -1 = failure.
int waitReadableOrWoken(NativeSocket fd, Waker &waker);

// The indexes of `sockets` whose peer closed or reset the connection within `timeoutMs`.
std::vector<std::size_t> hungUp(const std::vector<NativeSocket> &sockets, int timeoutMs);

// Watches sockets of requests in progress and cancels a request's context when its peer
// closes or resets the connection. Data that arrives meanwhile is left unread.
class PeerWatch {
public:
  static PeerWatch &instance();
  std::uint64_t add(NativeSocket fd, Context ctx);
  void remove(std::uint64_t id);

private:
  PeerWatch();
  struct State;
  std::shared_ptr<State> state_;
};

} // namespace quor::net
