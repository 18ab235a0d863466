// The results are specified to the rounding, so the build must never fuse a
// multiply and an add on its own.
#include <gtest/gtest.h>

#include <cmath>

namespace {

// Opaque to the optimiser, so the expression below is compiled as written.
volatile double g_a = 1.0 + 0x1p-27;
volatile double g_c = -(1.0 + 0x1p-26);

TEST(FloatingPoint, MultiplyAddIsNotContracted) {
  const double a = g_a;
  const double c = g_c;
  // a*a = 1 + 2^-26 + 2^-54: rounded it is 1 + 2^-26, so the unfused sum is 0,
  // while a fused multiply-add keeps the 2^-54.
  const double unfused = a * a + c;
  EXPECT_EQ(unfused, 0.0);
  EXPECT_EQ(std::fma(a, a, c), 0x1p-54);
}

}  // namespace
