#pragma once
// Where start-up spends its time: with QUOR_TRACE_START=1 each stage of start-up is
// logged with the milliseconds since the first mark (monotonic) and the wall-clock time
// (ms since the epoch, comparable with a page's performance.timeOrigin and `date +%s%3N`).
// Without the variable a mark costs one flag test.

#include <string_view>

namespace quor {

// Safe from any thread.
void markStart(std::string_view stage);

} // namespace quor
