#pragma once
// Where a key the program already holds may be sent. A key saved in the settings or
// given by the environment goes only to the base URL it was set up with: a settings
// request (a save or a test) that points the calls at another address must bring the key
// along. Anything that can reach the loopback port could otherwise have the author's
// key sent to a server of its choosing.

#include "core/error.hpp"

#include <string_view>

namespace quor::desktop {

// Fails with 400 when the request names a base URL other than `currentURL`, brings no
// key of its own, and the configuration it would give still holds a key.
Result<void> checkKeyDestination(std::string_view currentURL, std::string_view incomingURL,
                                 std::string_view incomingKey, std::string_view resultingKey);

} // namespace quor::desktop
