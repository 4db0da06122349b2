// A process saving into the workspace store is killed at random moments. After every
// kill the database must open clean, and hold exactly a document that was sent: the
// last committed one or the one being written, whole, never a mix and never older.

#include "helpers/save_loop_documents.hpp"
#include "support/test_support.hpp"
#include "workspace/sqlite.hpp"
#include "workspace/store.hpp"

#include <gtest/gtest.h>

#include <poll.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <random>
#include <string>
#include <thread>

extern char **environ;

namespace quor::workspace {
namespace {

constexpr int kKills = 24;
constexpr int kFirstSaveTimeoutMs = 30000;
constexpr int kMaxDelayMs = 120;

// The helper process, its stdout read through a pipe.
class SaveLoop {
public:
  SaveLoop(const std::string &dbPath, int round) {
    int fds[2];
    if (::pipe(fds) != 0)
      return;
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_adddup2(&actions, fds[1], STDOUT_FILENO);
    posix_spawn_file_actions_addclose(&actions, fds[0]);
    posix_spawn_file_actions_addclose(&actions, fds[1]);
    std::string roundText = std::to_string(round);
    char *argv[] = {const_cast<char *>(QUOR_SAVE_LOOP), const_cast<char *>(dbPath.c_str()),
                    roundText.data(), nullptr};
    if (posix_spawn(&pid_, QUOR_SAVE_LOOP, &actions, nullptr, argv, environ) != 0)
      pid_ = -1;
    posix_spawn_file_actions_destroy(&actions);
    ::close(fds[1]);
    out_ = fds[0];
  }

  ~SaveLoop() {
    kill();
    if (out_ >= 0)
      ::close(out_);
  }

  bool started() const { return pid_ > 0 && out_ >= 0; }

  // Waits for the first committed save.
  bool waitForFirstSave() {
    pollfd p{out_, POLLIN, 0};
    while (committed_.find('\n') == std::string::npos) {
      if (::poll(&p, 1, kFirstSaveTimeoutMs) <= 0 || !readSome())
        return false;
    }
    return true;
  }

  // Kills it without warning and collects what it reported before dying.
  void kill() {
    if (pid_ <= 0)
      return;
    ::kill(pid_, SIGKILL);
    int status = 0;
    ::waitpid(pid_, &status, 0);
    pid_ = -1;
    while (readSome()) {
    }
  }

  // The highest save it reported as committed, -1 if none.
  int lastCommitted() const {
    const auto end = committed_.rfind('\n');
    if (end == std::string::npos)
      return -1;
    const auto start = committed_.rfind('\n', end - 1);
    return std::stoi(committed_.substr(start == std::string::npos ? 0 : start + 1));
  }

private:
  bool readSome() {
    char buf[4096];
    const ssize_t n = ::read(out_, buf, sizeof buf);
    if (n <= 0)
      return false;
    committed_.append(buf, static_cast<std::size_t>(n));
    return true;
  }

  pid_t pid_ = -1;
  int out_ = -1;
  std::string committed_; // one line per committed save
};

std::string integrityCheck(Database &db) {
  auto stmt = db.prepare("PRAGMA integrity_check");
  if (!stmt)
    return stmt.error().text();
  auto row = stmt->step();
  if (!row)
    return row.error().text();
  return *row ? stmt->columnText(0) : "no answer";
}

// Every kept copy must be one of the documents sent, whole, with its own version and
// length; returns the (round, seq) of the current copy.
std::pair<int, int> checkStoredCopies(const std::filesystem::path &path) {
  {
    auto db = Database::open(path);
    EXPECT_TRUE(db) << db.error().text();
    if (!db)
      return {-1, -1};
    EXPECT_EQ(integrityCheck(*db), "ok");
    auto rows = db->prepare("SELECT app_version, bytes, content FROM workspace_backups");
    EXPECT_TRUE(rows);
    int count = 0;
    while (rows && rows->step().value_or(false)) {
      ++count;
      const std::string content = rows->columnText(2);
      auto id = test::saveLoopDocumentId(content);
      EXPECT_TRUE(id) << "unknown backup";
      if (!id)
        continue;
      EXPECT_TRUE(content == test::saveLoopDocument(id->first, id->second)) << "torn backup";
      EXPECT_EQ(rows->columnText(0), test::saveLoopVersion(id->first, id->second));
      EXPECT_EQ(rows->columnInt64(1), static_cast<std::int64_t>(content.size()));
    }
    EXPECT_LE(count, kBackupsKept);
  }

  auto store = Store::open(path);
  EXPECT_TRUE(store) << store.error().text();
  if (!store)
    return {-1, -1};
  auto current = (*store)->current();
  auto latest = (*store)->latest();
  EXPECT_TRUE(current && *current && latest && *latest) << "no current copy after a save";
  if (!current || !*current || !latest || !*latest)
    return {-1, -1};
  const Backup &copy = **current;
  auto id = test::saveLoopDocumentId(copy.content);
  EXPECT_TRUE(id) << "unknown current copy";
  if (!id)
    return {-1, -1};
  EXPECT_TRUE(copy.content == test::saveLoopDocument(id->first, id->second)) << "torn copy";
  EXPECT_EQ(copy.appVersion, test::saveLoopVersion(id->first, id->second));
  EXPECT_EQ(copy.bytes, static_cast<std::int64_t>(copy.content.size()));
  // Every save writes its backup row in the same commit.
  EXPECT_TRUE((*latest)->content == copy.content) << "current copy without its backup";
  return *id;
}

TEST(WorkspaceCrash, KilledWriterNeverLeavesALostOrTornDocument) {
  test::TempDir dir;
  const auto path = dir.path() / kDatabaseFileName;
  const unsigned seed = std::random_device{}();
  SCOPED_TRACE("seed " + std::to_string(seed));
  std::mt19937 random(seed);
  std::uniform_int_distribution<int> delayMs(0, kMaxDelayMs);

  for (int round = 0; round < kKills; ++round) {
    SCOPED_TRACE("round " + std::to_string(round));
    SaveLoop writer(path.string(), round);
    ASSERT_TRUE(writer.started());
    ASSERT_TRUE(writer.waitForFirstSave()) << "the writer never committed a save";
    std::this_thread::sleep_for(std::chrono::milliseconds(delayMs(random)));
    writer.kill();

    const int committed = writer.lastCommitted();
    const auto [storedRound, storedSeq] = checkStoredCopies(path);
    ASSERT_EQ(storedRound, round);
    // The last reported save is durable; the one in flight may or may not have landed.
    EXPECT_GE(storedSeq, committed);
    EXPECT_LE(storedSeq, committed + 1);
  }
}

} // namespace
} // namespace quor::workspace
