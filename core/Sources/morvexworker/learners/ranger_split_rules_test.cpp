// The extra-trees, maxstat, beta and poisson split rules on small nodes, and
// the maxstat statistics they use.
#include <gtest/gtest.h>

#include <cmath>
#include <memory>
#include <vector>

#include "learners/ranger_data.h"
#include "learners/ranger_maxstat.h"
#include "learners/ranger_tree.h"
#include "learners/ranger_utility.h"

namespace ranger {
namespace {

using morvex::forest::DataMorvex;

// A tree whose generator a test can follow.
class OpenTree : public TreeRegression {
 public:
  // Hands out a reference, so draws made by a test advance the tree's own stream.
  std::mt19937_64& gen() { return generator; }
};

// Holds the data and all the option vectors whose addresses init stores in the tree, so it has to
// outlive the growth of each tree made from it.
struct RuleTree {
  std::unique_ptr<DataMorvex> data;
  std::vector<uint32_t> minNodeSize{1};
  std::vector<uint32_t> minBucket{1};
  std::vector<double> fraction{1.0};
  std::vector<uint64_t> manual;
  std::vector<uint64_t> always;
  std::vector<double> none;
  uint32_t splitRule = 1;
  uint32_t mtry = 1;
  uint32_t numRandomSplits = 1;
  double alpha = 0.5;
  double minprop = 0.1;
  bool memorySaving = false;

  RuleTree(std::vector<double> x, std::vector<double> y, uint64_t cols) {
    const uint64_t rows = y.size();
    data = std::make_unique<DataMorvex>(std::move(x), std::move(y), rows, cols);
    data->isOrdered.assign(cols, true);
    data->buildValueIndex();
    // One copy of each row goes in the bag, so a tree sees the whole data set and the expected
    // splits can be worked out by hand.
    manual.assign(rows, 1);
  }
  std::unique_ptr<OpenTree> make(uint32_t seed) {
    auto tree = std::make_unique<OpenTree>();
    // Empty case weights and a single sample fraction lead grow to the manual in-bag counts. The
    // last argument turns on node statistics, which getNodeSplitStats needs.
    tree->init(data.get(), mtry, data->numRows, seed, &always, &none, 1, &minNodeSize, &minBucket, true,
               memorySaving, splitRule, &none, &manual, false, &fraction, alpha, minprop, 1.0, false,
               numRandomSplits, 0, &none, false, nullptr, true);
    return tree;
  }
  std::unique_ptr<OpenTree> grow(uint32_t seed) {
    auto tree = make(seed);
    std::vector<double> importance(data->numCols, 0.0);
    tree->grow(&importance);
    return tree;
  }
};

TEST(RangerMaxstat, AverageRanksShareTies) {
  // The two 3s occupy ranks 2 and 3 and each gets their mean, 2.5.
  EXPECT_EQ(averageRanks({3, 1, 3}), (std::vector<double>{2.5, 1, 2.5}));
  EXPECT_EQ(averageRanks({4, 4, 4, 1}), (std::vector<double>{3, 3, 3, 1}));
  EXPECT_EQ(averageRanks({}), std::vector<double>{});
}

TEST(RangerMaxstat, BenjaminiHochbergEqualsR) {
  // p.adjust(c(0.01, 0.04, 0.03, 0.04, 0.5, 0.002, 0.2), "BH") in R 4.2.2.
  const std::vector<double> expected{0.035000000000000003, 0.055999999999999994, 0.055999999999999994,
                                     0.055999999999999994, 0.5, 0.014, 0.23333333333333336};
  // The third smallest, 0.03, gives 0.03 * 7 / 3 = 0.07 by itself but is lowered to 0.04 * 7 / 5 =
  // 0.056, the value of the greater p-values after it.
  const std::vector<double> actual = benjaminiHochberg({0.01, 0.04, 0.03, 0.04, 0.5, 0.002, 0.2});
  ASSERT_EQ(actual.size(), expected.size());
  for (size_t i = 0; i < expected.size(); ++i) EXPECT_NEAR(actual[i], expected[i], 1e-15) << i;
  EXPECT_TRUE(benjaminiHochberg({}).empty());
}

TEST(RangerMaxstat, Lausen92TakesTheProportionsOfEachCall) {
  // R: b <- 2.5; dnorm(b) * (b - 1/b) * log((1-m)^2 / m^2) + 4 * dnorm(b) / b for m = 0.1, 0.2.
  const double first = lausen92PValue(2.5, 0.1, 0.9);
  const double second = lausen92PValue(2.5, 0.2, 0.8);
  EXPECT_NEAR(first, 0.18980245389200387, 1e-15);
  EXPECT_NEAR(second, 0.13010269415355574, 1e-15);
  // Repeating the first call after one with other proportions shows that the result depends on the
  // arguments alone.
  EXPECT_EQ(lausen92PValue(2.5, 0.1, 0.9), first);
  EXPECT_EQ(lausen92PValue(0.99, 0.1, 0.9), 1);
  EXPECT_EQ(lausen92PValue(40, 0.1, 0.9), 0);
}

TEST(RangerMaxstat, CutAndCountsOnASmallNode) {
  // Scores 1..6 against x with a tie: the cut between the two groups of
  // scores is the strongest; the walk ends before the all-left cut.
  const std::vector<double> x{1, 2, 2, 3, 4, 5};
  const std::vector<double> scores{1, 2, 3, 10, 11, 12};
  const std::vector<uint64_t> order = Data::orderIndices(x, false);
  double statistic = 0;
  double cut = 0;
  maxstatCut(scores, x, order, statistic, cut, 0.1, 0.9);
  EXPECT_EQ(cut, 2.5);
  // i = 3: |6 - 39 * 3 / 6| / sqrt(c * 9 / 30), c the sum of squared deviations.
  const double c = 125.5;
  // The mean score is 6.5, so c = 2 * (5.5^2 + 4.5^2 + 3.5^2) = 125.5.
  EXPECT_NEAR(statistic, 13.5 / std::sqrt(c * 9 / 30), 1e-14);
  // One count per distinct value: the tied 2s move the count from 1 straight to 3, and the last
  // entry is the cut with all rows left.
  EXPECT_EQ(countLeftOfCuts(x, order), (std::vector<uint64_t>{1, 3, 4, 5, 6}));

  const std::vector<double> constant{7, 7, 7};
  double s2 = 0;
  double c2 = 0;
  // A constant column offers no cut, and both outputs are set to -1 over the zeros they held.
  maxstatCut({1, 2, 3}, constant, Data::orderIndices(constant, false), s2, c2, 0.1, 0.9);
  EXPECT_EQ(s2, -1);
  EXPECT_EQ(c2, -1);
}

TEST(RangerSplitRules, PoissonChoosesTheBestDevianceCut) {
  RuleTree s({1, 2, 3, 4}, {0, 0, 4, 4}, 1);
  s.splitRule = 8;
  const auto tree = s.grow(1);
  EXPECT_EQ(tree->getSplitValues()[0], 2.5);
  // Scores of 1.5, 2.5, 3.5: 8 log(8/3), 8 log 4, 4 log(4/3) + 4 log 4.
  EXPECT_DOUBLE_EQ(tree->getNodeSplitStats()[0], 8 * std::log(4.0));
  EXPECT_GT(8 * std::log(4.0), 8 * std::log(8.0 / 3));
  EXPECT_GT(8 * std::log(4.0), 4 * std::log(4.0 / 3) + 4 * std::log(4.0));
}

TEST(RangerSplitRules, ExtraTreesDrawOneThresholdPerVaryingOrderedCandidate) {
  for (bool memorySaving : {false, true}) {
    // Column 0 is constant in the root, column 1 runs 1 .. 2.
    RuleTree s({5, 5, 1, 2}, {0, 10}, 2);
    s.splitRule = 5;
    s.mtry = 2;
    // The two passes cover the scan's local arrays and its preallocated buckets, which must give
    // the same split.
    s.memorySaving = memorySaving;
    // Shares the seed of the tree grown below but is never grown itself; the test makes its draws
    // by hand in the order grow does: shuffle, candidates, one threshold.
    auto follow = s.make(9);
    // The tree first shuffles its manual in-bag samples.
    std::vector<uint64_t> inbag{0, 1};
    standardShuffle(inbag, follow->gen());
    const std::vector<uint64_t> candidates = follow->drawCandidateVariables();
    const double u = uniformUnit(follow->gen());
    const auto tree = s.grow(9);
    EXPECT_EQ(tree->getSplitVariables()[0], 1u);
    // Column 1 has minimum 1 and range 1. If the constant column 0 also drew a number, u would no
    // longer match whenever column 0 is scanned first.
    EXPECT_EQ(tree->getSplitValues()[0], std::fma(1.0, u, 1.0));
    EXPECT_EQ(candidates.size(), 2u);
  }
}

TEST(RangerSplitRules, ExtraTreesOnAnUnorderedVariableUnderMemorySaving) {
  // Levels 1..3; the forest builds the index for this combination.
  RuleTree s({1, 2, 3, 1, 2, 3, 1, 2}, {0, 5, 9, 0, 5, 9, 1, 4}, 1);
  s.data->isOrdered.assign(1, false);
  s.splitRule = 5;
  s.memorySaving = true;
  s.numRandomSplits = 4;
  const auto tree = s.grow(3);
  ASSERT_GT(tree->getNumNodes(), 1u);
  const double set = tree->getSplitValues()[0];
  // The split value is a bit mask held in a double, so it must be whole; levels 1 to 3 use bits 0
  // to 2 and together make 7.
  EXPECT_EQ(set, std::floor(set));
  EXPECT_GT(set, 0);
  EXPECT_LT(set, 7);  // never all three levels
}

TEST(RangerSplitRules, MaxstatLeafWhenNoAdjustedPValueReachesAlpha) {
  const std::vector<double> x{1, 2, 3, 4, 5, 6, 7, 8, 9, 10};
  const std::vector<double> y{3, 1, 4, 1, 5, 9, 2, 6, 5, 3};
  RuleTree weak(x, y, 1);
  weak.splitRule = 4;
  weak.alpha = 0.01;
  const auto leaf = weak.grow(1);
  EXPECT_EQ(leaf->getNumNodes(), 1u);
  // The leaf holds the mean of the ten responses, 39 / 10.
  EXPECT_DOUBLE_EQ(leaf->getSplitValues()[0], 3.9);

  RuleTree strong(x, {1, 1, 2, 1, 2, 9, 9, 8, 9, 9}, 1);
  strong.splitRule = 4;
  strong.alpha = 0.5;
  const auto split = strong.grow(1);
  ASSERT_GT(split->getNumNodes(), 1u);
  // The responses jump between x = 5 and x = 6, and the cut is the midpoint.
  EXPECT_EQ(split->getSplitValues()[0], 5.5);
}

TEST(RangerSplitRules, BetaSkipsAThresholdWithAZeroVarianceSide) {
  // Only the middle threshold leaves two samples on each side.
  RuleTree flat({1, 2, 3, 4}, {0.5, 0.5, 0.2, 0.8}, 1);
  flat.splitRule = 6;
  // At 2.5 the left responses are both 0.5 and have no variance, and the outer thresholds leave a
  // single row on one side, so the root stays a leaf.
  EXPECT_EQ(flat.grow(1)->getNumNodes(), 1u);

  RuleTree spread({1, 2, 3, 4}, {0.4, 0.6, 0.2, 0.8}, 1);
  spread.splitRule = 6;
  const auto tree = spread.grow(1);
  ASSERT_GT(tree->getNumNodes(), 1u);
  EXPECT_EQ(tree->getSplitValues()[0], 2.5);
}

TEST(RangerUtility, BetaLogLikelihoodClampsAndMatchesR) {
  // R: dbeta(0.3, 2, 3, log = TRUE), a mean of 0.4 with precision 5.
  EXPECT_NEAR(betaLogLikelihood(0.3, 0.4, 5), 0.56758395758459956, 1e-14);
  // Responses of exactly 0 or 1 would put the logarithm of 0 into the density; the result has to
  // stay finite all the same.
  EXPECT_TRUE(std::isfinite(betaLogLikelihood(0, 0.4, 5)));
  EXPECT_TRUE(std::isfinite(betaLogLikelihood(1, 1, 0)));
}

}  // namespace
}  // namespace ranger
