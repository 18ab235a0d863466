/*
 * Checks that the seeded samplers reproduce draws recorded from R, return distinct positions where
 * replacement is off, and leave the generator untouched when they return nothing or throw. The
 * larger tests run tables of cases in a loop, and each case gets a freshly seeded RngState, so its
 * draws do not depend on its place in the table. A wrong number of draws shows up in the state
 * itself, either by comparing its words before and after a call or by one further unif_rand
 * compared with R.
 */
#include "stats/sample.h"

#include <algorithm>
#include <cmath>
#include <limits>
#include <set>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "core/error.h"
#include "stats/na.h"

namespace morvex::r {
namespace {

using V = std::vector<int64_t>;

RngState seeded(int32_t seed) {
  RngState s;
  set_seed(s, seed);
  return s;
}

// Draws that must equal R's sample.int exactly (R 4.2.2, sample.kind "Rejection").
TEST(SampleTest, UniformDrawsEqualR) {
  // A size of -1 stands for an omitted size, so sample(10) returns all ten positions in drawn
  // order. For n = 2.7 the expected values stay at 1 and 2. The two 3e9 rows expect the same five
  // positions with and without replacement, since none of the five repeats and nothing has to be
  // drawn again.
  struct Case {
    const char* r_call;
    int32_t seed;
    double n;
    int64_t size;
    bool replace;
    V expected;
  };
  const Case cases[] = {
      {"set.seed(123); sample(10)", 123, 10, -1, false, {3, 10, 2, 8, 6, 9, 1, 7, 5, 4}},
      {"set.seed(42); sample(10)", 42, 10, -1, false, {1, 5, 10, 8, 2, 4, 6, 9, 7, 3}},
      {"set.seed(1); sample(5, 3, TRUE)", 1, 5, 3, true, {1, 4, 1}},
      {"set.seed(5); sample.int(2.7, 6, replace=TRUE)", 5, 2.7, 6, true, {2, 1, 1, 1, 1, 1}},
      {"set.seed(8); sample.int(5, 1)", 8, 5, 1, false, {4}},
      {"set.seed(8); sample.int(5, 1, replace=TRUE)", 8, 5, 1, true, {4}},
      // hashed draws (n above 1e7, size at most n/2)
      {"set.seed(9); sample.int(2e7, 5)", 9, 2e7, 5, false,
       {12191285, 17119035, 155276, 19922427, 1901100}},
      {"set.seed(8); sample.int(1e8, 5)", 8, 1e8, 5, false,
       {79079138, 38713356, 41348778, 82224382, 83891933}},
      {"set.seed(9); sample.int(3e9, 5)", 9, 3e9, 5, false,
       {104084742, 1905730131, 1586211632, 505217580, 1292992037}},
      {"set.seed(9); sample.int(3e9, 5, replace=TRUE)", 9, 3e9, 5, true,
       {104084742, 1905730131, 1586211632, 505217580, 1292992037}},
  };
  for (const auto& c : cases) {
    RngState s = seeded(c.seed);
    EXPECT_EQ(sample(s, c.n, c.size, c.replace), c.expected) << c.r_call;
  }
}

TEST(SampleTest, WeightedDrawsEqualR) {
  struct Case {
    const char* r_call;
    int32_t seed;
    int64_t size;
    bool replace;
    std::vector<double> prob;
    V expected;
  };
  // These hold 300 weights to reach the alias method. In mostly the 250 ones already exceed the
  // limit of 200, whatever the 50 weights of 0.001 count for.
  std::vector<double> rising(300), flat(300, 1.0), mostly(300, 1.0);
  for (int i = 0; i < 300; ++i) rising[static_cast<size_t>(i)] = (i + 1) / 300.0;
  for (int i = 250; i < 300; ++i) mostly[static_cast<size_t>(i)] = 0.001;
  const std::vector<double> five = {0.1, 0.5, 0.2, 0.15, 0.05};
  // Position 2 has weight zero and must not be drawn. The case without replacement asks for 3,
  // exactly the number of positive weights, so it takes every other position once.
  const std::vector<double> with_zero = {0.3, 0, 0.2, 0.5};
  const Case cases[] = {
      // fewer than 200 noticeable values: inversion over the descending order
      {"set.seed(7); sample.int(5, 3, TRUE, prob=c(0.1,0.5,0.2,0.15,0.05))", 7, 3, true, five,
       {5, 2, 2}},
      {"set.seed(77); sample.int(4, 6, TRUE, prob=c(0.3,0,0.2,0.5))", 77, 6, true, with_zero,
       {4, 1, 3, 3, 1, 4}},
      {"set.seed(8); sample.int(1, 3, TRUE, prob=2)", 8, 3, true, {2.0}, {1, 1, 1}},
      // more than 200: Walker's alias method
      {"set.seed(7); sample.int(300, 10, TRUE, prob=(1:300)/300)", 7, 10, true, rising,
       {298, 198, 271, 118, 168, 242, 268, 296, 287, 134}},
      {"set.seed(7); sample.int(300, 10, TRUE, prob=rep(1,300))", 7, 10, true, flat,
       {298, 103, 271, 118, 168, 59, 268, 296, 287, 134}},
      {"set.seed(8); sample.int(300, 12, TRUE, prob=c(rep(1,250), rep(0.001,50)))", 8, 12, true,
       mostly, {133, 79, 69, 181, 244, 128, 86, 153, 60, 236, 62, 118}},
      // without replacement
      {"set.seed(7); sample.int(5, 3, prob=c(0.1,0.5,0.2,0.15,0.05))", 7, 3, false, five,
       {5, 2, 3}},
      {"set.seed(77); sample.int(4, 3, prob=c(0.3,0,0.2,0.5))", 77, 3, false, with_zero,
       {4, 3, 1}},
  };
  for (const auto& c : cases) {
    RngState s = seeded(c.seed);
    // n is the length of the weights themselves, so the length check cannot reject a case here.
    EXPECT_EQ(sample_prob(s, static_cast<double>(c.prob.size()), c.size, c.replace, c.prob),
              c.expected)
        << c.r_call;
  }
}

TEST(SampleTest, HashedDrawsAreDistinctForLargePopulations) {
  RngState s = seeded(2);
  const V got = sample(s, 5e7, 20000, false);
  // Fatal, unlike the checks below, because the results of min_element and max_element are
  // dereferenced and need a non-empty vector.
  ASSERT_EQ(got.size(), 20000u);
  EXPECT_EQ(std::set<int64_t>(got.begin(), got.end()).size(), got.size());
  EXPECT_GE(*std::min_element(got.begin(), got.end()), 1);
  EXPECT_LE(*std::max_element(got.begin(), got.end()), 50000000);
}

TEST(SampleTest, HashedDrawsWithRepeatsEqualR) {
  // set.seed(6); x <- sample.int(10000010, 200000); sum(x); x[c(1, 1000, 199999, 200000)];
  // runif(1) -- about 2000 draws repeat an earlier one and are drawn again
  RngState s = seeded(6);
  // n lies just above 1e7 to take the hashed path. 200000 draws make about 2e10 pairs, and
  // dividing by n gives the 2000 or so repeats.
  const V x = sample(s, 10000010, 200000, false);
  ASSERT_EQ(x.size(), 200000u);
  int64_t total = 0;
  for (int64_t v : x) total += v;
  EXPECT_EQ(total, INT64_C(1000545280974));
  EXPECT_EQ(x[0], 3469322);
  EXPECT_EQ(x[999], 617045);
  EXPECT_EQ(x[199998], 8789853);
  EXPECT_EQ(x[199999], 6673671);
  // Sorting a copy brings equal values together, so adjacent_find reaching the end means that no
  // position came twice.
  V sorted = x;
  std::sort(sorted.begin(), sorted.end());
  EXPECT_EQ(std::adjacent_find(sorted.begin(), sorted.end()), sorted.end());
  EXPECT_EQ(unif_rand(s), 0.66592500591650605);  // no draw more or fewer than R
}

TEST(SampleTest, EmptyAndDegenerateSizes) {
  RngState s = seeded(3);
  const RngState before = s;
  EXPECT_TRUE(sample(s, 0, 0, false).empty());
  EXPECT_TRUE(sample(s, 0, -1, true).empty());
  EXPECT_TRUE(sample(s, 10, 0, false).empty());
  EXPECT_TRUE(sample_prob(s, 3, 0, true, std::vector<double>{1, 2, 3}).empty());
  // Must come before the next call, which does draw. With n = 0 a size of -1 becomes 0, so that
  // call is empty rather than an error.
  EXPECT_EQ(s.words, before.words);
  EXPECT_EQ(sample(s, 5, 6, true).size(), 6u);
}

TEST(SampleTest, ArgumentErrorsBeforeAnyDraw) {
  const std::string invalid_n = "sample(): invalid first argument (population size).";
  const std::string invalid_size = "sample(): invalid 'size' argument.";
  const std::string too_large =
      "sample(): cannot take a sample larger than the population when 'replace = FALSE'.";
  const std::string beyond =
      "sample() without replacement from more than 2^31 - 1 items is only supported for size "
      "<= n/2.";
  const std::string wrong_length = "sample(): incorrect number of probabilities.";
  const std::string not_finite = "sample(): NA in probability vector.";
  const std::string negative = "sample(): negative probability.";
  const std::string too_few = "sample(): too few positive probabilities.";
  const double nan = std::numeric_limits<double>::quiet_NaN();
  struct Case {
    double n;
    int64_t size;
    bool replace;
    bool weighted;
    std::vector<double> prob;
    std::string expected;
  };
  // Several rows break two rules and fix which one is reported. A size of -1 takes on n, so n = -1
  // or infinity is reported as a bad size, while n = -1 with size 3 is a bad n. Weights are judged
  // in order: NA before -1 gives the NA message, -1 before NaN the negative one. With n = 3e9 the
  // empty weights have the wrong length too, but n is reported first.
  const Case cases[] = {
      {nan, 3, false, false, {}, invalid_n},
      {0, 1, false, false, {}, invalid_n},
      {-1, -1, false, false, {}, invalid_size},
      {INFINITY, -1, true, false, {}, invalid_size},
      {-1, 3, false, false, {}, invalid_n},
      {4.6e15, 3, true, false, {}, invalid_n},
      {5, 6, false, false, {}, too_large},
      {3e9, INT64_C(2000000000), false, false, {}, beyond},
      {4, 2, true, true, {1, 1, 1}, wrong_length},
      {3, 2, true, true, {1, na_real(), -1}, not_finite},
      {3, 2, true, true, {1, INFINITY, 1}, not_finite},
      {3, 2, true, true, {1, -1, nan}, negative},
      {3, 2, true, true, {0, 0, 0}, too_few},
      {5, 5, false, true, {1, 1, 1, 0, 0}, too_few},
      {3, 4, false, true, {1, 1, 1}, too_large},
      {0, 1, true, true, {}, invalid_n},
      {3e9, 1, true, true, {}, invalid_n},
  };
  for (const auto& c : cases) {
    RngState s = seeded(4);
    const RngState before = s;
    try {
      if (c.weighted) {
        sample_prob(s, c.n, c.size, c.replace, c.prob);
      } else {
        sample(s, c.n, c.size, c.replace);
      }
      // Non-fatal, so the remaining cases still run.
      ADD_FAILURE() << "no error for " << c.expected;
    } catch (const Error& e) {
      EXPECT_EQ(e.code(), MORVEX_E_INVALID_PARAMS);
      EXPECT_EQ(e.en(), c.expected);
    }
    EXPECT_EQ(s.words, before.words);
  }
}

}  // namespace
}  // namespace morvex::r
