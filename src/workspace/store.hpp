#pragma once
// The workspace store: the editor's whole workspace, one JSON document kept byte for
// byte in an SQLite file, as one current copy, the 20 most recent backups and snapshots
// spread over time.
//
// Every save is also a backup, so a few minutes of saves push every older backup out.
// Snapshots keep older versions whatever the pace of saving:
// - a save is also kept as a snapshot when no snapshot of that kind stands yet in its
//   10-minute slot of UTC time (slots start at minutes 0, 10, ... 50);
// - at every save, snapshots older than a day are thinned to the first of each UTC hour,
//   those older than a week to the first of each UTC day, and those older than 90 days
//   are deleted;
// - a restore first keeps the copy it replaces as a snapshot of its own ("restore"), and an
//   explicit backup is kept as a snapshot too ("backup"), so that twenty autosaves cannot
//   push out what the author asked to keep; neither is thinned, only deleted after 90
//   days like the others;
// - then, oldest first (the oldest tier first), snapshots are deleted until at most
//   snapshotsKept of them remain, holding at most snapshotBytesKept document bytes.
// All of this happens inside the save's own transaction.
//
// The current copy has a revision, 0 before the first save and one more with every save
// and restore, so that a writer can refuse to replace a copy it has not seen.
//
// One connection serves every thread: each operation holds it from its first statement
// to its last, so two writes never interleave and a reader never sees a current copy
// without its backup row. A refused document never reaches the database. After each
// write the write-ahead log is emptied into the database file, so the data folder does
// not keep extra copies of large documents.
//
// Before each write the store makes sure that its path still names the file it holds
// open: a write into a deleted file would be answered as saved and lost at exit. A file
// deleted while the program runs is written anew at its path from the open copy, every
// backup with it, and the write goes there; a path that names another file by now is
// left alone and the write refused.

#include "core/error.hpp"
#include "workspace/document_check.hpp"
#include "workspace/file_identity.hpp"
#include "workspace/sqlite.hpp"

#include "workspace/version_id.hpp"

#include <cstdint>
#include <ctime>
#include <filesystem>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

namespace quor::workspace {

inline constexpr std::string_view kDatabaseFileName = "workspace.db";
inline constexpr int kBackupsKept = 20;
inline constexpr std::int64_t kSnapshotsKept = 300;
inline constexpr std::int64_t kSnapshotBytesKept = std::int64_t{1} << 30;

struct StoreOptions {
  // The time of every write; tests move it to see snapshots age.
  std::function<std::time_t()> clock = [] { return std::time(nullptr); };
  std::int64_t snapshotsKept = workspace::kSnapshotsKept;
  std::int64_t snapshotBytesKept = workspace::kSnapshotBytesKept;
};

// The description of one stored copy. For the current copy createdAt holds the time
// of the last save.
struct BackupInfo {
  std::string createdAt; // UTC, RFC 3339, whole seconds, "Z"
  std::string appVersion;
  std::int64_t bytes = 0;
};

// One stored copy with its document.
struct Backup : BackupInfo {
  std::string content;
};

// A backup as it is listed, without its document. Ids grow with every backup; the
// highest is the newest.
struct BackupEntry : BackupInfo {
  std::int64_t id = 0;
};

// A backup or a snapshot as it is listed, without its document.
struct VersionEntry : BackupInfo {
  VersionId id;
  std::optional<SnapshotReason> reason; // snapshots only
};

// The new current copy of a save and its revision.
struct Saved : BackupInfo {
  std::int64_t revision = 0;
};

// What a restore did.
struct Restored {
  BackupInfo current; // the new current copy
  std::int64_t revision = 0;
  // The replaced current copy was no longer among the backups and was kept as one (it
  // is kept as a snapshot in any case).
  bool keptReplaced = false;
};

struct Status {
  std::int64_t count = 0;           // backups kept
  std::optional<BackupInfo> latest; // the newest backup
  std::int64_t revision = 0;        // of the current copy
};

// The refusal of a backup id that is not (or no longer) kept.
Error noSuchBackup(std::int64_t id);
// The same for any version.
Error noSuchVersion(VersionId id);
// The refusal of a conditional write whose revision is no longer the current one.
inline constexpr const char *kChangedElsewhere = "工作区已在别处更改";
Error changedElsewhere();
// The answer when there is no current copy and no backup to read.
inline constexpr const char *kNoCopyYet = "还没有本地备份";

class Store;
struct OpenCopy;

// A stored copy opened for reading in pieces straight from the database file, so that
// restoring a document of many megabytes never holds it whole in memory.
//
// Each piece is read under the store's lock, so a slow reader holds up nothing between
// pieces. A write does not wait for readers either: before it changes anything, every
// open copy takes the bytes its reader still needs into memory (memory is spent only
// while a read and a write coincide). A reader thus always sees the copy as it was when
// opened. The store must outlive its readers.
class CopyReader {
public:
  CopyReader(CopyReader &&other) noexcept;
  CopyReader &operator=(CopyReader &&) = delete;
  CopyReader(const CopyReader &) = delete;
  CopyReader &operator=(const CopyReader &) = delete;
  ~CopyReader();

  const BackupInfo &info() const { return info_; }
  // The current copy's revision when this copy was opened, read with it.
  std::int64_t revision() const { return revision_; }
  std::uint64_t size() const; // of the document, in bytes

  // Fills `out` with the document's bytes from `offset`, which must lie inside the
  // document and not before the last forgetBefore().
  Result<> read(std::uint64_t offset, std::span<char> out);
  // Bytes before `offset` will not be read again.
  void forgetBefore(std::uint64_t offset);

  // Whether the document is stored in the form a restore answers with (one JSON value,
  // compacted, with the writer's escapes), as noted when it was written; none for a copy
  // written before that was noted.
  std::optional<bool> compactForm() const;
  // Notes what a reader found out for such a copy, so that it is known from then on.
  // Changes nothing when the copy is no longer stored as it was read.
  Result<> noteCompactForm(bool compact);

private:
  friend class Store;
  CopyReader(Store &store, BackupInfo info, std::int64_t revision, std::unique_ptr<OpenCopy> copy);
  Store *store_;
  BackupInfo info_;
  std::int64_t revision_ = 0;
  std::unique_ptr<OpenCopy> copy_;
};

class Store {
public:
  // Opens the database at `path` and brings its schema up to date.
  static Result<std::unique_ptr<Store>> open(const std::filesystem::path &path,
                                             StoreOptions options = {});
  // Opens a database this program made, for repairs from outside the running host:
  // creates nothing (a missing file is a NotFound error) and refuses a file without the
  // migration runner's version table before touching it. An older schema is brought up
  // to date as open() would.
  static Result<std::unique_ptr<Store>> openExisting(const std::filesystem::path &path);

  Store(const Store &) = delete;
  Store &operator=(const Store &) = delete;
  ~Store();

  // Closing a closed store does nothing; every other operation then fails.
  Result<> close();

  // Replaces the current copy and adds a backup, in one transaction, with the snapshots
  // that the save makes and thins. With `ifRevision` the save is refused
  // (kChangedElsewhere) unless the current copy still has that revision.
  Result<Saved> save(std::string_view content, std::string_view appVersion,
                     std::optional<std::int64_t> ifRevision = std::nullopt);
  // Adds a backup only.
  Result<BackupInfo> backup(std::string_view content, std::string_view appVersion);

  // An empty optional means there is no such copy, which is not a failure.
  Result<Status> status();
  Result<std::optional<Backup>> current();
  Result<std::optional<BackupInfo>> currentInfo();
  Result<std::optional<Backup>> latest(); // the backup with the highest id

  Result<std::vector<BackupEntry>> backups(); // newest first
  Result<std::optional<Backup>> backupById(std::int64_t id);
  // Backups and snapshots, newest first; of the same second a backup comes before a
  // snapshot (a snapshot of that second holds the same copy or the one it replaced).
  Result<std::vector<VersionEntry>> versions();
  Result<std::optional<Backup>> versionById(VersionId id);
  // Keeps the current copy as a restore snapshot, then saves version `id` as the current
  // copy as save() would, in one transaction. A current copy whose document no backup
  // holds any more is also kept as a backup. The new copy carries `appVersion`, or the
  // version's own when it is empty. A missing id is a NotFound error; `ifRevision` as
  // for save(). A refusal changes nothing.
  Result<Restored> restore(VersionId id, std::string_view appVersion = {},
                           std::optional<std::int64_t> ifRevision = std::nullopt);
  // SQLite's integrity check: its findings, none when the file is sound.
  Result<std::vector<std::string>> integrityProblems();

  // The same copies as current() and latest(), opened to be read in pieces.
  Result<std::optional<CopyReader>> openCurrent();
  Result<std::optional<CopyReader>> openLatest();
  Result<std::optional<CopyReader>> openVersion(VersionId id);

private:
  friend class CopyReader;
  Store(Database db, std::filesystem::path path, StoreOptions options);
  // Runs `rows`(now) in a write transaction, after the checks every write makes.
  template <class Rows> auto writeTransaction(Rows rows) -> decltype(rows(std::time_t{}));
  // The statements of a backup, or of the backup and current copy of a save, inside a
  // transaction the caller holds.
  Result<> writeRows(const BackupInfo &info, std::string_view content, DocumentUse use);
  // writeRows() of a save, the revision and the snapshots; returns the new revision.
  Result<std::int64_t> saveRows(const BackupInfo &info, std::string_view content, std::time_t now);
  Result<> requireRevision(std::optional<std::int64_t> ifRevision);
  Result<> requireOpen() const;
  Result<std::optional<CopyReader>> openCopy(std::string_view sql, const char *table,
                                             std::optional<std::int64_t> id = std::nullopt);
  Result<> noteCompact(const OpenCopy &copy, std::int64_t revision, bool compact);
  // Lets every open copy go of the database before it changes or closes.
  void keepOpenCopies();
  void checkpointLog();
  // Before a write: the path must still name the open file; a deleted one is rewritten.
  Result<> keepFileInPlace();
  Result<> rewriteDeletedFile();

  std::mutex mu_; // held for the whole of every operation
  Database db_;
  std::filesystem::path path_;
  StoreOptions options_;
  std::optional<FileIdentity> file_;   // of the open file, guarded by mu_
  std::vector<OpenCopy *> openCopies_; // guarded by mu_
};

} // namespace quor::workspace
