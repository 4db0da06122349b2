// A process saving the model settings over and over is killed at random moments. After
// every kill the settings file must be whole: exactly the last finished save or the one
// being written, readable by the owner only, and nothing but its one temporary file
// beside it. A start-up after the kill reads it as the settings in force.

#include "desktop/settings/llm_settings.hpp"
#include "helpers/settings_loop_records.hpp"
#include "support/child_process.hpp"
#include "support/memory_keyring.hpp"
#include "support/test_support.hpp"

#include <gtest/gtest.h>

#include <sys/stat.h>

#include <csignal>
#include <random>
#include <sstream>
#include <thread>

namespace quor {
namespace {

using namespace std::chrono_literals;
namespace fs = std::filesystem;

constexpr int kKills = 60;
constexpr int kMaxDelayMs = 40;

// The numbers of the saves the helper reported as finished, in order.
std::vector<int> finishedSaves(const fs::path &out) {
  std::istringstream lines(test::readFile(out));
  std::vector<int> seqs;
  std::string line;
  while (std::getline(lines, line))
    if (!lines.eof()) // the last piece may be a line the kill cut short
      seqs.push_back(std::stoi(line));
  return seqs;
}

TEST(SettingsCrash, AKilledSaveLeavesTheOldOrTheNewFileNeverATornOne) {
  test::TempDir dir;
  const fs::path data = dir.path() / "data";
  const fs::path file = data / desktop::kLLMSettingsFile;
  std::mt19937 random(20261215);
  std::uniform_int_distribution<int> delayMs(0, kMaxDelayMs);

  for (int round = 0; round < kKills; ++round) {
    SCOPED_TRACE("round " + std::to_string(round));
    const fs::path out = dir.path() / ("out-" + std::to_string(round));
    test::ChildProcess loop(QUOR_SETTINGS_LOOP, {file.string(), std::to_string(round)},
                            {{"ASAN_OPTIONS", "detect_leaks=0"}}, dir.str(),
                            (dir.path() / "err").string(), out.string());
    for (int i = 0; i < 3000 && finishedSaves(out).empty(); ++i)
      std::this_thread::sleep_for(1ms);
    ASSERT_FALSE(finishedSaves(out).empty()) << test::readFile(dir.path() / "err");
    std::this_thread::sleep_for(std::chrono::milliseconds(delayMs(random)));
    loop.signal(SIGKILL);
    ASSERT_EQ(loop.wait(10s), std::optional<int>(-SIGKILL));

    const auto seqs = finishedSaves(out);
    const int last = seqs.back();
    const std::string text = test::readFile(file);
    EXPECT_TRUE(text == test::settingsLoopFile(round, last) ||
                text == test::settingsLoopFile(round, last + 1))
        << "after save " << last << " the file holds " << text.size()
        << " bytes: " << text.substr(0, 120);
    struct stat st {};
    ASSERT_EQ(::stat(file.c_str(), &st), 0);
    EXPECT_EQ(st.st_mode & 0777, 0600u);
    for (const auto &entry : fs::directory_iterator(data)) {
      const auto name = entry.path().filename().string();
      EXPECT_TRUE(name == desktop::kLLMSettingsFile ||
                  name == std::string(desktop::kLLMSettingsFile) + ".tmp")
          << name;
    }
  }

  // The program's own start-up takes the file as the settings in force, its key moving
  // into the keyring.
  test::MemoryKeyring keyring;
  desktop::LLMSettingsState state(file.string(), service::Config{});
  auto snap = state.snapshot();
  EXPECT_TRUE(snap.hasSaved);
  EXPECT_EQ(snap.cfg.baseURL, "http://127.0.0.1:9/r" + std::to_string(kKills - 1));
  EXPECT_EQ(state.storageMode(), "keychain");
  EXPECT_TRUE(keyring.entry("llm").value_or("").starts_with("key-" + std::to_string(kKills - 1)));
}

} // namespace
} // namespace quor
