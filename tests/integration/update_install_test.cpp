// Installing from a local feed with a key pair made for the test: what is offered, what
// is installed, and that anything unverified or hostile leaves the installation exactly
// as it was.

#include "fakes/update_feed.hpp"
#include "support/test_support.hpp"
#include "updater/local_feed.hpp"
#include "updater/self_updater.hpp"

#include <gtest/gtest.h>

#include <condition_variable>
#include <map>
#include <thread>

namespace quor::updater {
namespace {

namespace fs = std::filesystem;
using namespace std::chrono_literals;
using test::TarEntry;

// Each path under `dir` with what it is: a file's bytes and whether it is executable,
// a link's target, or a folder.
std::map<std::string, std::string> snapshot(const fs::path &dir) {
  // Paths are stored relative to `dir`, so two trees in different places compare equal when their
  // contents match.
  std::map<std::string, std::string> out;
  for (auto it = fs::recursive_directory_iterator(dir); it != fs::end(it); ++it) {
    // symlink_status describes the link itself, where status would describe its target. The
    // iterator does not enter linked folders by default, so "site" is recorded once as "link ->
    // web".
    auto st = it->symlink_status();
    std::string what;
    if (fs::is_symlink(st))
      what = "link -> " + fs::read_symlink(it->path()).string();
    else if (fs::is_directory(st))
      what = "folder";
    else
      what = test::readFile(it->path()) +
             ((st.permissions() & fs::perms::owner_exec) != fs::perms::none ? " (x)" : "");
    out[it->path().lexically_relative(dir).string()] = what;
  }
  return out;
}

// Sets the mode explicitly after writing, so the result does not depend on the process umask.
void put(const fs::path &file, std::string_view content, fs::perms mode = fs::perms(0644)) {
  fs::create_directories(file.parent_path());
  test::writeFile(file, content);
  fs::permissions(file, mode);
}

// Keeps the application, the feed, the new release and an unrelated folder side by side under one
// root. Anything an install leaves behind or writes outside its folder then shows up as an extra
// name or as content in outside_.
class UpdateInstall : public ::testing::Test {
protected:
  void SetUp() override {
    for (auto *d : {&feed_, &outside_})
      fs::create_directories(*d);
    installOldRelease();
    // Taken right after the old release is written. Tests of refused installs compare against it.
    installed_ = snapshot(app_);

    put(release_ / "quorvel", "new program", fs::perms(0755));
    put(release_ / "web/index.html", "v2");
    put(release_ / "web/app.js", "js");
    // The link target is relative, so it still resolves once the release is unpacked elsewhere.
    fs::create_directory_symlink("web", release_ / "site");
    full_ = test::tarGzOfFolder(release_);
  }

  // Also called between delta cases, so it first removes whatever the previous install left.
  // obsolete.txt is in no new release, which shows whether the folder was replaced or merely
  // written over.
  void installOldRelease() {
    std::error_code ec;
    fs::remove_all(app_, ec);
    put(app_ / "quorvel", "old program", fs::perms(0755));
    put(app_ / "web/index.html", "v1");
    put(app_ / "obsolete.txt", "only in the old release");
  }

  // The origin only has to be present, because setSource puts a local feed, or the one given, in
  // place of the default. Posted tasks run at once on the calling thread, and quitting does
  // nothing.
  std::unique_ptr<SelfUpdater> makeUpdater(std::shared_ptr<UpdateSource> source = nullptr) {
    UpdaterOptions o;
    o.feedOrigin = "https://updates.invalid";
    o.publicKey = key_.publicKey;
    o.executable = app_ / "quorvel";
    o.version = "1.0.9";
    o.post = [](std::function<void()> task) { task(); };
    o.quit = [] {};
    auto u = std::make_unique<SelfUpdater>(std::move(o));
    u->setSource(source ? source : std::make_shared<LocalFeed>(feed_.string()));
    return u;
  }

  // A manifest offering 1.0.10 as the full archive `bytes`.
  json::Json offer(const std::string &bytes, const std::string &name = "quorvel-1.0.10.tar.gz") {
    // Puts the signed archive into the feed folder and returns the manifest without writing it.
    // The caller can still alter fields, and must then call writeManifest for the updater to see
    // them.
    json::Json m = test::publish(feed_, name, bytes, key_);
    m["version"] = "1.0.10";
    m["notes"] = "better";
    m["date"] = "2025-06-01T00:00:00Z";
    return m;
  }

  // Returns the first failure of check and install. An offer that is missing fails the test here
  // and also comes back as an error.
  Result<void> checkAndInstall(SelfUpdater &u) {
    auto found = u.check(net::Context::background());
    if (!found)
      return fail(found.error());
    EXPECT_TRUE(found->has_value());
    if (!*found)
      return fail(internalError("nothing offered"));
    return u.install(**found, net::Context::background());
  }

  // Whatever the outcome, nothing but the application folder may be left beside it.
  void expectNothingLeftBeside() {
    std::vector<std::string> names;
    for (const auto &e : fs::directory_iterator(root_))
      names.push_back(e.path().filename().string());
    std::sort(names.begin(), names.end());
    // The exact list catches a leftover working or backup folder under any name.
    EXPECT_EQ(names, (std::vector<std::string>{"app", "feed", "outside", "release"}));
    EXPECT_TRUE(fs::is_empty(outside_));
  }

  test::TempDir tmp_;
  // The other paths derive from root_, and root_ from tmp_, so the order of these members matters.
  fs::path root_ = fs::canonical(tmp_.path());
  fs::path app_ = root_ / "app", feed_ = root_ / "feed", outside_ = root_ / "outside",
           release_ = root_ / "release";
  test::SigningKey key_ = test::makeSigningKey();
  std::map<std::string, std::string> installed_;
  std::string full_;
};

// Version parts compare as numbers: 1.0.10 is newer than 1.0.9, although as text it would sort
// before it.
TEST_F(UpdateInstall, CheckOffersOnlyANewerVersion) {
  auto updater = makeUpdater();
  json::Json m = offer(full_);
  test::writeManifest(feed_, m);
  auto found = updater->check(net::Context::background());
  ASSERT_TRUE(found) << found.error().text();
  ASSERT_TRUE(found->has_value());
  EXPECT_EQ((*found)->version, "1.0.10");
  EXPECT_EQ((*found)->notes, "better");
  EXPECT_EQ((*found)->date, "2025-06-01T00:00:00Z");

  // A leading "v" and build metadata after "+" are ignored, so v1.0.9+rebuild equals the installed
  // version. A pre-release of 1.0.10 still ranks above 1.0.9 and is offered. Having nothing to
  // offer is a successful check with no value.
  for (const char *version :
       {"1.0.9", "v1.0.9+rebuild", "1.0.8", "1.0.10-rc.1" /* rc of a later */}) {
    m["version"] = version;
    test::writeManifest(feed_, m);
    auto none = updater->check(net::Context::background());
    ASSERT_TRUE(none) << none.error().text();
    EXPECT_EQ(none->has_value(), std::string(version) == "1.0.10-rc.1") << version;
  }
}

// A missing signature is noticed at the check, before any archive is opened.
TEST_F(UpdateInstall, CheckFailsOnAManifestWithoutSignature) {
  json::Json m = offer(full_);
  m.erase("signature");
  test::writeManifest(feed_, m);
  auto found = makeUpdater()->check(net::Context::background());
  ASSERT_FALSE(found);
  EXPECT_EQ(found.error().text(), "update manifest: incomplete, no signature");
}

TEST_F(UpdateInstall, InstallsTheFullArchiveInPlaceOfTheApplicationFolder) {
  test::writeManifest(feed_, offer(full_));
  // Picks a mode that can be told from a fresh folder's usual one. The snapshot does not record
  // the mode of the folder itself, so it is compared separately below.
  fs::permissions(app_, fs::perms(0750));
  auto updater = makeUpdater();
  auto r = checkAndInstall(*updater);
  ASSERT_TRUE(r) << r.error().text();
  EXPECT_EQ(snapshot(app_), snapshot(release_));
  EXPECT_EQ(fs::status(app_).permissions(), fs::perms(0750)); // the folder keeps its mode
  expectNothingLeftBeside();
}

TEST_F(UpdateInstall, NothingIsReplacedUnlessSizeAndSignatureVerify) {
  auto otherKey = test::makeSigningKey();
  struct Case {
    const char *what;
    std::function<void(json::Json &)> change;
    const char *error;
  };
  // Each case spoils one manifest field and leaves the archive intact. The sizes are off by one in
  // each direction, since a short and an overlong archive give different errors. The signature
  // from the other key is well formed but does not match the public key in the options.
  const Case cases[] = {
      {"archive one byte short of its size", [&](json::Json &m) { m["size"] = full_.size() + 1; },
       "bytes, not"},
      {"archive one byte longer than its size",
       [&](json::Json &m) { m["size"] = full_.size() - 1; }, "longer than its size"},
      {"signature of other bytes",
       [&](json::Json &m) { m["signature"] = test::signRelease(full_ + "x", key_); },
       "signature does not verify"},
      {"signature made with another key",
       [&](json::Json &m) { m["signature"] = test::signRelease(full_, otherKey); },
       "signature does not verify"},
      {"signature not base64", [](json::Json &m) { m["signature"] = "not*base64"; },
       "signature is not 64 bytes"},
      {"archive missing from the feed", [](json::Json &m) { m["url"] = "gone.tar.gz"; },
       "No such file or directory"},
  };
  // Each pass begins with a fresh, valid offer, so the cases do not add up.
  for (const auto &c : cases) {
    json::Json m = offer(full_);
    c.change(m);
    test::writeManifest(feed_, m);
    auto r = checkAndInstall(*makeUpdater());
    ASSERT_FALSE(r) << c.what;
    EXPECT_NE(r.error().text().find(c.error), std::string::npos)
        << c.what << ": " << r.error().text();
    EXPECT_TRUE(r.error().text().starts_with("update archive: ")) << r.error().text();
    EXPECT_EQ(snapshot(app_), installed_) << c.what;
    expectNothingLeftBeside();
  }
}

TEST_F(UpdateInstall, HostileEntriesFailTheInstall) {
  // Included in every archive, so that a refusal cannot be put down to a missing program.
  const TarEntry program{"quorvel", "new program", TarEntry::Kind::File, 0755};
  auto link = [](std::string name, std::string to) {
    return TarEntry{std::move(name), std::move(to), TarEntry::Kind::Symlink};
  };
  struct Case {
    const char *what;
    std::vector<TarEntry> entries;
  };
  // The chained link shows why targets must be resolved and not just compared as text. "sub/up/.."
  // looks like "sub", but sub/up already leads to the application folder, so one step further up
  // is outside it. In the case after it the link stays inside, and writing a file through it is
  // refused all the same.
  const Case cases[] = {
      {"parent segment", {program, {"../x", "escaped"}}},
      {"parent segment deeper", {program, {"web/../../outside/x", "escaped"}}},
      {"absolute path", {program, {(outside_ / "x").string(), "escaped"}}},
      {"backslash", {program, {"..\\x", "escaped"}}},
      {"link out by parent", {program, link("out", "../outside")}},
      {"link out by absolute target", {program, link("out", outside_.string())}},
      {"link out through another link",
       {program,
        {"sub", "", TarEntry::Kind::Folder, 0755},
        link("sub/up", ".."),
        link("out", "sub/up/..")}},
      {"write through a link", {program, link("out", "."), {"out/x", "through"}}},
      {"hard link out", {program, {"h", "../outside/x", TarEntry::Kind::Hardlink}}},
  };
  for (const auto &c : cases) {
    // offer() signs these archives properly, so they pass the size and signature checks and it is
    // the unpacking that must refuse them, as the error prefix confirms.
    test::writeManifest(feed_, offer(test::tarGz(c.entries)));
    auto r = checkAndInstall(*makeUpdater());
    ASSERT_FALSE(r) << c.what;
    EXPECT_TRUE(r.error().text().starts_with("update archive: unpack: ")) << r.error().text();
    EXPECT_EQ(snapshot(app_), installed_) << c.what;
    expectNothingLeftBeside();
  }
}

TEST_F(UpdateInstall, AReleaseWithoutTheProgramIsRefused) {
  // The second release does contain the program, but without the executable bit, and gets the same
  // error as one that lacks the file.
  for (const auto &entries : {std::vector<TarEntry>{{"web/index.html", "v2"}},
                              std::vector<TarEntry>{{"quorvel", "not executable"}}}) {
    test::writeManifest(feed_, offer(test::tarGz(entries)));
    auto r = checkAndInstall(*makeUpdater());
    ASSERT_FALSE(r);
    EXPECT_EQ(r.error().text(), "update: the release has no executable quorvel");
    EXPECT_EQ(snapshot(app_), installed_);
    expectNothingLeftBeside();
  }
}

class UpdateDelta : public UpdateInstall {
protected:
  // A manifest whose full archive cannot be fetched, so only the delta can succeed.
  json::Json offerDelta(const std::string &deltaBytes) {
    // The full archive is published as well, so a test that wants only the delta to work has to
    // change the url itself.
    json::Json m = offer(full_);
    json::Json d = test::publish(feed_, "quorvel-1.0.9-1.0.10.tar.gz", deltaBytes, key_);
    // Matches the version makeUpdater reports as installed, the one this delta starts from.
    d["from"] = "1.0.9";
    m["deltas"] = json::Json::array({d});
    return m;
  }
  // Paths to delete are listed one per line in .delta-removed. The sample list also has a CRLF
  // ending, a path that does not exist and a blank line, and none of these may make the delta
  // fail.
  std::string goodDelta() {
    return test::tarGz({{"web/index.html", "v2"},
                        {"web/app.js", "js"},
                        {".delta-removed", "obsolete.txt\r\nnot/there\n\n"}});
  }
};

TEST_F(UpdateDelta, AppliesOntoACopyOfTheInstalledFolder) {
  json::Json m = offerDelta(goodDelta());
  // Takes away the fallback, so a successful install proves that the delta was used.
  m["url"] = "no-full-archive.tar.gz";
  test::writeManifest(feed_, m);
  auto r = checkAndInstall(*makeUpdater());
  ASSERT_TRUE(r) << r.error().text();
  // The expected tree is the old one with the delta's edits. The program keeps its old content
  // because the delta does not carry it, and .delta-removed itself must not end up in the folder.
  auto expected = installed_;
  expected.erase("obsolete.txt");
  expected["web/index.html"] = "v2";
  expected["web/app.js"] = "js";
  EXPECT_EQ(snapshot(app_), expected);
  expectNothingLeftBeside();
}

TEST_F(UpdateDelta, AFailingDeltaFallsBackToTheFullArchive) {
  // The target of the removal case below. It must survive every pass.
  test::writeFile(outside_ / "keep", "mine");
  struct Case {
    const char *what;
    std::function<void(json::Json &delta)> change;
  };
  const Case cases[] = {
      {"bad signature", [&](json::Json &d) { d["signature"] = test::signRelease("x", key_); }},
      {"wrong size", [](json::Json &d) { d["size"] = d["size"].get<int>() + 1; }},
      {"missing file", [](json::Json &d) { d["url"] = "gone.tar.gz"; }},
      {"removal outside the folder",
       [&](json::Json &d) {
         // update() replaces the url, size and signature together, so this delta verifies
         // correctly and fails only because of what it contains.
         d.update(test::publish(feed_, "bad-delta.tar.gz",
                                test::tarGz({{".delta-removed", "../outside/keep\n"}}), key_));
       }},
      {"hostile entry",
       [&](json::Json &d) {
         d.update(test::publish(feed_, "bad-delta.tar.gz", test::tarGz({{"../x", "x"}}), key_));
       }},
  };
  for (const auto &c : cases) {
    json::Json m = offerDelta(goodDelta());
    c.change(m["deltas"][0]);
    test::writeManifest(feed_, m);
    auto r = checkAndInstall(*makeUpdater());
    ASSERT_TRUE(r) << c.what << ": " << r.error().text();
    // A delta would have left the old program in place, so equality with the release shows that
    // the full archive was installed.
    EXPECT_EQ(snapshot(app_), snapshot(release_)) << c.what;
    EXPECT_EQ(test::readFile(outside_ / "keep"), "mine");
    // expectNothingLeftBeside requires outside_ to be empty, so the file is taken away for that
    // check and put back for the next case.
    fs::remove(outside_ / "keep");
    expectNothingLeftBeside();
    test::writeFile(outside_ / "keep", "mine");
    // The next delta has to start from version 1.0.9 again.
    installOldRelease();
  }
}

// A feed whose archive downloads wait until the test opens the gate (or the install is
// cancelled), counting how many have begun.
class GatedFeed : public LocalFeed {
public:
  using LocalFeed::LocalFeed;
  Result<std::unique_ptr<net::ByteReader>> open(const net::Context &ctx,
                                                std::string_view name) override {
    // Wakes the wait below when the context is cancelled. The callback takes the mutex, so its
    // signal cannot fall between the test of the condition and the start of the wait. For the same
    // reason it is registered before this function takes the lock.
    auto id = ctx.onCancel([this] {
      std::lock_guard lock(mu_);
      cv_.notify_all();
    });
    {
      std::unique_lock lock(mu_);
      ++begun_;
      cv_.notify_all();
      cv_.wait(lock, [&] { return open_ || ctx.done(); });
    }
    // Done with the lock released, because the callback locks mu_ too. It captures this feed and
    // must not stay registered after the call.
    ctx.removeCallback(id);
    // Cancellation takes precedence, even when the gate has been opened as well.
    if (auto e = ctx.err())
      return fail(*e);
    return LocalFeed::open(ctx, name);
  }
  // The gate stays open from then on, so later downloads pass without waiting.
  void openGate() {
    std::lock_guard lock(mu_);
    open_ = true;
    cv_.notify_all();
  }
  // Waits until n downloads have reached the gate and returns false after ten seconds, so a stuck
  // install fails the test instead of hanging it.
  bool waitBegun(int n) {
    std::unique_lock lock(mu_);
    return cv_.wait_for(lock, 10s, [&] { return begun_ >= n; });
  }
  int begun() {
    std::lock_guard lock(mu_);
    return begun_;
  }

private:
  std::mutex mu_;
  std::condition_variable cv_;
  bool open_ = false;
  int begun_ = 0;
};

TEST_F(UpdateInstall, InstallsRunOneAtATime) {
  test::writeManifest(feed_, offer(full_));
  auto feed = std::make_shared<GatedFeed>(feed_.string());
  auto updater = makeUpdater(feed);
  auto found = updater->check(net::Context::background());
  // The check completes while the gate is closed, so reading the manifest does not go through
  // open().
  ASSERT_TRUE(found && found->has_value());
  Result<void> first, second;
  std::thread a([&] { first = updater->install(**found, net::Context::background()); });
  // From here the first install is known to be in the middle of its download, so the second one
  // starts while it is running.
  ASSERT_TRUE(feed->waitBegun(1));
  std::thread b([&] { second = updater->install(**found, net::Context::background()); });
  // Gives the second install time to reach the feed if nothing held it back.
  std::this_thread::sleep_for(300ms);
  EXPECT_EQ(feed->begun(), 1) << "a second install started while the first ran";
  // Releases the first install and, after it, the second, which installs the same release again
  // and also succeeds.
  feed->openGate();
  a.join();
  b.join();
  EXPECT_TRUE(first) << first.error().text();
  EXPECT_TRUE(second) << second.error().text();
  EXPECT_EQ(snapshot(app_), snapshot(release_));
  expectNothingLeftBeside();
}

// The gate is never opened and both installs get a background context, so only the updater's own
// cancellation can end the wait.
TEST_F(UpdateInstall, ShuttingDownCancelsTheInstallInProgressAndRefusesLaterOnes) {
  test::writeManifest(feed_, offer(full_));
  auto feed = std::make_shared<GatedFeed>(feed_.string());
  auto updater = makeUpdater(feed);
  auto found = updater->check(net::Context::background());
  ASSERT_TRUE(found && found->has_value());
  Result<void> running;
  std::thread a([&] { running = updater->install(**found, net::Context::background()); });
  ASSERT_TRUE(feed->waitBegun(1));
  EXPECT_TRUE(updater->finishForExit({"quorvel"})); // no relaunch asked for: starts nothing
  a.join();
  ASSERT_FALSE(running);
  EXPECT_EQ(running.error().text(), "update archive: context canceled");
  // Refused by the updater itself with an error of its own, not with the cancellation error of the
  // running install.
  auto later = updater->install(**found, net::Context::background());
  ASSERT_FALSE(later);
  EXPECT_EQ(later.error().text(), "updater: the application is closing");
  EXPECT_EQ(snapshot(app_), installed_);
  expectNothingLeftBeside();
}

TEST_F(UpdateInstall, EnabledNeedsAFeedAKeyAndAWritableParentFolder) {
  struct Case {
    const char *what;
    std::string origin, key;
    fs::path executable;
    bool enabled;
  };
  // Each later case changes one thing from the first. A key that decodes to the wrong length is
  // refused just like text that is not base64. The parent folder matters because an install puts a
  // new application folder in place of the old one there.
  const Case cases[] = {
      {"all there", "https://updates.invalid", key_.publicKey, app_ / "quorvel", true},
      {"no feed", "", key_.publicKey, app_ / "quorvel", false},
      {"no key", "https://updates.invalid", "", app_ / "quorvel", false},
      {"key not base64", "https://updates.invalid", "not a key", app_ / "quorvel", false},
      {"key of 31 bytes", "https://updates.invalid",
       "AAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAA==", app_ / "quorvel", false},
      {"parent folder missing", "https://updates.invalid", key_.publicKey,
       root_ / "missing/app/quorvel", false},
  };
  for (const auto &c : cases) {
    UpdaterOptions o;
    o.feedOrigin = c.origin;
    o.publicKey = c.key;
    o.executable = c.executable;
    o.version = "1.0.9";
    EXPECT_EQ(SelfUpdater(o).enabled(), c.enabled) << c.what;
  }
  // Finding out whether the parent folder is writable must leave no trace in it.
  expectNothingLeftBeside();
}

} // namespace
} // namespace quor::updater
