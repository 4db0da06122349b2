#pragma once
// The program's updater: the build's default feed and key (build_settings.hpp), the
// running executable's folder as the installation, and the event loop reached through
// the two callbacks the host gives it.

#include "updater/updater.hpp"

#include <filesystem>
#include <functional>
#include <memory>
#include <string>

namespace quor::updater {

std::unique_ptr<Updater> makeUpdater(std::filesystem::path executable, std::string version,
                                     std::function<void(std::function<void()>)> post,
                                     std::function<void()> quit);

} // namespace quor::updater
