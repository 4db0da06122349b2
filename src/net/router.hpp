#pragma once
// A route table by method and exact path. A GET route also answers HEAD. A path segment
// "{name}" in a pattern matches any one non-empty segment, whose value the handler reads
// with Request::pathValue. The pattern "/" without a method catches every request that
// no other route takes. Otherwise a path known under other methods answers 405 with an
// Allow header, and any other path the plain 404. A path that is not in clean form is
// redirected (301) to its clean form.

#include "net/request.hpp"
#include "net/response.hpp"

#include <functional>
#include <string>
#include <vector>

namespace quor::net {

using Handler = std::function<void(Request &, ResponseWriter &)>;

class Router {
public:
  // `pattern` is "METHOD /exact/path", or "/" for the catch-all.
  void handle(std::string_view pattern, Handler handler);
  void serve(Request &req, ResponseWriter &w) const;
  Handler handler() const;

private:
  struct Route {
    std::string method;
    std::string path;
    Handler handler;
  };
  std::vector<Route> routes_;
  Handler fallback_;
};

// Lexical clean of a rooted path: "/" put in front, "." and ".." resolved, doubled
// slashes collapsed; a trailing slash is kept.
std::string cleanPath(std::string_view path);

} // namespace quor::net
