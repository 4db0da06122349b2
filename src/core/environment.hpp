#pragma once
// Environment variables as UTF-8 text on every system (Windows keeps them in UTF-16).

#include <string>
#include <string_view>

namespace quor {

// Empty when the variable is unset.
std::string getEnv(std::string_view name);
void setEnv(const std::string &name, const std::string &value);
void unsetEnv(const std::string &name);

} // namespace quor
