/*
 * Gathers the build's settings and the host's values into one UpdaterOptions and builds a
 * SelfUpdater from it. Feed and key come from the build alone; callers cannot pass their own, and
 * they see only the Updater interface.
 */
#include "updater/make_updater.hpp"

#include "updater/build_settings.hpp"
#include "updater/self_updater.hpp"

namespace quor::updater {

std::unique_ptr<Updater> makeUpdater(std::filesystem::path executable, std::string version,
                                     std::function<void(std::function<void()>)> post,
                                     std::function<void()> quit) {
  auto settings = buildUpdateSettings();
  UpdaterOptions options;
  options.feedOrigin = settings.host;
  options.publicKey = settings.publicKey;
  options.executable = std::move(executable);
  options.version = std::move(version);
  options.post = std::move(post);
  options.quit = std::move(quit);
  return std::make_unique<SelfUpdater>(std::move(options));
}

} // namespace quor::updater
