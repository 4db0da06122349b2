#pragma once
// How many processors this process may run on: the ones its affinity allows, which a
// container or `taskset` can make fewer than the machine has. At least 1.

namespace quor {

unsigned usableCores();

} // namespace quor
