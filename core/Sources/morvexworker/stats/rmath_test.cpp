/*
 * Checks the wrappers against values from R, then the NA pattern and the hooks. The tests that
 * provoke a warning or an error inside the library skip themselves when the hooks are not
 * attached, while the hook functions are also called directly, which works in either build.
 */
#include "stats/rmath.h"

#include <climits>
#include <cstdint>
#include <string>

#include <gtest/gtest.h>

#include "core/error.h"
#include "stats/test_values.h"

// From the library itself, for the hook tests only; worker code never calls it.
extern "C" void rmultinom(int n, double* prob, int k, int* out);
extern "C" double NA_REAL;

namespace morvex::r {
namespace {

using namespace morvex::r::testing;

// Compares with EXPECT_EQ, not a tolerance, so a difference in the last bit fails.
TEST(RmathTest, DistributionsEqualR) {
  // pf(3.2, 2, 17, lower.tail=FALSE); pf(3.2, 2, 17, ncp=1.5, lower.tail=FALSE); qf(0.9, 4, 9)
  // pt(-1.7, 6); qt(0.975, 11); pnorm(1.3); qnorm(0.025); pchisq(5, 3, ncp=2)
  // pbeta(0.3, 2, 5); lgamma(7.5)
  EXPECT_EQ(pf(3.2, 2, 17, false), 0.066142566666421362);
  // The upper-tail flag is the fifth argument here but the fourth for pf, because ncp comes first.
  EXPECT_EQ(pnf(3.2, 2, 17, 1.5, false), 0.19086709008373118);
  EXPECT_EQ(qf(0.9, 4, 9), 2.6926800625023417);
  EXPECT_EQ(pt(-1.7, 6), 0.070019827312448657);
  EXPECT_EQ(qt(0.975, 11), 2.2009851600916388);
  EXPECT_EQ(pnorm(1.3, 0, 1), 0.9031995154143897);
  EXPECT_EQ(qnorm(0.025, 0, 1), -1.9599639845400538);
  EXPECT_EQ(pnchisq(5, 3, 2), 0.59340518008315557);
  EXPECT_EQ(pbeta(0.3, 2, 5), 0.57982500000000015);
  EXPECT_EQ(lgammafn(7.5), 7.5343642367587327);
}

TEST(RmathTest, MissingValueIsRsNA) {
  // Compares bits because NA is a NaN and would not equal itself.
  EXPECT_EQ(bits(NA_REAL), kNaRealBits);
  // R_pow_di(2, NA_integer_) is NA; the standalone library would loop for ever.
  EXPECT_EQ(bits(R_pow_di(2.0, INT_MIN)), kNaRealBits);
  // A NaN base is returned as it is rather than replaced by NA.
  EXPECT_TRUE(std::isnan(R_pow_di(NaN, INT_MIN)));
  EXPECT_EQ(R_pow_di(2.0, -2), 0.25);
}

TEST(RmathTest, WarningsAreDiscarded) {
  if (!math_hooks_attached()) GTEST_SKIP() << "the shared library prints its warnings";
  ::testing::internal::CaptureStdout();
  // The capture surrounds just this call, so the empty string below shows that the warning did not
  // reach standard output.
  const double d = dbinom(1.5, 3, 0.5);  // R warns "non-integer x = 1.500000"
  const std::string printed = ::testing::internal::GetCapturedStdout();
  EXPECT_EQ(d, 0);
  EXPECT_EQ(printed, "");
}

TEST(RmathTest, LibraryErrorsBecomeComputationErrors) {
  if (!math_hooks_attached()) GTEST_SKIP() << "the shared library ends the process on an error";
  // The probabilities add up to 0.6 instead of 1, which makes rmultinom report an error and call
  // exit.
  double prob[2] = {0.3, 0.3};
  int out[2] = {0, 0};
  try {
    rmultinom(3, prob, 2, out);
    ADD_FAILURE();
  } catch (const Error& e) {
    EXPECT_EQ(e.code(), MORVEX_E_COMPUTATION);
    EXPECT_EQ(e.en(), "R math library: rbinom: probability sum should be 1, but is 0.6");
    EXPECT_EQ(e.zh(), "R 数学库错误：rbinom: probability sum should be 1, but is 0.6");
  }
}

TEST(RmathTest, ErrorAndMemoryHooks) {
  try {
    // 600 characters overflow the 512-byte buffer: 511 remain before the terminator, and the
    // trailing 7 is lost.
    math_error("%s %d", std::string(600, 'x').c_str(), 7);
    ADD_FAILURE();
  } catch (const Error& e) {
    EXPECT_EQ(e.code(), MORVEX_E_COMPUTATION);
    EXPECT_EQ(e.en(), "R math library: " + std::string(511, 'x'));  // cut to 511 bytes
  }
  // Zero by zero becomes one block of one byte, so the first byte can be read and is 0.
  void* block = math_calloc(0, 0);
  ASSERT_NE(block, nullptr);
  EXPECT_EQ(*static_cast<unsigned char*>(block), 0);
  math_free(block);
  try {
    // The product would wrap round, so this must fail in the overflow test, without asking for
    // memory.
    math_calloc(SIZE_MAX / 2, 4);
    ADD_FAILURE();
  } catch (const Error& e) {
    EXPECT_EQ(e.en(), "R math library: cannot allocate memory");
    EXPECT_EQ(e.zh(), "R 数学库错误：cannot allocate memory");
  }
  math_warning("ignored %d", 1);
}

}  // namespace
}  // namespace morvex::r
