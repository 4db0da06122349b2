/*
 * Speaks just enough HTTP/1.1 over blocking loopback sockets to send one request and judge the
 * whole answer. The bytes from request() go out in roundTrip() on a socket from connectLoopback();
 * the answer is read until the peer closes, and only then are its head and its length or chunk
 * framing checked. An answer that fails a check keeps status 0 and says why in its failure text.
 */
#include "http_exchange.hpp"

#include <arpa/inet.h>
#include <cerrno>
#include <cstring>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <strings.h>
#include <sys/socket.h>
#include <sys/time.h>
#include <unistd.h>

namespace soak {

namespace {

// Decodes a chunked body; false when its framing is broken or it ends early.
bool dechunk(std::string_view in, std::string &out) {
  for (;;) {
    auto eol = in.find("\r\n");
    if (eol == std::string_view::npos)
      return false;
    std::size_t size = 0;
    // Cutting at a semicolon drops chunk extensions: "1a;x=1" leaves "1a".
    std::string_view digits = in.substr(0, in.find_first_of(";\r"));
    if (digits.empty())
      return false;
    for (char c : digits) {
      int v = c >= '0' && c <= '9'   ? c - '0'
              : c >= 'a' && c <= 'f' ? c - 'a' + 10
              : c >= 'A' && c <= 'F' ? c - 'A' + 10
                                     : -1;
      if (v < 0)
        return false;
      // Hex digits build up from the left: "1a" gives 1, then 1 * 16 + 10 = 26.
      size = size * 16 + static_cast<std::size_t>(v);
    }
    in.remove_prefix(eol + 2);
    // The zero-size chunk ends the body and needs an empty line straight after it, so an answer
    // with trailer fields counts as broken.
    if (size == 0)
      return in.starts_with("\r\n");
    // The two extra bytes are the line break that closes the chunk's data; fewer bytes mean the
    // connection ended in the middle of a chunk.
    if (in.size() < size + 2 || in.substr(size, 2) != "\r\n")
      return false;
    out.append(in.substr(0, size));
    in.remove_prefix(size + 2);
  }
}

} // namespace

// Starting from the first line break skips the status line. A header that is absent gives an empty
// string, the same as one with no value.
std::string Answer::header(const std::string &name) const {
  std::size_t at = head.find("\r\n");
  while (at != std::string::npos) {
    std::size_t start = at + 2;
    std::size_t end = head.find("\r\n", start);
    std::string_view line(head.data() + start,
                          (end == std::string::npos ? head.size() : end) - start);
    auto colon = line.find(':');
    // The colon must sit exactly at the name's length, so "Content" does not match
    // "Content-Length" and the comparison stays inside the line.
    if (colon == name.size() && strncasecmp(line.data(), name.data(), name.size()) == 0) {
      line.remove_prefix(colon + 1);
      while (!line.empty() && line.front() == ' ')
        line.remove_prefix(1);
      return std::string(line);
    }
    at = end;
  }
  return {};
}

std::string request(std::uint16_t port, const std::string &method, const std::string &target,
                    const std::string &body, const std::string &contentType) {
  std::string r = method + " " + target + " HTTP/1.1\r\nHost: 127.0.0.1:" + std::to_string(port) +
                  "\r\nConnection: close\r\n";
  // A POST with no body still announces Content-Length: 0, so the server knows that nothing
  // follows.
  if (!body.empty() || method == "POST")
    r += "Content-Type: " + contentType + "\r\nContent-Length: " + std::to_string(body.size()) +
         "\r\n";
  r += "\r\n";
  r += body;
  return r;
}

int connectLoopback(std::uint16_t port, std::chrono::seconds limit) {
  int fd = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
  if (fd < 0)
    return -1;
  // These limits apply to each blocking call, not to the exchange as a whole; on Linux the send
  // limit bounds connect as well.
  timeval tv{};
  tv.tv_sec = static_cast<time_t>(limit.count());
  ::setsockopt(fd, SOL_SOCKET, SO_RCVTIMEO, &tv, sizeof tv);
  ::setsockopt(fd, SOL_SOCKET, SO_SNDTIMEO, &tv, sizeof tv);
  int one = 1;
  ::setsockopt(fd, IPPROTO_TCP, TCP_NODELAY, &one, sizeof one);
  sockaddr_in addr{};
  addr.sin_family = AF_INET;
  addr.sin_port = htons(port);
  addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  if (::connect(fd, reinterpret_cast<sockaddr *>(&addr), sizeof addr) != 0) {
    ::close(fd);
    return -1;
  }
  return fd;
}

Answer roundTrip(std::uint16_t port, const std::string &requestBytes, std::chrono::seconds limit) {
  Answer a;
  int fd = connectLoopback(port, limit);
  if (fd < 0) {
    a.failure = std::string("connect: ") + std::strerror(errno);
    return a;
  }
  for (std::size_t sent = 0; sent < requestBytes.size();) {
    // send may take only part of the bytes, hence the loop. MSG_NOSIGNAL turns a closed peer into
    // an error return instead of a SIGPIPE that would end the bench.
    ssize_t n = ::send(fd, requestBytes.data() + sent, requestBytes.size() - sent, MSG_NOSIGNAL);
    if (n <= 0) {
      // The program may answer (and close) before reading a whole body; read what it says.
      break;
    }
    sent += static_cast<std::size_t>(n);
  }
  std::string raw;
  char buffer[64 * 1024];
  for (;;) {
    ssize_t n = ::recv(fd, buffer, sizeof buffer, 0);
    if (n == 0)
      break;
    if (n < 0) {
      if (errno == EINTR)
        continue;
      // An expired receive limit shows up as EAGAIN or EWOULDBLOCK. The limit starts again with
      // each recv, so it bounds silence rather than the total time of a streamed answer.
      a.failure = errno == EAGAIN || errno == EWOULDBLOCK
                      ? "no answer within " + std::to_string(limit.count()) + " s"
                      : std::string("recv: ") + std::strerror(errno);
      ::close(fd);
      return a;
    }
    raw.append(buffer, static_cast<std::size_t>(n));
  }
  ::close(fd);

  auto end = raw.find("\r\n\r\n");
  // "HTTP/1.1 " is 9 bytes long, so 12 leave room for a three-digit status, which is read from
  // offset 9 below.
  if (end == std::string::npos || !raw.starts_with("HTTP/1.1 ") || raw.size() < 12) {
    a.failure = "no well-formed answer head (" + std::to_string(raw.size()) + " bytes)";
    return a;
  }
  a.head = raw.substr(0, end);
  std::string_view rest = std::string_view(raw).substr(end + 4);
  int status = std::atoi(raw.c_str() + 9);
  if (strcasecmp(a.header("Transfer-Encoding").c_str(), "chunked") == 0) {
    if (!dechunk(rest, a.body)) {
      a.failure = "broken chunked body";
      return a;
    }
  } else {
    std::string length = a.header("Content-Length");
    // Without a Content-Length the close alone marks the end of the body, and there is no length
    // to check it against.
    if (!length.empty() && std::stoull(length) != rest.size()) {
      a.failure = "body of " + std::to_string(rest.size()) + " bytes, Content-Length " + length;
      return a;
    }
    a.body.assign(rest);
  }
  // Set last, because callers take a non-zero status to mean that the framing checks passed.
  a.status = status;
  return a;
}

} // namespace soak
