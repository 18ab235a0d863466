/*
 * Checks the largest-distance search against a plain double loop over the pairs and against
 * hand-worked answers, with exact equality rather than a tolerance. Most cases build a Set and
 * pass it through run with one thread and with eight, so a result that depends on how work is
 * split shows up. Sizes are picked around kAllPairsLimit, so that both the all-pairs path and the
 * pruned path are exercised.
 */
#include "lisp/max_distance.h"

#include <gtest/gtest.h>

#include <atomic>
#include <cstring>
#include <limits>
#include <string>
#include <vector>

#include "core/context.h"
#include "core/error.h"
#include "lisp/test_data.h"

namespace morvex::methods::lisp {
namespace {

// x and y must have equal length. Planar coordinates are in metres while the distances come out in
// kilometres: offsets of 3000 and 4000 give 5.0.
struct Set {
  std::string name;
  std::vector<double> x, y;
  Space space;
};

// Pairs with a NaN distance drop out because d > best is false for them. The cost is quadratic:
// 5000 points take about 12.5 million distances.
double brute_force(const Set& s) {
  double best = 0.0;
  for (size_t i = 0; i < s.x.size(); ++i) {
    for (size_t j = i + 1; j < s.x.size(); ++j) {
      const double d = pair_distance_km(s.space, s.x, s.y, static_cast<int64_t>(i),
                                        static_cast<int64_t>(j));
      if (d > best) best = d;
    }
  }
  return best;
}

double run(const Set& s, int threads) {
  Context ctx(threads, 0, {});
  return max_dist_fast(ctx, s.x, s.y, s.space);
}

// The Part's set on which the sweeps find only 20 km.
Set adversarial() {
  // The pair on the y axis is 20200 m apart, the one on the x axis 20000 m, hence the expected
  // 20.2.
  Set s{"adversarial", {-10000.0, 10000.0, 0.0, 0.0}, {0.0, 0.0, 10100.0, -10100.0}, Space::planar};
  std::mt19937_64 gen(5);
  std::uniform_real_distribution<double> u(-700.0, 700.0);
  // With the four outer points this makes 3004, just past kAllPairsLimit. The added points stay
  // within 700 m of the origin on each axis, too near to end a longer pair.
  for (int i = 0; i < 3000; ++i) {
    s.x.push_back(u(gen));
    s.y.push_back(u(gen));
  }
  return s;
}

Set repeated(int n, Space space) {
  return {"one place " + std::to_string(n), std::vector<double>(static_cast<size_t>(n), 5.5),
          std::vector<double>(static_cast<size_t>(n), 51.25), space};
}

TEST(MaxDistance, SmallSetsAndOnePlace) {
  struct Case {
    Set set;
    double expected;
  };
  const Set two{"two", {5.0, 6.0}, {50.0, 51.0}, Space::geographic};
  const std::vector<Case> cases = {
      {{"empty", {}, {}, Space::geographic}, 0.0},
      {{"one", {3.0}, {4.0}, Space::planar}, 0.0},
      {two, symmetric_gcdist(5.0, 50.0, 6.0, 51.0)},
      {{"two planar", {0.0, 3000.0}, {0.0, 4000.0}, Space::planar}, 5.0},
      {repeated(100, Space::geographic), 0.0},
      {repeated(4000, Space::geographic), 0.0},
      {repeated(4000, Space::planar), 0.0},
      // Any value but 0 is planar.
      {{"space 7", {0.0, 3000.0}, {0.0, 4000.0}, static_cast<Space>(7)}, 5.0},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(run(c.set, 1), c.expected) << c.set.name;
    EXPECT_EQ(run(c.set, 8), c.expected) << c.set.name;
  }
}

TEST(MaxDistance, AdversarialSetFindsThePairTheSweepsMiss) {
  const Set s = adversarial();
  EXPECT_EQ(run(s, 1), 20.2);
  EXPECT_EQ(run(s, 8), 20.2);
}

TEST(MaxDistance, PrunedPathEqualsBruteForceToTheLastBit) {
  const auto geo = test_data::lonlat_across_antimeridian(5000, 11);
  const auto planar = test_data::clustered_planar(5000, 12);
  const std::vector<Set> sets = {{"antimeridian and pole", geo.x, geo.y, Space::geographic},
                                 {"clustered planar", planar.x, planar.y, Space::planar}};
  for (const auto& s : sets) {
    const double expected = brute_force(s);
    EXPECT_GT(expected, 0.0) << s.name;
    EXPECT_EQ(run(s, 1), expected) << s.name;
    EXPECT_EQ(run(s, 8), expected) << s.name;
    Context ctx(8, 0, {});
    // Equality alone would also hold if no point were discarded; a count below 5000 shows that the
    // box tests removed some.
    EXPECT_LT(max_dist_candidates(ctx, s.x, s.y, s.space), 5000) << s.name;
  }
}

TEST(MaxDistance, MissingPlanarCoordinatesNeverMakeTheMaximum) {
  // 500 points take the all-pairs path, 4000 the pruned one.
  for (int n : {500, 4000}) {
    const auto p = test_data::clustered_planar(n, 17);
    Set s{"missing, n = " + std::to_string(n), p.x, p.y, Space::planar};
    const double nan = std::numeric_limits<double>::quiet_NaN();
    // Even indices lose x and odd ones y, so points with just one missing coordinate of either
    // kind occur.
    for (size_t i = 0; i < s.x.size(); i += 97) (i % 2 == 0 ? s.x : s.y)[i] = nan;
    const double expected = brute_force(s);
    EXPECT_GT(expected, 0.0) << s.name;
    EXPECT_EQ(run(s, 1), expected) << s.name;
    EXPECT_EQ(run(s, 8), expected) << s.name;
  }
}

TEST(MaxDistance, GeographicDistanceIsSymmetricToTheBit) {
  const auto p = test_data::lonlat_across_antimeridian(400, 3);
  for (size_t i = 0; i + 1 < p.x.size(); ++i) {
    const double pq = symmetric_gcdist(p.x[i], p.y[i], p.x[i + 1], p.y[i + 1]);
    const double qp = symmetric_gcdist(p.x[i + 1], p.y[i + 1], p.x[i], p.y[i]);
    // Comparing bytes also tells 0.0 from -0.0, which == treats as equal.
    ASSERT_EQ(std::memcmp(&pq, &qp, sizeof pq), 0) << i;
  }
}

TEST(MaxDistance, CancelledContextStopsBothPaths) {
  const auto big = test_data::clustered_planar(5000, 1);
  const std::vector<double> sx(big.x.begin(), big.x.begin() + 500);
  const std::vector<double> sy(big.y.begin(), big.y.begin() + 500);
  // The null entry stands for the 500-point prefix in sx and sy, which is below the all-pairs
  // limit.
  for (const auto* set : {&big, static_cast<const test_data::Points*>(nullptr)}) {
    auto ctx = test_data::cancelled_context(4);
    EXPECT_THROW(set ? max_dist_fast(*ctx, set->x, set->y, Space::planar)
                     : max_dist_fast(*ctx, sx, sy, Space::planar),
                 Cancelled);
  }
}

}  // namespace
}  // namespace morvex::methods::lisp
