/*
 * Keeps one current document, a limited run of recent backups and a set of snapshots in one SQLite
 * file. Writes go through writeTransaction(), which under mu_ checks that the connection and the
 * file are still there, has open readers keep their copies, and runs the given step in one
 * transaction, so a failure part way leaves the rows as they were. Reads take the same lock, and
 * those of more than one query stay on one state of the database. openCopy() hands out a
 * CopyReader whose OpenCopy is also listed in openCopies_, which is how a later write or close()
 * reaches it.
 */
#include "workspace/store.hpp"

#include "core/log.hpp"
#include "workspace/embedded_migrations.hpp"
#include "workspace/migrate.hpp"
#include "workspace/open_copy.hpp"
#include "workspace/snapshots.hpp"
#include "workspace/utc_time.hpp"
#include "json/compactor.hpp"

#include <algorithm>
#include <type_traits>
#include <utility>

namespace quor::workspace {

namespace {

// The table holds a single row with id 1: the first save inserts it, later ones overwrite it. The
// five placeholders come in the same order as in kInsertBackupSql, so writeCopy() serves both.
constexpr std::string_view kUpsertCurrentSql =
    "INSERT INTO workspace_current(id, updated_at, app_version, bytes, content, compact) "
    "VALUES(1,?,?,?,?,?) "
    "ON CONFLICT(id) DO UPDATE SET updated_at=excluded.updated_at, "
    "app_version=excluded.app_version, bytes=excluded.bytes, content=excluded.content, "
    "compact=excluded.compact";
constexpr std::string_view kInsertBackupSql = "INSERT INTO workspace_backups(created_at, "
                                              "app_version, bytes, content, compact) "
                                              "VALUES(?,?,?,?,?)";
// Age is judged by id, not by time. With ids 1 to 5 and a limit of 3, the inner query gives 5, 4,
// 3 and the rows 1 and 2 go.
constexpr std::string_view kPruneBackupsSql =
    "DELETE FROM workspace_backups WHERE id NOT IN "
    "(SELECT id FROM workspace_backups ORDER BY id DESC LIMIT ?)";
constexpr std::string_view kCountBackupsSql = "SELECT COUNT(*) FROM workspace_backups";
constexpr std::string_view kLatestInfoSql =
    "SELECT created_at, app_version, bytes FROM workspace_backups ORDER BY id DESC LIMIT 1";
// infoFromRow() reads columns 0 to 2, so the queries read through it begin with time, version and
// length; column 3 is the document here and the id in the listings.
constexpr std::string_view kLatestSql = "SELECT created_at, app_version, bytes, content "
                                        "FROM workspace_backups ORDER BY id DESC LIMIT 1";
constexpr std::string_view kCurrentSql =
    "SELECT updated_at, app_version, bytes, content FROM workspace_current WHERE id=1";
constexpr std::string_view kCurrentInfoSql =
    "SELECT updated_at, app_version, bytes FROM workspace_current WHERE id=1";
constexpr std::string_view kListBackupsSql =
    "SELECT created_at, app_version, bytes, id FROM workspace_backups ORDER BY id DESC";
constexpr std::string_view kBackupByIdSql =
    "SELECT created_at, app_version, bytes, content FROM workspace_backups WHERE id=?";
constexpr std::string_view kListSnapshotsSql = "SELECT created_at, app_version, bytes, id, reason "
                                               "FROM workspace_snapshots ORDER BY id DESC";
constexpr std::string_view kSnapshotByIdSql =
    "SELECT created_at, app_version, bytes, content FROM workspace_snapshots WHERE id=?";
// The limit applies inside, before the comparison, so that a match in an older row does not count.
constexpr std::string_view kBackupHoldsSql =
    "SELECT 1 FROM (SELECT bytes, content FROM workspace_backups ORDER BY id DESC LIMIT ?) "
    "WHERE bytes=? AND content=? LIMIT 1";
constexpr std::string_view kIntegrityCheckSql = "PRAGMA integrity_check";
constexpr std::string_view kVacuumIntoSql = "VACUUM INTO ?";

const std::string kFileReplacedMessage =
    "工作区数据库文件已被别的文件替换，为免覆盖，本次未保存；请重新启动澄篇：";
const std::string kFileGoneMessage = "工作区数据库文件已被删除，重建失败，本次未保存：";
// The description and the row of a copy to open for reading in pieces.
// Its compact flag reads -1 while it is not known.
constexpr std::string_view kCurrentRowSql = "SELECT updated_at, app_version, bytes, id, "
                                            "IFNULL(compact, -1) FROM workspace_current WHERE id=1";
constexpr std::string_view kLatestRowSql =
    "SELECT created_at, app_version, bytes, id, IFNULL(compact, -1) "
    "FROM workspace_backups ORDER BY id DESC LIMIT 1";
constexpr std::string_view kBackupRowSql = "SELECT created_at, app_version, bytes, id, "
                                           "IFNULL(compact, -1) FROM workspace_backups WHERE id=?";
constexpr std::string_view kSnapshotRowSql =
    "SELECT created_at, app_version, bytes, id, IFNULL(compact, -1) "
    "FROM workspace_snapshots WHERE id=?";
// A flag noted by a restore goes only to the copy that was read: a current copy replaced
// meanwhile has another revision, and backup and snapshot ids are never used again.
constexpr std::string_view kNoteCurrentCompactSql =
    "UPDATE workspace_current SET compact=?1 WHERE id=1 AND compact IS NULL AND "
    "(SELECT revision FROM workspace_revision WHERE id=1)=?2";
// The flag is ?1 and the row id ?2, matching the places in the statement for the current copy, so
// noteCompact() binds all three alike.
constexpr std::string_view kNoteBackupCompactSql =
    "UPDATE workspace_backups SET compact=?1 WHERE id=?2 AND compact IS NULL";
constexpr std::string_view kNoteSnapshotCompactSql =
    "UPDATE workspace_snapshots SET compact=?1 WHERE id=?2 AND compact IS NULL";

// Runs a write of the five values (time, version, length, document, compact flag).
Result<> writeCopy(Database &db, std::string_view sql, const BackupInfo &info,
                   std::string_view content, bool compact) {
  auto stmt = db.prepare(sql);
  if (!stmt)
    return fail(stmt.error());
  // All five binds run before the loop looks at the first result, and each failure already carries
  // its own text. The values are bound without a copy, so info and content must stay alive until
  // run() returns.
  for (auto bound : {stmt->bindText(1, info.createdAt), stmt->bindText(2, info.appVersion),
                     stmt->bindInt64(3, info.bytes), stmt->bindText(4, content),
                     stmt->bindInt64(5, compact ? 1 : 0)})
    if (!bound)
      return bound;
  return stmt->run();
}

Result<> pruneBackups(Database &db) {
  auto stmt = db.prepare(kPruneBackupsSql);
  if (!stmt)
    return fail(stmt.error());
  if (auto r = stmt->bindInt64(1, kBackupsKept); !r)
    return r;
  return stmt->run();
}

BackupInfo infoFromRow(const Statement &stmt) {
  return BackupInfo{stmt.columnText(0), stmt.columnText(1), stmt.columnInt64(2)};
}

// The statement standing on its first row, with the id bound to the statement's one
// parameter when there is one; none when it has no row.
Result<std::optional<Statement>> firstRow(Database &db, std::string_view sql,
                                          std::optional<std::int64_t> id = std::nullopt) {
  auto stmt = db.prepare(sql);
  if (!stmt)
    return fail(stmt.error());
  if (id)
    if (auto r = stmt->bindInt64(1, *id); !r)
      return fail(r.error());
  auto row = stmt->step();
  if (!row)
    return fail(row.error());
  if (!*row)
    return std::optional<Statement>();
  // Moving the statement out leaves it on its row. It holds a read transaction until it is
  // destroyed, which openCopy() makes use of.
  return std::optional<Statement>(std::move(*stmt));
}

// Reads at most one row of (time, version, length[, document]).
template <class Record>
Result<std::optional<Record>> readOne(Database &db, std::string_view sql,
                                      std::optional<std::int64_t> id = std::nullopt) {
  auto stmt = firstRow(db, sql, id);
  if (!stmt)
    return fail(stmt.error());
  if (!*stmt)
    return std::optional<Record>();
  Record record;
  static_cast<BackupInfo &>(record) = infoFromRow(**stmt);
  // Queries for a plain BackupInfo have no fourth column, so the document is fetched just for a
  // Backup.
  if constexpr (std::is_same_v<Record, Backup>)
    record.content = (*stmt)->columnText(3);
  return std::optional<Record>(std::move(record));
}

// Hands every row of the statement to `take`, in order.
template <class Take> Result<> eachRow(Statement &stmt, Take take) {
  for (;;) {
    auto row = stmt.step();
    if (!row)
      return fail(row.error());
    if (!*row)
      return {};
    take(std::as_const(stmt));
  }
}

Result<std::int64_t> countBackups(Database &db) {
  auto stmt = db.prepare(kCountBackupsSql);
  if (!stmt)
    return fail(stmt.error());
  auto row = stmt->step();
  if (!row)
    return fail(row.error());
  return *row ? stmt->columnInt64(0) : 0;
}

// Whether one of the `newest` backup rows holds exactly this document.
Result<bool> backupHolds(Database &db, std::string_view content, std::int64_t newest) {
  auto stmt = db.prepare(kBackupHoldsSql);
  if (!stmt)
    return fail(stmt.error());
  if (auto r = stmt->bindInt64(1, newest); !r)
    return fail(r.error());
  if (auto r = stmt->bindInt64(2, static_cast<std::int64_t>(content.size())); !r)
    return fail(r.error());
  if (auto r = stmt->bindText(3, content); !r)
    return fail(r.error());
  return stmt->step();
}

// A fresh, compact copy of the whole database at `to`, a path that names no file.
Result<> copyDatabase(Database &db, const std::filesystem::path &to) {
  // name has to live until run() returns, as its bytes are bound without a copy. SQLite refuses
  // VACUUM INTO inside a transaction and onto a file that already has content.
  const auto name = to.u8string();
  auto stmt = db.prepare(kVacuumIntoSql);
  if (!stmt)
    return fail(stmt.error());
  if (auto r = stmt->bindText(1, reinterpret_cast<const char *>(name.c_str())); !r)
    return r;
  return stmt->run();
}

Result<int> newestSchemaVersion() {
  auto migrations = parseMigrations(embeddedMigrations());
  if (!migrations)
    return fail(migrations.error());
  // Takes the last migration as the newest, so it depends on parseMigrations() returning them in
  // ascending order; with none the version is 0.
  return migrations->empty() ? 0 : migrations->back().version;
}

// The schema version of an existing file, read without writing anything to it; a file
// without the version table was not made by this program.
Result<int> versionOfOwnFile(const std::filesystem::path &path) {
  auto db = Database::open(path, Database::Mode::ReadOnly);
  if (!db)
    return fail(db.error());
  auto version = schemaVersion(*db);
  if (!version)
    return fail(version.error());
  if (*version == 0)
    return fail(invalidError("不是澄篇的工作区数据库：" + path.string()));
  return version;
}

} // namespace

Error noSuchBackup(std::int64_t id) {
  return notFoundError("没有编号为 " + std::to_string(id) + " 的备份", 404);
}

Error noSuchVersion(VersionId id) {
  if (id.kind == VersionKind::Backup)
    return noSuchBackup(id.id);
  return notFoundError("没有编号为 " + versionIdText(id) + " 的快照", 404);
}

Error changedElsewhere() {
  return apiError(409, kChangedElsewhere);
}

Result<std::unique_ptr<Store>> Store::open(const std::filesystem::path &path,
                                           StoreOptions options) {
  auto db = Database::open(path);
  if (!db)
    return fail(db.error());
  // Brings a new or older file up to the embedded schema before a Store exists; on failure the
  // connection is closed and the caller gets the migration's error.
  if (auto version = migrateUp(*db, embeddedMigrations()); !version) {
    (void)db->close();
    return fail(version.error());
  }
  return std::unique_ptr<Store>(new Store(std::move(*db), path, std::move(options)));
}

Result<std::unique_ptr<Store>> Store::openExisting(const std::filesystem::path &path) {
  std::error_code ec;
  if (!std::filesystem::exists(path, ec))
    return fail(notFoundError("找不到工作区数据库：" + path.string()));
  // Checked through a read-only connection first: opening for writing switches the file to
  // write-ahead logging, which must not happen to a database of another program.
  auto version = versionOfOwnFile(path);
  if (!version)
    return fail(version.error());
  auto newest = newestSchemaVersion();
  if (!newest)
    return fail(newest.error());
  // Mode::Existing does not create a file, so one deleted since the check gives an error and not
  // an empty database.
  auto db = Database::open(path, Database::Mode::Existing);
  if (!db)
    return fail(db.error());
  // Only a schema behind this program's is migrated, and the runner logs what it does.
  if (*version < *newest)
    if (auto r = migrateUp(*db, embeddedMigrations()); !r) {
      (void)db->close();
      return fail(r.error());
    }
  return std::unique_ptr<Store>(new Store(std::move(*db), path, StoreOptions{}));
}

// Notes which file the path names at this moment; keepFileInPlace() compares later writes against
// that identity.
Store::Store(Database db, std::filesystem::path path, StoreOptions options)
    : db_(std::move(db)), path_(std::move(path)), options_(std::move(options)),
      file_(fileIdentity(path_)) {}

Store::~Store() {
  (void)close();
}

Result<> Store::close() {
  std::lock_guard lock(mu_);
  // SQLite refuses to close a connection with open blob handles, so the readers' copies are dealt
  // with first.
  keepOpenCopies();
  return db_.close();
}

// The caller holds mu_. The pointers in openCopies_ are bare; each OpenCopy belongs to the
// CopyReader made for it.
void Store::keepOpenCopies() {
  for (OpenCopy *copy : openCopies_)
    copy->keep();
}

// After a write the log holds the document once or twice more; the data folder should not
// keep those copies until the program ends.
void Store::checkpointLog() {
  // The write is already committed, so a failed checkpoint is logged and not returned; the log
  // file then waits for a later one.
  if (auto r = db_.checkpoint(); !r)
    logLine("workspace store", r.error().text());
}

// Three outcomes: the same file, or no identity known from the start, lets the write go on; a
// different file refuses it; no file at all has the database written anew.
Result<> Store::keepFileInPlace() {
  auto now = fileIdentity(path_);
  if (!file_ || now == file_)
    return {};
  if (now)
    return fail(internalError(kFileReplacedMessage + path_.string()));
  return rewriteDeletedFile();
}

// The open connection still reads the deleted file: a copy of it is made beside the path,
// the connection closed (which lets go of the old write-ahead log and its index, whose
// names the new file would otherwise inherit), and the copy moved into place.
Result<> Store::rewriteDeletedFile() {
  auto failed = [this](const Error &e) {
    return fail(internalError(kFileGoneMessage + path_.string() + "（" + e.text() + "）"));
  };
  keepOpenCopies();
  std::error_code ec;
  // The folder may have been deleted together with the file. An error is not looked at here, as
  // copyDatabase() then fails and reports it.
  std::filesystem::create_directories(path_.parent_path(), ec);
  auto copy = path_;
  copy += ".rewrite";
  // A leftover from an earlier attempt would make VACUUM INTO fail.
  std::filesystem::remove(copy, ec);
  if (auto r = copyDatabase(db_, copy); !r) {
    std::filesystem::remove(copy, ec);
    return failed(r.error());
  }
  // If closing fails the old connection stays in use and file_ is unchanged, so the next write
  // tries the whole rewrite again.
  if (auto r = db_.close(); !r) {
    std::filesystem::remove(copy, ec);
    return failed(r.error());
  }
  // The copy lies in the same folder, so this is a plain rename within one file system. The old
  // connection is closed by now, so a failure leaves the copy where it is, holding the data.
  std::filesystem::rename(copy, path_, ec);
  if (ec)
    return failed(internalError(ec.message()));
  auto db = Database::open(path_, Database::Mode::Existing);
  if (!db)
    return failed(db.error());
  db_ = std::move(*db);
  // Without the new identity the next write would take the rewritten file for a foreign one and
  // refuse.
  file_ = fileIdentity(path_);
  logLine("workspace store",
          "the database file was deleted; written anew from the open copy: " + path_.string());
  return {};
}

Result<> Store::requireOpen() const {
  if (!db_.isOpen())
    return fail(internalError("workspace store is closed"));
  return {};
}

// Runs rows(now) as one write and returns its result. mu_ is held from the first check to the
// checkpoint; an early return destroys tx before the lock is released, rolling back what rows had
// written.
template <class Rows> auto Store::writeTransaction(Rows rows) -> decltype(rows(std::time_t{})) {
  std::lock_guard lock(mu_);
  if (auto r = requireOpen(); !r)
    return fail(r.error());
  // Comes before BEGIN, since a rewrite runs VACUUM INTO and replaces the connection, neither of
  // which can happen inside a transaction.
  if (auto r = keepFileInPlace(); !r)
    return fail(r.error());
  // An open blob handle fails once its row is changed or deleted, so readers' copies are kept
  // before any row is touched.
  keepOpenCopies();
  // Taken under the lock so that times never run backwards as ids grow.
  const std::time_t now = options_.clock();
  // Immediate takes the write lock now, so what rows reads, such as the revision, cannot be
  // changed by another process before it writes.
  auto tx = Transaction::begin(db_, Transaction::Mode::Immediate);
  if (!tx)
    return fail(tx.error());
  auto written = rows(now);
  if (!written)
    return written;
  if (auto r = tx->commit(); !r)
    return fail(r.error());
  // Only after the commit, since SQLite cannot checkpoint within a connection's own write
  // transaction.
  checkpointLog();
  return written;
}

Result<Saved> Store::save(std::string_view content, std::string_view appVersion,
                          std::optional<std::int64_t> ifRevision) {
  // Checked before the lock is taken, so a rejected document neither waits nor touches the
  // database.
  if (auto r = checkDocument(content, DocumentUse::Save); !r)
    return fail(r.error());
  return writeTransaction([&](std::time_t now) -> Result<Saved> {
    // Compared inside the write transaction, so no other save can slip in between the check and
    // the rows.
    if (auto r = requireRevision(ifRevision); !r)
      return fail(r.error());
    Saved saved;
    static_cast<BackupInfo &>(saved) = BackupInfo{utcTimestamp(now), std::string(appVersion),
                                                  static_cast<std::int64_t>(content.size())};
    auto revision = saveRows(saved, content, now);
    if (!revision)
      return fail(revision.error());
    saved.revision = *revision;
    return saved;
  });
}

Result<BackupInfo> Store::backup(std::string_view content, std::string_view appVersion) {
  if (auto r = checkDocument(content, DocumentUse::Backup); !r)
    return fail(r.error());
  // This step writes no current row and raises no revision, so a client holding a revision can
  // still save with it afterwards.
  return writeTransaction([&](std::time_t now) -> Result<BackupInfo> {
    BackupInfo info{utcTimestamp(now), std::string(appVersion),
                    static_cast<std::int64_t>(content.size())};
    if (auto r = writeRows(info, content, DocumentUse::Backup); !r)
      return fail(r.error());
    if (auto r = snapshotNewestBackup(db_, info.createdAt,
                                      {options_.snapshotsKept, options_.snapshotBytesKept});
        !r)
      return fail(r.error());
    return info;
  });
}

Result<> Store::writeRows(const BackupInfo &info, std::string_view content, DocumentUse use) {
  // Decided once here, so that most restores send the document as stored.
  const bool compact = json::isCompact(content);
  if (use == DocumentUse::Save)
    if (auto r = writeCopy(db_, kUpsertCurrentSql, info, content, compact); !r)
      return r;
  if (auto r = writeCopy(db_, kInsertBackupSql, info, content, compact); !r)
    return r;
  // Pruning last counts the new row: at the limit, one insert pushes out the row with the lowest
  // id.
  return pruneBackups(db_);
}

Result<std::int64_t> Store::saveRows(const BackupInfo &info, std::string_view content,
                                     std::time_t now) {
  if (auto r = writeRows(info, content, DocumentUse::Save); !r)
    return fail(r.error());
  auto revision = bumpRevision(db_);
  if (!revision)
    return revision;
  if (auto r = keepSnapshots(db_, now, {options_.snapshotsKept, options_.snapshotBytesKept}); !r)
    return fail(r.error());
  return revision;
}

Result<> Store::requireRevision(std::optional<std::int64_t> ifRevision) {
  // No expected revision means the caller overwrites whatever is there. Otherwise an expected 7
  // against a stored 8 gives the 409 of changedElsewhere().
  if (!ifRevision)
    return {};
  auto revision = readRevision(db_);
  if (!revision)
    return fail(revision.error());
  if (*revision != *ifRevision)
    return fail(changedElsewhere());
  return {};
}

Result<Restored> Store::restore(VersionId id, std::string_view appVersion,
                                std::optional<std::int64_t> ifRevision) {
  return writeTransaction([&](std::time_t now) -> Result<Restored> {
    if (auto r = requireRevision(ifRevision); !r)
      return fail(r.error());
    // The source is read inside the transaction, before any prune can reach it.
    auto source = readOne<Backup>(
        db_, id.kind == VersionKind::Backup ? kBackupByIdSql : kSnapshotByIdSql, id.id);
    if (!source)
      return fail(source.error());
    if (!*source)
      return fail(noSuchVersion(id));
    // A backup was let in under DocumentUse::Backup, so its document has to pass the check for a
    // save before it becomes the current copy.
    if (auto r = checkDocument((*source)->content, DocumentUse::Save); !r)
      return fail(r.error());

    Restored out;
    const std::string stamp = utcTimestamp(now);
    // Must come before saveRows(), which overwrites the current row.
    if (auto r = snapshotCurrent(db_, stamp, SnapshotReason::Restore); !r)
      return fail(r.error());
    // Every save is also a backup, but later explicit backups may have pruned the row of
    // the last save, or the row may be the oldest, which the restore's own backup prunes.
    // A current copy that no surviving row holds is kept as a backup too.
    auto replaced = readOne<Backup>(db_, kCurrentSql);
    if (!replaced)
      return fail(replaced.error());
    if (*replaced) {
      // One less than the limit, since saveRows() below adds a row and prunes. Were the limit 3
      // with backups 4, 5 and 6, the restore would add 7 and drop 4, so a match counts only in 5
      // and 6.
      auto held = backupHolds(db_, (*replaced)->content, kBackupsKept - 1);
      if (!held)
        return fail(held.error());
      if (!*held) {
        // The kept row carries the time of the restore, so times still follow the ids, but the
        // version stored with the replaced document.
        BackupInfo kept{stamp, (*replaced)->appVersion, (*replaced)->bytes};
        if (auto r = writeRows(kept, (*replaced)->content, DocumentUse::Backup); !r)
          return fail(r.error());
        out.keptReplaced = true;
      }
    }
    // With no version given, the restored copy keeps the one stored with its source.
    out.current =
        BackupInfo{stamp, appVersion.empty() ? (*source)->appVersion : std::string(appVersion),
                   static_cast<std::int64_t>((*source)->content.size())};
    auto revision = saveRows(out.current, (*source)->content, now);
    if (!revision)
      return fail(revision.error());
    out.revision = *revision;
    return out;
  });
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
  auto latest = readOne<BackupInfo>(db_, kLatestInfoSql);
  if (!latest)
    return fail(latest.error());
  auto revision = readRevision(db_);
  if (!revision)
    return fail(revision.error());
  if (auto r = tx->commit(); !r)
    return fail(r.error());
  return Status{*count, std::move(*latest), *revision};
}

Result<std::optional<Backup>> Store::current() {
  std::lock_guard lock(mu_);
  if (auto r = requireOpen(); !r)
    return fail(r.error());
  return readOne<Backup>(db_, kCurrentSql);
}

Result<std::optional<BackupInfo>> Store::currentInfo() {
  std::lock_guard lock(mu_);
  if (auto r = requireOpen(); !r)
    return fail(r.error());
  return readOne<BackupInfo>(db_, kCurrentInfoSql);
}

Result<std::optional<Backup>> Store::latest() {
  std::lock_guard lock(mu_);
  if (auto r = requireOpen(); !r)
    return fail(r.error());
  return readOne<Backup>(db_, kLatestSql);
}

Result<std::vector<BackupEntry>> Store::backups() {
  std::lock_guard lock(mu_);
  if (auto r = requireOpen(); !r)
    return fail(r.error());
  auto stmt = db_.prepare(kListBackupsSql);
  if (!stmt)
    return fail(stmt.error());
  std::vector<BackupEntry> out;
  auto read = eachRow(*stmt, [&](const Statement &row) {
    BackupEntry entry;
    static_cast<BackupInfo &>(entry) = infoFromRow(row);
    entry.id = row.columnInt64(3);
    out.push_back(std::move(entry));
  });
  if (!read)
    return fail(read.error());
  return out;
}

Result<std::optional<Backup>> Store::backupById(std::int64_t id) {
  return versionById(VersionId{VersionKind::Backup, id});
}

// An unknown id gives an empty optional, not an error; restore() turns the same case into
// noSuchVersion().
Result<std::optional<Backup>> Store::versionById(VersionId id) {
  std::lock_guard lock(mu_);
  if (auto r = requireOpen(); !r)
    return fail(r.error());
  return readOne<Backup>(db_, id.kind == VersionKind::Backup ? kBackupByIdSql : kSnapshotByIdSql,
                         id.id);
}

Result<std::vector<VersionEntry>> Store::versions() {
  std::lock_guard lock(mu_);
  if (auto r = requireOpen(); !r)
    return fail(r.error());
  // One read transaction, so that a copy moving from one table to the other between the
  // two reads is neither missed nor listed twice.
  auto tx = Transaction::begin(db_, Transaction::Mode::Deferred);
  if (!tx)
    return fail(tx.error());
  std::vector<VersionEntry> out;
  for (auto [sql, kind] : {std::pair{kListBackupsSql, VersionKind::Backup},
                           std::pair{kListSnapshotsSql, VersionKind::Snapshot}}) {
    auto stmt = db_.prepare(sql);
    if (!stmt)
      return fail(stmt.error());
    auto read = eachRow(*stmt, [&](const Statement &row) {
      VersionEntry entry;
      static_cast<BackupInfo &>(entry) = infoFromRow(row);
      entry.id = VersionId{kind, row.columnInt64(3)};
      if (kind == VersionKind::Snapshot)
        entry.reason = snapshotReasonFromText(row.columnText(4));
      out.push_back(std::move(entry));
    });
    if (!read)
      return fail(read.error());
  }
  if (auto r = tx->commit(); !r)
    return fail(r.error());
  // Newest first by the text of the time, which relies on stamps that sort as text. At equal times
  // backups precede snapshots, and the stable sort keeps the descending ids of the queries: backup
  // 5, backup 4, snapshot 9.
  std::ranges::stable_sort(out, [](const VersionEntry &a, const VersionEntry &b) {
    if (a.createdAt != b.createdAt)
      return a.createdAt > b.createdAt;
    return a.id.kind == VersionKind::Backup && b.id.kind == VersionKind::Snapshot;
  });
  return out;
}

Result<std::vector<std::string>> Store::integrityProblems() {
  std::lock_guard lock(mu_);
  if (auto r = requireOpen(); !r)
    return fail(r.error());
  auto stmt = db_.prepare(kIntegrityCheckSql);
  if (!stmt)
    return fail(stmt.error());
  std::vector<std::string> found;
  auto read = eachRow(*stmt, [&](const Statement &row) { found.push_back(row.columnText(0)); });
  if (!read)
    return fail(read.error());
  // SQLite reports a sound file as the single row "ok"; an empty list therefore means no problem
  // was found.
  if (found.size() == 1 && found.front() == "ok")
    found.clear();
  return found;
}

Result<std::optional<CopyReader>> Store::openCurrent() {
  // Query and table name go together: openCopy() uses the id from the one to find the row in the
  // other.
  return openCopy(kCurrentRowSql, "workspace_current");
}

Result<std::optional<CopyReader>> Store::openLatest() {
  return openCopy(kLatestRowSql, "workspace_backups");
}

Result<std::optional<CopyReader>> Store::openVersion(VersionId id) {
  if (id.kind == VersionKind::Backup)
    return openCopy(kBackupRowSql, "workspace_backups", id.id);
  return openCopy(kSnapshotRowSql, "workspace_snapshots", id.id);
}

Result<std::optional<CopyReader>> Store::openCopy(std::string_view sql, const char *table,
                                                  std::optional<std::int64_t> id) {
  std::lock_guard lock(mu_);
  if (auto r = requireOpen(); !r)
    return fail(r.error());
  auto stmt = firstRow(db_, sql, id);
  if (!stmt)
    return fail(stmt.error());
  if (!*stmt)
    return std::optional<CopyReader>();
  // Opened while the row's statement still holds its read transaction, so that the
  // document and the revision are the ones the description belongs to.
  auto blob = db_.openBlob(table, "content", (*stmt)->columnInt64(3));
  if (!blob)
    return fail(blob.error());
  auto revision = readRevision(db_);
  if (!revision)
    return fail(revision.error());
  auto copy = std::make_unique<OpenCopy>();
  copy->size = blob->size();
  copy->blob = std::move(*blob);
  copy->table = table;
  copy->rowid = (*stmt)->columnInt64(3);
  // The query gives -1 for an unknown flag, which leaves compact unset; 0 becomes false and 1
  // true.
  if (auto flag = (*stmt)->columnInt64(4); flag >= 0)
    copy->compact = flag == 1;
  // Registered under mu_. The OpenCopy sits on the heap, so the pointer stays good when its
  // unique_ptr moves into the CopyReader.
  openCopies_.push_back(copy.get());
  return std::optional<CopyReader>(
      CopyReader(*this, infoFromRow(**stmt), *revision, std::move(copy)));
}

Result<> Store::noteCompact(const OpenCopy &copy, std::int64_t revision, bool compact) {
  const std::string_view table = copy.table;
  const std::string_view sql = table == "workspace_current"   ? kNoteCurrentCompactSql
                               : table == "workspace_backups" ? kNoteBackupCompactSql
                                                              : kNoteSnapshotCompactSql;
  // A full write like any other: copies still being read are kept first, because updating a row
  // makes its open blob handles fail. The revision is not raised, since the document stays the
  // same.
  return writeTransaction([&](std::time_t) -> Result<> {
    auto stmt = db_.prepare(sql);
    if (!stmt)
      return fail(stmt.error());
    if (auto r = stmt->bindInt64(1, compact ? 1 : 0); !r)
      return r;
    // The current row always has id 1, so its second value is the revision that was read; for the
    // other tables it is the row id. When nothing matches, the UPDATE changes no row and still
    // succeeds.
    if (auto r = stmt->bindInt64(2, table == "workspace_current" ? revision : copy.rowid); !r)
      return r;
    return stmt->run();
  });
}

} // namespace quor::workspace
