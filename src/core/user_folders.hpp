#pragma once
// The folders the system keeps for the user, as UTF-8.

#include <string>

namespace quor {

// Where programs keep the user's configuration: %AppData% on Windows; elsewhere
// $XDG_CONFIG_HOME when it is an absolute path, else $HOME/.config. Empty when the
// environment names none.
std::string userConfigDir();

} // namespace quor
