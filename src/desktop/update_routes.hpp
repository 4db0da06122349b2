#pragma once
// "GET /api/update/check" and "POST /api/update/install": whether the feed offers a newer
// version, and installing it followed by a relaunch.

#include "net/request.hpp"
#include "net/response.hpp"
#include "updater/updater.hpp"

#include <chrono>
#include <string>

namespace quor::desktop {

inline constexpr auto kUpdateCheckLimit = std::chrono::seconds(20);
inline constexpr auto kUpdateInstallLimit = std::chrono::seconds(180); // check + download + install
// Lets the install answer reach the editor before the application goes away.
inline constexpr auto kRelaunchDelay = std::chrono::milliseconds(600);

inline constexpr const char *kUpdateCheckDisabledMessage =
    "当前构建未启用自动更新（开发版或包管理器安装）";
inline constexpr const char *kUpdateInstallDisabledMessage = "当前构建未启用自动更新";

// `updater` may be null: the build cannot update. `current` is the running version.
void handleUpdateCheck(updater::Updater *updater, const std::string &current, net::Request &req,
                       net::ResponseWriter &w);
void handleUpdateInstall(updater::Updater *updater, const std::string &current, net::Request &req,
                         net::ResponseWriter &w);

} // namespace quor::desktop
