#include "shell/console.hpp"

namespace quor::shell {

void useParentConsole() {}

} // namespace quor::shell
