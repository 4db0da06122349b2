// The model configuration from the environment and ".env" files, and the overlay of the
// user's overrides.

#include "core/environment.hpp"
#include "service/env.hpp"
#include "service/overrides.hpp"
#include "support/test_support.hpp"

#include <gtest/gtest.h>

#include <filesystem>

namespace quor::service {
namespace {

using test::ScopedEnv;

const std::vector<std::string> kModelVars = {
    "LLM_PROVIDER",       "GEMINI_API_KEY",  "DEEPSEEK_API_KEY",
    "LLM_API_KEY",        "OPENAI_API_KEY",  "LLM_BASE_URL",
    "OPENAI_BASE_URL",    "GEMINI_BASE_URL", "DEEPSEEK_BASE_URL",
    "LLM_MODEL",          "LLM_MODEL_FAST",  "LLM_MODEL_SMART",
    "LLM_FALLBACK_MODEL", "LLM_TIMEOUT_MS",  "LLM_STREAM_IDLE_TIMEOUT_MS",
    "LLM_THINKING",       "LLM_REASONING"};

// Clears every model variable, then sets the given ones.
class CleanEnv {
public:
  explicit CleanEnv(std::vector<std::pair<std::string, std::string>> vars) {
    for (const auto &v : kModelVars)
      env_.set(v, std::nullopt);
    for (auto &[k, v] : vars)
      env_.set(k, v);
  }

private:
  ScopedEnv env_;
};

struct LoadCase {
  std::string name;
  std::vector<std::pair<std::string, std::string>> env;
  std::string provider, keyEnv, baseURL, apiKey, fast, smart, fallback;
  bool configured;
};

TEST(ServiceConfig, LoadConfigFromEnvironment) {
  const std::string gemini = defaultBaseURL("gemini"), deepseek = defaultBaseURL("deepseek");
  const std::vector<LoadCase> cases = {
      {"nothing set",
       {},
       "gemini",
       "GEMINI_API_KEY",
       gemini,
       "",
       "gemini-4-hydrogen",
       "gemini-4-hydrogen",
       "gemini-4-hydrogen",
       false},
      {"only a base URL with a slash",
       {{"LLM_BASE_URL", "http://relay.local/v1/"}},
       "openai-compatible",
       "LLM_API_KEY",
       "http://relay.local/v1",
       "",
       "",
       "",
       "",
       true},
      {"OPENAI fallbacks",
       {{"OPENAI_BASE_URL", " http://x// "}, {"OPENAI_API_KEY", " k "}},
       "openai-compatible",
       "LLM_API_KEY",
       "http://x",
       "k",
       "",
       "",
       "",
       true},
      {"both keys: gemini wins",
       {{"GEMINI_API_KEY", "g"}, {"DEEPSEEK_API_KEY", "d"}},
       "gemini",
       "GEMINI_API_KEY",
       gemini,
       "g",
       "gemini-4-hydrogen",
       "gemini-4-hydrogen",
       "gemini-4-hydrogen",
       true},
      {"provider in capitals",
       {{"LLM_PROVIDER", " DeepSeek "}, {"DEEPSEEK_API_KEY", "d"}},
       "deepseek",
       "DEEPSEEK_API_KEY",
       deepseek,
       "d",
       "deepseek-v4-flash",
       "deepseek-v4-flash",
       "deepseek-v4-flash",
       true},
      {"unknown provider: detection",
       {{"LLM_PROVIDER", "claude"}, {"DEEPSEEK_API_KEY", "d"}},
       "deepseek",
       "DEEPSEEK_API_KEY",
       deepseek,
       "d",
       "deepseek-v4-flash",
       "deepseek-v4-flash",
       "deepseek-v4-flash",
       true},
      {"gemini base URL without key",
       {{"GEMINI_BASE_URL", "http://g.local/"}},
       "gemini",
       "GEMINI_API_KEY",
       "http://g.local",
       "",
       "gemini-4-hydrogen",
       "gemini-4-hydrogen",
       "gemini-4-hydrogen",
       true},
      {"gemini ignores the OpenAI key",
       {{"LLM_PROVIDER", "gemini"}, {"LLM_API_KEY", "x"}},
       "gemini",
       "GEMINI_API_KEY",
       gemini,
       "",
       "gemini-4-hydrogen",
       "gemini-4-hydrogen",
       "gemini-4-hydrogen",
       false},
      {"fast model beats LLM_MODEL",
       {{"LLM_MODEL", "m"}, {"LLM_MODEL_FAST", "f"}},
       "gemini",
       "GEMINI_API_KEY",
       gemini,
       "",
       "f",
       "f",
       "f",
       false},
      {"lone smart model serves both",
       {{"LLM_MODEL_SMART", "s"}},
       "gemini",
       "GEMINI_API_KEY",
       gemini,
       "",
       "s",
       "s",
       "s",
       false},
      {"fallback model",
       {{"LLM_MODEL", "m"}, {"LLM_FALLBACK_MODEL", "fb"}},
       "gemini",
       "GEMINI_API_KEY",
       gemini,
       "",
       "m",
       "m",
       "fb",
       false},
  };
  for (const auto &c : cases) {
    SCOPED_TRACE(c.name);
    CleanEnv env(c.env);
    config cfg = LoadConfig();
    EXPECT_EQ(cfg.Provider, c.provider);
    EXPECT_EQ(cfg.KeyEnv, c.keyEnv);
    EXPECT_EQ(cfg.BaseURL, c.baseURL);
    EXPECT_EQ(cfg.APIKey, c.apiKey);
    EXPECT_EQ(cfg.FastModel, c.fast);
    EXPECT_EQ(cfg.SmartModel, c.smart);
    EXPECT_EQ(cfg.Fallback, c.fallback);
    EXPECT_EQ(cfg.Configured, c.configured);
  }
}

TEST(ServiceConfig, DurationsAndSwitches) {
  struct Case {
    std::string value;
    long long ms;
  };
  for (const auto &c : std::vector<Case>{{"", 90'000},
                                         {"0", 90'000},
                                         {"-5", 90'000},
                                         {"abc", 90'000},
                                         {"1500", 1500},
                                         {" 2000 ", 2000},
                                         {"12ms", 90'000}}) {
    SCOPED_TRACE(c.value);
    CleanEnv env({{"LLM_TIMEOUT_MS", c.value}});
    EXPECT_EQ(LoadConfig().Timeout.count(), c.ms);
  }
  CleanEnv env({{"LLM_STREAM_IDLE_TIMEOUT_MS", "250"},
                {"LLM_THINKING", " Enabled "},
                {"LLM_REASONING", "HIGH"}});
  config cfg = LoadConfig();
  EXPECT_EQ(cfg.StreamIdle.count(), 250);
  EXPECT_EQ(cfg.Timeout.count(), 90'000);
  EXPECT_EQ(cfg.Thinking, "enabled");
  EXPECT_EQ(cfg.Reasoning, "high");
}

class DotEnv : public ::testing::Test {
protected:
  void SetUp() override {
    old_ = std::filesystem::current_path();
    std::filesystem::create_directory(dir_.path() / "work");
    std::filesystem::current_path(dir_.path() / "work");
  }
  void TearDown() override { std::filesystem::current_path(old_); }
  test::TempDir dir_;
  std::filesystem::path old_;
};

TEST_F(DotEnv, FileRules) {
  ScopedEnv env({{"QT_A", std::nullopt},
                 {"QT_B", std::nullopt},
                 {"QT_C", std::nullopt},
                 {"QT_D", std::nullopt},
                 {"QT_E", std::nullopt},
                 {"QT_SET", "real"},
                 {"QT_EMPTY", ""},
                 {"QT_FAR", std::nullopt},
                 {"QT_BOTH", std::nullopt}});
  test::writeFile(".env", "# comment\n"
                          "  QT_A = plain value  \r\n"
                          "QT_B=\"quoted\" # tail\n"
                          "QT_C='''x\"\n"
                          "no equals sign\n"
                          "export QT_D=1\n"
                          "=novalue\n"
                          "QT_SET=from-file\n"
                          "QT_EMPTY=filled\n"
                          "QT_BOTH=near\n");
  test::writeFile("../.env", "QT_FAR=far\nQT_BOTH=far\n");
  LoadDotEnvNearby();
  EXPECT_EQ(envRaw("QT_A"), "plain value");
  EXPECT_EQ(envRaw("QT_B"), "quoted\" # tail"); // only the leading quote goes
  EXPECT_EQ(envRaw("QT_C"), "x");
  EXPECT_EQ(envRaw("QT_D"), "");
  EXPECT_EQ(envRaw("export QT_D"), "1"); // no prefix word is understood
  EXPECT_EQ(envRaw("QT_SET"), "real");
  EXPECT_EQ(envRaw("QT_EMPTY"), "filled");
  EXPECT_EQ(envRaw("QT_FAR"), "far");
  EXPECT_EQ(envRaw("QT_BOTH"), "near");
  unsetEnv("export QT_D");
}

TEST_F(DotEnv, OverlongLineStopsTheFileButKeepsEarlierLines) {
  ScopedEnv env({{"QT_FIRST", std::nullopt}, {"QT_AFTER", std::nullopt}});
  test::writeFile(".env", "QT_FIRST=1\nQT_LONG=" + std::string(70'000, 'x') + "\nQT_AFTER=2\n");
  loadDotEnv(".env");
  EXPECT_EQ(envRaw("QT_FIRST"), "1");
  EXPECT_EQ(envRaw("QT_AFTER"), "");
}

TEST(ServiceOverride, Table) {
  config deepseek;
  deepseek.Provider = "deepseek";
  deepseek.KeyEnv = "DEEPSEEK_API_KEY";
  deepseek.APIKey = "dk";
  deepseek.BaseURL = defaultBaseURL("deepseek");
  deepseek.FastModel = "f";
  deepseek.SmartModel = "s";
  deepseek.Fallback = "from-env";
  deepseek.Configured = true;
  deepseek.Reasoning = "high";

  struct Case {
    std::string name;
    Overrides o;
    std::string provider, baseURL, key, fast, smart, fallback;
    bool configured;
  };
  const std::vector<Case> cases = {
      {"empty overrides", {}, "deepseek", defaultBaseURL("deepseek"), "dk", "f", "s", "s", true},
      {"switch to gemini",
       {.Provider = "Gemini"},
       "gemini",
       defaultBaseURL("gemini"),
       "",
       "gemini-4-hydrogen",
       "gemini-4-hydrogen",
       "gemini-4-hydrogen",
       false},
      {"same provider other case",
       {.Provider = "DEEPSEEK"},
       "deepseek",
       defaultBaseURL("deepseek"),
       "dk",
       "f",
       "s",
       "s",
       true},
      {"clear beats a new key",
       {.APIKey = "new", .ClearKey = true},
       "deepseek",
       defaultBaseURL("deepseek"),
       "",
       "f",
       "s",
       "s",
       false},
      {"new key and base URL trimmed",
       {.BaseURL = " http://relay/// ", .APIKey = " nk "},
       "deepseek",
       "http://relay",
       "nk",
       "f",
       "s",
       "s",
       true},
      {"fast only keeps smart",
       {.FastModel = " f2 "},
       "deepseek",
       defaultBaseURL("deepseek"),
       "dk",
       "f2",
       "s",
       "s",
       true},
      {"openai needs base URL and fast model",
       {.Provider = "openai-compatible", .BaseURL = "http://r", .FastModel = "m"},
       "openai-compatible",
       "http://r",
       "",
       "m",
       "",
       "",
       true},
      {"unknown provider is never configured",
       {.Provider = "other", .APIKey = "k"},
       "other",
       "",
       "k",
       "",
       "",
       "",
       false},
  };
  for (const auto &c : cases) {
    SCOPED_TRACE(c.name);
    config out = Override(deepseek, c.o);
    EXPECT_EQ(out.Provider, c.provider);
    EXPECT_EQ(out.BaseURL, c.baseURL);
    EXPECT_EQ(out.APIKey, c.key);
    EXPECT_EQ(out.FastModel, c.fast);
    EXPECT_EQ(out.SmartModel, c.smart);
    EXPECT_EQ(out.Fallback, c.fallback);
    EXPECT_EQ(out.Configured, c.configured);
    EXPECT_EQ(out.KeyEnv, keyEnvFor(c.provider));
    EXPECT_EQ(out.Reasoning, "high");
  }
  EXPECT_EQ(deepseek.APIKey, "dk"); // the receiver is untouched

  config fastOnly = deepseek;
  fastOnly.SmartModel.clear();
  EXPECT_EQ(Override(fastOnly, {.FastModel = "f3"}).SmartModel, "f3");

  config geminiByURL;
  geminiByURL.Provider = "gemini";
  geminiByURL.BaseURL = "http://g";
  geminiByURL.Configured = true;
  EXPECT_FALSE(Override(geminiByURL, {}).Configured);
}

TEST(ServiceOverride, PublicViewNeverCarriesTheKey) {
  config c;
  c.Provider = "deepseek";
  c.APIKey = "secret-key";
  c.KeyEnv = "DEEPSEEK_API_KEY";
  std::string text = toJSON(publicSettings(c)).dump();
  EXPECT_EQ(text.find("secret-key"), std::string::npos);
  EXPECT_EQ(text, R"({"provider":"deepseek","baseUrl":"","fastModel":"","smartModel":"",)"
                  R"("thinking":"","keyEnv":"DEEPSEEK_API_KEY","hasKey":true,"configured":false})");
}

} // namespace
} // namespace quor::service
