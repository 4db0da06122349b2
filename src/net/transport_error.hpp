#pragma once
// The texts of the HTTP client's transport failures, made from curl's result code and
// the system's error class alone. curl's own message and the TLS library's words differ
// from one system to another (Schannel on Windows, OpenSSL elsewhere), while the model
// error classes read the text; so a failure's words come from this one table:
//   refused connection (endpoint or proxy)    "connection refused"         network class
//   a proxy refusing the tunnel or handshake  "proxy: connection refused"  network class
//   time-outs                                 "timeout"                    network class
//   a connection reset or ended early         "unexpected EOF"             network class
//   no such host (endpoint or proxy)          "no such host"               unrecognised
//   TLS failures                              "tls: ..."                   unrecognised
// followed by curl's fixed description of the code in brackets.

#include "core/error.hpp"
#include "net/socket_error.hpp"

#include <curl/curl.h>

#include <string_view>

namespace quor::net {

struct TransportFailure {
  CURLcode code = CURLE_OK;
  SocketFailure socket = SocketFailure::Other; // from CURLINFO_OS_ERRNO
  long proxyAnswer = 0;                        // the proxy's status for CONNECT, 0 when none
  std::string_view curlWords;                  // curl_easy_strerror(code)
};

// `where` starts the text ("POST https://host/path: ").
Error transportError(std::string_view where, const TransportFailure &failure);

} // namespace quor::net
