#pragma once
// The schema migration runner.
//
// A migration file is named "<number>_<words>.sql"; the leading decimal number (1 and
// up, unique) is its version. Its text has two parts, each opened by a marker line that
// holds nothing else (trailing blanks aside):
//
//   -- up
//   CREATE TABLE ...;
//   -- down
//   DROP TABLE ...;
//
// Before "-- up" only blank lines and "--" comments may stand. The up part runs when
// the migration is applied; the down part undoes it and is kept for hand repairs only.
//
// Applied versions are recorded in the table "schema_version" (id, version_id,
// is_applied, tstamp); the table starts with version 0 as applied. The latest row of a
// version says whether it is applied.

#include "core/error.hpp"
#include "workspace/embedded_migrations.hpp"
#include "workspace/sqlite.hpp"

#include <span>
#include <string_view>
#include <vector>

namespace quor::workspace {

inline constexpr std::string_view kVersionTable = "schema_version";

struct Migration {
  int version = 0;
  std::string_view name; // the file name
  std::string_view up;
  std::string_view down;
};

// Splits and checks the files; the result is sorted by version.
Result<std::vector<Migration>> parseMigrations(std::span<const EmbeddedFile> files);

// The highest applied version, 0 when the version table is missing.
Result<int> schemaVersion(Database &db);

// Creates the version table if it is missing, then applies in order every migration
// above the highest applied version, each in a transaction of its own together with
// its version row. Logs one line per applied migration and one with the resulting
// version, which it returns.
Result<int> migrateUp(Database &db, std::span<const EmbeddedFile> files);

} // namespace quor::workspace
