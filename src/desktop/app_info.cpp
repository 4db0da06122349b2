#include "desktop/routes.hpp"

namespace quor::desktop {

std::string_view buildPlatform() {
#if defined(_WIN32)
  return "windows";
#elif defined(__APPLE__)
  return "darwin";
#else
  return "linux";
#endif
}

std::string_view buildArch() {
#if defined(__x86_64__) || defined(_M_X64)
  return "amd64";
#elif defined(__aarch64__) || defined(_M_ARM64)
  return "arm64";
#else
  return "unknown";
#endif
}

void handleAppInfo(shell::WindowShell &shell, net::ResponseWriter &w) {
  std::string version = shell.appVersion();
  if (version.empty())
    version = "dev";
  auto *updater = shell.updater();
  json::Json j = json::Json::object();
  j["arch"] = buildArch();
  j["platform"] = buildPlatform();
  j["updateEnabled"] = updater != nullptr && updater->enabled();
  j["version"] = version;
  writeDesktopJSON(w, 200, j);
}

} // namespace quor::desktop
