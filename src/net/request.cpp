/*
 * Reads a request's body through a replaceable reader, looks up path values, and builds in-memory
 * requests whose reader serves a captured string.
 */
#include "net/request.hpp"

#include "net/query.hpp"

namespace quor::net {

const Result<Body> &Request::readBody(std::size_t limit) {
  // The first outcome is kept, failure included, so a later call with a larger limit gains
  // nothing.
  if (!cached_) {
    if (reader_)
      cached_ = reader_(limit);
    else
      cached_ = Body{};
  }
  return *cached_;
}

std::string_view Request::pathValue(std::string_view name) const {
  for (const auto &[key, value] : pathValues)
    if (key == name)
      return value;
  return {};
}

std::optional<std::string> decodePath(std::string_view encoded) {
  return percentDecode(encoded);
}

Request Request::make(std::string method, std::string target, std::string body) {
  Request r;
  r.method = std::move(method);
  r.target = target;
  // Split before decoding, so "%3F" stays part of the path.
  auto q = target.find('?');
  std::string rawPath = target.substr(0, q);
  if (q != std::string::npos)
    r.query = target.substr(q + 1);
  // A malformed escape keeps the path as sent.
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
