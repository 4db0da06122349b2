// The speech configuration: environment defaults, overrides and the editor's view.

#include "service/server.hpp"
#include "support/test_support.hpp"
#include "json/writer.hpp"

#include <gtest/gtest.h>

namespace quor::service {
namespace {

// Returns the guard instead of just clearing the variables, so the caller has to keep it in a
// variable for as long as the clean environment is needed.
test::ScopedEnv cleanSpeechEnv() {
  return test::ScopedEnv({{"MOSS_API_KEY", std::nullopt},
                          {"MOSS_BASE_URL", std::nullopt},
                          {"MOSS_TTS_MODEL", std::nullopt},
                          {"MOSS_VOICE_ID", std::nullopt},
                          {"MOSS_TTS_LANGUAGE", std::nullopt}});
}

TEST(TtsConfig, EnvironmentDefaultsAndTrimming) {
  auto env = cleanSpeechEnv();
  TTSConfig c = loadTTSConfig();
  EXPECT_EQ(c.apiKey, "");
  EXPECT_EQ(c.baseURL, kDefaultTTSBaseURL);
  EXPECT_EQ(c.model, "moss-tts-1.5-flash");
  EXPECT_EQ(c.voiceId, "");
  EXPECT_EQ(c.language, "Chinese");
  // An empty voice is "" in the struct but null in the JSON. The comparison covers the whole text,
  // so the order of the members is fixed as well.
  EXPECT_EQ(
      json::encode(toJSON(publicTTS(c))),
      std::string(R"({"configured":false,"baseUrl":")") + kDefaultTTSBaseURL +
          R"(","model":"moss-tts-1.5-flash","defaultVoiceId":null,"language":"Chinese","hasKey":false})");

  // Laid over the guard from the start of the test. Being declared later it is destroyed first, so
  // the two unwind in the right order.
  test::ScopedEnv set(
      {{"MOSS_BASE_URL", "  http://speech.local:9000///  "}, {"MOSS_API_KEY", " key "}});
  c = loadTTSConfig();
  EXPECT_EQ(c.baseURL, "http://speech.local:9000");
  EXPECT_EQ(c.apiKey, "key");
  PublicTTS view = publicTTS(c);
  EXPECT_TRUE(view.configured);
  EXPECT_TRUE(view.hasKey);
  EXPECT_EQ(view.defaultVoiceId, "");
}

TEST(TtsConfig, OverrideTable) {
  // Filled by position: key, base URL, model, voice, language.
  TTSConfig base{"k", "http://b", "m", "v", "English"};
  struct Case {
    std::string name;
    TTSOverrides o;
    TTSConfig want;
  };
  const std::vector<Case> cases = {
      {"empty changes nothing", {}, base},
      {"clear beats a key",
       {.apiKey = "new", .clearKey = true},
       {"", "http://b", "m", "v", "English"}},
      {"values trimmed",
       {.apiKey = " n ",
        .baseURL = " http://x// ",
        .model = " mm ",
        .voiceId = " vv ",
        .language = " L "},
       {"n", "http://x", "mm", "vv", "L"}},
      {"blanks restore defaults or clear",
       {.apiKey = "  ", .baseURL = "  ", .model = "  ", .voiceId = "  ", .language = "  "},
       {"", kDefaultTTSBaseURL, "moss-tts-1.5-flash", "", "Chinese"}},
  };
  // A field that is not given keeps the base value, whereas a blank one is an instruction: it
  // empties the key and the voice, and puts address, model and language back to their built-in
  // defaults.
  for (const auto &c : cases) {
    SCOPED_TRACE(c.name);
    TTSConfig got = withOverrides(base, c.o);
    EXPECT_EQ(got.apiKey, c.want.apiKey);
    EXPECT_EQ(got.baseURL, c.want.baseURL);
    EXPECT_EQ(got.model, c.want.model);
    EXPECT_EQ(got.voiceId, c.want.voiceId);
    EXPECT_EQ(got.language, c.want.language);
  }
}

TEST(TtsConfig, UpdateAndResetOnTheServer) {
  auto env = cleanSpeechEnv();
  test::ScopedEnv set({{"MOSS_VOICE_ID", "env-voice"}});
  Server s("web", Config{});
  PublicTTS after = s.updateTTS({.apiKey = "k", .voiceId = "mine"});
  EXPECT_TRUE(after.configured);
  EXPECT_EQ(after.defaultVoiceId, "mine");
  EXPECT_EQ(s.ttsConfigValue().apiKey, "k");
  // Reads the environment again instead of just emptying the fields: the voice returns to
  // "env-voice", and since MOSS_API_KEY is unset, the key "k" is gone and the service is no longer
  // configured.
  PublicTTS reset = s.resetTTS();
  EXPECT_FALSE(reset.configured);
  EXPECT_EQ(reset.defaultVoiceId, "env-voice");
  // The plan's form of the view leaves out hasKey, which the plain toJSON form in the first test
  // includes.
  EXPECT_EQ(json::encode(planJSON(s.publicTTSView())).find("hasKey"), std::string::npos);
}

} // namespace
} // namespace quor::service
