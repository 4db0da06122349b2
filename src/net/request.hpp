#pragma once
// One HTTP request as a handler sees it. The body is read on demand, up to a limit the
// handler chooses, so that each route keeps its own body limit.

#include "net/context.hpp"
#include "net/headers.hpp"

#include <cstddef>
#include <functional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace quor::net {

struct Body {
  std::string data;       // at most the limit asked for
  bool truncated = false; // the body holds more than `data`
};

class Request {
public:
  using BodyReader = std::function<Result<Body>(std::size_t limit)>;

  std::string method;
  std::string target; // as sent: path and query, still encoded
  std::string path;   // decoded, without the query
  std::string query;  // still encoded, without "?"
  Headers headers;
  // The values of the route pattern's "{name}" segments, set by the router.
  std::vector<std::pair<std::string, std::string>> pathValues;
  Context context = Context::background();

  // Reads the body once; later calls give the same result. A body longer than `limit`
  // gives its first `limit` bytes with `truncated` set, and the connection is closed
  // after the answer.
  // The result stays owned by the request: bind it by reference, bodies may be large.
  const Result<Body> &readBody(std::size_t limit);
  // The value of the pattern segment "{name}"; empty when the pattern has none.
  std::string_view pathValue(std::string_view name) const;

  void setBodyReader(BodyReader reader) { reader_ = std::move(reader); }

  // An in-memory request, for tests and internal calls. `target` may carry a query.
  static Request make(std::string method, std::string target, std::string body = {});

private:
  BodyReader reader_;
  std::optional<Result<Body>> cached_;
};

// Percent-decodes a URL path; nothing on a malformed escape.
std::optional<std::string> decodePath(std::string_view encoded);

} // namespace quor::net
