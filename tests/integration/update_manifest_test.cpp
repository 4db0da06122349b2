// The update manifest: what a complete one holds, what makes one unusable, its name per
// platform, and how the local feed finds the files it names.

#include "core/last_error.hpp"
#include "desktop/routes.hpp"
#include "support/test_support.hpp"
#include "updater/build_target.hpp"
#include "updater/local_feed.hpp"
#include "updater/manifest.hpp"

#include <gtest/gtest.h>

#include <cstdio>

namespace quor::updater {
namespace {

// Pins down what parseManifest accepts and refuses, how the manifest's file name is put together,
// and how LocalFeed turns a name into a file. The manifest tests start from one complete JSON
// object, change parts of it and pass it on as text. The feed tests write real files to a
// temporary folder and read them back through the readers the feed opens. Refusals in the table
// and missing files are checked by their error text, so rewording an error breaks these tests.
json::Json completeManifest() {
  return json::Json::parse(R"({"version":"1.0.10","notes":"修订","date":"2025-01-02T03:04:05Z",
    "url":"https://example.test/quorvel-1.0.10.tar.gz","size":1234,"signature":"c2ln",
    "deltas":[{"from":"1.0.9","url":"d.tar.gz","size":10,"signature":"ZA=="}],
    "previous":[{"version":"1.0.8","url":"old.tar.gz","size":5,"signature":"bw=="}]})");
}

TEST(UpdateManifest, ReadsACompleteManifest) {
  auto m = parseManifest(completeManifest().dump());
  ASSERT_TRUE(m) << m.error().text();
  EXPECT_EQ(m->version, "1.0.10");
  EXPECT_EQ(m->notes, "修订");
  EXPECT_EQ(m->date, "2025-01-02T03:04:05Z");
  EXPECT_EQ(m->url, "https://example.test/quorvel-1.0.10.tar.gz");
  EXPECT_EQ(m->size, 1234);
  EXPECT_EQ(m->signature, "c2ln");
  ASSERT_EQ(m->deltas.size(), 1u);
  EXPECT_EQ(m->deltas[0].from, "1.0.9");
  EXPECT_EQ(m->deltas[0].size, 10);
}

TEST(UpdateManifest, RefusesAnUnusableManifest) {
  struct Case {
    const char *what;
    // Edits a fresh copy of the complete manifest, so the one change is the only possible reason
    // for the refusal.
    std::function<void(json::Json &)> change;
    // A fragment of the error, not the whole text: the size cases share "size must be", whatever
    // follows it.
    const char *error;
  };
  const Case cases[] = {
      {"no version", [](json::Json &j) { j.erase("version"); }, "incomplete, no version"},
      {"no url", [](json::Json &j) { j.erase("url"); }, "incomplete, no url"},
      {"no signature", [](json::Json &j) { j.erase("signature"); }, "incomplete, no signature"},
      {"empty signature", [](json::Json &j) { j["signature"] = ""; }, "incomplete, no signature"},
      {"null url", [](json::Json &j) { j["url"] = nullptr; }, "incomplete, no url"},
      {"version not a version", [](json::Json &j) { j["version"] = "latest"; }, "invalid version"},
      {"version a number", [](json::Json &j) { j["version"] = 2; }, "version is not a text"},
      {"notes a list", [](json::Json &j) { j["notes"] = json::Json::array(); },
       "notes is not a text"},
      {"no size", [](json::Json &j) { j.erase("size"); }, "size must be"},
      {"size zero", [](json::Json &j) { j["size"] = 0; }, "size must be"},
      {"size negative", [](json::Json &j) { j["size"] = -5; }, "size must be"},
      {"size above 1 GiB", [](json::Json &j) { j["size"] = 1073741825; }, "size must be"},
      {"size a text", [](json::Json &j) { j["size"] = "1234"; }, "size must be"},
      {"size a fraction", [](json::Json &j) { j["size"] = 12.5; }, "size must be"},
      {"deltas an object", [](json::Json &j) { j["deltas"] = json::Json::object(); },
       "deltas is not a list"},
  };
  for (const auto &c : cases) {
    // Built anew on each round; otherwise a field erased by one case would still be missing in the
    // next.
    auto j = completeManifest();
    c.change(j);
    auto m = parseManifest(j.dump());
    ASSERT_FALSE(m) << c.what;
    EXPECT_NE(m.error().text().find(c.error), std::string::npos)
        << c.what << ": " << m.error().text();
    // Checked apart from the fragment, because find would accept the words at any position.
    EXPECT_TRUE(m.error().text().starts_with("update manifest: ")) << m.error().text();
  }
  // Inputs without a JSON object, such as a list or a bare string, must fail too; the wording of
  // their errors is left open.
  for (const char *text : {"", "not json", "[1,2]", "\"text\""})
    EXPECT_FALSE(parseManifest(text)) << text;
}

TEST(UpdateManifest, AcceptsTheLargestSizeAndLeavesOutUnusableDeltas) {
  auto j = completeManifest();
  // Exactly 1 GiB (1024 * 1024 * 1024), so the limit is inclusive: the refusal table has the same
  // number plus one.
  j["size"] = 1073741824;
  // An unusable delta is dropped without failing the manifest, unlike a "deltas" that is no list.
  // Of these five, "1.0.8" has size 0, "1.0.7" lacks url and size, and 7 is no object; "1.0.9" and
  // "1.0.6" stay, in their given order.
  j["deltas"] = json::Json::parse(R"([{"from":"1.0.9","url":"a","size":1,"signature":"s"},
    {"from":"1.0.8","url":"b","size":0,"signature":"s"}, {"from":"1.0.7","signature":"s"},
    7, {"from":"1.0.6","url":"c","size":3,"signature":"s"}])");
  auto m = parseManifest(j.dump());
  ASSERT_TRUE(m) << m.error().text();
  EXPECT_EQ(m->size, 1073741824);
  ASSERT_EQ(m->deltas.size(), 2u);
  EXPECT_EQ(m->deltas[0].from, "1.0.9");
  EXPECT_EQ(m->deltas[1].from, "1.0.6");
}

TEST(UpdateManifest, NameFollowsThePlatformTheApplicationReports) {
  std::string expected = "update-" + std::string(updater::buildPlatform()) + "-" +
                         std::string(updater::buildArch()) + ".json";
  EXPECT_EQ(manifestFileName(), expected);
}

// Collects a reader's bytes until a read gives 0 or fails. A failure looks like the end here, so
// it shows up in the caller's comparison as a text that is too short.
std::string readAll(net::ByteReader &r) {
  std::string out;
  // Smaller than the texts read in these tests, so one read can't return them whole: "archive
  // bytes" has 13 characters and needs at least two.
  char buf[7];
  for (;;) {
    auto n = r.read(buf, sizeof buf);
    if (!n || *n == 0)
      return out;
    out.append(buf, *n);
  }
}

TEST(UpdateLocalFeed, OpensTheLastElementOfANameInItsFolder) {
  test::TempDir dir;
  test::writeFile(dir.path() / manifestFileName(), "{manifest}");
  test::writeFile(dir.path() / "quorvel-1.0.10.tar.gz", "archive bytes");
  LocalFeed feed(dir.str());
  auto ctx = net::Context::background();

  auto manifest = feed.manifest(ctx, false);
  ASSERT_TRUE(manifest);
  EXPECT_EQ(readAll(**manifest), "{manifest}");
  // The same file has to be found from a bare name, a URL, a Windows path and a path that climbs
  // out of the folder. What follows the last slash or backslash counts, so "../../" can't lead
  // outside.
  for (const char *name :
       {"quorvel-1.0.10.tar.gz", "https://cdn.example.test/x/quorvel-1.0.10.tar.gz",
        "C:\\releases\\quorvel-1.0.10.tar.gz", "../../quorvel-1.0.10.tar.gz"}) {
    auto f = feed.open(ctx, name);
    ASSERT_TRUE(f) << name << ": " << f.error().text();
    EXPECT_EQ(readAll(**f), "archive bytes") << name;
  }
}

TEST(UpdateLocalFeed, ReportsAMissingFileAsTheFileSystemDoes) {
  test::TempDir dir;
  // The system's own words for a missing file ("No such file or directory" on Linux).
  ASSERT_EQ(std::fopen((dir.path() / "never-made").string().c_str(), "rb"), nullptr);
  // Taken directly after the failed fopen, before another call can replace the system's last
  // error.
  const std::string notFound = lastErrorText();
  LocalFeed feed(dir.str());
  auto m = feed.manifest(net::Context::background(), false);
  ASSERT_FALSE(m);
  EXPECT_EQ(m.error().text(),
            "open " + (dir.path() / manifestFileName()).string() + ": " + notFound);
  // The path in the expected error shows that the URL was cut to "gone.tar.gz" before the file was
  // looked up.
  auto f = feed.open(net::Context::background(), "https://x.test/gone.tar.gz");
  ASSERT_FALSE(f);
  EXPECT_EQ(f.error().text(), "open " + (dir.path() / "gone.tar.gz").string() + ": " + notFound);
}

} // namespace
} // namespace quor::updater
