#pragma once
// Where the window's web view may go. The editor keeps to the program's own origin: a
// link to another site opens in the user's browser, and nothing else leaves the window.

#include <string>
#include <string_view>

namespace quor::shell {

enum class Navigation {
  Stay,        // load it in the window
  OpenOutside, // hand it to the user's browser (or mail program), not the window
  Refuse,      // neither
};

// "scheme://host[:port]" of an absolute URL, scheme and host in lower case, the default
// port of http and https dropped; empty when the URL has no host.
std::string originOf(std::string_view url);

// `appOrigin` is the origin of the window's own URL. Only a user's click (`userGesture`)
// opens anything outside, and only http, https and mailto links.
Navigation judgeNavigation(std::string_view url, std::string_view appOrigin, bool userGesture);

} // namespace quor::shell
