#pragma once
// The workspace store: the editor's whole workspace, one JSON document kept byte for
// byte in an SQLite file, as one current copy and the 20 most recent backups.
//
// One connection serves every thread: each operation holds it from its first statement
// to its last, so two writes never interleave and a reader never sees a current copy
// without its backup row. A refused document never reaches the database.

#include "core/error.hpp"
#include "workspace/document_check.hpp"
#include "workspace/sqlite.hpp"

#include <cstdint>
#include <filesystem>
#include <memory>
#include <mutex>
#include <optional>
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

private:
  explicit Store(Database db) : db_(std::move(db)) {}
  Result<BackupInfo> write(std::string_view content, std::string_view appVersion, DocumentUse use);
  // The statements of write(), inside a transaction the caller holds.
  Result<> writeRows(const BackupInfo &info, std::string_view content, DocumentUse use);
  Result<> requireOpen() const;

  std::mutex mu_; // held for the whole of every operation
  Database db_;
};

} // namespace quor::workspace
