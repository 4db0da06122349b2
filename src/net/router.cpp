/*
 * Tries the routes in the order they were added and calls the first handler whose path and method
 * both fit. serve() first redirects a path that cleanPath() would change, so apart from CONNECT
 * the matching sees clean paths. matchPath() collects the named values, which move into the
 * request just before its handler runs. Routes that fit by path alone leave their methods for the
 * Allow header, used when no fallback is set. No lock guards the table, so routes belong in it
 * before several threads serve from it.
 */
#include "net/router.hpp"

#include <algorithm>

namespace quor::net {

void Router::handle(std::string_view pattern, Handler handler) {
  auto space = pattern.find(' ');
  if (space == std::string_view::npos) {
    // Only the bare "/" becomes the fallback, a later one replacing an earlier; "GET /" is an
    // ordinary route for the root alone. Other patterns without a space get an empty method, which
    // serve() takes as fitting every method.
    if (pattern == "/") {
      fallback_ = std::move(handler);
      return;
    }
    routes_.push_back({"", std::string(pattern), std::move(handler)});
    return;
  }
  routes_.push_back({std::string(pattern.substr(0, space)), std::string(pattern.substr(space + 1)),
                     std::move(handler)});
}

std::string cleanPath(std::string_view path) {
  std::vector<std::string_view> parts;
  std::size_t i = 0;
  // The bound includes path.size(), so an empty last segment is still seen and i then passes the
  // end. "/a/./b/../c/" leaves a and c and gives "/a/c/"; a ".." at the root is dropped.
  while (i <= path.size()) {
    auto j = path.find('/', i);
    if (j == std::string_view::npos)
      j = path.size();
    auto seg = path.substr(i, j - i);
    if (seg == "..") {
      if (!parts.empty())
        parts.pop_back();
    } else if (!seg.empty() && seg != ".") {
      parts.push_back(seg);
    }
    i = j + 1;
  }
  std::string out;
  for (auto p : parts) {
    out.push_back('/');
    out.append(p);
  }
  if (out.empty())
    return "/";
  bool trailing = !path.empty() && path.back() == '/';
  if (trailing)
    out.push_back('/');
  return out;
}

namespace {

// Whether `path` fits `pattern`, segment by segment; the values of its "{name}"
// segments go to `values`.
bool matchPath(std::string_view pattern, std::string_view path,
               std::vector<std::pair<std::string, std::string>> &values) {
  // A route tried before may have stored values and then failed on a later segment.
  values.clear();
  while (!pattern.empty() || !path.empty()) {
    if (!pattern.starts_with('/') || !path.starts_with('/'))
      return false;
    pattern.remove_prefix(1);
    path.remove_prefix(1);
    const auto patternEnd = std::min(pattern.find('/'), pattern.size());
    const auto pathEnd = std::min(path.find('/'), path.size());
    const auto want = pattern.substr(0, patternEnd);
    const auto got = path.substr(0, pathEnd);
    // "{}" holds no name and is compared as plain text.
    if (want.size() > 2 && want.starts_with('{') && want.ends_with('}')) {
      if (got.empty())
        return false;
      values.emplace_back(want.substr(1, want.size() - 2), got);
    } else if (want != got) {
      return false;
    }
    pattern.remove_prefix(patternEnd);
    path.remove_prefix(pathEnd);
  }
  return true;
}

std::string escapePath(std::string_view path) {
  static const char *hex = "0123456789ABCDEF";
  std::string out;
  // Unsigned, so that a byte above 127 gives an index within hex: 0xC3 becomes "%C3".
  for (unsigned char c : path) {
    bool plain =
        (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') ||
        std::string_view("-._~/!$&'()*+,;=:@").find(static_cast<char>(c)) != std::string_view::npos;
    if (plain) {
      out.push_back(static_cast<char>(c));
    } else {
      out.push_back('%');
      out.push_back(hex[c >> 4]);
      out.push_back(hex[c & 15]);
    }
  }
  return out;
}
} // namespace

void Router::serve(Request &req, ResponseWriter &w) const {
  if (req.method != "CONNECT") {
    std::string clean = cleanPath(req.path);
    if (clean != req.path) {
      std::string location = escapePath(clean);
      if (!req.query.empty())
        location += "?" + req.query;
      w.headers().set("Location", location);
      w.headers().set("Content-Type", "text/html; charset=utf-8");
      (void)w.send(301, "<a href=\"" + location + "\">Moved Permanently</a>.\n\n");
      return;
    }
  }
  std::vector<std::string> allowed;
  std::vector<std::pair<std::string, std::string>> values;
  for (const auto &r : routes_) {
    if (!matchPath(r.path, req.path, values))
      continue;
    if (r.method.empty() || r.method == req.method || (r.method == "GET" && req.method == "HEAD")) {
      req.pathValues = std::move(values);
      r.handler(req, w);
      return;
    }
    allowed.push_back(r.method);
    if (r.method == "GET")
      allowed.push_back("HEAD");
  }
  if (fallback_) {
    fallback_(req, w);
    return;
  }
  if (allowed.empty()) {
    sendNotFound(w);
    return;
  }
  // A path with both a GET and a HEAD route lists HEAD twice; unique drops only neighbours, hence
  // the sort.
  std::sort(allowed.begin(), allowed.end());
  allowed.erase(std::unique(allowed.begin(), allowed.end()), allowed.end());
  std::string allow;
  for (const auto &m : allowed) {
    if (!allow.empty())
      allow += ", ";
    allow += m;
  }
  w.headers().set("Allow", allow);
  sendPlainError(w, 405, "Method Not Allowed");
}

Handler Router::handler() const {
  // Holds the router by address, so the router must outlive the returned handler and not move.
  return [this](Request &req, ResponseWriter &w) { serve(req, w); };
}

} // namespace quor::net
