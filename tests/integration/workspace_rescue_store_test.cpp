// What the rescue command asks of the workspace store, on real SQLite files: listing
// backups by id, restoring one without losing the copy it replaces, opening only a file
// this program made, and SQLite's integrity check.

#include "support/test_support.hpp"
#include "workspace/migrate.hpp"
#include "workspace/sqlite.hpp"
#include "workspace/store.hpp"

#include <gtest/gtest.h>

#include <algorithm>
#include <vector>

namespace quor::workspace {
namespace {

// A compact document that names its own number: doc(3) is {"n":3}. Two of them are equal just when
// their numbers are, so comparing text tells which copy a row holds.
std::string doc(int n) {
  return "{\"n\":" + std::to_string(n) + "}";
}

class RescueStoreTest : public ::testing::Test {
protected:
  std::filesystem::path dbPath() const { return dir_.path() / kDatabaseFileName; }

  // ASSERT_TRUE works only in a function returning void, so a failed open is recorded with
  // EXPECT_TRUE and handed back as null.
  std::unique_ptr<Store> openStore() {
    auto store = Store::open(dbPath());
    EXPECT_TRUE(store.has_value()) << store.error().text();
    return store ? std::move(*store) : nullptr;
  }

  // The documents of the backups, oldest first.
  std::vector<std::string> backupDocuments(Store &store) {
    std::vector<std::string> out;
    auto list = store.backups();
    EXPECT_TRUE(list) << list.error().text();
    // backups() lists the newest first, so walking it from the back gives the order of writing,
    // which is also the order of backupsAfter.
    for (auto it = list->rbegin(); it != list->rend(); ++it)
      out.push_back((*store.backupById(it->id))->content);
    return out;
  }

  // Returns the newest match, since the list starts with the newest row. Before a restore each
  // case has written a document number just once, so the match is unique there.
  std::int64_t idOf(Store &store, const std::string &content) {
    auto list = store.backups();
    for (const auto &entry : *list)
      if ((*store.backupById(entry.id))->content == content)
        return entry.id;
    ADD_FAILURE() << "no backup holds " << content;
    return 0;
  }

  // gtest builds a new fixture for each test. Within one test dbPath() stays the same, so a store
  // and a raw connection opened there meet the same file.
  test::TempDir dir_;
};

TEST_F(RescueStoreTest, ListsBackupsNewestFirstAndReadsEachById) {
  auto store = openStore();
  ASSERT_TRUE(store->save(doc(1), "1.0.8"));
  ASSERT_TRUE(store->backup(doc(2), "1.0.9"));
  ASSERT_TRUE(store->save(doc(3), ""));

  // Both save() and backup() add a row, so the three writes give three entries: doc(3) at index 0,
  // doc(2) at 1 and doc(1) at 2.
  auto list = store->backups();
  ASSERT_TRUE(list) << list.error().text();
  ASSERT_EQ(list->size(), 3u);
  EXPECT_GT((*list)[0].id, (*list)[1].id);
  EXPECT_GT((*list)[1].id, (*list)[2].id);
  EXPECT_EQ((*list)[1].appVersion, "1.0.9");
  EXPECT_EQ((*list)[1].bytes, static_cast<std::int64_t>(doc(2).size()));

  auto second = store->backupById((*list)[1].id);
  ASSERT_TRUE(second && *second);
  EXPECT_EQ((*second)->content, doc(2));
  EXPECT_EQ((*second)->createdAt, (*list)[1].createdAt);
  // One past the newest id names no row. That is a successful lookup with an empty answer, so the
  // outer value must hold and the inner one must not.
  auto missing = store->backupById((*list)[0].id + 1);
  ASSERT_TRUE(missing);
  EXPECT_FALSE(*missing);
}

// Writes before a restore: a save ('S') or an explicit backup ('B') of doc(n).
struct Write {
  char kind;
  int n;
};

struct RestoreCase {
  const char *name;
  std::vector<Write> writes;
  int restored;                  // the document whose backup is restored
  bool keptReplaced;             // the replaced copy had to be added as a backup
  std::vector<int> backupsAfter; // oldest first
};

// The current copy stays doc(1) while newer rows pile up over its own: saveThenBackups(2, 21)
// makes 21 writes, one more than the 20 rows that are kept.
std::vector<Write> saveThenBackups(int from, int to) {
  std::vector<Write> w{{'S', 1}};
  for (int n = from; n <= to; ++n)
    w.push_back({'B', n});
  return w;
}

// Both ends are included: range(4, 21, {1, 5}) is 4 to 21, then 1 and 5, 20 entries in all. The
// tail holds what the restore itself appended.
std::vector<int> range(int from, int to, std::vector<int> tail) {
  std::vector<int> out;
  for (int n = from; n <= to; ++n)
    out.push_back(n);
  out.insert(out.end(), tail.begin(), tail.end());
  return out;
}

// A restore appends the restored document as the newest row, and the list is cut to 20. In
// ReplacedCopyRowPruned the rows 2 to 21 gain 1, the replaced copy that no row held any more, and
// then 5; that makes 22, so 2 and 3 go. In ReplacedCopyOnlyInOldestRow the rows 1 to 20 gain 1 and
// 10, so the old 1 and 2 go.
const RestoreCase kRestoreCases[] = {
    {"ReplacedCopyStillHasItsRow", {{'S', 1}, {'S', 2}, {'S', 3}}, 1, false, {1, 2, 3, 1}},
    // Twenty explicit backups since the last save have pruned its row.
    {"ReplacedCopyRowPruned", saveThenBackups(2, 21), 5, true, range(4, 21, {1, 5})},
    // The last save's row is the oldest: the restore's own backup would prune it.
    {"ReplacedCopyOnlyInOldestRow", saveThenBackups(2, 20), 10, true, range(3, 20, {1, 10})},
    // The oldest backup is pruned by its own restore, after its document was copied.
    {"OldestBackupRestored",
     {{'S', 1},  {'S', 2},  {'S', 3},  {'S', 4},  {'S', 5},  {'S', 6},  {'S', 7},
      {'S', 8},  {'S', 9},  {'S', 10}, {'S', 11}, {'S', 12}, {'S', 13}, {'S', 14},
      {'S', 15}, {'S', 16}, {'S', 17}, {'S', 18}, {'S', 19}, {'S', 20}},
     1,
     false,
     range(2, 20, {1})},
};

// The fixture already derives from ::testing::Test, so the parameter comes from
// WithParamInterface; TestWithParam would bring in a second Test base.
class RestoreTest : public RescueStoreTest, public ::testing::WithParamInterface<RestoreCase> {};

TEST_P(RestoreTest, MakesTheBackupCurrentAndLosesNoCopy) {
  const RestoreCase &c = GetParam();
  auto store = openStore();
  for (const auto &w : c.writes)
    ASSERT_TRUE(w.kind == 'S' ? store->save(doc(w.n), "v" + std::to_string(w.n))
                              : store->backup(doc(w.n), "v" + std::to_string(w.n)));
  // Read before the restore, which puts another document in its place.
  const std::string replaced = (*store->current())->content;

  auto restored = store->restore(VersionId{VersionKind::Backup, idOf(*store, doc(c.restored))});
  ASSERT_TRUE(restored) << restored.error().text();
  EXPECT_EQ(restored->keptReplaced, c.keptReplaced);

  auto current = *store->current();
  EXPECT_EQ(current->content, doc(c.restored));
  // The version is the one that wrote the document.
  EXPECT_EQ(current->appVersion, "v" + std::to_string(c.restored));
  EXPECT_EQ(current->createdAt, restored->current.createdAt);
  std::vector<std::string> expected;
  for (int n : c.backupsAfter)
    expected.push_back(doc(n));
  EXPECT_EQ(backupDocuments(*store), expected);
  // The stored rows were just shown to equal the expected ones, so searching those is enough. It
  // also guards the table: a case whose backupsAfter leaves out the replaced document fails here.
  EXPECT_NE(std::ranges::find(expected, replaced), expected.end());
  EXPECT_EQ((*store->latest())->content, doc(c.restored));
}

// gtest takes only letters, digits and underscores in these names, and each must be unique within
// the suite.
INSTANTIATE_TEST_SUITE_P(Cases, RestoreTest, ::testing::ValuesIn(kRestoreCases),
                         [](const auto &info) { return std::string(info.param.name); });

TEST_F(RescueStoreTest, RestoringAnUnknownIdChangesNothing) {
  auto store = openStore();
  ASSERT_TRUE(store->save(doc(1), "v"));
  auto restored = store->restore(VersionId{VersionKind::Backup, 999});
  ASSERT_FALSE(restored);
  EXPECT_EQ(restored.error().kind, ErrorKind::NotFound);
  EXPECT_EQ(restored.error().text(), "没有编号为 999 的备份");
  EXPECT_EQ((*store->current())->content, doc(1));
  // Still the row of the one save: a failed restore adds neither the current copy nor anything
  // else.
  EXPECT_EQ(store->status()->count, 1);
}

TEST_F(RescueStoreTest, OpenExistingCreatesNothingAndTouchesNoForeignFile) {
  auto missing = Store::openExisting(dbPath());
  ASSERT_FALSE(missing);
  EXPECT_EQ(missing.error().kind, ErrorKind::NotFound);
  EXPECT_EQ(missing.error().text(), "找不到工作区数据库：" + dbPath().string());
  EXPECT_FALSE(std::filesystem::exists(dbPath()));

  {
    // In DELETE journal mode the committed content lies in the main file, with no -wal file beside
    // it, so comparing that one file's bytes is enough. The block ends the connection before the
    // file is read.
    auto foreign = Database::open(dbPath());
    ASSERT_TRUE(foreign);
    ASSERT_TRUE(foreign->exec("PRAGMA journal_mode=DELETE; CREATE TABLE notes(x TEXT);"));
  }
  const std::string before = test::readFile(dbPath());
  auto refused = Store::openExisting(dbPath());
  ASSERT_FALSE(refused);
  EXPECT_EQ(refused.error().text(), "不是澄篇的工作区数据库：" + dbPath().string());
  // Equal bytes also rule out a switch to WAL mode, which SQLite records in the file header.
  EXPECT_EQ(test::readFile(dbPath()), before);

  // These bytes lack the SQLite header, so the message expected below is SQLite's own and not the
  // store's.
  const std::string notADatabase(8192, 'x');
  test::writeFile(dbPath(), notADatabase);
  auto garbage = Store::openExisting(dbPath());
  ASSERT_FALSE(garbage);
  EXPECT_EQ(garbage.error().text(), "file is not a database");
  EXPECT_EQ(test::readFile(dbPath()), notADatabase);
}

TEST_F(RescueStoreTest, OpenExistingReadsOwnFilesAndBringsAnOlderSchemaUpToDate) {
  {
    auto db = Database::open(dbPath());
    ASSERT_TRUE(db);
    // Applies only the first migration, which leaves a file of the older schema with its backups
    // table in place.
    ASSERT_TRUE(migrateUp(*db, std::span(embeddedMigrations()).first(1)));
    ASSERT_TRUE(db->exec("INSERT INTO workspace_backups(created_at, app_version, bytes, content)"
                         " VALUES('2025-03-01T08:09:10Z', 'old', 2, '{}')"));
  }
  auto store = Store::openExisting(dbPath());
  ASSERT_TRUE(store) << store.error().text();
  EXPECT_EQ((*(*store)->latest())->appVersion, "old");
  // A file brought up to date must take writes too, not just be readable.
  EXPECT_TRUE((*store)->save(doc(1), "v"));
  auto problems = (*store)->integrityProblems();
  ASSERT_TRUE(problems) << problems.error().text();
  EXPECT_TRUE(problems->empty());
}

} // namespace
} // namespace quor::workspace
