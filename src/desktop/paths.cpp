#include "desktop/paths.hpp"

#include "core/path.hpp"
#include "service/env.hpp"

#include <filesystem>
#include <vector>

namespace quor::desktop {

namespace fs = std::filesystem;

namespace {

// The user's configuration folder: %AppData% on Windows, $XDG_CONFIG_HOME or
// $HOME/.config elsewhere.
std::string userConfigDir() {
#ifdef _WIN32
  return service::envRaw("AppData");
#else
  if (auto xdg = service::envRaw("XDG_CONFIG_HOME"); !xdg.empty() && xdg.front() == '/')
    return xdg;
  if (auto home = service::envRaw("HOME"); !home.empty())
    return (pathFromUtf8(home) / ".config").string();
  return "";
#endif
}

// Creates `p` and each missing parent owner-only (0700). A folder that already exists keeps
// its permissions: it may be shared with other users and programs.
Result<void> createPrivateDir(const fs::path &p) {
  std::vector<fs::path> missing;
  std::error_code ec;
  for (fs::path q = p; !q.empty() && !fs::exists(fs::symlink_status(q, ec)); q = q.parent_path()) {
    missing.push_back(q);
    if (q == q.parent_path())
      break;
  }
  for (auto it = missing.rbegin(); it != missing.rend(); ++it) {
    bool created = fs::create_directory(*it, ec);
    if (ec)
      return fail(internalError(
          std::string("mkdir ").append(it->string()).append(": ").append(ec.message())));
    if (created)
      fs::permissions(*it, fs::perms::owner_all, fs::perm_options::replace, ec);
  }
  if (!fs::is_directory(p, ec))
    return fail(internalError(std::string("mkdir ").append(p.string()).append(": not a folder")));
  return {};
}

} // namespace

std::string dataDirLocation() {
  if (std::string fromEnv = service::envString("QUOR_DATA_DIR"); !fromEnv.empty())
    return fromEnv;
  std::string base = userConfigDir();
  // Without a configuration folder the data lives in "Quorvel" under the working folder.
  return (base.empty() ? fs::path("Quorvel") : pathFromUtf8(base) / "Quorvel").string();
}

Result<std::string> LoadOrCreateDir() {
  std::string dir = dataDirLocation();
  if (auto r = createPrivateDir(pathFromUtf8(dir)); !r)
    return fail(r.error());
  return dir;
}

std::string dataDir() {
  if (auto dir = LoadOrCreateDir())
    return *dir;
  std::string fromEnv = service::envString("QUOR_DATA_DIR");
  if (fromEnv.empty())
    return ".";
  (void)createPrivateDir(pathFromUtf8(fromEnv));
  return fromEnv;
}

std::string resolveWebDir(const shell::WindowShell &shell) {
  if (auto dir = service::envRaw("QUOR_WEB_DIR"); !dir.empty())
    return dir;
  if (auto res = shell.resourcesDir()) {
    fs::path web = pathFromUtf8(*res) / "web";
    std::error_code ec;
    if (fs::exists(fs::symlink_status(web / "index.html", ec)))
      return web.string();
  }
  return "dist";
}

} // namespace quor::desktop
