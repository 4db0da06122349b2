// The model settings routes through a real listener, a real service object and the fake
// provider on loopback: a saved key is the one the next call sends, a test changes
// nothing, bad bodies and incomplete settings are refused before anything is sent, and a
// restart runs with what was saved.

#include "desktop/routes.hpp"
#include "desktop/settings/llm_settings.hpp"
#include "fakes/fake_provider.hpp"
#include "support/json_answer.hpp"
#include "support/memory_keyring.hpp"
#include "support/raw_http.hpp"
#include "support/test_server.hpp"
#include "support/test_support.hpp"
#include "json/reader.hpp"

#include <gtest/gtest.h>

#include <filesystem>
#include <vector>

namespace quor {
namespace {

namespace fs = std::filesystem;
using test::RawResponse;

// The expected texts are spelled out here instead of being taken from the program, so a changed
// wording fails these tests.
const std::string kBadBody = "请求体不是合法 JSON";
const std::string kNeedsKeyTail = " 需要 API Key";
// The provider name follows this head in lower case: a request for "Claude" is answered with the
// head and "claude".
const std::string kUnsupportedHead = "不支持的服务商：";
const std::string kIncompleteHead = "配置不完整：请检查 ";
const std::string kIncompleteTail = " 与服务地址/模型";
const std::string kKeyStaysWithItsURL =
    "更换 Base URL 时请重新填写 API Key：已保存的 Key 只会发往原来的地址";

using test::bodyJSON;
using test::errorOf;

// One run of the host's settings part: the state from the file, the service built with
// its effective configuration, the desktop routes on a listener.
class SettingsRun {
public:
  // The service starts with what the state makes of the file and the base configuration together,
  // so building a second run on the same path behaves like a restart of the program.
  SettingsRun(const std::string &path, const service::Config &base)
      : state_(desktop::newLLMSettingsState(path, base)),
        server_(service::newServer("", state_->effective())), http_(routes()) {}

  RawResponse get() { return test::rawRequest(http_.port(), "GET", "/api/settings/llm"); }
  RawResponse post(const std::string &path, const std::string &body) {
    return test::rawRequest(http_.port(), "POST", path, {"Content-Type: application/json"}, body);
  }
  service::Server &server() { return *server_; }

private:
  // Hands out plain pointers that own nothing. It is called while http_ is being initialised, so
  // state_ and server_ must already exist by then.
  net::Handler routes() {
    desktop::DesktopParts parts;
    parts.server = server_.get();
    parts.llmSettings = state_.get();
    return desktop::desktopRoutes(parts);
  }
  // The declaration order matters. server_ is built from state_, and the handler in http_ points
  // at both. Members are destroyed in reverse, so the listener goes first and the objects its
  // handler points at go after it.
  std::unique_ptr<desktop::LLMSettingsState> state_;
  std::unique_ptr<service::Server> server_;
  test::TestServer http_;
};

class LlmSettingsRoutes : public ::testing::Test {
protected:
  // The key is replaced by a value of its own, so the Authorization header shows whether a call
  // used the environment's key, a saved one or one sent with a test.
  LlmSettingsRoutes() : base_(fake_.config()) {
    base_.apiKey = "env-key";
    run_ = std::make_unique<SettingsRun>(path(), base_);
  }
  std::string path() const { return (dir_.path() / "llm-settings.json").string(); }
  // The old run is destroyed before the new one is built. A plain assignment would build the new
  // one first, and two runs would share the file for a moment. The directory, the keyring and the
  // fake provider stay, so only what was stored carries over.
  void restart() {
    run_.reset();
    run_ = std::make_unique<SettingsRun>(path(), base_);
  }
  // The fake as an "openai-compatible" provider, followed by the given members.
  std::string onFake(const std::string &members) const {
    // The comma before the members is fixed, so an empty argument would give invalid JSON.
    return R"({"provider":"openai-compatible","baseUrl":")" + fake_.baseURL() + "\"," + members +
           "}";
  }
  // Reads the header the fake received, so a test checks the key that was really sent and not the
  // one the service reports.
  std::string authorizationOfLastCall() const {
    return std::string(fake_.lastRequest().headers.value("Authorization"));
  }

  test::TempDir dir_;
  test::MemoryKeyring keyring_;
  test::FakeProvider fake_;
  // Initialised from fake_.config(), so fake_ has to be declared before it. run_ comes last and is
  // therefore destroyed before the keyring, the fake and the directory it works with.
  service::Config base_;
  std::unique_ptr<SettingsRun> run_;
};

TEST_F(LlmSettingsRoutes, FirstStartShowsTheEnvironmentWithoutTheKey) {
  auto r = run_->get();
  ASSERT_EQ(r.status, 200);
  EXPECT_EQ(r.header("Content-Type"), "application/json; charset=utf-8");
  // The whole body is compared, including member order and the final newline, so an added, renamed
  // or reordered member fails here. keyEnv holds the name of the variable, not the key.
  EXPECT_EQ(
      r.body,
      R"({"provider":"openai-compatible","baseUrl":")" + fake_.baseURL() +
          R"(","fastModel":"fake-fast","smartModel":"fake-smart","thinking":"","keyEnv":"LLM_API_KEY","hasKey":true,"configured":true,"source":"env"})"
          "\n");
  EXPECT_EQ(r.body.find("env-key"), std::string::npos);
}

TEST_F(LlmSettingsRoutes, ASavedKeyIsSentOnTheNextCallAndNeverWrittenToTheFile) {
  // The blanks and the newline around the answer must be gone from the reply that the test route
  // returns below.
  fake_.answerWith("  OK \n");
  // The key is sent with blanks around it and must be stored and used without them. Only fastModel
  // is given, and the view must show "m2" for smartModel as well.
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
  // Looks for the member name, so even an empty or masked apiKey entry in the file would fail.
  EXPECT_EQ(test::readFile(path()).find("apiKey"), std::string::npos);
  // The running service has the new key without a restart.
  EXPECT_EQ(run_->server().config().apiKey, "saved-key");

  // An empty object overrides nothing, so this call runs with the settings just saved.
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
  // The delayed answer gives the reported latency a known lower bound of 30 ms.
  fake_.enqueue(test::Reply::openAI("OK").after(std::chrono::milliseconds(30)));
  auto r =
      run_->post("/api/settings/llm/test", onFake(R"("apiKey":"trial-key","fastModel":"trial")"));
  ASSERT_EQ(r.status, 200) << r.body;
  EXPECT_GE(bodyJSON(r)["latencyMs"].get<std::int64_t>(), 30);
  EXPECT_EQ(authorizationOfLastCall(), "Bearer trial-key");
  EXPECT_EQ(fake_.lastRequest().json()["model"], "trial");

  // From here on, each place where a test could leave a trace is checked: the running
  // configuration, the file, the keyring and the source shown by the view.
  EXPECT_EQ(run_->server().config().apiKey, "env-key");
  EXPECT_EQ(run_->server().config().fastModel, "fake-fast");
  EXPECT_FALSE(fs::exists(path()));
  EXPECT_EQ(keyring_->callCount(), 0u);
  EXPECT_EQ(bodyJSON(run_->get())["source"], "env");
}

TEST_F(LlmSettingsRoutes, BadBodiesAnswer400WithoutDetail) {
  // This body is well-formed and its member has the right type, so its size is what gets it
  // refused.
  const std::string tooLarge = R"({"fastModel":")" + std::string(70000, 'm') + R"("})";
  // Inside the loop this variable hides the fixture's path(). After the loop, path() means the
  // settings file again.
  for (std::string path : {"/api/settings/llm", "/api/settings/llm/test"}) {
    // The cases are an empty body, text that is not JSON, JSON that is not an object, a member of
    // the wrong type and a body that is too large. All get the same answer on both routes.
    for (const std::string &body : {std::string(), std::string("not json"), std::string("[1]"),
                                    std::string(R"({"apiKey":5})"), tooLarge}) {
      // Cut to 20 characters so that the 70,000 character body does not fill the failure message.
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
  // The run holds a key for openai-compatible, yet it does not count for another provider: Gemini
  // without a key of its own is refused. The answer names the provider in lower case.
  auto save = run_->post("/api/settings/llm", R"({"provider":"Gemini","fastModel":"g"})");
  EXPECT_EQ(save.status, 400);
  EXPECT_EQ(errorOf(save), "gemini" + kNeedsKeyTail);
  auto test = run_->post("/api/settings/llm/test", R"({"provider":"Claude"})");
  EXPECT_EQ(test.status, 400);
  EXPECT_EQ(errorOf(test), kUnsupportedHead + "claude");
  EXPECT_EQ(fake_.requestCount(), 0u);
  EXPECT_EQ(keyring_->callCount(), 0u);
  EXPECT_EQ(run_->server().config().provider, "openai-compatible");
}

TEST_F(LlmSettingsRoutes, FailedTestsAnswer502WithTheirOwnText) {
  // The provider's 401 must not become the route's own status. The route answers 502 and carries
  // the 401 and the provider's body in the text.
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
  // The refused test above has already reached the fake, so the check below compares with this
  // count and not with zero.
  std::size_t before = fake_.requestCount();
  auto incomplete =
      run_->post("/api/settings/llm/test",
                 R"({"provider":"openai-compatible","baseUrl":")" + fake_.baseURL() + "\"}");
  EXPECT_EQ(incomplete.status, 502);
  EXPECT_EQ(errorOf(incomplete), kIncompleteHead + "LLM_API_KEY" + kIncompleteTail);
  EXPECT_EQ(fake_.requestCount(), before);
}

// A page on another loopback port may call these routes: pointing the settings at a
// server of its own must not carry the key the program holds (here from the environment)
// there, neither in a test nor through a save that later calls would follow.
TEST_F(LlmSettingsRoutes, AHeldKeyGoesOnlyToTheAddressItWasSetUpWith) {
  // Both servers are ready to answer, so a call sent to the wrong one would succeed and show up in
  // its count.
  test::FakeProvider elsewhere;
  elsewhere.answerWith("OK");
  fake_.answerWith("OK");
  // Left without its closing brace so that each case can append its own members, as in away + "}".
  const std::string away = R"({"provider":"openai-compatible","baseUrl":")" + elsewhere.baseURL() +
                           R"(","fastModel":"m1")";
  struct Case {
    const char *what;
    std::string path, body;
    int status;
    std::string authorization; // what the call that was made carried
  };
  // Clearing the key is treated differently by the two routes: the test goes out without a key,
  // while the save is refused. The last case adds a blank before the address and two slashes and a
  // blank after it, and still counts as the same address.
  const std::vector<Case> cases = {
      {"test elsewhere without a key", "/api/settings/llm/test", away + "}", 400, ""},
      {"save elsewhere without a key", "/api/settings/llm", away + "}", 400, ""},
      {"save elsewhere, key cleared", "/api/settings/llm", away + R"(,"clearKey":true})", 400, ""},
      {"test elsewhere, key cleared: sent without it", "/api/settings/llm/test",
       away + R"(,"clearKey":true})", 200, ""},
      {"test elsewhere with its own key", "/api/settings/llm/test",
       away + R"(,"apiKey":"trial-key"})", 200, "Bearer trial-key"},
      {"same address, spelled with blanks and slashes", "/api/settings/llm/test",
       R"({"provider":"openai-compatible","fastModel":"m1","baseUrl":" )" + fake_.baseURL() +
           R"(// "})",
       200, "Bearer env-key"},
  };
  for (const auto &c : cases) {
    SCOPED_TRACE(c.what);
    // The sum over both servers catches a call to either one: a refusal leaves it unchanged, an
    // accepted test raises it by exactly one.
    const std::size_t before = elsewhere.requestCount() + fake_.requestCount();
    auto r = run_->post(c.path, c.body);
    EXPECT_EQ(r.status, c.status) << r.body;
    if (c.status == 400) {
      EXPECT_EQ(errorOf(r), kKeyStaysWithItsURL);
      EXPECT_EQ(elsewhere.requestCount() + fake_.requestCount(), before);
    } else {
      ASSERT_EQ(elsewhere.requestCount() + fake_.requestCount(), before + 1);
      // The request is looked up on the server whose address the body names.
      test::FakeProvider &called =
          c.body.find(elsewhere.baseURL()) != std::string::npos ? elsewhere : fake_;
      // For the cleared key the expected value is empty, so even a bare "Bearer" would fail.
      EXPECT_EQ(called.lastRequest().headers.value("Authorization"), c.authorization);
    }
  }
  // After six tries, including two refused saves, the service still points at its first address
  // and no file was written.
  EXPECT_EQ(run_->server().config().baseURL, fake_.baseURL());
  EXPECT_FALSE(fs::exists(path()));

  // With its key, the new address is saved and used from the next call on.
  ASSERT_EQ(run_->post("/api/settings/llm", away + R"(,"apiKey":"new-key"})").status, 200);
  ASSERT_EQ(run_->post("/api/settings/llm/test", "{}").status, 200);
  EXPECT_EQ(elsewhere.lastRequest().headers.value("Authorization"), "Bearer new-key");
}

TEST_F(LlmSettingsRoutes, ResetGoesBackToTheStartUpConfiguration) {
  ASSERT_EQ(
      run_->post("/api/settings/llm", onFake(R"("apiKey":"saved-key","fastModel":"m2")")).status,
      200);
  // The body is not JSON and the answer is still 200, unlike on the save and test routes.
  auto r = run_->post("/api/settings/llm/reset", "ignored body");
  ASSERT_EQ(r.status, 200);
  auto view = bodyJSON(r);
  EXPECT_EQ(view["source"], "env");
  EXPECT_EQ(view["fastModel"], "fake-fast");
  // A reset removes the file and the keyring entry and also puts the running service back, so no
  // restart is needed.
  EXPECT_FALSE(fs::exists(path()));
  EXPECT_EQ(keyring_.entry("llm"), std::nullopt);
  EXPECT_EQ(run_->server().config().apiKey, "env-key");
  EXPECT_EQ(bodyJSON(run_->get())["source"], "env");
}

TEST_F(LlmSettingsRoutes, ARestartRunsWithTheSavedSettingsFromTheFirstCall) {
  // Provider, address and thinking are sent in unusual spellings. After the restart the view must
  // show the address without its three slashes and "enabled" in lower case.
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
