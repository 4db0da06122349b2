#pragma once
// The user's model settings laid over a configuration, and the view of a configuration
// that the editor may see (never the key).

#include "core/error.hpp"
#include "service/config.hpp"
#include "json/json.hpp"

namespace quor::service {

struct Overrides {
  std::string provider{};
  std::string baseURL{};
  std::string apiKey{};
  std::string fastModel{};
  std::string smartModel{};
  std::string thinking{};
  bool clearKey = false;
};

struct PublicSettings {
  std::string provider;
  std::string baseURL;
  std::string fastModel;
  std::string smartModel;
  std::string thinking;
  std::string keyEnv;
  bool hasKey = false;
  bool configured = false;
};

// A new configuration: `c` with `o` laid over it.
Config withOverrides(const Config &c, const Overrides &o);
PublicSettings publicSettings(const Config &c);

json::Json toJSON(const PublicSettings &p);
// Members left out when empty or false.
json::Json toJSON(const Overrides &o);
Result<void> bindJSON(const json::Json &v, Overrides &o);

} // namespace quor::service
