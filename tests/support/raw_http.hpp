#pragma once
// A bare HTTP/1.1 client over a plain socket, for tests that must send exact bytes
// (odd targets, missing headers) and read the answer as it arrives.

#include <cstdint>
#include <map>
#include <memory>
#include <string>
#include <vector>

namespace quor::test {

struct RawResponse {
  int status = 0;
  std::vector<std::pair<std::string, std::string>> headers;
  std::string body;                                  // chunked bodies de-chunked
  std::string header(const std::string &name) const; // first value, case-insensitive
  bool hasHeader(const std::string &name) const;
};

class RawConnection {
public:
  explicit RawConnection(std::uint16_t port);
  ~RawConnection();
  bool connected() const;
  void send(const std::string &bytes);
  // Reads one whole answer; status 0 when the connection ended first. `head` says the
  // request was HEAD (the answer then has no body whatever its headers say).
  RawResponse read(bool head = false);
  // Reads one chunk of a chunked body; empty at the last chunk or on failure.
  std::string readChunk();
  // Reads the status line and headers only (for streams).
  RawResponse readHead();
  // True when the server has closed the connection (reads nothing but the end).
  bool closedByPeer(int waitMs = 1000);
  void close();

  struct Impl;

private:
  std::unique_ptr<Impl> impl_;
};

// One request on a fresh connection. `extraHeaders` are whole lines without CRLF.
RawResponse rawRequest(std::uint16_t port, const std::string &method, const std::string &target,
                       const std::vector<std::string> &extraHeaders = {},
                       const std::string &body = {}, bool addHost = true);

} // namespace quor::test
