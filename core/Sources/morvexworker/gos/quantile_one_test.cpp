#include "gos/quantile_one.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <random>
#include <vector>

#include "gos/similarity.h"
#include "gos/test_fixture.h"
#include "stats/na.h"
#include "stats/quantile.h"

namespace morvex::methods::gos {
namespace {

using D = std::vector<double>;

TEST(GosQuantileOne, EqualsRQuantileOnTiedValues) {
  // Few distinct values, so neighbours at the ζ levels and at 1 - κ are often
  // equal (never interpolated) and sometimes not.
  std::mt19937_64 g(42);
  const D kappas = {0.01, 0.03, 0.05, 0.08, 0.2, 1.0 / 3.0, 1};
  D probs(kZetaLevels.begin(), kZetaLevels.end());
  for (double k : kappas) probs.push_back(1 - k);
  probs.push_back(0);
  for (size_t n : {1u, 2u, 3u, 7u, 10u, 11u, 100u, 101u, 999u}) {
    for (int levels : {2, 5, 1000}) {
      std::uniform_int_distribution<int> pick(0, levels - 1);
      D values(n);
      for (double& v : values) v = pick(g) / static_cast<double>(levels) + 0.125;
      const D expected = r::quantile(values, probs, false);
      for (size_t i = 0; i < probs.size(); ++i) {
        D scratch = values;
        EXPECT_TRUE(testing::same_bits({quantile_one(scratch, probs[i])}, {expected[i]}))
            << "n " << n << ", levels " << levels << ", prob " << probs[i];
      }
    }
  }
}

TEST(GosQuantileOne, ClampsAndEmpty) {
  D empty;
  EXPECT_TRUE(r::is_na(quantile_one(empty, 0.5)));
  D v = {3, 1, 2};
  EXPECT_EQ(quantile_one(v, -0.5), 1);
  EXPECT_EQ(quantile_one(v, 7), 3);
}


// One plan over all κ thresholds of a row against one selection per
// threshold: ties, repeats, unsorted and clamped probabilities, tiny counts.
TEST(GosQuantilePlan, EqualsOneSelectionPerProbability) {
  std::mt19937_64 g(7);
  D kappa_grid;
  for (int i = 1; i <= 20; ++i) kappa_grid.push_back(1 - 0.05 * i);  // 1 - κ for κ = 0.05 .. 1
  const std::vector<D> prob_lists = {
      kappa_grid,
      {0.5},
      {0, 1},
      {0.9, 0.1, 0.9, 0.5, 0.1},            // unsorted, repeated
      {-0.5, 2, 0.999, 0.001, 0.3333333},   // clamped
      {0.25, 0.26, 0.27, 0.28, 0.75, 0.76}, // neighbouring positions
  };
  for (size_t n : {1u, 2u, 3u, 7u, 20u, 21u, 100u, 1001u}) {
    for (int levels : {2, 5, 0}) {  // 0: continuous values
      std::uniform_int_distribution<int> pick(0, std::max(levels - 1, 0));
      std::uniform_real_distribution<double> u(0, 1);
      D values(n);
      for (double& v : values) v = levels > 0 ? pick(g) / static_cast<double>(levels) : u(g);
      for (const D& probs : prob_lists) {
        const QuantilePlan plan(static_cast<int64_t>(n), probs);
        D scratch = values;
        D got(probs.size());
        plan.evaluate(scratch, got);
        D want;
        for (double p : probs) {
          D copy = values;
          want.push_back(quantile_one(copy, p));
        }
        EXPECT_TRUE(testing::same_bits(got, want)) << "n " << n << ", levels " << levels << ", first prob " << probs[0];
        // Evaluated again on its own reordering: the plan keeps nothing of a row.
        D again(probs.size());
        plan.evaluate(scratch, again);
        EXPECT_TRUE(testing::same_bits(again, want));
      }
    }
  }
  D empty;
  D out(2);
  QuantilePlan(0, D{0.5, 1}).evaluate(empty, out);
  EXPECT_TRUE(r::is_na(out[0]) && r::is_na(out[1]));
}

}  // namespace
}  // namespace morvex::methods::gos
