#pragma once
// What the model and speech settings routes share: their body limit, the time a
// connection test may take, and reading a settings body with its one error answer.

#include "desktop/routes.hpp"
#include "desktop/settings/settings_messages.hpp"
#include "net/request.hpp"
#include "net/response.hpp"
#include "service/json_io.hpp"

#include <chrono>
#include <cstddef>

namespace quor::desktop {

inline constexpr std::size_t kSettingsBodyLimit = 65536;
inline constexpr std::chrono::seconds kSettingsTestLimit{60};

// Decodes the body into `in`; otherwise answers 400 kBadSettingsBody (no detail) and
// gives false.
template <class Record>
bool readSettingsBody(net::Request &req, net::ResponseWriter &w, Record &in) {
  if (service::readJSON(req, in, kSettingsBodyLimit))
    return true;
  writeDesktopError(w, 400, kBadSettingsBody);
  return false;
}

} // namespace quor::desktop
