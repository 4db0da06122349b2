// A user whose profile folder has Chinese characters in its name: the data folder under
// %AppData%, the store, the settings files and the web folder all work there, because
// every path reaches the system as UTF-16.

#include "core/path.hpp"
#include "desktop/paths.hpp"
#include "desktop/settings_file.hpp"
#include "net/server.hpp"
#include "service/server.hpp"
#include "support/raw_http.hpp"
#include "support/test_server.hpp"
#include "support/test_support.hpp"
#include "workspace/store.hpp"

#include <gtest/gtest.h>

namespace quor {
namespace {

namespace fs = std::filesystem;

class ChineseProfile : public ::testing::Test {
protected:
  ChineseProfile()
      : roaming_(root_.path() / pathFromUtf8("用户") / pathFromUtf8("张三") / "Roaming") {
    fs::create_directories(roaming_);
  }
  fs::path dataFolder() const { return roaming_ / "Quorvel"; }

  test::TempDir root_;
  fs::path roaming_;
  test::ScopedEnv env_{{"QUOR_DATA_DIR", std::nullopt}};
};

TEST_F(ChineseProfile, TheDataFolderIsQuorvelUnderAppData) {
  test::ScopedEnv appData({{"AppData", roaming_.string()}});
  EXPECT_EQ(desktop::dataDir(), dataFolder().string());
  EXPECT_TRUE(fs::is_directory(dataFolder()));
}

TEST_F(ChineseProfile, TheStoreSavesAndReopensThere) {
  fs::create_directories(dataFolder());
  auto db = dataFolder() / "workspace.db";
  {
    auto store = workspace::Store::open(db);
    ASSERT_TRUE(store) << store.error().message;
    ASSERT_TRUE((*store)->save(R"({"book":"长夜"})", "1.0.9"));
    ASSERT_TRUE((*store)->close());
  }
  EXPECT_TRUE(fs::exists(db));
  auto store = workspace::Store::open(db);
  ASSERT_TRUE(store) << store.error().message;
  auto latest = (*store)->latest();
  ASSERT_TRUE(latest && *latest);
  EXPECT_EQ((*latest)->Content, R"({"book":"长夜"})");
}

TEST_F(ChineseProfile, SettingsFilesAreWrittenReplacedAndReadThere) {
  auto file = (dataFolder() / pathFromUtf8("设置") / "llm-settings.json").string();
  ASSERT_TRUE(desktop::writeSecretFile(file, json::Json::object({{"model", "第一"}})));
  ASSERT_TRUE(desktop::writeSecretFile(file, json::Json::object({{"model", "第二"}})));
  auto text = desktop::readSettingsFile(file);
  ASSERT_TRUE(text) << text.error().message;
  EXPECT_EQ(*text, "{\n  \"model\": \"第二\"\n}");
  EXPECT_FALSE(fs::exists(pathFromUtf8(file + ".tmp")));
}

TEST_F(ChineseProfile, TheWebFolderIsServedFromThere) {
  auto web = roaming_ / pathFromUtf8("网页");
  fs::create_directories(web / pathFromUtf8("资源"));
  test::writeFile(web / "index.html", "<title>编辑器</title>");
  test::writeFile(web / pathFromUtf8("资源") / pathFromUtf8("章节.txt"), "第一章");
  service::Server server(web.string(), service::config{});
  test::TestServer http(server.Handler());
  auto file = test::rawRequest(http.port(), "GET", "/%E8%B5%84%E6%BA%90/%E7%AB%A0%E8%8A%82.txt");
  EXPECT_EQ(file.status, 200);
  EXPECT_EQ(file.body, "第一章");
  EXPECT_EQ(test::rawRequest(http.port(), "GET", "/").body, "<title>编辑器</title>");
}

} // namespace
} // namespace quor
