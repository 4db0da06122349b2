/*
 * Turns a failed libcurl transfer into one Error: the caller's prefix, a short cause, and the
 * failure's curlWords in brackets. words() returns at the first test that fits, so the order of
 * its tests matters: the proxy's answer, then the connect, then the transfer itself. A malformed
 * URL or unsupported scheme skips words() and gives an invalid error, all else a network error.
 */
#include "net/transport_error.hpp"

#include <string>

namespace quor::net {

namespace {

bool isTLSFailure(CURLcode code) {
  switch (code) {
  case CURLE_SSL_CONNECT_ERROR:
  case CURLE_PEER_FAILED_VERIFICATION:
  case CURLE_SSL_CERTPROBLEM:
  case CURLE_SSL_CIPHER:
  case CURLE_SSL_CACERT_BADFILE:
  case CURLE_SSL_ISSUER_ERROR:
  case CURLE_SSL_CRL_BADFILE:
  case CURLE_SSL_PINNEDPUBKEYNOTMATCH:
  case CURLE_SSL_INVALIDCERTSTATUS:
  case CURLE_SSL_ENGINE_NOTFOUND:
  case CURLE_SSL_ENGINE_SETFAILED:
  case CURLE_SSL_ENGINE_INITFAILED:
  case CURLE_USE_SSL_FAILED:
    return true;
  default:
    return false;
  }
}

bool endedEarly(CURLcode code) {
  switch (code) {
  case CURLE_GOT_NOTHING:
  case CURLE_PARTIAL_FILE:
  case CURLE_RECV_ERROR:
  case CURLE_SEND_ERROR:
  case CURLE_HTTP2:
  case CURLE_HTTP2_STREAM:
    return true;
  default:
    return false;
  }
}

std::string words(const TransportFailure &f) {
  // 0 means that no answer was recorded. A 407 gives 407 / 100 = 4 and is told here whatever the
  // curl code; a 2xx passes on, so a failure after it is told by its own code.
  if (f.proxyAnswer != 0 && f.proxyAnswer / 100 != 2)
    return "proxy: connection refused (CONNECT answered " + std::to_string(f.proxyAnswer) + ")";
  if (f.code == CURLE_COULDNT_CONNECT || f.code == CURLE_PROXY) {
    switch (f.socket) {
    case SocketFailure::Refused:
      return "connection refused";
    case SocketFailure::TimedOut:
      return "connect timeout";
    case SocketFailure::Unreachable:
      return "network is unreachable";
    case SocketFailure::Reset:
      return "unexpected EOF (connection reset by peer)";
    case SocketFailure::Other:
      // A proxy that ends its handshake with a refusal declines to connect us.
      return f.code == CURLE_PROXY ? "proxy: connection refused (handshake failed)"
                                   : "connect failed";
    }
  }
  // The transfer's own time limit ran out; a connect that the system gave up on was told above as
  // "connect timeout".
  if (f.code == CURLE_OPERATION_TIMEDOUT)
    return "timeout";
  if (endedEarly(f.code))
    return f.socket == SocketFailure::Reset ? "unexpected EOF (connection reset by peer)"
                                            : "unexpected EOF";
  if (f.code == CURLE_COULDNT_RESOLVE_HOST)
    return "no such host";
  if (f.code == CURLE_COULDNT_RESOLVE_PROXY)
    return "proxy: no such host";
  // Has to come before isTLSFailure(), which accepts this code too and would give the general
  // handshake words.
  if (f.code == CURLE_PEER_FAILED_VERIFICATION)
    return "tls: the server's certificate is not trusted";
  if (isTLSFailure(f.code))
    return "tls: handshake failed";
  return "transfer failed (curl error " + std::to_string(static_cast<int>(f.code)) + ")";
}

} // namespace

Error transportError(std::string_view where, const TransportFailure &failure) {
  // The prefix brings its own separator: "get x: " and a refused connect give "get x: connection
  // refused (...)".
  std::string text(where);
  bool badURL = failure.code == CURLE_URL_MALFORMAT || failure.code == CURLE_UNSUPPORTED_PROTOCOL;
  text += badURL ? "invalid URL" : words(failure);
  text += " (";
  text += failure.curlWords;
  text += ")";
  return badURL ? invalidError(std::move(text)) : networkError(std::move(text));
}

} // namespace quor::net
