#include "workspace/store.hpp"

#include "core/log.hpp"
#include "workspace/embedded_migrations.hpp"
#include "workspace/migrate.hpp"
#include "workspace/open_copy.hpp"
#include "workspace/utc_time.hpp"

#include <type_traits>

namespace quor::workspace {

namespace {

constexpr std::string_view upsertCurrentSql =
    "INSERT INTO workspace_current(id, updated_at, app_version, bytes, content) "
    "VALUES(1,?,?,?,?) "
    "ON CONFLICT(id) DO UPDATE SET updated_at=excluded.updated_at, "
    "app_version=excluded.app_version, bytes=excluded.bytes, content=excluded.content";
constexpr std::string_view insertBackupSql =
    "INSERT INTO workspace_backups(created_at, app_version, bytes, content) VALUES(?,?,?,?)";
constexpr std::string_view pruneBackupsSql =
    "DELETE FROM workspace_backups WHERE id NOT IN "
    "(SELECT id FROM workspace_backups ORDER BY id DESC LIMIT ?)";
constexpr std::string_view countBackupsSql = "SELECT COUNT(*) FROM workspace_backups";
constexpr std::string_view latestInfoSql =
    "SELECT created_at, app_version, bytes FROM workspace_backups ORDER BY id DESC LIMIT 1";
constexpr std::string_view latestSql = "SELECT created_at, app_version, bytes, content "
                                       "FROM workspace_backups ORDER BY id DESC LIMIT 1";
constexpr std::string_view currentSql =
    "SELECT updated_at, app_version, bytes, content FROM workspace_current WHERE id=1";
constexpr std::string_view currentInfoSql =
    "SELECT updated_at, app_version, bytes FROM workspace_current WHERE id=1";
// The description and the row of a copy to open for reading in pieces.
constexpr std::string_view currentRowSql =
    "SELECT updated_at, app_version, bytes, id FROM workspace_current WHERE id=1";
constexpr std::string_view latestRowSql = "SELECT created_at, app_version, bytes, id "
                                          "FROM workspace_backups ORDER BY id DESC LIMIT 1";

// Runs a write of the four values (time, version, length, document).
Result<> writeCopy(Database &db, std::string_view sql, const BackupInfo &info,
                   std::string_view content) {
  auto stmt = db.prepare(sql);
  if (!stmt)
    return fail(stmt.error());
  for (auto bound : {stmt->bindText(1, info.CreatedAt), stmt->bindText(2, info.AppVersion),
                     stmt->bindInt64(3, info.Bytes), stmt->bindText(4, content)})
    if (!bound)
      return bound;
  return stmt->run();
}

Result<> pruneBackups(Database &db) {
  auto stmt = db.prepare(pruneBackupsSql);
  if (!stmt)
    return fail(stmt.error());
  if (auto r = stmt->bindInt64(1, backupsKept); !r)
    return r;
  return stmt->run();
}

BackupInfo infoFromRow(const Statement &stmt) {
  return BackupInfo{stmt.columnText(0), stmt.columnText(1), stmt.columnInt64(2)};
}

// The statement standing on its first row; none when it has no row.
Result<std::optional<Statement>> firstRow(Database &db, std::string_view sql) {
  auto stmt = db.prepare(sql);
  if (!stmt)
    return fail(stmt.error());
  auto row = stmt->step();
  if (!row)
    return fail(row.error());
  if (!*row)
    return std::optional<Statement>();
  return std::optional<Statement>(std::move(*stmt));
}

// Reads at most one row of (time, version, length[, document]).
template <class Record> Result<std::optional<Record>> readOne(Database &db, std::string_view sql) {
  auto stmt = firstRow(db, sql);
  if (!stmt)
    return fail(stmt.error());
  if (!*stmt)
    return std::optional<Record>();
  Record record;
  static_cast<BackupInfo &>(record) = infoFromRow(**stmt);
  if constexpr (std::is_same_v<Record, Backup>)
    record.Content = (*stmt)->columnText(3);
  return std::optional<Record>(std::move(record));
}

Result<std::int64_t> countBackups(Database &db) {
  auto stmt = db.prepare(countBackupsSql);
  if (!stmt)
    return fail(stmt.error());
  auto row = stmt->step();
  if (!row)
    return fail(row.error());
  return *row ? stmt->columnInt64(0) : 0;
}

} // namespace

Result<std::unique_ptr<Store>> Store::open(const std::filesystem::path &path) {
  auto db = Database::open(path);
  if (!db)
    return fail(db.error());
  if (auto version = migrateUp(*db, embeddedMigrations()); !version) {
    (void)db->close();
    return fail(version.error());
  }
  return std::unique_ptr<Store>(new Store(std::move(*db)));
}

Store::~Store() {
  (void)close();
}

Result<> Store::close() {
  std::lock_guard lock(mu_);
  keepOpenCopies();
  return db_.close();
}

void Store::keepOpenCopies() {
  for (OpenCopy *copy : openCopies_)
    copy->keep();
}

Result<> Store::requireOpen() const {
  if (!db_.isOpen())
    return fail(internalError("workspace store is closed"));
  return {};
}

Result<BackupInfo> Store::save(std::string_view content, std::string_view appVersion) {
  return write(content, appVersion, DocumentUse::Save);
}

Result<BackupInfo> Store::backup(std::string_view content, std::string_view appVersion) {
  return write(content, appVersion, DocumentUse::Backup);
}

Result<BackupInfo> Store::write(std::string_view content, std::string_view appVersion,
                                DocumentUse use) {
  if (auto r = checkDocument(content, use); !r)
    return fail(r.error());

  std::lock_guard lock(mu_);
  if (auto r = requireOpen(); !r)
    return fail(r.error());
  keepOpenCopies();
  // Taken under the lock so that times never run backwards as ids grow.
  BackupInfo info{utcNow(), std::string(appVersion), static_cast<std::int64_t>(content.size())};

  auto tx = Transaction::begin(db_, Transaction::Mode::Immediate);
  if (!tx)
    return fail(tx.error());
  if (use == DocumentUse::Save)
    if (auto r = writeCopy(db_, upsertCurrentSql, info, content); !r)
      return fail(r.error());
  if (auto r = writeCopy(db_, insertBackupSql, info, content); !r)
    return fail(r.error());
  if (auto r = pruneBackups(db_); !r)
    return fail(r.error());
  if (auto r = tx->commit(); !r)
    return fail(r.error());
  // The log now holds the document once or twice more; the data folder should not.
  if (auto r = db_.checkpoint(); !r)
    logLine("workspace store", r.error().text());
  return info;
}

Result<Status> Store::status() {
  std::lock_guard lock(mu_);
  if (auto r = requireOpen(); !r)
    return fail(r.error());
  // One read transaction, so that the count and the newest row agree even while
  // another process writes.
  auto tx = Transaction::begin(db_, Transaction::Mode::Deferred);
  if (!tx)
    return fail(tx.error());
  auto count = countBackups(db_);
  if (!count)
    return fail(count.error());
  auto latest = readOne<BackupInfo>(db_, latestInfoSql);
  if (!latest)
    return fail(latest.error());
  if (auto r = tx->commit(); !r)
    return fail(r.error());
  return Status{*count, std::move(*latest)};
}

Result<std::optional<Backup>> Store::current() {
  std::lock_guard lock(mu_);
  if (auto r = requireOpen(); !r)
    return fail(r.error());
  return readOne<Backup>(db_, currentSql);
}

Result<std::optional<BackupInfo>> Store::currentInfo() {
  std::lock_guard lock(mu_);
  if (auto r = requireOpen(); !r)
    return fail(r.error());
  return readOne<BackupInfo>(db_, currentInfoSql);
}

Result<std::optional<Backup>> Store::latest() {
  std::lock_guard lock(mu_);
  if (auto r = requireOpen(); !r)
    return fail(r.error());
  return readOne<Backup>(db_, latestSql);
}

Result<std::optional<CopyReader>> Store::openCurrent() {
  return openCopy(currentRowSql, "workspace_current");
}

Result<std::optional<CopyReader>> Store::openLatest() {
  return openCopy(latestRowSql, "workspace_backups");
}

Result<std::optional<CopyReader>> Store::openCopy(std::string_view sql, const char *table) {
  std::lock_guard lock(mu_);
  if (auto r = requireOpen(); !r)
    return fail(r.error());
  auto stmt = firstRow(db_, sql);
  if (!stmt)
    return fail(stmt.error());
  if (!*stmt)
    return std::optional<CopyReader>();
  // Opened while the row's statement still holds its read transaction, so that the
  // document is the one the description belongs to.
  auto blob = db_.openBlob(table, "content", (*stmt)->columnInt64(3));
  if (!blob)
    return fail(blob.error());
  auto copy = std::make_unique<OpenCopy>();
  copy->size = blob->size();
  copy->blob = std::move(*blob);
  openCopies_.push_back(copy.get());
  return std::optional<CopyReader>(CopyReader(*this, infoFromRow(**stmt), std::move(copy)));
}

} // namespace quor::workspace
