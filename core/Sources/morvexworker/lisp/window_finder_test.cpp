/*
 * Checks that the windows found through the neighbour index equal, in members and in order, those
 * read from the full matrix of symmetric distances. fast_windows builds one finder and queries it
 * from several threads; expect_same_windows compares its lists with windows_from_matrix and counts
 * how many points had too few neighbours within the radius. The data aim at the places where the
 * two could part: ties, radii on an exact distance, the antimeridian, tiny sets and unusable
 * radii. One test applies the same standard to ReferenceWindows, which may keep just part of its
 * windows.
 */
#include "lisp/window_finder.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <limits>
#include <random>
#include <string>
#include <vector>

#include "core/context.h"
#include "core/error.h"
#include "core/thread_pool.h"
#include "lisp/reference_matrices.h"
#include "lisp/space.h"
#include "lisp/test_data.h"

namespace morvex::methods::lisp {
namespace {

constexpr int32_t kMinWindow = 10;

// The finder borrows lon and lat, so it must not outlive them; here it ends with the function, and
// the returned lists own their data.
std::vector<std::vector<int32_t>> fast_windows(const std::vector<double>& lon,
                                               const std::vector<double>& lat, double radius,
                                               int32_t k) {
  Context ctx(8, 0, {});
  const WindowFinderHandle finder = make_window_finder(lon, lat, ctx);
  // Sized before the threads start, so the outer vector never reallocates under them. A task
  // writes just the lists of its own index range, which is why no lock is needed.
  std::vector<std::vector<int32_t>> windows(lon.size());
  parallel_for(ctx, static_cast<int64_t>(lon.size()), 8, [&](int64_t begin, int64_t end) {
    for (int64_t i = begin; i < end; ++i) {
      local_window(*finder, i, radius, k, windows[static_cast<size_t>(i)]);
    }
  });
  return windows;
}

struct Counts {
  size_t short_windows = 0;  // fell back to the nearest points
};

Counts expect_same_windows(const std::vector<double>& lon, const std::vector<double>& lat,
                           double radius, int32_t k, const std::string& what) {
  const auto matrix = geographic_distance_matrix(lon, lat, nullptr);
  const auto expected =
      windows_from_matrix(matrix, static_cast<int64_t>(lon.size()), radius, k, nullptr);
  const auto got = fast_windows(lon, lat, radius, k);
  Counts counts;
  for (size_t i = 0; i < lon.size(); ++i) {
    // Vector equality covers the order too: ascending index for a window within the radius,
    // ascending distance with ties by index for one that fell back.
    EXPECT_EQ(got[i], expected[i]) << what << ", point " << i;
    size_t within = 0;
    // Row i of the matrix starts at i * n, and the point itself counts through its distance of 0.
    // With a negative or NaN radius the comparison is false throughout, so such windows count as
    // short.
    for (size_t j = 0; j < lon.size(); ++j) within += radius >= matrix[i * lon.size() + j] ? 1 : 0;
    if (within < static_cast<size_t>(k)) ++counts.short_windows;
  }
  return counts;
}

TEST(ReferenceWindows, RowsGiveTheMatrixWindowsWhateverIsKept) {
  // The reference mode keeps the first windows up to a budget of entries and
  // measures the rest again from their row: none kept, some, all.
  const auto m = test_data::meuse();
  const auto g = test_data::lonlat_across_antimeridian(400, 3);
  struct Case {
    std::string name;
    const std::vector<double>* lon;
    const std::vector<double>* lat;
    double kappa;
  };
  const std::vector<Case> cases = {
      {"meuse, short windows", &m.lon, &m.lat, 0.35},
      {"meuse, wide windows", &m.lon, &m.lat, 2.0},
      {"across the antimeridian", &g.x, &g.y, 300.0},
  };
  for (const Case& c : cases) {
    const auto n = static_cast<int64_t>(c.lon->size());
    const auto matrix = geographic_distance_matrix(*c.lon, *c.lat, nullptr);
    const auto expected = windows_from_matrix(matrix, n, c.kappa, kMinWindow, nullptr);
    size_t total = 0;
    for (const auto& w : expected) total += w.size();
    // The third budget equals the number of entries exactly, so it tests that a budget just large
    // enough keeps the last window too.
    for (size_t budget : {size_t{0}, total / 2, total, ReferenceWindows::kDefaultKeptEntries}) {
      ReferenceWindows windows(*c.lon, *c.lat, c.kappa, kMinWindow, budget);
      // Besides choosing what to keep, keep returns the largest distance, which must equal the
      // matrix maximum exactly.
      EXPECT_EQ(windows.keep(nullptr), *std::max_element(matrix.begin(), matrix.end()))
          << c.name << ", budget " << budget;
      EXPECT_EQ(windows.kept_windows() == n, budget >= total) << c.name << ", budget " << budget;
      // With half the entries some windows must be kept and some not, so the loop below meets both
      // kinds in one object.
      if (budget == total / 2) {
        EXPECT_GT(windows.kept_windows(), 0) << c.name;
      }
      std::vector<int32_t> scratch;
      for (int64_t i = 0; i < n; ++i) {
        // The span may refer to scratch, which the next call reuses, so it is copied into a vector
        // before the comparison.
        const std::span<const int32_t> w = windows.of(i, scratch);
        EXPECT_EQ(std::vector<int32_t>(w.begin(), w.end()), expected[static_cast<size_t>(i)])
            << c.name << ", budget " << budget << ", point " << i;
      }
    }
  }
}

TEST(LocalWindow, MeuseWithSomeShortWindows) {
  const auto m = test_data::meuse();
  const Counts c = expect_same_windows(m.lon, m.lat, 0.35, kMinWindow, "meuse");
  // Together the two bounds show that some points took the fallback to the nearest points and
  // others the plain radius search, so both branches of local_window ran.
  EXPECT_GT(c.short_windows, 0u);
  EXPECT_LT(c.short_windows, m.lon.size());
}

TEST(LocalWindow, HeavyDuplicatesTieAtTheLastDistance) {
  // 2,000 points on a coarse lattice of 0.01 degrees: ties everywhere.
  std::mt19937_64 gen(9);
  // 15 * 15 = 225 cells for 2,000 points, about nine to a cell, so many cells hold fewer than the
  // 12 points asked for and the fallback has to choose among equal distances by index.
  std::uniform_int_distribution<int> cell(0, 14);
  std::vector<double> lon, lat;
  for (int i = 0; i < 2000; ++i) {
    lon.push_back(116.0 + 0.01 * cell(gen));
    lat.push_back(39.5 + 0.01 * cell(gen));
  }
  // A lattice step is about 1.1 km north and 0.86 km east here. Radii 0 and 0.5 therefore reach a
  // point's own cell alone, while 1.2 adds its four direct neighbours but not the diagonal ones,
  // at about 1.4 km.
  for (double radius : {0.0, 0.5, 1.2}) {
    expect_same_windows(lon, lat, radius, 12, "duplicates, radius " + std::to_string(radius));
  }
}

TEST(LocalWindow, SmallSetsRadiusZeroAndBadRadii) {
  const auto m = test_data::meuse();
  const std::vector<double> lon5(m.lon.begin(), m.lon.begin() + 5);
  const std::vector<double> lat5(m.lat.begin(), m.lat.begin() + 5);
  // The first point repeated: a radius of 0 holds the duplicates.
  std::vector<double> lon = m.lon, lat = m.lat;
  // Eleven copies and the original make 12 points at distance 0, above the minimum of 10, so a
  // radius of 0 is enough for them while points without such copies fall back. The copies go at
  // the end, so the original keeps index 0 and comes first.
  for (int r = 0; r < 11; ++r) {
    lon.push_back(m.lon[0]);
    lat.push_back(m.lat[0]);
  }
  const double nan = std::numeric_limits<double>::quiet_NaN();
  struct Case {
    std::string name;
    const std::vector<double>* lon;
    const std::vector<double>* lat;
    double radius;
  };
  const std::vector<Case> cases = {
      {"n below k", &lon5, &lat5, 100.0},
      {"n below k, radius 0", &lon5, &lat5, 0.0},
      {"radius 0 with duplicates", &lon, &lat, 0.0},
      {"negative radius", &lon, &lat, -1.0},
      {"NaN radius", &lon, &lat, nan},
  };
  for (const auto& c : cases) expect_same_windows(*c.lon, *c.lat, c.radius, kMinWindow, c.name);

  const auto five = fast_windows(lon5, lat5, 100.0, kMinWindow);
  // The minimum of 10 can't be met by five points, so the window is capped at the whole set.
  EXPECT_EQ(five[0].size(), 5u);
  const auto dup = fast_windows(lon, lat, 0.0, kMinWindow);
  EXPECT_EQ(dup[0].size(), 12u);  // the point and its eleven copies
  EXPECT_EQ(dup[0].front(), 0);
}

TEST(LocalWindow, WideWindowsDecidedNearTheirRadius) {
  // Windows of several hundred points at the equator, at 60 degrees north and
  // across the antimeridian, with radii on exact pair distances: most members
  // are taken on their chord alone, those near the radius are measured.
  std::mt19937_64 gen(31);
  std::uniform_real_distribution<double> u(0.0, 1.0);
  struct Region {
    std::string name;
    double lon0, lat0, width, height;
  };
  for (const Region& region : {Region{"equator", 30.0, -2.0, 4.0, 4.0},
                               Region{"60 north", 10.0, 58.0, 6.0, 4.0},
                               Region{"antimeridian", 177.0, -20.0, 6.0, 4.0}}) {
    std::vector<double> lon, lat;
    for (int i = 0; i < 1200; ++i) {
      double x = region.lon0 + region.width * u(gen);
      // 177 + 6 reaches 183 degrees, which becomes -177, so neighbours on the ground can have
      // longitudes of opposite sign.
      if (x > 180.0) x -= 360.0;
      lon.push_back(x);
      lat.push_back(region.lat0 + region.height * u(gen));
    }
    const double radius = symmetric_gcdist(lon[0], lat[0], lon[1], lat[1]);
    // The first radius is the distance from point 0 to point 1, so <= must admit that pair. The
    // next smaller double must leave it out, which fails if a distance near the radius is
    // estimated instead of measured.
    for (double r : {radius, std::nextafter(radius, 0.0), 150.0}) {
      expect_same_windows(lon, lat, r, kMinWindow, region.name + ", radius " + std::to_string(r));
    }
    size_t members = 0;
    for (const auto& w : fast_windows(lon, lat, 150.0, kMinWindow)) members += w.size();
    // An average above 200 members, 240,000 in total, shows that 150 km gives wide windows rather
    // than the fallback of 10 points.
    EXPECT_GT(members, 200u * lon.size()) << region.name;
  }
}

TEST(LocalWindow, CancelledBuildAndFreeingNull) {
  free_window_finder(nullptr);
  const auto p = test_data::lonlat_across_antimeridian(50000, 3);
  auto ctx = test_data::cancelled_context(2);
  EXPECT_THROW(make_window_finder(p.x, p.y, *ctx), Cancelled);
  const auto m = test_data::meuse();
  // The matrix is built without a context, so the exception has to come from cutting the windows.
  EXPECT_THROW(windows_from_matrix(geographic_distance_matrix(m.lon, m.lat, nullptr),
                                   static_cast<int64_t>(m.lon.size()), 1.0, 10, ctx.get()),
               Cancelled);
}

}  // namespace
}  // namespace morvex::methods::lisp
