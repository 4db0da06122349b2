/*
 * Renders a listing of stored copies, either as a text table or as one JSON value, without
 * touching the store. Both forms take a copy's UTC stamp through the same conversion to local
 * time, which gives nothing when the stamp can't be parsed or converted. The table and the JSON
 * then show that case differently, as "?" and as an empty string, so one odd stamp does not stop
 * the rest of the listing.
 */
#include "desktop/workspace_listing.hpp"

#include "core/calendar.hpp"
#include "workspace/utc_time.hpp"
#include "json/writer.hpp"

#include <cstdio>
#include <cstdlib>
#include <ctime>

namespace quor::desktop {

namespace {

struct LocalTime {
  std::tm fields;
  long offsetSeconds; // local minus UTC
};

std::optional<LocalTime> toLocal(std::string_view utcStamp) {
  auto t = workspace::parseUtcTimestamp(utcStamp);
  if (!t)
    return std::nullopt;
  auto local = localTime(*t);
  if (!local)
    return std::nullopt;
  // The offset is worked out rather than taken from strftime's %z, which some C runtimes
  // fill with the zone's name instead of "+0800".
  return LocalTime{*local, static_cast<long>(timeFromUtc(*local) - *t)};
}

std::string formatLocal(const std::tm &local, const char *format) {
  char buf[64];
  // strftime returns the number of characters written, or 0 when the result does not fit, so an
  // oversized result becomes an empty string and the undefined buffer is not read.
  return std::string(buf, std::strftime(buf, sizeof buf, format, &local));
}

// RFC 3339 with the local offset: "2025-03-01T16:09:10+08:00".
std::string localStamp(const std::string &utcStamp) {
  auto local = toLocal(utcStamp);
  if (!local)
    return "";
  // The sign is printed separately, so the division must work on the absolute value: -12600
  // seconds is 210 minutes and prints "-03:30", where signed arithmetic would put a second minus
  // before the minutes. Seconds beyond a whole minute are dropped.
  const long minutes = std::labs(local->offsetSeconds) / 60;
  char offset[48]; // room for any long, though an offset stays within a day
  std::snprintf(offset, sizeof offset, "%c%02ld:%02ld", local->offsetSeconds < 0 ? '-' : '+',
                minutes / 60, minutes % 60);
  return formatLocal(local->fields, "%Y-%m-%dT%H:%M:%S") + offset;
}

json::Json copyJSON(const workspace::BackupInfo &info) {
  json::Json j = json::Json::object();
  j["createdAt"] = info.createdAt;
  j["localTime"] = localStamp(info.createdAt);
  j["appVersion"] = info.appVersion;
  j["bytes"] = info.bytes;
  return j;
}

std::string row(std::string_view id, const workspace::BackupInfo &info) {
  const std::string local = localTimeText(info.createdAt);
  const std::string version = info.appVersion.empty() ? "-" : info.appVersion;
  char buf[512];
  // The id arrives already padded by the caller, because printf widths count bytes and would
  // misplace the Chinese label. The other widths match the header line in listingTable, so change
  // them together.
  std::snprintf(buf, sizeof buf, "%s  %-19s  %-20s  %-10s  %s\n", std::string(id).c_str(),
                local.empty() ? "?" : local.c_str(), info.createdAt.c_str(), version.c_str(),
                sizeText(info.bytes).c_str());
  return buf;
}

} // namespace

std::string localTimeText(const std::string &utcStamp) {
  auto local = toLocal(utcStamp);
  return local ? formatLocal(local->fields, "%Y-%m-%d %H:%M:%S") : "";
}

std::string sizeText(std::int64_t bytes) {
  char buf[32];
  // Units step by 1024, and each limit belongs to the larger unit: 1023 gives "1023 B", 1024 gives
  // "1.0 KiB" and 1048576 gives "1.0 MiB".
  if (bytes < 1024)
    std::snprintf(buf, sizeof buf, "%lld B", static_cast<long long>(bytes));
  else if (bytes < 1024 * 1024)
    std::snprintf(buf, sizeof buf, "%.1f KiB", static_cast<double>(bytes) / 1024);
  else
    std::snprintf(buf, sizeof buf, "%.1f MiB", static_cast<double>(bytes) / (1024 * 1024));
  return buf;
}

std::string listingTable(const WorkspaceListing &listing) {
  std::string out = "数据库：" + listing.database + "\n";
  if (!listing.current && listing.backups.empty() && listing.snapshots.empty())
    return out + "还没有任何副本。\n";
  // "当前" is as wide on screen as four digits; ids are padded to match.
  out += "  编号  本地时间             UTC 时间              版本        大小\n";
  if (listing.current)
    out += row("  当前", *listing.current);
  for (const auto &backup : listing.backups) {
    char id[32];
    std::snprintf(id, sizeof id, "%6lld", static_cast<long long>(backup.id));
    out += row(id, backup);
  }
  for (const auto &snapshot : listing.snapshots) {
    char id[32];
    std::snprintf(id, sizeof id, "%6s", workspace::versionIdText(snapshot.id).c_str());
    out += row(id, snapshot);
    // Only these two reasons get a mark; a snapshot with another reason, or with none, keeps a
    // plain row.
    if (snapshot.reason == workspace::SnapshotReason::Restore)
      out.insert(out.size() - 1, "  恢复前");
    else if (snapshot.reason == workspace::SnapshotReason::Backup)
      out.insert(out.size() - 1, "  手动备份");
  }
  return out;
}

std::string listingJSON(const WorkspaceListing &listing) {
  json::Json j = json::Json::object();
  j["database"] = listing.database;
  j["current"] = listing.current ? copyJSON(*listing.current) : json::Json(nullptr);
  json::Json backups = json::Json::array();
  for (const auto &backup : listing.backups) {
    json::Json entry = json::Json::object();
    // A backup's id goes out as stored, without the letter that a snapshot's id text carries
    // below; scripts must handle both forms.
    entry["id"] = backup.id;
    entry.update(copyJSON(backup));
    backups.push_back(std::move(entry));
  }
  j["backups"] = std::move(backups);
  json::Json snapshots = json::Json::array();
  for (const auto &snapshot : listing.snapshots) {
    json::Json entry = json::Json::object();
    entry["id"] = workspace::versionIdText(snapshot.id);
    // The reason is dereferenced without a test, so whoever fills `snapshots` must put in only
    // entries that have one. The table has no such need, since it merely compares.
    entry["reason"] = workspace::snapshotReasonText(*snapshot.reason);
    entry.update(copyJSON(snapshot));
    snapshots.push_back(std::move(entry));
  }
  j["snapshots"] = std::move(snapshots);
  return json::encodeLine(j);
}

} // namespace quor::desktop
