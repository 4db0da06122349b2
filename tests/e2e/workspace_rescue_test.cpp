// The rescue commands of the built program on stores the program itself made: listing,
// exporting the bytes the restore route gives, restoring while the host runs, checking,
// and every way the commands refuse.

#include "support/child_process.hpp"
#include "support/raw_http.hpp"
#include "support/test_support.hpp"
#include "workspace/sqlite.hpp"
#include "workspace/store.hpp"
#include "json/reader.hpp"

#include <gtest/gtest.h>

#include <algorithm>
#include <csignal>
#include <thread>

namespace quor {
namespace {

using namespace std::chrono_literals;
namespace fs = std::filesystem;

// Three documents as an editor sends them, blanks and markup included, and what the
// restore route makes of the first.
constexpr const char *kDocA = R"({ "book" : "长夜 <一>", "n" : [1, 2] })";
// Blanks outside strings are dropped and the angle brackets become escapes. The raw literal keeps
// the backslashes as they are, so this is compared byte for byte.
constexpr const char *kDocACompact = R"({"book":"长夜 \u003c一\u003e","n":[1,2]})";
constexpr const char *kDocB = R"({"book":"晨光 & 暮色","chapters":[{"t":"第一章"}]})";
constexpr const char *kDocBCompact = R"({"book":"晨光 \u0026 暮色","chapters":[{"t":"第一章"}]})";
// Its line breaks are real ones, unlike the compact forms: 17 bytes as sent, 12 once compacted.
constexpr const char *kDocC = "{\n  \"book\": \"C\"\n}";

// A status of -1 means no run yet. A run that outlasts its time limit gets -1000, so neither can
// pass for a status the tests expect.
struct Outcome {
  int status = -1;
  std::string out, err;
};

// Tests either run the host and write through its routes, or fill the store directly when no host
// is needed. The rescue commands then run as separate processes on the same data folder.
class WorkspaceRescue : public ::testing::Test {
protected:
  fs::path dataDir() const { return dir_.path() / "data"; }
  fs::path dbPath() const { return dataDir() / workspace::kDatabaseFileName; }
  // A store made in the test's own process, for what the host need not make.
  std::unique_ptr<workspace::Store> openStore() {
    fs::create_directories(dataDir());
    auto store = workspace::Store::open(dbPath());
    EXPECT_TRUE(store) << store.error().text();
    return store ? std::move(*store) : nullptr;
  }
  std::string file(const std::string &name) const { return (dir_.path() / name).string(); }

  // The data folder is a parameter so that a test can pass it spelled differently from dataDir().
  std::map<std::string, std::string> env(const std::string &data) const {
    return {{"QUOR_PORT", std::to_string(port_)},
            {"QUOR_DATA_DIR", data},
            {"QUOR_WEB_DIR", file("web")},
            {"HOME", dir_.str()},
            {"PATH", "/usr/bin:/bin"},
            {"ASAN_OPTIONS", "detect_leaks=0"}};
  }

  // `quorvel workspace <args>` with `input` on its standard input.
  Outcome rescue(std::vector<std::string> args, const std::string &input = "",
                 std::optional<std::string> data = std::nullopt) {
    // Every run uses the same three files for input, output and errors, so the results are read
    // into strings before the next run replaces them.
    args.insert(args.begin(), "workspace");
    test::writeFile(file("in"), input);
    test::ChildProcess child(QUOR_BINARY, args, env(data.value_or(dataDir().string())), dir_.str(),
                             file("err"), file("out"), file("in"));
    Outcome r;
    r.status = child.wait(30s).value_or(-1000);
    r.out = test::readFile(file("out"));
    r.err = test::readFile(file("err"));
    return r;
  }

  // Returns nothing because FAIL() needs a void function; the same holds for the ASSERT in
  // write().
  void startHost() {
    host_ =
        std::make_unique<test::ChildProcess>(QUOR_BINARY, std::vector<std::string>{"--headless"},
                                             env(dataDir().string()), dir_.str(), file("host.err"));
    for (int i = 0; i < 500; ++i) {
      if (test::rawRequest(port_, "GET", "/api/health").status != 0)
        return;
      std::this_thread::sleep_for(10ms);
    }
    FAIL() << "the host did not answer";
  }
  // Exit status 0 shows an orderly end. What a test reads afterwards comes from a store no host
  // has open.
  void stopHost() {
    host_->signal(SIGTERM);
    EXPECT_EQ(host_->wait(10s), std::optional<int>(0));
  }

  // `doc` is spliced into the request as it stands, so its blanks and line breaks reach the host
  // unchanged.
  void write(const std::string &route, const std::string &doc) {
    auto r = test::rawRequest(port_, "POST", "/api/workspace/" + route, {},
                              std::string(R"({"appVersion":"1.0.9","workspace":)") + doc + "}");
    ASSERT_EQ(r.status, 200) << r.body;
  }

  // The `workspace` member of the latest route's answer, as the route wrote it.
  std::string latestWorkspace() {
    auto r = test::rawRequest(port_, "GET", "/api/workspace/latest");
    EXPECT_EQ(r.status, 200) << r.body;
    // Cuts the bytes out instead of parsing, since writing parsed JSON again could hide a
    // difference in spacing or escapes.
    const std::string key = ",\"workspace\":";
    auto at = r.body.find(key);
    if (at == std::string::npos || !r.body.ends_with("}\n"))
      return "<no workspace member: " + r.body + ">";
    // The 2 is the closing brace and line feed of the answer. For {"a":1,"workspace":{}} and its
    // line feed, 23 bytes, the key is at 6 and 13 long, leaving 23 - 6 - 13 - 2 = 2: the inner
    // braces.
    return r.body.substr(at + key.size(), r.body.size() - at - key.size() - 2);
  }

  // Gives a null value when the output does not parse, which a caller can catch with is_object().
  json::Json listing(const std::optional<std::string> &data = std::nullopt) {
    Outcome r = rescue({"list", "--json"}, "", data);
    EXPECT_EQ(r.status, 0) << r.err;
    auto j = json::parseFirstValue(r.out);
    EXPECT_TRUE(j && r.out.ends_with("}\n")) << r.out;
    return j ? *j : json::Json();
  }

  // The list runs from newest to oldest: after saving A and then B, index 0 is B and index 1 is A.
  std::string backupId(const json::Json &list, std::size_t newestFirst) {
    return std::to_string(list["backups"].at(newestFirst)["id"].get<std::int64_t>());
  }

  test::TempDir dir_;
  std::uint16_t port_ = test::freePort();
  std::unique_ptr<test::ChildProcess> host_;
};

TEST_F(WorkspaceRescue, ListsExportsAndChecksAStoreTheProgramMade) {
  startHost();
  write("save", kDocA);
  write("backup", kDocB);
  write("save", kDocC);
  const std::string routeBytes = latestWorkspace();

  // The data folder is named with blanks around it; the host trims them too.
  json::Json list = listing("  " + dataDir().string() + "  ");
  ASSERT_TRUE(list.is_object());
  // The path comes back without the blanks that were put around the folder.
  EXPECT_EQ(list["database"], dbPath().string());
  // The size is that of the text as sent, 17 bytes, not of the compact form the routes give.
  EXPECT_EQ(list["current"]["bytes"], std::string(kDocC).size());
  EXPECT_EQ(list["current"]["appVersion"], "1.0.9");
  // Three writes, three backups: a save also leaves a backup of what it stored.
  ASSERT_EQ(list["backups"].size(), 3u);
  // Starts at the largest value so that the first id passes; after that each id must be strictly
  // smaller, which rules out duplicates too.
  std::int64_t previous = INT64_MAX;
  for (const auto &b : list["backups"]) {
    EXPECT_LT(b["id"].get<std::int64_t>(), previous);
    previous = b["id"].get<std::int64_t>();
    EXPECT_TRUE(b["createdAt"].get<std::string>().ends_with("Z")) << b.dump();
    // For example 2025-03-01T16:09:10+08:00: 10 for the date, 1 between, 8 for the time and 6 for
    // the offset.
    EXPECT_EQ(b["localTime"].get<std::string>().size(), 25u) << b.dump(); // with its offset
  }
  EXPECT_EQ(list["backups"][1]["bytes"], std::string(kDocB).size());

  Outcome table = rescue({"list"});
  EXPECT_EQ(table.status, 0) << table.err;
  EXPECT_NE(table.out.find("当前"), std::string::npos) << table.out;
  // Index 2 is the oldest, the save of A. The blanks around the id keep it from matching part of a
  // longer number.
  EXPECT_NE(table.out.find(" " + backupId(list, 2) + "  "), std::string::npos) << table.out;

  // Running or not, export gives the route's bytes, without a line feed after them.
  Outcome running = rescue({"export"});
  EXPECT_EQ(running.status, 0) << running.err;
  EXPECT_EQ(running.out, routeBytes);
  stopHost();
  Outcome stopped = rescue({"export"});
  EXPECT_EQ(stopped.status, 0) << stopped.err;
  EXPECT_EQ(stopped.out, routeBytes);

  test::writeFile(file("old.json"), "an older export");
  // The target already holds other text, so this also covers replacing a file, with no temporary
  // one left beside it.
  Outcome toFile = rescue({"export", "--backup", backupId(list, 2), file("old.json")});
  EXPECT_EQ(toFile.status, 0) << toFile.err;
  EXPECT_EQ(test::readFile(file("old.json")), kDocACompact);
  EXPECT_FALSE(fs::exists(file("old.json.tmp")));

  Outcome check = rescue({"check"});
  EXPECT_EQ(check.status, 0) << check.err;
  EXPECT_NE(check.out.find("完好"), std::string::npos) << check.out;
}

TEST_F(WorkspaceRescue, RestoreWhileTheProgramRunsReachesItsNextLatest) {
  startHost();
  write("save", kDocA);
  write("save", kDocB);
  json::Json before = listing();
  const std::string idOfA = backupId(before, 1);

  // Any change here would show in the latest route, so a refusal has to leave B in place.
  Outcome declined = rescue({"restore", idOfA}, "n\n");
  EXPECT_EQ(declined.status, 1);
  EXPECT_NE(declined.err.find("已取消"), std::string::npos) << declined.err;
  EXPECT_EQ(latestWorkspace(), kDocBCompact);

  Outcome accepted = rescue({"restore", idOfA}, "y\n");
  EXPECT_EQ(accepted.status, 0) << accepted.err;
  // The question goes to the error stream, not to standard output.
  EXPECT_NE(accepted.err.find("确认恢复"), std::string::npos) << accepted.err;
  // The host has been running all along, so its route must pick up a change another process made
  // to the database.
  EXPECT_EQ(latestWorkspace(), kDocACompact);

  // The replaced copy is still a backup; the restored one is the newest.
  json::Json after = listing();
  ASSERT_EQ(after["backups"].size(), 3u);
  // The restored backup has the size of A as first sent, blanks included, so restoring does not
  // compact it.
  EXPECT_EQ(after["backups"][0]["bytes"], std::string(kDocA).size());
  EXPECT_EQ(after["backups"][1]["bytes"], std::string(kDocB).size());
  EXPECT_EQ(after["current"]["createdAt"], after["backups"][0]["createdAt"]);

  // Index 0 of the earlier list is B, whose id still holds after the restore. With --yes nothing
  // is asked, hence the empty error stream below.
  Outcome unasked = rescue({"restore", backupId(before, 0), "--yes"});
  EXPECT_EQ(unasked.status, 0) << unasked.err;
  EXPECT_EQ(unasked.err, "");
  EXPECT_EQ(latestWorkspace(), kDocBCompact);
  stopHost();
}

// The copy an editor's restore replaced is a snapshot the rescue commands reach by its id.
TEST_F(WorkspaceRescue, SnapshotsAreListedExportedAndRestored) {
  startHost();
  write("save", kDocA);
  write("save", kDocB);
  const std::string idOfA = backupId(listing(), 1);
  auto restored =
      test::rawRequest(port_, "POST", "/api/workspace/versions/b" + idOfA + "/restore", {}, "");
  // In this route a backup's id carries a "b" in front; the snapshots' own ids start with "s".
  ASSERT_EQ(restored.status, 200) << restored.body;
  EXPECT_EQ(latestWorkspace(), kDocACompact);

  json::Json list = listing();
  ASSERT_GE(list["snapshots"].size(), 2u) << list.dump();
  // A save across a 10-minute boundary may add a snapshot of the same second.
  auto restoreSnapshot = std::ranges::find_if(
      list["snapshots"], [](const json::Json &s) { return s["reason"] == "restore"; });
  // Looked up by its reason, not its place, because an extra snapshot may stand beside it.
  ASSERT_NE(restoreSnapshot, list["snapshots"].end()) << list.dump();
  const json::Json &replaced = *restoreSnapshot;
  EXPECT_EQ(replaced["bytes"], std::string(kDocB).size());
  EXPECT_EQ(list["snapshots"].back()["reason"], "tier"); // the first save
  const std::string id = replaced["id"].get<std::string>();
  ASSERT_TRUE(id.starts_with("s")) << id;

  Outcome table = rescue({"list"});
  EXPECT_NE(table.out.find(id + "  "), std::string::npos) << table.out;
  EXPECT_NE(table.out.find("恢复前\n"), std::string::npos) << table.out;
  Outcome exported = rescue({"export", "--backup", id});
  EXPECT_EQ(exported.status, 0) << exported.err;
  EXPECT_EQ(exported.out, kDocBCompact);

  Outcome undone = rescue({"restore", id, "--yes"});
  EXPECT_EQ(undone.status, 0) << undone.err;
  EXPECT_NE(undone.out.find("已把快照 " + id + " 设为当前副本"), std::string::npos) << undone.out;
  EXPECT_EQ(latestWorkspace(), kDocBCompact);
  stopHost();

  Outcome check = rescue({"check"});
  EXPECT_EQ(check.status, 0) << check.err;
  EXPECT_NE(check.out.find("个快照"), std::string::npos) << check.out;
}

TEST_F(WorkspaceRescue, CheckFindsCopiesThatAreNotJSONAndExportKeepsTheOldFile) {
  // The temporary store is destroyed at the end of this statement, before the database is opened
  // directly below.
  ASSERT_TRUE(openStore()->save(kDocA, "1.0.9"));
  {
    auto db = workspace::Database::open(dbPath());
    // Inserted with plain SQL, past the store, to plant a copy whose closing brace is missing.
    ASSERT_TRUE(db->exec("INSERT INTO workspace_backups(created_at, app_version, bytes, content)"
                         " VALUES('2025-03-01T08:09:10Z', 'x', 7, '{\"a\":1')"));
  }
  const std::string brokenId = std::to_string(listing()["backups"][0]["id"].get<std::int64_t>());
  Outcome check = rescue({"check"});
  EXPECT_EQ(check.status, 1);
  EXPECT_NE(check.err.find("备份 " + brokenId + " 不是一个 JSON 值"), std::string::npos)
      << check.err;

  test::writeFile(file("keep.json"), "keep me");
  Outcome exported = rescue({"export", "--backup", brokenId, file("keep.json")});
  EXPECT_EQ(exported.status, 1);
  // A refused export must leave the existing file alone, so the copy has to be judged before the
  // target is replaced.
  EXPECT_EQ(test::readFile(file("keep.json")), "keep me");
  EXPECT_FALSE(fs::exists(file("keep.json.tmp")));
}

TEST_F(WorkspaceRescue, CheckFailsOnADamagedFile) {
  {
    // The block closes the store before the file is read as bytes. Twenty documents of 3011 bytes,
    // each with its own letter, make the file large enough to damage in the middle.
    auto store = openStore();
    for (int n = 0; n < 20; ++n)
      ASSERT_TRUE(store->save("{\"text\":\"" + std::string(3000, 'a' + n) + "\"}", "v"));
  }
  std::string bytes = test::readFile(dbPath());
  // Keeps the range overwritten below, up to 36000, inside the file.
  ASSERT_GT(bytes.size(), 40000u);
  // Damage the middle of the file, leaving the header and the schema's page alone.
  for (std::size_t i = 20000; i < 36000; ++i)
    bytes[i] = static_cast<char>(i * 7);
  test::writeFile(dbPath(), bytes);
  Outcome check = rescue({"check"});
  EXPECT_EQ(check.status, 1) << check.out;
  // Only some message is asked for, since its wording depends on which damage is met first.
  EXPECT_FALSE(check.err.empty());
}

// What is on disk before the command runs: nothing, an empty data folder, a SQLite database with
// somebody else's table, or a store with one save.
enum class Setup { None, EmptyFolder, ForeignFile, OneSave };

struct FailureCase {
  const char *name;
  Setup setup;
  std::vector<std::string> args;
  // 1 when the command was understood but could not be done, 2 when the command line itself was
  // wrong.
  int status;
  const char *says; // on stderr
};

// The rows with status 2 run on a good store, so that only their arguments can be the reason for
// the failure.
const FailureCase kFailureCases[] = {
    {"NoDataFolder", Setup::None, {"list"}, 1, "找不到工作区数据库"},
    {"NoDatabase", Setup::EmptyFolder, {"export"}, 1, "找不到工作区数据库"},
    {"ForeignDatabase", Setup::ForeignFile, {"check"}, 1, "不是澄篇的工作区数据库"},
    {"RestoreUnknownId", Setup::OneSave, {"restore", "999", "--yes"}, 1, "没有编号为 999 的备份"},
    {"ExportUnknownId", Setup::OneSave, {"export", "--backup=999"}, 1, "没有编号为 999 的备份"},
    {"RestoreUnknownSnapshot",
     Setup::OneSave,
     {"restore", "s999", "--yes"},
     1,
     "没有编号为 s999 的快照"},
    {"NoCommand", Setup::OneSave, {}, 2, "缺少命令"},
    {"UnknownCommand", Setup::OneSave, {"frob"}, 2, "未知命令：frob"},
    {"RestoreWithoutId", Setup::OneSave, {"restore"}, 2, "restore 需要一个备份编号"},
    {"RestoreBadId", Setup::OneSave, {"restore", "0"}, 2, "编号必须是正整数或 s 开头的快照编号：0"},
    {"RestoreTwoIds", Setup::OneSave, {"restore", "1", "2"}, 2, "只接受一个编号"},
    {"ListUnknownFlag", Setup::OneSave, {"list", "--xml"}, 2, "list 不认识参数：--xml"},
    {"ExportBackupWithoutId",
     Setup::OneSave,
     {"export", "--backup"},
     2,
     "编号必须是正整数或 s 开头的快照编号"},
    {"ExportTwoFiles", Setup::OneSave, {"export", "a", "b"}, 2, "只接受一个文件"},
    {"CheckWithArgument", Setup::OneSave, {"check", "now"}, 2, "check 不接受参数"},
};

class RescueFailure : public WorkspaceRescue, public ::testing::WithParamInterface<FailureCase> {};

TEST_P(RescueFailure, SaysWhyInChineseAndChangesNothing) {
  const FailureCase &c = GetParam();
  if (c.setup != Setup::None)
    fs::create_directories(dataDir());
  if (c.setup == Setup::ForeignFile) {
    auto db = workspace::Database::open(dbPath());
    // In DELETE mode the whole content is in the main file, so comparing that file's bytes is
    // enough to see a change.
    ASSERT_TRUE(db->exec("PRAGMA journal_mode=DELETE; CREATE TABLE notes(x TEXT);"));
  }
  if (c.setup == Setup::OneSave) {
    ASSERT_TRUE(openStore()->save(kDocA, "1.0.9"));
  }
  // Read after the set-up has closed its database and before the command runs; a missing file
  // counts as empty.
  const std::string before = fs::exists(dbPath()) ? test::readFile(dbPath()) : "";

  Outcome r = rescue(c.args);
  EXPECT_EQ(r.status, c.status) << r.err;
  EXPECT_NE(r.err.find(c.says), std::string::npos) << r.err;
  EXPECT_TRUE(r.out.empty()) << r.out;
  // A command that finds no data folder must not create one.
  EXPECT_EQ(fs::exists(dataDir()), c.setup != Setup::None);
  EXPECT_EQ(fs::exists(dbPath()) ? test::readFile(dbPath()) : "", before);
}

// The names serve as test names, so they must be unique and made of letters, digits and
// underscores.
INSTANTIATE_TEST_SUITE_P(Cases, RescueFailure, ::testing::ValuesIn(kFailureCases),
                         [](const auto &info) { return std::string(info.param.name); });

// Another process holds the database: the command waits out the busy time-out, then
// fails with SQLite's words, and the store is as it was.
struct LockCase {
  const char *name;
  const char *hold; // the holder's statements
  std::vector<std::string> args;
};

// With a write-ahead log a writer does not block readers, so the first case needs exclusive
// locking to stop even `list`. The second takes just the write lock, enough to stop `restore`.
const LockCase kLockCases[] = {
    {"ReadersShutOut",
     "PRAGMA locking_mode=EXCLUSIVE; BEGIN EXCLUSIVE; "
     "UPDATE workspace_current SET app_version='held';",
     {"list"}},
    {"WriterWaiting",
     "BEGIN IMMEDIATE; UPDATE workspace_current SET app_version='held';",
     {"restore", "1", "--yes"}},
};

class RescueLocked : public WorkspaceRescue, public ::testing::WithParamInterface<LockCase> {};

TEST_P(RescueLocked, FailsAfterTheBusyTimeOut) {
  {
    // Closed at the end of this block, since an open connection here could keep the holder from
    // getting its lock.
    auto store = openStore();
    ASSERT_TRUE(store->save(kDocA, "1.0.9"));
    ASSERT_TRUE(store->save(kDocB, "1.0.9"));
  }
  {
    // Its transaction is never committed: closing the holder at the end of the block rolls the
    // 'held' update back.
    auto holder = workspace::Database::open(dbPath());
    ASSERT_TRUE(holder->exec(GetParam().hold));
    Outcome r = rescue(GetParam().args);
    EXPECT_EQ(r.status, 1);
    EXPECT_NE(r.err.find("database is locked"), std::string::npos) << r.err;
    EXPECT_NE(r.err.find("占用"), std::string::npos) << r.err;
  }
  auto store = workspace::Store::open(dbPath());
  // B is still current and the count still matches the two saves, so the failed command left
  // nothing behind.
  EXPECT_EQ((*(*store)->current())->content, kDocB);
  EXPECT_EQ((*store)->status()->count, 2);
}

INSTANTIATE_TEST_SUITE_P(Cases, RescueLocked, ::testing::ValuesIn(kLockCases),
                         [](const auto &info) { return std::string(info.param.name); });

TEST_F(WorkspaceRescue, HelpListsTheCommands) {
  // Started directly, because rescue() would put the word `workspace` in front.
  test::ChildProcess child(QUOR_BINARY, {"--help"}, env(dataDir().string()), dir_.str(),
                           file("err"), file("out"));
  EXPECT_EQ(child.wait(10s), std::optional<int>(0));
  for (const char *line : {"quorvel workspace list [--json]", "quorvel workspace restore ID"})
    EXPECT_NE(test::readFile(file("out")).find(line), std::string::npos) << line;
  Outcome help = rescue({"--help"});
  EXPECT_EQ(help.status, 0);
  EXPECT_NE(help.out.find("restore 编号 [--yes]"), std::string::npos) << help.out;
}

} // namespace
} // namespace quor
