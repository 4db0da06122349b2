// Libraries opened on first use: a function called through its typed pointer, and what a
// missing library or function makes the caller say.

#include "core/shared_library.hpp"

#include <gtest/gtest.h>

#include <cstring>

namespace quor {
namespace {

TEST(SharedLibrary, CallsAFunctionOfAnOpenedLibrary) {
  auto libc = openLibrary("libc.so.6");
  ASSERT_TRUE(libc) << libc.error().text();
  decltype(&::strlen) length = nullptr;
  ASSERT_TRUE(loadFunction(*libc, "strlen", length));
  EXPECT_EQ(length("澄篇"), 6u);
}

TEST(SharedLibrary, NamesWhatIsMissing) {
  auto none = openLibrary("libquorvel-none.so.9");
  ASSERT_FALSE(none);
  EXPECT_NE(none.error().text().find("cannot load libquorvel-none.so.9: "), std::string::npos)
      << none.error().text();

  auto libc = openLibrary("libc.so.6");
  ASSERT_TRUE(libc);
  decltype(&::strlen) slot = nullptr;
  auto missing = loadFunction(*libc, "quor_no_such_function", slot);
  ASSERT_FALSE(missing);
  EXPECT_NE(missing.error().text().find("quor_no_such_function"), std::string::npos);
  EXPECT_EQ(slot, nullptr);
}

} // namespace
} // namespace quor
