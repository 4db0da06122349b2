#pragma once
// The workspace store: the editor's whole workspace, one JSON document kept byte for
// byte in an SQLite file, as one current copy and the 20 most recent backups.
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

#include <cstdint>
#include <filesystem>
#include <memory>
#include <mutex>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

namespace quor::workspace {

inline constexpr std::string_view databaseFileName = "workspace.db";
inline constexpr int backupsKept = 20;

// The description of one stored copy. For the current copy CreatedAt holds the time
// of the last save.
struct BackupInfo {
  std::string CreatedAt; // UTC, RFC 3339, whole seconds, "Z"
  std::string AppVersion;
  std::int64_t Bytes = 0;
};

// One stored copy with its document.
struct Backup : BackupInfo {
  std::string Content;
};

// A backup as it is listed, without its document. Ids grow with every backup; the
// highest is the newest.
struct BackupEntry : BackupInfo {
  std::int64_t Id = 0;
};

// What a restore did.
struct Restored {
  BackupInfo Current; // the new current copy
  // The replaced current copy was no longer among the backups and was kept as one.
  bool KeptReplaced = false;
};

struct Status {
  std::int64_t Count = 0;           // backups kept
  std::optional<BackupInfo> Latest; // the newest backup
};

// The refusal of a backup id that is not (or no longer) kept.
Error noSuchBackup(std::int64_t id);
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
  std::uint64_t size() const; // of the document, in bytes

  // Fills `out` with the document's bytes from `offset`, which must lie inside the
  // document and not before the last forgetBefore().
  Result<> read(std::uint64_t offset, std::span<char> out);
  // Bytes before `offset` will not be read again.
  void forgetBefore(std::uint64_t offset);

private:
  friend class Store;
  CopyReader(Store &store, BackupInfo info, std::unique_ptr<OpenCopy> copy);
  Store *store_;
  BackupInfo info_;
  std::unique_ptr<OpenCopy> copy_;
};

class Store {
public:
  // Opens the database at `path` and brings its schema up to date.
  static Result<std::unique_ptr<Store>> open(const std::filesystem::path &path);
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

  // Replaces the current copy and adds a backup, in one transaction.
  Result<BackupInfo> save(std::string_view content, std::string_view appVersion);
  // Adds a backup only.
  Result<BackupInfo> backup(std::string_view content, std::string_view appVersion);

  // An empty optional means there is no such copy, which is not a failure.
  Result<Status> status();
  Result<std::optional<Backup>> current();
  Result<std::optional<BackupInfo>> currentInfo();
  Result<std::optional<Backup>> latest(); // the backup with the highest id

  Result<std::vector<BackupEntry>> backups(); // newest first
  Result<std::optional<Backup>> backupById(std::int64_t id);
  // Saves backup `id` as the current copy, as save() would, in one transaction. A
  // current copy whose document no backup holds any more is first kept as a backup, so
  // that nothing is lost. A missing id is a NotFound error and changes nothing.
  Result<Restored> restore(std::int64_t id);
  // SQLite's integrity check: its findings, none when the file is sound.
  Result<std::vector<std::string>> integrityProblems();

  // The same copies as current() and latest(), opened to be read in pieces.
  Result<std::optional<CopyReader>> openCurrent();
  Result<std::optional<CopyReader>> openLatest();

private:
  friend class CopyReader;
  Store(Database db, std::filesystem::path path);
  Result<BackupInfo> write(std::string_view content, std::string_view appVersion, DocumentUse use);
  // The statements of write(), inside a transaction the caller holds.
  Result<> writeRows(const BackupInfo &info, std::string_view content, DocumentUse use);
  Result<> requireOpen() const;
  Result<std::optional<CopyReader>> openCopy(std::string_view sql, const char *table);
  // Lets every open copy go of the database before it changes or closes.
  void keepOpenCopies();
  void checkpointLog();
  // Before a write: the path must still name the open file; a deleted one is rewritten.
  Result<> keepFileInPlace();
  Result<> rewriteDeletedFile();

  std::mutex mu_; // held for the whole of every operation
  Database db_;
  std::filesystem::path path_;
  std::optional<FileIdentity> file_;   // of the open file, guarded by mu_
  std::vector<OpenCopy *> openCopies_; // guarded by mu_
};

} // namespace quor::workspace
