#include "net/socket_wait.hpp"

#include <winsock2.h>

namespace quor::net {

namespace {

SOCKET native(NativeSocket fd) {
  return static_cast<SOCKET>(fd);
}

// WSAPoll waits at most this long per call, so that the limits below stay exact.
constexpr long long kLongestPollMs = 1'000'000'000;

} // namespace

void shutdownSocket(NativeSocket fd) {
  ::shutdown(native(fd), SD_BOTH);
}

bool waitReadable(NativeSocket fd, std::chrono::milliseconds timeout) {
  WSAPOLLFD p{native(fd), POLLRDNORM, 0};
  auto ms = timeout.count() < 0 ? 0 : timeout.count();
  return ::WSAPoll(&p, 1, static_cast<INT>(ms > kLongestPollMs ? kLongestPollMs : ms)) > 0;
}

// Windows has no pipes that WSAPoll can wait on: the wake-up channel is a pair of UDP
// sockets on loopback, one sending a byte to the other.
Waker::Waker() {
  SOCKET r = ::socket(AF_INET, SOCK_DGRAM, IPPROTO_UDP);
  SOCKET w = ::socket(AF_INET, SOCK_DGRAM, IPPROTO_UDP);
  sockaddr_in addr{};
  addr.sin_family = AF_INET;
  addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  int len = sizeof addr;
  u_long nonBlocking = 1;
  if (r == INVALID_SOCKET || w == INVALID_SOCKET ||
      ::bind(r, reinterpret_cast<sockaddr *>(&addr), len) != 0 ||
      ::getsockname(r, reinterpret_cast<sockaddr *>(&addr), &len) != 0 ||
      ::connect(w, reinterpret_cast<sockaddr *>(&addr), len) != 0 ||
      ::ioctlsocket(r, FIONBIO, &nonBlocking) != 0) {
    if (r != INVALID_SOCKET)
      ::closesocket(r);
    if (w != INVALID_SOCKET)
      ::closesocket(w);
    return;
  }
  read_ = static_cast<NativeSocket>(r);
  write_ = static_cast<NativeSocket>(w);
}

Waker::~Waker() {
  if (read_ != kNoSocket)
    ::closesocket(native(read_));
  if (write_ != kNoSocket)
    ::closesocket(native(write_));
}

void Waker::wake() {
  char c = 1;
  ::send(native(write_), &c, 1, 0);
}

void Waker::drain() {
  char buf[64];
  while (::recv(native(read_), buf, sizeof buf, 0) > 0) {
  }
}

int waitReadableOrWoken(NativeSocket fd, Waker &waker) {
  WSAPOLLFD p[2] = {{native(fd), POLLRDNORM, 0}, {native(waker.fd()), POLLRDNORM, 0}};
  int n = ::WSAPoll(p, 2, -1);
  if (n < 0)
    return -1;
  if (p[1].revents)
    return 0;
  return 1;
}

// A peer that closed or reset shows as hang-up or error; unread data only as readable,
// which is not asked for here.
std::vector<std::size_t> hungUp(const std::vector<NativeSocket> &sockets, int timeoutMs) {
  std::vector<WSAPOLLFD> fds;
  for (auto fd : sockets)
    fds.push_back(WSAPOLLFD{native(fd), 0, 0});
  std::vector<std::size_t> gone;
  if (::WSAPoll(fds.data(), static_cast<ULONG>(fds.size()), timeoutMs) <= 0)
    return gone;
  for (std::size_t i = 0; i < fds.size(); ++i)
    if (fds[i].revents & (POLLHUP | POLLERR))
      gone.push_back(i);
  return gone;
}

} // namespace quor::net
