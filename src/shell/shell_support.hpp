#pragma once
// What every window shell does the same way: the resources folder (the executable's
// folder) and the version from the build's identity.

#include "core/error.hpp"
#include "core/executable_path.hpp"
#include "shell/window_shell.hpp"

namespace quor::shell {

class ShellBase : public WindowShell {
public:
  Result<std::string> resourcesDir() const override;
  std::string appVersion() const override;
};

} // namespace quor::shell
