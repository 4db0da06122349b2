#include "core/process_resources.hpp"

namespace quor {

// Sockets are handles without a per-process soft limit.
void raiseOpenFileLimit() {}

// The process heap already takes blocks above about 512 KiB straight from the system
// and gives them back when they are freed.
void returnLargeBlocksWhenFreed() {}

} // namespace quor
