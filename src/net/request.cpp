#include "net/request.hpp"

namespace quor::net {

const Result<Body> &Request::readBody(std::size_t limit) {
  if (!cached_) {
    if (reader_)
      cached_ = reader_(limit);
    else
      cached_ = Body{};
  }
  return *cached_;
}

namespace {
int hexValue(char c) {
  if (c >= '0' && c <= '9')
    return c - '0';
  if (c >= 'a' && c <= 'f')
    return c - 'a' + 10;
  if (c >= 'A' && c <= 'F')
    return c - 'A' + 10;
  return -1;
}
} // namespace

std::optional<std::string> decodePath(std::string_view encoded) {
  std::string out;
  out.reserve(encoded.size());
  for (std::size_t i = 0; i < encoded.size(); ++i) {
    char c = encoded[i];
    if (c != '%') {
      out.push_back(c);
      continue;
    }
    if (i + 2 >= encoded.size())
      return std::nullopt;
    int hi = hexValue(encoded[i + 1]), lo = hexValue(encoded[i + 2]);
    if (hi < 0 || lo < 0)
      return std::nullopt;
    out.push_back(static_cast<char>(hi * 16 + lo));
    i += 2;
  }
  return out;
}

Request Request::make(std::string method, std::string target, std::string body) {
  Request r;
  r.method = std::move(method);
  r.target = target;
  auto q = target.find('?');
  std::string rawPath = target.substr(0, q);
  if (q != std::string::npos)
    r.query = target.substr(q + 1);
  r.path = decodePath(rawPath).value_or(rawPath);
  auto shared = std::make_shared<std::string>(std::move(body));
  r.setBodyReader([shared](std::size_t limit) -> Result<Body> {
    if (shared->size() > limit)
      return Body{shared->substr(0, limit), true};
    return Body{*shared, false};
  });
  return r;
}

} // namespace quor::net
