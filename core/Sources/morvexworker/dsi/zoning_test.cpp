/*
 * Runs the zoning routines on fixture columns and on small inputs built in place, and compares
 * codes, labels, method, count and errors. Expected cluster and leaf numbers from R sit in the
 * fixture, so the seed 42 and the column order have to stay those of the R calls quoted above the
 * tests. A code is a one-based index into the labels, and the label holds the raw number as text.
 */
#include "dsi/zoning.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <random>
#include <string>
#include <vector>

#include "core/context.h"
#include "core/error_testing.h"
#include "dsi/meuse_fixture.h"

namespace morvex::methods::dsi {
namespace {

namespace fx = meuse_fixture;

std::vector<std::string> texts(std::initializer_list<int> v) {
  std::vector<std::string> out;
  for (const int x : v) out.push_back(std::to_string(x));
  return out;
}

TEST(Zoning, CodesFromGroupsNumberTheDistinctValuesAscending) {
  Strata s;
  // A leftover label shows that the call replaces the labels and does not append to them.
  s.labels = {"stale"};
  codes_from_groups({7, 3, 7, 12}, s);
  // The distinct values sort to 3, 7, 12, so 7 gets code 2. The order is numeric: as text, "12"
  // would come first.
  EXPECT_EQ(s.codes, (std::vector<int32_t>{2, 1, 2, 3}));
  EXPECT_EQ(s.labels, (std::vector<std::string>{"3", "7", "12"}));
}

// R: set.seed(42); kmeans(scale(cbind(lon, lat)), 5, iter.max = 50, nstart = 25)$cluster
TEST(Zoning, KmeansCoordsRepeatsR) {
  const Strata s = kmeans_coords(fx::kLon, fx::kLat, 5, 42, nullptr);
  EXPECT_EQ(s.codes, fx::kKmeansCoords5);
  EXPECT_EQ(s.labels, texts({1, 2, 3, 4, 5}));
  EXPECT_EQ(s.method, "kmeans-coords");
  EXPECT_EQ(s.count, 5);
  EXPECT_TRUE(s.warnings.empty());
  // A second call seeds afresh and gives the same zones.
  EXPECT_EQ(kmeans_coords(fx::kLon, fx::kLat, 5, 42, nullptr).codes, s.codes);
}

// R: set.seed(42); rpart(zinc ~ dist + elev, ...)$where; the cross-validation
// of the reference mode draws from the stream but moves no leaf.
TEST(Zoning, TreeZonesAreRpartsLeavesInBothModes) {
  std::vector<int32_t> distinct(fx::kTreeWhere);
  std::sort(distinct.begin(), distinct.end());
  // std::unique drops only adjacent repeats, hence the sort before it.
  distinct.erase(std::unique(distinct.begin(), distinct.end()), distinct.end());
  std::vector<std::string> labels;
  for (const int32_t v : distinct) labels.push_back(std::to_string(v));
  for (const bool reference : {true, false}) {
    const Strata s = strata_tree(fx::kZinc, {fx::kDist, fx::kElev}, {"dist", "elev"}, 5, 42,
                                 reference, nullptr);
    EXPECT_EQ(s.method, "tree");
    EXPECT_EQ(s.labels, labels);
    EXPECT_EQ(s.count, static_cast<int32_t>(labels.size()));
    ASSERT_EQ(s.codes.size(), fx::kTreeWhere.size());
    for (size_t i = 0; i < s.codes.size(); ++i) {
      // Codes are renumbered from 1, so the raw leaf number is reached through the label at code -
      // 1.
      ASSERT_EQ(s.labels[static_cast<size_t>(s.codes[i] - 1)], std::to_string(fx::kTreeWhere[i]))
          << "row " << i;
    }
  }
}

// Fifteen rows are below rpart's minsplit of 20, so the tree cannot split.
// R: set.seed(42); kmeans(scale(cbind(dist, elev)[1:15, ]), 2, iter.max = 50, nstart = 25)
TEST(Zoning, TreeWithoutSplitFallsBackToKmeansOnThePredictors) {
  const std::span<const double> y(fx::kZinc.data(), 15), d(fx::kDist.data(), 15),
      e(fx::kElev.data(), 15);
  for (const bool reference : {true, false}) {
    const Strata s = strata_tree(y, {d, e}, {"dist", "elev"}, 10, 42, reference, nullptr);
    EXPECT_EQ(s.method, "kmeans-predictors");
    // floor(15 / 10) is 1, which is raised to 2 centres and stays under nz = 10.
    EXPECT_EQ(s.count, 2);
    EXPECT_EQ(s.codes, fx::kFallback15);
    EXPECT_EQ(s.labels, texts({1, 2}));
  }
}

TEST(Zoning, RowsDroppedByRpartAreAnInternalError) {
  std::vector<double> y(fx::kZinc);
  // rpart drops a row whose response is missing. The change is made on a copy, which leaves the
  // shared fixture intact.
  y[3] = std::numeric_limits<double>::quiet_NaN();
  EXPECT_TRUE(testing::raises(
      [&] { strata_tree(y, {fx::kDist}, {"dist"}, 5, 42, false, nullptr); }, 7,
      "DSI: rpart dropped rows.", "DSI:rpart 删除了部分行。"));
}

std::vector<double> distinct_values(size_t n, uint32_t seed) {
  std::mt19937 gen(seed);
  std::uniform_real_distribution<double> u(0.0, 1.0);
  std::vector<double> v(n);
  for (double& x : v) x = u(gen);
  return v;
}

// k = min(nz, max(2, floor(n / 10))).
TEST(Zoning, KmeansCentreCount) {
  struct Case {
    size_t n;
    int nz;
    int32_t k;
  };
  // 25 rows give floor 2; 250 rows give 25, which nz = 10 lowers to 10 and nz = 30 leaves alone.
  // nz = 1 wins even over the minimum of 2.
  for (const Case c : {Case{25, 10, 2}, Case{250, 10, 10}, Case{250, 30, 25}, Case{250, 1, 1}}) {
    const std::vector<double> x = distinct_values(c.n, 3), y = distinct_values(c.n, 4);
    const Strata s = kmeans_coords(x, y, c.nz, 42, nullptr);
    EXPECT_EQ(s.count, c.k) << c.n << " " << c.nz;
    EXPECT_EQ(static_cast<int32_t>(s.labels.size()), c.k) << c.n << " " << c.nz;
    if (c.k == 1) {
      EXPECT_EQ(s.codes, std::vector<int32_t>(c.n, 1));
      EXPECT_EQ(s.labels, texts({1}));
    }
  }
}

TEST(Zoning, KmeansErrorsPassThrough) {
  std::vector<double> x(30, 1.0), y(30, 2.0);
  // Even rows become (3, 2) and odd rows stay (1, 2): two different points, while min(3, max(2, 30
  // / 10)) asks for 3 centres.
  for (size_t i = 0; i < 30; i += 2) x[i] = 3.0;
  EXPECT_TRUE(testing::raises([&] { kmeans_coords(x, y, 3, 42, nullptr); }, 1,
                              "more cluster centers than distinct data points.",
                              "聚类中心个数多于不同数据点的个数。"));
}

}  // namespace
}  // namespace morvex::methods::dsi
