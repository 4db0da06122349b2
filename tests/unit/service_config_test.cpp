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

// The names CleanEnv unsets before a case. A variable that loadConfig reads but that is absent
// here would leak from the surrounding shell into the expected values, so a newly supported one
// has to be added.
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
  // Clearing has to come first: a variable listed in vars is touched twice, and the later call
  // decides. env_ is a member so that it lives as long as the CleanEnv object and not just for the
  // constructor.
  explicit CleanEnv(std::vector<std::pair<std::string, std::string>> vars) {
    for (const auto &v : kModelVars)
      env_.set(v, std::nullopt);
    for (auto &[k, v] : vars)
      env_.set(k, v);
  }

private:
  ScopedEnv env_;
};

// Rows fill this struct by position, and seven neighbouring fields are plain strings. Reordering
// them still compiles but silently shifts the expected values.
struct LoadCase {
  std::string name;
  std::vector<std::pair<std::string, std::string>> env;
  std::string provider, keyEnv, baseURL, apiKey, fast, smart, fallback;
  bool configured;
};

// With no usable LLM_PROVIDER the provider is detected: a lone DeepSeek key gives deepseek, both
// keys give gemini, a general or OpenAI base URL gives openai-compatible, and nothing at all gives
// gemini.
TEST(ServiceConfig, LoadConfigFromEnvironment) {
  // Taken from the library rather than written out, so changing a default address does not break
  // the table. The model names are literals and do have to be updated with their defaults.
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
    // Must be a named variable: a temporary would be destroyed at the end of this statement,
    // before loadConfig runs.
    CleanEnv env(c.env);
    Config cfg = loadConfig();
    EXPECT_EQ(cfg.provider, c.provider);
    // This is the variable name that belongs to the provider, not the one the key was found in.
    // The "OPENAI fallbacks" row finds "k" in OPENAI_API_KEY and still expects LLM_API_KEY.
    EXPECT_EQ(cfg.keyEnv, c.keyEnv);
    EXPECT_EQ(cfg.baseURL, c.baseURL);
    EXPECT_EQ(cfg.apiKey, c.apiKey);
    // With LLM_MODEL "m" and LLM_MODEL_FAST "f", all three models are "f". A lone smart model "s"
    // fills the fast slot as well, and the fallback equals the other two unless LLM_FALLBACK_MODEL
    // names its own.
    EXPECT_EQ(cfg.fastModel, c.fast);
    EXPECT_EQ(cfg.smartModel, c.smart);
    EXPECT_EQ(cfg.fallback, c.fallback);
    // A key is not always needed: gemini with only its own base URL counts as configured, and so
    // does openai-compatible with a base URL but neither key nor model. Gemini with neither key
    // nor base URL does not.
    EXPECT_EQ(cfg.configured, c.configured);
  }
}

TEST(ServiceConfig, DurationsAndSwitches) {
  struct Case {
    std::string value;
    long long ms;
  };
  // The whole trimmed value has to be a positive number, otherwise the default of 90,000 ms
  // applies. So " 2000 " gives 2000, but "12ms" is not read as 12, and "0" does not switch the
  // timeout off.
  for (const auto &c : std::vector<Case>{{"", 90'000},
                                         {"0", 90'000},
                                         {"-5", 90'000},
                                         {"abc", 90'000},
                                         {"1500", 1500},
                                         {" 2000 ", 2000},
                                         {"12ms", 90'000}}) {
    SCOPED_TRACE(c.value);
    CleanEnv env({{"LLM_TIMEOUT_MS", c.value}});
    EXPECT_EQ(loadConfig().timeout.count(), c.ms);
  }
  // Also clears LLM_TIMEOUT_MS again, which is why the general timeout is back at its default
  // below while the idle timeout is 250: the two are independent.
  CleanEnv env({{"LLM_STREAM_IDLE_TIMEOUT_MS", "250"},
                {"LLM_THINKING", " Enabled "},
                {"LLM_REASONING", "HIGH"}});
  Config cfg = loadConfig();
  EXPECT_EQ(cfg.streamIdle.count(), 250);
  EXPECT_EQ(cfg.timeout.count(), 90'000);
  EXPECT_EQ(cfg.thinking, "enabled");
  EXPECT_EQ(cfg.reasoning, "high");
}

// Runs each test inside a "work" folder below the temporary one, so that "../.env" is still a file
// the test owns. The current folder belongs to the whole process, so nothing else relying on
// relative paths may run beside these tests.
class DotEnv : public ::testing::Test {
protected:
  void SetUp() override {
    old_ = std::filesystem::current_path();
    std::filesystem::create_directory(dir_.path() / "work");
    std::filesystem::current_path(dir_.path() / "work");
  }
  // GoogleTest calls this before the fixture's members are destroyed, so the process has left the
  // folder by the time dir_ goes away.
  void TearDown() override { std::filesystem::current_path(old_); }
  test::TempDir dir_;
  std::filesystem::path old_;
};

TEST_F(DotEnv, FileRules) {
  // std::nullopt stands for unset and "" for set but empty. The file may fill both kinds, but it
  // must not replace a value that is already there, such as "real" in QT_SET.
  ScopedEnv env({{"QT_A", std::nullopt},
                 {"QT_B", std::nullopt},
                 {"QT_C", std::nullopt},
                 {"QT_D", std::nullopt},
                 {"QT_E", std::nullopt},
                 {"QT_SET", "real"},
                 {"QT_EMPTY", ""},
                 {"QT_FAR", std::nullopt},
                 {"QT_BOTH", std::nullopt}});
  // The two malformed lines, one without an equals sign and one without a name, have no check of
  // their own. They sit before QT_EMPTY, whose value shows that reading goes on past them.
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
  // QT_FAR exists only here, so finding it proves that the parent folder is read too. QT_BOTH is
  // in both files and must keep "near", the value from the closer one.
  test::writeFile("../.env", "QT_FAR=far\nQT_BOTH=far\n");
  loadDotEnvNearby();
  EXPECT_EQ(envRaw("QT_A"), "plain value");
  EXPECT_EQ(envRaw("QT_B"), "quoted\" # tail"); // only the leading quote goes
  EXPECT_EQ(envRaw("QT_C"), "x");
  EXPECT_EQ(envRaw("QT_D"), "");
  EXPECT_EQ(envRaw("export QT_D"), "1"); // no prefix word is understood
  EXPECT_EQ(envRaw("QT_SET"), "real");
  EXPECT_EQ(envRaw("QT_EMPTY"), "filled");
  EXPECT_EQ(envRaw("QT_FAR"), "far");
  EXPECT_EQ(envRaw("QT_BOTH"), "near");
  // This odd name is not among those given to ScopedEnv above, so it has to be removed by hand or
  // it would stay set for later tests.
  unsetEnv("export QT_D");
}

TEST_F(DotEnv, OverlongLineStopsTheFileButKeepsEarlierLines) {
  ScopedEnv env({{"QT_FIRST", std::nullopt}, {"QT_AFTER", std::nullopt}});
  // The middle line is 70,008 characters long: 8 for the name and equals sign plus 70,000 for the
  // value. QT_AFTER is a good line, yet it must stay unset because reading ends at the long one.
  test::writeFile(".env", "QT_FIRST=1\nQT_LONG=" + std::string(70'000, 'x') + "\nQT_AFTER=2\n");
  loadDotEnv(".env");
  EXPECT_EQ(envRaw("QT_FIRST"), "1");
  EXPECT_EQ(envRaw("QT_AFTER"), "");
}

TEST(ServiceOverride, Table) {
  Config deepseek;
  deepseek.provider = "deepseek";
  deepseek.keyEnv = "DEEPSEEK_API_KEY";
  deepseek.apiKey = "dk";
  deepseek.baseURL = defaultBaseURL("deepseek");
  deepseek.fastModel = "f";
  deepseek.smartModel = "s";
  // Differs from both models on purpose: the "empty overrides" row expects "s", so the overlay
  // derives the fallback again from the smart model instead of keeping this value.
  deepseek.fallback = "from-env";
  deepseek.configured = true;
  deepseek.reasoning = "high";

  struct Case {
    std::string name;
    Overrides o;
    std::string provider, baseURL, key, fast, smart, fallback;
    bool configured;
  };
  const std::vector<Case> cases = {
      {"empty overrides", {}, "deepseek", defaultBaseURL("deepseek"), "dk", "f", "s", "s", true},
      {"switch to gemini",
       {.provider = "Gemini"},
       "gemini",
       defaultBaseURL("gemini"),
       "",
       "gemini-4-hydrogen",
       "gemini-4-hydrogen",
       "gemini-4-hydrogen",
       false},
      {"same provider other case",
       {.provider = "DEEPSEEK"},
       "deepseek",
       defaultBaseURL("deepseek"),
       "dk",
       "f",
       "s",
       "s",
       true},
      {"clear beats a new key",
       {.apiKey = "new", .clearKey = true},
       "deepseek",
       defaultBaseURL("deepseek"),
       "",
       "f",
       "s",
       "s",
       false},
      {"new key and base URL trimmed",
       {.baseURL = " http://relay/// ", .apiKey = " nk "},
       "deepseek",
       "http://relay",
       "nk",
       "f",
       "s",
       "s",
       true},
      {"fast only keeps smart",
       {.fastModel = " f2 "},
       "deepseek",
       defaultBaseURL("deepseek"),
       "dk",
       "f2",
       "s",
       "s",
       true},
      {"openai needs base URL and fast model",
       {.provider = "openai-compatible", .baseURL = "http://r", .fastModel = "m"},
       "openai-compatible",
       "http://r",
       "",
       "m",
       "",
       "",
       true},
      {"unknown provider is never configured",
       {.provider = "other", .apiKey = "k"},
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
    // Changing the provider drops what belonged to the old one: switching to gemini loses the key
    // "dk" and replaces "f" and "s" with gemini's defaults. "DEEPSEEK" is the same provider in
    // other letters, so there everything is kept.
    Config out = withOverrides(deepseek, c.o);
    EXPECT_EQ(out.provider, c.provider);
    EXPECT_EQ(out.baseURL, c.baseURL);
    EXPECT_EQ(out.apiKey, c.key);
    EXPECT_EQ(out.fastModel, c.fast);
    EXPECT_EQ(out.smartModel, c.smart);
    EXPECT_EQ(out.fallback, c.fallback);
    // Worked out afresh for the result, not copied: clearing the key turns it off,
    // openai-compatible gets by with a base URL and a fast model, and an unknown provider stays
    // off even with a key.
    EXPECT_EQ(out.configured, c.configured);
    EXPECT_EQ(out.keyEnv, keyEnvFor(c.provider));
    EXPECT_EQ(out.reasoning, "high");
  }
  EXPECT_EQ(deepseek.apiKey, "dk"); // the receiver is untouched

  Config fastOnly = deepseek;
  fastOnly.smartModel.clear();
  // With no smart model to keep, the fast override serves as both. In the table, "fast only keeps
  // smart" has an "s" to keep and does not change it.
  EXPECT_EQ(withOverrides(fastOnly, {.fastModel = "f3"}).smartModel, "f3");

  Config geminiByURL;
  geminiByURL.provider = "gemini";
  geminiByURL.baseURL = "http://g";
  geminiByURL.configured = true;
  // Stricter than loading from the environment, where a gemini base URL alone is enough: after the
  // overlay, even an empty one, gemini without a key no longer counts as configured.
  EXPECT_FALSE(withOverrides(geminiByURL, {}).configured);
}

TEST(ServiceOverride, PublicViewNeverCarriesTheKey) {
  Config c;
  c.provider = "deepseek";
  c.apiKey = "secret-key";
  c.keyEnv = "DEEPSEEK_API_KEY";
  std::string text = toJSON(publicSettings(c)).dump();
  EXPECT_EQ(text.find("secret-key"), std::string::npos);
  // Comparing the whole text pins the member names and their order, and makes any field added to
  // the view fail here until someone has looked at it.
  EXPECT_EQ(text, R"({"provider":"deepseek","baseUrl":"","fastModel":"","smartModel":"",)"
                  R"("thinking":"","keyEnv":"DEEPSEEK_API_KEY","hasKey":true,"configured":false})");
}

} // namespace
} // namespace quor::service
