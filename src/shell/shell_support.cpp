/*
 * Works out both answers on each call; a failed path lookup comes back as an error with its text
 * kept.
 */
#include "shell/shell_support.hpp"

namespace quor::shell {

Result<std::string> ShellBase::resourcesDir() const {
  auto exe = executablePath();
  if (!exe)
    return fail(internalError("resources folder: " + exe.error().text()));
  return exe->parent_path().string();
}

std::string ShellBase::appVersion() const {
  return appIdentity().version;
}

} // namespace quor::shell
