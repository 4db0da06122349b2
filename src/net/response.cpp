/*
 * Builds plain-text error answers and maps status codes to reason phrases. The not-found answer
 * goes through the general error sender, which replaces the writer's body headers before sending.
 */
#include "net/response.hpp"

namespace quor::net {

void sendPlainError(ResponseWriter &w, int status, std::string_view message) {
  // A length set earlier for another body would not match this text.
  w.headers().erase("Content-Length");
  w.headers().set("Content-Type", "text/plain; charset=utf-8");
  // Keeps browsers from guessing another type, such as HTML, from the message's bytes.
  w.headers().set("X-Content-Type-Options", "nosniff");
  std::string body(message);
  body.push_back('\n');
  (void)w.send(status, body);
}

void sendNotFound(ResponseWriter &w) {
  sendPlainError(w, 404, "404 page not found");
}

// The views point at string literals, so they stay valid for the whole run.
std::string_view reasonPhrase(int status) {
  switch (status) {
  case 100:
    return "Continue";
  case 200:
    return "OK";
  case 201:
    return "Created";
  case 204:
    return "No Content";
  case 206:
    return "Partial Content";
  case 301:
    return "Moved Permanently";
  case 302:
    return "Found";
  case 304:
    return "Not Modified";
  case 400:
    return "Bad Request";
  case 401:
    return "Unauthorized";
  case 403:
    return "Forbidden";
  case 404:
    return "Not Found";
  case 405:
    return "Method Not Allowed";
  case 408:
    return "Request Timeout";
  case 413:
    return "Request Entity Too Large";
  case 416:
    return "Requested Range Not Satisfiable";
  case 429:
    return "Too Many Requests";
  case 431:
    return "Request Header Fields Too Large";
  case 500:
    return "Internal Server Error";
  case 501:
    return "Not Implemented";
  case 502:
    return "Bad Gateway";
  case 503:
    return "Service Unavailable";
  case 504:
    return "Gateway Timeout";
  // Codes not listed still get a non-empty phrase: 418 gives "Status".
  default:
    return "Status";
  }
}

} // namespace quor::net
