// The workspace store on real SQLite files: what is kept, what is refused, how the
// schema is brought up to date, and saves from many threads at once.

#include "support/test_support.hpp"
#include "workspace/migrate.hpp"
#include "workspace/sqlite.hpp"
#include "workspace/store.hpp"

#include <gtest/gtest.h>

#include <atomic>
#include <cctype>
#include <cstdio>
#include <ctime>
#include <string_view>
#include <thread>
#include <vector>

namespace quor::workspace {
namespace {

using test::TempDir;

// Runs the workspace store on a real SQLite file and checks the outcome twice over: through the
// store's own calls and through a second connection that reads the tables directly. GoogleTest
// builds a new fixture for each test, so each starts with its own dir_. openStore creates or
// reopens the file there and brings its schema up to date, while inspect only opens it. Later
// fixtures add documents as parameters and the migration history; the last tests run writers and
// readers in parallel and hold copy readers open across writes.
class StoreTest : public ::testing::Test {
protected:
  std::filesystem::path dbPath() const { return dir_.path() / kDatabaseFileName; }

  // Uses EXPECT because ASSERT returns without a value and cannot compile in a function that
  // returns one. A failed open is therefore recorded and null comes back.
  std::unique_ptr<Store> openStore() {
    auto store = Store::open(dbPath());
    EXPECT_TRUE(store.has_value()) << store.error().text();
    return store ? std::move(*store) : nullptr;
  }

  // A second connection of the test's own, to look at what the store wrote.
  Database inspect() {
    auto db = Database::open(dbPath());
    EXPECT_TRUE(db.has_value()) << db.error().text();
    return db ? std::move(*db) : Database();
  }

  // For queries that give a row: only the first column of the first row is read. The connection is
  // new on each call, so it sees committed data only.
  std::int64_t queryInt(std::string_view sql) {
    Database db = inspect();
    auto stmt = db.prepare(sql);
    EXPECT_TRUE(stmt.has_value()) << stmt.error().text();
    auto row = stmt->step();
    EXPECT_TRUE(row.has_value() && *row) << sql;
    return stmt->columnInt64(0);
  }

  // Oldest first. A read error ends the loop just as the last row does, so it shows up as a
  // shorter list.
  std::vector<std::string> backupContents() {
    Database db = inspect();
    auto stmt = db.prepare("SELECT content FROM workspace_backups ORDER BY id");
    std::vector<std::string> out;
    while (stmt && stmt->step().value_or(false))
      out.push_back(stmt->columnText(0));
    return out;
  }

  // Belongs to the fixture, so stores and connections local to a test body are destroyed before
  // it.
  TempDir dir_;
};

// doc(1) is {"n":1}. Distinct numbers give distinct contents, which is how tests tell which write
// they are looking at; one test also repeats this exact text in SQL.
std::string doc(int n) {
  return "{\"n\":" + std::to_string(n) + "}";
}

// Also called with whole copies, of which it compares the description only; the content needs its
// own check.
void expectSameInfo(const BackupInfo &a, const BackupInfo &b) {
  EXPECT_EQ(a.createdAt, b.createdAt);
  EXPECT_EQ(a.appVersion, b.appVersion);
  EXPECT_EQ(a.bytes, b.bytes);
}

TEST_F(StoreTest, EmptyDatabaseHasNothingAndThatIsNoFailure) {
  auto store = openStore();
  auto status = store->status();
  ASSERT_TRUE(status) << status.error().text();
  EXPECT_EQ(status->count, 0);
  EXPECT_FALSE(status->latest);
  // Two layers are checked: the Result must be a success, and the optional inside it must be
  // empty.
  for (auto read : {store->current(), store->latest()}) {
    ASSERT_TRUE(read) << read.error().text();
    EXPECT_FALSE(*read);
  }
  auto info = store->currentInfo();
  ASSERT_TRUE(info) << info.error().text();
  EXPECT_FALSE(*info);
}

TEST_F(StoreTest, FirstSaveWritesCurrentCopyAndOneBackupByteForByte) {
  // Not valid UTF-8, a NUL inside, Chinese text: all kept as sent.
  const std::string content = std::string("{\"title\":\"长夜\",\"raw\":\"\xff\xfe") + '\0' + "\"}";
  auto store = openStore();
  auto saved = store->save(content, "1.0.9");
  ASSERT_TRUE(saved) << saved.error().text();
  EXPECT_EQ(saved->appVersion, "1.0.9");
  // The size counts bytes, including the NUL and every byte of the Chinese characters. A length in
  // characters, or one that stops at the NUL, would be smaller.
  EXPECT_EQ(saved->bytes, static_cast<std::int64_t>(content.size()));

  auto status = store->status();
  ASSERT_TRUE(status && status->latest);
  EXPECT_EQ(status->count, 1);
  expectSameInfo(*status->latest, *saved);
  auto info = store->currentInfo();
  ASSERT_TRUE(info && *info);
  expectSameInfo(**info, *saved);

  for (auto copy : {store->current(), store->latest()}) {
    ASSERT_TRUE(copy && *copy);
    expectSameInfo(**copy, *saved);
    EXPECT_EQ((*copy)->content, content);
  }
}

// A default string_view has a null data pointer, which sqlite3_bind_text stores as SQL NULL. Such
// a version must still save and read back as empty text.
TEST_F(StoreTest, EmptyAppVersionIsStoredAsEmptyText) {
  auto store = openStore();
  auto saved = store->save(doc(1), std::string_view());
  ASSERT_TRUE(saved) << saved.error().text();
  auto current = store->current();
  ASSERT_TRUE(current && *current);
  EXPECT_EQ((*current)->appVersion, "");
}

TEST_F(StoreTest, ExplicitBackupLeavesCurrentCopyAlone) {
  auto store = openStore();
  ASSERT_TRUE(store->save(doc(1), "a"));
  auto backedUp = store->backup(doc(2), "b");
  ASSERT_TRUE(backedUp) << backedUp.error().text();

  auto current = store->current();
  ASSERT_TRUE(current && *current);
  EXPECT_EQ((*current)->content, doc(1));
  auto latest = store->latest();
  ASSERT_TRUE(latest && *latest);
  EXPECT_EQ((*latest)->content, doc(2));
  expectSameInfo(**latest, *backedUp);
  // One row comes from the backup that every save makes, the other from the explicit backup.
  EXPECT_EQ(store->status()->count, 2);
}

TEST_F(StoreTest, KeepsOnlyTheTwentyNewestBackups) {
  auto store = openStore();
  // Odd numbers go through save and even ones through backup, so both kinds of write share one
  // bound. It is checked after each write, not just at the end.
  for (int n = 1; n <= 21; ++n) {
    auto r = n % 2 ? store->save(doc(n), "v") : store->backup(doc(n), "v");
    ASSERT_TRUE(r) << n << ": " << r.error().text();
    ASSERT_LE(store->status()->count, kBackupsKept);
  }
  std::vector<std::string> expected;
  for (int n = 2; n <= 21; ++n)
    expected.push_back(doc(n));
  EXPECT_EQ(backupContents(), expected);
  // In a new database the 21 writes take ids 1 to 21, so a lowest id of 2 means only the oldest
  // row was removed.
  EXPECT_EQ(queryInt("SELECT MIN(id) FROM workspace_backups"), 2);
  EXPECT_EQ((*store->latest())->content, doc(21));
}

// Of two rows written in the same second, the later one is the newest.
TEST_F(StoreTest, NewestBackupIsTheHighestIdNotTheLatestTime) {
  auto store = openStore();
  ASSERT_TRUE(store->backup(doc(1), "v"));
  ASSERT_TRUE(store->backup(doc(2), "v"));
  {
    Database db = inspect();
    // Gives the older row a time far in the future. Choosing by created_at would now return
    // doc(1); only the order of ids returns doc(2).
    ASSERT_TRUE(db.exec("UPDATE workspace_backups SET created_at='2999-01-01T00:00:00Z' "
                        "WHERE content='{\"n\":1}'"));
  }
  EXPECT_EQ((*store->latest())->content, doc(2));
  // status and latest must choose their row by the same rule, or the two would describe different
  // backups.
  EXPECT_EQ(store->status()->latest->createdAt, (*store->latest())->createdAt);
}

struct DocumentCase {
  const char *name;
  const char *head;
  DocumentUse use;
  const char *refusal;  // nullptr: accepted
  std::size_t size = 0; // when set, blanks after `head` up to this size

  // With size 0 the head is used alone. "{}" with size kMaxDocumentBytes becomes two bytes
  // followed by blanks, still one JSON object and exactly at the limit.
  std::string content() const {
    std::string c = head;
    if (size > c.size())
      c.resize(size, ' ');
    return c;
  }
};

// The limit is inclusive: kMaxDocumentBytes is accepted and one byte more is refused. Messages
// differ between save and backup for empty and oversized documents, while anything that is not an
// object gets the same text from both.
const DocumentCase kDocumentCases[] = {
    {"EmptySave", "", DocumentUse::Save, "工作区内容为空"},
    {"EmptyBackup", "", DocumentUse::Backup, "备份内容为空"},
    {"Array", "[{\"a\":1}]", DocumentUse::Save, "工作区不是 JSON 对象"},
    {"Number", "42", DocumentUse::Backup, "工作区不是 JSON 对象"},
    {"Text", "\"{}\"", DocumentUse::Save, "工作区不是 JSON 对象"},
    {"OnlyBlanks", " \t\r\n ", DocumentUse::Save, "工作区不是 JSON 对象"},
    {"BlanksAroundObject", " \n\t{\"a\": [1, 2]}\r\n ", DocumentUse::Save, nullptr},
    {"IdeographicSpaceBeforeObject", "\xe3\x80\x80{}", DocumentUse::Backup, nullptr},
    {"SixteenMiBSave", "{}", DocumentUse::Save, nullptr, kMaxDocumentBytes},
    {"SixteenMiBBackup", "{}", DocumentUse::Backup, nullptr, kMaxDocumentBytes},
    {"OverSixteenMiBSave", "{}", DocumentUse::Save, "工作区超过 16MB，已跳过保存",
     kMaxDocumentBytes + 1},
    {"OverSixteenMiBBackup", "{}", DocumentUse::Backup, "工作区超过 16MB，已跳过备份",
     kMaxDocumentBytes + 1},
};

class DocumentCheckTest : public StoreTest, public ::testing::WithParamInterface<DocumentCase> {};

TEST_P(DocumentCheckTest, StoresObjectsAsSentAndRefusesTheRestWithoutWriting) {
  const DocumentCase &c = GetParam();
  const std::string content = c.content();
  auto store = openStore();
  // Puts a known copy and one backup in place, so that a refusal can be shown to leave both as
  // they were.
  ASSERT_TRUE(store->save(doc(0), "before"));

  auto r = c.use == DocumentUse::Save ? store->save(content, "v") : store->backup(content, "v");
  auto current = store->current();
  ASSERT_TRUE(current && *current);
  if (c.refusal) {
    ASSERT_FALSE(r);
    EXPECT_EQ(r.error().text(), c.refusal);
    EXPECT_EQ(store->status()->count, 1);
    EXPECT_EQ((*current)->content, doc(0));
    return;
  }
  ASSERT_TRUE(r) << r.error().text();
  EXPECT_EQ(r->bytes, static_cast<std::int64_t>(content.size()));
  // A backup does not touch the current copy, so its document has to be looked for in the newest
  // backup row instead.
  auto stored = c.use == DocumentUse::Save ? std::move(*current) : std::move(*store->latest());
  ASSERT_TRUE(stored);
  // Compared inside EXPECT_TRUE so that a failure does not print two documents of up to 16 MiB.
  EXPECT_TRUE(stored->content == content) << "stored copy differs from the document sent";
  EXPECT_EQ(stored->bytes, r->bytes);
}

// The case names become part of the test names, so they must be unique and use only letters,
// digits and underscores.
INSTANTIATE_TEST_SUITE_P(Documents, DocumentCheckTest, ::testing::ValuesIn(kDocumentCases),
                         [](const auto &info) { return std::string(info.param.name); });

TEST_F(StoreTest, FailedWriteInsideTheTransactionLeavesNothingBehind) {
  auto store = openStore();
  ASSERT_TRUE(store->save(doc(1), "a"));
  {
    Database db = inspect();
    // The trigger lives in the database file and so also applies to the store's open connection.
    // RAISE(ABORT) undoes only the failing statement; whatever the save wrote before it disappears
    // only if the whole transaction is rolled back.
    ASSERT_TRUE(db.exec("CREATE TRIGGER refuse BEFORE INSERT ON workspace_backups "
                        "BEGIN SELECT RAISE(ABORT, 'disk refused the row'); END"));
  }
  auto r = store->save(doc(2), "b");
  ASSERT_FALSE(r);
  EXPECT_EQ(r.error().text(), "disk refused the row");

  auto current = store->current();
  ASSERT_TRUE(current && *current);
  EXPECT_EQ((*current)->content, doc(1)) << "the current copy changed without its backup";
  EXPECT_EQ((*current)->appVersion, "a");
  EXPECT_EQ(store->status()->count, 1);
}

TEST_F(StoreTest, TimestampsAreUtcWhateverTheZone) {
  auto store = openStore();
  std::time_t before = 0, after = 0;
  Result<BackupInfo> saved;
  {
    // POSIX zone offsets count westward, so -14 means local time is UTC plus 14 hours. tzset makes
    // the C library take up the changed variable.
    test::ScopedEnv tz{{"TZ", "QRT-14"}}; // fourteen hours east, no tzdata needed
    tzset();
    before = std::time(nullptr);
    saved = store->save(doc(1), "v");
    after = std::time(nullptr);
  }
  // Runs after the scope that changed TZ has ended, so the C library does not go on using the
  // test's zone.
  tzset();
  ASSERT_TRUE(saved) << saved.error().text();

  // "YYYY-MM-DDTHH:MM:SSZ": digits everywhere but the fixed separators.
  const std::string_view shape = "dddd-dd-ddTdd:dd:ddZ";
  // The length is asserted first because the loop below indexes createdAt by the positions of
  // shape.
  ASSERT_EQ(saved->createdAt.size(), shape.size()) << saved->createdAt;
  for (std::size_t i = 0; i < shape.size(); ++i)
    ASSERT_TRUE(shape[i] == 'd' ? std::isdigit(static_cast<unsigned char>(saved->createdAt[i]))
                                : saved->createdAt[i] == shape[i])
        << saved->createdAt;
  std::tm tm{};
  ASSERT_TRUE(strptime(saved->createdAt.c_str(), "%Y-%m-%dT%H:%M:%SZ", &tm));
  // timegm reads the fields as UTC whatever the zone, where mktime would apply it. A stamp in
  // local time would land 50400 seconds late and fail the upper bound. All three times are whole
  // seconds, so the bounds include equality.
  const std::time_t stamped = timegm(&tm);
  EXPECT_GE(stamped, before);
  EXPECT_LE(stamped, after);
}

TEST_F(StoreTest, OpenFailsWithTheDatabaseErrorAndLeavesForeignFilesAlone) {
  // The file must not be empty: SQLite takes an empty file as a new database, but refuses one
  // whose header is not its own.
  const std::string notADatabase(8192, 'x');
  test::writeFile(dbPath(), notADatabase);
  auto store = Store::open(dbPath());
  ASSERT_FALSE(store);
  EXPECT_EQ(store.error().text(), "file is not a database");
  EXPECT_EQ(test::readFile(dbPath()), notADatabase);

  // SQLite creates a missing database file but not a missing folder.
  auto missingFolder = Store::open(dir_.path() / "missing" / kDatabaseFileName);
  ASSERT_FALSE(missingFolder);
  EXPECT_EQ(missingFolder.error().text(), "unable to open database file");
}

TEST_F(StoreTest, ClosedStoreRefusesWorkAndClosesAgainQuietly) {
  auto store = openStore();
  ASSERT_TRUE(store->save(doc(1), "v"));
  ASSERT_TRUE(store->close());
  EXPECT_TRUE(store->close());
  EXPECT_FALSE(store->save(doc(2), "v"));
  EXPECT_FALSE(store->current());
  EXPECT_FALSE(store->status());

  // Reopening the same file shows that the save made before closing was kept and the refused one
  // left nothing.
  auto reopened = openStore();
  EXPECT_EQ((*reopened->current())->content, doc(1));
}

// --- schema migrations ---

class MigrationTest : public StoreTest {
protected:
  // Ordered by id, the order in which rows were recorded, so a migration applied out of turn would
  // show.
  std::vector<std::pair<std::int64_t, std::int64_t>> versionRows() {
    Database db = inspect();
    auto stmt = db.prepare("SELECT version_id, is_applied FROM schema_version ORDER BY id");
    std::vector<std::pair<std::int64_t, std::int64_t>> rows;
    while (stmt && stmt->step().value_or(false))
      rows.emplace_back(stmt->columnInt64(0), stmt->columnInt64(1));
    return rows;
  }

  // The name goes between the quotes as it stands, so it must not contain a single quote.
  bool hasTable(std::string_view name) {
    return queryInt("SELECT COUNT(*) FROM sqlite_master WHERE type='table' AND name='" +
                    std::string(name) + "'") == 1;
  }

  using Rows = std::vector<std::pair<std::int64_t, std::int64_t>>;
};

TEST_F(MigrationTest, NewDatabaseRecordsVersionZeroThenEachMigration) {
  openStore();
  // Row 0 is the base entry and the others are the embedded migrations. Adding a migration means
  // extending this list here and in the two reopening tests, as well as the file count asserted in
  // the second of those.
  EXPECT_EQ(versionRows(), (Rows{{0, 1}, {1, 1}, {2, 1}, {3, 1}, {4, 1}}));
  EXPECT_TRUE(hasTable("workspace_backups"));
  EXPECT_TRUE(hasTable("workspace_current"));
  EXPECT_TRUE(hasTable("workspace_snapshots"));
}

TEST_F(MigrationTest, ReopenWithBothRecordedAppliesNothingAndKeepsData) {
  // The temporary store is destroyed at the end of this expression, so the next openStore really
  // is a reopening.
  ASSERT_TRUE(openStore()->save(doc(1), "v"));
  auto store = openStore();
  EXPECT_EQ(versionRows(), (Rows{{0, 1}, {1, 1}, {2, 1}, {3, 1}, {4, 1}}));
  EXPECT_EQ((*store->current())->content, doc(1));
  EXPECT_EQ(store->status()->count, 1);
}

TEST_F(MigrationTest, ReopenWithOnlyTheFirstRecordedAppliesTheSecond) {
  {
    Database db = inspect();
    const auto &files = embeddedMigrations();
    ASSERT_EQ(files.size(), 4u);
    // Applies just the first migration, as in a database made when there was no other. The row
    // inserted next must survive the rest.
    auto version = migrateUp(db, std::span(files).first(1));
    ASSERT_TRUE(version) << version.error().text();
    EXPECT_EQ(*version, 1);
    ASSERT_TRUE(db.exec("INSERT INTO workspace_backups(created_at, app_version, bytes, content)"
                        " VALUES('2025-03-01T08:09:10Z', 'old', 2, '{}')"));
  }
  EXPECT_FALSE(hasTable("workspace_current"));

  auto store = openStore();
  EXPECT_EQ(versionRows(), (Rows{{0, 1}, {1, 1}, {2, 1}, {3, 1}, {4, 1}}));
  EXPECT_EQ((*store->latest())->appVersion, "old");
  EXPECT_TRUE(store->save(doc(1), "v"));
}

TEST_F(MigrationTest, FailingMigrationLeavesNoTraceOfItself) {
  // The second file fails at its second statement, after its first has already created a table.
  // SQLite can roll back CREATE TABLE, so that table must vanish, while the first migration stays
  // committed at version 1.
  const EmbeddedFile files[] = {
      {"001_first.sql", "-- up\nCREATE TABLE first(x);\n-- down\nDROP TABLE first;\n"},
      {"002_broken.sql", "-- up\nCREATE TABLE second(x);\nCREATE TABLE (;\n-- down\n"},
  };
  Database db = inspect();
  auto version = migrateUp(db, files);
  ASSERT_FALSE(version);
  EXPECT_NE(version.error().text().find("002_broken.sql"), std::string::npos);
  EXPECT_EQ(schemaVersion(db).value_or(-1), 1);
  EXPECT_TRUE(hasTable("first"));
  EXPECT_FALSE(hasTable("second"));
}

TEST_F(MigrationTest, DownPartsUndoTheUpParts) {
  openStore();
  auto migrations = parseMigrations(embeddedMigrations());
  ASSERT_TRUE(migrations) << migrations.error().text();
  Database db = inspect();
  // Goes from the newest migration to the oldest, because a later one may build on tables made by
  // an earlier one.
  for (auto it = migrations->rbegin(); it != migrations->rend(); ++it)
    ASSERT_TRUE(db.exec(it->down)) << it->name;
  // Without a filter on type this also counts indexes and triggers whose names start with
  // workspace.
  EXPECT_EQ(queryInt("SELECT COUNT(*) FROM sqlite_master WHERE name LIKE 'workspace%'"), 0);
}

TEST(MigrationFiles, MalformedFilesAreRefused) {
  // Each entry breaks one rule: a number in the name, a number above zero, a down marker, up
  // before down, and no SQL ahead of the up marker.
  const EmbeddedFile bad[][1] = {
      {{"init.sql", "-- up\nSELECT 1;\n-- down\n"}},
      {{"000_zero.sql", "-- up\nSELECT 1;\n-- down\n"}},
      {{"001_no_down.sql", "-- up\nSELECT 1;\n"}},
      {{"001_down_first.sql", "-- down\nSELECT 1;\n-- up\nSELECT 1;\n"}},
      {{"001_sql_first.sql", "SELECT 1;\n-- up\nSELECT 1;\n-- down\n"}},
  };
  for (const auto &files : bad)
    EXPECT_FALSE(parseMigrations(files)) << files[0].name;

  // 001 and 1 are the same version, since leading zeros do not count, and two files may not share
  // one.
  const EmbeddedFile twice[] = {{"001_a.sql", "-- up\n-- down\n"}, {"1_b.sql", "-- up\n-- down\n"}};
  EXPECT_FALSE(parseMigrations(twice));

  // Comments before the up marker, a blank after a marker and CRLF line ends are accepted. The SQL
  // between the markers keeps its own line ends.
  const EmbeddedFile crlf[] = {{"7_ok.sql", "-- note\r\n-- up \r\nSELECT 1;\r\n-- down\r\nX"}};
  auto parsed = parseMigrations(crlf);
  ASSERT_TRUE(parsed) << parsed.error().text();
  EXPECT_EQ((*parsed)[0].version, 7);
  EXPECT_EQ((*parsed)[0].up, "SELECT 1;\r\n");
  EXPECT_EQ((*parsed)[0].down, "X");
}

// --- many threads on one store ---

std::string threadDocument(int writer, int seq) {
  // Depends on the two numbers alone, so a reader can rebuild the expected text. Writer 2, seq 3
  // gives 200 + (6002 + 2931) = 9133 bytes of padding; writer 5, seq 11 passes 20000 and wraps to
  // 200 + 5752. Varied lengths help a mix of two saves to show.
  return "{\"writer\":" + std::to_string(writer) + ",\"seq\":" + std::to_string(seq) +
         ",\"pad\":\"" + std::string(200 + (writer * 3001 + seq * 977) % 20000, 'p') + "\"}";
}

std::string threadVersion(int writer, int seq) {
  return std::to_string(writer) + "/" + std::to_string(seq);
}

// Every field of a copy must come from the same save.
void expectWholeCopy(const Backup &copy) {
  // Reads the writer and sequence from the start of the document, then rebuilds the document and
  // version from them. Parts from two different saves cannot both match.
  int writer = -1, seq = -1;
  ASSERT_EQ(std::sscanf(copy.content.c_str(), "{\"writer\":%d,\"seq\":%d", &writer, &seq), 2);
  EXPECT_TRUE(copy.content == threadDocument(writer, seq)) << "torn document";
  EXPECT_EQ(copy.appVersion, threadVersion(writer, seq));
  EXPECT_EQ(copy.bytes, static_cast<std::int64_t>(copy.content.size()));
}

TEST_F(StoreTest, ConcurrentSavesAndReadsNeverInterleave) {
  constexpr int kWriters = 6, kSavesPerWriter = 12, kReaders = 3;
  auto store = openStore();
  std::atomic<int> writersLeft = kWriters;
  std::atomic<int> reads = 0;
  // Declared after the store and the counters that the threads use by reference, so the threads
  // are joined before those are destroyed, even when the test returns early.
  std::vector<std::jthread> threads;

  for (int w = 0; w < kWriters; ++w)
    threads.emplace_back([&, w] {
      for (int s = 0; s < kSavesPerWriter; ++s) {
        auto r = store->save(threadDocument(w, s), threadVersion(w, s));
        // Must not be an ASSERT: that would return from the lambda before writersLeft is
        // decremented, and the reading loops would never end.
        EXPECT_TRUE(r) << r.error().text();
      }
      --writersLeft;
    });
  for (int r = 0; r < kReaders; ++r)
    threads.emplace_back([&] {
      while (writersLeft > 0) {
        auto status = store->status();
        ASSERT_TRUE(status) << status.error().text();
        EXPECT_LE(status->count, kBackupsKept);
        // The two reads are separate calls and a save may land between them, so each copy is
        // checked by itself and not against the other.
        for (auto copy : {store->current(), store->latest()}) {
          ASSERT_TRUE(copy) << copy.error().text();
          if (*copy)
            expectWholeCopy(**copy);
        }
        ++reads;
      }
    });
  // A connection of its own sees each save whole: the current copy and its backup
  // row arrive in the same commit.
  threads.emplace_back([&] {
    Database db = inspect();
    while (writersLeft > 0) {
      // Both queries have to see the same commit. In one deferred transaction SQLite fixes the
      // view at the first read; without it, a save between the two steps could make the rows
      // differ.
      auto tx = Transaction::begin(db, Transaction::Mode::Deferred);
      ASSERT_TRUE(tx) << tx.error().text();
      auto current = db.prepare("SELECT app_version, content FROM workspace_current");
      auto newest =
          db.prepare("SELECT app_version, content FROM workspace_backups ORDER BY id DESC LIMIT 1");
      ASSERT_TRUE(current && newest);
      auto hasCurrent = current->step();
      auto hasNewest = newest->step();
      ASSERT_TRUE(hasCurrent && hasNewest) << "snapshot read failed";
      // Before the first save both tables are empty; from then on both have a row. One without the
      // other would be half a save.
      ASSERT_EQ(*hasCurrent, *hasNewest);
      if (*hasCurrent) {
        EXPECT_EQ(current->columnText(0), newest->columnText(0));
        EXPECT_TRUE(current->columnText(1) == newest->columnText(1));
      }
    }
  });
  // Has to come before the checks below, which expect that no writer is still running.
  threads.clear(); // joins

  EXPECT_GT(reads.load(), 0);
  auto status = store->status();
  ASSERT_TRUE(status);
  // 6 writers with 12 saves each make 72 backups, more than the bound, so the count must be
  // exactly at it.
  EXPECT_EQ(status->count, kBackupsKept);
  auto current = store->current();
  auto latest = store->latest();
  ASSERT_TRUE(current && *current && latest && *latest);
  expectWholeCopy(**current);
  // Now that no save can come between the two reads, they can be compared: the last save wrote the
  // same document to both places.
  EXPECT_EQ((*current)->content, (*latest)->content);
}

} // namespace
} // namespace quor::workspace

namespace quor::workspace {
namespace {

// A document of about `size` bytes whose bytes differ along its length.
std::string numberedDocument(std::size_t size, char mark) {
  // The running numbers make a piece read from the wrong offset visible, and the mark tells two
  // documents apart. The loop stops within 32 bytes of the size, which leaves room for the ending;
  // the final 0 follows the last comma and keeps the JSON valid.
  std::string d = "{\"lines\":[";
  for (int k = 0; d.size() + 32 < size; ++k)
    d += "\"" + std::string(1, mark) + std::to_string(k) + "\",";
  d += "0]}";
  return d;
}

// from must not exceed the copy's size, as the unsigned subtraction would wrap. The rest of the
// copy is then read in one call.
std::string readAll(CopyReader &copy, std::uint64_t from = 0) {
  std::string out(copy.size() - from, '\0');
  auto r = copy.read(from, out);
  EXPECT_TRUE(r.has_value()) << r.error().text();
  return out;
}

// Open copies are read in pieces across later writes: each reader keeps seeing the copy
// as it was when opened, and the writes neither wait for the readers nor fail.
TEST_F(StoreTest, OpenCopiesOutliveTheWritesThatReplaceThem) {
  auto store = openStore();
  // The two documents differ in length as well as content, and both are far larger than the first
  // piece of 4096 bytes, so most of the copy is still unread when the writes come.
  const std::string first = numberedDocument(300 * 1024, 'a');
  const std::string second = numberedDocument(200 * 1024, 'b');
  ASSERT_TRUE(store->save(first, "1").has_value());

  auto current = store->openCurrent();
  ASSERT_TRUE(current.has_value() && current->has_value()) << current.error().text();
  CopyReader &reader = **current;
  EXPECT_EQ(reader.info().appVersion, "1");
  ASSERT_EQ(reader.size(), first.size());
  std::string head(4096, '\0');
  ASSERT_TRUE(reader.read(0, head).has_value());
  EXPECT_EQ(head, first.substr(0, 4096));
  // From here on the test reads this copy only from offset 4096.
  reader.forgetBefore(4096);

  auto untouched = store->openLatest(); // not read at all before the writes
  ASSERT_TRUE(untouched.has_value() && untouched->has_value());

  ASSERT_TRUE(store->save(second, "2").has_value());
  ASSERT_TRUE(store->backup(second, "3").has_value());
  EXPECT_TRUE(readAll(reader, 4096) == first.substr(4096)) << "the reader lost its copy";
  EXPECT_TRUE(readAll(**untouched) == first) << "the unread copy was lost";
  EXPECT_EQ(store->current().value()->content, second);

  auto reopened = store->openLatest();
  ASSERT_TRUE(reopened.has_value() && reopened->has_value());
  // The save and the backup stored the same content, so only the version shows that the backup's
  // row was opened.
  EXPECT_EQ((*reopened)->info().appVersion, "3");
  EXPECT_TRUE(readAll(**reopened) == second);

  // Closing the store lets go of the file; what the readers still need stays readable.
  auto last = store->openCurrent();
  ASSERT_TRUE(last.has_value() && last->has_value());
  // Closing must succeed while readers are still open, and the last one has not read a byte yet.
  ASSERT_TRUE(store->close().has_value());
  EXPECT_TRUE(readAll(**last) == second) << "closing lost an open copy";
}

TEST_F(StoreTest, OpenOnAnEmptyDatabaseGivesNone) {
  auto store = openStore();
  auto current = store->openCurrent();
  ASSERT_TRUE(current.has_value());
  EXPECT_FALSE(current->has_value());
  auto latest = store->openLatest();
  ASSERT_TRUE(latest.has_value());
  EXPECT_FALSE(latest->has_value());
}

// A save writes the document twice into the write-ahead log; the log must not keep those
// copies in the data folder until the program ends.
TEST_F(StoreTest, ASaveLeavesTheWriteAheadLogSmall) {
  auto store = openStore();
  // The save writes these 4 MiB twice and the backup once more, so about 12 MiB pass through the
  // log.
  const std::string doc = numberedDocument(4 * 1024 * 1024, 'w');
  ASSERT_TRUE(store->save(doc, "1").has_value());
  ASSERT_TRUE(store->backup(doc, "1").has_value());
  const auto wal = std::filesystem::path(dbPath().string() + "-wal");
  std::error_code ec;
  // Measured while the store is open, because SQLite normally deletes the log when the last
  // connection closes.
  const auto walBytes = std::filesystem::file_size(wal, ec);
  // A log that is not there counts as small. The error has to be tested first, since file_size
  // returns the largest possible value on failure.
  EXPECT_TRUE(ec || walBytes <= static_cast<std::uintmax_t>(kWalSizeLimitBytes))
      << walBytes << " bytes in the write-ahead log";
  EXPECT_EQ(store->current().value()->content, doc);
}

} // namespace
} // namespace quor::workspace
