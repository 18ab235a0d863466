/*
 * Checks that the codes and both texts survive throwing and copying, and that status names cover
 * values outside the enum.
 */
#include "core/error.h"

#include <gtest/gtest.h>

namespace morvex {
namespace {

TEST(Error, CancelledIsCodeFiveWithBothTexts) {
  try {
    throw Cancelled();
  } catch (const Error& e) {
    EXPECT_EQ(e.code(), 5);
    EXPECT_EQ(e.en(), "Cancelled by the user.");
    EXPECT_EQ(e.zh(), "已被用户取消。");
  }
  // Catching as std::exception checks that `what()`, which the base class holds separately from
  // `en()`, carries the English text too.
  try {
    throw Cancelled();
  } catch (const std::exception& e) {
    EXPECT_STREQ(e.what(), "Cancelled by the user.");
  }
}

TEST(Error, CopyKeepsCodeAndTexts) {
  Error a(6, "bad", "坏");
  Error b(a);
  EXPECT_EQ(b.code(), 6);
  EXPECT_EQ(b.en(), "bad");
  EXPECT_EQ(b.zh(), "坏");
  EXPECT_STREQ(b.what(), "bad");
}

TEST(Error, StatusNames) {
  EXPECT_STREQ(status_name(8), "MORVEX_E_WORKER_CRASHED");
  EXPECT_STREQ(status_name(0), "MORVEX_OK");
  EXPECT_STREQ(status_name(9), "MORVEX_E_WORKER");
  // 10 is one past the last code and -1 lies below the first, so both must reach the default.
  EXPECT_STREQ(status_name(10), "MORVEX_E_UNKNOWN");
  EXPECT_STREQ(status_name(-1), "MORVEX_E_UNKNOWN");
}

}  // namespace
}  // namespace morvex
