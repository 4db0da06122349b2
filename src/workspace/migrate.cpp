/*
 * Brings the database schema up to date from the compiled-in SQL files. migrateUp parses and
 * checks every file before it touches the database, makes sure the version table exists, and then
 * applies what lies above the recorded version. Each migration runs in its own transaction, which
 * reads the version again under the write lock, so that several processes may start on the same
 * database at once. The version table is the shared record they go by.
 */
#include "workspace/migrate.hpp"

#include "core/log.hpp"

#include <algorithm>
#include <charconv>
#include <set>
#include <string>

namespace quor::workspace {

namespace {

constexpr std::string_view kUpMarker = "-- up";
constexpr std::string_view kDownMarker = "-- down";
constexpr std::string_view kLogPrefix = "workspace migrate";

Error migrationError(std::string_view name, std::string_view what) {
  std::string message = "migration ";
  message.append(name).append(": ").append(what);
  return internalError(std::move(message));
}

// Dropping "\r" lets marker lines match in files with Windows line ends as well.
std::string_view trimRight(std::string_view line) {
  while (!line.empty() && (line.back() == ' ' || line.back() == '\t' || line.back() == '\r'))
    line.remove_suffix(1);
  return line;
}

bool isBlankOrComment(std::string_view line) {
  while (!line.empty() && (line.front() == ' ' || line.front() == '\t'))
    line.remove_prefix(1);
  return line.empty() || line.starts_with("--");
}

// Parses the leading digits and needs "_" or "." right after them: "0003_add.sql" gives 3. A
// number too large for int fails through `ec`, and zero or a negative one through the range check.
// `end` is compared with the end of the name before it is read.
Result<int> versionFromName(std::string_view name) {
  int version = 0;
  auto [end, ec] = std::from_chars(name.data(), name.data() + name.size(), version);
  const bool separated = end != name.data() + name.size() && (*end == '_' || *end == '.');
  if (ec != std::errc() || !separated || version < 1 || !name.ends_with(".sql"))
    return fail(migrationError(name, "name must be \"<number>_<words>.sql\" with a number from 1"));
  return version;
}

// Walks the text line by line through the states Preamble, Up and Down, which can only move
// forward, so a repeated or misplaced marker fails. Only offsets are noted on the way; the parts
// are cut out at the end.
Result<Migration> parseMigration(const EmbeddedFile &file) {
  auto version = versionFromName(file.name);
  if (!version)
    return fail(version.error());

  enum class Part { Preamble, Up, Down } part = Part::Preamble;
  const std::string_view text = file.text;
  std::size_t upStart = 0, downMarkerStart = 0, downStart = 0;
  for (std::size_t pos = 0; pos < text.size();) {
    std::size_t end = text.find('\n', pos);
    std::size_t next = end == std::string_view::npos ? text.size() : end + 1;
    // The newline is left out of the line if there is one. For "-- up\nX" the first line has end 5
    // and next 6, so its length is 6 - 0 - 1 = 5; a last line without a newline runs to the end of
    // the text.
    std::string_view line = trimRight(text.substr(pos, next - pos - (end != text.npos)));
    if (line == kUpMarker) {
      if (part != Part::Preamble)
        return fail(migrationError(file.name, "\"-- up\" must come once, before \"-- down\""));
      part = Part::Up;
      upStart = next;
    } else if (line == kDownMarker) {
      if (part != Part::Up)
        return fail(migrationError(file.name, "\"-- down\" must come once, after \"-- up\""));
      part = Part::Down;
      downMarkerStart = pos;
      downStart = next;
    } else if (part == Part::Preamble && !isBlankOrComment(line)) {
      return fail(migrationError(file.name, "SQL before the \"-- up\" line"));
    }
    pos = next;
  }
  if (part != Part::Down)
    return fail(migrationError(file.name, "needs a \"-- up\" and a \"-- down\" line"));

  // Name and parts are views into the embedded file, whose text must outlive the Migration.
  return Migration{*version, file.name, text.substr(upStart, downMarkerStart - upStart),
                   text.substr(downStart)};
}

Result<bool> tableExists(Database &db, std::string_view name) {
  auto stmt = db.prepare("SELECT 1 FROM sqlite_master WHERE type='table' AND name=?");
  if (!stmt)
    return fail(stmt.error());
  if (auto r = stmt->bindText(1, name); !r)
    return fail(r.error());
  return stmt->step();
}

Result<> recordApplied(Database &db, int version) {
  auto stmt = db.prepare("INSERT INTO " + std::string(kVersionTable) +
                         "(version_id, is_applied) VALUES(?, 1)");
  if (!stmt)
    return fail(stmt.error());
  if (auto r = stmt->bindInt64(1, version); !r)
    return r;
  return stmt->run();
}

// The first look takes no write lock, so the usual case of an existing table stays cheap. The
// table and its row for version 0 are committed together, so no other process sees the table
// without that row.
Result<> ensureVersionTable(Database &db) {
  if (auto exists = tableExists(db, kVersionTable); !exists || *exists)
    return exists ? Result<>() : fail(exists.error());

  auto tx = Transaction::begin(db, Transaction::Mode::Immediate);
  if (!tx)
    return fail(tx.error());
  // Another process may have created it while this one waited for the lock.
  auto exists = tableExists(db, kVersionTable);
  if (!exists)
    return fail(exists.error());
  if (*exists)
    return {};
  if (auto r = db.exec("CREATE TABLE " + std::string(kVersionTable) +
                       " (id INTEGER PRIMARY KEY AUTOINCREMENT,"
                       " version_id INTEGER NOT NULL,"
                       " is_applied INTEGER NOT NULL,"
                       " tstamp TIMESTAMP DEFAULT (datetime('now')))");
      !r)
    return r;
  if (auto r = recordApplied(db, 0); !r)
    return r;
  return tx->commit();
}

// Applies one migration unless another process got there first.
Result<bool> apply(Database &db, const Migration &m) {
  auto tx = Transaction::begin(db, Transaction::Mode::Immediate);
  if (!tx)
    return fail(tx.error());
  // Read again inside the transaction: the version that migrateUp saw may be out of date once the
  // lock is held. Without this, two processes could run the same SQL twice.
  auto current = schemaVersion(db);
  if (!current)
    return fail(current.error());
  if (m.version <= *current)
    return false;
  if (auto r = db.exec(m.up); !r)
    return fail(migrationError(m.name, r.error().text()));
  // The row shares the transaction with the SQL, so a schema change and its record are committed
  // together or not at all.
  if (auto r = recordApplied(db, m.version); !r)
    return fail(r.error());
  if (auto r = tx->commit(); !r)
    return fail(r.error());
  return true;
}

} // namespace

Result<std::vector<Migration>> parseMigrations(std::span<const EmbeddedFile> files) {
  std::vector<Migration> migrations;
  std::set<int> versions;
  for (const auto &file : files) {
    auto m = parseMigration(file);
    if (!m)
      return fail(m.error());
    if (!versions.insert(m->version).second)
      return fail(migrationError(file.name, "another migration has the same number"));
    migrations.push_back(*m);
  }
  // File names sort as text, where "10_x.sql" comes before "2_x.sql"; sorting by number gives the
  // order to apply them in.
  std::ranges::sort(migrations, {}, &Migration::version);
  return migrations;
}

// Rows are read newest first, so the first row met for a version is its latest and older ones are
// ignored. With rows (1,1), (2,1), (2,0) in order of id, version 2 counts as not applied and the
// result is 1.
Result<int> schemaVersion(Database &db) {
  auto exists = tableExists(db, kVersionTable);
  if (!exists)
    return fail(exists.error());
  if (!*exists)
    return 0;
  auto stmt = db.prepare("SELECT version_id, is_applied FROM " + std::string(kVersionTable) +
                         " ORDER BY id DESC");
  if (!stmt)
    return fail(stmt.error());
  std::set<std::int64_t> seen;
  std::int64_t highest = 0;
  for (;;) {
    auto row = stmt->step();
    if (!row)
      return fail(row.error());
    if (!*row)
      break;
    const std::int64_t version = stmt->columnInt64(0);
    // The insert must stand first in the condition: a latest row that says "not applied" has to
    // mark its version as seen too, or an older row would count.
    if (seen.insert(version).second && stmt->columnInt64(1) != 0)
      highest = std::max(highest, version);
  }
  return static_cast<int>(highest);
}

Result<int> migrateUp(Database &db, std::span<const EmbeddedFile> files) {
  auto migrations = parseMigrations(files);
  if (!migrations)
    return fail(migrations.error());
  if (auto r = ensureVersionTable(db); !r)
    return fail(r.error());
  auto start = schemaVersion(db);
  if (!start)
    return fail(start.error());
  for (const auto &m : *migrations) {
    // Only the highest version matters. A file numbered 2 that is added after 3 was applied is
    // skipped.
    if (m.version <= *start)
      continue;
    auto applied = apply(db, m);
    if (!applied)
      return fail(applied.error());
    if (*applied)
      logLine(kLogPrefix, "applied " + std::string(m.name));
  }
  // Read afresh, since another process may have applied some of the migrations.
  auto version = schemaVersion(db);
  if (!version)
    return fail(version.error());
  logLine(kLogPrefix, "schema at version " + std::to_string(*version));
  return version;
}

} // namespace quor::workspace
