// Health reports the configurations the service holds now: its answer is kept between
// requests, so every way the settings change must show in the next one.

#include "service/server.hpp"
#include "support/raw_http.hpp"
#include "support/test_server.hpp"

#include <gtest/gtest.h>

#include <functional>
#include <string>
#include <vector>

namespace quor {
namespace {

TEST(HealthAnswer, FollowsEveryChangeOfTheSettings) {
  service::Config deepseek;
  deepseek.provider = "deepseek";
  deepseek.keyEnv = "DEEPSEEK_API_KEY";
  service::Server server("", deepseek);
  test::TestServer http(server.handler());
  auto health = [&] { return test::rawRequest(http.port(), "GET", "/api/health").body; };

  struct Step {
    std::string what;
    std::function<void()> change;
    std::string expected; // a part of the answer after the change
  };
  service::Config gemini;
  gemini.provider = "gemini";
  gemini.keyEnv = "GEMINI_API_KEY";
  service::TTSOverrides voice;
  voice.model = "moss-test-model";
  for (const auto &step : std::vector<Step>{
           {"as started", [] {}, R"("provider":"deepseek")"},
           {"model settings replaced", [&] { server.updateConfig(gemini); },
            R"("keyEnv":"GEMINI_API_KEY")"},
           {"speech settings saved", [&] { (void)server.updateTTS(voice); },
            R"("moss-test-model")"},
       }) {
    (void)health(); // kept from before the change
    step.change();
    EXPECT_NE(health().find(step.expected), std::string::npos) << step.what << ": " << health();
  }
  (void)server.resetTTS();
  EXPECT_EQ(health().find("moss-test-model"), std::string::npos) << "speech settings reset";
  EXPECT_NE(health().find(R"("provider":"gemini")"), std::string::npos);
}

} // namespace
} // namespace quor
