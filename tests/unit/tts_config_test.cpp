// The speech configuration: environment defaults, overrides and the editor's view.

#include "service/server.hpp"
#include "support/test_support.hpp"
#include "json/writer.hpp"

#include <gtest/gtest.h>

namespace quor::service {
namespace {

test::ScopedEnv cleanSpeechEnv() {
  return test::ScopedEnv({{"MOSS_API_KEY", std::nullopt},
                          {"MOSS_BASE_URL", std::nullopt},
                          {"MOSS_TTS_MODEL", std::nullopt},
                          {"MOSS_VOICE_ID", std::nullopt},
                          {"MOSS_TTS_LANGUAGE", std::nullopt}});
}

TEST(TtsConfig, EnvironmentDefaultsAndTrimming) {
  auto env = cleanSpeechEnv();
  ttsConfig c = loadTTSConfig();
  EXPECT_EQ(c.APIKey, "");
  EXPECT_EQ(c.BaseURL, kDefaultTTSBaseURL);
  EXPECT_EQ(c.Model, "moss-tts-1.5-flash");
  EXPECT_EQ(c.VoiceID, "");
  EXPECT_EQ(c.Language, "Chinese");
  EXPECT_EQ(
      json::encode(toJSON(publicTTS(c))),
      std::string(R"({"configured":false,"baseUrl":")") + kDefaultTTSBaseURL +
          R"(","model":"moss-tts-1.5-flash","defaultVoiceId":null,"language":"Chinese","hasKey":false})");

  test::ScopedEnv set(
      {{"MOSS_BASE_URL", "  http://speech.local:9000///  "}, {"MOSS_API_KEY", " key "}});
  c = loadTTSConfig();
  EXPECT_EQ(c.BaseURL, "http://speech.local:9000");
  EXPECT_EQ(c.APIKey, "key");
  PublicTTS view = publicTTS(c);
  EXPECT_TRUE(view.Configured);
  EXPECT_TRUE(view.HasKey);
  EXPECT_EQ(view.DefaultVoiceID, "");
}

TEST(TtsConfig, OverrideTable) {
  ttsConfig base{"k", "http://b", "m", "v", "English"};
  struct Case {
    std::string name;
    TTSOverrides o;
    ttsConfig want;
  };
  const std::vector<Case> cases = {
      {"empty changes nothing", {}, base},
      {"clear beats a key",
       {.APIKey = "new", .ClearKey = true},
       {"", "http://b", "m", "v", "English"}},
      {"values trimmed",
       {.APIKey = " n ",
        .BaseURL = " http://x// ",
        .Model = " mm ",
        .VoiceID = " vv ",
        .Language = " L "},
       {"n", "http://x", "mm", "vv", "L"}},
      {"blanks restore defaults or clear",
       {.APIKey = "  ", .BaseURL = "  ", .Model = "  ", .VoiceID = "  ", .Language = "  "},
       {"", kDefaultTTSBaseURL, "moss-tts-1.5-flash", "", "Chinese"}},
  };
  for (const auto &c : cases) {
    SCOPED_TRACE(c.name);
    ttsConfig got = Override(base, c.o);
    EXPECT_EQ(got.APIKey, c.want.APIKey);
    EXPECT_EQ(got.BaseURL, c.want.BaseURL);
    EXPECT_EQ(got.Model, c.want.Model);
    EXPECT_EQ(got.VoiceID, c.want.VoiceID);
    EXPECT_EQ(got.Language, c.want.Language);
  }
}

TEST(TtsConfig, UpdateAndResetOnTheServer) {
  auto env = cleanSpeechEnv();
  test::ScopedEnv set({{"MOSS_VOICE_ID", "env-voice"}});
  Server s("web", config{});
  PublicTTS after = s.UpdateTTS({.APIKey = "k", .VoiceID = "mine"});
  EXPECT_TRUE(after.Configured);
  EXPECT_EQ(after.DefaultVoiceID, "mine");
  EXPECT_EQ(s.ttsConfigValue().APIKey, "k");
  PublicTTS reset = s.ResetTTS();
  EXPECT_FALSE(reset.Configured);
  EXPECT_EQ(reset.DefaultVoiceID, "env-voice");
  EXPECT_EQ(json::encode(planJSON(s.publicTTSView())).find("hasKey"), std::string::npos);
}

} // namespace
} // namespace quor::service
