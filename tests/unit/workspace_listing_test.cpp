// How the rescue command reads the store's time stamps and shows sizes.

#include "desktop/workspace_listing.hpp"
#include "support/test_support.hpp"
#include "workspace/utc_time.hpp"

#include <gtest/gtest.h>

#include <ctime>

namespace quor::desktop {
namespace {

// Accepted stamps are checked both ways: parsed to seconds, then formatted back to the very same
// text. Rejected ones differ from the accepted form by one detail, such as a space for the T or an
// offset for the Z.
TEST(UtcTimestamp, ParsesOnlyTheStoresOwnForm) {
  struct Case {
    const char *stamp;
    std::optional<std::time_t> expected;
  };
  const Case cases[] = {
      {"1970-01-01T00:00:00Z", 0},
      {"2025-03-01T08:09:10Z", 1740816550},
      {"2024-02-29T23:59:59Z", 1709251199},
      {"2025-02-29T00:00:00Z", std::nullopt}, // no such day
      {"2025-13-01T00:00:00Z", std::nullopt},
      {"2025-03-01T24:00:00Z", std::nullopt},
      {"2025-03-01 08:09:10Z", std::nullopt},
      {"2025-03-01T08:09:10+00:00", std::nullopt},
      {"2025-03-01T08:09:1xZ", std::nullopt},
      {"", std::nullopt},
  };
  for (const auto &c : cases) {
    EXPECT_EQ(workspace::parseUtcTimestamp(c.stamp), c.expected) << c.stamp;
    // Only an accepted stamp has a value to dereference and format back.
    if (c.expected) {
      EXPECT_EQ(workspace::utcTimestamp(*c.expected), c.stamp);
    }
  }
}

TEST(UtcTimestamp, LocalTimeFollowsTheMachinesZone) {
  {
    // POSIX zone signs count westward, so CST-8 is eight hours ahead of UTC: 20:09:10 becomes
    // 04:09:10 the next day.
    test::ScopedEnv tz({{"TZ", "CST-8"}});
    tzset();
    EXPECT_EQ(localTimeText("2025-03-01T20:09:10Z"), "2025-03-02 04:09:10");
    EXPECT_EQ(localTimeText("not a time"), "");
  }
  // Runs after the block, once tz is destroyed, so the C runtime rereads TZ.
  tzset();
}

TEST(SizeText, PicksAUnitPeopleRead) {
  EXPECT_EQ(sizeText(0), "0 B");
  // The last size shown in plain bytes; 1536 / 1024 gives the 1.5 below.
  EXPECT_EQ(sizeText(1023), "1023 B");
  EXPECT_EQ(sizeText(1536), "1.5 KiB");
  EXPECT_EQ(sizeText(16 * 1024 * 1024), "16.0 MiB");
}

} // namespace
} // namespace quor::desktop
