// "GET /api/update/check" and "POST /api/update/install" through a real listener, with
// the updater reading a local feed signed by a key made for the test.

#include "desktop/routes.hpp"
#include "desktop/update_routes.hpp"
#include "fakes/update_feed.hpp"
#include "support/raw_http.hpp"
#include "support/test_server.hpp"
#include "support/test_support.hpp"
#include "updater/local_feed.hpp"
#include "updater/self_updater.hpp"
#include "json/writer.hpp"

#include <gtest/gtest.h>

#include <condition_variable>

namespace quor::desktop {
namespace {

namespace fs = std::filesystem;
using namespace std::chrono_literals;
using Clock = std::chrono::steady_clock;

// A shell whose UI thread is the test: posted tasks wait until the test runs them.
class TestShell : public shell::WindowShell {
public:
  // Drives the two update routes over HTTP and compares status and body with what the page would
  // receive. Each test picks an updater with useUpdater, which also starts the server, and
  // publishes a manifest and archive into the feed folder with offer. A request then runs through
  // the route and the updater to that folder and, on install, to the program files in the app
  // folder. The relaunch comes back as a task posted to TestShell, where it waits until the test
  // runs it. Shell state is shared between threads, so it is used under a mutex.
  void onReady(std::function<void()>) override {}
  Result<void> run() override { return {}; }
  Result<std::string> resourcesDir() const override { return std::string("."); }
  void openWindow(const shell::WindowOptions &) override {}
  void messageDialog(const std::string &, const std::string &,
                     const std::vector<std::string> &) override {}
  void postQuit() override {
    std::lock_guard lock(mu_);
    quit_ = true;
  }
  void post(std::function<void()> task) override {
    std::lock_guard lock(mu_);
    // The time is taken on posting, not on running, so a test can measure the relaunch delay
    // however late it runs the task.
    posted_.push_back({Clock::now(), std::move(task)});
    cv_.notify_all();
  }
  std::string appVersion() const override { return "1.0.9"; }

  // Waits for the first posted task; gives when it was posted.
  std::optional<Clock::time_point> waitPosted(Clock::duration limit) {
    std::unique_lock lock(mu_);
    // With the predicate, a task posted before the wait began is seen at once, and a spurious
    // wakeup doesn't end the wait.
    if (!cv_.wait_for(lock, limit, [&] { return !posted_.empty(); }))
      return std::nullopt;
    // The task stays queued, so runPosted can still run it afterwards.
    return posted_.front().first;
  }
  void runPosted() {
    std::vector<std::pair<Clock::time_point, std::function<void()>>> tasks;
    {
      std::lock_guard lock(mu_);
      // Takes the tasks out under the lock and runs them after it is released. A relaunch task
      // ends in postQuit, which locks the same non-recursive mutex and would deadlock if run
      // inside this block.
      tasks.swap(posted_);
    }
    for (auto &t : tasks)
      t.second();
  }
  bool quit() {
    std::lock_guard lock(mu_);
    return quit_;
  }

private:
  std::mutex mu_;
  std::condition_variable cv_;
  std::vector<std::pair<Clock::time_point, std::function<void()>>> posted_;
  bool quit_ = false;
};

// Records the deadline each call was given.
class DeadlineRecorder : public updater::LocalFeed {
public:
  using LocalFeed::LocalFeed;
  Result<std::unique_ptr<net::ByteReader>> manifest(const net::Context &ctx, bool pre) override {
    std::lock_guard lock(mu);
    // Recorded before the feed is read, so the deadline is kept even if the read fails.
    deadlines.push_back(ctx.deadline());
    return LocalFeed::manifest(ctx, pre);
  }
  std::mutex mu;
  std::vector<std::optional<Clock::time_point>> deadlines;
};

// An installed program at "v1", an empty feed folder and a signed-archive key for each test. The
// server isn't started here: a test has to call useUpdater or serve before its first request.
class UpdateRoutes : public ::testing::Test {
protected:
  void SetUp() override {
    fs::create_directories(app_ / "web");
    fs::create_directories(feed_);
    test::writeFile(app_ / "quorvel", "old program");
    test::writeFile(app_ / "web/index.html", "v1");
    // Holds both installed files with new contents, so "v1" or "v2" in web/index.html tells
    // whether an install took place.
    full_ = test::tarGz(
        {{"quorvel", "new program", test::TarEntry::Kind::File, 0755}, {"web/index.html", "v2"}});
  }

  // Without a source of its own, a test gets a LocalFeed on the feed folder, so the origin is
  // never contacted.
  void useUpdater(std::string origin, std::shared_ptr<updater::UpdateSource> source = nullptr) {
    updater::UpdaterOptions o;
    o.feedOrigin = std::move(origin);
    o.publicKey = key_.publicKey;
    o.executable = app_ / "quorvel";
    o.version = "1.0.9";
    o.post = [this](std::function<void()> task) { shell_.post(std::move(task)); };
    o.quit = [this] { shell_.postQuit(); };
    updater_ = std::make_unique<updater::SelfUpdater>(std::move(o));
    updater_->setSource(source ? source : std::make_shared<updater::LocalFeed>(feed_.string()));
    serve();
  }

  // The routes keep the updater they are given: they are made again with each one.
  void serve() {
    server_.reset();
    server_ = std::make_unique<test::TestServer>(
        desktopRoutes(DesktopParts{.shell = &shell_, .updater = updater_.get()}));
  }

  // The manifest is changed after publish has made it, and the archive stays as it was. A given
  // size therefore contradicts the real archive, while the signature still fits it.
  void offer(const std::string &version, std::optional<std::int64_t> size = std::nullopt) {
    json::Json m = test::publish(feed_, "quorvel.tar.gz", full_, key_);
    m["version"] = version;
    m["notes"] = "修订 <b>";
    if (size)
      m["size"] = *size;
    test::writeManifest(feed_, m);
  }

  test::RawResponse get(const std::string &method, const std::string &path) {
    return test::rawRequest(server_->port(), method, path);
  }

  // Expected bodies go through the program's own JSON writer, so they can be compared byte for
  // byte.
  static std::string line(const json::Json &j) { return json::encodeLine(j); }

  test::TempDir tmp_;
  fs::path root_ = fs::canonical(tmp_.path());
  fs::path app_ = root_ / "app", feed_ = root_ / "feed";
  test::SigningKey key_ = test::makeSigningKey();
  std::string full_;
  // Declared before the updater and the server because members are destroyed in reverse: the
  // server goes first, then the updater, then the shell its callbacks use.
  TestShell shell_;
  std::unique_ptr<updater::Updater> updater_;
  std::unique_ptr<test::TestServer> server_;
};

TEST_F(UpdateRoutes, ADisabledBuildSaysSoWithoutReadingTheFeed) {
  // Having no updater and having one without a feed must look the same to the page.
  for (bool hasUpdater : {false, true}) {
    if (hasUpdater)
      useUpdater(""); // a development build: no default feed
    else
      serve();
    auto check = get("GET", "/api/update/check");
    EXPECT_EQ(check.status, 200);
    EXPECT_EQ(check.header("Content-Type"), "application/json; charset=utf-8");
    EXPECT_EQ(
        check.body,
        line({{"current", "1.0.9"}, {"enabled", false}, {"error", kUpdateCheckDisabledMessage}}));
    // A disabled check is an ordinary 200 answer carrying an error, while a disabled install is
    // refused with 400.
    auto install = get("POST", "/api/update/install");
    EXPECT_EQ(install.status, 400);
    EXPECT_EQ(install.body, line({{"error", kUpdateInstallDisabledMessage}}));
  }
}

TEST_F(UpdateRoutes, AnOfferedVersionIsInstalledAndTheApplicationRelaunches600msLater) {
  useUpdater("https://updates.invalid");
  offer("1.0.10");
  auto check = get("GET", "/api/update/check");
  EXPECT_EQ(check.status, 200);
  EXPECT_EQ(check.body, line({{"available", true},
                              {"current", "1.0.9"},
                              {"enabled", true},
                              {"notes", "修订 <b>"},
                              {"version", "1.0.10"}}));

  auto install = get("POST", "/api/update/install");
  auto answered = Clock::now();
  EXPECT_EQ(install.status, 200);
  EXPECT_EQ(install.body, line({{"installed", "1.0.10"}, {"ok", true}}));
  // The new files are in place by the time the answer arrives; just the relaunch is delayed.
  EXPECT_EQ(test::readFile(app_ / "web/index.html"), "v2");

  auto posted = shell_.waitPosted(10s);
  ASSERT_TRUE(posted) << "no relaunch was asked for";
  // The delay may start before the answer reaches the test, so the measured gap can be a little
  // under 600 ms. With 20 ms lost on the way it would be 580 ms, hence the lower bound of 500.
  EXPECT_GE(*posted - answered, 500ms);
  EXPECT_LT(*posted - answered, 3s);
  EXPECT_FALSE(updater_->relaunchRequested()); // not before the UI thread runs it
  shell_.runPosted();
  EXPECT_TRUE(updater_->relaunchRequested());
  EXPECT_TRUE(shell_.quit());
}

TEST_F(UpdateRoutes, NothingNewerMeansUpToDate) {
  useUpdater("https://updates.invalid");
  // The running version itself and an older one: neither may be offered or installed.
  for (const char *version : {"1.0.9", "1.0.8"}) {
    offer(version);
    auto check = get("GET", "/api/update/check");
    EXPECT_EQ(check.status, 200);
    EXPECT_EQ(check.body, line({{"available", false}, {"current", "1.0.9"}, {"enabled", true}}));
    auto install = get("POST", "/api/update/install");
    EXPECT_EQ(install.status, 200);
    EXPECT_EQ(install.body, line({{"current", "1.0.9"}, {"ok", true}, {"upToDate", true}}));
  }
  // Longer than the 600 ms relaunch delay, so a relaunch scheduled by mistake would be seen.
  EXPECT_FALSE(shell_.waitPosted(800ms));
  EXPECT_EQ(test::readFile(app_ / "web/index.html"), "v1");
}

TEST_F(UpdateRoutes, FeedFailuresAreReportedInTheUpdatersWords) {
  useUpdater("https://updates.invalid");
  // Nothing has been offered yet, so the feed folder has no manifest. The ending is Linux's
  // wording for a missing file.
  std::string missing = "update manifest: open " + (feed_ / updater::manifestFileName()).string() +
                        ": No such file or directory";
  auto check = get("GET", "/api/update/check");
  EXPECT_EQ(check.status, 200);
  EXPECT_EQ(check.body, line({{"current", "1.0.9"}, {"enabled", true}, {"error", missing}}));
  auto install = get("POST", "/api/update/install");
  EXPECT_EQ(install.status, 502);
  EXPECT_EQ(install.body, line({{"error", missing}}));

  // One byte more than the archive really has: the manifest is valid, and the install fails only
  // at the archive, before the program files change.
  offer("1.0.10", static_cast<std::int64_t>(full_.size()) + 1);
  install = get("POST", "/api/update/install");
  EXPECT_EQ(install.status, 502);
  EXPECT_EQ(install.body,
            line({{"error", "update archive: archive is " + std::to_string(full_.size()) +
                                " bytes, not " + std::to_string(full_.size() + 1)}}));
  EXPECT_EQ(test::readFile(app_ / "web/index.html"), "v1");
  EXPECT_FALSE(shell_.waitPosted(800ms));
}

TEST_F(UpdateRoutes, CheckHas20SecondsAndInstall180) {
  auto recorder = std::make_shared<DeadlineRecorder>(feed_.string());
  useUpdater("https://updates.invalid", recorder);
  // The running version, so install stops after reading the manifest and no relaunch follows.
  offer("1.0.9");
  // Each deadline is the moment of its request plus the limit, and that moment lies between before
  // and after. A check started 5 ms after before gets before + 20.005 s, which is inside the
  // bounds.
  auto before = Clock::now();
  get("GET", "/api/update/check");
  get("POST", "/api/update/install");
  auto after = Clock::now();
  // One manifest read per request, in request order: index 0 is the check, 1 the install.
  ASSERT_EQ(recorder->deadlines.size(), 2u);
  ASSERT_TRUE(recorder->deadlines[0] && recorder->deadlines[1]);
  EXPECT_GE(*recorder->deadlines[0], before + 20s);
  EXPECT_LE(*recorder->deadlines[0], after + 20s);
  EXPECT_GE(*recorder->deadlines[1], before + 180s);
  EXPECT_LE(*recorder->deadlines[1], after + 180s);
}

} // namespace
} // namespace quor::desktop
