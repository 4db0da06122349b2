#include "updater/https_feed.hpp"

#include "net/http_client.hpp"
#include "text/utf8.hpp"
#include "updater/manifest.hpp"

#include <optional>

namespace quor::updater {

namespace {

// Release hosts commonly hand a download on to their file store; longer chains are
// taken for a loop or a misconfigured host.
constexpr int kMaxRedirects = 5;

// The host of an "http://" or "https://" URL, without user, port or brackets' content
// changed: "[::1]" stays bracketed.
std::string hostOf(std::string_view rest) {
  auto authority = rest.substr(0, rest.find_first_of("/?#"));
  if (auto at = authority.rfind('@'); at != std::string_view::npos)
    authority.remove_prefix(at + 1);
  if (authority.starts_with('['))
    return text::asciiLower(authority.substr(0, authority.find(']') + 1));
  return text::asciiLower(authority.substr(0, authority.find(':')));
}

// The first part of a dotted IPv4 literal, read as strictly as inet_pton does: four
// decimal parts of 0 to 255, no sign and no leading zero. Nothing for any other text.
std::optional<int> ipv4FirstPart(std::string_view host) {
  int first = -1;
  for (int part = 0; part < 4; ++part) {
    auto end = part < 3 ? host.find('.') : host.size();
    if (end == std::string_view::npos)
      return std::nullopt;
    auto digits = host.substr(0, end);
    if (digits.empty() || digits.size() > 3 || (digits.size() > 1 && digits[0] == '0'))
      return std::nullopt;
    int value = 0;
    for (char c : digits) {
      if (c < '0' || c > '9')
        return std::nullopt;
      value = value * 10 + (c - '0');
    }
    if (value > 255)
      return std::nullopt;
    if (part == 0)
      first = value;
    host.remove_prefix(part < 3 ? end + 1 : end);
  }
  return first;
}

bool isLoopbackHost(const std::string &host) {
  if (auto first = ipv4FirstPart(host))
    return *first == 127;
  return host == "localhost" || host == "[::1]";
}

Error feedError(std::string text) {
  return invalidError("update feed: " + std::move(text));
}

// Each hop must pass the rule the feed's own URLs pass, before it is requested.
Result<void> allowRedirect(const net::RedirectHop &hop) {
  if (hop.number > kMaxRedirects)
    return fail(feedError("重定向次数超过上限（" + std::to_string(kMaxRedirects) + " 次）"));
  if (!checkFeedURL(hop.url))
    return fail(feedError("拒绝重定向到 " + net::redactURL(hop.url) +
                          "：只接受 HTTPS 地址（明文 HTTP 仅限本机）"));
  return {};
}

Result<std::unique_ptr<net::ByteReader>> get(const net::Context &ctx, const std::string &url) {
  if (auto r = checkFeedURL(url); !r)
    return fail(r.error());
  net::HttpRequest req;
  req.url = url;
  net::FetchOptions options;
  options.followRedirect = allowRedirect;
  auto stream = net::fetchStream(ctx, req, options);
  if (!stream)
    return fail(stream.error());
  if ((*stream)->status() != 200)
    return fail(networkError("GET " + net::redactURL(url) + ": status " +
                                 std::to_string((*stream)->status()),
                             (*stream)->status()));
  return std::unique_ptr<net::ByteReader>(std::move(*stream));
}

} // namespace

Result<void> checkFeedURL(std::string_view url) {
  std::string scheme = text::asciiLower(url.substr(0, url.find("://")));
  if (url.find("://") == std::string_view::npos || (scheme != "https" && scheme != "http"))
    return fail(feedError("not an HTTPS URL: " + net::redactURL(url)));
  std::string host = hostOf(url.substr(scheme.size() + 3));
  if (host.empty())
    return fail(feedError("no host in " + net::redactURL(url)));
  if (scheme == "http" && !isLoopbackHost(host))
    return fail(feedError("plain HTTP is refused for " + host));
  return {};
}

HttpsFeed::HttpsFeed(std::string origin) : origin_(std::move(origin)) {
  if (origin_.find("://") == std::string::npos)
    origin_ = "https://" + origin_;
  while (origin_.ends_with('/'))
    origin_.pop_back();
}

Result<std::unique_ptr<net::ByteReader>> HttpsFeed::manifest(const net::Context &ctx, bool) {
  return get(ctx, origin_ + "/desktop/" + manifestFileName());
}

Result<std::unique_ptr<net::ByteReader>> HttpsFeed::open(const net::Context &ctx,
                                                         std::string_view name) {
  return get(ctx, std::string(name));
}

} // namespace quor::updater
