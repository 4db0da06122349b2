// The order in which offered and running versions compare.

#include "updater/version.hpp"

#include <gtest/gtest.h>

namespace quor::updater {
namespace {

struct Order {
  const char *a;
  const char *b;
  int sign; // of compareVersions(a, b)
};

TEST(UpdateVersion, OrdersDottedNumbers) {
  const Order cases[] = {
      {"1.0.10", "1.0.9", 1}, // numbers, not text
      {"1.0.9", "1.0.9", 0},
      {"1.0.8", "1.0.9", -1},
      {"2.0.0", "1.99.99", 1},
      {"v1.0.10", "1.0.9", 1},       // a leading "v" is ignored
      {"1.0.9+build.7", "1.0.9", 0}, // build metadata is ignored
      {"v1.1.0+abc", "1.0.9+zzz", 1},
      {"1.0", "1.0.0", 0}, // a missing field counts as 0
      {"1.0.9.1", "1.0.9", 1},
      {"1.0.09", "1.0.9", 0}, // leading zeros
      {"1.0.10-beta", "1.0.9", 1},
      {"1.0.10-beta", "1.0.10", -1}, // a pre-release ranks below its release
      {"1.0.10-beta.2", "1.0.10-beta.11", -1},
      {"1.0.10-alpha", "1.0.10-beta", -1},
      {"1.0.10-1", "1.0.10-alpha", -1}, // numbers below words
      {"1.0.10-beta", "1.0.10-beta.1", -1},
      {"99999999999999999999.0", "99999999999999999998.9", 1}, // beyond 64 bits
  };
  for (const auto &c : cases) {
    auto r = compareVersions(c.a, c.b);
    ASSERT_TRUE(r) << c.a << " vs " << c.b << ": " << r.error().text();
    EXPECT_EQ((*r > 0) - (*r < 0), c.sign) << c.a << " vs " << c.b;
    auto back = compareVersions(c.b, c.a);
    ASSERT_TRUE(back);
    EXPECT_EQ((*back > 0) - (*back < 0), -c.sign) << c.b << " vs " << c.a;
  }
}

TEST(UpdateVersion, RefusesWhatIsNotAVersion) {
  for (const char *bad :
       {"", "v", "abc", "1..0", "1.0.", ".1", "1.x.0", "1.0-", "1.0-beta..1", " 1.0", "1.0 "}) {
    auto r = compareVersions(bad, "1.0.9");
    ASSERT_FALSE(r) << '"' << bad << '"';
    EXPECT_NE(r.error().text().find("invalid version"), std::string::npos);
  }
}

TEST(UpdateVersion, NewerOnlyWhenStrictlyGreater) {
  EXPECT_EQ(isNewerVersion("1.0.10", "1.0.9"), true);
  EXPECT_EQ(isNewerVersion("1.0.9", "1.0.9"), false);
  EXPECT_EQ(isNewerVersion("1.0.9-rc.1", "1.0.9"), false);
}

} // namespace
} // namespace quor::updater
