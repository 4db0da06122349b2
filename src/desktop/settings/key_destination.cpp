/*
 * Refuses a settings request that would carry a held key to a new base URL, comparing the URLs
 * without outer blanks and trailing slashes.
 */
#include "desktop/settings/key_destination.hpp"

#include "desktop/settings/settings_messages.hpp"
#include "text/utf8.hpp"

namespace quor::desktop {

Result<void> checkKeyDestination(std::string_view currentURL, std::string_view incomingURL,
                                 std::string_view incomingKey, std::string_view resultingKey) {
  auto normal = [](std::string_view url) {
    return text::trimTrailingSlashes(text::trimSpace(url));
  };
  // An empty incoming URL is no change; neither is "host/v1/ " when the current one is "host/v1".
  const bool newURL = !normal(incomingURL).empty() && normal(incomingURL) != normal(currentURL);
  if (newURL && text::trimSpace(incomingKey).empty() && !resultingKey.empty())
    return fail(apiError(400, kKeyMustComeWithNewURL));
  return {};
}

} // namespace quor::desktop
