// Where the window lets its page go: its own origin stays, a clicked foreign link goes to
// the user's browser, and everything else (local files, data URLs, scripted escapes) is
// refused.

#include "shell/navigation_rule.hpp"

#include <gtest/gtest.h>

namespace quor::shell {
namespace {

constexpr std::string_view kApp = "http://127.0.0.1:39817";

TEST(NavigationRule, Origins) {
  EXPECT_EQ(originOf("http://127.0.0.1:39817/project/42?x=1#y"), kApp);
  EXPECT_EQ(originOf("HTTP://LocalHost:8080"), "http://localhost:8080");
  EXPECT_EQ(originOf("http://example.com:80/"), "http://example.com");
  EXPECT_EQ(originOf("https://user:pw@example.com:443/a"), "https://example.com");
  EXPECT_EQ(originOf("mailto:a@b.c"), "");
  EXPECT_EQ(originOf("file:///etc/passwd"), "");
  EXPECT_EQ(originOf("/relative"), "");
}

TEST(NavigationRule, Verdicts) {
  struct Case {
    std::string url;
    bool gesture;
    Navigation expected;
  };
  for (const auto &c : std::vector<Case>{
           {"http://127.0.0.1:39817/", false, Navigation::Stay},
           {"http://127.0.0.1:39817/project/42", false, Navigation::Stay},
           {"about:blank", false, Navigation::Stay},
           {"blob:http://127.0.0.1:39817/1f0c", false, Navigation::Stay},
           {"https://example.com/", true, Navigation::OpenOutside},
           {"http://example.com/", true, Navigation::OpenOutside},
           {"mailto:author@example.com", true, Navigation::OpenOutside},
           // a script without a click can send nothing outside
           {"https://example.com/", false, Navigation::Refuse},
           // same host, other port or scheme: another origin
           {"http://127.0.0.1:39818/", true, Navigation::OpenOutside},
           {"https://127.0.0.1:39817/", true, Navigation::OpenOutside},
           {"http://localhost:39817/", false, Navigation::Refuse},
           {"file:///etc/passwd", true, Navigation::Refuse},
           {"data:text/html,<script>alert(1)</script>", true, Navigation::Refuse},
           {"javascript:alert(1)", true, Navigation::Refuse},
           {"blob:https://evil.example/1f0c", false, Navigation::Refuse},
           {"ftp://example.com/", true, Navigation::Refuse},
           {"quorvel-nonsense", true, Navigation::Refuse},
       }) {
    SCOPED_TRACE(c.url);
    EXPECT_EQ(judgeNavigation(c.url, kApp, c.gesture), c.expected);
  }
}

} // namespace
} // namespace quor::shell
