// The real program's workspace saves when the disk fails it: a file-size limit that stops
// a large save half-way (the disk filling up), and the database file deleted, replaced or
// made read-only while the program runs. The author's earlier copies stay as they were,
// a save that did not land is never answered as saved, and later saves land in the file
// the next run reads.

#include "support/child_process.hpp"
#include "support/json_answer.hpp"
#include "support/raw_http.hpp"
#include "support/test_support.hpp"
#include "workspace/store.hpp"
#include "json/reader.hpp"

#include <gtest/gtest.h>

#include <csignal>
#include <thread>

namespace quor {
namespace {

using namespace std::chrono_literals;
namespace fs = std::filesystem;

// A document of about `bytes` bytes that the restore route gives back exactly as sent
// (compact, nothing it would escape).
std::string document(const std::string &name, std::size_t bytes) {
  std::string doc = R"({"book":")" + name + R"(","text":")";
  doc.append(bytes > doc.size() + 2 ? bytes - doc.size() - 2 : 0, 'x');
  return doc + "\"}";
}

class WorkspaceFaults : public ::testing::Test {
protected:
  fs::path dataDir() const { return dir_.path() / "data"; }
  fs::path dbPath() const { return dataDir() / workspace::kDatabaseFileName; }
  std::string file(const std::string &name) const { return (dir_.path() / name).string(); }

  // The program, headless; with `fileLimitKiB`, under a file-size limit whose breach fails
  // the write (EFBIG) instead of killing the process, as a full disk does.
  void startHost(std::optional<int> fileLimitKiB = std::nullopt) {
    std::map<std::string, std::string> env = {{"QUOR_PORT", std::to_string(port_)},
                                              {"QUOR_DATA_DIR", dataDir().string()},
                                              {"QUOR_WEB_DIR", file("web")},
                                              {"HOME", dir_.str()},
                                              {"PATH", "/usr/bin:/bin"},
                                              {"ASAN_OPTIONS", "detect_leaks=0"}};
    std::string program = QUOR_BINARY;
    std::vector<std::string> args = {"--headless"};
    if (fileLimitKiB) {
      program = "/bin/bash";
      args = {"-c",
              "trap '' XFSZ; ulimit -f " + std::to_string(*fileLimitKiB) +
                  " && exec \"$0\" --headless",
              QUOR_BINARY};
    }
    host_ = std::make_unique<test::ChildProcess>(program, args, env, dir_.str(), file("host.err"));
    for (int i = 0; i < 1000; ++i) {
      if (test::rawRequest(port_, "GET", "/api/health").status != 0)
        return;
      std::this_thread::sleep_for(10ms);
    }
    FAIL() << "the program did not answer: " << test::readFile(file("host.err"));
  }
  void stopHost() {
    host_->signal(SIGTERM);
    EXPECT_EQ(host_->wait(20s), std::optional<int>(0)) << test::readFile(file("host.err"));
    host_.reset();
  }

  test::RawResponse save(const std::string &doc) {
    return test::rawRequest(port_, "POST", "/api/workspace/save", {},
                            R"({"appVersion":"1.0.9","workspace":)" + doc + "}");
  }
  void saveOk(const std::string &doc) {
    auto r = save(doc);
    ASSERT_EQ(r.status, 200) << r.body;
  }
  // The workspace the restore route gives.
  std::string restored() {
    auto r = test::rawRequest(port_, "GET", "/api/workspace/latest");
    const std::string key = ",\"workspace\":";
    auto at = r.body.find(key);
    if (r.status != 200 || at == std::string::npos || !r.body.ends_with("}\n"))
      return "<" + std::to_string(r.status) + ": " + r.body.substr(0, 200) + ">";
    return r.body.substr(at + key.size(), r.body.size() - at - key.size() - 2);
  }

  // What the file holds, read after the program ended: the current copy, then the
  // backups oldest first.
  std::vector<std::string> storedCopies() {
    auto store = workspace::Store::openExisting(dbPath());
    EXPECT_TRUE(store) << store.error().text();
    if (!store)
      return {};
    std::vector<std::string> out;
    auto current = (*store)->current();
    out.push_back(current && *current ? (*current)->content : "<no current copy>");
    auto list = (*store)->backups();
    EXPECT_TRUE(list);
    for (auto it = list->rbegin(); it != list->rend(); ++it) {
      auto copy = (*store)->backupById(it->id);
      out.push_back(copy && *copy ? (*copy)->content : "<unreadable>");
    }
    EXPECT_EQ((*store)->integrityProblems().value_or(std::vector<std::string>{"failed"}),
              std::vector<std::string>{});
    return out;
  }

  test::TempDir dir_;
  std::uint16_t port_ = test::freePort();
  std::unique_ptr<test::ChildProcess> host_;
};

TEST_F(WorkspaceFaults, ADiskThatFillsUpDuringASaveKeepsEveryEarlierCopy) {
  const std::string a = document("第一版", 200 * 1024), b = document("第二版", 300 * 1024);
  const std::string huge = document("巨著", 6 * 1024 * 1024), c = document("第三版", 1024);
  startHost(4 * 1024); // files of at most 4 MiB: the huge save cannot fit
  saveOk(a);
  saveOk(b);
  for (int attempt = 0; attempt < 2; ++attempt) {
    SCOPED_TRACE(attempt);
    auto refused = save(huge);
    EXPECT_EQ(refused.status, 400) << refused.body;
    const std::string error = test::errorOf(refused);
    EXPECT_TRUE(error.starts_with("读写工作区数据库时磁盘出错（") ||
                error.starts_with("磁盘空间不足，工作区数据库写不下（"))
        << error;
    EXPECT_EQ(restored(), b);
  }
  saveOk(c);
  EXPECT_EQ(restored(), c);
  stopHost();
  EXPECT_EQ(storedCopies(), (std::vector<std::string>{c, a, b, c}));
}

TEST_F(WorkspaceFaults, TheDatabaseFileDeletedWhileRunningIsWrittenAnewWithEveryCopy) {
  const std::string a = document("第一版", 2000), b = document("第二版", 3000);
  const std::string c = document("删除之后", 4000), d = document("再次保存", 5000);
  struct Case {
    std::string name;
    std::vector<std::string> deleted; // inside the data folder; none: the folder itself
  };
  const std::string db(workspace::kDatabaseFileName);
  const Case cases[] = {{"the file alone", {db}},
                        {"with its log and index", {db, db + "-wal", db + "-shm"}},
                        {"the whole data folder", {}}};
  for (const auto &cs : cases) {
    SCOPED_TRACE(cs.name);
    fs::remove_all(dataDir());
    startHost();
    saveOk(a);
    saveOk(b);
    for (const auto &name : cs.deleted)
      fs::remove(dataDir() / name);
    if (cs.deleted.empty())
      fs::remove_all(dataDir());
    ASSERT_FALSE(fs::exists(dbPath()));
    saveOk(c);
    EXPECT_TRUE(fs::exists(dbPath()));
    saveOk(d);
    EXPECT_EQ(restored(), d);
    stopHost();
    EXPECT_EQ(storedCopies(), (std::vector<std::string>{d, a, b, c, d}));
    EXPECT_NE(
        test::readFile(file("host.err")).find("workspace store: the database file was deleted"),
        std::string::npos);
    startHost();
    EXPECT_EQ(restored(), d);
    stopHost();
  }
}

TEST_F(WorkspaceFaults, AnotherFileMovedInPlaceIsNeverWrittenOver) {
  const std::string a = document("第一版", 2000);
  startHost();
  saveOk(a);
  const std::string foreign = "not a database of ours, but someone's file";
  test::writeFile(dataDir() / "foreign", foreign);
  fs::rename(dataDir() / "foreign", dbPath());
  auto refused = save(document("第二版", 2000));
  EXPECT_EQ(refused.status, 400);
  EXPECT_TRUE(test::errorOf(refused).starts_with("工作区数据库文件已被别的文件替换"))
      << refused.body;
  EXPECT_EQ(test::readFile(dbPath()), foreign);
  EXPECT_EQ(restored(), a) << "reads go on from the open copy";
  stopHost();
  EXPECT_EQ(test::readFile(dbPath()), foreign);
}

TEST_F(WorkspaceFaults, AFileMadeReadOnlyWhileRunningStillTakesTheSaves) {
  // The program holds the file open for writing: permissions checked at opening do not
  // take that back, and a save answered as saved must be in the file afterwards.
  const std::string a = document("第一版", 2000), b = document("只读之后", 3000);
  startHost();
  saveOk(a);
  fs::permissions(dbPath(), fs::perms::owner_read | fs::perms::group_read | fs::perms::others_read);
  saveOk(b);
  EXPECT_EQ(restored(), b);
  stopHost();
  fs::permissions(dbPath(), fs::perms::owner_write, fs::perm_options::add);
  EXPECT_EQ(storedCopies(), (std::vector<std::string>{b, a, b}));
}

} // namespace
} // namespace quor
