// Where the host keeps its data and finds the editor frontend.

#include "desktop/paths.hpp"
#include "service/server.hpp"
#include "support/test_support.hpp"

#include <gtest/gtest.h>

#include <filesystem>

namespace quor::desktop {
namespace {

namespace fs = std::filesystem;

// A shell that only knows its resources folder.
class ResourcesOnlyShell : public shell::WindowShell {
public:
  // An empty `dir` makes resourcesDir() fail, which stands for a shell that cannot tell where its
  // resources are.
  explicit ResourcesOnlyShell(std::string dir) : dir_(std::move(dir)) {}
  void onReady(std::function<void()>) override {}
  Result<void> run() override { return {}; }
  Result<std::string> resourcesDir() const override {
    if (dir_.empty())
      return fail(internalError("no resources folder"));
    return dir_;
  }
  void openWindow(const shell::WindowOptions &) override {}
  void messageDialog(const std::string &, const std::string &,
                     const std::vector<std::string> &) override {}
  void postQuit() override {}
  void post(std::function<void()>) override {}
  std::string appVersion() const override { return ""; }

private:
  std::string dir_;
};

// Each test runs with a temporary folder as its working folder, because the fallback results
// "Quorvel" and "dist" are relative paths and the first of them is created on disk.
class DataDir : public ::testing::Test {
protected:
  void SetUp() override {
    old_ = fs::current_path();
    fs::current_path(tmp_.path());
  }
  // Runs before `tmp_` is destroyed, so the process has left the folder by the time it is removed;
  // some systems refuse to remove a working folder.
  void TearDown() override { fs::current_path(old_); }
  test::TempDir tmp_;
  fs::path old_;
};

TEST_F(DataDir, Resolution) {
  {
    // Blanks around the value are not part of the path.
    test::ScopedEnv env({{"QUOR_DATA_DIR", "  " + (tmp_.path() / "d1").string() + "  "}});
    EXPECT_EQ(dataDir(), (tmp_.path() / "d1").string());
    // Nothing here made "d1": dataDir() creates the folder it names, readable by the owner alone
    // (0700).
    auto perms = fs::status(tmp_.path() / "d1").permissions();
    EXPECT_EQ(perms & fs::perms::all, fs::perms::owner_all);
  }
  {
    // A folder that cannot be created is still the data folder; later opens fail.
    test::writeFile(tmp_.path() / "file", "x");
    // "file" is a regular file, so no folder can be made below it. createDataDir() reports that,
    // while dataDir() still returns the path.
    std::string bad = (tmp_.path() / "file" / "sub").string();
    test::ScopedEnv env({{"QUOR_DATA_DIR", bad}});
    EXPECT_FALSE(createDataDir().has_value());
    EXPECT_EQ(dataDir(), bad);
  }
  {
    // With all three variables unset there is no base folder left, and the bare relative name is
    // created in the working folder.
    test::ScopedEnv env({{"QUOR_DATA_DIR", std::nullopt},
                         {"XDG_CONFIG_HOME", std::nullopt},
                         {"HOME", std::nullopt}});
    EXPECT_EQ(dataDir(), "Quorvel");
    EXPECT_TRUE(fs::is_directory(tmp_.path() / "Quorvel"));
  }
  {
    // A value of blanks counts as unset, so the configuration folder is used, with "Quorvel" added
    // to it.
    test::ScopedEnv env(
        {{"QUOR_DATA_DIR", "   "}, {"XDG_CONFIG_HOME", (tmp_.path() / "cfg").string()}});
    EXPECT_EQ(dataDir(), (tmp_.path() / "cfg" / "Quorvel").string());
  }
}

// Start-up creates every missing folder of the data path owner-only, and never changes one
// that exists: it may be a shared folder, or the system's temporary folder.
TEST_F(DataDir, CreatesMissingFoldersOwnerOnlyAndLeavesExistingOnesAlone) {
  using P = fs::perms;
  // Mode 0755, which differs from the owner-only 0700 so that a changed folder shows.
  const P shared = P::owner_all | P::group_read | P::group_exec | P::others_read | P::others_exec;
  struct Case {
    const char *name;
    std::vector<std::pair<std::string, P>> existing; // made before start-up, in order
    bool viaConfigHome;                              // else QUOR_DATA_DIR names "data"
    std::string dataRel;
    std::vector<std::pair<std::string, P>> expected;
  };
  const Case cases[] = {
      {"existing folder keeps its mode", {{"data", shared}}, false, "data", {{"data", shared}}},
      {"three missing levels are all owner-only",
       {},
       false,
       "a/b/c",
       {{"a", P::owner_all}, {"a/b", P::owner_all}, {"a/b/c", P::owner_all}}},
      {"existing parent keeps its mode, missing child is owner-only",
       {{"p", shared}},
       false,
       "p/data",
       {{"p", shared}, {"p/data", P::owner_all}}},
      {"configuration folder: missing levels owner-only",
       {},
       true,
       "cfg/x/Quorvel",
       {{"cfg", P::owner_all}, {"cfg/x", P::owner_all}, {"cfg/x/Quorvel", P::owner_all}}},
      {"configuration folder: existing folders keep their modes",
       {{"cfg", shared}, {"cfg/x", shared}, {"cfg/x/Quorvel", shared}},
       true,
       "cfg/x/Quorvel",
       {{"cfg", shared}, {"cfg/x", shared}, {"cfg/x/Quorvel", shared}}},
  };
  for (const auto &c : cases) {
    SCOPED_TRACE(c.name);
    // A new root for each case, so folders made by one case do not count as existing in the next.
    test::TempDir root;
    for (const auto &[rel, mode] : c.existing) {
      // Makes one level only, which is why `existing` lists parents before their children. The
      // mode is then set outright, since the process's umask may have narrowed the one given at
      // creation.
      fs::create_directory(root.path() / rel);
      fs::permissions(root.path() / rel, mode, fs::perm_options::replace);
    }
    fs::path data = root.path() / c.dataRel;
    test::ScopedEnv env;
    if (c.viaConfigHome) {
      env.set("QUOR_DATA_DIR", std::nullopt);
      // "Quorvel" is added by the code under test, so the variable gets the parent: for
      // "cfg/x/Quorvel" it is set to root/cfg/x.
      env.set("XDG_CONFIG_HOME", data.parent_path().string());
    } else {
      env.set("QUOR_DATA_DIR", data.string());
    }
    // This call creates the folders, so it has to come before the modes are read.
    EXPECT_EQ(dataDir(), data.string());
    for (const auto &[rel, mode] : c.expected)
      EXPECT_EQ(fs::status(root.path() / rel).permissions() & P::all, mode) << rel;
  }
}

TEST_F(DataDir, WebFolder) {
  // web/ exists but is still empty, and that alone does not make it the frontend folder.
  fs::create_directories(tmp_.path() / "app" / "web");
  ResourcesOnlyShell noIndex((tmp_.path() / "app").string());
  ResourcesOnlyShell noResources("");
  {
    test::ScopedEnv env({{"QUOR_WEB_DIR", "   "}});
    EXPECT_EQ(resolveWebDir(noIndex), "   "); // returned as set
    // The blank value passes through resolveWebDir() untouched; it is the server that turns it
    // into "dist".
    EXPECT_EQ(service::Server(resolveWebDir(noIndex), {}).webDir(), "dist");
  }
  test::ScopedEnv env({{"QUOR_WEB_DIR", std::nullopt}});
  EXPECT_EQ(resolveWebDir(noIndex), "dist"); // web/ without index.html
  EXPECT_EQ(resolveWebDir(noResources), "dist");
  // The same shell object now gives a different answer, so the index is looked for at each call.
  test::writeFile(tmp_.path() / "app" / "web" / "index.html", "<html>");
  EXPECT_EQ(resolveWebDir(noIndex), (tmp_.path() / "app" / "web").string());
}

} // namespace
} // namespace quor::desktop
