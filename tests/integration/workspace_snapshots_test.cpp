// Snapshots and the revision of the current copy, on real SQLite files with the store's
// clock moved by the test: which saves are kept as time passes, the bounds, restores that
// keep what they replace, and writes refused because another writer saved first.

#include "support/test_support.hpp"
#include "workspace/migrate.hpp"
#include "workspace/sqlite.hpp"
#include "workspace/store.hpp"
#include "workspace/utc_time.hpp"

#include <gtest/gtest.h>

#include <algorithm>
#include <ctime>
#include <vector>

namespace quor::workspace {
namespace {

constexpr std::time_t kMinute = 60, kHour = 60 * kMinute, kDay = 24 * kHour;
constexpr std::time_t kStart = 1740787200; // 2025-03-01T00:00:00Z

std::string doc(int n) {
  return "{\"n\":" + std::to_string(n) + "}";
}

template <class T> std::optional<Error> errorOf(const Result<T> &r) {
  return r ? std::nullopt : std::optional<Error>(r.error());
}

class SnapshotTest : public ::testing::Test {
protected:
  std::unique_ptr<Store> openStore(StoreOptions options = {}) {
    options.clock = [this] { return now_; };
    auto store = Store::open(dir_.path() / kDatabaseFileName, std::move(options));
    EXPECT_TRUE(store.has_value()) << store.error().text();
    return store ? std::move(*store) : nullptr;
  }

  std::vector<VersionEntry> snapshots(Store &store) {
    auto versions = store.versions();
    EXPECT_TRUE(versions) << versions.error().text();
    std::vector<VersionEntry> out;
    for (auto &v : *versions)
      if (v.id.kind == VersionKind::Snapshot)
        out.push_back(v);
    return out;
  }

  // The snapshots' times as offsets from kStart, oldest first.
  std::vector<std::time_t> snapshotTimes(Store &store) {
    std::vector<std::time_t> out;
    for (const auto &s : snapshots(store))
      out.insert(out.begin(), *parseUtcTimestamp(s.createdAt) - kStart);
    return out;
  }

  std::string content(Store &store, VersionId id) { return (*store.versionById(id))->content; }

  test::TempDir dir_;
  std::time_t now_ = kStart;
};

// Saves at the given offsets from kStart, and the snapshots kept after the last one.
struct TierCase {
  const char *name;
  std::vector<std::time_t> saves;
  std::vector<std::time_t> kept;
};

std::vector<std::time_t> every(std::time_t step, std::time_t from, std::time_t to) {
  std::vector<std::time_t> out;
  for (std::time_t t = from; t < to; t += step)
    out.push_back(t);
  return out;
}

std::vector<std::time_t> joined(std::vector<std::vector<std::time_t>> parts) {
  std::vector<std::time_t> out;
  for (auto &p : parts)
    out.insert(out.end(), p.begin(), p.end());
  return out;
}

const TierCase kTierCases[] = {
    {"FirstSaveOfEachTenMinuteSlot",
     {0, 1 * kMinute, 9 * kMinute + 59, 10 * kMinute, 15 * kMinute, 31 * kMinute},
     {0, 10 * kMinute, 31 * kMinute}},
    // A day later the two hours of 10-minute snapshots keep the first of each hour.
    {"OlderThanADayKeepsTheFirstOfEachHour",
     joined({every(10 * kMinute, 0, 2 * kHour), {kDay + 2 * kHour}}),
     {0, kHour, kDay + 2 * kHour}},
    // Within the last day nothing is thinned, up to the second.
    {"ExactlyADayOldIsNotThinned", joined({every(10 * kMinute, 0, kHour), {kDay}}),
     joined({every(10 * kMinute, 0, kHour), {kDay}})},
    {"OlderThanAWeekKeepsTheFirstOfEachDay",
     {0, kHour, 23 * kHour, kDay + 5 * kHour, kDay + 6 * kHour, 8 * kDay + 7 * kHour},
     {0, kDay + 5 * kHour, 8 * kDay + 7 * kHour}},
    {"OlderThanNinetyDaysIsDeleted", {0, kDay, 90 * kDay, 91 * kDay}, {kDay, 90 * kDay, 91 * kDay}},
};

class TierTest : public SnapshotTest, public ::testing::WithParamInterface<TierCase> {};

TEST_P(TierTest, KeepsTheFirstSaveOfEachSlotForItsAge) {
  const TierCase &c = GetParam();
  auto store = openStore();
  int n = 0;
  for (std::time_t t : c.saves) {
    now_ = kStart + t;
    ASSERT_TRUE(store->save(doc(++n), "v"));
  }
  EXPECT_EQ(snapshotTimes(*store), c.kept);
  // A snapshot holds the document of the save it was taken at.
  for (const auto &s : snapshots(*store)) {
    auto at = std::ranges::find(c.saves, *parseUtcTimestamp(s.createdAt) - kStart);
    EXPECT_EQ(content(*store, s.id), doc(static_cast<int>(at - c.saves.begin()) + 1));
  }
}

INSTANTIATE_TEST_SUITE_P(Cases, TierTest, ::testing::ValuesIn(kTierCases),
                         [](const auto &info) { return std::string(info.param.name); });

// A save a day for 83 days, one an hour for six days and one every ten minutes for a
// day: no tier thins any of them, so the bound alone decides, keeping the newest 300.
TEST_F(SnapshotTest, KeepsAtMostThreeHundredSnapshotsTheNewest) {
  const auto saves = joined({every(kDay, 0, 83 * kDay), every(kHour, 83 * kDay, 89 * kDay),
                             every(10 * kMinute, 89 * kDay, 90 * kDay)});
  ASSERT_GT(saves.size(), 300u);
  auto store = openStore();
  for (std::time_t t : saves) {
    now_ = kStart + t;
    ASSERT_TRUE(store->save("{}", ""));
  }
  EXPECT_EQ(snapshotTimes(*store), std::vector(saves.end() - 300, saves.end()));
}

TEST_F(SnapshotTest, KeepsTheNewestSnapshotsWithinTheByteBound) {
  struct Case {
    const char *name;
    std::vector<std::size_t> sizes; // of the documents saved, oldest first
    std::int64_t limit;
    std::size_t kept; // the newest ones
  };
  const Case cases[] = {
      {"all fit", {100, 100, 100}, 300, 3},
      {"one byte short", {100, 100, 100}, 299, 2},
      {"a large new one pushes out several", {100, 100, 100, 250}, 400, 2},
      {"one larger than the bound is not kept", {100, 500}, 400, 0},
  };
  for (const auto &c : cases) {
    SCOPED_TRACE(c.name);
    test::TempDir own;
    auto store = Store::open(own.path() / kDatabaseFileName,
                             StoreOptions{[this] { return now_; }, kSnapshotsKept, c.limit});
    ASSERT_TRUE(store) << store.error().text();
    for (std::size_t size : c.sizes) {
      now_ += 10 * kMinute;
      ASSERT_TRUE((*store)->save("{\"t\":\"" + std::string(size - 8, 'x') + "\"}", ""));
    }
    auto kept = snapshots(**store);
    ASSERT_EQ(kept.size(), c.kept);
    for (std::size_t i = 0; i < kept.size(); ++i)
      EXPECT_EQ(kept[i].bytes, static_cast<std::int64_t>(c.sizes[c.sizes.size() - 1 - i]));
  }
}

TEST_F(SnapshotTest, ARestoreKeepsTheReplacedCopyAndCanBeUndone) {
  auto store = openStore();
  ASSERT_TRUE(store->save(doc(1), "1.0.8"));
  now_ += kMinute; // the same 10-minute slot: no tier snapshot of doc(2)
  auto second = store->save(doc(2), "1.0.9");
  ASSERT_TRUE(second);
  EXPECT_EQ(second->revision, 2);

  auto versions = *store->versions();
  auto first = std::ranges::find_if(versions, [&](const VersionEntry &v) {
    return v.id.kind == VersionKind::Backup && content(*store, v.id) == doc(1);
  });
  ASSERT_NE(first, versions.end());
  now_ += kMinute;
  auto restored = store->restore(first->id, "1.1.0");
  ASSERT_TRUE(restored) << restored.error().text();
  EXPECT_EQ(restored->revision, 3);
  EXPECT_EQ(restored->current.appVersion, "1.1.0");
  EXPECT_EQ((*store->current())->content, doc(1));

  // Newest first: the restored copy's backup, then the copy it replaced.
  versions = *store->versions();
  ASSERT_GE(versions.size(), 2u);
  EXPECT_EQ(versions[0].id.kind, VersionKind::Backup);
  EXPECT_EQ(content(*store, versions[0].id), doc(1));
  EXPECT_EQ(versions[1].reason, SnapshotReason::Restore);
  EXPECT_EQ(content(*store, versions[1].id), doc(2));
  EXPECT_EQ(versions[1].appVersion, "1.0.9");

  now_ += kMinute;
  auto undone = store->restore(versions[1].id);
  ASSERT_TRUE(undone) << undone.error().text();
  EXPECT_EQ((*store->current())->content, doc(2));
  EXPECT_EQ(undone->current.appVersion, "1.0.9"); // the version's own without another
  EXPECT_EQ(undone->revision, 4);

  auto missing = store->restore(VersionId{VersionKind::Snapshot, 999});
  ASSERT_FALSE(missing);
  EXPECT_EQ(missing.error().kind, ErrorKind::NotFound);
  EXPECT_EQ(store->status()->revision, 4);
}

// A backup the author asked for outlives the twenty backups that later autosaves push out.
TEST_F(SnapshotTest, AnExplicitBackupOutlivesTwentyAutosaves) {
  auto store = openStore();
  ASSERT_TRUE(store->save(doc(0), ""));
  now_ += kMinute;
  ASSERT_TRUE(store->backup(doc(1), "1.0.9"));
  for (int n = 2; n < 30; ++n) {
    now_ += 1; // one 10-minute slot: no tier snapshot of these
    ASSERT_TRUE(store->save(doc(n), ""));
  }
  const auto all = snapshots(*store);
  auto kept = std::ranges::find_if(
      all, [](const VersionEntry &v) { return v.reason == SnapshotReason::Backup; });
  ASSERT_NE(kept, all.end());
  EXPECT_EQ(content(*store, kept->id), doc(1));
  EXPECT_EQ(kept->appVersion, "1.0.9");
  ASSERT_TRUE(store->restore(kept->id));
  EXPECT_EQ((*store->current())->content, doc(1));
}

// Thinning leaves the copies that restores replaced alone until they are 90 days old.
TEST_F(SnapshotTest, RestoreSnapshotsAreNotThinnedOnlyExpire) {
  auto store = openStore();
  ASSERT_TRUE(store->save(doc(1), ""));
  const VersionId first = store->versions()->front().id;
  for (int n = 2; n <= 4; ++n) {
    now_ += kMinute;
    ASSERT_TRUE(store->save(doc(n), ""));
    ASSERT_TRUE(store->restore(first));
  }
  auto restoreSnapshots = [&] {
    return std::ranges::count_if(snapshots(*store), [](const VersionEntry &v) {
      return v.reason == SnapshotReason::Restore;
    });
  };
  ASSERT_EQ(restoreSnapshots(), 3);
  now_ += 30 * kDay;
  ASSERT_TRUE(store->save(doc(5), ""));
  EXPECT_EQ(restoreSnapshots(), 3);
  now_ += 61 * kDay;
  ASSERT_TRUE(store->save(doc(6), ""));
  EXPECT_EQ(restoreSnapshots(), 0);
}

TEST_F(SnapshotTest, AWriteForAnOlderRevisionIsRefusedAndWritesNothing) {
  auto store = openStore();
  EXPECT_EQ(store->status()->revision, 0);
  auto first = store->save(doc(1), "", 0); // nothing saved yet: revision 0
  ASSERT_TRUE(first) << first.error().text();
  EXPECT_EQ(first->revision, 1);
  const VersionId backup = store->versions()->front().id;
  now_ += 10 * kMinute;
  ASSERT_TRUE(store->save(doc(2), "", 1));

  auto countRows = [&] { return std::ssize(*store->versions()); };
  const auto rows = countRows();
  for (std::int64_t stale : {0, 1, 3, -1}) {
    SCOPED_TRACE(stale);
    now_ += 10 * kMinute;
    for (const auto &refused :
         {errorOf(store->save(doc(3), "", stale)), errorOf(store->restore(backup, "", stale))}) {
      ASSERT_TRUE(refused);
      EXPECT_EQ(refused->status, 409);
      EXPECT_EQ(refused->text(), kChangedElsewhere);
    }
    EXPECT_EQ((*store->current())->content, doc(2));
    EXPECT_EQ(countRows(), rows);
    EXPECT_EQ(store->status()->revision, 2);
  }
  auto current = store->restore(backup, "", 2);
  ASSERT_TRUE(current) << current.error().text();
  EXPECT_EQ(current->revision, 3);
}

// A database made before snapshots gets them, and its current copy starts at revision 0.
TEST_F(SnapshotTest, AnOlderDatabaseGainsSnapshotsAndARevision) {
  {
    auto db = Database::open(dir_.path() / kDatabaseFileName);
    ASSERT_TRUE(db);
    ASSERT_TRUE(migrateUp(*db, std::span(embeddedMigrations()).first(2)));
    ASSERT_TRUE(db->exec("INSERT INTO workspace_current VALUES(1, '2025-03-01T08:09:10Z', 'old', "
                         "2, '{}')"));
  }
  auto store = openStore();
  EXPECT_EQ(store->status()->revision, 0);
  auto saved = store->save(doc(1), "", 0);
  ASSERT_TRUE(saved) << saved.error().text();
  EXPECT_EQ(saved->revision, 1);
  EXPECT_EQ(snapshots(*store).size(), 1u);
}

} // namespace
} // namespace quor::workspace
