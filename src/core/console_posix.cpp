#include "core/console.hpp"

namespace quor {

void useParentConsole() {}

} // namespace quor
