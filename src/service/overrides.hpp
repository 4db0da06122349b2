#pragma once
// The user's model settings laid over a configuration, and the view of a configuration
// that the editor may see (never the key).

#include "core/error.hpp"
#include "service/config.hpp"
#include "json/json.hpp"

namespace quor::service {

struct Overrides {
  std::string Provider{};
  std::string BaseURL{};
  std::string APIKey{};
  std::string FastModel{};
  std::string SmartModel{};
  std::string Thinking{};
  bool ClearKey = false;
};

struct PublicSettings {
  std::string Provider;
  std::string BaseURL;
  std::string FastModel;
  std::string SmartModel;
  std::string Thinking;
  std::string KeyEnv;
  bool HasKey = false;
  bool Configured = false;
};

// A new configuration: `c` with `o` laid over it.
config Override(const config &c, const Overrides &o);
PublicSettings publicSettings(const config &c);

json::Json toJSON(const PublicSettings &p);
// Members left out when empty or false.
json::Json toJSON(const Overrides &o);
Result<void> bindJSON(const json::Json &v, Overrides &o);

} // namespace quor::service
