// The workspace routes through a real listener over a real SQLite file: the document's
// exact bytes in and out, which copy is restored, the compacted embedding, the answers
// without a store, and the body limit.

#include "integration/workspace_routes_fixture.hpp"
#include "support/raw_http.hpp"
#include "support/test_support.hpp"
#include "workspace/store.hpp"

#include <gtest/gtest.h>

#include <chrono>
#include <future>
#include <memory>
#include <string>
#include <thread>

namespace quor {
namespace {

using test::rawRequest;
using test::RawResponse;
using test::RoutesOver;

// The tests compare these texts byte for byte. Save and backup word the same refusal differently,
// so several of them come in pairs.
const std::string kSaveUnavailable = "本地存储不可用";
const std::string kBackupsUnavailable = "本地备份库不可用";
const std::string kBadBody = "请求体不是合法 JSON";
const std::string kNoCopy = "还没有本地备份";
const std::string kSaveEmpty = "工作区内容为空";
const std::string kBackupEmpty = "备份内容为空";
const std::string kSaveTooLarge = "工作区超过 16MB，已跳过保存";
const std::string kNotObject = "工作区不是 JSON 对象";

// The message goes in without escaping, so this fits only texts free of quotes, backslashes and
// markup characters, as the constants above are.
std::string envelope(const std::string &message) {
  return "{\"error\":\"" + message + "\"}\n";
}

// A pretty-printed document of at least `size` bytes and its compacted form: chapters
// with blanks, escapes, markup, U+2028 and curly quotes (0xE2 that is not a separator).
struct LargeDocument {
  std::string stored, compacted;
};
LargeDocument largeDocument(std::size_t size) {
  const std::string sep = "\xE2\x80\xA8";
  LargeDocument d{"{\n  \"chapters\" : [\n", "{\"chapters\":["};
  for (int k = 0; d.stored.size() < size; ++k) {
    const std::string n = std::to_string(k);
    d.stored += "    { \"id\" : " + n + ", \"text\" : \"第" + n + "章 <b>“夜” & 风</b>" + sep +
                "\\n\\u00e9\" },\n";
    d.compacted += "{\"id\":" + n + ",\"text\":\"第" + n +
                   "章 \\u003cb\\u003e“夜” \\u0026 风\\u003c/b\\u003e\\u2028\\n\\u00e9\"},";
  }
  // Each chapter ends in a comma, so a last element without one is needed to make the array valid
  // JSON.
  d.stored += "    null\n  ]\n}\n";
  d.compacted += "null]}";
  return d;
}

// The members stand in the order the answers use. The version is copied without escaping, so this
// serves only for versions that need none.
std::string infoText(const workspace::BackupInfo &info) {
  return "{\"createdAt\":\"" + info.createdAt + "\",\"appVersion\":\"" + info.appVersion +
         "\",\"bytes\":" + std::to_string(info.bytes) + "}";
}

class WorkspaceRoutes : public ::testing::Test {
protected:
  WorkspaceRoutes() : store_(openStore()), routes_(store_.get()) {}

  // Null would make the routes answer as they do without a store, so a failed open throws instead.
  // gtest reports an exception from a fixture's constructor as a failure of the test.
  std::unique_ptr<workspace::Store> openStore() {
    auto s = workspace::Store::open(dir_.path() / workspace::kDatabaseFileName);
    if (!s)
      throw std::runtime_error(s.error().text());
    return std::move(*s);
  }
  // The outer value is the store's success, the inner one the copy itself. value() throws if
  // either is absent, which ends the test with a failure.
  workspace::BackupInfo currentInfo() { return store_->currentInfo().value().value(); }
  workspace::BackupInfo latestInfo() { return store_->status().value().latest.value(); }
  std::int64_t count() { return store_->status().value().count; }

  // The order of these members matters: they are built from top to bottom and destroyed in
  // reverse. The server goes before the store it points to, and the store before the directory
  // that holds its file.
  test::TempDir dir_;
  std::unique_ptr<workspace::Store> store_;
  RoutesOver routes_;
};

TEST_F(WorkspaceRoutes, SaveStoresTheMemberAsSentAndCountsItsBytes) {
  // White space, escapes and non-ASCII text inside the document must survive untouched.
  const std::string doc = "{ \"title\" : \"\\u4e66\\/名\",\n\t\"chapters\" : [ 1 , 2.50 ] }";
  // The document stands between two other members, so its end has to be found inside the body. The
  // unknown member "extra" is ignored.
  auto r = routes_.post("/api/workspace/save",
                        "{\"appVersion\":\"1.0.9\",\"workspace\":" + doc + ",\"extra\":[1]}");
  ASSERT_EQ(r.status, 200) << r.body;
  EXPECT_EQ(r.header("Content-Type"), "application/json; charset=utf-8");
  auto info = currentInfo();
  // Counts the document alone, not the body around it.
  EXPECT_EQ(info.bytes, static_cast<std::int64_t>(doc.size()));
  EXPECT_EQ(info.appVersion, "1.0.9");
  EXPECT_EQ(r.body, "{\"current\":" + infoText(info) + ",\"ok\":true}\n");
  EXPECT_EQ(store_->current().value()->content, doc);
  // latest() reads the backups, so this shows that the save also wrote a backup row.
  EXPECT_EQ(store_->latest().value()->content, doc);

  auto b = routes_.post("/api/workspace/backup", "{\"workspace\":" + doc + "}");
  ASSERT_EQ(b.status, 200) << b.body;
  EXPECT_EQ(b.body, "{\"latest\":" + infoText(latestInfo()) + ",\"ok\":true}\n");
  // This body had no appVersion, which is stored as an empty text and not refused.
  EXPECT_EQ(latestInfo().appVersion, "");
  // One row comes from the save and one from the backup.
  EXPECT_EQ(count(), 2);
}

TEST_F(WorkspaceRoutes, WriteBodiesAndTheirAnswers) {
  struct Case {
    std::string name, body;
    int status;
    std::string saveError, backupError; // empty: stored
    std::string storedVersion = {};
  };
  // A missing workspace and a null body count as empty, while an explicit null is a value that is
  // not an object. Broken JSON outweighs a good document: {"workspace":{},"x":tru} is refused
  // although its document was complete.
  const std::vector<Case> cases = {
      {"workspace missing", R"({"appVersion":"1"})", 400, kSaveEmpty, kBackupEmpty},
      {"null body", " null ", 400, kSaveEmpty, kBackupEmpty},
      {"workspace array", R"({"workspace":[{}]})", 400, kNotObject, kNotObject},
      {"workspace number", R"({"workspace":12})", 400, kNotObject, kNotObject},
      {"workspace text", R"({"workspace":"{}"})", 400, kNotObject, kNotObject},
      {"workspace null", R"({"workspace":null})", 400, kNotObject, kNotObject},
      {"cut short", R"({"workspace":{"a":1})", 400, kBadBody, kBadBody},
      {"not JSON", "workspace=1", 400, kBadBody, kBadBody},
      {"empty body", "", 400, kBadBody, kBadBody},
      {"array body", R"([{"workspace":{}}])", 400, kBadBody, kBadBody},
      {"appVersion of the wrong type", R"({"workspace":{},"appVersion":7})", 400, kBadBody,
       kBadBody},
      {"bad member after the document", R"({"workspace":{},"x":tru})", 400, kBadBody, kBadBody},
      // Only the first value is read; names match exactly, else case-insensitively, and
      // the last match wins.
      {"trailing bytes after the object", R"({"workspace":{},"appVersion":"v"} garbage)", 200, "",
       "", "v"},
      {"names in another case", R"({"WorkSpace":{},"APPVERSION":"v2"})", 200, "", "", "v2"},
      {"last duplicate wins", R"({"workspace":[],"workspace":{},"appVersion":null})", 200, "", "",
       ""},
  };
  // The cases share one store, so the rows add up: three accepted bodies, each sent to both
  // routes, leave 6. That is far below the number at which old rows are pruned, so each accepted
  // write raises the count by one.
  std::int64_t stored = 0;
  for (const auto &c : cases) {
    SCOPED_TRACE(c.name);
    for (bool save : {true, false}) {
      auto r = routes_.post(save ? "/api/workspace/save" : "/api/workspace/backup", c.body);
      EXPECT_EQ(r.status, c.status) << r.body;
      const std::string &error = save ? c.saveError : c.backupError;
      // An empty error text marks a body that must be stored.
      if (!error.empty()) {
        EXPECT_EQ(r.body, envelope(error));
        EXPECT_EQ(count(), stored) << "a refused body wrote a row";
        continue;
      }
      ++stored;
      EXPECT_EQ(count(), stored);
      // Either route adds one backup row, so latest() shows the write just made, whichever route
      // took it.
      EXPECT_EQ(latestInfo().appVersion, c.storedVersion);
      EXPECT_EQ(store_->latest().value()->content, "{}");
    }
  }
}

// Having no copy is a normal state for status, which answers 200 with nulls, but a 404 for latest,
// which has nothing to send.
TEST_F(WorkspaceRoutes, StatusAndLatestOnAFreshStore) {
  auto status = routes_.get("/api/workspace/status");
  EXPECT_EQ(status.status, 200);
  EXPECT_EQ(status.body, "{\"count\":0,\"current\":null,\"enabled\":true,\"latest\":null}\n");
  auto latest = routes_.get("/api/workspace/latest");
  EXPECT_EQ(latest.status, 404);
  EXPECT_EQ(latest.body, envelope(kNoCopy));
}

TEST_F(WorkspaceRoutes, LatestPrefersTheCurrentCopyOverANewerBackup) {
  // Cuts the answer down to what follows ,"workspace": which is 13 bytes long. The closing brace
  // of the answer and its newline remain, hence the second brace in {"n":1}} below. A body without
  // that member comes back whole, so the failed comparison shows it.
  auto latestWorkspace = [&] {
    auto r = routes_.get("/api/workspace/latest");
    EXPECT_EQ(r.status, 200) << r.body;
    auto at = r.body.find(",\"workspace\":");
    return at == std::string::npos ? r.body : r.body.substr(at + 13);
  };
  ASSERT_EQ(
      routes_.post("/api/workspace/backup", R"({"workspace":{"n":1},"appVersion":"a"})").status,
      200);
  EXPECT_EQ(latestWorkspace(), "{\"n\":1}}\n"); // no current copy yet: the newest backup

  ASSERT_EQ(routes_.post("/api/workspace/save", R"({"workspace":{"n":2},"appVersion":"b"})").status,
            200);
  // Taken before the next backup, which must leave the current copy alone; the status is later
  // compared with this.
  auto saved = currentInfo();
  ASSERT_EQ(
      routes_.post("/api/workspace/backup", R"({"workspace":{"n":3},"appVersion":"c"})").status,
      200);
  EXPECT_EQ(latestWorkspace(), "{\"n\":2}}\n");

  auto status = routes_.get("/api/workspace/status");
  EXPECT_EQ(status.status, 200);
  // Three writes, three rows, as the save of version b added one of its own. The current copy is
  // still b while the newest backup is c.
  EXPECT_EQ(status.body, "{\"count\":3,\"current\":" + infoText(saved) +
                             ",\"enabled\":true,\"latest\":" + infoText(latestInfo()) + "}\n");
  EXPECT_EQ(latestInfo().appVersion, "c");
}

TEST_F(WorkspaceRoutes, LatestEmbedsTheDocumentCompactedWithTheWritersEscapes) {
  struct Case {
    std::string name, stored;
    int status;
    std::string workspace; // the embedded value, or the error message
  };
  const std::string sep = "\xE2\x80\xA8";       // U+2028
  const std::string ideoSpace = "\xE3\x80\x80"; // U+3000, a blank to the store, not to JSON
  // The store takes {"a": oops} on save, so that fault comes to light only when the copy is read.
  // In the invalid UTF-8 case the string ends in E2 80, the first two bytes of U+2028 without the
  // third; they must pass through and not be taken for a separator.
  const std::vector<Case> cases = {
      {"white space and escapes",
       "{\n  \"a\" : [ 1 , { \"b\" : \"x <i> & y\" } ],\r\n\t\"c\":\"" + sep + " \\u00e9 \\\"\" }",
       200, R"({"a":[1,{"b":"x \u003ci\u003e \u0026 y"}],"c":"\u2028 \u00e9 \""})"},
      {"Unicode blanks around the object", ideoSpace + " {\"a\": 1}\xC2\xA0" + ideoSpace, 200,
       R"({"a":1})"},
      {"invalid UTF-8 kept as it is", "{\"a\":\"\xFF\xFE <\xE2\x80\"}", 200,
       "{\"a\":\"\xFF\xFE \\u003c\xE2\x80\"}"},
      {"not JSON after its first brace", "{\"a\": oops}", 500, ""},
  };
  for (const auto &c : cases) {
    SCOPED_TRACE(c.name);
    // The version carries a < so that its escaping in the answer is tested along with the
    // document's.
    ASSERT_TRUE(store_->save(c.stored, "1.0.9<").has_value());
    auto r = routes_.get("/api/workspace/latest");
    EXPECT_EQ(r.status, c.status);
    EXPECT_EQ(r.header("Content-Type"), "application/json; charset=utf-8");
    if (c.status != 200) {
      // The broken copy is reported as a failure, never as an empty success.
      EXPECT_TRUE(r.body.starts_with("{\"error\":\"")) << r.body;
      EXPECT_EQ(store_->current().value()->content, c.stored) << "the copy must stay as it is";
      continue;
    }
    // "bytes" is the length of the copy as stored, not of the compacted text that is sent.
    auto info = currentInfo();
    EXPECT_EQ(r.body,
              "{\"appVersion\":\"1.0.9\\u003c\",\"bytes\":" + std::to_string(c.stored.size()) +
                  ",\"createdAt\":\"" + info.createdAt + "\",\"workspace\":" + c.workspace + "}\n");
  }
}

// Documents of many pieces come back whole and exact, with their length in the head;
// one that breaks near its end still fails before anything else is sent.
TEST_F(WorkspaceRoutes, LatestOfAMultiMegabyteDocument) {
  const auto doc = largeDocument(3 * 1024 * 1024);
  ASSERT_TRUE(store_->save(doc.stored, "1.0.9").has_value());
  auto r = routes_.get("/api/workspace/latest");
  ASSERT_EQ(r.status, 200);
  EXPECT_EQ(r.header("Content-Length"), std::to_string(r.body.size()));
  const std::string want =
      "{\"appVersion\":\"1.0.9\",\"bytes\":" + std::to_string(doc.stored.size()) +
      ",\"createdAt\":\"" + currentInfo().createdAt + "\",\"workspace\":" + doc.compacted + "}\n";
  // Compared with == inside EXPECT_TRUE, since EXPECT_EQ would print megabytes of text on a
  // failure.
  EXPECT_TRUE(r.body == want) << "the answer differs from the compacted document (" << r.body.size()
                              << " bytes, " << want.size() << " expected)";

  // Written straight into the file, past the store's own check.
  std::string broken = doc.stored;
  // Cuts off the last four bytes, a bracket, a newline, a brace and a newline. Neither the array
  // nor the object is closed then, and the fault comes after three megabytes of good JSON.
  broken.resize(broken.size() - 4);
  {
    auto db = workspace::Database::open(dir_.path() / workspace::kDatabaseFileName).value();
    // Sets only the content: the length and the compact flag stay as the save left them. The flag
    // is 0 for this spaced document, so the copy is not one to be sent as stored.
    auto stmt = db.prepare("UPDATE workspace_current SET content=? WHERE id=1").value();
    ASSERT_TRUE(stmt.bindText(1, broken).has_value());
    ASSERT_TRUE(stmt.run().has_value());
  }
  auto failed = routes_.get("/api/workspace/latest");
  EXPECT_EQ(failed.status, 500);
  EXPECT_EQ(failed.header("Content-Type"), "application/json; charset=utf-8");
  // The middle of the message tells what was wrong with the JSON, so only its fixed start and its
  // end are checked.
  EXPECT_TRUE(failed.body.starts_with("{\"error\":\"本地保存的工作区不是合法 JSON：") &&
              failed.body.ends_with("\"}\n"))
      << failed.body.substr(0, 300);
}

// A copy stored in the answer's own form is sent as stored, any other compacted; the
// answer is the same either way. A copy stored before the form was noted (its flag
// cleared by hand, as the migration leaves old rows) gets the note on its first restore,
// and only that copy: a save in between keeps the new copy's own flag.
TEST_F(WorkspaceRoutes, LatestSendsACopyInItsOwnFormAsStored) {
  const auto large = largeDocument(2 * 1024 * 1024);
  struct Case {
    std::string name, stored, workspace;
  };
  const std::vector<Case> cases = {
      {"compact", R"({"a":[1,{"b":"\u003c \u2028"}]})", R"({"a":[1,{"b":"\u003c \u2028"}]})"},
      {"spaced", "{ \"a\": 1 }", R"({"a":1})"},
      {"markup to escape", R"({"a":"<&>"})", R"({"a":"\u003c\u0026\u003e"})"},
      {"as long as its compacted form", "{\"a\":[     \"<\"]}", R"({"a":["\u003c"]})"},
      {"compact, of many pieces", large.compacted, large.compacted},
  };
  // Gives 1 for a copy in the answer's form, 0 for any other and -1 for unknown. Without IFNULL a
  // NULL would read as 0, and unknown would look like not compact.
  auto flag = [&] {
    auto db = workspace::Database::open(dir_.path() / workspace::kDatabaseFileName).value();
    auto stmt = db.prepare("SELECT IFNULL(compact, -1) FROM workspace_current").value();
    EXPECT_TRUE(stmt.step().value_or(false));
    return stmt.columnInt64(0);
  };
  auto forgetFlag = [&] {
    auto db = workspace::Database::open(dir_.path() / workspace::kDatabaseFileName).value();
    ASSERT_TRUE(db.exec("UPDATE workspace_current SET compact=NULL").has_value());
  };
  for (const auto &c : cases) {
    SCOPED_TRACE(c.name);
    // A document equal to its expected answer is already in that form.
    const std::int64_t compact = c.stored == c.workspace ? 1 : 0;
    ASSERT_TRUE(store_->save(c.stored, "v").has_value());
    EXPECT_EQ(flag(), compact);
    const std::string want = "{\"appVersion\":\"v\",\"bytes\":" + std::to_string(c.stored.size()) +
                             ",\"createdAt\":\"" + currentInfo().createdAt +
                             "\",\"workspace\":" + c.workspace + "}\n";
    // The first pass uses the flag set by the save, the second clears it, and the third uses what
    // the second request noted. The flag is read after each request, so in the second pass only
    // the request itself can have put it back.
    for (bool noted : {true, false, true}) {
      if (!noted)
        forgetFlag();
      auto r = routes_.get("/api/workspace/latest");
      ASSERT_EQ(r.status, 200);
      EXPECT_EQ(r.header("Content-Length"), std::to_string(want.size()));
      EXPECT_TRUE(r.body == want) << r.body.substr(0, 200);
      EXPECT_EQ(flag(), compact) << "after a restore with the flag " << (noted ? "set" : "unknown");
    }
  }

  // An unknown flag is noted for the copy that was read, not for one saved since.
  ASSERT_TRUE(store_->save("{ }", "v").has_value());
  forgetFlag();
  // This handle stands for the copy { }, whose form is now unknown. The next save replaces that
  // copy with {}, which is compact and gets the flag 1.
  auto copy = store_->openCurrent().value();
  ASSERT_TRUE(copy.has_value());
  EXPECT_FALSE(copy->compactForm().has_value());
  ASSERT_TRUE(store_->save("{}", "v").has_value());
  // The note is true of { } but not of {}. The call succeeds, yet it must leave the newer copy
  // alone; a 0 below would mean that the note had landed on it.
  ASSERT_TRUE(copy->noteCompactForm(false).has_value());
  EXPECT_EQ(flag(), 1);
}

// A client that stops reading halfway through a restore holds up no save, and still
// gets the whole copy it asked for once it reads on.
TEST_F(WorkspaceRoutes, ASlowReaderGetsItsWholeCopyWhileASaveCompletes) {
  // The 4096 bytes left free hold the overshoot of the last chapter and the tail, so the document
  // stays within the 16 MiB a workspace may have.
  const auto doc = largeDocument(16 * 1024 * 1024 - 4096);
  ASSERT_TRUE(store_->save(doc.stored, "old").has_value());
  // Read now, because the save below replaces the current copy and its time.
  const auto info = currentInfo();

  // Sending and reading are separate steps here, so the answer can be left unread in between.
  test::RawConnection reader(routes_.port());
  reader.send("GET /api/workspace/latest HTTP/1.1\r\nHost: 127.0.0.1:" +
              std::to_string(routes_.port()) + "\r\nConnection: close\r\n\r\n");
  std::this_thread::sleep_for(std::chrono::milliseconds(300)); // the socket buffers fill

  // Runs on a thread of its own so that the wait for it can have a limit.
  auto save = std::async(std::launch::async, [&] {
    return routes_.post("/api/workspace/save", R"({"workspace":{"n":2},"appVersion":"new"})");
  });
  const bool saved = save.wait_for(std::chrono::seconds(20)) == std::future_status::ready;
  // Recorded but not asserted. Returning here would destroy the std::async future first, which
  // waits for the save while the reader is still open and unread. Reading on lets a save that was
  // held up finish.
  EXPECT_TRUE(saved) << "the save waited for the reader";

  auto r = reader.read();
  ASSERT_EQ(r.status, 200);
  // The version, length, time and document must all belong to the old copy, although the store
  // holds the new one by now.
  const std::string want =
      "{\"appVersion\":\"old\",\"bytes\":" + std::to_string(doc.stored.size()) +
      ",\"createdAt\":\"" + info.createdAt + "\",\"workspace\":" + doc.compacted + "}\n";
  EXPECT_TRUE(r.body == want) << r.body.size() << " bytes, " << want.size() << " expected";
  EXPECT_EQ(save.get().status, 200);
  EXPECT_EQ(store_->current().value()->content, "{\"n\":2}");
}

TEST(WorkspaceRoutesWithoutStore, EveryRouteAnswers503BeforeReadingTheBody) {
  RoutesOver routes(nullptr);
  struct Case {
    RawResponse answer;
    std::string message;
  };
  // The requests are sent while this table is built. Bodies that are not JSON get the same 503 as
  // a good one and not the 400 for a bad body, which shows that the store is checked first.
  const std::vector<Case> cases = {
      {routes.post("/api/workspace/save", "{not json"), kSaveUnavailable},
      {routes.post("/api/workspace/save", R"({"workspace":{}})"), kSaveUnavailable},
      {routes.post("/api/workspace/backup", "{not json"), kBackupsUnavailable},
      {routes.get("/api/workspace/status"), kBackupsUnavailable},
      {routes.get("/api/workspace/latest"), kBackupsUnavailable},
      {routes.get("/api/workspace/versions"), kBackupsUnavailable},
      {routes.get("/api/workspace/versions/b1"), kBackupsUnavailable},
      {routes.post("/api/workspace/versions/b1/restore", "{not json"), kBackupsUnavailable},
  };
  for (const auto &c : cases) {
    EXPECT_EQ(c.answer.status, 503);
    EXPECT_EQ(c.answer.body, envelope(c.message));
  }
}

TEST_F(WorkspaceRoutes, DocumentAndBodyLimits) {
  constexpr std::size_t kMiB = 1024 * 1024;
  // An object of exactly `size` bytes.
  auto document = [](std::size_t size) {
    std::string d = "{\"t\":\"";
    d.append(size - d.size() - 2, 'x');
    d.append("\"}");
    return d;
  };
  auto bodyWith = [](const std::string &doc) { return "{\"workspace\":" + doc + "}"; };

  // The limit includes its own value and applies to the document: exactly 16 MiB is stored,
  // although the member name and braces make the body 14 bytes longer.
  auto largest = routes_.post("/api/workspace/save", bodyWith(document(16 * kMiB)));
  EXPECT_EQ(largest.status, 200) << largest.body.substr(0, 200);
  EXPECT_EQ(currentInfo().bytes, static_cast<std::int64_t>(16 * kMiB));

  auto tooLarge = routes_.post("/api/workspace/save", bodyWith(document(16 * kMiB + 1)));
  EXPECT_EQ(tooLarge.status, 400);
  EXPECT_EQ(tooLarge.body, envelope(kSaveTooLarge));

  // This body is still below the body limit, so it is read whole and refused for its size, not as
  // broken JSON.
  auto seventeen = routes_.post("/api/workspace/save", bodyWith(document(17 * kMiB)));
  EXPECT_EQ(seventeen.body, envelope(kSaveTooLarge));

  // The body limit is 20 MiB: JSON that runs past it is refused as malformed, while an
  // object that ends inside it stands even when more bytes follow.
  std::string pastLimit = bodyWith(document(20 * kMiB));
  // The wrapper adds 14 bytes to a document of 20 MiB, so the closing quote and both closing
  // braces lie beyond the limit and what is read ends inside the string.
  ASSERT_GT(pastLimit.size(), 20 * kMiB);
  auto refused = routes_.post("/api/workspace/save", pastLimit);
  EXPECT_EQ(refused.status, 400);
  EXPECT_EQ(refused.body, envelope(kBadBody));

  std::string small = bodyWith("{\"small\":true}");
  // The whole body is 20 MiB and 4096 bytes, but its object ends within the first few, and reading
  // stops at the end of the first value.
  std::string padded = small + std::string(20 * kMiB - small.size() + 4096, ' ');
  auto kept = routes_.post("/api/workspace/save", padded);
  EXPECT_EQ(kept.status, 200) << kept.body;
  EXPECT_EQ(store_->current().value()->content, "{\"small\":true}");
  // Two of the five saves were stored, the largest and the small one; the three refused bodies
  // added no row.
  EXPECT_EQ(count(), 2);
}

} // namespace
} // namespace quor
