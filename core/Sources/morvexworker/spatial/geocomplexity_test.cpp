#include "spatial/geocomplexity.h"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <random>
#include <vector>

#include "core/context.h"
#include "core/error_testing.h"

namespace morvex::gc {
namespace {

using spatial::KnnResult;
using spatial::WeightsList;
using spatial::WeightsStyle;

KnnResult table(int32_t k, std::vector<int32_t> index) {
  KnnResult r;
  r.k = k;
  r.n = static_cast<int64_t>(index.size()) / k;
  r.index = std::move(index);
  r.dist.assign(r.index.size(), 1.0);
  return r;
}

TEST(Geocomplexity, SmallHandCase) {
  // Rows 0: {1, 2}, 1: {0, 2}, 2: {0, 1}, 3: {1, 2}; x = 1, 2, 3, 4.
  // Point 0: d = 2 + 3; neighbour 1 shares 2 (x 3), neighbour 2 shares 1
  // (x 2): s = 2*3 + 3*2 = 12; -(1*5)/2 - 12/2 = -8.5. The others alike.
  const KnnResult r = table(2, {1, 2, 0, 2, 0, 1, 1, 2});
  const std::vector<double> x{1, 2, 3, 4};
  const std::vector<double> want{-8.5, -7.0, -6.5, -16.0};
  EXPECT_EQ(geocomplexity_knn(x, r), want);
  const WeightsList lw = spatial::nb2listw(spatial::knn2nb(r), WeightsStyle::B, true);
  EXPECT_EQ(geocomplexity_listw(x, lw), want);
}

TEST(Geocomplexity, NeighboursWithoutSharedNeighbours) {
  const KnnResult r = table(2, {2, 3, 2, 3, 0, 1, 0, 1});
  const std::vector<double> x{1.5, -2.25, 3.0, 7.0};
  const std::vector<double> g = geocomplexity_knn(x, r);
  for (int i = 0; i < 4; ++i) {
    const double d = x[r.index[2 * i]] + x[r.index[2 * i + 1]];
    EXPECT_EQ(g[i], ((-1.0 / 2) * x[i]) * d + (-1.0 / 2) * 0.0);
  }
}

TEST(Geocomplexity, KnnAndListwAgreeOnTheSameNeighbours) {
  std::mt19937_64 gen(51);
  std::normal_distribution<double> normal(0.0, 1.0);
  std::vector<double> px(600), py(600), x(600);
  for (size_t i = 0; i < px.size(); ++i) {
    px[i] = normal(gen);
    py[i] = normal(gen);
    x[i] = 3 * px[i] - py[i] + normal(gen);
  }
  Context ctx(1, 0, {});
  for (int k : {3, 8, 15}) {
    const KnnResult r = spatial::knn(ctx, px, py, k, spatial::Metric::Euclidean, false);
    const WeightsList lw = spatial::nb2listw(spatial::knn2nb(r), WeightsStyle::B, true);
    const std::vector<double> a = geocomplexity_knn(x, r, &ctx);
    const std::vector<double> b = geocomplexity_listw(x, lw, &ctx);
    ASSERT_EQ(a.size(), b.size());
    for (size_t i = 0; i < a.size(); ++i) {
      EXPECT_NEAR(a[i], b[i], 1e-12 * (1 + std::fabs(a[i]))) << "point " << i << " k " << k;
    }
  }
}

TEST(Geocomplexity, WeightsOfZeroTakeNoPart) {
  // Region 0 lists 1, 2 and 3, but gives 3 the weight 0: m = 2, and 3 is in
  // no shared set. A second list without region 3 at all must agree.
  WeightsList lw = spatial::nb2listw(
      spatial::knn2nb(table(3, {1, 2, 3, 0, 2, 3, 0, 1, 3, 0, 1, 2})), WeightsStyle::B, true);
  lw.weights[2] = 0.0;
  const std::vector<double> x{0.5, 1.5, -2.0, 10.0};
  const double g0 = geocomplexity_listw(x, lw)[0];
  // By hand: u = 1.5 - 2; j = 1 shares {2}: b = 1 * (1 * -2); j = 2 shares
  // {1}: b = 1 * (1 * 1.5); acc = -2 * 1.5 + 1.5 * -2 = -6.
  EXPECT_EQ(g0, std::fma(-0.5, -6.0, (0.5 * -0.5) * (1.5 - 2.0)));
  // All of a region's weights 0, or no neighbours: NaN.
  lw.weights[0] = lw.weights[1] = 0.0;
  EXPECT_TRUE(std::isnan(geocomplexity_listw(x, lw)[0]));
  // A NaN weight counts as a neighbour, and its NaN products are left out:
  // M(0) = {1, 2}, u = 1 * -2; region 2 gives 1 the weight 0, so only
  // j = 1 shares {2}: acc = (1 * (1 * -2)) * 1.5.
  lw.weights[0] = std::numeric_limits<double>::quiet_NaN();
  lw.weights[1] = 1.0;
  lw.weights[7] = 0.0;
  EXPECT_EQ(geocomplexity_listw(x, lw)[0], std::fma(-0.5, -3.0, (0.5 * -0.5) * -2.0));
  spatial::NeighbourList nb;
  nb.offsets = {0, 0, 1};
  nb.neighbours = {0};
  const std::vector<double> two{1.0, 2.0};
  const std::vector<double> lone = geocomplexity_listw(two, spatial::nb2listw(nb, WeightsStyle::B, true));
  EXPECT_TRUE(std::isnan(lone[0]));
  EXPECT_EQ(lone[1], std::fma(-1.0, 0.0, (2.0 * -1.0) * 1.0));
}

TEST(Geocomplexity, ErrorsAndCancellation) {
  const KnnResult r = table(1, {1, 0});
  const std::vector<double> three{1, 2, 3};
  EXPECT_TRUE(testing::raises([&] { geocomplexity_knn(three, r); }, 2,
                              "The variable and the neighbours differ in length.",
                              "变量与邻居表的长度不一致。"));
  const WeightsList lw = spatial::nb2listw(spatial::knn2nb(r), WeightsStyle::B, false);
  EXPECT_TRUE(testing::raises([&] { geocomplexity_listw(three, lw); }, 2,
                              "The variable and the weights differ in length.",
                              "变量与权重的长度不一致。"));
  KnnResult missing = r;
  missing.index[1] = -1;
  const std::vector<double> two{1, 2};
  EXPECT_TRUE(testing::raises([&] { geocomplexity_knn(two, missing); }, 7,
                              "The neighbour table holds an invalid point index.",
                              "邻居表含有无效的点索引。"));
  Context ctx(1, 0, [](double, const char*) { return true; });
  EXPECT_THROW(ctx.progress(0.0, ""), Cancelled);
  EXPECT_THROW(geocomplexity_knn(two, r, &ctx), Cancelled);
  EXPECT_THROW(geocomplexity_listw(two, lw, &ctx), Cancelled);
}

}  // namespace
}  // namespace morvex::gc
