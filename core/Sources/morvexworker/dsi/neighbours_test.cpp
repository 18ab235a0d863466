#include "dsi/neighbours.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <numeric>
#include <random>
#include <utility>
#include <vector>

#include "core/context.h"
#include "core/error_testing.h"
#include "dsi/meuse_fixture.h"

namespace morvex::methods::dsi {
namespace {

namespace fx = meuse_fixture;

TEST(KnnNeighbors, KMustBeBelowThePointCount) {
  Context ctx(1, 0, {});
  const std::vector<double> x{0, 1, 2, 3, 4}, y{0, 1, 0, 1, 0};
  for (const bool reference : {false, true}) {
    EXPECT_TRUE(testing::raises([&] { knn_neighbors(ctx, x, y, 5, Distance::GreatCircle, reference); },
                                2, "k (5) must be smaller than the number of points (5).",
                                "k（5）必须小于点数（5）。"));
    const spatial::KnnResult r = knn_neighbors(ctx, x, y, 4, Distance::GreatCircle, reference);
    EXPECT_EQ(r.n, 5);
    EXPECT_EQ(r.k, 4);
  }
  const std::vector<double> none;
  EXPECT_TRUE(testing::raises([&] { knn_neighbors(ctx, none, none, 2, Distance::Albers3577, true); },
                              2, "k (2) must be smaller than the number of points (0).",
                              "k（2）必须小于点数（0）。"));
}

// spdep: knearneigh(cbind(lon, lat), 8, longlat = TRUE)$nn; the indexed search
// must find the same lists in the same order.
TEST(KnnNeighbors, GreatCircleSpdepMatchesKnearneighInBothModes) {
  for (const bool reference : {true, false}) {
    Context ctx(4, reference ? 1 : 0, {});
    const spatial::KnnResult r =
        knn_neighbors(ctx, fx::kLon, fx::kLat, 8, Distance::GreatCircleSpdep, reference);
    ASSERT_EQ(r.n, 155);
    EXPECT_EQ(r.index, fx::kKnn8) << "reference " << reference;
    for (int64_t i = 0; i < r.n; ++i) {
      for (int s = 0; s < 8; ++s) ASSERT_NE(r.index[static_cast<size_t>(i * 8 + s)], i);
    }
  }
}

// Brute force over the coordinates cs2cs projects to EPSG:3577.
TEST(KnnNeighbors, AlbersIsSquaredEuclideanOnTheProjectedGrid) {
  constexpr int k = 6;
  for (const bool reference : {true, false}) {
    Context ctx(4, 0, {});
    const spatial::KnnResult r =
        knn_neighbors(ctx, fx::kLon, fx::kLat, k, Distance::Albers3577, reference);
    const size_t n = fx::kLon.size();
    for (size_t i = 0; i < n; ++i) {
      std::vector<std::pair<double, int32_t>> d;
      for (size_t j = 0; j < n; ++j) {
        if (j == i) continue;
        const double dx = fx::kAlbersX[i] - fx::kAlbersX[j], dy = fx::kAlbersY[i] - fx::kAlbersY[j];
        d.push_back({dx * dx + dy * dy, static_cast<int32_t>(j)});
      }
      std::sort(d.begin(), d.end());
      for (int s = 0; s < k; ++s) {
        const size_t at = i * k + static_cast<size_t>(s);
        ASSERT_EQ(r.index[at], d[static_cast<size_t>(s)].second) << "point " << i << " slot " << s;
        ASSERT_NEAR(r.dist[at], d[static_cast<size_t>(s)].first, 1e-6 * d[static_cast<size_t>(s)].first);
      }
    }
  }
}

std::vector<double> uniform(size_t n, double lo, double hi, uint32_t seed) {
  std::mt19937 gen(seed);
  std::uniform_real_distribution<double> u(lo, hi);
  std::vector<double> v(n);
  for (double& x : v) x = u(gen);
  return v;
}

// spdep's buffer refuses k from 500 on; both modes must accept such k (the
// runner's windows reach them) and give the same tables, also at the border.
TEST(KnnNeighbors, LargeKGivesTheSameTableInBothModes) {
  const std::vector<double> x = uniform(1500, 5.0, 6.0, 1), y = uniform(1500, 50.0, 51.0, 2);
  for (const int k : {499, 600}) {
    Context fast(8, 0, {}), reference(1, 1, {});
    const spatial::KnnResult a = knn_neighbors(fast, x, y, k, Distance::GreatCircle, false);
    const spatial::KnnResult b = knn_neighbors(reference, x, y, k, Distance::GreatCircle, true);
    EXPECT_EQ(a.index, b.index) << "k " << k;
    EXPECT_EQ(a.dist, b.dist) << "k " << k;
  }
}

// The reciprocity of every link against a plain scan of the neighbour's row,
// on rows in no particular order, with missing neighbours, for small and large
// k, and on enough links to take several chunks of the pool.
TEST(DsiReciprocalLinks, MatchAScanOfTheNeighboursRow) {
  std::mt19937 rng(7);
  for (const auto& [n, k] : {std::pair<int64_t, int32_t>{300, 1}, {300, 3}, {300, 40}, {3000, 60}}) {
    spatial::KnnResult nb;
    nb.n = n;
    nb.k = k;
    for (int64_t i = 0; i < nb.n; ++i) {
      for (int32_t e = 0; e < k; ++e) {
        // Mostly near indices, so that many links are mutual.
        const auto step = static_cast<int32_t>(rng() % 9) - 4;
        nb.index.push_back(rng() % 50 == 0 ? -1 : static_cast<int32_t>((i + step + nb.n) % nb.n));
      }
    }
    std::vector<uint8_t> scanned(nb.index.size(), 0);
    for (size_t link = 0; link < nb.index.size(); ++link) {
      const int32_t j = nb.index[link];
      if (j < 0) continue;
      const auto i = static_cast<int32_t>(link / static_cast<size_t>(k));
      for (int32_t e = 0; e < k; ++e) {
        if (nb.index[static_cast<size_t>(j) * static_cast<size_t>(k) + static_cast<size_t>(e)] == i) scanned[link] = 1;
      }
    }
    EXPECT_GT(std::count(scanned.begin(), scanned.end(), 1), 0);
    EXPECT_EQ(reciprocal_links(nb, nullptr), scanned) << "k " << k;
    for (int32_t threads : {1, 4}) {
      Context ctx(threads, 0, nullptr);
      EXPECT_EQ(reciprocal_links(nb, &ctx), scanned) << "k " << k << " threads " << threads;
    }
  }
}

}  // namespace
}  // namespace morvex::methods::dsi
