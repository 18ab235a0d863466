#include "stats/exp.h"

#include <bit>
#include <cmath>
#include <cstdint>
#include <limits>

#include <gtest/gtest.h>

#include "stats/na.h"

namespace morvex::r {
namespace {

uint64_t bits(double x) { return std::bit_cast<uint64_t>(x); }

TEST(RExp, ZeroSmallNanAndTheRest) {
  EXPECT_EQ(bits(exp(0.0)), bits(1.0));
  EXPECT_EQ(bits(exp(-0.0)), bits(1.0));
  // At and just inside 2^-26 the result is 1 + a; just beyond it the C library's.
  const double edge = 0x1p-26;
  EXPECT_EQ(bits(exp(edge)), bits(1.0 + edge));
  EXPECT_EQ(bits(exp(-edge)), bits(1.0 - edge));
  EXPECT_EQ(bits(exp(1e-300)), bits(1.0 + 1e-300));
  const double beyond = std::nextafter(edge, 1.0);
  EXPECT_EQ(bits(exp(beyond)), bits(std::exp(beyond)));
  EXPECT_EQ(bits(exp(-745.5)), bits(std::exp(-745.5)));
  EXPECT_EQ(exp(-std::numeric_limits<double>::infinity()), 0.0);
  // NA keeps its payload, so a missing similarity stays NA and not a plain NaN.
  EXPECT_EQ(bits(exp(na_real())), kNaRealBits);
  EXPECT_EQ(bits(exp(std::bit_cast<double>(kNanBits))), kNanBits);
}

}  // namespace
}  // namespace morvex::r
