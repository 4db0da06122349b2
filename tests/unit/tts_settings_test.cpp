// The speech settings: the merge of a save into the saved overrides, and the state's
// life over real files, the in-memory keyring and a real service object (first start, a
// file holding a key, saves, failed writes, resets and restarts).

#include "desktop/settings/tts_settings.hpp"
#include "support/memory_keyring.hpp"
#include "support/test_support.hpp"
#include "json/writer.hpp"

#include <gtest/gtest.h>

#include <filesystem>

namespace quor::desktop {
namespace {

namespace fs = std::filesystem;
using service::TTSOverrides;

const std::string kNeedsKey = "MOSS 需要 API Key";

// Turns the overrides into JSON so that a single comparison covers the whole value and a failure
// prints something readable.
std::string show(const TTSOverrides &o) {
  return json::encode(service::toJSON(o));
}

// A field that is not given keeps its saved value, and a blank one empties it. Mind the difference
// from the service's withOverrides: there clearKey beats a new key, while here the new key wins,
// because clearKey acts on the saved key before the incoming one is put in.
TEST(TtsSettingsMerge, Table) {
  const TTSOverrides saved{"k", "http://speech", "m", "v", "English", false};
  struct Case {
    std::string name;
    std::optional<TTSOverrides> saved;
    TTSOverrides in;
    TTSOverrides want;
  };
  const std::vector<Case> cases = {
      {"first save trimmed",
       std::nullopt,
       {" k ", " http://s/v1// ", " m ", " v ", " zh ", false},
       {"k", "http://s/v1", "m", "v", "zh", false}},
      {"only a voice keeps the rest",
       saved,
       {.voiceId = "v2"},
       {"k", "http://speech", "m", "v2", "English", false}},
      {"blanks empty their values",
       saved,
       {.apiKey = " ", .baseURL = " ", .voiceId = "\t"},
       {"", "", "m", "", "English", false}},
      {"clearKey empties the key and is used up",
       saved,
       {.clearKey = true},
       {"", "http://speech", "m", "v", "English", false}},
      {"a new key wins over clearKey",
       saved,
       {.apiKey = "n", .clearKey = true},
       {"n", "http://speech", "m", "v", "English", false}},
      {"a saved clearKey stays",
       TTSOverrides{"", "", "", "", "", true},
       {.apiKey = "n"},
       {"n", "", "", "", "", true}},
  };
  for (const auto &c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(show(mergeTTSOverrides(c.saved, c.in)), show(c.want));
  }
}

class TtsSettingsState : public ::testing::Test {
protected:
  TtsSettingsState()
      : env_({{"MOSS_API_KEY", "env-key"},
              {"MOSS_BASE_URL", "http://env-speech"},
              {"MOSS_TTS_MODEL", std::nullopt},
              {"MOSS_VOICE_ID", std::nullopt},
              {"MOSS_TTS_LANGUAGE", std::nullopt}}),
        server_(dir_.str(), service::Config{}) {}

  std::string path() const { return (dir_.path() / "tts-settings.json").string(); }
  // Each call builds a new state over the same path and keyring, which is how the tests act out a
  // restart: only the file and the keyring entry carry over.
  std::unique_ptr<TTSSettingsState> start() { return newTTSSettingsState(path()); }
  std::string file() const { return test::readFile(path()); }

  // The order of these members matters. They are built from top to bottom, so the folder and the
  // environment are ready before server_, which the tests expect to start out with "env-key".
  test::TempDir dir_;
  test::ScopedEnv env_;
  test::MemoryKeyring keyring_;
  service::Server server_;
};

TEST_F(TtsSettingsState, FirstStartHasNothingSavedAndLeavesTheKeyringAlone) {
  // Planted to show that an entry alone is not enough: without a settings file it must be neither
  // used nor even asked for, hence the call count of 0.
  keyring_.put("tts", "from-an-earlier-run");
  auto state = start();
  auto snap = state->snapshot(server_);
  EXPECT_FALSE(snap.hasSaved);
  EXPECT_EQ(snap.view.baseURL, "http://env-speech");
  EXPECT_EQ(state->savedOverrides(), std::nullopt);
  EXPECT_EQ(keyring_->callCount(), 0u);

  // JSON that breaks off in the middle counts as nothing saved. The file must stay exactly as it
  // is, so that its contents are not lost just by starting.
  test::writeFile(path(), "{\"voiceId\": [");
  EXPECT_EQ(start()->savedOverrides(), std::nullopt);
  EXPECT_EQ(file(), "{\"voiceId\": [");
  EXPECT_EQ(keyring_->callCount(), 0u);
}

TEST_F(TtsSettingsState, AKeyInTheFileMovesIntoTheKeyringUnlessRefused) {
  const std::string original = R"({"apiKey":"sk","voiceId":"v1","clearKey":true})";
  test::writeFile(path(), original);
  keyring_->setRefusing(true);
  auto refused = start();
  EXPECT_EQ(refused->storageMode(), "file");
  // Still the compact text written above, so a refused move does not rewrite the file at all.
  // After a successful one it is indented and has no apiKey.
  EXPECT_EQ(file(), original);

  keyring_->setRefusing(false);
  auto state = start();
  EXPECT_EQ(state->storageMode(), "keychain");
  EXPECT_EQ(keyring_.entry("tts"), "sk");
  // The saved clearKey is kept and written back.
  EXPECT_EQ(file(), "{\n  \"voiceId\": \"v1\",\n  \"clearKey\": true\n}");
  auto saved = state->savedOverrides();
  ASSERT_TRUE(saved);
  // The key is gone from the file but still part of the overrides held in memory.
  EXPECT_EQ(saved->apiKey, "sk");
  EXPECT_TRUE(saved->clearKey);
}

TEST_F(TtsSettingsState, SaveAppliesStoresTheKeyAwayFromTheFileAndSurvivesARestart) {
  auto state = start();
  // One save reaches three places: the running service gets the trimmed values, the keyring gets
  // the key, and the file gets only the rest.
  auto view = state->save(server_, {.apiKey = " sk ", .baseURL = "http://s//"});
  ASSERT_TRUE(view) << view.error().text();
  EXPECT_TRUE(view->hasKey);
  EXPECT_EQ(view->baseURL, "http://s");
  EXPECT_EQ(server_.ttsConfigValue().apiKey, "sk");
  EXPECT_EQ(keyring_.entry("tts"), "sk");
  EXPECT_EQ(file(), "{\n  \"baseUrl\": \"http://s\"\n}");

  // Only a voice: the key stays (in the keyring), the voice joins the file.
  ASSERT_TRUE(state->save(server_, {.voiceId = "v9"}));
  EXPECT_EQ(file(), "{\n  \"baseUrl\": \"http://s\",\n  \"voiceId\": \"v9\"\n}");
  EXPECT_EQ(server_.ttsConfigValue().apiKey, "sk");

  auto restarted = start();
  auto saved = restarted->savedOverrides();
  ASSERT_TRUE(saved);
  // The model and the language are empty here and absent from the file; both must encode to the
  // same text.
  EXPECT_EQ(show(*saved), show({"sk", "http://s", "", "v9", "", false}));
  EXPECT_TRUE(restarted->snapshot(server_).hasSaved);
}

TEST_F(TtsSettingsState, ASaveWithoutAnyKeyChangesNothing) {
  auto state = start();
  ASSERT_TRUE(state->save(server_, {.apiKey = "sk"}));
  std::string before = file();
  // Counted after the good save, so that the comparison below shows the rejected ones end before
  // they reach the keyring.
  std::size_t calls = keyring_->callCount();
  // Two ways to ask for the same thing: both would leave the merged overrides without a key, which
  // is refused with status 400.
  for (const TTSOverrides &in : {TTSOverrides{.clearKey = true}, TTSOverrides{.apiKey = "  "}}) {
    auto r = state->save(server_, in);
    ASSERT_FALSE(r);
    EXPECT_EQ(r.error().status, 400);
    EXPECT_EQ(r.error().text(), kNeedsKey);
  }
  EXPECT_EQ(file(), before);
  EXPECT_EQ(keyring_->callCount(), calls);
  EXPECT_EQ(server_.ttsConfigValue().apiKey, "sk");

  // A state with nothing saved. The service already runs with a key, but that does not count: the
  // overrides need one of their own, so a lone voice is refused.
  auto fresh = newTTSSettingsState((dir_.path() / "other.json").string());
  auto none = fresh->save(server_, {.voiceId = "v"});
  ASSERT_FALSE(none);
  EXPECT_EQ(none.error().text(), kNeedsKey);
}

TEST_F(TtsSettingsState, ARefusedKeyGoesIntoTheFile) {
  keyring_->setRefusing(true);
  auto state = start();
  ASSERT_TRUE(state->save(server_, {.apiKey = "sk"}));
  EXPECT_EQ(state->storageMode(), "file");
  EXPECT_EQ(file(), "{\n  \"apiKey\": \"sk\"\n}");
}

TEST_F(TtsSettingsState, AFailedFileWriteLeavesTheServiceAsItWas) {
  auto state = start();
  // Placed only after the start, so the state began with nothing saved. A folder with something in
  // it now occupies the path, and the save cannot put its file there.
  fs::create_directory(path());
  test::writeFile(fs::path(path()) / "x", "");
  auto r = state->save(server_, {.apiKey = "sk"});
  ASSERT_FALSE(r);
  EXPECT_EQ(r.error().status, 400);
  // Shows the order inside a save: the key goes to the keyring first, then the file is written,
  // and only then are the service and the saved overrides changed. A failure at the file therefore
  // leaves the last two as they were.
  EXPECT_EQ(server_.ttsConfigValue().apiKey, "env-key");
  EXPECT_EQ(state->savedOverrides(), std::nullopt);
  EXPECT_EQ(keyring_.entry("tts"), "sk"); // already handed over
}

TEST_F(TtsSettingsState, ResetReloadsTheEnvironment) {
  auto state = start();
  ASSERT_TRUE(state->save(server_, {.apiKey = "sk", .model = "m2"}));
  // Undoes all three parts of the save: the file and the keyring entry are removed, and the
  // service goes back to the environment, with "env-key" and the default model because
  // MOSS_TTS_MODEL is unset.
  auto view = state->reset(server_);
  EXPECT_EQ(view.model, "moss-tts-1.5-flash");
  EXPECT_EQ(server_.ttsConfigValue().apiKey, "env-key");
  EXPECT_FALSE(fs::exists(path()));
  EXPECT_EQ(keyring_.entry("tts"), std::nullopt);
  EXPECT_EQ(state->storageMode(), "none");
  EXPECT_FALSE(state->snapshot(server_).hasSaved);
  EXPECT_TRUE(state->reset(server_).hasKey); // again, with nothing saved
}

} // namespace
} // namespace quor::desktop
