#include "net/file_server.hpp"

#include "core/file_name.hpp"
#include "core/path.hpp"
#include "service/server.hpp"

#include <filesystem>

namespace quor::service {

namespace fs = std::filesystem;

namespace {

// The request path as a path under the web folder: backslashes count as separators and
// "." and ".." are resolved lexically from the root, so the result never climbs out.
// Nothing when the path holds a byte no file name can hold.
std::optional<fs::path> pathUnder(const std::string &webDir, std::string_view requestPath) {
  if (requestPath.find('\0') != std::string_view::npos)
    return std::nullopt;
  std::string p(requestPath);
  for (auto &c : p)
    if (c == '\\')
      c = '/';
  std::string clean = net::cleanPath(p);
  fs::path out = pathFromUtf8(webDir);
  std::size_t i = 1;
  while (i < clean.size()) {
    auto j = clean.find('/', i);
    if (j == std::string::npos)
      j = clean.size();
    auto seg = clean.substr(i, j - i);
    // A drive or stream name ("C:", "a:b") would change the root on some systems, and a
    // device name or a trailing dot means something else on Windows.
    if (seg.find(':') != std::string::npos || !isSafeFileName(seg))
      return std::nullopt;
    if (!seg.empty())
      out /= pathFromUtf8(seg);
    i = j + 1;
  }
  return out;
}

constexpr const char *kNoFrontendNotice =
    "Quorvel backend is running. Build the editor frontend first; its files will then be "
    "served here.\n";

} // namespace

void Server::serveStatic(net::Request &req, net::ResponseWriter &w) const {
  if (req.path.size() >= 5 && req.path.starts_with("/api/")) {
    net::sendNotFound(w);
    return;
  }
  fs::path index = pathFromUtf8(webDir_) / "index.html";
  std::error_code ec;
  if (auto target = pathUnder(webDir_, req.path)) {
    auto st = fs::status(*target, ec);
    if (!ec && fs::exists(st) && !fs::is_directory(st)) {
      net::serveFile(req, w, *target);
      return;
    }
  }
  if (!fs::exists(index, ec)) {
    w.headers().set("Content-Type", "text/plain; charset=utf-8");
    (void)w.send(200, kNoFrontendNotice);
    return;
  }
  net::serveFile(req, w, index);
}

} // namespace quor::service
