#include "gc/neighbourhood.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstring>
#include <random>
#include <vector>

#include "core/context.h"
#include "core/error.h"
#include "core/error_testing.h"

namespace morvex::gc {
namespace {

struct Points {
  std::vector<double> x, y, v;
};

// 40 lon/lat points and a variable, given by formulas the R script repeats.
Points formula_points() {
  Points p;
  for (int i = 0; i < 40; ++i) {
    p.x.push_back(120 + ((i * 37) % 101) / 100.0);
    p.y.push_back(30 + ((i * 53) % 103) / 100.0);
    p.v.push_back(((i * i * 31) % 17) + i / 7.0);
  }
  return p;
}

Points random_points(int n, uint32_t seed) {
  std::mt19937_64 gen(seed);
  std::uniform_real_distribution<double> lon(100.0, 110.0), lat(20.0, 28.0), val(0.0, 50.0);
  Points p;
  for (int i = 0; i < n; ++i) {
    p.x.push_back(lon(gen));
    p.y.push_back(lat(gen));
    p.v.push_back(val(gen) + p.x.back());
  }
  return p;
}

bool same_bits(const std::vector<double>& a, const std::vector<double>& b) {
  return a.size() == b.size() && std::memcmp(a.data(), b.data(), a.size() * sizeof(double)) == 0;
}

std::vector<double> local_values(const Points& p, int k, bool older, bool reference,
                                 int threads) {
  Context ctx(threads, reference ? 1 : 0, {});
  const Neighbourhood hood = build_neighbourhood(ctx, p.x, p.y, k, older, reference);
  return local_moran(ctx, standardise(p.v, older), hood, reference);
}

// R 4.2.2, spdep 1.2-7, with i, lon, lat, v as in formula_points():
//   nb <- knearneigh(cbind(lon, lat), k = 4, longlat = TRUE)$nn
//   z <- (v - mean(v)) / sd(v)
//   L <- sapply(1:40, function(p) { Ni <- sort(nb[p, ]); S <- sum(z[Ni]); T <- 0
//     for (j in Ni) { C <- intersect(Ni, nb[j, ])
//       if (length(C)) T <- T + z[j] * mean(z[sort(C)]) }
//     -(z[p] * S + T) / 4 })
//   gc <- (L - min(L)) / (max(L) - min(L))
const std::vector<double> kRLocal{
    1.04574136609767,     0.46802256056995117,   0.70549592831818919,  0.36642104642643603,
    0.35649869049323357,  -0.15408120836736916,  0.35900296428541362,  0.010267522547938168,
    -0.09668223197217625, 0.3199385037095675,    0.54267676236031215,  0.68516488837612755,
    0.81954270423673858,  -0.92425782335553697,  0.019809500450537504, -0.070719049744414494,
    -0.53497888367706159, 1.0572813418444258,    -0.15200531381845464, -1.1597238246018842,
    0.080004758014939212, -0.33050003368506131,  0.24032943990163944,  0.25043148458487352,
    0.064605053180290833, 0.31153544931661381,   0.088404970230826677, -0.38296946449173419,
    0.58538694661759871,  -0.12970938213175914,  -0.20084802142369895, -1.3595762419261122,
    0.033124942103800542, 0.48493456676800195,   0.44300966550733922,  0.04928145553150802,
    -0.29826311401551209, -0.090702080894675241, -0.25694207011545539, 0.60631026468037075};

TEST(GcLocal, MatchesRInEveryModeAndVariant) {
  const Points p = formula_points();
  for (bool older : {false, true}) {
    for (bool reference : {false, true}) {
      SCOPED_TRACE(::testing::Message() << "older " << older << " reference " << reference);
      const std::vector<double> L = local_values(p, 4, older, reference, 1);
      ASSERT_EQ(L.size(), kRLocal.size());
      for (size_t i = 0; i < L.size(); ++i) {
        EXPECT_NEAR(L[i], kRLocal[i], 1e-12 * std::fabs(kRLocal[i])) << "point " << i + 1;
      }
      const std::vector<double> gc = rescale(L, older);
      const size_t rows[] = {0, 6, 19, 32, 39};
      const double want[] = {0.9952252148309243, 0.71108004780752176, 0.082691019390740583,
                             0.57624462168646295, 0.81340601937310042};
      for (size_t r = 0; r < 5; ++r) EXPECT_NEAR(gc[rows[r]], want[r], 1e-12 * want[r]);
    }
  }
}

TEST(GcLocal, FastAndReferenceAgreeToTheBitAcrossThreadCounts) {
  // More than one chunk of 2048 points, so the split and its joins are exercised.
  const Points p = random_points(5000, 7);
  for (bool older : {false, true}) {
    SCOPED_TRACE(older ? "calculator" : "package");
    const std::vector<double> ref = local_values(p, 6, older, true, 1);
    EXPECT_TRUE(same_bits(ref, local_values(p, 6, older, false, 1)));
    EXPECT_TRUE(same_bits(ref, local_values(p, 6, older, false, 8)));
  }
}

TEST(GcLocal, TwoPointsWithOneNeighbour) {
  // z = -+sqrt(2)/2: both local values -z1 z2 = 0.5; "package" rescales 0/0 to
  // NaN, "calculator" keeps equal values as they are.
  const Points p{{10.0, 10.5}, {45.0, 45.2}, {3.0, 8.0}};
  for (bool reference : {false, true}) {
    const std::vector<double> L = local_values(p, 1, false, reference, 1);
    ASSERT_EQ(L.size(), 2u);
    EXPECT_NEAR(L[0], 0.5, 1e-15);
    EXPECT_EQ(L[0], L[1]);
    for (double g : rescale(L, false)) EXPECT_TRUE(std::isnan(g));
    EXPECT_EQ(rescale(L, true), L);
  }
}

TEST(GcLocal, KOneHasNoSharedNeighbours) {
  const Points p = formula_points();
  Context ctx(1, 0, {});
  const Neighbourhood hood = build_neighbourhood(ctx, p.x, p.y, 1, false, false);
  const std::vector<double> z = standardise(p.v, false);
  const std::vector<double> L = local_moran(ctx, z, hood, false);
  for (size_t i = 0; i < L.size(); ++i) {
    const size_t j = static_cast<size_t>(hood.knn.index[i]);
    EXPECT_DOUBLE_EQ(L[i], -z[i] * z[j]);
  }
}

TEST(GcLocal, NeighbourhoodKindAndList) {
  const Points p = formula_points();
  Context ctx(1, 0, {});
  const Neighbourhood a = build_neighbourhood(ctx, p.x, p.y, 4, false, false);
  EXPECT_EQ(a.kind, 0);
  ASSERT_EQ(a.list.offsets.size(), 41u);
  for (size_t i = 0; i < 40; ++i) {
    EXPECT_TRUE(std::is_sorted(a.list.neighbours.begin() + a.list.offsets[i],
                               a.list.neighbours.begin() + a.list.offsets[i + 1]));
  }
  const Neighbourhood b = build_neighbourhood(ctx, p.x, p.y, 4, true, false);
  EXPECT_EQ(b.kind, 1);
  EXPECT_EQ(b.list.offsets, std::vector<int64_t>{0});
  EXPECT_TRUE(b.list.neighbours.empty());
  EXPECT_EQ(b.knn.index.size(), 160u);
}

TEST(GcLocal, NaNReachesOnlyThePointsThatSeeIt) {
  // A NaN value can spoil only itself and the points that have it as a
  // neighbour, in both modes alike; "package" rescales the rest, "calculator" then keeps all as they are.
  const Points p = formula_points();
  Context ctx(2, 0, {});
  std::vector<double> z = standardise(p.v, false);
  z[5] = std::nan("");
  for (bool older : {false, true}) {
    const Neighbourhood hood = build_neighbourhood(ctx, p.x, p.y, 4, older, false);
    const std::vector<double> fast = local_moran(ctx, z, hood, false);
    EXPECT_TRUE(same_bits(fast, local_moran(ctx, z, hood, true)));
    for (size_t i = 0; i < 40; ++i) {
      const int32_t* row = hood.knn.index.data() + i * 4;
      const bool sees = i == 5 || std::find(row, row + 4, 5) != row + 4;
      // "package" skips the NaN in the neighbour sum, so a point with 5 as a
      // neighbour but no neighbour shared with it stays finite.
      if (older || i == 5) {
        EXPECT_EQ(std::isnan(fast[i]), sees) << "point " << i + 1;
      } else if (!sees) {
        EXPECT_FALSE(std::isnan(fast[i])) << "point " << i + 1;
      }
    }
    const std::vector<double> gc = rescale(fast, older);
    if (older) {
      EXPECT_TRUE(same_bits(gc, fast));
    } else {
      EXPECT_EQ(*std::min_element(gc.begin(), gc.end(), [](double a, double b) { return std::isnan(b) || a < b; }), 0.0);
    }
  }
}

TEST(GcRescale, Rules) {
  const double nan = std::nan("");
  const std::vector<double> L{0.3, -1.7, 2.9, nan, 0.1};
  const std::vector<double> a = rescale(L, false);
  EXPECT_EQ(a[1], 0.0);
  EXPECT_EQ(a[2], 1.0);
  EXPECT_TRUE(std::isnan(a[3]));
  EXPECT_EQ(a[0], (0.3 - -1.7) / (2.9 - -1.7));
  EXPECT_TRUE(same_bits(rescale(L, true), L));  // a NaN keeps "calculator" values as they are
  const std::vector<double> c = rescale(std::vector<double>{0.3, -1.7, 2.9, 0.1}, true);
  EXPECT_EQ(c[1], 0.0);
  EXPECT_EQ(c[2], 1.0);
  for (double g : rescale(std::vector<double>{nan, nan}, false)) EXPECT_TRUE(std::isnan(g));
}

TEST(GcLocal, CancellationDuringTheStatistic) {
  const Points p = random_points(3000, 3);
  for (bool reference : {false, true}) {
    for (bool older : {false, true}) {
      bool cancel = false;
      Context ctx(4, reference ? 1 : 0, [&](double, const char*) { return cancel; });
      const Neighbourhood hood = build_neighbourhood(ctx, p.x, p.y, 6, older, reference);
      const std::vector<double> z = standardise(p.v, older);
      cancel = true;
      EXPECT_THROW(ctx.progress(0.5, ""), Cancelled);
      EXPECT_THROW(local_moran(ctx, z, hood, reference), Cancelled);
    }
  }
}

TEST(GcNeighbourhood, ReferenceSearchLimits) {
  const Points p = random_points(1000, 11);
  Context ctx(1, 1, {});
  EXPECT_TRUE(morvex::testing::raises(
      [&] { build_neighbourhood(ctx, p.x, p.y, 999, false, true); }, 2,
      "Too many neighbours requested (k must be below 999).",
      "请求的邻居数过多（k 必须小于 999）。"));
  Context fast(2, 0, {});
  EXPECT_EQ(build_neighbourhood(fast, p.x, p.y, 999, false, false).knn.k, 999);
}

}  // namespace
}  // namespace morvex::gc
