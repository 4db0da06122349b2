// The Secret Service backend against a real keyring daemon, checked from the outside with
// secret-tool, and one save / restart / reset cycle of the real program with it. These
// run inside the private session of scripts/keyring-session (QUOR_TEST_KEYRING=1) and
// skip everywhere else, so that no test touches the user's own keyring. Without any
// reachable session bus every keyring call fails at once.

#include "fakes/fake_provider.hpp"
#include "keychain/keychain.hpp"
#include "keychain/secret_service.hpp"
#include "support/child_process.hpp"
#include "support/raw_http.hpp"
#include "support/test_support.hpp"
#include "json/reader.hpp"

#include <gtest/gtest.h>

#include <array>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <thread>

namespace quor {
namespace {

using namespace std::chrono_literals;
namespace fs = std::filesystem;

// Only the exact value "1" counts; an unset variable or any other value makes the tests skip.
bool inKeyringSession() {
  const char *flag = std::getenv("QUOR_TEST_KEYRING");
  return flag && std::string(flag) == "1";
}

// A status of -1 means that the command could not be started or did not exit normally, so callers
// need only compare with 0.
struct ToolResult {
  int status = -1;
  std::string out;
};

// A shell command with fixed ASCII arguments; standard error is dropped.
ToolResult runTool(const std::string &command) {
  ToolResult r;
  FILE *p = ::popen((command + " 2>/dev/null").c_str(), "r");
  if (!p)
    return r;
  std::array<char, 4096> buf{};
  std::size_t n = 0;
  // Appends exactly the bytes read, so the output keeps spaces, line ends and multi-byte
  // characters as the tool wrote them.
  while ((n = std::fread(buf.data(), 1, buf.size(), p)) > 0)
    r.out.append(buf.data(), n);
  int raw = ::pclose(p);
  r.status = WIFEXITED(raw) ? WEXITSTATUS(raw) : -1;
  return r;
}

// The attribute pair that names the entry of account "llm". Lookup, search and store share it, so
// the tool looks at the same entry as the keychain calls.
const std::string kAttributes = "service app.quorvel.desktop account llm";

// Returns the output untrimmed, because a test compares a secret with spaces at both ends. A
// status other than 0 gives nullopt.
std::optional<std::string> lookupWithSecretTool() {
  auto r = runTool("secret-tool lookup " + kAttributes);
  if (r.status != 0)
    return std::nullopt;
  return r.out;
}

std::size_t entriesWithSecretTool() {
  auto r = runTool("secret-tool search --all " + kAttributes + " 2>&1");
  std::size_t n = 0;
  // secret-tool lists an entry under its object path in square brackets, so each "[/" marks one
  // entry. The search goes on one character after the last hit.
  for (std::size_t at = r.out.find("[/"); at != std::string::npos; at = r.out.find("[/", at + 1))
    ++n;
  return n;
}

class KeychainRealKeyring : public ::testing::Test {
protected:
  void SetUp() override {
    if (!inKeyringSession())
      GTEST_SKIP() << "no private keyring session (run through scripts/keyring-session)";
    keychain::useBackend(keychain::secretServiceBackend());
    // Starts each test from an empty account, whatever an earlier run left behind. Removing an
    // entry that does not exist has to succeed for this to work.
    ASSERT_TRUE(keychain::remove("llm"));
  }
  void TearDown() override {
    // GoogleTest runs TearDown even when SetUp skipped, so the session is checked again here;
    // otherwise a skipped test could delete an entry from the user's own keyring.
    if (inKeyringSession())
      (void)keychain::remove("llm");
    keychain::useBackend(nullptr);
  }
};

TEST_F(KeychainRealKeyring, SetGetAndDeleteTheExactBytes) {
  // Spaces at both ends and two three-byte UTF-8 characters: trimming or re-encoding on the way in
  // or out would show in the comparison.
  const std::string secret = " sk-\xe5\xaf\x86\xe9\x92\xa5 ";
  ASSERT_TRUE(keychain::set("llm", "first"));
  // The second set has to replace the first value. A backend that added an entry instead would be
  // found out by the count below.
  ASSERT_TRUE(keychain::set("llm", secret));
  EXPECT_EQ(keychain::get("llm").value(), secret);
  EXPECT_EQ(lookupWithSecretTool(), secret);
  EXPECT_EQ(entriesWithSecretTool(), 1u) << "one entry per account";

  ASSERT_TRUE(keychain::remove("llm"));
  EXPECT_EQ(lookupWithSecretTool(), std::nullopt);
  auto gone = keychain::get("llm");
  ASSERT_FALSE(gone);
  EXPECT_TRUE(keychain::isNotFound(gone.error()));
  // Removing an absent entry is a success, while reading it is a not-found error.
  EXPECT_TRUE(keychain::remove("llm"));
  // An empty value is refused with the same not-found error that a missing entry gives, so callers
  // see one kind of absence.
  auto emptySet = keychain::set("llm", "");
  ASSERT_FALSE(emptySet);
  EXPECT_TRUE(keychain::isNotFound(emptySet.error()));
}

// The entry carries an attribute the backend does not use. A match on the full attribute set would
// miss it, and set would then add a second entry beside it; the count of 1 rules that out.
TEST_F(KeychainRealKeyring, FindsAndReplacesAnEntryStoredByAnotherClient) {
  // Another client's entry: the two attributes, plus one of its own.
  ASSERT_EQ(runTool("printf %s foreign-key | secret-tool store --label=other " + kAttributes +
                    " xdg:schema org.example.Other")
                .status,
            0);
  EXPECT_EQ(keychain::get("llm").value(), "foreign-key");
  ASSERT_TRUE(keychain::set("llm", "ours"));
  EXPECT_EQ(entriesWithSecretTool(), 1u);
  EXPECT_EQ(lookupWithSecretTool(), "ours");
}

TEST(KeychainSecretService, WithoutAReachableSessionBusEveryCallFailsAtOnce) {
  // The condition is the reverse of the other tests: this one runs only outside the private
  // session.
  if (inKeyringSession())
    GTEST_SKIP() << "this process may already hold a live session connection";
  test::TempDir dir;
  struct Case {
    std::string name;
    std::optional<std::string> address;
    std::optional<std::string> runtime;
  };
  const Case cases[] = {
      {"no bus named at all", std::nullopt, std::nullopt},
      {"a runtime folder without a bus", std::nullopt, dir.str()},
      {"a bus address nobody listens on", "unix:path=" + dir.str() + "/none", std::nullopt},
  };
  // The backend is called directly and not installed with useBackend, so the choice for the rest
  // of the process stays as it is.
  auto backend = keychain::secretServiceBackend();
  for (const auto &c : cases) {
    SCOPED_TRACE(c.name);
    // Lives for one pass of the loop, so each case gets its own pair of variables; nullopt stands
    // for a variable that is not set.
    test::ScopedEnv env({{"DBUS_SESSION_BUS_ADDRESS", c.address}, {"XDG_RUNTIME_DIR", c.runtime}});
    auto start = std::chrono::steady_clock::now();
    auto set = backend->write(keychain::kService, "llm", "SECRET-VALUE-123");
    auto get = backend->read(keychain::kService, "llm");
    auto del = backend->remove(keychain::kService, "llm");
    // The bound covers all three calls together, so none of them may sit out a long wait for the
    // bus.
    EXPECT_LT(std::chrono::steady_clock::now() - start, 2s);
    ASSERT_FALSE(set);
    ASSERT_FALSE(get);
    ASSERT_FALSE(del);
    EXPECT_FALSE(keychain::isNotFound(get.error())) << "a failure, not an absence";
    // The error text may be shown or logged, so it must not repeat the secret that was passed to
    // write.
    EXPECT_EQ(set.error().text().find("SECRET-VALUE"), std::string::npos);
  }
}

// The real program, headless, with the private session's keyring.
class LlmSettingsRealKeyring : public ::testing::Test {
protected:
  void SetUp() override {
    if (!inKeyringSession())
      GTEST_SKIP() << "no private keyring session (run through scripts/keyring-session)";
    keychain::useBackend(keychain::secretServiceBackend());
    ASSERT_TRUE(keychain::remove("llm"));
    fs::create_directories(dataDir());
  }
  void TearDown() override {
    // The child goes first, so that the entry is not deleted while the program may still be using
    // it.
    host_.reset();
    if (inKeyringSession())
      (void)keychain::remove("llm");
    keychain::useBackend(nullptr);
  }

  fs::path dataDir() const { return dir_.path() / "data"; }
  fs::path settingsFile() const { return dataDir() / "llm-settings.json"; }

  void startHost() {
    // Home, data and web folders all lie in the temporary folder, so the program works on nothing
    // of the user's. LLM_BASE_URL and LLM_MODEL are the settings it falls back to when there is no
    // settings file, which the reset step relies on.
    std::map<std::string, std::string> env = {{"QUOR_PORT", std::to_string(port_)},
                                              {"QUOR_DATA_DIR", dataDir().string()},
                                              {"QUOR_WEB_DIR", (dir_.path() / "web").string()},
                                              {"HOME", dir_.str()},
                                              {"PATH", "/usr/bin:/bin"},
                                              {"LLM_BASE_URL", fake_.baseURL()},
                                              {"LLM_MODEL", "fake-fast"},
                                              {"ASAN_OPTIONS", "detect_leaks=0"}};
    // Passes on the two variables through which the child finds the private bus; one that is not
    // set stays out of the map.
    for (const char *name : {"DBUS_SESSION_BUS_ADDRESS", "XDG_RUNTIME_DIR"})
      if (const char *v = std::getenv(name))
        env[name] = v;
    host_ =
        std::make_unique<test::ChildProcess>(QUOR_BINARY, std::vector<std::string>{"--headless"},
                                             env, dir_.str(), (dir_.path() / "host.err").string());
    // Asks up to 500 times with 10 ms between tries, so at least five seconds in all. Any HTTP
    // status ends the wait, since 0 means that nothing answered yet.
    for (int i = 0; i < 500; ++i) {
      if (test::rawRequest(port_, "GET", "/api/health").status != 0)
        return;
      std::this_thread::sleep_for(10ms);
    }
    FAIL() << "the program did not answer";
  }
  void stopHost() {
    host_->signal(SIGTERM);
    // SIGTERM has to end in an orderly exit with code 0 within ten seconds; death by the signal
    // itself would not pass.
    EXPECT_EQ(host_->wait(10s), std::optional<int>(0));
    host_.reset();
  }
  // Checks for status 200 on every call. A body that does not parse gives a default Json, so the
  // caller's comparison fails instead of the read.
  json::Json request(const std::string &method, const std::string &path,
                     const std::string &body = {}) {
    auto r = test::rawRequest(port_, method, path, {"Content-Type: application/json"}, body);
    EXPECT_EQ(r.status, 200) << path << ": " << r.body;
    auto v = json::parseFirstValue(r.body);
    return v ? *v : json::Json();
  }

  // Members are destroyed in reverse order, so the child goes before the provider and the folder
  // it uses. The port is picked once per test, which lets a restarted program be reached at the
  // same address.
  test::TempDir dir_;
  test::FakeProvider fake_;
  std::uint16_t port_ = test::freePort();
  std::unique_ptr<test::ChildProcess> host_;
};

TEST_F(LlmSettingsRealKeyring, SaveRestartResetCycle) {
  // A key left in the file by a run whose keyring failed moves into the keyring.
  test::writeFile(settingsFile(), R"({"provider":"openai-compatible","baseUrl":")" +
                                      fake_.baseURL() +
                                      R"(","apiKey":"from-file","fastModel":"fake-fast"})");
  startHost();
  // The move happens at start-up: no request has touched the settings yet. The file must then have
  // lost the whole "apiKey" member, not just its value.
  EXPECT_EQ(lookupWithSecretTool(), "from-file");
  EXPECT_EQ(test::readFile(settingsFile()).find("apiKey"), std::string::npos);

  auto saved = request("POST", "/api/settings/llm", R"({"apiKey":"cycle-key"})");
  EXPECT_EQ(saved["hasKey"], true);
  EXPECT_EQ(saved["source"], "file");
  EXPECT_EQ(lookupWithSecretTool(), "cycle-key");
  EXPECT_EQ(entriesWithSecretTool(), 1u);
  EXPECT_EQ(test::readFile(settingsFile()).find("cycle-key"), std::string::npos);
  stopHost();

  // The file no longer holds the key, so after this restart "cycle-key" in the Authorization
  // header can only have come from the keyring.
  startHost();
  auto view = request("GET", "/api/settings/llm");
  EXPECT_EQ(view["source"], "file");
  EXPECT_EQ(view["hasKey"], true);
  fake_.answerWith("OK");
  auto tested = request("POST", "/api/settings/llm/test", "{}");
  EXPECT_EQ(tested["ok"], true);
  EXPECT_EQ(fake_.lastRequest().headers.value("Authorization"), "Bearer cycle-key");

  // Reset clears both places, the keyring entry and the file, and the source falls back to the
  // environment given in startHost.
  auto reset = request("POST", "/api/settings/llm/reset");
  EXPECT_EQ(reset["source"], "env");
  EXPECT_EQ(lookupWithSecretTool(), std::nullopt);
  EXPECT_FALSE(fs::exists(settingsFile()));
  stopHost();
}

// The keyring daemon dies between two saves (in a session of its own: nothing after this
// test can use that keyring). Whatever the bus then does (the save fails, or it starts a
// new daemon), the key is never lost: it is in the keyring or in the owner-only settings
// file, the save's answer says which, and the program goes on using it, also after a
// restart.
class KeyringDaemonDies : public LlmSettingsRealKeyring {
protected:
  // Asks the bus which process owns the Secret Service name. The reply holds a part such as
  // "uint32 4242"; skipping the 7 characters of "uint32 " leaves 4242. No owner gives nullopt.
  static std::optional<long> keyringDaemonPid() {
    auto r = runTool("dbus-send --session --print-reply --dest=org.freedesktop.DBus "
                     "/org/freedesktop/DBus org.freedesktop.DBus.GetConnectionUnixProcessID "
                     "string:org.freedesktop.secrets");
    auto at = r.out.find("uint32 ");
    if (r.status != 0 || at == std::string::npos)
      return std::nullopt;
    return std::stol(r.out.substr(at + 7));
  }
  // Kills the daemon that owns the Secret Service name on this private bus, by its id.
  void killKeyringDaemon() {
    auto pid = keyringDaemonPid();
    // kill treats 0 and negative numbers as process groups, and 1 is the init process, so just a
    // real id above 1 may be used.
    ASSERT_TRUE(pid && *pid > 1);
    ASSERT_EQ(::kill(static_cast<pid_t>(*pid), SIGKILL), 0);
    // Waits up to about five seconds for the bus to notice the death. Both no owner and a new
    // owner with another id end the wait.
    for (int i = 0; i < 500 && keyringDaemonPid() == pid; ++i)
      std::this_thread::sleep_for(10ms);
    ASSERT_NE(keyringDaemonPid(), pid);
  }

  // Where the last save's answer says the key is, and that it is there.
  void expectKeyKept(const json::Json &answer, const std::string &key) {
    // Both storage modes need a settings file that holds a JSON object, as the other settings are
    // there even when the key is not.
    const auto kept = json::parseFirstValue(test::readFile(settingsFile()));
    ASSERT_TRUE(kept && kept->is_object());
    const std::string mode = answer["keyStorage"].get<std::string>();
    if (mode == "file") {
      EXPECT_EQ((*kept)["apiKey"], key);
      // Within the permission bits, exactly read and write for the owner may be set, because the
      // key is in the file as plain text.
      EXPECT_EQ(fs::status(settingsFile()).permissions() & fs::perms::all,
                fs::perms::owner_read | fs::perms::owner_write);
    } else {
      EXPECT_EQ(mode, "keychain");
      EXPECT_EQ(lookupWithSecretTool(), key);
      // With the key in the keyring, no second copy may be left in the file.
      EXPECT_FALSE(kept->contains("apiKey"));
    }
    EXPECT_EQ(answer["hasKey"], true);
  }
  // Looks at what the provider received and not at what the program reports, so a key that was
  // saved but is no longer used would be noticed.
  void expectKeyInUse(const std::string &key) {
    fake_.answerWith("OK");
    auto tested = request("POST", "/api/settings/llm/test", "{}");
    EXPECT_EQ(tested["ok"], true);
    EXPECT_EQ(fake_.lastRequest().headers.value("Authorization"), "Bearer " + key);
  }
};

TEST_F(KeyringDaemonDies, BetweenTwoSettingsSavesTheKeyIsNeverLost) {
  startHost();
  auto first = request("POST", "/api/settings/llm",
                       R"({"provider":"openai-compatible","baseUrl":")" + fake_.baseURL() +
                           R"(","fastModel":"fake-fast","apiKey":"key-one"})");
  // The key has to be in the keyring before the daemon is killed, or the kill would prove nothing.
  EXPECT_EQ(first["keyStorage"], "keychain");
  EXPECT_EQ(lookupWithSecretTool(), "key-one");

  killKeyringDaemon();
  struct Step {
    std::string body;
    std::string key; // in force afterwards
  };
  // The second body names no key. Saving another setting must carry "key-two" along and not drop
  // it or bring back "key-one".
  const Step steps[] = {{R"({"apiKey":"key-two"})", "key-two"},
                        {R"({"smartModel":"fake-smart"})", "key-two"}};
  for (const auto &step : steps) {
    SCOPED_TRACE(step.body);
    auto saved = request("POST", "/api/settings/llm", step.body);
    expectKeyKept(saved, step.key);
    expectKeyInUse(step.key);
  }
  stopHost();
  // A new process has nothing in memory, so the key it sends below must come from wherever the
  // last save put it.
  startHost();
  EXPECT_EQ(request("GET", "/api/settings/llm")["hasKey"], true);
  expectKeyInUse("key-two");
  stopHost();
}

} // namespace
} // namespace quor
