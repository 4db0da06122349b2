// Names that mean something else to Windows — device names, streams, drive letters,
// backslashes, trailing dots and spaces — never reach a file outside the web folder or
// outside an update's target folder.

#include "core/file_name.hpp"
#include "fakes/update_feed.hpp"
#include "service/server.hpp"
#include "support/raw_http.hpp"
#include "support/test_server.hpp"
#include "support/test_support.hpp"
#include "updater/unpack.hpp"

#include <gtest/gtest.h>

namespace quor {
namespace {

namespace fs = std::filesystem;

TEST(FileNames, WindowsMeaningsAreRefused) {
  for (std::string_view bad : std::initializer_list<std::string_view>{"CON",
                                                                      "con",
                                                                      "NUL.txt",
                                                                      "aux.tar.gz",
                                                                      "PRN",
                                                                      "COM1",
                                                                      "lpt9.log",
                                                                      "CON .txt",
                                                                      "a.",
                                                                      "a ",
                                                                      "a:b",
                                                                      "C:",
                                                                      "a\\b",
                                                                      "a|b",
                                                                      "a?",
                                                                      "a*",
                                                                      "a\"b",
                                                                      "<a>",
                                                                      std::string_view("a\x01", 2),
                                                                      ""}) {
    SCOPED_TRACE(bad);
    EXPECT_FALSE(isSafeFileName(bad));
  }
  for (std::string_view good : {"index.html", "COM10", "console.js", "nul-free", "章节.txt",
                                ".hidden", "a.b.c", "LPT", "COM0"})
    EXPECT_TRUE(isSafeFileName(good)) << good;
}

TEST(FileNames, StaticRequestsForThemFindNothing) {
  test::TempDir root;
  auto web = root.path() / "web";
  fs::create_directories(web);
  test::writeFile(web / "index.html", "index");
  test::writeFile(web / "page.txt", "page");
  test::writeFile(root.path() / "secret.txt", "top secret");
  service::Server server(web.string(), service::Config{});
  test::TestServer http(server.handler());
  for (std::string target : {"/page.txt.", "/page.txt%20", "/page.txt::$DATA", "/page.txt:stream",
                             "/CON", "/nul", "/aux.txt", "/COM1/x", "/..%5csecret.txt",
                             "/Z:%5csecret.txt", "/C:/secret.txt", "/..\\secret.txt"}) {
    SCOPED_TRACE(target);
    // As for "..": the request names no file in the web folder and gets the editor's page.
    auto r = test::rawRequest(http.port(), "GET", target);
    EXPECT_EQ(r.status, 200);
    EXPECT_EQ(r.body, "index");
  }
  EXPECT_EQ(test::rawRequest(http.port(), "GET", "/page.txt").body, "page");
  // An encoded ".." is sent to its clean form inside the web folder.
  EXPECT_EQ(test::rawRequest(http.port(), "GET", "/%2e%2e/secret.txt").header("Location"),
            "/secret.txt");
}

TEST(FileNames, ArchiveEntriesWithThemAreRefused) {
  for (std::string_view name : {"app/CON", "app/nul.txt", "app/file.", "app/file ",
                                "app/file:stream", "C:/x", "app\\..\\x", "../x"})
    EXPECT_FALSE(updater::isContainedPath(name)) << name;
  EXPECT_TRUE(updater::isContainedPath("app/quorvel.exe"));
}

// The whole unpack of a release whose one bad entry follows good ones: refused, and
// nothing lands beside the target folder (a stream or device would otherwise name a
// file outside it, or none at all).
TEST(FileNames, AnArchiveWithOneIsNotUnpacked) {
  test::TempDir root;
  auto target = root.path() / "new";
  for (std::string bad : {"web/CON", "web/nul.txt", "web/page.", "web/page ", "web/page:stream",
                          "C:/evil.txt", "web\\..\\..\\evil.txt"}) {
    SCOPED_TRACE(bad);
    fs::remove_all(target);
    fs::create_directories(target);
    test::writeFile(root.path() / "release.tar.gz",
                    test::tarGz({{"quorvel.exe", "program"}, {bad, "evil"}}));
    auto unpacked =
        updater::unpackArchive(root.path() / "release.tar.gz", target, net::Context::background());
    EXPECT_FALSE(unpacked);
    EXPECT_FALSE(fs::exists(root.path() / "evil.txt"));
    EXPECT_FALSE(fs::exists(fs::path("C:/evil.txt")));
    for (auto &e : fs::directory_iterator(root.path()))
      EXPECT_TRUE(e.path().filename() == "new" || e.path().filename() == "release.tar.gz")
          << e.path().string();
  }
}

} // namespace
} // namespace quor
