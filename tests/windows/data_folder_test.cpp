// A user whose profile folder has Chinese characters in its name: the data folder under
// %AppData%, the store, the settings files and the web folder all work there, because
// every path reaches the system as UTF-16. The data folder start-up creates is the
// current user's alone: its access list grants nobody else and inherits nothing.

#include "core/path.hpp"
#include "core/utf16.hpp"
#include "desktop/paths.hpp"
#include "desktop/settings/settings_file.hpp"
#include "net/server.hpp"
#include "service/server.hpp"
#include "support/raw_http.hpp"
#include "support/test_server.hpp"
#include "support/test_support.hpp"
#include "workspace/store.hpp"

#include <gtest/gtest.h>

#include <algorithm>
#include <vector>

#include <windows.h>
// The security descriptor conversions need the base declarations first.
#include <sddl.h>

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

// The folder's access list as SDDL text, as the system reads it back.
std::wstring accessListOf(const fs::path &folder) {
  DWORD size = 0;
  GetFileSecurityW(folder.c_str(), DACL_SECURITY_INFORMATION, nullptr, 0, &size);
  std::vector<char> sd(size);
  if (!GetFileSecurityW(folder.c_str(), DACL_SECURITY_INFORMATION, sd.data(), size, &size))
    return L"(unreadable)";
  wchar_t *text = nullptr;
  if (!ConvertSecurityDescriptorToStringSecurityDescriptorW(
          sd.data(), SDDL_REVISION_1, DACL_SECURITY_INFORMATION, &text, nullptr))
    return L"(unconvertible)";
  std::wstring result(text);
  LocalFree(text);
  return result;
}

std::wstring currentUserSid() {
  HANDLE token = nullptr;
  OpenProcessToken(GetCurrentProcess(), TOKEN_QUERY, &token);
  alignas(TOKEN_USER) char buf[256];
  DWORD size = 0;
  GetTokenInformation(token, TokenUser, buf, sizeof buf, &size);
  CloseHandle(token);
  wchar_t *sid = nullptr;
  ConvertSidToStringSidW(reinterpret_cast<TOKEN_USER *>(buf)->User.Sid, &sid);
  std::wstring result(sid);
  LocalFree(sid);
  return result;
}

// Each entry of an SDDL access list that allows something: "rights for sid".
std::vector<std::string> allowedEntries(const std::wstring &sddl) {
  std::vector<std::string> found;
  for (std::size_t at = sddl.find(L"(A;"); at != std::wstring::npos;
       at = sddl.find(L"(A;", at + 1)) {
    std::wstring entry = sddl.substr(at + 1, sddl.find(L')', at) - at - 1);
    // allow;flags;rights;object;inherited object;sid
    std::vector<std::wstring> fields;
    for (std::size_t from = 0, semi;; from = semi + 1) {
      semi = entry.find(L';', from);
      fields.push_back(entry.substr(from, semi - from));
      if (semi == std::wstring::npos)
        break;
    }
    if (fields.size() == 6)
      found.push_back(narrow(fields[2] + L" for " + fields[5]));
  }
  return found;
}

TEST_F(ChineseProfile, TheDataFolderIsQuorvelUnderAppDataAndTheUsersAlone) {
  test::ScopedEnv appData({{"AppData", roaming_.string()}});
  EXPECT_EQ(desktop::dataDir(), dataFolder().string());
  ASSERT_TRUE(fs::is_directory(dataFolder()));
  std::wstring sddl = accessListOf(dataFolder());
  std::string user = "FA for " + narrow(currentUserSid());
  if (sddl.rfind(L"D:P", 0) == 0) {
    // Windows keeps the list as set: protected (nothing inherited from %AppData%), with
    // full access for the user alone.
    EXPECT_EQ(allowedEntries(sddl), std::vector<std::string>{user}) << narrow(sddl);
  } else {
    // Wine without a stored list reads one back from the folder's Unix mode, which always
    // names the system account: anyone else in it (Everyone, Users) means the folder was
    // made open.
    for (const auto &entry : allowedEntries(sddl))
      EXPECT_TRUE(entry == user || entry == "FA for SY") << entry << " in " << narrow(sddl);
  }
  auto entries = allowedEntries(sddl);
  EXPECT_NE(std::find(entries.begin(), entries.end(), user), entries.end()) << narrow(sddl);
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
  EXPECT_EQ((*latest)->content, R"({"book":"长夜"})");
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
  service::Server server(web.string(), service::Config{});
  test::TestServer http(server.handler());
  auto file = test::rawRequest(http.port(), "GET", "/%E8%B5%84%E6%BA%90/%E7%AB%A0%E8%8A%82.txt");
  EXPECT_EQ(file.status, 200);
  EXPECT_EQ(file.body, "第一章");
  EXPECT_EQ(test::rawRequest(http.port(), "GET", "/").body, "<title>编辑器</title>");
}

} // namespace
} // namespace quor
