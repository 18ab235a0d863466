#include "gcf/arith.h"

#include <gtest/gtest.h>

#include <bit>
#include <cmath>
#include <cstdint>
#include <string_view>
#include <vector>

#include "stats/na.h"

namespace morvex::gcf {
namespace {

uint64_t bits(double x) { return std::bit_cast<uint64_t>(x); }

// Expected result per flavour: builtin, r-ldouble, r-arm64.
struct ByFlavour {
  double builtin;
  double r_linux;
  double r_arm64;
};

template <class F>
void expect_by_flavour(const ByFlavour& want, F&& f) {
  EXPECT_EQ(bits(f(BuiltinArith{})), bits(want.builtin)) << "builtin";
  EXPECT_EQ(bits(f(RLinuxArith{})), bits(want.r_linux)) << "r-ldouble";
  EXPECT_EQ(bits(f(RArm64Arith{})), bits(want.r_arm64)) << "r-arm64";
}

TEST(GcfArith, FlavourNames) {
  EXPECT_EQ(std::string_view(RLinuxArith::name), "r-ldouble");
  EXPECT_EQ(std::string_view(RArm64Arith::name), "r-arm64");
  EXPECT_FALSE(RLinuxArith::fused);
  EXPECT_TRUE(RArm64Arith::fused);
  static_assert(std::is_same_v<RLinuxArith::accumulator, double>);
}

TEST(GcfArith, Log1pOfVariance) {
  const double below = std::nextafter(0x1p-52, 0.0);
  const struct {
    double v;
    ByFlavour want;
  } cases[] = {
      {0.0, {0.0, 0.0, 0.0}},
      {-0.0, {-0.0, 0.0, 0.0}},
      {1e-17, {std::log1p(1e-17), 1e-17, 1e-17}},
      // log1p rounds just below its argument; R returns the argument itself.
      {0x1p-52, {below, 0x1p-52, 0x1p-52}},
      {1.0, {std::log1p(1.0), std::log1p(1.0), std::log1p(1.0)}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.v);
    expect_by_flavour(c.want, [&](auto a) { return log1p_variance<decltype(a)>(c.v); });
  }
  EXPECT_EQ(bits(log1p_variance<BuiltinArith>(1e-17)), bits(1e-17));
  EXPECT_TRUE(std::isnan(log1p_variance<RLinuxArith>(std::nan(""))));
  EXPECT_TRUE(std::isnan(log1p_variance<RArm64Arith>(std::nan(""))));
}

TEST(GcfArith, EvenMedian) {
  // (-0) - (-0) is +0, so the correction step turns every flavour's zero positive.
  const struct {
    double lo, hi;
    ByFlavour want;
  } cases[] = {
      {-0.0, -0.0, {0.0, 0.0, 0.0}},
      {-0.0, 0.0, {0.0, 0.0, 0.0}},
      {1.0, 2.0, {1.5, 1.5, 1.5}},
      {-3.0, 3.0, {0.0, 0.0, 0.0}},
      {0.1, 0.2, {0.15000000000000002, 0.15000000000000002, 0.15000000000000002}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.lo);
    expect_by_flavour(c.want, [&](auto a) { return even_median<decltype(a)>(c.lo, c.hi); });
  }
}

TEST(GcfArith, SquaredDeviationSum) {
  // 96.673² + 47.383 rounds differently as one fused step and as two roundings.
  const double acc = 47.383000000000003, d = 96.673000000000002;
  expect_by_flavour({9393.0519289999993, 9393.0519289999993, 9393.0519290000011},
                    [&](auto a) { return add_squared<decltype(a)>(acc, d); });
}

TEST(GcfArith, BufferEdgeByFlavour) {
  // sqrt(fma(dy, dy, dx·dx)) and sqrt(dx·dx + dy·dy) differ in the last bit here,
  // so a buffer of exactly the fused distance holds the point only where the
  // flavour fuses.
  const double dx = 66.094999999999999, dy = 54.121000000000002, radius = 85.426176702460467;
  EXPECT_TRUE(window_distance<BuiltinArith>(dx, dy) <= radius);
  EXPECT_FALSE(window_distance<RLinuxArith>(dx, dy) <= radius);
  EXPECT_TRUE(window_distance<RArm64Arith>(dx, dy) <= radius);
  EXPECT_EQ(bits(window_distance<RLinuxArith>(dx, dy)), bits(85.426176702460481));
  EXPECT_EQ(bits(fused_distance(dx, dy)), bits(radius));
  expect_by_flavour({std::fma(dy, dy, dx * dx), dy * dy + dx * dx, std::fma(dy, dy, dx * dx)},
                    [&](auto a) { return pair_squared_distance<decltype(a)>(dx, dy); });
  expect_by_flavour({dx * dx + dy * dy, std::hypot(dx, dy), std::hypot(dx, dy)},
                    [&](auto a) { return knn_key<decltype(a)>(dx, dy); });
}

TEST(GcfArith, Means) {
  const struct {
    std::vector<double> x;
    ByFlavour want;
  } cases[] = {
      // The refinement recovers the residual the first pass rounded away; R's
      // mean(c(0.1, 0.2, 0.3)) prints 0.20000000000000001 with %.17g.
      {{0.1, 0.2, 0.3}, {0.20000000000000004, 0.20000000000000001, 0.20000000000000001}},
      {{1.0, 2.0}, {1.5, 1.5, 1.5}},
  };
  for (const auto& c : cases) {
    expect_by_flavour(c.want, [&](auto a) { return mean<decltype(a)>(c.x); });
  }
}

TEST(GcfArith, RLinuxSumsInDouble) {
  // Accumulated in 80 bits, 1e16 + 1 + 1 - 1e16 keeps both ones and the mean is
  // 0.5; in double each one is rounded away and the mean is 0.
  const std::vector<double> x = {1e16, 1.0, 1.0, -1e16};
  long double s = 0;
  for (double v : x) s += v;
  ASSERT_EQ(static_cast<double>(s / 4), 0.5);
  EXPECT_EQ(bits(mean<RLinuxArith>(x)), bits(0.0));
  EXPECT_EQ(bits(two_pass_mean(x)), bits(0.0));
}

TEST(GcfArith, CrossValidationStatistics) {
  const std::vector<double> one = {0.5};
  EXPECT_TRUE(std::isnan(fold_sd<BuiltinArith>(one)));
  EXPECT_FALSE(r::is_na(fold_sd<BuiltinArith>(one)));
  EXPECT_EQ(bits(fold_sd<RLinuxArith>(one)), r::kNaRealBits);
  EXPECT_EQ(bits(fold_sd<RArm64Arith>(one)), r::kNaRealBits);
  EXPECT_EQ(bits(fold_sd<RLinuxArith>({})), r::kNaRealBits);
  // R's sd(c(1, 2, 4)) is 1.5275252316519468; the plain flavour's one-pass
  // mean 7/3 leaves it one step lower.
  const std::vector<double> three = {1.0, 2.0, 4.0};
  expect_by_flavour({1.5275252316519465, 1.5275252316519468, 1.5275252316519468},
                    [&](auto a) { return fold_sd<decltype(a)>(three); });
  // sqrt(mean(c(1, 4, 4))) = sqrt(3)
  const std::vector<double> squared = {1.0, 4.0, 4.0};
  expect_by_flavour({std::sqrt(3.0), std::sqrt(3.0), std::sqrt(3.0)},
                    [&](auto a) { return rmse<decltype(a)>(squared); });
}

}  // namespace
}  // namespace morvex::gcf
