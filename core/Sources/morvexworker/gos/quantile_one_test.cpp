#include "gos/quantile_one.h"

#include <gtest/gtest.h>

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

}  // namespace
}  // namespace morvex::methods::gos
