/*
 * Keeps a history of the workspace document in the snapshot table and counts its revisions. After
 * a save, keepSnapshots adds at most one tier snapshot per 10-minute slot, thins older ones to one
 * an hour and then one a day, and finally applies the age limit and the bounds. Snapshots of the
 * current copy and of the newest backup are plain row copies inside SQLite. The functions open no
 * transaction themselves and rely on the caller's, so a failure halfway is the caller's to roll
 * back.
 */
#include "workspace/snapshots.hpp"

#include "workspace/utc_time.hpp"

#include <string>
#include <variant>

namespace quor::workspace {

namespace {

constexpr std::time_t kDay = 24 * 60 * 60;
constexpr std::time_t kTierHourlyAfter = kDay;
constexpr std::time_t kTierDailyAfter = 7 * kDay;
constexpr std::time_t kSnapshotsExpireAfter = 90 * kDay;

// Stamps are fixed-width UTC text, so a time slot is a prefix of the stamp:
// "2025-03-01T08:1" is a 10-minute slot, "2025-03-01T08" an hour, "2025-03-01" a day.
constexpr std::int64_t kTenMinutePrefix = 15;
constexpr std::int64_t kHourPrefix = 13;
constexpr std::int64_t kDayPrefix = 10;

constexpr std::string_view kSnapshotCurrentSql =
    "INSERT INTO workspace_snapshots(created_at, app_version, bytes, content, compact, reason) "
    "SELECT ?, app_version, bytes, content, compact, ? FROM workspace_current WHERE id=1";
constexpr std::string_view kSnapshotNewestBackupSql =
    "INSERT INTO workspace_snapshots(created_at, app_version, bytes, content, compact, reason) "
    "SELECT ?, app_version, bytes, content, compact, 'backup' FROM workspace_backups "
    "ORDER BY id DESC LIMIT 1";
// The numbered parameters let one bound value serve twice: ?1 is the stamp and ?2 the prefix
// length.
constexpr std::string_view kTierSlotTakenSql =
    "SELECT 1 FROM workspace_snapshots "
    "WHERE reason='tier' AND substr(created_at, 1, ?2) = substr(?1, 1, ?2) LIMIT 1";
// Among tier snapshots older than ?1, keeps the first of each slot of prefix length ?2.
constexpr std::string_view kThinTierSql =
    "DELETE FROM workspace_snapshots WHERE reason='tier' AND created_at < ?1 AND id NOT IN "
    "(SELECT MIN(id) FROM workspace_snapshots WHERE reason='tier' AND created_at < ?1 "
    "GROUP BY substr(created_at, 1, ?2))";
// Unlike the thinning, this takes rows of every reason.
constexpr std::string_view kExpireSnapshotsSql =
    "DELETE FROM workspace_snapshots WHERE created_at < ?";
// Keeps the newest rows while both their number (?1) and their summed size (?2) stay
// within bounds: everything older goes, the oldest tier first.
constexpr std::string_view kBoundSnapshotsSql =
    "DELETE FROM workspace_snapshots WHERE id IN (SELECT id FROM "
    "(SELECT id, ROW_NUMBER() OVER newest AS n, SUM(bytes) OVER newest AS total "
    "FROM workspace_snapshots WINDOW newest AS (ORDER BY id DESC)) "
    "WHERE n > ?1 OR total > ?2)";
constexpr std::string_view kReadRevisionSql = "SELECT revision FROM workspace_revision WHERE id=1";
// The first call inserts the row with revision 1; later ones run into the fixed id and add one.
constexpr std::string_view kBumpRevisionSql =
    "INSERT INTO workspace_revision(id, revision) VALUES(1, 1) "
    "ON CONFLICT(id) DO UPDATE SET revision=revision+1";

using Parameter = std::variant<std::string_view, std::int64_t>;

// Binds the values in list order from index 1, so the list must follow the order of the
// placeholders or their numbers.
Result<Statement> prepareWith(Database &db, std::string_view sql,
                              std::initializer_list<Parameter> parameters) {
  auto stmt = db.prepare(sql);
  if (!stmt)
    return fail(stmt.error());
  int index = 0;
  for (const auto &p : parameters) {
    ++index;
    auto bound = std::holds_alternative<std::int64_t>(p)
                     ? stmt->bindInt64(index, std::get<std::int64_t>(p))
                     : stmt->bindText(index, std::get<std::string_view>(p));
    if (!bound)
      return fail(bound.error());
  }
  return stmt;
}

Result<> runWith(Database &db, std::string_view sql, std::initializer_list<Parameter> parameters) {
  auto stmt = prepareWith(db, sql, parameters);
  if (!stmt)
    return fail(stmt.error());
  return stmt->run();
}

// Stamps have a fixed width, so comparing them as text orders them by time. With the hour prefix,
// old tier snapshots of 08:03, 08:14 and 08:25 shrink to the one with the lowest id, normally
// 08:03. A slot that the cutoff splits keeps its newer rows until a later call.
Result<> thinTier(Database &db, std::time_t olderThan, std::int64_t slotPrefix) {
  const std::string stamp = utcTimestamp(olderThan);
  return runWith(db, kThinTierSql, {stamp, slotPrefix});
}

// Whether a tier snapshot already stands in the 10-minute slot of `stamp`.
Result<bool> slotTaken(Database &db, std::string_view stamp) {
  auto stmt = prepareWith(db, kTierSlotTakenSql, {stamp, kTenMinutePrefix});
  if (!stmt)
    return fail(stmt.error());
  return stmt->step();
}

} // namespace

Result<> snapshotCurrent(Database &db, std::string_view at, SnapshotReason reason) {
  return runWith(db, kSnapshotCurrentSql, {at, snapshotReasonText(reason)});
}

Result<> snapshotNewestBackup(Database &db, std::string_view at, const SnapshotLimits &limits) {
  if (auto r = runWith(db, kSnapshotNewestBackupSql, {at}); !r)
    return r;
  // Runs after the insert so that the new row counts. With bounds of 3 rows and 100 bytes and
  // sizes of 40, 50 and 20 from the newest on, the running sums are 40, 90 and 110, so the third
  // row goes on size alone.
  return runWith(db, kBoundSnapshotsSql, {limits.count, limits.bytes});
}

Result<> keepSnapshots(Database &db, std::time_t now, const SnapshotLimits &limits) {
  const std::string stamp = utcTimestamp(now);
  auto taken = slotTaken(db, stamp);
  if (!taken)
    return fail(taken.error());
  if (!*taken)
    if (auto r = snapshotCurrent(db, stamp, SnapshotReason::Tier); !r)
      return r;
  // Hourly thinning keeps the lowest id of each hour, so the first snapshot of a day is still
  // there for the daily pass to keep.
  if (auto r = thinTier(db, now - kTierHourlyAfter, kHourPrefix); !r)
    return r;
  if (auto r = thinTier(db, now - kTierDailyAfter, kDayPrefix); !r)
    return r;
  const std::string expired = utcTimestamp(now - kSnapshotsExpireAfter);
  if (auto r = runWith(db, kExpireSnapshotsSql, {expired}); !r)
    return r;
  return runWith(db, kBoundSnapshotsSql, {limits.count, limits.bytes});
}

Result<std::int64_t> readRevision(Database &db) {
  auto stmt = db.prepare(kReadRevisionSql);
  if (!stmt)
    return fail(stmt.error());
  auto row = stmt->step();
  if (!row)
    return fail(row.error());
  // No row means that nothing has been counted yet, which reads as revision 0.
  return *row ? stmt->columnInt64(0) : 0;
}

Result<std::int64_t> bumpRevision(Database &db) {
  if (auto r = runWith(db, kBumpRevisionSql, {}); !r)
    return fail(r.error());
  // The write transaction that the caller holds keeps other writers out between the two
  // statements, so this reads the value just written.
  return readRevision(db);
}

} // namespace quor::workspace
