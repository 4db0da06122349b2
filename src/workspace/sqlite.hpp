#pragma once
// A thin owner of the SQLite C API: a database connection, a prepared statement and a
// transaction guard. Every failure is a value whose message is SQLite's own text.
// None of these types locks anything: whoever shares a Database serialises its use.

#include "core/error.hpp"

#include <cstdint>
#include <filesystem>
#include <string>
#include <string_view>

struct sqlite3;
struct sqlite3_stmt;

namespace quor::workspace {

inline constexpr int busyTimeoutMs = 5000;

class Statement;

class Database {
public:
  enum class Mode {
    Create,   // read-write, creating a missing file
    Existing, // read-write; a missing file is a failure
    ReadOnly, // writes nothing, not even the switch to the write-ahead log
  };

  // Opens the database file and sets up the connection: busy time-out, foreign keys on
  // and, unless read-only, write-ahead log and full sync of every commit.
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
