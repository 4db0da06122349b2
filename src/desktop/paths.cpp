/*
 * Chooses the data folder and the frontend folder, taking an environment variable first, then a
 * per-user or shell-provided location, then a path relative to the working folder.
 */
#include "desktop/paths.hpp"

#include "core/path.hpp"
#include "core/user_folders.hpp"
#include "desktop/settings/private_file.hpp"
#include "service/env.hpp"

#include <filesystem>

namespace quor::desktop {

namespace fs = std::filesystem;

std::string dataDirLocation() {
  if (std::string fromEnv = service::envString("QUOR_DATA_DIR"); !fromEnv.empty())
    return fromEnv;
  std::string base = userConfigDir();
  // Without a configuration folder the data lives in "Quorvel" under the working folder.
  return (base.empty() ? fs::path("Quorvel") : pathFromUtf8(base) / "Quorvel").string();
}

Result<std::string> createDataDir() {
  std::string dir = dataDirLocation();
  if (auto r = makePrivateDirs(pathFromUtf8(dir)); !r)
    return fail(r.error());
  return dir;
}

std::string dataDir() {
  if (auto dir = createDataDir())
    return *dir;
  // Creation failed, yet a set QUOR_DATA_DIR is still named, so the folder given here may not
  // exist.
  std::string fromEnv = service::envString("QUOR_DATA_DIR");
  return fromEnv.empty() ? "." : fromEnv;
}

std::string resolveWebDir(const shell::WindowShell &shell) {
  if (auto dir = service::envRaw("QUOR_WEB_DIR"); !dir.empty())
    return dir;
  if (auto res = shell.resourcesDir()) {
    fs::path web = pathFromUtf8(*res) / "web";
    std::error_code ec;
    // symlink_status does not follow links: an index.html that is a link counts even when its
    // target is gone.
    if (fs::exists(fs::symlink_status(web / "index.html", ec)))
      return web.string();
  }
  return "dist";
}

} // namespace quor::desktop
