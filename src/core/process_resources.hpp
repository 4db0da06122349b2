#pragma once
// What the process asks of the system once, at start-up, so that it can serve many
// connections and large documents for as long as it runs. Both are best effort: when the
// system refuses, the process runs with what it has.

namespace quor {

// Raises the soft limit of open files to the hard limit. Every connection holds a
// descriptor until its client closes it or its header time-out ends it; under a desktop
// session's usual soft limit (1024) a burst of idle connections would use them all, and
// no new connection, the editor's own included, would be accepted until they time out.
void raiseOpenFileLimit();

// Makes blocks of 256 KiB and more (request bodies, documents) come straight from the
// system and go back to it when freed, whichever thread freed them, instead of staying
// in the allocator's per-thread pools as resident memory after the work is done.
void returnLargeBlocksWhenFreed();

} // namespace quor
