#include "dsi/moran.h"

#include <gtest/gtest.h>

#include <bit>
#include <cmath>
#include <random>
#include <vector>

#include "core/context.h"
#include "core/error.h"
#include "dsi/meuse_fixture.h"
#include "dsi/neighbours.h"
#include "stats/na.h"

namespace morvex::methods::dsi {
namespace {

namespace fx = meuse_fixture;

void expect_relative(double actual, double expected, double tolerance) {
  EXPECT_NEAR(actual, expected, tolerance * std::fabs(expected)) << "expected " << expected;
}

// spdep: moran.test(v, nb2listw(knn2nb(knearneigh(cbind(lon, lat), 8, longlat = TRUE)),
// style = "W")) for zinc and for the residuals of lm(zinc ~ dist).
TEST(Moran, MatchesSpdepOnMeuse) {
  Context ctx(4, 1, {});
  const spatial::KnnResult nb =
      knn_neighbors(ctx, fx::kLon, fx::kLat, 8, Distance::GreatCircleSpdep, true);
  const Moran zinc = moran_serial(fx::kZinc, nb, &ctx);
  expect_relative(zinc.i, fx::kMoranZincI, 1e-12);
  expect_relative(zinc.p, fx::kMoranZincP, 1e-12);
  const Moran resid = moran_serial(fx::kResidDist, nb, &ctx);
  expect_relative(resid.i, fx::kMoranResidI, 1e-12);
  expect_relative(resid.p, fx::kMoranResidP, 1e-12);
}

bool same_bits(double a, double b) { return std::bit_cast<uint64_t>(a) == std::bit_cast<uint64_t>(b); }

// Enough points for several lag chunks.
TEST(Moran, FastEqualsSerialBitForBitForEveryThreadCount) {
  constexpr size_t n = 40000;
  std::mt19937 gen(7);
  std::uniform_real_distribution<double> u(0.0, 1.0);
  std::vector<double> x(n), y(n), v(n);
  for (size_t i = 0; i < n; ++i) {
    x[i] = 100 + u(gen);
    y[i] = -30 + u(gen);
    v[i] = std::sin(10 * x[i]) + 1e3 * y[i] * y[i] + u(gen);
  }
  Context one(1, 0, {});
  const spatial::KnnResult nb = knn_neighbors(one, x, y, 8, Distance::GreatCircle, false);
  const Moran serial = moran_serial(v, nb, nullptr);
  for (const int threads : {1, 8}) {
    Context ctx(threads, 0, {});
    const Moran fast = moran_fast(ctx, v, nb, moran_weights(nb, &ctx));
    EXPECT_TRUE(same_bits(fast.i, serial.i)) << threads;
    EXPECT_TRUE(same_bits(fast.p, serial.p)) << threads;
  }
  EXPECT_TRUE(std::isfinite(serial.i));
}

// Three groups of four points, each point linked to the other three.
spatial::KnnResult mutual_groups() {
  spatial::KnnResult nb;
  nb.n = 12;
  nb.k = 3;
  for (int32_t i = 0; i < 12; ++i) {
    const int32_t base = i / 4 * 4;
    for (int32_t j = base; j < base + 4; ++j) {
      if (j != i) nb.index.push_back(j);
    }
  }
  nb.dist.assign(nb.index.size(), 1.0);
  return nb;
}

TEST(Moran, FullyMutualGraphGivesTheClosedFormConstants) {
  const MoranWeights w = moran_weights(mutual_groups(), nullptr);
  EXPECT_DOUBLE_EQ(w.s1, 2.0 * 12 / 3);
  EXPECT_DOUBLE_EQ(w.s2, 4.0 * 12);
}

TEST(Moran, ConstantVariableGivesNaBothWays) {
  const spatial::KnnResult nb = mutual_groups();
  std::vector<double> v(12, 5.0);
  for (size_t i = 0; i < v.size(); ++i) v[i] += (i % 3) * 7e-9;
  Context ctx(2, 0, {});
  for (const Moran m : {moran_serial(v, nb, nullptr), moran_fast(ctx, v, nb, moran_weights(nb, nullptr))}) {
    EXPECT_TRUE(r::is_na(m.i));
    EXPECT_TRUE(r::is_na(m.p));
  }
  v[4] = 5.0 + 1e-7;
  const Moran m = moran_serial(v, nb, nullptr);
  EXPECT_FALSE(std::isnan(m.i));
}

// Once the host has asked to cancel, the weight constants and the fast lag stop.
TEST(Moran, CancelledRunStops) {
  Context ctx(2, 0, [](double, const char*) { return true; });
  EXPECT_THROW(ctx.progress(0.1, "start"), Cancelled);
  const spatial::KnnResult nb = mutual_groups();
  const std::vector<double> v{1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 13};
  EXPECT_THROW(moran_weights(nb, &ctx), Cancelled);
  EXPECT_THROW(moran_serial(v, nb, &ctx), Cancelled);
  EXPECT_THROW(moran_fast(ctx, v, nb, moran_weights(nb, nullptr)), Cancelled);
  EXPECT_NO_THROW(moran_serial(v, nb, nullptr));
}

}  // namespace
}  // namespace morvex::methods::dsi
