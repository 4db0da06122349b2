#pragma once
// What every window shell does the same way: the resources folder (the executable's
// folder), the version from the build's identity, and the updater module over the
// shell's own event loop.

#include "core/error.hpp"
#include "shell/executable_path.hpp"
#include "shell/window_shell.hpp"

#include <memory>

namespace quor::shell {

class ShellBase : public WindowShell {
public:
  Result<std::string> resourcesDir() const override;
  std::string appVersion() const override;
  // The updater with the build's default feed and key, posting to this shell's UI
  // thread and quitting through it.
  Result<void> registerUpdater() override;
  Updater *updater() override { return updater_.get(); }

private:
  std::unique_ptr<Updater> updater_;
};

} // namespace quor::shell
