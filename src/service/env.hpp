#pragma once
// Configuration from the process environment, which ".env" files may fill in.

#include "service/config.hpp"

#include <string>
#include <string_view>

namespace quor::service {

// Loads one ".env" file: NAME=value lines fill variables that are unset or empty.
void loadDotEnv(const std::string &path);
// ".env", then "../.env", relative to the working directory.
void loadDotEnvNearby();

// The variable trimmed, or `fallback` when that is empty.
std::string envString(std::string_view name, std::string_view fallback = {});
// The variable as a whole number of milliseconds, or `fallback` unless it is >= 1.
Duration envDuration(std::string_view name, Duration fallback);
// The variable exactly as set; empty when unset.
std::string envRaw(std::string_view name);

// The base model configuration from the environment.
Config loadConfig();

} // namespace quor::service
