// Where a key lives: storeSecret and loadSecret over the in-memory keyring in its three
// behaviours (works, refuses, holds an entry from an earlier run), and the settings file
// writer's format, permissions and atomic replacement.

#include "desktop/settings/secret_store.hpp"
#include "desktop/settings/settings_file.hpp"
#include "support/memory_keyring.hpp"
#include "support/test_support.hpp"

#include <gtest/gtest.h>

#include <filesystem>
#include <sys/stat.h>

namespace quor::desktop {
namespace {

namespace fs = std::filesystem;

// Keeps only the nine permission bits of st_mode, dropping the file type, so a result compares
// directly with an octal literal such as 0600u. The struct starts zeroed, so a path that cannot be
// read should show up as 0, which none of the checks below expects.
unsigned modeOf(const fs::path &p) {
  struct stat st {};
  ::stat(p.c_str(), &st);
  return st.st_mode & 0777;
}

// Every row starts from a keyring that already holds "old", so the entry afterwards tells three
// outcomes apart: std::nullopt means deleted, the new value means replaced, and "old" means
// untouched.
TEST(SecretStorage, StoreSecretTable) {
  struct Case {
    std::string name;
    std::string secret;
    bool refusing;
    std::string mode;
    std::optional<std::string> entryAfter; // the entry was "old" before
  };
  const std::vector<Case> cases = {
      {"blank deletes the entry", " \t ", false, "none", std::nullopt},
      {"ideographic space is blank too", "\u3000", false, "none", std::nullopt},
      {"kept with its spaces", " sk-1 ", false, "keychain", " sk-1 "},
      {"refused stays in the file", "sk-1", true, "file", "old"},
      {"blank with a failing keyring", "", true, "none", "old"},
  };
  for (const auto &c : cases) {
    SCOPED_TRACE(c.name);
    test::MemoryKeyring keyring;
    keyring.put("llm", "old");
    // Switched on only after "old" has been planted, so the refusal applies to storeSecret and not
    // to the setup.
    keyring->setRefusing(c.refusing);
    StoredSecret got = storeSecret("llm", c.secret);
    EXPECT_EQ(got.mode, c.mode);
    // Needs no column of its own, because the key stays in the file exactly when the mode is
    // "file". A blank secret with a refusing keyring therefore expects false: the entry could not
    // be deleted, but there is no key to keep either.
    EXPECT_EQ(got.keepInFile, c.mode == "file");
    EXPECT_EQ(keyring.entry("llm"), c.entryAfter);
  }
}

// The rows fix the order of the two sources. A file value that is not blank wins and is moved into
// the keyring, so "k1" replaces the older "k0"; only a blank one lets the entry count.
TEST(SecretStorage, LoadSecretTable) {
  struct Case {
    std::string name;
    std::string fileValue;
    // std::nullopt is no entry at all, while "" is an entry that exists and is empty. Loading
    // gives no key for both, but the empty entry must still be there afterwards.
    std::optional<std::string> entryBefore;
    bool refusing;
    std::string key;
    std::string mode;
    std::optional<std::string> entryAfter;
  };
  const std::vector<Case> cases = {
      {"file key moves into the keyring, untrimmed", " k1 ", std::nullopt, false, " k1 ",
       "keychain", " k1 "},
      {"file key wins over an older entry", "k1", "k0", false, "k1", "keychain", "k1"},
      {"refused file key stays in the file", "k1", std::nullopt, true, "k1", "file", std::nullopt},
      {"entry from an earlier run", "", "stored", false, "stored", "keychain", "stored"},
      {"blank file value reads the entry", "  ", "stored", false, "stored", "keychain", "stored"},
      {"nothing anywhere", "", std::nullopt, false, "", "none", std::nullopt},
      {"an empty entry is no key", "", "", false, "", "none", ""},
      {"a failed read is no key", "", "stored", true, "", "none", "stored"},
  };
  for (const auto &c : cases) {
    SCOPED_TRACE(c.name);
    test::MemoryKeyring keyring;
    if (c.entryBefore)
      keyring.put("tts", *c.entryBefore);
    keyring->setRefusing(c.refusing);
    LoadedSecret got = loadSecret("tts", c.fileValue);
    EXPECT_EQ(got.key, c.key);
    EXPECT_EQ(got.mode, c.mode);
    EXPECT_EQ(keyring.entry("tts"), c.entryAfter);
  }
}

// Members come out in the order they were added: sorting would put "empty" first. Empty arrays and
// objects stay on one line, and no newline follows the last brace.
TEST(SecretFile, EncodesTwoSpaceIndentWithWireEscapesAndNothingAfterTheValue) {
  json::Json j = json::Json::object();
  j["provider"] = "deepseek";
  j["list"] = json::Json::array({1, json::Json::object({{"b", true}}), json::Json::array()});
  j["empty"] = json::Json::object();
  j["url"] = "http://a/?x=<1>&y";
  EXPECT_EQ(encodeIndented(j), "{\n"
                               "  \"provider\": \"deepseek\",\n"
                               "  \"list\": [\n"
                               "    1,\n"
                               "    {\n"
                               "      \"b\": true\n"
                               "    },\n"
                               "    []\n"
                               "  ],\n"
                               "  \"empty\": {},\n"
                               "  \"url\": \"http://a/?x=\\u003c1\\u003e\\u0026y\"\n"
                               "}");
  EXPECT_EQ(encodeIndented(json::Json::object()), "{}");
}

TEST(SecretFile, CreatesMissingFoldersOwnerOnlyAndWritesTheFileOwnerOnly) {
  test::TempDir dir;
  // Neither "a" nor "b" exists yet, so the writer has to create two levels, and the mode of both
  // is checked below.
  fs::path path = dir.path() / "a" / "b" / "llm-settings.json";
  json::Json j = json::Json::object({{"apiKey", "sk-1"}});
  ASSERT_TRUE(writeSecretFile(path.string(), j));
  EXPECT_EQ(test::readFile(path), "{\n  \"apiKey\": \"sk-1\"\n}");
  EXPECT_EQ(modeOf(path), 0600u);
  EXPECT_EQ(modeOf(dir.path() / "a"), 0700u);
  EXPECT_EQ(modeOf(dir.path() / "a" / "b"), 0700u);
  EXPECT_FALSE(fs::exists(path.string() + ".tmp"));
}

TEST(SecretFile, ReplacesTheOldFileAndNeverLeavesAWiderTemporary) {
  test::TempDir dir;
  fs::path path = dir.path() / "tts-settings.json";
  test::writeFile(path, "old");
  // A temporary file left behind with wider permissions must not carry the key.
  fs::path tmp = path.string() + ".tmp";
  test::writeFile(tmp, "stale");
  ::chmod(tmp.c_str(), 0644);
  ::chmod(path.c_str(), 0644);
  // Both the old file and the leftover temporary are at 0644 by now, so ending at 0600 shows that
  // the result inherits the mode of neither.
  ASSERT_TRUE(writeSecretFile(path.string(), json::Json::object({{"apiKey", "k"}})));
  EXPECT_EQ(test::readFile(path), "{\n  \"apiKey\": \"k\"\n}");
  EXPECT_EQ(modeOf(path), 0600u);
  EXPECT_FALSE(fs::exists(tmp));
}

TEST(SecretFile, AFailedWriteReportsItAndKeepsWhatWasThere) {
  test::TempDir dir;
  // The path is a folder with contents: the rename over it fails.
  fs::path busy = dir.path() / "llm-settings.json";
  fs::create_directory(busy);
  test::writeFile(busy / "inside", "x");
  auto r = writeSecretFile(busy.string(), json::Json::object({{"apiKey", "k"}}));
  ASSERT_FALSE(r);
  EXPECT_NE(r.error().text().find("llm-settings.json"), std::string::npos);
  // Searched for with its JSON quotes, because a bare k could turn up by chance in the path or in
  // the system's wording.
  EXPECT_EQ(r.error().text().find("\"k\""), std::string::npos);
  EXPECT_EQ(test::readFile(busy / "inside"), "x");
  EXPECT_FALSE(fs::exists(busy.string() + ".tmp")) << "the key must not stay behind";

  // A parent that is a file, not a folder.
  fs::path blocker = dir.path() / "file";
  test::writeFile(blocker, "x");
  auto nested = writeSecretFile((blocker / "tts-settings.json").string(), json::Json::object());
  ASSERT_FALSE(nested);
  EXPECT_EQ(test::readFile(blocker), "x");
}

} // namespace
} // namespace quor::desktop
