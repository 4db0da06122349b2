#pragma once
// How the rescue command shows the stored copies: a table for people and JSON for
// scripts, newest first, each time both in local time and in UTC.

#include "workspace/store.hpp"

#include <optional>
#include <string>
#include <vector>

namespace quor::desktop {

// The stored copies of one database, the current copy first when there is one.
struct WorkspaceListing {
  std::string database; // the file's path
  std::optional<workspace::BackupInfo> current;
  std::vector<workspace::BackupEntry> backups;    // newest first
  std::vector<workspace::VersionEntry> snapshots; // newest first
};

// One line per copy under a header; the current copy's id column reads "当前", a
// snapshot's holds its id ("s7"), and one taken before a restore ends in "恢复前".
std::string listingTable(const WorkspaceListing &listing);
// {"database", "current": {...} or null, "backups": [{"id", ...}], "snapshots": [{"id":
// "s7", "reason": "tier" or "restore", ...}]}, each copy with createdAt (UTC), localTime
// (RFC 3339 with the local offset), appVersion and bytes; one line feed after the value.
std::string listingJSON(const WorkspaceListing &listing);

// A stored UTC stamp in local time, "2025-03-01 16:09:10"; empty when the stamp is not
// of the store's form.
std::string localTimeText(const std::string &utcStamp);
// A byte count for people: "812 B", "4.2 KiB", "3.0 MiB".
std::string sizeText(std::int64_t bytes);

} // namespace quor::desktop
