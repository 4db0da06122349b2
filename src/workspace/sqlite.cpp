/*
 * Turns SQLite's C calls into owning C++ values and Result errors. Database::open() sets up a
 * connection, which then hands out Statement and Blob; both keep the raw connection pointer beside
 * their own handle, because SQLite stores error text per connection and lastError() or
 * sqliteError() copies it from there. Transaction works purely through Database::exec() and
 * inTransaction(). Moving a value empties the handle of its source, so a handle is released once.
 */
#include "workspace/sqlite.hpp"

#include <sqlite3.h>

#include <string>
#include <utility>

namespace quor::workspace {

namespace {

// What the disk refused is told in the program's words, SQLite's own text kept beside
// it for whoever reads the log; any other failure is SQLite's text as it is.
Error sqliteError(sqlite3 *db) {
  // sqlite3_open_v2 leaves a null handle when it cannot even allocate the connection, so there is
  // nothing to ask for a message.
  if (!db)
    return internalError(sqlite3_errstr(SQLITE_NOMEM));
  std::string text = sqlite3_errmsg(db);
  // The low byte of an extended code is its primary code: SQLITE_IOERR_READ is 266, and 266 & 0xff
  // is 10, SQLITE_IOERR.
  switch (sqlite3_extended_errcode(db) & 0xff) {
  case SQLITE_FULL:
    return internalError("磁盘空间不足，工作区数据库写不下（" + text + "）");
  case SQLITE_IOERR:
    return internalError("读写工作区数据库时磁盘出错（" + text + "）");
  case SQLITE_READONLY:
    return internalError("工作区数据库文件只读，无法写入（" + text + "）");
  default:
    return internalError(std::move(text));
  }
}

// The value of a one-row pragma, e.g. the journal mode it switched to.
Result<std::string> pragmaValue(Database &db, std::string_view sql) {
  auto stmt = db.prepare(sql);
  if (!stmt)
    return fail(stmt.error());
  auto row = stmt->step();
  if (!row)
    return fail(row.error());
  return *row ? stmt->columnText(0) : std::string();
}

Result<> configureWrites(Database &db) {
  auto mode = pragmaValue(db, "PRAGMA journal_mode=WAL");
  if (!mode)
    return fail(mode.error());
  if (*mode != "wal")
    return fail(internalError("cannot switch the database to write-ahead logging (journal mode " +
                              *mode + ")"));
  auto limit = pragmaValue(db, "PRAGMA journal_size_limit=" + std::to_string(kWalSizeLimitBytes));
  if (!limit)
    return fail(limit.error());
  // A commit that returned must survive a power cut, whatever this build of SQLite
  // chose as its default.
  return db.exec("PRAGMA synchronous=FULL");
}

int openFlags(Database::Mode mode) {
  switch (mode) {
  case Database::Mode::Create:
    return SQLITE_OPEN_READWRITE | SQLITE_OPEN_CREATE;
  case Database::Mode::Existing:
    return SQLITE_OPEN_READWRITE;
  case Database::Mode::ReadOnly:
    return SQLITE_OPEN_READONLY;
  }
  return SQLITE_OPEN_READONLY;
}

} // namespace

Result<Database> Database::open(const std::filesystem::path &path, Mode mode) {
  sqlite3 *handle = nullptr;
  const auto name = path.u8string();
  int rc = sqlite3_open_v2(reinterpret_cast<const char *>(name.c_str()), &handle,
                           openFlags(mode) | SQLITE_OPEN_FULLMUTEX, nullptr);
  // Owns the handle before rc is looked at: a failed open usually still returns a handle that has
  // to be closed, and the error text is taken from it before db is destroyed.
  Database db(handle);
  if (rc != SQLITE_OK)
    return fail(sqliteError(handle));
  // From here on result codes arrive in their extended form, which is why checkpoint() masks rc
  // before comparing it.
  sqlite3_extended_result_codes(handle, 1);
  sqlite3_busy_timeout(handle, kBusyTimeoutMs);
  if (auto r = db.exec("PRAGMA foreign_keys=ON"); !r)
    return fail(r.error());
  if (mode != Mode::ReadOnly)
    if (auto r = configureWrites(db); !r)
      return fail(r.error());
  return db;
}

Database::Database(Database &&other) noexcept : db_(std::exchange(other.db_, nullptr)) {}

Database &Database::operator=(Database &&other) noexcept {
  if (this != &other) {
    if (db_)
      sqlite3_close_v2(db_);
    db_ = std::exchange(other.db_, nullptr);
  }
  return *this;
}

// sqlite3_close_v2 accepts unfinished statements and blobs and frees the connection after the last
// of them, so a Statement that outlives its Database can still be finalised.
Database::~Database() {
  if (db_)
    sqlite3_close_v2(db_);
}

Result<> Database::close() {
  if (!db_)
    return {};
  // Unlike the destructor, this refuses with SQLITE_BUSY while a statement or blob is open. db_
  // then stays set, so the caller can release them and call again.
  if (sqlite3_close(db_) != SQLITE_OK)
    return fail(lastError());
  db_ = nullptr;
  return {};
}

Result<> Database::exec(std::string_view sql) {
  // One statement is compiled per pass, so a later one can use a table that an earlier one
  // created. For "BEGIN; SELECT 1" the first tail points just behind the semicolon.
  while (!sql.empty()) {
    sqlite3_stmt *stmt = nullptr;
    const char *tail = nullptr;
    if (sqlite3_prepare_v2(db_, sql.data(), static_cast<int>(sql.size()), &stmt, &tail) !=
        SQLITE_OK)
      return fail(lastError());
    sql.remove_prefix(static_cast<std::size_t>(tail - sql.data()));
    if (!stmt) // only white space or comments were left
      continue;
    if (auto r = Statement(db_, stmt).run(); !r)
      return r;
  }
  return {};
}

Result<Statement> Database::prepare(std::string_view sql) {
  sqlite3_stmt *stmt = nullptr;
  if (sqlite3_prepare_v2(db_, sql.data(), static_cast<int>(sql.size()), &stmt, nullptr) !=
      SQLITE_OK)
    return fail(lastError());
  if (!stmt)
    return fail(internalError("empty SQL statement"));
  return Statement(db_, stmt);
}

bool Database::inTransaction() const {
  return db_ && sqlite3_get_autocommit(db_) == 0;
}

Result<Blob> Database::openBlob(const char *table, const char *column, std::int64_t rowid) {
  sqlite3_blob *blob = nullptr;
  if (sqlite3_blob_open(db_, "main", table, column, rowid, 0, &blob) != SQLITE_OK) {
    auto error = lastError();
    // Closing may change the connection's error, so the text was copied first.
    sqlite3_blob_close(blob);
    return fail(std::move(error));
  }
  return Blob(db_, blob, static_cast<std::uint64_t>(sqlite3_blob_bytes(blob)));
}

Result<> Database::checkpoint() {
  // The busy handler would make the writer that checkpoints wait for a reader.
  sqlite3_busy_timeout(db_, 0);
  int rc = sqlite3_wal_checkpoint_v2(db_, nullptr, SQLITE_CHECKPOINT_TRUNCATE, nullptr, nullptr);
  // Put back before rc is judged, so that both outcomes leave the usual time-out in place.
  sqlite3_busy_timeout(db_, kBusyTimeoutMs);
  // Extended busy codes count as busy too: SQLITE_BUSY_RECOVERY is 261, and 261 & 0xFF is 5.
  if (rc != SQLITE_OK && (rc & 0xFF) != SQLITE_BUSY)
    return fail(lastError());
  return {};
}

Error Database::lastError() const {
  return sqliteError(db_);
}

Blob::Blob(Blob &&other) noexcept
    : db_(other.db_), blob_(std::exchange(other.blob_, nullptr)), size_(other.size_) {}

Blob &Blob::operator=(Blob &&other) noexcept {
  if (this != &other) {
    sqlite3_blob_close(blob_);
    db_ = other.db_;
    blob_ = std::exchange(other.blob_, nullptr);
    size_ = other.size_;
  }
  return *this;
}

Blob::~Blob() {
  sqlite3_blob_close(blob_);
}

Result<> Blob::read(std::uint64_t offset, std::span<char> out) {
  // Written without offset + out.size(), which could wrap. With size_ 10 and offset 8, three bytes
  // fail since 3 > 2; offset 10 with an empty span passes.
  if (offset > size_ || out.size() > size_ - offset)
    return fail(internalError("read past the end of a stored value"));
  if (sqlite3_blob_read(blob_, out.data(), static_cast<int>(out.size()),
                        static_cast<int>(offset)) != SQLITE_OK)
    return fail(sqliteError(db_));
  return {};
}

// Only the pointer changes hands, so bindings and the current row survive the move; firstRow() in
// the store depends on that.
Statement::Statement(Statement &&other) noexcept
    : db_(other.db_), stmt_(std::exchange(other.stmt_, nullptr)) {}

Statement &Statement::operator=(Statement &&other) noexcept {
  if (this != &other) {
    sqlite3_finalize(stmt_);
    db_ = other.db_;
    stmt_ = std::exchange(other.stmt_, nullptr);
  }
  return *this;
}

Statement::~Statement() {
  sqlite3_finalize(stmt_);
}

Result<> Statement::bindText(int index, std::string_view text) {
  // SQLite binds NULL for a null pointer, even with length 0; "" must stay "".
  const char *data = text.data() ? text.data() : "";
  if (sqlite3_bind_text64(stmt_, index, data, text.size(), SQLITE_STATIC, SQLITE_UTF8) != SQLITE_OK)
    return fail(lastError());
  return {};
}

Result<> Statement::bindInt64(int index, std::int64_t value) {
  if (sqlite3_bind_int64(stmt_, index, value) != SQLITE_OK)
    return fail(lastError());
  return {};
}

Result<bool> Statement::step() {
  switch (sqlite3_step(stmt_)) {
  case SQLITE_ROW:
    return true;
  case SQLITE_DONE:
    return false;
  default:
    return fail(lastError());
  }
}

Result<> Statement::run() {
  for (;;) {
    auto row = step();
    if (!row)
      return fail(row.error());
    if (!*row)
      return {};
  }
}

std::int64_t Statement::columnInt64(int index) const {
  return sqlite3_column_int64(stmt_, index);
}

std::string Statement::columnText(int index) const {
  // Blob access hands back the stored bytes without any conversion of the text.
  const void *data = sqlite3_column_blob(stmt_, index);
  const int size = sqlite3_column_bytes(stmt_, index);
  if (!data || size <= 0)
    return {};
  return std::string(static_cast<const char *>(data), static_cast<std::size_t>(size));
}

Error Statement::lastError() const {
  return sqliteError(db_);
}

Result<Transaction> Transaction::begin(Database &db, Mode mode) {
  if (auto r = db.exec(mode == Mode::Immediate ? "BEGIN IMMEDIATE" : "BEGIN DEFERRED"); !r)
    return fail(r.error());
  // The guard keeps a pointer, so the Database must outlive it and stay at the same address.
  return Transaction(&db);
}

Transaction::Transaction(Transaction &&other) noexcept : db_(std::exchange(other.db_, nullptr)) {}

Transaction::~Transaction() {
  // SQLite may already have rolled back on its own (e.g. after an I/O error).
  if (db_ && db_->inTransaction())
    (void)db_->exec("ROLLBACK");
}

Result<> Transaction::commit() {
  if (!db_)
    return fail(internalError("transaction already finished"));
  if (auto r = db_->exec("COMMIT"); !r)
    return r; // the destructor rolls back what is left
  // Cleared only after success: a COMMIT refused as busy leaves the transaction open, and the
  // destructor then finds db_ and rolls back.
  db_ = nullptr;
  return {};
}

} // namespace quor::workspace
