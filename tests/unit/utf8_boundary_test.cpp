#include "console/utf8_boundary.hpp"

#include <gtest/gtest.h>

#include <string>

namespace quor::console {
namespace {

TEST(CompleteUtf8Length, HoldsBackOnlyAnUnfinishedLastCharacter) {
  const std::string han = "\xE6\xBE\x84";      // 澄, 3 bytes
  const std::string rare = "\xF0\xA0\x80\x80"; // U+20000, beyond the BMP
  const std::string two = "\xC3\xA9";          // é
  struct Case {
    std::string bytes;
    std::size_t expected;
  } cases[] = {
      {"", 0},
      {"quorvel\n", 8},
      {han + han, 6},
      {han + han.substr(0, 1), 3},
      {han + han.substr(0, 2), 3},
      {rare, 4},
      {rare.substr(0, 1), 0},
      {rare.substr(0, 3), 0},
      {"a" + two.substr(0, 1), 1},
      {"a" + two, 3},
      // Not UTF-8: a stray continuation byte or an impossible lead holds nothing back.
      {"a\x80", 2},
      {"a\x80\x80\x80", 4},
      {"a\xFF", 2},
  };
  for (const auto &c : cases)
    EXPECT_EQ(completeUtf8Length(c.bytes), c.expected) << testing::PrintToString(c.bytes);
}

} // namespace
} // namespace quor::console
