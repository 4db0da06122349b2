#pragma once
// Internal to the store: the snapshot table and the revision of the current copy. Each
// function runs inside a write transaction that the store holds; the rule they keep is
// written in store.hpp.

#include "core/error.hpp"
#include "workspace/sqlite.hpp"
#include "workspace/version_id.hpp"

#include <cstdint>
#include <ctime>
#include <string_view>

namespace quor::workspace {

struct SnapshotLimits {
  std::int64_t count = 0; // rows
  std::int64_t bytes = 0; // of documents, summed
};

// Copies the current copy, as it stands, into a snapshot stamped `at`; without a current
// copy nothing is written. The document is copied inside SQLite, never through memory.
Result<> snapshotCurrent(Database &db, std::string_view at, SnapshotReason reason);

// Copies the newest backup into a snapshot stamped `at`, then applies the bounds: an
// explicit backup stays when twenty autosaves have pushed it out of the backups.
Result<> snapshotNewestBackup(Database &db, std::string_view at, const SnapshotLimits &limits);

// After a save at `now`: a tier snapshot of the new current copy when its 10-minute slot
// holds none yet, then the thinning by age and the bounds.
Result<> keepSnapshots(Database &db, std::time_t now, const SnapshotLimits &limits);

// 0 before the first save.
Result<std::int64_t> readRevision(Database &db);
// One more than before; returns the new revision.
Result<std::int64_t> bumpRevision(Database &db);

} // namespace quor::workspace
