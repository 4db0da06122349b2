// The speech settings routes through a real listener, a real service object and the fake
// speech service on loopback: a saved key is the one the next synthesis sends, a test
// changes nothing, refusals keep everything, and a restart runs with what was saved.

#include "desktop/routes.hpp"
#include "desktop/settings/tts_settings.hpp"
#include "fakes/fake_speech.hpp"
#include "support/json_answer.hpp"
#include "support/memory_keyring.hpp"
#include "support/raw_http.hpp"
#include "support/test_server.hpp"
#include "support/test_support.hpp"
#include "json/reader.hpp"

#include <gtest/gtest.h>

#include <filesystem>

namespace quor {
namespace {

namespace fs = std::filesystem;
using test::FakeSpeech;
using test::RawResponse;

// Saves, tests and resets speech settings over HTTP, then checks the places where the outcome must
// show: the answer, the settings file, the in-memory keyring, the running service and the request
// that the fake received. SpeechRun stands for one start of the program, and restart() replaces it
// while the file, keyring and environment stay, so what survives is what was really stored. The
// fixture's environment supplies a key, an address and a voice, which are the values to fall back
// on when nothing is saved.
const std::string kBadBody = "请求体不是合法 JSON";
const std::string kNeedsKey = "MOSS 需要 API Key";
const std::string kTestText = "语音合成测试。";
const std::string kKeyStaysWithItsURL =
    "更换 Base URL 时请重新填写 API Key：已保存的 Key 只会发往原来的地址";
const std::string kNoVoices = "账号没有可用音色，请先在 MOSS 控制台创建音色";
const std::string kKeyRejected = "MOSS_API_KEY 无效或无语音合成权限，请检查密钥与账号权限。";

using test::bodyJSON;
using test::errorOf;

// One run of the host's speech settings: the state from the file, a service whose
// speech configuration starts from the environment plus the saved overrides.
class SpeechRun {
public:
  // Saved overrides are applied before the listener exists, so the first request already sees
  // them. With nothing saved, the service keeps what it took from the environment.
  explicit SpeechRun(const std::string &path)
      : state_(desktop::newTTSSettingsState(path)), server_(service::newServer("", {})) {
    if (auto saved = state_->savedOverrides())
      server_->updateTTS(*saved);
    desktop::DesktopParts parts;
    parts.server = server_.get();
    parts.ttsSettings = state_.get();
    http_ = std::make_unique<test::TestServer>(desktop::desktopRoutes(parts));
  }
  RawResponse get() { return test::rawRequest(http_->port(), "GET", "/api/settings/tts"); }
  RawResponse post(const std::string &path, const std::string &body) {
    return test::rawRequest(http_->port(), "POST", path, {"Content-Type: application/json"}, body);
  }
  service::Server &server() { return *server_; }

private:
  // Declared in this order so that destruction runs the other way: the listener stops first, while
  // the server and state that its routes hold as raw pointers are still alive.
  std::unique_ptr<desktop::TTSSettingsState> state_;
  std::unique_ptr<service::Server> server_;
  std::unique_ptr<test::TestServer> http_;
};

class TtsSettingsRoutes : public ::testing::Test {
protected:
  // The order of the members matters: fake_ must exist before env_ asks for its address, and run_
  // comes last because it reads the environment and may need the keyring as it starts.
  TtsSettingsRoutes()
      : env_({{"MOSS_API_KEY", "env-speech-key"},
              {"MOSS_BASE_URL", fake_.baseURL()},
              {"MOSS_TTS_MODEL", std::nullopt},
              {"MOSS_VOICE_ID", "env-voice"},
              {"MOSS_TTS_LANGUAGE", std::nullopt}}),
        run_(std::make_unique<SpeechRun>(path())) {}
  std::string path() const { return (dir_.path() / "tts-settings.json").string(); }
  void restart() {
    // The old run goes first, so two runs never share the file and the new one can learn nothing
    // except from what was stored.
    run_.reset();
    run_ = std::make_unique<SpeechRun>(path());
  }
  // Needs at least one recorded speech request, as back() on an empty list is undefined.
  test::RecordedRequest lastSpeech() const { return fake_.speechRequests().back(); }
  std::string lastAuthorization() const {
    // Copied into a string at once, since the request it is read from is a temporary.
    return std::string(lastSpeech().headers.value("Authorization"));
  }

  test::TempDir dir_;
  FakeSpeech fake_;
  test::ScopedEnv env_;
  test::MemoryKeyring keyring_;
  std::unique_ptr<SpeechRun> run_;
};

TEST_F(TtsSettingsRoutes, FirstStartShowsTheEnvironmentWrappedWithItsSource) {
  auto r = run_->get();
  ASSERT_EQ(r.status, 200);
  EXPECT_EQ(r.header("Content-Type"), "application/json; charset=utf-8");
  // Model and language are unset in the environment, so the built-in defaults appear. The key
  // shows up merely as hasKey.
  EXPECT_EQ(
      r.body,
      R"({"public":{"configured":true,"baseUrl":")" + fake_.baseURL() +
          R"(","model":"moss-tts-1.5-flash","defaultVoiceId":"env-voice","language":"Chinese","hasKey":true},"source":"env"})"
          "\n");
}

TEST_F(TtsSettingsRoutes, ASavedKeyIsSentOnTheNextSynthesisAndKeptOutOfTheFile) {
  // The blanks around the key are there to be trimmed: the keyring and the Authorization header
  // must both hold it without them.
  auto saved = run_->post("/api/settings/tts", R"({"apiKey":" saved-speech ","voiceId":"v-1"})");
  ASSERT_EQ(saved.status, 200) << saved.body;
  auto view = bodyJSON(saved);
  EXPECT_EQ(view["hasKey"], true) << "the view itself, not wrapped";
  EXPECT_EQ(view["defaultVoiceId"], "v-1");
  EXPECT_EQ(saved.body.find("saved-speech"), std::string::npos);
  EXPECT_EQ(keyring_.entry("tts"), "saved-speech");
  // The file gets the voice that was set and nothing else: no key, and no copy of the address that
  // came from the environment.
  EXPECT_EQ(test::readFile(path()), "{\n  \"voiceId\": \"v-1\"\n}");
  EXPECT_EQ(bodyJSON(run_->get())["source"], "file");

  fake_.enqueueSpeech(FakeSpeech::audio("0123456789"));
  // An empty object changes no setting, so this test runs with the saved ones. The ten digits of
  // audio come back as bytes: 10.
  auto tested = run_->post("/api/settings/tts/test", "{}");
  ASSERT_EQ(tested.status, 200) << tested.body;
  auto answer = bodyJSON(tested);
  EXPECT_EQ(answer["ok"], true);
  EXPECT_EQ(answer["bytes"], 10);
  EXPECT_TRUE(answer["latencyMs"].is_number_integer());
  EXPECT_EQ(lastAuthorization(), "Bearer saved-speech");
  EXPECT_EQ(lastSpeech().json()["input"], kTestText);
  EXPECT_EQ(lastSpeech().json()["voice_id"], "v-1");
}

TEST_F(TtsSettingsRoutes, ATestSendsItsOwnSettingsAndChangesNothing) {
  auto r = run_->post("/api/settings/tts/test", R"({"apiKey":"trial","voiceId":"v-trial"})");
  ASSERT_EQ(r.status, 200) << r.body;
  EXPECT_EQ(lastAuthorization(), "Bearer trial");
  EXPECT_EQ(lastSpeech().json()["voice_id"], "v-trial");
  // The trial values must not stick: the service keeps its key, no file appears and the keyring is
  // left alone.
  EXPECT_EQ(run_->server().ttsConfigValue().apiKey, "env-speech-key");
  EXPECT_FALSE(fs::exists(path()));
  EXPECT_EQ(keyring_->callCount(), 0u);

  // clearKey without a new key: the merged key is empty, so the service's key is used.
  ASSERT_EQ(run_->post("/api/settings/tts/test", R"({"clearKey":true,"voiceId":"v-2"})").status,
            200);
  EXPECT_EQ(lastAuthorization(), "Bearer env-speech-key");
}

TEST_F(TtsSettingsRoutes, WithoutAnyDefaultVoiceTheAccountsFirstVoiceIsUsed) {
  // Hides the voice until the test ends, when the outer value returns. The restart is needed
  // because the running service has already read the old one.
  test::ScopedEnv noVoice({{"MOSS_VOICE_ID", std::nullopt}});
  restart();
  fake_.setVoiceCount(3);
  ASSERT_EQ(run_->post("/api/settings/tts/test", "{}").status, 200);
  EXPECT_EQ(lastSpeech().json()["voice_id"], "voice-0000");

  fake_.setVoiceCount(0);
  // With no voice configured and none in the account there is nothing to speak with, which counts
  // as a failed test, 502, and not as a bad request.
  auto none = run_->post("/api/settings/tts/test", R"({"apiKey":"another-account"})");
  EXPECT_EQ(none.status, 502);
  EXPECT_EQ(errorOf(none), kNoVoices);
}

TEST_F(TtsSettingsRoutes, FailedTestsAnswer502WithTheSpeechMessage) {
  // The synthesis route passes a rejected key on as 401; here the same message comes with 502, as
  // it does for other failures of the speech service.
  fake_.enqueueSpeech(FakeSpeech::failure(401, "unauthorized", "bad key"));
  auto r = run_->post("/api/settings/tts/test", R"({"voiceId":"v-401"})");
  EXPECT_EQ(r.status, 502);
  EXPECT_EQ(errorOf(r), kKeyRejected);
}

TEST_F(TtsSettingsRoutes, RefusedSavesAnswer400AndKeepEverything) {
  // Well-formed JSON with a voice of 70000 letters, so its size is the one reason left to refuse
  // it.
  const std::string tooLarge = R"({"voiceId":")" + std::string(70000, 'v') + R"("})";
  // The short bodies are empty, cut off, an array in place of an object, and a string where a flag
  // belongs. Saving and testing must both refuse them.
  for (const std::string &body : {std::string(), std::string("{"), std::string("[]"),
                                  std::string(R"({"clearKey":"yes"})"), tooLarge}) {
    SCOPED_TRACE(body.substr(0, 20));
    auto save = run_->post("/api/settings/tts", body);
    EXPECT_EQ(save.status, 400);
    EXPECT_EQ(save.body, "{\"error\":\"" + kBadBody + "\"}\n");
    EXPECT_EQ(run_->post("/api/settings/tts/test", body).status, 400);
  }
  // The key in the environment does not count for a save: the settings must hold one of their own.
  auto noKey = run_->post("/api/settings/tts", R"({"voiceId":"v"})");
  EXPECT_EQ(noKey.status, 400);
  EXPECT_EQ(errorOf(noKey), kNeedsKey);
  EXPECT_FALSE(fs::exists(path()));
  // Covers the loop above as well: a refused test must not reach the speech service either.
  EXPECT_EQ(fake_.requestCount(), 0u);
  EXPECT_EQ(run_->server().ttsConfigValue().voiceId, "env-voice");
}

// Pointing the speech settings at another server must not carry the key the program
// holds there: the request brings a key of its own or nothing is sent.
TEST_F(TtsSettingsRoutes, AHeldKeyGoesOnlyToTheAddressItWasSetUpWith) {
  FakeSpeech elsewhere;
  // Left without its closing brace so that further members can be appended.
  const std::string away = R"({"baseUrl":")" + elsewhere.baseURL() + '"';
  for (const char *path : {"/api/settings/tts/test", "/api/settings/tts"}) {
    SCOPED_TRACE(path);
    auto r = run_->post(path, away + "}");
    EXPECT_EQ(r.status, 400);
    EXPECT_EQ(errorOf(r), kKeyStaysWithItsURL);
  }
  // Neither server may hear of the refused calls, since one stray request would already have
  // carried the key.
  EXPECT_EQ(elsewhere.requestCount(), 0u);
  EXPECT_EQ(fake_.requestCount(), 0u);
  EXPECT_FALSE(fs::exists(path()));

  auto tested = run_->post("/api/settings/tts/test", away + R"(,"apiKey":"its-own"})");
  EXPECT_EQ(tested.status, 200) << tested.body;
  // Guards the back() below against an empty list.
  ASSERT_FALSE(elsewhere.speechRequests().empty());
  EXPECT_EQ(elsewhere.speechRequests().back().headers.value("Authorization"), "Bearer its-own");
}

TEST_F(TtsSettingsRoutes, ResetAndRestart) {
  // The two extra slashes after the address must do no harm: the test after the restart still has
  // to reach the fake.
  ASSERT_EQ(run_->post("/api/settings/tts", R"({"apiKey":"saved-speech","baseUrl":")" +
                                                fake_.baseURL() + R"(//","model":"moss-tts-2"})")
                .status,
            200);
  restart();
  auto view = bodyJSON(run_->get());
  EXPECT_EQ(view["source"], "file");
  EXPECT_EQ(view["public"]["model"], "moss-tts-2");
  ASSERT_EQ(run_->post("/api/settings/tts/test", R"({"voiceId":"v-restart"})").status, 200);
  // The file never holds the key, so after a restart it can have come from the keyring alone.
  EXPECT_EQ(lastAuthorization(), "Bearer saved-speech");

  // Reset takes no body. It has to clear the file, the keyring entry and the running service
  // together; the second restart proves that nothing is left to load.
  auto reset = run_->post("/api/settings/tts/reset", "");
  ASSERT_EQ(reset.status, 200);
  EXPECT_EQ(bodyJSON(reset)["model"], "moss-tts-1.5-flash");
  EXPECT_FALSE(fs::exists(path()));
  EXPECT_EQ(keyring_.entry("tts"), std::nullopt);
  EXPECT_EQ(run_->server().ttsConfigValue().apiKey, "env-speech-key");
  restart();
  EXPECT_EQ(bodyJSON(run_->get())["source"], "env");
}

} // namespace
} // namespace quor
