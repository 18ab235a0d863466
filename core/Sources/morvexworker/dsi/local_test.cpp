/*
 * Checks the windows around each location and the shares computed in them: against values stored
 * in fixtures, against windows found by brute force or built by hand, and between modes and thread
 * counts. The tests follow the order the code needs: knn_neighbors gives the neighbour graph,
 * local_windows the points of each window, and local_dsi takes both together with the response,
 * the residuals of each model and the zones. Windows are compared as ordered lists, so the order
 * of the points counts as well as the set.
 */
#include "dsi/local.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <set>
#include <string>
#include <vector>

#include "core/context.h"
#include "core/error_testing.h"
#include "dsi/dsi_local_fixture.h"
#include "dsi/dsi_run_fixture.h"
#include "dsi/meuse_fixture.h"
#include "spatial/distance.h"
#include "stats/na.h"

namespace morvex::methods::dsi {
namespace {

namespace mf = meuse_fixture;
namespace rf = dsi_run_fixture;
namespace lf = dsi_local_fixture;

// The tree run's points: the 153 rows with om, their response, both residuals
// and the tree zones as codes 1 .. S.
struct TreeRun {
  // These run parallel, one entry per kept row, and the zone codes have to follow the same order.
  std::vector<double> lon, lat, y, e1, e2;
  Strata zones;
};

TreeRun tree_run() {
  TreeRun t;
  for (size_t i = 0; i < mf::kOm.size(); ++i) {
    // A row without om is dropped from all five vectors at once, which keeps them aligned; the
    // fixture arrays read here are indexed by the row number before dropping.
    if (std::isnan(mf::kOm[i])) continue;
    t.lon.push_back(mf::kLon[i]);
    t.lat.push_back(mf::kLat[i]);
    t.y.push_back(mf::kZinc[i]);
    t.e1.push_back(mf::kResidDist[i]);
    t.e2.push_back(rf::kResidDistElev[i]);
  }
  // The set sorts the distinct leaf numbers, and a leaf's code is its rank plus one: leaves 4, 7
  // and 9 would become 1, 2 and 3, with labels[code - 1] the leaf as text. kTreeZones is not
  // filtered by om here, so it has to list just the kept rows already.
  const std::set<int32_t> leaves(rf::kTreeZones.begin(), rf::kTreeZones.end());
  for (int32_t l : leaves) t.zones.labels.push_back(std::to_string(l));
  for (int32_t w : rf::kTreeZones) {
    t.zones.codes.push_back(static_cast<int32_t>(std::distance(leaves.begin(), leaves.find(w))) + 1);
  }
  return t;
}

// Comparing bytes lets an NA equal the same NA, which == on doubles never does, and it also tells
// 0.0 from -0.0.
std::string bits(const std::vector<double>& v) {
  return std::string(reinterpret_cast<const char*>(v.data()), v.size() * sizeof(double));
}

// The tolerance is absolute up to a size of 1 and relative above it: with tol at 1e-12, a wanted
// 200 allows 2e-10 and a wanted 0.01 allows 1e-12. Where NaN is wanted, a NaN of either kind
// passes, NA or not.
void expect_close(double got, double want, double tol, const std::string& what) {
  if (std::isnan(want)) {
    EXPECT_TRUE(std::isnan(got)) << what;
  } else {
    EXPECT_NEAR(got, want, tol * std::max(1.0, std::fabs(want))) << what;
  }
}

TEST(DsiLocal, MeuseWindowsAgainstR) {
  const TreeRun t = tree_run();
  ASSERT_EQ(t.y.size(), 153u);
  for (int reference : {0, 1}) {
    SCOPED_TRACE(reference);
    Context ctx(3, reference, {});
    // The graph of 8 neighbours per point and the windows of 50 points are separate things: the
    // window says which points take part, the graph which of them are linked.
    const spatial::KnnResult nb = knn_neighbors(ctx, t.lon, t.lat, 8, Distance::GreatCircleSpdep, reference == 1);
    const Windows w = local_windows(ctx, t.lon, t.lat, 50, 0, Distance::GreatCircleSpdep, reference == 1);
    // One scratch serves all the windows. The check after the loop expects its positions back at
    // -1, so that nothing of one window is left over for the next.
    WindowScratch scratch(153);
    const std::vector<uint8_t> mutual = reciprocal_links(nb, &ctx);
    std::vector<double> values;
    std::vector<int32_t> codes;
    for (size_t i = 0; i < 153; ++i) {
      ASSERT_EQ(w[i].size(), 50u);
      EXPECT_EQ(w[i][0], static_cast<int32_t>(i));
      const std::string at = "point " + std::to_string(i);
      expect_close(window_coefficient(t.y, nb, w[i]), lf::kCoefficient[i], 1e-12, "coefficient " + at);
      expect_close(window_q(t.y, t.zones, w[i], values, codes), lf::kQ[i], 1e-12, "q " + at);
      const double p = window_moran_p(t.y, nb, w[i], scratch);
      // p can be very small, so the allowance is relative; the added 1e-15 keeps a wanted p near 0
      // from demanding an exact match.
      EXPECT_NEAR(p, lf::kMoranP[i], 1e-9 * lf::kMoranP[i] + 1e-15) << at;
      // Handing in the reciprocal links worked out beforehand must not change p at all, hence the
      // exact comparison.
      EXPECT_EQ(window_moran_p(t.y, nb, w[i], scratch, &mutual), p) << at;
    }
    EXPECT_TRUE(std::all_of(scratch.positions.begin(), scratch.positions.end(), [](int32_t v) { return v == -1; }));
    const std::vector<LocalDsi> both = local_dsi(ctx, t.y, {t.e1, t.e2}, nb, t.zones, w);
    ASSERT_EQ(both.size(), 2u);
    const LocalDsi& l1 = both[0];
    const LocalDsi& l2 = both[1];
    for (size_t i = 0; i < 153; ++i) {
      const std::string at = "point " + std::to_string(i);
      expect_close(l1.eta_a[i], lf::kEtaA1[i], 1e-10, "eta_a " + at);
      expect_close(l1.eta_h[i], lf::kEtaH1[i], 1e-10, "eta_h " + at);
      expect_close(l1.dsi[i], lf::kDsi1[i], 1e-10, "dsi " + at);
      expect_close(l2.eta_a[i], lf::kEtaA2[i], 1e-10, "eta_a 2 " + at);
      expect_close(l2.eta_h[i], lf::kEtaH2[i], 1e-10, "eta_h 2 " + at);
      expect_close(l2.dsi[i], lf::kDsi2[i], 1e-10, "dsi 2 " + at);
    }
    // Five models share the response's work and take two passes over the
    // rows; each record is the one its model gets alone.
    const std::vector<std::vector<double>> models = {t.e1, t.e2, t.y, t.e1, t.e2};
    // The last two models repeat the first two, so the same residuals are worked on at different
    // places in the list.
    const std::vector<LocalDsi> five =
        local_dsi(ctx, t.y, {models[0], models[1], models[2], models[3], models[4]}, nb, t.zones, w);
    ASSERT_EQ(five.size(), 5u);
    for (size_t m = 0; m < 5; ++m) {
      const LocalDsi alone = local_dsi(ctx, t.y, {models[m]}, nb, t.zones, w)[0];
      EXPECT_EQ(bits(five[m].eta_a), bits(alone.eta_a)) << "model " << m;
      EXPECT_EQ(bits(five[m].eta_h), bits(alone.eta_h)) << "model " << m;
      EXPECT_EQ(bits(five[m].dsi), bits(alone.dsi)) << "model " << m;
    }
  }
}

// A regular lon/lat grid of 40 by 30 points, 0.01 degrees apart.
struct Grid {
  std::vector<double> lon, lat;
};
// Points are numbered row by row: row r and column c give index r * nx + c. The small shifts stay
// below a tenth of the step. Without them the left and right neighbours of a point would be
// practically equally far away, and their order would hang on how ties are broken.
Grid grid(int nx = 40, int ny = 30) {
  Grid g;
  for (int r = 0; r < ny; ++r) {
    for (int c = 0; c < nx; ++c) {
      g.lon.push_back(145.0 + c * 0.01 + ((r * 7 + c * 3) % 5) * 1e-4);
      g.lat.push_back(-37.0 + r * 0.01 + ((r * 3 + c) % 7) * 1e-4);
    }
  }
  return g;
}

// The plain search over all pairs that the windows from local_windows have to equal. A radius
// window lists its points by ascending index, while a window that falls back is taken whole from
// nearest, in the order it has there.
Windows scan(const Grid& g, double kappa, int m, const Windows& nearest) {
  const size_t n = g.lon.size();
  Windows out(n);
  for (size_t i = 0; i < n; ++i) {
    for (size_t j = 0; j < n; ++j) {
      // The point belongs to its own window whatever gcdist returns for a distance to itself, and
      // a point exactly at kappa is inside.
      if (j == i || spatial::gcdist(g.lon[i], g.lat[i], g.lon[j], g.lat[j]) <= kappa) {
        out[i].push_back(static_cast<int32_t>(j));
      }
    }
    // The count includes the point itself: with m = 12, a radius that finds 10 other points gives
    // 11 and falls back.
    if (static_cast<int>(out[i].size()) < m) out[i] = nearest[i];
  }
  return out;
}

TEST(DsiLocal, RadiusWindowsFromTheIndexEqualTheScan) {
  const Grid g = grid(30, 20);
  // With 30 columns, point 31 is row 1, column 1, the diagonal neighbour of point 0. Taking the
  // radius from gcdist itself makes the two doubles equal, so a < in place of <= would lose this
  // point.
  const double exact = spatial::gcdist(g.lon[0], g.lat[0], g.lon[31], g.lat[31]);
  struct Case {
    const char* what;
    double kappa;
    Distance distance;
  };
  // At 2.6 km both outcomes occur in one run: an inner point has around 20 points in reach, while
  // a corner has about 8 and falls back to its 12 nearest. 1e-6 leaves each point alone in its
  // radius, and 1e4 takes in all 600.
  const std::vector<Case> cases = {
      {"a neighbour exactly at the radius", exact, Distance::GreatCircleSpdep},
      {"a radius with around 20 points", 2.6, Distance::GreatCircle},
      {"tiny: all fall back", 1e-6, Distance::GreatCircleSpdep},
      {"covering", 1e4, Distance::GreatCircle},
      {"albers3577 leaves the radius great-circle", 2.6, Distance::Albers3577},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    Context fast(4, 0, {});
    Context ref(1, 1, {});
    // c.distance matters here only for the fallback windows; scan measures the radius with gcdist
    // in every case.
    const Windows nearest = local_windows(ref, g.lon, g.lat, 12, 0, c.distance, true);
    const Windows want = scan(g, c.kappa, 12, nearest);
    const Windows got_fast = local_windows(fast, g.lon, g.lat, 12, c.kappa, c.distance, false);
    const Windows got_ref = local_windows(ref, g.lon, g.lat, 12, c.kappa, c.distance, true);
    EXPECT_EQ(got_fast, want);
    EXPECT_EQ(got_ref, want);
  }
  // The exact radius keeps the neighbour at it.
  Context ctx(2, 0, {});
  // With m = 12 this radius of about 1.5 km never shows, as it reaches no further than the ring of
  // 8 points around and the window falls back. With m = 2 the radius window stays, and
  // binary_search can rely on its ascending order.
  const Windows w = local_windows(ctx, g.lon, g.lat, 2, exact, Distance::GreatCircleSpdep, false);
  EXPECT_TRUE(std::binary_search(w[0].begin(), w[0].end(), 31));
  const Windows all = local_windows(ctx, g.lon, g.lat, 12, 1e4, Distance::GreatCircleSpdep, false);
  EXPECT_EQ(all[7].size(), g.lon.size());
}

// The nearest windows come straight from the search, with no table between:
// each is the point and its row of the neighbour table, in the table's order,
// for every distance choice, in both modes and on both sides of the k where
// the reference mode leaves spdep's search.
TEST(DsiLocal, NearestWindowsAreTheNeighbourTableRows) {
  const Grid g = grid();
  for (Distance distance : {Distance::GreatCircle, Distance::Albers3577, Distance::GreatCircleSpdep}) {
    for (int reference : {0, 1}) {
      for (int32_t m : {12, 600}) {
        SCOPED_TRACE(std::to_string(static_cast<int>(distance)) + " reference " + std::to_string(reference) +
                     " m " + std::to_string(m));
        Context ctx(4, reference, {});
        // A window counts the point itself and the table does not, hence m - 1 neighbours.
        const spatial::KnnResult table = knn_neighbors(ctx, g.lon, g.lat, m - 1, distance, reference == 1);
        const Windows w = local_windows(ctx, g.lon, g.lat, m, 0, distance, reference == 1);
        ASSERT_EQ(w.size(), g.lon.size());
        for (size_t i = 0; i < w.size(); ++i) {
          // The table is one flat array with m - 1 entries per point: for m = 12, point 2 owns
          // entries 22 to 32.
          std::vector<int32_t> want{static_cast<int32_t>(i)};
          want.insert(want.end(), table.index.begin() + static_cast<std::ptrdiff_t>(i * (m - 1)),
                      table.index.begin() + static_cast<std::ptrdiff_t>((i + 1) * (m - 1)));
          ASSERT_EQ(w[i], want) << "point " << i;
        }
      }
    }
  }
}

TEST(DsiLocal, WindowBudget) {
  const Grid g = grid(20, 15);
  const int64_t n = static_cast<int64_t>(g.lon.size());
  for (int reference : {0, 1}) {
    for (int threads : {1, 4}) {
      Context ctx(threads, reference, {});
      // The radius covers the whole grid, so 300 windows hold 300 points each, 90000 in all. A
      // budget of 89999 raises the error and one of 90000 is just enough, with the same outcome
      // for both modes and thread counts.
      EXPECT_TRUE(morvex::testing::raises(
          [&] { local_windows(ctx, g.lon, g.lat, 12, 1e4, Distance::GreatCircleSpdep, reference == 1, n * n - 1); },
          1, "The local windows would hold more than " + std::to_string(n * n - 1) +
                 " points in all; choose a smaller local_kappa_km (or local_n).",
          "局部窗口的点数总和将超过 " + std::to_string(n * n - 1) + "；请减小 local_kappa_km（或 local_n）。"));
      EXPECT_EQ(local_windows(ctx, g.lon, g.lat, 12, 1e4, Distance::GreatCircleSpdep, reference == 1, n * n).size(),
                static_cast<size_t>(n));
    }
  }
}

TEST(DsiLocal, LargeWindowsInBothModes) {
  const Grid g = grid(50, 30);
  Context fast(4, 0, {});
  Context ref(1, 1, {});
  const Windows a = local_windows(fast, g.lon, g.lat, 600, 0, Distance::GreatCircleSpdep, false);
  // Equality here includes the order within each window of 600, although the other run has four
  // threads and the fast mode.
  const Windows b = local_windows(ref, g.lon, g.lat, 600, 0, Distance::GreatCircleSpdep, true);
  EXPECT_EQ(a[0].size(), 600u);
  EXPECT_EQ(a, b);
}

// Hand-built windows over one shared neighbour graph: every point's neighbours
// are the points next to it on a ring of 12.
struct Ring {
  spatial::KnnResult nb;
  Strata zones;
  Windows windows;
};
Ring ring() {
  Ring r;
  r.nb.n = 12;
  r.nb.k = 2;
  for (int i = 0; i < 12; ++i) {
    // Adding 11 instead of subtracting 1 keeps the index from going negative: point 0 gets
    // neighbours 11 and 1.
    r.nb.index.push_back((i + 11) % 12);
    r.nb.index.push_back((i + 1) % 12);
  }
  r.nb.dist.assign(24, 1.0);
  r.zones.labels = {"1", "2", "3"};
  // Three zones of four consecutive points, with codes counted from 1.
  for (int i = 0; i < 12; ++i) r.zones.codes.push_back(i / 4 + 1);
  r.windows.assign(12, {});
  for (int i = 0; i < 12; ++i) {
    // Each window holds all 12 points, starting with its own, so the windows differ in order only
    // and every location sees the same data.
    for (int j = 0; j < 12; ++j) r.windows[static_cast<size_t>(i)].push_back((i + j) % 12);
  }
  return r;
}

TEST(DsiLocal, HandBuiltWindows) {
  const Ring g = ring();
  Context ctx(2, 0, {});
  // Smooth in space and in zones: both shares defined.
  const std::vector<double> y = {1, 2, 3, 4, 10, 11, 12, 13, 20, 21, 22, 23};
  // A constant response has no pattern to explain, so the shares are NA and not 0.
  std::vector<double> flat(12, 5.0);
  const LocalDsi f = local_dsi(ctx, flat, {flat}, g.nb, g.zones, g.windows)[0];
  for (size_t i = 0; i < 12; ++i) {
    EXPECT_TRUE(r::is_na(f.eta_a[i]) && r::is_na(f.eta_h[i]) && r::is_na(f.dsi[i]));
  }
  const std::vector<double> zeros(12, 0.0);
  // Residuals equal to the response explain nothing, and 1 - v / v is exactly 0. Residuals of zero
  // are constant and have no coefficient to compare with, so their shares are NA and not 1.
  const std::vector<LocalDsi> two = local_dsi(ctx, y, {y, zeros}, g.nb, g.zones, g.windows);
  const LocalDsi& same = two[0];
  const LocalDsi& perfect = two[1];
  for (size_t i = 0; i < 12; ++i) {
    EXPECT_EQ(same.eta_a[i], 0.0);
    EXPECT_EQ(same.eta_h[i], 0.0);
    EXPECT_EQ(same.dsi[i], 0.0);
    EXPECT_TRUE(r::is_na(perfect.eta_a[i]) && r::is_na(perfect.eta_h[i]) && r::is_na(perfect.dsi[i]));
  }
  // No autocorrelation to speak of (alternating values): p >= 0.05 leaves eta_a
  // NA while eta_h is there, and the local DSI is eta_h.
  const std::vector<double> alt = {1, 9, 1, 9, 1, 9, 5, 13, 5, 13, 5, 13};
  // The zone means of alt are 5, 7 and 9, so 32 of the total sum of squares of 240 lies between
  // zones, a ratio of about 0.13 and above the 0.05 limit. Halving the values leaves that ratio as
  // it is, so eta_h comes out near 0 but defined.
  std::vector<double> half(alt);
  for (double& v : half) v *= 0.5;
  const LocalDsi a = local_dsi(ctx, alt, {half}, g.nb, g.zones, g.windows)[0];
  for (size_t i = 0; i < 12; ++i) {
    EXPECT_TRUE(r::is_na(a.eta_a[i]));
    EXPECT_FALSE(std::isnan(a.eta_h[i]));
    EXPECT_EQ(a.dsi[i], a.eta_h[i]);
  }
}

TEST(DsiLocal, ThresholdsAreStrict) {
  // p has to be below 0.05, and the first call uses the double just under it. A count of 3 is too
  // few even with p at 0.
  EXPECT_TRUE(autocorrelation_counts(4, 0.049999999999999996));
  EXPECT_FALSE(autocorrelation_counts(4, 0.05));
  EXPECT_FALSE(autocorrelation_counts(3, 0.0));
  // The first argument is the divisor and must exceed 1e-8, or the share is NA.
  EXPECT_TRUE(r::is_na(share_a(1e-8, 0.0)));
  EXPECT_EQ(share_a(1.0000000000000002e-8, 0.0), 1.0);
  EXPECT_TRUE(r::is_na(share_a(0.5, r::na_real())));
  EXPECT_TRUE(r::is_na(share_a(r::na_real(), 0.1)));
  // 1 - (-0.25) / 0.5 = 1.5
  EXPECT_EQ(share_a(0.5, -0.25), 1.5);  // not clipped
  // Above 1 exactly where the errors' Moran's I is below 0 (what the guide
  // says a local DSI above 1 means); share_h, of q values, never exceeds 1.
  for (const double i_e : {-0.3, -1e-12, 0.0, 1e-12, 0.2}) {
    EXPECT_EQ(share_a(0.4, i_e) > 1, i_e < 0) << i_e;
    // A q value is not negative, hence the absolute value. With 0 the share is exactly 1, its
    // upper end.
    EXPECT_LE(share_h(0.4, std::fabs(i_e)), 1.0) << i_e;
  }
  // The limit itself does not count and neither does NA; the next double above 0.05 does.
  EXPECT_FALSE(heterogeneity_counts(0.05));
  EXPECT_FALSE(heterogeneity_counts(r::na_real()));
  EXPECT_TRUE(heterogeneity_counts(0.05000000000000001));
  // 1 - 0.5 / 0.4 = -0.25: residuals that differ more between zones than the response push the
  // share below 0, and it is not clipped.
  EXPECT_DOUBLE_EQ(share_h(0.4, 0.5), -0.25);
  EXPECT_TRUE(r::is_na(share_h(0.4, r::na_real())));
}

}  // namespace
}  // namespace morvex::methods::dsi

namespace morvex::methods::dsi {
namespace {

// Windows and shares of a radius run are the same bits for one and eight
// threads, the position maps passing between the pool's threads.
TEST(ConcurrencyDsiLocal, OneAndEightThreadsGiveTheSameBits) {
  const Grid g = grid(30, 20);
  const size_t n = g.lon.size();
  std::vector<double> y, e;
  Strata zones;
  zones.labels = {"1", "2", "3", "4"};
  for (size_t i = 0; i < n; ++i) {
    y.push_back(std::sin(g.lon[i] * 40) + std::cos(g.lat[i] * 30) + static_cast<double>(i % 7) * 0.1);
    // The residuals follow the response but are no exact multiple of it, which would leave both
    // shares at about 0.
    e.push_back(0.4 * y.back() + static_cast<double>(i % 3) * 0.05);
    zones.codes.push_back(static_cast<int32_t>(i % 4) + 1);
  }
  std::vector<LocalDsi> runs;
  std::vector<Windows> windows;
  for (int threads : {1, 8}) {
    Context ctx(threads, 0, {});
    const spatial::KnnResult nb = knn_neighbors(ctx, g.lon, g.lat, 8, Distance::GreatCircleSpdep, false);
    windows.push_back(local_windows(ctx, g.lon, g.lat, 20, 2.6, Distance::GreatCircleSpdep, false));
    // back() is the list just added, so each run uses the windows of its own thread count and the
    // comparison below spans the whole way from the search to the shares.
    runs.push_back(local_dsi(ctx, y, {e}, nb, zones, windows.back())[0]);
  }
  EXPECT_EQ(windows[0], windows[1]);
  EXPECT_EQ(bits(runs[0].eta_a), bits(runs[1].eta_a));
  EXPECT_EQ(bits(runs[0].eta_h), bits(runs[1].eta_h));
  EXPECT_EQ(bits(runs[0].dsi), bits(runs[1].dsi));
  // Two runs full of NA would also agree bit for bit; this makes sure that some location has a
  // value.
  EXPECT_GT(std::count_if(runs[0].dsi.begin(), runs[0].dsi.end(), [](double v) { return !std::isnan(v); }), 0);
}

}  // namespace
}  // namespace morvex::methods::dsi
