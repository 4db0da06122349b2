// The version-history routes and the revision headers, through a real listener over a
// real SQLite file whose clock the test moves: the listing and its order, one version
// read back, restores that can be undone, and writes refused because another window saved.

#include "integration/workspace_routes_fixture.hpp"
#include "support/test_support.hpp"
#include "workspace/store.hpp"
#include "workspace/utc_time.hpp"

#include <gtest/gtest.h>

#include <ctime>
#include <string>
#include <vector>

namespace quor {
namespace {

using test::RawResponse;

const std::string kNoSuchVersion = "没有这个版本";
const std::string kChanged = "工作区已在别处更改";
const std::string kBadBody = "请求体不是合法 JSON";
constexpr std::time_t kStart = 1740787200; // 2025-03-01T00:00:00Z

// The message goes in unescaped, so it must hold no quote or backslash. The final newline belongs
// to the answer, and the tests compare whole bodies byte for byte.
std::string envelope(const std::string &message) {
  return "{\"error\":\"" + message + "\"}\n";
}

// The form the store stamps on a copy made that many seconds after kStart, so at(60) is
// 2025-03-01T00:01:00Z in whatever layout utcTimestamp uses.
std::string at(std::time_t offset) {
  return workspace::utcTimestamp(kStart + offset);
}

// Each test gets its own folder, database and listener. Tests write through the routes, move now_
// forward by hand and compare the answers with literal text, so ids, times and sizes are all
// predictable.
class VersionRoutes : public ::testing::Test {
protected:
  VersionRoutes() : store_(openStore()), routes_(store_.get()) {}

  std::unique_ptr<workspace::Store> openStore() {
    workspace::StoreOptions options;
    // Captures the fixture, not the time: every call reads now_ afresh, so adding to now_ between
    // requests dates the next write without reopening the store.
    options.clock = [this] { return now_; };
    auto s = workspace::Store::open(dir_.path() / workspace::kDatabaseFileName, options);
    // A gtest ASSERT cannot be used in a function that returns a value; an exception from the
    // fixture's constructor fails the test instead.
    if (!s)
      throw std::runtime_error(s.error().text());
    return std::move(*s);
  }

  RawResponse write(const std::string &route, const std::string &doc, const std::string &version,
                    std::vector<std::string> headers = {}) {
    // The document is pasted in as raw JSON, spacing included, which lets a test send text that is
    // not compact and check the size reported for it.
    return routes_.post("/api/workspace/" + route,
                        R"({"appVersion":")" + version + R"(","workspace":)" + doc + "}", headers);
  }
  RawResponse restore(const std::string &id, const std::string &body = "",
                      std::vector<std::string> headers = {}) {
    return routes_.post("/api/workspace/versions/" + id + "/restore", body, headers);
  }
  // The `workspace` member of the latest route's answer.
  std::string latestWorkspace() {
    auto r = routes_.get("/api/workspace/latest");
    EXPECT_EQ(r.status, 200) << r.body;
    auto member = r.body.find(",\"workspace\":");
    // 13 is the length of the searched text. What follows it still has the outer object's closing
    // brace and newline, so a workspace {"n":2} comes back as {"n":2}} and a line end, and the
    // tests expect exactly that.
    return member == std::string::npos ? r.body : r.body.substr(member + 13);
  }

  // The order of these members matters: openStore() uses dir_ and hands out a clock over now_, so
  // both must be built before store_, and routes_ needs the store. Destruction runs backwards, so
  // the folder goes last.
  test::TempDir dir_;
  std::time_t now_ = kStart;
  std::unique_ptr<workspace::Store> store_;
  test::RoutesOver routes_;
};

// Backups and snapshots are numbered separately, b1 to b3 and s1 to s2. The first write is 7
// bytes, {"n":1}, and the last 8, {"n":30}. At equal times the backup is listed before the
// snapshot, and only snapshots carry a reason.
TEST_F(VersionRoutes, ListsBackupsAndSnapshotsNewestFirst) {
  EXPECT_EQ(routes_.get("/api/workspace/versions").body, "{\"versions\":[]}\n");
  ASSERT_EQ(write("backup", R"({"n":1})", "a").status, 200); // kept as a snapshot too
  now_ += 60;
  ASSERT_EQ(write("save", R"({"n":2})", "b").status, 200); // a backup and a snapshot
  now_ += 60;
  ASSERT_EQ(write("save", R"({"n":30})", "c").status, 200); // the same 10-minute slot

  auto r = routes_.get("/api/workspace/versions");
  ASSERT_EQ(r.status, 200);
  EXPECT_EQ(r.header("Content-Type"), "application/json; charset=utf-8");
  // The save at 60 s gets a "tier" snapshot although s1 lies in the same ten minutes, so a
  // snapshot with reason "backup" does not use up the slot. The save at 120 s finds the slot taken
  // by s2 and adds only b3.
  EXPECT_EQ(r.body, R"({"versions":[)"
                    R"({"id":"b3","kind":"backup","createdAt":")" +
                        at(120) +
                        R"(","appVersion":"c","bytes":8},)"
                        R"({"id":"b2","kind":"backup","createdAt":")" +
                        at(60) +
                        R"(","appVersion":"b","bytes":7},)"
                        R"({"id":"s2","kind":"snapshot","createdAt":")" +
                        at(60) +
                        R"(","appVersion":"b","bytes":7,"reason":"tier"},)"
                        R"({"id":"b1","kind":"backup","createdAt":")" +
                        at(0) +
                        R"(","appVersion":"a","bytes":7},)"
                        R"({"id":"s1","kind":"snapshot","createdAt":")" +
                        at(0) +
                        R"(","appVersion":"a","bytes":7,"reason":"backup"}]})"
                        "\n");

  // With no body the restored copy keeps its own appVersion, "a". The copy it replaces, b3 with
  // "c" and 8 bytes, is kept as s3 and dated at the restore, 180 s, not at its own 120 s.
  now_ += 60;
  ASSERT_EQ(restore("b1").status, 200);
  auto after = routes_.get("/api/workspace/versions").body;
  EXPECT_TRUE(after.starts_with(R"({"versions":[)"
                                R"({"id":"b4","kind":"backup","createdAt":")" +
                                at(180) +
                                R"(","appVersion":"a","bytes":7},)"
                                R"({"id":"s3","kind":"snapshot","createdAt":")" +
                                at(180) +
                                R"(","appVersion":"c","bytes":8,"reason":"restore"},)"
                                R"({"id":"b3",)"))
      << after;
}

TEST_F(VersionRoutes, ReadsOneVersionAsLatestGivesIt) {
  const std::string pretty = "{\n  \"book\" : \"长夜 <一>\",\n  \"n\" : [ 1, 2 ]\n}";
  ASSERT_EQ(write("save", pretty, "1.0.9").status, 200);
  now_ += 600;
  ASSERT_EQ(write("save", R"({"n":2})", "1.1.0").status, 200);

  for (const std::string id : {"b1", "s1"}) {
    SCOPED_TRACE(id);
    auto r = routes_.get("/api/workspace/versions/" + id);
    ASSERT_EQ(r.status, 200) << r.body;
    EXPECT_FALSE(r.hasHeader("ETag")) << "an old copy is not the current one";
    EXPECT_EQ(r.body, R"({"appVersion":"1.0.9","bytes":)" + std::to_string(pretty.size()) +
                          R"(,"createdAt":")" + at(0) +
                          R"(","workspace":{"book":"长夜 \u003c一\u003e","n":[1,2]}})" + "\n");
  }

  // b3 and s9 are well formed but name nothing. The others break the form: unknown or upper-case
  // letter, zero, a sign, no digits, trailing text, an encoded space. Reading and restoring must
  // answer all of them alike.
  for (const std::string id : {"b3", "s9", "x1", "b0", "b-1", "b+1", "s", "b1a", "B1", "b%20"}) {
    SCOPED_TRACE(id);
    auto read = routes_.get("/api/workspace/versions/" + id);
    EXPECT_EQ(read.status, 404);
    EXPECT_EQ(read.body, envelope(kNoSuchVersion));
    auto restored = restore(id);
    EXPECT_EQ(restored.status, 404);
    EXPECT_EQ(restored.body, envelope(kNoSuchVersion));
  }
  // None of the refused restores may have replaced the current copy.
  EXPECT_EQ(latestWorkspace(), "{\"n\":2}}\n");
}

TEST_F(VersionRoutes, RestoreMakesTheCopyCurrentAndCanBeUndone) {
  ASSERT_EQ(write("save", R"({"n":1})", "1.0.8").status, 200);
  now_ += 60;
  ASSERT_EQ(write("save", R"({"n":2})", "1.0.9").status, 200);

  // Broken syntax, a value that is not an object, and an appVersion that is not a string all get
  // the same 400, although the last two parse as JSON.
  for (const std::string bad : {"{oops", "[1]", R"({"appVersion":7})"}) {
    auto refused = restore("b1", bad);
    EXPECT_EQ(refused.status, 400);
    EXPECT_EQ(refused.body, envelope(kBadBody));
  }
  EXPECT_EQ(latestWorkspace(), "{\"n\":2}}\n");

  now_ += 60;
  // A version in the body overrides the copy's own: b1 was saved by 1.0.8, yet the new current
  // copy reports 1.1.0 and the time of the restore.
  auto r = restore("b1", R"({"appVersion":"1.1.0"})");
  ASSERT_EQ(r.status, 200) << r.body;
  EXPECT_EQ(r.body, R"({"current":{"createdAt":")" + at(120) +
                        R"(","appVersion":"1.1.0","bytes":7},"ok":true})" + "\n");
  EXPECT_EQ(r.header("ETag"), "\"3\"");
  EXPECT_EQ(latestWorkspace(), "{\"n\":1}}\n");

  // The copy the restore replaced is the newest snapshot; restoring it undoes the restore.
  auto undo = restore("s2", " ");
  // The undo relies on the second save, 60 s after the first, having made no snapshot; that leaves
  // s2 for the copy the restore put aside. The blank body counts as no body.
  ASSERT_EQ(undo.status, 200) << undo.body;
  EXPECT_EQ(undo.header("ETag"), "\"4\"");
  EXPECT_EQ(latestWorkspace(), "{\"n\":2}}\n");
  // Two saves and two restores bring both the revision and the count to 4: an undo moves forward
  // and never takes a number back.
  auto status = routes_.get("/api/workspace/status");
  EXPECT_EQ(status.header("ETag"), "\"4\"");
  EXPECT_TRUE(status.body.starts_with("{\"count\":4,")) << status.body;
}

TEST_F(VersionRoutes, IfMatchRefusesAWriteOverACopyTheWriterHasNotSeen) {
  // Even the 404 carries a tag. "0" stands for no copy yet, so a first writer can also make its
  // save conditional.
  auto fresh = routes_.get("/api/workspace/latest");
  EXPECT_EQ(fresh.status, 404);
  EXPECT_EQ(fresh.header("ETag"), "\"0\"");
  auto first = write("save", R"({"n":1})", "v", {"If-Match: \"0\""});
  ASSERT_EQ(first.status, 200) << first.body;
  EXPECT_EQ(first.header("ETag"), "\"1\"");
  auto latest = routes_.get("/api/workspace/latest");
  EXPECT_EQ(latest.header("ETag"), "\"1\"");

  // Another window saves; the first one's tag is now stale.
  now_ += 600;
  // Without If-Match a save is accepted whatever the current revision is.
  auto other = write("save", R"({"n":2})", "v");
  ASSERT_EQ(other.status, 200);
  EXPECT_EQ(other.header("ETag"), "\"2\"");
  const std::string versions = routes_.get("/api/workspace/versions").body;

  // The current tag is "2". Refused are an older and a later number, an unquoted one, a weak tag,
  // the star, a list even though it contains "2", a negative, an empty tag, and twenty nines,
  // which overflow 64 bits.
  for (const std::string value : {"\"1\"", "\"3\"", "1", "W/\"2\"", "*", "\"2\", \"1\"", "\"-2\"",
                                  "\"\"", "\"99999999999999999999\""}) {
    SCOPED_TRACE(value);
    now_ += 600;
    const std::vector<std::string> header{"If-Match: " + value};
    // Both requests are sent before the first check, because the list is built whole before the
    // loop starts.
    for (const auto &r : {write("save", R"({"n":3})", "v", header), restore("b1", "", header)}) {
      EXPECT_EQ(r.status, 409);
      EXPECT_EQ(r.body, envelope(kChanged));
    }
  }
  // A write that got through would have added an entry with a later time, so an identical listing
  // shows that nothing was stored.
  EXPECT_EQ(routes_.get("/api/workspace/versions").body, versions) << "a refused write wrote";
  EXPECT_EQ(latestWorkspace(), "{\"n\":2}}\n");
  EXPECT_EQ(routes_.get("/api/workspace/latest").header("ETag"), "\"2\"");

  // Spaces around the tag are ignored; the quoted number inside must match exactly.
  auto current = write("save", R"({"n":3})", "v", {"If-Match:  \"2\" "});
  EXPECT_EQ(current.status, 200) << current.body;
  EXPECT_EQ(current.header("ETag"), "\"3\"");
  auto restored = restore("b1", "", {"If-Match: \"3\""});
  EXPECT_EQ(restored.status, 200) << restored.body;
  EXPECT_EQ(restored.header("ETag"), "\"4\"");
  // An explicit backup leaves the current copy, and so its revision, alone.
  auto backup = write("backup", R"({"n":5})", "v");
  EXPECT_FALSE(backup.hasHeader("ETag"));
  EXPECT_EQ(routes_.get("/api/workspace/status").header("ETag"), "\"4\"");
}

} // namespace
} // namespace quor
