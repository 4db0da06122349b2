// The model settings routes through a real listener, a real service object and the fake
// provider on loopback: a saved key is the one the next call sends, a test changes
// nothing, bad bodies and incomplete settings are refused before anything is sent, and a
// restart runs with what was saved.

#include "desktop/llm_settings.hpp"
#include "desktop/routes.hpp"
#include "fakes/fake_provider.hpp"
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
using test::RawResponse;

const std::string kBadBody = "请求体不是合法 JSON";
const std::string kNeedsKeyTail = " 需要 API Key";
const std::string kUnsupportedHead = "不支持的服务商：";
const std::string kIncompleteHead = "配置不完整：请检查 ";
const std::string kIncompleteTail = " 与服务地址/模型";

using test::bodyJSON;
using test::errorOf;

// One run of the host's settings part: the state from the file, the service built with
// its effective configuration, the desktop routes on a listener.
class SettingsRun {
public:
  SettingsRun(const std::string &path, const service::config &base)
      : state_(desktop::newLLMSettingsState(path, base)),
        server_(service::New("", state_->effective())), http_(routes()) {}

  RawResponse get() { return test::rawRequest(http_.port(), "GET", "/api/settings/llm"); }
  RawResponse post(const std::string &path, const std::string &body) {
    return test::rawRequest(http_.port(), "POST", path, {"Content-Type: application/json"}, body);
  }
  service::Server &server() { return *server_; }

private:
  net::Handler routes() {
    desktop::DesktopParts parts;
    parts.server = server_.get();
    parts.llmSettings = state_.get();
    return desktop::desktopRoutes(parts);
  }
  std::unique_ptr<desktop::llmSettingsState> state_;
  std::unique_ptr<service::Server> server_;
  test::TestServer http_;
};

class LlmSettingsRoutes : public ::testing::Test {
protected:
  LlmSettingsRoutes() : base_(fake_.config()) {
    base_.APIKey = "env-key";
    run_ = std::make_unique<SettingsRun>(path(), base_);
  }
  std::string path() const { return (dir_.path() / "llm-settings.json").string(); }
  void restart() {
    run_.reset();
    run_ = std::make_unique<SettingsRun>(path(), base_);
  }
  // The fake as an "openai-compatible" provider, followed by the given members.
  std::string onFake(const std::string &members) const {
    return R"({"provider":"openai-compatible","baseUrl":")" + fake_.baseURL() + "\"," + members +
           "}";
  }
  std::string authorizationOfLastCall() const {
    return std::string(fake_.lastRequest().headers.value("Authorization"));
  }

  test::TempDir dir_;
  test::MemoryKeyring keyring_;
  test::FakeProvider fake_;
  service::config base_;
  std::unique_ptr<SettingsRun> run_;
};

TEST_F(LlmSettingsRoutes, FirstStartShowsTheEnvironmentWithoutTheKey) {
  auto r = run_->get();
  ASSERT_EQ(r.status, 200);
  EXPECT_EQ(r.header("Content-Type"), "application/json; charset=utf-8");
  EXPECT_EQ(
      r.body,
      R"({"provider":"openai-compatible","baseUrl":")" + fake_.baseURL() +
          R"(","fastModel":"fake-fast","smartModel":"fake-smart","thinking":"","keyEnv":"LLM_API_KEY","hasKey":true,"configured":true,"source":"env"})"
          "\n");
  EXPECT_EQ(r.body.find("env-key"), std::string::npos);
}

TEST_F(LlmSettingsRoutes, ASavedKeyIsSentOnTheNextCallAndNeverWrittenToTheFile) {
  fake_.answerWith("  OK \n");
  auto saved =
      run_->post("/api/settings/llm", onFake(R"("apiKey":" saved-key ","fastModel":"m2")"));
  ASSERT_EQ(saved.status, 200) << saved.body;
  auto view = bodyJSON(saved);
  EXPECT_EQ(view["source"], "file");
  EXPECT_EQ(view["hasKey"], true);
  EXPECT_EQ(view["fastModel"], "m2");
  EXPECT_EQ(view["smartModel"], "m2");
  EXPECT_EQ(saved.body.find("saved-key"), std::string::npos);
  EXPECT_EQ(keyring_.entry("llm"), "saved-key");
  EXPECT_EQ(test::readFile(path()).find("apiKey"), std::string::npos);
  EXPECT_EQ(run_->server().Config().APIKey, "saved-key");

  auto tested = run_->post("/api/settings/llm/test", "{}");
  ASSERT_EQ(tested.status, 200) << tested.body;
  auto answer = bodyJSON(tested);
  EXPECT_EQ(answer["ok"], true);
  EXPECT_EQ(answer["reply"], "OK");
  EXPECT_TRUE(answer["latencyMs"].is_number_integer());
  EXPECT_EQ(authorizationOfLastCall(), "Bearer saved-key");
  EXPECT_EQ(fake_.lastRequest().json()["model"], "m2");
  EXPECT_EQ(bodyJSON(run_->get())["source"], "file");
}

TEST_F(LlmSettingsRoutes, ATestSendsItsOwnSettingsAndChangesNothing) {
  fake_.enqueue(test::Reply::openAI("OK").after(std::chrono::milliseconds(30)));
  auto r =
      run_->post("/api/settings/llm/test", onFake(R"("apiKey":"trial-key","fastModel":"trial")"));
  ASSERT_EQ(r.status, 200) << r.body;
  EXPECT_GE(bodyJSON(r)["latencyMs"].get<std::int64_t>(), 30);
  EXPECT_EQ(authorizationOfLastCall(), "Bearer trial-key");
  EXPECT_EQ(fake_.lastRequest().json()["model"], "trial");

  EXPECT_EQ(run_->server().Config().APIKey, "env-key");
  EXPECT_EQ(run_->server().Config().FastModel, "fake-fast");
  EXPECT_FALSE(fs::exists(path()));
  EXPECT_EQ(keyring_->callCount(), 0u);
  EXPECT_EQ(bodyJSON(run_->get())["source"], "env");
}

TEST_F(LlmSettingsRoutes, BadBodiesAnswer400WithoutDetail) {
  const std::string tooLarge = R"({"fastModel":")" + std::string(70000, 'm') + R"("})";
  for (std::string path : {"/api/settings/llm", "/api/settings/llm/test"}) {
    for (const std::string &body : {std::string(), std::string("not json"), std::string("[1]"),
                                    std::string(R"({"apiKey":5})"), tooLarge}) {
      SCOPED_TRACE(path + " " + body.substr(0, 20));
      auto r = run_->post(path, body);
      EXPECT_EQ(r.status, 400);
      EXPECT_EQ(r.body, "{\"error\":\"" + kBadBody + "\"}\n");
    }
  }
  EXPECT_EQ(fake_.requestCount(), 0u);
  EXPECT_FALSE(fs::exists(path()));
}

TEST_F(LlmSettingsRoutes, IncompleteSettingsAre400AndSendNothing) {
  auto save = run_->post("/api/settings/llm", R"({"provider":"Gemini","fastModel":"g"})");
  EXPECT_EQ(save.status, 400);
  EXPECT_EQ(errorOf(save), "gemini" + kNeedsKeyTail);
  auto test = run_->post("/api/settings/llm/test", R"({"provider":"Claude"})");
  EXPECT_EQ(test.status, 400);
  EXPECT_EQ(errorOf(test), kUnsupportedHead + "claude");
  EXPECT_EQ(fake_.requestCount(), 0u);
  EXPECT_EQ(keyring_->callCount(), 0u);
  EXPECT_EQ(run_->server().Config().Provider, "openai-compatible");
}

TEST_F(LlmSettingsRoutes, FailedTestsAnswer502WithTheirOwnText) {
  fake_.enqueue(test::Reply::status(401, R"({"error":{"message":"bad key"}})"));
  auto refused = run_->post("/api/settings/llm/test", onFake(R"("fastModel":"m1")"));
  EXPECT_EQ(refused.status, 502);
  EXPECT_EQ(errorOf(refused), R"(HTTP 401: {"error":{"message":"bad key"}})");

  // Saved models satisfy the merge, but the overlay on the running configuration
  // switches provider and so starts from that provider's (empty) default model.
  ASSERT_EQ(
      run_->post("/api/settings/llm", R"({"provider":"deepseek","apiKey":"dk","fastModel":"d1"})")
          .status,
      200);
  std::size_t before = fake_.requestCount();
  auto incomplete =
      run_->post("/api/settings/llm/test",
                 R"({"provider":"openai-compatible","baseUrl":")" + fake_.baseURL() + "\"}");
  EXPECT_EQ(incomplete.status, 502);
  EXPECT_EQ(errorOf(incomplete), kIncompleteHead + "LLM_API_KEY" + kIncompleteTail);
  EXPECT_EQ(fake_.requestCount(), before);
}

TEST_F(LlmSettingsRoutes, ResetGoesBackToTheStartUpConfiguration) {
  ASSERT_EQ(
      run_->post("/api/settings/llm", onFake(R"("apiKey":"saved-key","fastModel":"m2")")).status,
      200);
  auto r = run_->post("/api/settings/llm/reset", "ignored body");
  ASSERT_EQ(r.status, 200);
  auto view = bodyJSON(r);
  EXPECT_EQ(view["source"], "env");
  EXPECT_EQ(view["fastModel"], "fake-fast");
  EXPECT_FALSE(fs::exists(path()));
  EXPECT_EQ(keyring_.entry("llm"), std::nullopt);
  EXPECT_EQ(run_->server().Config().APIKey, "env-key");
  EXPECT_EQ(bodyJSON(run_->get())["source"], "env");
}

TEST_F(LlmSettingsRoutes, ARestartRunsWithTheSavedSettingsFromTheFirstCall) {
  ASSERT_EQ(run_->post("/api/settings/llm",
                       R"({"provider":"OpenAI-Compatible","apiKey":"saved-key","baseUrl":")" +
                           fake_.baseURL() + R"(///","fastModel":"m2","thinking":"Enabled"})")
                .status,
            200);
  restart();
  auto view = bodyJSON(run_->get());
  EXPECT_EQ(view["source"], "file");
  EXPECT_EQ(view["hasKey"], true);
  EXPECT_EQ(view["baseUrl"], fake_.baseURL());
  EXPECT_EQ(view["thinking"], "enabled");
  fake_.answerWith("OK");
  ASSERT_EQ(run_->post("/api/settings/llm/test", "{}").status, 200);
  EXPECT_EQ(authorizationOfLastCall(), "Bearer saved-key");

  // A restart that finds the keyring empty (another machine, say) falls back to the
  // environment's key, the saved provider being the environment's own.
  keyring_->remove(keychain::kService, "llm");
  restart();
  fake_.answerWith("OK");
  ASSERT_EQ(run_->post("/api/settings/llm/test", "{}").status, 200);
  EXPECT_EQ(authorizationOfLastCall(), "Bearer env-key");
}

} // namespace
} // namespace quor
