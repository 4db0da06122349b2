#pragma once
// Names for every stored copy that can be restored: backups and snapshots live in two
// tables whose ids overlap, so each id is written with the letter of its table in front,
// "b12" for backup 12 and "s7" for snapshot 7.

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

namespace quor::workspace {

enum class VersionKind { Backup, Snapshot };

struct VersionId {
  VersionKind kind = VersionKind::Backup;
  std::int64_t id = 0;
  bool operator==(const VersionId &) const = default;
};

// Why a snapshot was taken: the first save of its time slot, the current copy just before a
// restore replaced it, or a backup the author asked for (which autosaves must not push out
// of the 20 kept backups).
enum class SnapshotReason { Tier, Restore, Backup };

std::string versionIdText(VersionId id);
// "tier", "restore" or "backup", as the snapshot table and the answers write it.
std::string_view snapshotReasonText(SnapshotReason reason);
// The reason a table text names; "tier" for any other.
SnapshotReason snapshotReasonFromText(std::string_view text);
// "b<digits>" or "s<digits>" with a positive id; nothing for any other text.
std::optional<VersionId> parseVersionId(std::string_view text);

} // namespace quor::workspace
