/*
 * Holds one identity record, built at the first call and then shared.
 */
#include "shell/window_shell.hpp"

namespace quor::shell {

const AppIdentity &appIdentity() {
  static const AppIdentity identity{"澄篇 Quorvel", QUOR_APP_VERSION, "app.quorvel.desktop"};
  return identity;
}

} // namespace quor::shell
