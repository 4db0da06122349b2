#pragma once
// A thin owner of the SQLite C API: a database connection, a prepared statement, a value
// read in pieces and a transaction guard. Every failure is a value whose message is SQLite's own
// text, except a full disk, a disk error and a read-only file, which are told in the
// program's words with SQLite's text in brackets. None of these types locks anything:
// whoever shares a Database serialises its use.

#include "core/error.hpp"

#include <cstdint>
#include <filesystem>
#include <span>
#include <string>
#include <string_view>

struct sqlite3;
struct sqlite3_blob;
struct sqlite3_stmt;

namespace quor::workspace {

inline constexpr int kBusyTimeoutMs = 5000;
// What the write-ahead log is cut back to when SQLite resets it, should a checkpoint
// have been unable to empty it.
inline constexpr std::int64_t kWalSizeLimitBytes = 1 << 20;

class Blob;
class Statement;

class Database {
public:
  enum class Mode {
    Create,   // read-write, creating a missing file
    Existing, // read-write; a missing file is a failure
    ReadOnly, // writes nothing, not even the switch to the write-ahead log
  };

  // Opens the database file and sets up the connection: busy time-out, foreign keys on
  // and, unless read-only, write-ahead log (kept to kWalSizeLimitBytes) and full sync of
  // every commit.
  static Result<Database> open(const std::filesystem::path &path, Mode mode = Mode::Create);

  Database() = default;
  Database(Database &&other) noexcept;
  Database &operator=(Database &&other) noexcept;
  Database(const Database &) = delete;
  Database &operator=(const Database &) = delete;
  ~Database();

  bool isOpen() const { return db_ != nullptr; }
  // Closing a closed database does nothing.
  Result<> close();

  // Runs every statement of `sql` in turn, discarding rows.
  Result<> exec(std::string_view sql);
  Result<Statement> prepare(std::string_view sql);
  bool inTransaction() const;
  // The text or blob in `column` of the row `rowid` of `table`, to read in pieces.
  Result<Blob> openBlob(const char *table, const char *column, std::int64_t rowid);

  // Copies the write-ahead log into the database file and empties it, without waiting:
  // while another process reads, the log is left for a later checkpoint (not a failure).
  Result<> checkpoint();

  Error lastError() const;

private:
  explicit Database(sqlite3 *db) : db_(db) {}
  sqlite3 *db_ = nullptr;
};

class Statement {
public:
  Statement(Statement &&other) noexcept;
  Statement &operator=(Statement &&other) noexcept;
  Statement(const Statement &) = delete;
  Statement &operator=(const Statement &) = delete;
  ~Statement();

  // Parameters count from 1. Text is bound without a copy: the bytes must outlive
  // the statement's last step().
  Result<> bindText(int index, std::string_view text);
  Result<> bindInt64(int index, std::int64_t value);

  // true when a row is ready, false when the statement has finished.
  Result<bool> step();
  // Steps to the end, for statements whose rows do not matter.
  Result<> run();

  // Columns count from 0 and are valid until the next step().
  std::int64_t columnInt64(int index) const;
  // The stored bytes as they are, whatever their storage class (NULL gives "").
  std::string columnText(int index) const;

private:
  friend class Database;
  Statement(sqlite3 *db, sqlite3_stmt *stmt) : db_(db), stmt_(stmt) {}
  Error lastError() const;
  sqlite3 *db_ = nullptr;
  sqlite3_stmt *stmt_ = nullptr;
};

// One stored value, read in pieces straight from the database pages, without a copy of
// the whole. The handle holds a read transaction on its connection until it is closed,
// and fails once its row changes.
class Blob {
public:
  Blob(Blob &&other) noexcept;
  Blob &operator=(Blob &&other) noexcept;
  Blob(const Blob &) = delete;
  Blob &operator=(const Blob &) = delete;
  ~Blob();

  std::uint64_t size() const { return size_; }
  // Fills `out` with the bytes from `offset`; the range must lie inside the value.
  Result<> read(std::uint64_t offset, std::span<char> out);

private:
  friend class Database;
  Blob(sqlite3 *db, sqlite3_blob *blob, std::uint64_t size) : db_(db), blob_(blob), size_(size) {}
  sqlite3 *db_ = nullptr;
  sqlite3_blob *blob_ = nullptr;
  std::uint64_t size_ = 0;
};

// Rolls back on destruction unless commit() succeeded.
class Transaction {
public:
  enum class Mode {
    Deferred,  // takes the write lock only at the first write
    Immediate, // takes the write lock at once, waiting out the busy time-out
  };

  static Result<Transaction> begin(Database &db, Mode mode);

  Transaction(Transaction &&other) noexcept;
  Transaction &operator=(Transaction &&) = delete;
  Transaction(const Transaction &) = delete;
  Transaction &operator=(const Transaction &) = delete;
  ~Transaction();

  Result<> commit();

private:
  explicit Transaction(Database *db) : db_(db) {}
  Database *db_ = nullptr;
};

} // namespace quor::workspace
