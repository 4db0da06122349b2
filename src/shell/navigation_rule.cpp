/*
 * Sorts a URL by its scheme and origin into staying, opening outside or being refused. Origins are
 * compared as plain text, so `appOrigin` must already have the form originOf produces. A URL
 * without a valid scheme matches none of the accepted kinds and is refused.
 */
#include "shell/navigation_rule.hpp"

#include "text/utf8.hpp"

#include <algorithm>

namespace quor::shell {

namespace {

// The scheme in lower case, or empty when the URL does not start with one.
std::string schemeOf(std::string_view url) {
  auto colon = url.find(':');
  if (colon == std::string_view::npos || colon == 0)
    return {};
  auto scheme = url.substr(0, colon);
  bool valid = std::isalpha(static_cast<unsigned char>(scheme[0])) &&
               std::ranges::all_of(scheme, [](unsigned char c) {
                 return std::isalnum(c) || c == '+' || c == '-' || c == '.';
               });
  return valid ? text::asciiLower(scheme) : std::string();
}

} // namespace

std::string originOf(std::string_view url) {
  std::string scheme = schemeOf(url);
  if (scheme.empty() || url.substr(scheme.size(), 3) != "://")
    return {};
  auto rest = url.substr(scheme.size() + 3);
  auto authority = rest.substr(0, rest.find_first_of("/?#"));
  // User info ends at the last @, so an authority of "user@host:8080" counts as "host:8080" and a
  // name placed before the @ cannot pass for the host.
  if (auto at = authority.rfind('@'); at != std::string_view::npos)
    authority = authority.substr(at + 1);
  if (authority.empty())
    return {};
  std::string hostPort = text::asciiLower(authority);
  // Only the scheme's own default port goes: under https "Host:443" becomes "host", while under
  // http it stays "host:443".
  if ((scheme == "http" && hostPort.ends_with(":80")) ||
      (scheme == "https" && hostPort.ends_with(":443")))
    hostPort.erase(hostPort.rfind(':'));
  return scheme + "://" + hostPort;
}

Navigation judgeNavigation(std::string_view url, std::string_view appOrigin, bool userGesture) {
  if (url == "about:blank" || url == "about:srcdoc")
    return Navigation::Stay;
  std::string scheme = schemeOf(url);
  // A blob URL carries its creator's origin after the five characters "blob:", so the rest is
  // judged as a URL of its own.
  if (scheme == "blob")
    return originOf(url.substr(5)) == appOrigin ? Navigation::Stay : Navigation::Refuse;
  if ((scheme == "http" || scheme == "https") && originOf(url) == appOrigin)
    return Navigation::Stay;
  bool outsideKind = scheme == "http" || scheme == "https" || scheme == "mailto";
  return outsideKind && userGesture ? Navigation::OpenOutside : Navigation::Refuse;
}

} // namespace quor::shell
