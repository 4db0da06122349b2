// The model settings: the merge of a save into the saved overrides, validation, and the
// state's life over real files and the in-memory keyring (first start, a file holding a
// key, saves, failed writes, resets and restarts).

#include "desktop/settings/llm_settings.hpp"
#include "support/memory_keyring.hpp"
#include "support/test_support.hpp"
#include "json/writer.hpp"

#include <gtest/gtest.h>

#include <filesystem>

namespace quor::desktop {
namespace {

namespace fs = std::filesystem;
using service::Config;
using service::Overrides;

const std::string kDeepSeekURL = service::defaultBaseURL("deepseek");
const std::string kGeminiURL = service::defaultBaseURL("gemini");

// Comparing the encoded text lets one check cover the members toJSON writes, and a failure prints
// both sides in readable form.
std::string show(const Overrides &o) {
  return json::encode(service::toJSON(o));
}

TEST(LlmSettingsMerge, Table) {
  // These positional values follow the member order provider, base URL, key, fast model, smart
  // model, thinking, clearKey.
  const Overrides geminiSaved{"gemini", kGeminiURL, "gk", "g1", "g-smart", "enabled", false};
  const Overrides deepseekSaved{"deepseek", kDeepSeekURL, "dk", "d1", "d1", "", false};
  const Overrides relaySaved{
      "openai-compatible", "https://relay.example/v1", "rk", "r1", "r1", "", false};
  struct Case {
    std::string name;
    std::optional<Overrides> saved;
    // Members that a case does not name stay unset, which keeps the saved value. That differs from
    // a blank string, which empties it.
    Overrides in;
    Overrides want;
  };
  // The key belongs to its provider, so a switch from deepseek to gemini drops "dk" unless the
  // save brings a new key. The base URL is replaced only if it equals the old provider's default;
  // the relay address is not a default and survives. Model names carry over, so "d1" stays for
  // both models after the switch. A smart model is filled from the fast one only when none is
  // saved: "g2" leaves "g-smart" alone, but serves both where the saved smart model is empty.
  const std::vector<Case> cases = {
      {"first save fills the base URL and the smart model",
       std::nullopt,
       {.provider = "DeepSeek", .apiKey = " dk ", .fastModel = " m "},
       {"deepseek", kDeepSeekURL, "dk", "m", "m", "", false}},
      {"a new fast model keeps the key and the saved smart model",
       geminiSaved,
       {.fastModel = "g2"},
       {"gemini", kGeminiURL, "gk", "g2", "g-smart", "enabled", false}},
      {"without a saved smart model the fast one serves both",
       Overrides{"gemini", kGeminiURL, "gk", "g1", "", "", false},
       {.fastModel = "g2"},
       {"gemini", kGeminiURL, "gk", "g2", "g2", "", false}},
      {"a switch without a key drops it; the old default host gives way to the new",
       deepseekSaved,
       {.provider = "gemini"},
       {"gemini", kGeminiURL, "", "d1", "d1", "", false}},
      {"a switch with a key takes it",
       deepseekSaved,
       {.provider = "gemini", .apiKey = "gk2"},
       {"gemini", kGeminiURL, "gk2", "d1", "d1", "", false}},
      {"a switch to a provider without default leaves no host",
       deepseekSaved,
       {.provider = "openai-compatible", .apiKey = "ok"},
       {"openai-compatible", "", "ok", "d1", "d1", "", false}},
      {"the same provider in capitals is no switch",
       deepseekSaved,
       {.provider = "DEEPSEEK"},
       {"deepseek", kDeepSeekURL, "dk", "d1", "d1", "", false}},
      {"a relay the user typed stays over a switch",
       relaySaved,
       {.provider = "deepseek", .apiKey = "dk"},
       {"deepseek", "https://relay.example/v1", "dk", "r1", "r1", "", false}},
      {"a switch that names a base URL takes it",
       deepseekSaved,
       {.provider = "gemini", .baseURL = kDeepSeekURL + "/", .apiKey = "gk"},
       {"gemini", kDeepSeekURL, "gk", "d1", "d1", "", false}},
      {"base URL trimmed of spaces and every trailing slash",
       relaySaved,
       {.baseURL = "  http://x/v1/// "},
       {"openai-compatible", "http://x/v1", "rk", "r1", "r1", "", false}},
      {"blank members empty their values; the base URL then defaults",
       Overrides{"gemini", "http://custom", "gk", "g1", "g-smart", "", false},
       {.baseURL = "   ", .apiKey = " ", .fastModel = "  "},
       {"gemini", kGeminiURL, "", "", "g-smart", "", false}},
      {"clearKey empties the key",
       geminiSaved,
       {.clearKey = true},
       {"gemini", kGeminiURL, "", "g1", "g-smart", "enabled", false}},
      {"a new key wins over clearKey",
       geminiSaved,
       {.apiKey = "n", .clearKey = true},
       {"gemini", kGeminiURL, "n", "g1", "g-smart", "enabled", false}},
      {"a saved clearKey is not kept",
       Overrides{"gemini", kGeminiURL, "", "g1", "g1", "", true},
       {},
       {"gemini", kGeminiURL, "", "g1", "g1", "", false}},
      {"provider and thinking lower-cased, not trimmed",
       std::nullopt,
       {.provider = " Gemini", .thinking = " Enabled"},
       {" gemini", "", "", "", "", " enabled", false}},
  };
  for (const auto &c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(show(mergeOverrides(c.saved, c.in)), show(c.want));
  }
}

TEST(LlmSettingsValidate, Table) {
  struct Case {
    Overrides merged;
    std::string message; // empty: valid
  };
  // Only the openai-compatible provider may go without a key, but it must have a base URL. The
  // named providers need a key and a fast model, while an empty base URL or smart model passes.
  // Blanks count as empty, as the key "  " shows. An unknown provider is refused with its name at
  // the end of the message, which is then blank for an empty one.
  const std::vector<Case> cases = {
      {{"openai-compatible", "http://x", "", "m", "m", "", false}, ""},
      {{"openai-compatible", " ", "k", "m", "m", "", false},
       "OpenAI 兼容端点需要 Base URL 与模型 ID"},
      {{"openai-compatible", "http://x", "k", "  ", "m", "", false},
       "OpenAI 兼容端点需要 Base URL 与模型 ID"},
      {{"gemini", kGeminiURL, "", "m", "m", "", false}, "gemini 需要 API Key"},
      {{"deepseek", kDeepSeekURL, "  ", "m", "m", "", false}, "deepseek 需要 API Key"},
      {{"deepseek", kDeepSeekURL, "k", "", "m", "", false}, "deepseek 需要模型 ID"},
      {{"deepseek", "", "k", "m", "", "", false}, ""},
      {{"", "", "k", "m", "m", "", false}, "不支持的服务商："},
      {{"claude", "", "k", "m", "m", "", false}, "不支持的服务商：claude"},
  };
  for (const auto &c : cases) {
    SCOPED_TRACE(show(c.merged));
    auto r = validateOverrides(c.merged);
    if (c.message.empty()) {
      EXPECT_TRUE(r);
      continue;
    }
    ASSERT_FALSE(r);
    EXPECT_EQ(r.error().status, 400);
    EXPECT_EQ(r.error().text(), c.message);
  }
}

TEST(LlmSettingsView, PublicMembersInOrderThenSourceAndNeverTheKey) {
  Config c;
  c.provider = "deepseek";
  c.keyEnv = "DEEPSEEK_API_KEY";
  c.baseURL = kDeepSeekURL;
  c.fastModel = "f";
  c.smartModel = "s";
  // A real key has to be present for the check to mean anything: it may surface only as
  // "hasKey":true.
  c.apiKey = "sk-secret";
  c.configured = true;
  std::string text = json::encode(toJSON(publicSettings(c, "file")));
  // Matching the whole text fixes the member order and also rules out an additional member that
  // would carry the key. An empty thinking value is still written.
  EXPECT_EQ(
      text,
      R"({"provider":"deepseek","baseUrl":")" + kDeepSeekURL +
          R"(","fastModel":"f","smartModel":"s","thinking":"","keyEnv":"DEEPSEEK_API_KEY","hasKey":true,"configured":true,"source":"file"})");
}

// A base configuration as the environment might give it.
Config envBase() {
  // Provider and key differ from the deepseek values most tests save, so a result that wrongly
  // falls back to the environment is easy to tell apart.
  Config c;
  c.provider = "gemini";
  c.keyEnv = "GEMINI_API_KEY";
  c.fastModel = c.smartModel = c.fallback = "gemini-4-hydrogen";
  c.baseURL = kGeminiURL;
  c.apiKey = "env-key";
  c.configured = true;
  return c;
}

class LlmSettingsState : public ::testing::Test {
protected:
  std::string path() const { return (dir_.path() / "llm-settings.json").string(); }
  // Each call builds a new state over the same path and keyring, so a second call within a test
  // plays a restart. Only the file and the keyring entries connect the two states.
  std::unique_ptr<LLMSettingsState> start() { return newLLMSettingsState(path(), envBase()); }
  std::string file() const { return test::readFile(path()); }

  test::TempDir dir_;
  test::MemoryKeyring keyring_;
};

TEST_F(LlmSettingsState, FirstStartRunsOnTheEnvironmentAndLeavesTheKeyringAlone) {
  keyring_.put("llm", "from-an-earlier-run");
  auto state = start();
  auto snap = state->snapshot();
  EXPECT_FALSE(snap.hasSaved);
  EXPECT_EQ(snap.cfg.apiKey, "env-key");
  EXPECT_EQ(snap.cfg.provider, "gemini");
  // An empty mode means that no saved settings were loaded and no key was placed anywhere. It is
  // distinct from "none", which follows a save without a key or a reset.
  EXPECT_EQ(state->storageMode(), "");
  // Without a settings file the leftover entry must not even be looked up. The put above does not
  // count as a call.
  EXPECT_EQ(keyring_->callCount(), 0u);
}

TEST_F(LlmSettingsState, UnreadableOrMalformedFilesAreLeftUntouched) {
  // The three texts fail at different depths: cut-off JSON, a list where an object is needed, and
  // a key that is a number.
  for (std::string bad : {"{\"provider\": ", "[1,2]", "{\"apiKey\": 5}"}) {
    SCOPED_TRACE(bad);
    test::writeFile(path(), bad);
    auto state = start();
    EXPECT_FALSE(state->snapshot().hasSaved);
    EXPECT_EQ(state->effective().apiKey, "env-key");
    // Rewriting the file here would destroy settings that the user could still repair by hand.
    EXPECT_EQ(file(), bad);
  }
  EXPECT_EQ(keyring_->callCount(), 0u);
}

TEST_F(LlmSettingsState, AKeyInTheFileMovesIntoTheKeyringAndOutOfTheFile) {
  test::writeFile(path(),
                  R"({"provider":"deepseek","apiKey":" dk ","fastModel":"m","smartModel":"m"})");
  auto state = start();
  EXPECT_EQ(state->storageMode(), "keychain");
  // The move stores the key exactly as the file had it, blanks included; trimming happens when the
  // effective configuration is built, which gives "dk" below.
  EXPECT_EQ(keyring_.entry("llm"), " dk ");
  // The rewritten file gains indentation and loses the key, but no base URL is added. The default
  // seen in the effective configuration is worked out on loading.
  EXPECT_EQ(file(), "{\n  \"provider\": \"deepseek\",\n  \"fastModel\": \"m\",\n  \"smartModel\": "
                    "\"m\"\n}");
  Config eff = state->effective();
  EXPECT_EQ(eff.apiKey, "dk");
  EXPECT_EQ(eff.baseURL, kDeepSeekURL);
  EXPECT_TRUE(eff.configured);
}

TEST_F(LlmSettingsState, AKeyTheKeyringRefusesStaysInAnUnrewrittenFile) {
  const std::string original = R"({"provider":"deepseek","apiKey":"dk","fastModel":"m"})";
  test::writeFile(path(), original);
  // Refusal has to be switched on before start(), because the move is tried while the state is
  // being built.
  keyring_->setRefusing(true);
  auto state = start();
  EXPECT_EQ(state->storageMode(), "file");
  // The original is compact JSON, so even a rewrite with the same content would show up as added
  // indentation.
  EXPECT_EQ(file(), original);
  EXPECT_EQ(state->effective().apiKey, "dk");

  // The next start, with a keyring that works, moves it.
  keyring_->setRefusing(false);
  auto next = start();
  EXPECT_EQ(next->storageMode(), "keychain");
  EXPECT_EQ(keyring_.entry("llm"), "dk");
  EXPECT_EQ(file().find("apiKey"), std::string::npos);
}

TEST_F(LlmSettingsState, SaveKeepsTheKeyInTheKeyringAndARestartFindsEverything) {
  auto state = start();
  // Nothing is saved yet, so the merge fills in the base URL and uses "d-fast" for both models.
  // The key is trimmed before it reaches the keyring, unlike a key moved out of a file.
  auto saved = state->save({.provider = "deepseek", .apiKey = " dk ", .fastModel = "d-fast"});
  ASSERT_TRUE(saved) << saved.error().text();
  EXPECT_EQ(saved->cfg.apiKey, "dk");
  EXPECT_EQ(saved->cfg.baseURL, kDeepSeekURL);
  EXPECT_EQ(saved->cfg.keyEnv, "DEEPSEEK_API_KEY");
  EXPECT_TRUE(saved->cfg.configured);
  EXPECT_EQ(keyring_.entry("llm"), "dk");
  EXPECT_EQ(state->storageMode(), "keychain");
  // A save writes the merged base URL, leaves out the empty thinking value, and omits the key
  // because the keyring accepted it.
  EXPECT_EQ(file(), "{\n  \"provider\": \"deepseek\",\n  \"baseUrl\": \"" + kDeepSeekURL +
                        "\",\n  \"fastModel\": \"d-fast\",\n  \"smartModel\": \"d-fast\"\n}");
  EXPECT_TRUE(state->snapshot().hasSaved);

  auto restarted = start();
  auto snap = restarted->snapshot();
  EXPECT_TRUE(snap.hasSaved);
  // The file no longer holds the key, so a restarted state can only have read it from the keyring.
  EXPECT_EQ(snap.cfg.apiKey, "dk");
  EXPECT_EQ(snap.cfg.provider, "deepseek");
  EXPECT_EQ(restarted->storageMode(), "keychain");
}

TEST_F(LlmSettingsState, ARefusedKeyIsSavedInTheFile) {
  keyring_->setRefusing(true);
  auto state = start();
  // A refusing keyring does not fail the save. The key goes into the file instead, so it is still
  // there after a restart.
  ASSERT_TRUE(state->save({.provider = "gemini", .apiKey = "gk", .fastModel = "g"}));
  EXPECT_EQ(state->storageMode(), "file");
  EXPECT_NE(file().find("\"apiKey\": \"gk\""), std::string::npos);
}

TEST_F(LlmSettingsState, SavingWithoutAKeyDeletesTheEntry) {
  keyring_.put("llm", "old");
  auto state = start();
  // This provider is valid without a key, so the save goes through and has to remove the old
  // entry. If it stayed, a later start could pair it with the relay.
  auto saved = state->save(
      {.provider = "openai-compatible", .baseURL = "http://relay/v1/", .fastModel = "m"});
  ASSERT_TRUE(saved);
  EXPECT_EQ(keyring_.entry("llm"), std::nullopt);
  EXPECT_EQ(state->storageMode(), "none");
  // The environment supplies "env-key", but it must not fill the gap in saved settings that have
  // no key.
  EXPECT_FALSE(publicSettings(saved->cfg, "file").settings.hasKey);
  EXPECT_TRUE(saved->cfg.configured);
  EXPECT_EQ(saved->cfg.baseURL, "http://relay/v1");
}

TEST_F(LlmSettingsState, AnInvalidSaveChangesNothing) {
  auto state = start();
  ASSERT_TRUE(state->save({.provider = "deepseek", .apiKey = "dk", .fastModel = "m"}));
  std::string before = file();
  // The count is taken after the valid save, which uses the keyring itself, so the comparison
  // below covers the refused save alone.
  std::size_t calls = keyring_->callCount();

  // The merge empties the key and validation fails before the file or the keyring is touched.
  auto r = state->save({.provider = "gemini"}); // the switch drops the key
  ASSERT_FALSE(r);
  EXPECT_EQ(r.error().text(), "gemini 需要 API Key");
  EXPECT_EQ(file(), before);
  EXPECT_EQ(keyring_->callCount(), calls);
  EXPECT_EQ(state->effective().provider, "deepseek");
}

TEST_F(LlmSettingsState, AFailedFileWriteKeepsTheSavedSettings) {
  auto state = start();
  ASSERT_TRUE(state->save({.provider = "deepseek", .apiKey = "dk", .fastModel = "m"}));
  fs::remove(path());
  fs::create_directory(path()); // the rename over a non-empty folder fails
  test::writeFile(fs::path(path()) / "x", "");
  // The provider stays the same, so the merge is valid and the save gets as far as the file write.
  auto r = state->save({.apiKey = "dk2"});
  ASSERT_FALSE(r);
  EXPECT_EQ(r.error().status, 400);
  // The settings in memory are replaced only once the file is written, so the state still runs on
  // "dk".
  EXPECT_EQ(state->effective().apiKey, "dk");
  // The key had already been handed to the keyring.
  EXPECT_EQ(keyring_.entry("llm"), "dk2");
}

TEST_F(LlmSettingsState, ResetForgetsTheFileTheEntryAndTheOverrides) {
  auto state = start();
  ASSERT_TRUE(state->save({.provider = "deepseek", .apiKey = "dk", .fastModel = "m"}));
  // reset hands back the base configuration given at construction, so the caller can go on with it
  // at once.
  Config base = state->reset();
  EXPECT_EQ(base.provider, "gemini");
  EXPECT_EQ(base.apiKey, "env-key");
  EXPECT_FALSE(fs::exists(path()));
  EXPECT_EQ(keyring_.entry("llm"), std::nullopt);
  EXPECT_EQ(state->storageMode(), "none");
  EXPECT_FALSE(state->snapshot().hasSaved);
  // With the file and the entry both gone, a second reset must still go through quietly.
  state->reset(); // nothing left to remove
  EXPECT_FALSE(start()->snapshot().hasSaved);
}

TEST_F(LlmSettingsState, PreviewStoresNothing) {
  auto state = start();
  // A preview runs the same merge as a save, hence the filled-in base URL, and returns both the
  // merged overrides and the configuration that would result.
  auto pv = state->preview({.provider = "deepseek", .apiKey = "dk", .fastModel = "m"});
  EXPECT_EQ(pv.cfg.provider, "deepseek");
  EXPECT_EQ(pv.merged.baseURL, kDeepSeekURL);
  EXPECT_FALSE(state->snapshot().hasSaved);
  EXPECT_FALSE(fs::exists(path()));
  // The key that was typed in must not reach the keyring before a real save.
  EXPECT_EQ(keyring_->callCount(), 0u);
}

} // namespace
} // namespace quor::desktop
