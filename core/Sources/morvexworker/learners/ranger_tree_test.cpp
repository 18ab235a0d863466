// ranger trees grown by hand on small data, the forest's configuration and
// the regression forest's aggregation.
#include <gtest/gtest.h>

#include <cmath>
#include <memory>
#include <sstream>
#include <random>
#include <stdexcept>
#include <string>
#include <vector>

#include "learners/ranger_forest.h"
#include "learners/ranger_tree.h"

namespace ranger {
namespace {

using morvex::forest::DataMorvex;

// The settings a tree points at, with the worker's values unless changed.
struct Grower {
  // TreeRegression::init receives the raw data pointer and the addresses of the vectors below, so
  // a Grower has to stay alive and in place for as long as a tree it grew is used.
  std::unique_ptr<DataMorvex> data;
  std::vector<uint32_t> minNodeSize{1};
  std::vector<uint32_t> minBucket{1};
  std::vector<double> fraction{1.0};
  // One in-bag count per row when a test fills it. A list of ones puts each row in the root
  // exactly once, which makes node sums and means computable by hand. Left empty, the tree draws
  // its own sample from the seed.
  std::vector<uint64_t> manual;
  std::vector<uint64_t> always;
  std::vector<double> none;
  bool withReplacement = true;
  bool memorySaving = false;
  uint32_t maxDepth = 0;
  uint32_t splitRule = 1;
  uint32_t mtry = 1;

  Grower(std::vector<double> x, std::vector<double> y, uint64_t cols) {
    // The row count is read before y is moved from on the next line.
    const uint64_t rows = y.size();
    data = std::make_unique<DataMorvex>(std::move(x), std::move(y), rows, cols);
    // Columns start out ordered. Tests on categorical predictors overwrite this flag after
    // construction and before grow().
    data->isOrdered.assign(cols, true);
    data->buildValueIndex();
  }
  std::unique_ptr<TreeRegression> grow(uint32_t seed, std::vector<std::pair<uint64_t, double>>* decreases = nullptr) {
    auto tree = std::make_unique<TreeRegression>();
    tree->init(data.get(), mtry, data->numRows, seed, &always, &none, 1, &minNodeSize, &minBucket, withReplacement,
               memorySaving, splitRule, &none, &manual, false, &fraction, 0.5, 0.1, 1.0, false, 1, maxDepth, &none,
               false, nullptr, true);
    // Has to be set between init() and grow(), because the splits made while growing are what fill
    // the list. With the default null pointer no list is attached.
    tree->importanceList = decreases;
    // One importance slot per column. The buffer lives only for the duration of grow(), and the
    // tests read decreases through importanceList instead.
    std::vector<double> importance(data->numCols, 0.0);
    tree->grow(&importance);
    return tree;
  }
};

TEST(RangerTree, TwoSamplesSplitHalfway) {
  Grower s({1, 2}, {0, 10}, 1);
  s.manual = {1, 1};
  std::vector<std::pair<uint64_t, double>> decreases;
  const auto tree = s.grow(3, &decreases);
  EXPECT_EQ(tree->getSplitValues()[0], 1.5);
  EXPECT_EQ(tree->getNodeSplitStats()[0], 100);  // 0^2/1 + 10^2/1
  ASSERT_EQ(decreases.size(), 1u);
  EXPECT_EQ(decreases[0].first, 0u);
  EXPECT_EQ(decreases[0].second, 50);  // 100 - 10^2 / 2
  // The first index picks the side (0 left, 1 right) and the second the parent node, so the root's
  // children are nodes 1 and 2.
  EXPECT_EQ(tree->getChildNodes()[0][0], 1u);
  EXPECT_EQ(tree->getChildNodes()[1][0], 2u);
  EXPECT_EQ(tree->getSplitValues()[1], 0);  // leaf values
  EXPECT_EQ(tree->getSplitValues()[2], 10);
}

TEST(RangerTree, MidpointRoundingToTheLargerValueKeepsTheSmaller) {
  // The largest double under 1. The exact midpoint with 1 is 1 - 2^-54, which lies halfway between
  // the two neighbours and rounds to the even one, 1. A threshold of 1 would send both samples
  // left and leave the right child empty, so the smaller value has to be kept.
  const double below = 1 - 0x1p-53;
  // Both split searches have to apply the same rounding rule, so the case runs once with each
  // setting.
  for (bool memorySaving : {false, true}) {
    Grower s({below, 1}, {0, 10}, 1);
    s.manual = {1, 1};
    s.memorySaving = memorySaving;
    const auto tree = s.grow(3);
    EXPECT_EQ(tree->getSplitValues()[0], below) << memorySaving;
    // The sample at 1 went right.
    std::vector<double> values{below, 1};
    DataMorvex probe(values, {0, 0}, 2, 1);
    probe.isOrdered.assign(1, true);
    tree->predict(&probe, false);
    // Row 0 equals the split value itself and still lands in node 1: equality goes left, and only
    // larger values go right.
    EXPECT_EQ(tree->getTerminalNodes()[0], 1u);
    EXPECT_EQ(tree->getTerminalNodes()[1], 2u);
  }
}

TEST(RangerTree, StoppingRules) {
  // Five samples with minBucket 3: 5 < 6, so no split is searched.
  Grower bucket({1, 2, 3, 4, 5}, {1, 2, 3, 4, 50}, 1);
  // Six is twice minBucket, the fewest samples that can fill two children of three each.
  bucket.manual = {1, 1, 1, 1, 1};
  bucket.minBucket = {3};
  auto tree = bucket.grow(1);
  EXPECT_EQ(tree->getNumNodes(), 1u);
  EXPECT_EQ(tree->getSplitValues()[0], 12);  // the mean
  // A node of minNodeSize samples is a leaf even when its responses differ.
  Grower size({1, 2, 3, 4, 5}, {1, 2, 3, 4, 50}, 1);
  size.manual = {1, 1, 1, 1, 1};
  // minBucket stays at 1 here, so a split would be possible by child size and the node size rule
  // alone makes the root a leaf.
  size.minNodeSize = {5};
  EXPECT_EQ(size.grow(1)->getNumNodes(), 1u);
  // Pure responses: a leaf without a search.
  Grower pure({1, 2, 3}, {1, 1, 1}, 1);
  pure.manual = {1, 1, 1};
  tree = pure.grow(1);
  EXPECT_EQ(tree->getNumNodes(), 1u);
  EXPECT_EQ(tree->getSplitValues()[0], 1);
  // Depth limits.
  std::vector<double> x, y;
  for (int i = 0; i < 40; ++i) {
    x.push_back(i);
    // The squares modulo 17 rise and fall along x (0, 1, 4, 9, 16, 8, 2, ...), so a few splits
    // cannot make the nodes pure and the depth limit is what ends the growth.
    y.push_back(i * i % 17);
  }
  for (uint32_t depth : {1u, 2u}) {
    Grower deep(x, y, 1);
    deep.maxDepth = depth;
    const auto t = deep.grow(5);
    // A binary tree of depth d has at most 2^(d+1) - 1 nodes: 3 for depth 1 and 7 for depth 2. The
    // bound is not an equality because a branch may stop earlier.
    EXPECT_LE(t->getNumNodes(), depth == 1 ? 3u : 7u);
    // Guards against a limit that is off by one and leaves just the root, which would satisfy the
    // upper bound as well.
    EXPECT_GT(t->getNumNodes(), 1u);
  }
}

TEST(RangerTree, ValueIndexAndValueListGiveTheSameTree) {
  std::vector<double> x, y;
  for (int i = 0; i < 300; ++i) {
    x.push_back(std::fmod(i * 0.618, 1.0));
    // Only seven distinct values over 300 rows, so this column brings heavy ties, while its two
    // neighbours are nearly continuous. Both kinds have to come out the same in the two searches.
    x.push_back(static_cast<double>(i % 7));
    x.push_back(std::fmod(i * 0.37, 3.0));
  }
  std::vector<double> cm(900);  // column-major
  for (int i = 0; i < 300; ++i) {
    // Cell (i, j) moves from i * 3 + j to j * 300 + i; row 2 of column 1, for example, goes from
    // index 7 to index 302.
    for (int j = 0; j < 3; ++j) cm[j * 300 + i] = x[i * 3 + j];
    // The response depends on columns 0 and 1 only, leaving the third as noise that can still be
    // drawn as a candidate.
    y.push_back(std::sin(cm[i] * 6) + cm[300 + i] * 0.3);
  }
  Grower a(cm, y, 3), b(cm, y, 3);
  // Two of the three columns are candidates at a node, so the trees agree only if both searches
  // also leave the generator in the same state from node to node.
  a.mtry = b.mtry = 2;
  a.minNodeSize = b.minNodeSize = {5};
  b.memorySaving = true;
  const auto ta = a.grow(11);
  const auto tb = b.grow(11);
  // The comparison is exact, with no tolerance: the two searches must arrive at bit-identical
  // thresholds, not merely close ones.
  EXPECT_EQ(ta->getSplitValues(), tb->getSplitValues());
  EXPECT_EQ(ta->getSplitVariables(), tb->getSplitVariables());
  // Makes sure the equalities above compare a tree of some size and not two bare roots.
  EXPECT_GT(ta->getNumNodes(), 20u);
}

TEST(RangerTree, UnorderedLevelsTryEveryRightHandSet) {
  struct Case {
    std::vector<double> y;
    // Level k is bit k - 1 of the set sent right. Isolating level 3 is expected as its complement
    // {1, 2}, coded 1 + 2 = 3 and not 4, so a partition and its mirror image count as one
    // candidate.
    double set;
  };
  // Levels 1, 2, 3 with two samples each: sets {1} (1), {2} (2), {1, 2} (3).
  const Case cases[] = {{{10, 10, 0, 0, 0, 0}, 1}, {{0, 0, 10, 10, 0, 0}, 2}, {{0, 0, 0, 0, 10, 10}, 3}};
  for (const Case& c : cases) {
    Grower s({1, 1, 2, 2, 3, 3}, c.y, 1);
    s.data->isOrdered.assign(1, false);
    s.manual = {1, 1, 1, 1, 1, 1};
    const auto tree = s.grow(2);
    // For an unordered column the split value slot holds the bit set, stored as a double, instead
    // of a threshold.
    EXPECT_EQ(tree->getSplitValues()[0], c.set);
  }
}

TEST(RangerTree, LevelCodesOutsideTheSetNeverShift) {
  Grower s({1, 1, 2, 2, 3, 3}, {0, 0, 10, 10, 0, 0}, 1);
  s.data->isOrdered.assign(1, false);
  s.manual = {1, 1, 1, 1, 1, 1};
  const auto tree = s.grow(2);
  // An ASSERT, because the routing expected below only follows if the root's set is exactly level
  // 2.
  ASSERT_EQ(tree->getSplitValues()[0], 2);  // level 2 goes right
  // Codes 0, 65, 1e30 and -3 name no bit of the set: they go left, and no
  // shift past bit 63 happens on the way.
  DataMorvex probe({0, 65, 1e30, -3, 2}, {0, 0, 0, 0, 0}, 5, 1);
  // The probe is a separate DataMorvex with flags of its own, so marking the Grower's data as
  // unordered does not reach it.
  probe.isOrdered.assign(1, false);
  tree->predict(&probe, false);
  const uint64_t left = tree->getChildNodes()[0][0];
  const uint64_t right = tree->getChildNodes()[1][0];
  EXPECT_EQ(tree->getTerminalNodes(), (std::vector<uint64_t>{left, left, left, left, right}));
}

// Exposes a tree's node ranges so that a leaf value can be asked directly.
class PoissonTree : public TreeRegression {
 public:
  // Fills the inherited fields by hand, without init() or grow(), to give leafValue() a finished
  // three-node tree. The data pointer is kept as it is, so the data has to outlive the tree.
  PoissonTree(const Data* d, std::vector<uint64_t> samples) {
    data = d;
    splitRule = 8;
    poissonTau = 1.0;
    sampleIDs = std::move(samples);
    // Node 0 has children 1 and 2; a child index of 0 marks a leaf, which is unambiguous because
    // the root is nobody's child.
    childNodes = {{1, 0, 0}, {2, 0, 0}};
    // Half-open ranges into sampleIDs: the root covers positions 0 to 3, node 1 covers 0 and 1,
    // node 2 covers 2 and 3.
    nodeStart = {0, 0, 2};
    nodeEnd = {4, 2, 4};
  }
};

TEST(RangerTree, PoissonLeafValueIsSmoothedTowardsItsParent) {
  DataMorvex d({1, 2, 3, 4}, {0, 0, 2, 6}, 4, 1);
  const PoissonTree tree(&d, {0, 1, 2, 3});
  // Left child sums to 0: parent mean 2, n = 2: a = 4 / 5, value 0.8 x 0 + 2 x 0.2.
  EXPECT_DOUBLE_EQ(tree.leafValue(1), 0.4);
  // The right child sums to 2 + 6 = 8, which is not zero, so its plain mean of 4 is returned
  // without smoothing.
  EXPECT_EQ(tree.leafValue(2), 4);
}

TEST(RangerTree, SamplingWithoutReplacementLeavesTheGenerator) {
  Grower s({1, 2, 3, 4, 5, 6, 6, 5, 4, 3, 2, 1}, {1, 2, 3, 4, 5, 6}, 2);
  // With a fraction of 1 every row is taken, so drawing the sample has to consume no generator
  // output. The test shows this by comparing later draws with those of a tree that never sampled.
  s.withReplacement = false;
  s.minNodeSize = {100};  // the root is a leaf: one candidate draw in all
  const auto grown = s.grow(9);
  TreeRegression fresh;
  fresh.init(s.data.get(), 1, 6, 9, &s.always, &s.none, 1, &s.minNodeSize, &s.minBucket, false, false, 1, &s.none,
             &s.manual, false, &s.fraction, 0.5, 0.1, 1.0, false, 1, 0, &s.none, false, nullptr, false);
  // Matches the one candidate draw made at the root of the grown tree. Without it the two
  // sequences would be offset by a draw.
  fresh.drawCandidateVariables();
  std::vector<uint64_t> next_fresh;
  // One draw out of two columns agrees by chance half the time; ten in a row make an accidental
  // match unlikely.
  for (int i = 0; i < 10; ++i) {
    for (uint64_t v : fresh.drawCandidateVariables()) next_fresh.push_back(v);
  }
  std::vector<uint64_t> next_grown;
  for (int i = 0; i < 10; ++i) {
    for (uint64_t v : grown->drawCandidateVariables()) next_grown.push_back(v);
  }
  EXPECT_EQ(next_grown, next_fresh);
  // All six rows are in the bag, so none is left over.
  EXPECT_EQ(grown->getNumOobSamples(), 0u);
}

std::unique_ptr<DataMorvex> small_data(uint64_t rows, uint64_t cols) {
  std::vector<double> x(rows * cols), y(rows);
  // Values cycle through 0 to 12 and responses through 0 to 4. The configuration tests rely on
  // both: the zeros break the positive integer rule for levels, and responses above 1 break the
  // beta rule.
  for (uint64_t i = 0; i < rows * cols; ++i) x[i] = static_cast<double>(i % 13);
  for (uint64_t i = 0; i < rows; ++i) y[i] = static_cast<double>(i % 5);
  return std::make_unique<DataMorvex>(x, y, rows, cols);
}

TEST(RangerForest, DefaultsSeedsAndMtry) {
  ForestRegression f;
  EXPECT_EQ(f.numTrees, 500u);
  EXPECT_EQ(f.mtry, 0u);
  EXPECT_EQ(f.sampleFraction, std::vector<double>{1.0});
  EXPECT_TRUE(f.withReplacement);
  EXPECT_EQ(f.splitRule, 1u);
  EXPECT_TRUE(std::isnan(f.overallPredictionError));
  // 5489 is the standard's default seed for this engine, so equal first outputs show that
  // constructing a forest neither seeds nor advances the generator.
  std::mt19937_64 standard(5489u);
  EXPECT_EQ(f.generator(), standard());

  const struct {
    uint64_t vars;
    uint32_t mtry;
  } defaults[] = {{1, 1}, {3, 1}, {4, 2}, {15, 3}, {16, 4}, {17, 4}};
  // The default mtry is the square root of the column count rounded down; 15, 16 and 17 sit around
  // a perfect square to catch rounding up or to nearest.
  for (const auto& d : defaults) {
    ForestRegression forest;
    ForestOptions o;
    o.seed = 1;
    forest.initWithData(small_data(10, d.vars), o);
    EXPECT_EQ(forest.mtry, d.mtry) << d.vars;
    EXPECT_EQ(forest.minNodeSize, std::vector<uint32_t>{5});
    EXPECT_EQ(forest.minBucket, std::vector<uint32_t>{1});
  }
  ForestRegression seven;
  ForestOptions o;
  o.seed = 7;
  seven.initWithData(small_data(10, 2), o);
  // Tree i gets (i + 1) times the forest seed, so tree 0 uses the seed itself.
  EXPECT_EQ(seven.treeSeed(0), 7u);
  EXPECT_EQ(seven.treeSeed(1), 14u);
  EXPECT_EQ(seven.treeSeed(2), 21u);
  ForestRegression big;
  o.seed = 3000000000u;
  big.initWithData(small_data(10, 2), o);
  // The product is reduced modulo 2^32: 2 x 3000000000 = 6000000000 wraps to 1705032704.
  EXPECT_EQ(big.treeSeed(1), static_cast<uint32_t>(6000000000ull - 4294967296ull));
  ForestRegression threads;
  o.numThreads = 0;
  threads.initWithData(small_data(10, 2), o);
  EXPECT_GE(threads.numThreads, 1u);
}

TEST(RangerForest, ConfigurationErrors) {
  // Applies one change to otherwise valid options and returns the error text, or an empty text
  // when the configuration is accepted. Only std::runtime_error is caught; another exception type
  // would fail the test.
  auto with = [](auto change, uint64_t rows = 10, uint64_t cols = 3) -> std::string {
    ForestRegression f;
    ForestOptions o;
    o.seed = 1;
    change(o);
    try {
      f.initWithData(small_data(rows, cols), o);
    } catch (const std::runtime_error& e) {
      return e.what();
    }
    return "";
  };
  EXPECT_EQ(with([](ForestOptions& o) { o.mtry = 3; }), "");
  EXPECT_EQ(with([](ForestOptions& o) { o.mtry = 4; }), "mtry can not be larger than number of variables in data.");
  // Half of a single row truncates to zero samples, while the full fraction on the next line keeps
  // the one row.
  EXPECT_EQ(with([](ForestOptions& o) { o.sampleFraction = {0.5}; }, 1), "sample_fraction too small, no observations sampled.");
  EXPECT_EQ(with([](ForestOptions& o) { o.sampleFraction = {1.0}; }, 1), "");
  EXPECT_EQ(with([](ForestOptions& o) { o.caseWeights = {1, 2}; }), "Number of case weights not equal to number of samples.");
  EXPECT_EQ(with([](ForestOptions& o) { o.regularizationFactors = {0.5, 0.5}; }),
            "Use 1 or p (the number of predictor variables) regularization factors.");
  EXPECT_EQ(with([](ForestOptions& o) { o.regularizationFactors = {0.5}; }, 10, 1), "");
  EXPECT_EQ(with([](ForestOptions& o) {
              // Two drawn plus two fixed candidates make 4, one more than the 3 columns.
              o.mtry = 2;
              o.alwaysSplitVariableNames = {"x1", "x2"};
            }),
            "Number of variables to be always considered for splitting plus mtry cannot be larger than number of "
            "independent variables.");
  // Names are matched case-sensitively: the columns are called x1, x2 and so on.
  EXPECT_EQ(with([](ForestOptions& o) { o.alwaysSplitVariableNames = {"X1"}; }), "Variable X1 not found.");
  EXPECT_EQ(with([](ForestOptions& o) { o.splitSelectWeights = {{1, 1, 1}, {1, 1, 1}}; }),
            "Size of split select weights not equal to 1 or number of trees.");
  EXPECT_EQ(with([](ForestOptions& o) { o.splitSelectWeights = {{1, 1}}; }),
            "Number of split select weights not equal to number of independent variables.");
  EXPECT_EQ(with([](ForestOptions& o) { o.splitSelectWeights = {{0, 1, 1.0000001}}; }),
            "One or more split select weights not in range [0,1].");
  // Both ends of the range are allowed. The zero also passes the check on zeros, since mtry
  // defaults to 1 for three columns and two weights remain positive.
  EXPECT_EQ(with([](ForestOptions& o) { o.splitSelectWeights = {{0, 1, 0.5}}; }), "");
  EXPECT_EQ(with([](ForestOptions& o) {
              o.mtry = 2;
              o.splitSelectWeights = {{0, 0, 1}};
            }),
            "Too many zeros in split select weights. Need at least mtry variables to split at.");
  EXPECT_EQ(with([](ForestOptions& o) { o.unorderedVariableNames = {"x2"}; }),
            "Not all values in unordered categorical variable x2 are positive integers.");
  EXPECT_EQ(with([](ForestOptions& o) { o.splitRule = 8; }), "");
  // Responses 0 .. 4: outside the beta rule's [0, 1].
  EXPECT_EQ(with([](ForestOptions& o) { o.splitRule = 6; }),
            "Beta splitrule applicable to regression data with outcome between 0 and 1 only.");
  const std::string poisson =
      "Poisson splitrule applicable to regression data with non-positive outcome (y>=0 and sum(y)>0) only.";
  // Each response vector breaks one half of the condition: the first has no negative value but
  // sums to 0, the second sums to 1 but contains -1.
  for (const std::vector<double>& y : {std::vector<double>{0, 0, 0}, std::vector<double>{0, -1, 2}}) {
    ForestRegression f;
    ForestOptions o;
    o.seed = 1;
    o.splitRule = 8;
    try {
      f.initWithData(std::make_unique<DataMorvex>(std::vector<double>{1, 2, 3}, y, 3, 1), o);
      // Reached only if the configuration is accepted; without it a missing exception would pass
      // unnoticed.
      ADD_FAILURE();
    } catch (const std::runtime_error& e) {
      EXPECT_EQ(std::string(e.what()), poisson);
    }
  }
}

TEST(RangerForest, RegressionAggregation) {
  ForestRegression f;
  ForestOptions o;
  o.seed = 4;
  o.numTrees = 3;
  f.initWithData(small_data(30, 2), o);
  f.createTrees();
  ASSERT_EQ(f.trees.size(), 3u);
  // Drives the trees by hand in the order the aggregation needs: init, grow, then predict for each
  // tree, since combineTreePredictions() reads the trees' own predictions.
  for (uint64_t i = 0; i < 3; ++i) {
    f.trees[i]->init(f.data.get(), f.mtry, f.numSamples, f.treeSeed(i), &f.alwaysSplitVariables,
                     &f.splitSelectWeights[0], 0, &f.minNodeSize, &f.minBucket, true, false, 1, &f.caseWeights,
                     &f.manualInbag[0], false, &f.sampleFraction, 0.5, 0.1, 1.0, false, 1, 0,
                     &f.regularizationFactors, false, nullptr, false);
    std::vector<double> imp(2, 0.0);
    f.trees[i]->grow(&imp);
    f.trees[i]->predict(f.data.get(), false);
  }
  // The storage has to exist before the per-row calls write into it.
  f.reservePredictions();
  for (uint64_t s = 0; s < 30; ++s) f.combineTreePredictions(s);
  double expected = 0;
  for (uint64_t t = 0; t < 3; ++t) expected += f.treePrediction(t, 7);
  EXPECT_DOUBLE_EQ(f.predictions[0][0][7], expected / 3);
  // A second prediction pass, now restricted to out-of-bag rows, which measureOobError() needs. It
  // comes after the check on the combined means, which rest on predictions for all rows.
  for (auto& tree : f.trees) tree->predict(f.data.get(), true);
  f.measureOobError();
  EXPECT_TRUE(f.overallPredictionError >= 0 || std::isnan(f.overallPredictionError));
  std::ostringstream out;
  f.verboseOut = &out;
  f.describeTreeType();
  EXPECT_EQ(out.str(), "Tree type:                         Regression\n");
}

}  // namespace
}  // namespace ranger
