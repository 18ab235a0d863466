// randomForest against R: the trees, OOB predictions, errors and predictions
// of seeded forests, and the grower's other modes.
#include <gtest/gtest.h>

#include <bit>
#include <cmath>
#include <limits>
#include <string>
#include <vector>

#include "learners/random_forest.h"
#include "learners/random_forest_fixture.h"
#include "learners/rf_runtime.h"
#include "stats/na.h"
#include "stats/rng.h"
#include "stats/summary.h"

namespace morvex::r {
namespace {

using namespace rf_fixture;

// R's randomForest sums in double as the core does, with the same fused
// products only where both fuse; 1e-12 relative is far below any changed tree.
::testing::AssertionResult near_all(const std::vector<double>& expected, const double* actual, size_t n,
                                    double rel = 1e-12) {
  // Reads n entries from both sides without checking their lengths, so callers must pass an n that
  // both can supply.
  for (size_t i = 0; i < n; ++i) {
    const double e = expected[i];
    const double a = actual[i];
    // Rows without an out-of-bag prediction are NaN on both sides and count as equal.
    if (std::isnan(e) && std::isnan(a)) continue;
    // The comparison is negated so that NaN on one side fails: a comparison with NaN is false. The
    // tolerance is relative above magnitude 1 and absolute below it: 2e-10 for an expected 200,
    // 1e-12 for an expected 0.01.
    if (!(std::fabs(e - a) <= rel * std::max(1.0, std::fabs(e)))) {
      return ::testing::AssertionFailure() << "entry " << i << ": expected " << e << " got " << a;
    }
  }
  return ::testing::AssertionSuccess();
}

// The expected node arrays are packed tree after tree with no gaps, unlike the fit's blocks of
// fixed length, so the two need separate indexes.
struct ForestCase {
  const char* name;
  const std::vector<double>& x;
  const std::vector<double>& y;
  int32_t seed, ntree, mtry;
  const std::vector<int32_t>& size;
  const std::vector<int32_t>& status;
  const std::vector<int32_t>& left;
  const std::vector<int32_t>& right;
  const std::vector<int32_t>& var;
  const std::vector<double>& split;
  const std::vector<double>& node_pred;
  const std::vector<double>& oob;
  const std::vector<double>& mse;
  std::vector<double> xnew;
  const std::vector<double>& predict;
};

// Keeps the column-major layout, with n as the stride of the source: the first 2 rows of the 3 x 2
// matrix 1, 2, 3, 4, 5, 6 are 1, 2, 4, 5.
std::vector<double> first_rows(const std::vector<double>& x, int64_t n, int64_t p, int64_t rows) {
  std::vector<double> out;
  for (int64_t j = 0; j < p; ++j) {
    for (int64_t i = 0; i < rows; ++i) out.push_back(x[static_cast<size_t>(j * n + i)]);
  }
  return out;
}

TEST(RandomForest, SeededForestsEqualR) {
  const ForestCase cases[] = {
      {"continuous", kX1, kY1, 17, 10, 2, kContTreeSize, kContStatus, kContLeft, kContRight, kContVar, kContSplit,
       kContNodePred, kContOob, kContMse, kXnew1, kContPredict},
      {"tied", kX2, kY2, 23, 10, 3, kTiedTreeSize, kTiedStatus, kTiedLeft, kTiedRight, kTiedVar, kTiedSplit,
       kTiedNodePred, kTiedOob, kTiedMse, first_rows(kX2, 300, 6, 20), kTiedPredict},
  };
  for (const ForestCase& c : cases) {
    SCOPED_TRACE(c.name);
    const RandomForestFit fit = randomForest(c.x, c.y, 300, 6, c.ntree, c.mtry, 5, c.seed, std::nullopt);
    // Stops the test on a mismatch, because the sizes drive the indexing of everything compared
    // below.
    ASSERT_EQ(fit.tree_size, c.size);
    EXPECT_EQ(fit.nodes_per_tree, 601);
    // Runs on through the packed arrays while base jumps by whole blocks. If tree 0 had 90 nodes,
    // the root of tree 1 would be at 90 in the expected arrays and at 601 in the fit.
    size_t at = 0;
    for (int32_t t = 0; t < c.ntree; ++t) {
      const size_t base = static_cast<size_t>(t) * 601;
      for (int32_t k = 0; k < c.size[t]; ++k, ++at) {
        // Structure has to match exactly, and a mismatch ends the test, since one different split
        // changes the nodes that follow it. Split points and node values get the tolerance
        // instead.
        ASSERT_EQ(fit.node_status[base + k], c.status[at]) << "tree " << t << " node " << k;
        ASSERT_EQ(fit.left_child[base + k], c.left[at]) << "tree " << t << " node " << k;
        ASSERT_EQ(fit.right_child[base + k], c.right[at]) << "tree " << t << " node " << k;
        ASSERT_EQ(fit.split_var[base + k], c.var[at]) << "tree " << t << " node " << k;
      }
      // The inner loop has left at just past this tree, so its slice runs from at - size to at.
      EXPECT_TRUE(near_all(std::vector<double>(c.split.begin() + static_cast<long>(at - c.size[t]),
                                               c.split.begin() + static_cast<long>(at)),
                           fit.split_value.data() + base, static_cast<size_t>(c.size[t])));
      EXPECT_TRUE(near_all(std::vector<double>(c.node_pred.begin() + static_cast<long>(at - c.size[t]),
                                               c.node_pred.begin() + static_cast<long>(at)),
                           fit.node_value.data() + base, static_cast<size_t>(c.size[t])));
    }
    EXPECT_TRUE(near_all(c.oob, fit.oob_prediction.data(), 300));
    EXPECT_TRUE(near_all(c.mse, fit.oob_mse.data(), static_cast<size_t>(c.ntree)));
    // The new rows come as one flat matrix of 6 predictors, so their number follows from its
    // length.
    const int64_t rows = static_cast<int64_t>(c.xnew.size() / 6);
    const std::vector<double> pred = predict_randomForest(fit, c.xnew, rows);
    EXPECT_TRUE(near_all(c.predict, pred.data(), pred.size()));
  }
}

}  // namespace
}  // namespace morvex::r

namespace morvex::r {
namespace {

using namespace rf_fixture;

// The grower on the first 40 rows and 4 predictors, every mode switchable.
struct Modes {
  // Kept as int32_t rather than bool because run passes the addresses of these switches straight
  // to the grower.
  int32_t importance = 0, casewise = 0, proximity = 0, oob_prox = 0, bias = 0, test = 0;
  // outputs
  std::vector<double> oob, imp, local, sd, prox, mse, test_pred, test_prox, test_err;
  double coef[2] = {0, 0};
  std::vector<int32_t> oob_counts;

  // Does by hand what randomForest does around the grower: case-major copies, centring, installing
  // the callback and adding the centre back. That reaches the modes randomForest keeps switched
  // off. The 81 slots are 2 * 40 + 1.
  void run() {
    const int32_t n = 40, p = 4, m = 10, ntree = 5, mtry = 2, nodesize = 5, slots = 81;
    std::vector<double> x(static_cast<size_t>(n * p)), xt(static_cast<size_t>(m * p)), y(n), yt(m);
    for (int32_t i = 0; i < n; ++i) {
      y[i] = kY1[i];
      // The fixture is column-major with 300 rows, so row 2 of predictor 3 comes from kX1[3 * 300
      // + 2], element 902, and lands at x[2 * 4 + 3].
      for (int32_t j = 0; j < p; ++j) x[i * p + j] = kX1[j * 300 + i];
    }
    // Test rows are fixture rows 40 to 49, directly after the training rows, so the two sets do
    // not overlap.
    for (int32_t i = 0; i < m; ++i) {
      yt[i] = kY1[40 + i];
      for (int32_t j = 0; j < p; ++j) xt[i * p + j] = kX1[j * 300 + 40 + i];
    }
    double centre = 0;
    for (double v : y) centre += v;
    centre = mean(y, false);
    for (double& v : y) v -= centre;
    // Test responses are shifted by the training mean, not their own, because the trees predict on
    // the scale centred by that mean.
    for (double& v : yt) v -= centre;
    const std::vector<double> weights(n, 1.0);
    std::vector<int32_t> categories(p, 1), sizes(ntree), status(ntree * slots), left(ntree * slots),
        right(ntree * slots), var(ntree * slots), in_bag(n * ntree);
    std::vector<double> value(ntree * slots), split(ntree * slots);
    oob.assign(n, 0);
    // Outputs have their full size whichever modes are on: 8 for importance, 160 for the casewise
    // matrix, 1600 for proximity and 500 for test proximity. Starting from zero also matters for
    // sd, which the grower adds to without clearing.
    imp.assign(2 * p, 0);
    local.assign(p * n, 0);
    sd.assign(p, 0);
    prox.assign(n * n, 0);
    mse.assign(ntree, 0);
    test_pred.assign(m, 0);
    test_prox.assign(m * (n + m), 0);
    test_err.assign(ntree, 0);
    oob_counts.assign(n, 0);
    const int32_t zero = 0, one = 1, dims[2] = {n, p}, flags[3] = {importance, casewise, 1}, keep[2] = {1, 0};
    // Falls back to 1 when no test set is used; the grower reads the count but then touches no
    // test array.
    const int32_t test_rows = test ? m : 1;
    // The address of test is passed twice, as the test flag and as the labelled flag, so a test
    // set here comes with its responses and gets an error per tree.
    RfGrowArgs a{x.data(),    y.data(),     &zero,       weights.data(), dims,         &n,          &nodesize,
                 &slots,      &ntree,       &mtry,       flags,          categories.data(), &one,   &zero,
                 &proximity,  &oob_prox,    &bias,       oob.data(),     imp.data(),   local.data(), sd.data(),
                 prox.data(), sizes.data(), status.data(), left.data(),  right.data(), value.data(), var.data(),
                 split.data(), mse.data(),  keep,        &one,           &test,        xt.data(),   &test_rows,
                 yt.data(),   &test,        test_pred.data(), test_prox.data(), test_err.data(), coef,
                 oob_counts.data(), in_bag.data()};
    RngState state;
    set_seed(state, 5);
    // The callback must be in place before the guarded call, and state has to stay alive until it
    // is removed again below.
    morvex_rf_set_rng(&rf_uniform_callback, &state);
    char message[256] = {};
    ASSERT_EQ(morvex_rf_guard(&rf_grow_body, &a, message, sizeof message), 0) << message;
    morvex_rf_set_rng(nullptr, nullptr);
    // Brings predictions back to the response scale and marks rows that no tree left out as NaN,
    // which near_all matches against NaN in the reference. The errors need no shift.
    for (int32_t i = 0; i < n; ++i) oob[i] = oob_counts[i] > 0 ? oob[i] + centre : kNaN;
    for (double& v : test_pred) v += centre;
  }
};

TEST(RandomForestModes, ImportanceAndCasewiseImportance) {
  Modes m;
  m.importance = 1;
  m.casewise = 1;
  m.run();
  // R's importance matrix is p x 2: the permutation means, then the purity sums.
  EXPECT_TRUE(near_all(kImpImportance, m.imp.data(), 8));
  // One standard error for each of the 4 predictors, belonging to the permutation means and not to
  // the purity sums.
  EXPECT_TRUE(near_all(kImpSD, m.sd.data(), 4));
  EXPECT_TRUE(near_all(kImpLocal, m.local.data(), 160));
  // Errors and predictions are checked here too because importance shuffles columns of x between
  // trees. A column that was not restored would feed the next tree a different sample and change
  // both.
  EXPECT_TRUE(near_all(kImpMse, m.mse.data(), 5));
  EXPECT_TRUE(near_all(kImpOob, m.oob.data(), 40));
}

// The two runs differ in their divisor: the first divides shared leaves by the 5 trees, the second
// by the number of trees that left both rows out.
TEST(RandomForestModes, ProximityAllAndOutOfBag) {
  Modes all;
  all.proximity = 1;
  all.run();
  // Compares the full 40 x 40 matrix, so the mirrored half and the diagonal of ones are checked as
  // well.
  EXPECT_TRUE(near_all(kProx, all.prox.data(), 1600));
  Modes oob;
  oob.proximity = 1;
  oob.oob_prox = 1;
  oob.run();
  EXPECT_TRUE(near_all(kOobProx, oob.prox.data(), 1600));
}

TEST(RandomForestModes, BiasCorrection) {
  Modes m;
  m.bias = 1;
  m.run();
  // With correction on, these are the errors of the line refitted after each tree, not of the raw
  // out-of-bag means.
  EXPECT_TRUE(near_all(kBiasMse, m.mse.data(), 5));
  // The intercept belongs to the centred scale, as run adds the centre to the predictions but
  // leaves the coefficients alone.
  EXPECT_TRUE(near_all(kBiasCoefs, m.coef, 2));
  EXPECT_TRUE(near_all(kBiasOob, m.oob.data(), 40));
}

TEST(RandomForestModes, TestSetWithProximity) {
  Modes m;
  m.test = 1;
  m.proximity = 1;
  m.run();
  EXPECT_TRUE(near_all(kTestPred, m.test_pred.data(), 10));
  EXPECT_TRUE(near_all(kTestMse, m.test_err.data(), 5));
  // R's randomForest divides the grower's test proximity by ntree once more.
  std::vector<double> grower_prox = kTestProx;
  // The factor is the number of trees in run, which undoes the second division. The two constants
  // have to change together.
  for (double& v : grower_prox) v *= 5;
  EXPECT_TRUE(near_all(grower_prox, m.test_prox.data(), 500));
  // Checks that the training errors still equal R's when a test set is scored along the way.
  EXPECT_TRUE(near_all(kTestTrainMse, m.mse.data(), 5));
}

}  // namespace
}  // namespace morvex::r

#include <sys/mman.h>

#include "core/context.h"
#include "core/error_testing.h"
#include "core/thread_pool.h"

namespace morvex::r {
namespace {

using namespace rf_fixture;

TEST(RandomForestDriver, Refusals) {
  const std::vector<double> x{1, 2, 3, 4, 5, 6};  // 3 x 2
  const std::vector<double> y{1, 2, 3};
  const std::string dim_en = "randomForest: the data matrix does not match its dimensions.";
  const std::string dim_zh = "randomForest：数据矩阵与其维数不符。";
  const std::string arg_en = "randomForest: invalid number of trees, mtry or node size.";
  const std::string arg_zh = "randomForest：树数、mtry 或节点大小无效。";
  // The code selects the expected text in the loop below: 2 goes with the dimension message, 1
  // with the parameter message.
  struct Case {
    const char* name;
    int64_t n, p;
    int32_t ntree, mtry, nodesize;
    size_t y_size;
    int32_t code;
  };
  // The x size row asks for 2 x 2 = 4 values where x holds 6; its y is too long for n = 2 as well,
  // and either mismatch leads to the same error. The mtry p + 1 row asks for 3 of 2 predictors,
  // one above the limit.
  const Case cases[] = {
      {"n 0", 0, 2, 5, 1, 5, 3, 2},     {"p 0", 3, 0, 5, 1, 5, 3, 2},     {"x size", 2, 2, 5, 1, 5, 3, 2},
      {"y size", 3, 2, 5, 1, 5, 2, 2},  {"mtry p + 1", 3, 2, 5, 3, 5, 3, 1}, {"ntree 0", 3, 2, 0, 1, 5, 3, 1},
      {"nodesize 0", 3, 2, 5, 1, 0, 3, 1}, {"mtry 0", 3, 2, 5, 0, 5, 3, 1},
  };
  for (const Case& c : cases) {
    // A shorter view of y gives the y size row its 2 responses for 3 rows without a second vector.
    const std::span<const double> ys(y.data(), c.y_size);
    EXPECT_TRUE(testing::raises([&] { randomForest(x, ys, c.n, c.p, c.ntree, c.mtry, c.nodesize, 1, std::nullopt); },
                                c.code, c.code == 2 ? dim_en : arg_en, c.code == 2 ? dim_zh : arg_zh))
        << c.name;
  }
  EXPECT_NO_THROW(randomForest(x, y, 3, 2, 2, 2, 5, 1, std::nullopt));  // mtry = p

  // R: randomForest(data.frame(a = c(1, NA, 3), b = 4:6), 1:3) stops with
  // "NA not permitted in predictors", and with NA in y "... in response";
  // NaN is missing to R's is.na too. Predictors are checked first.
  const std::string pred_na_en = "randomForest: NA not permitted in predictors.";
  const std::string pred_na_zh = "randomForest：预测变量中不允许有缺失值（NA）。";
  const std::string resp_na_en = "randomForest: NA not permitted in response.";
  const std::string resp_na_zh = "randomForest：响应变量中不允许有缺失值（NA）。";
  for (double missing : {na_real(), std::numeric_limits<double>::quiet_NaN()}) {
    std::vector<double> xm = x, ym = y;
    // First the predictor alone is missing, then the response alone, then both. The last call must
    // report the predictor, which pins the order of the checks, and it passes a centre to show
    // that the refusal does not depend on computing one.
    xm[1] = missing;
    EXPECT_TRUE(testing::raises([&] { randomForest(xm, y, 3, 2, 2, 1, 5, 1, std::nullopt); }, 2, pred_na_en,
                                pred_na_zh));
    ym[2] = missing;
    EXPECT_TRUE(testing::raises([&] { randomForest(x, ym, 3, 2, 2, 1, 5, 1, std::nullopt); }, 2, resp_na_en,
                                resp_na_zh));
    EXPECT_TRUE(testing::raises([&] { randomForest(xm, ym, 3, 2, 2, 1, 5, 1, 0.0); }, 2, pred_na_en, pred_na_zh));
  }

  // R stops on these too ("NA/NaN/Inf in foreign function call" for
  // randomForest(data.frame(a = 1:3, b = 4:6), c(1, Inf, 3)) and for
  // c(1e308, 0, -1e308)); grown over them every prediction was NaN.
  const std::string inf_en = "randomForest: infinite values not permitted in response.";
  const std::string inf_zh = "randomForest：响应变量中不允许有无穷值。";
  const std::string big_en = "randomForest: the response's values are too large (their squares overflow).";
  const std::string big_zh = "randomForest：响应变量的数值过大（平方和溢出）。";
  const double inf = std::numeric_limits<double>::infinity();
  struct Response {
    std::vector<double> y;
    const std::string& en;
    const std::string& zh;
  };
  // The last two rows hold finite values, so they pass the infinity check and must be caught by
  // the sum of squares. In 1e308, 1, 2 the mean is about 3.3e307, which leaves a deviation near
  // 6.7e307 whose square still overflows.
  const Response responses[] = {{{1, inf, 3}, inf_en, inf_zh},
                                {{1, -inf, 3}, inf_en, inf_zh},
                                {{1e308, 0, -1e308}, big_en, big_zh},
                                {{1e308, 1, 2}, big_en, big_zh}};
  for (const Response& r : responses) {
    EXPECT_TRUE(testing::raises([&] { randomForest(x, r.y, 3, 2, 2, 1, 5, 1, std::nullopt); }, 2, r.en, r.zh))
        << r.y[0] << " " << r.y[1];
  }

  // n = 2^30 rows over a reserved mapping nothing may touch: refused before
  // the record's arrays exist.
  const int64_t big = int64_t{1} << 30;
  const size_t bytes = static_cast<size_t>(big) * sizeof(double);
  // Reserves 8 GiB of address space without access rights, so reading a single element would crash
  // the test. It passes only if the limit on n is checked before the scan for missing values.
  void* reserved = mmap(nullptr, bytes, PROT_NONE, MAP_PRIVATE | MAP_ANONYMOUS | MAP_NORESERVE, -1, 0);
  ASSERT_NE(reserved, MAP_FAILED);
  const std::span<const double> huge(static_cast<const double*>(reserved), static_cast<size_t>(big));
  EXPECT_TRUE(testing::raises([&] { randomForest(huge, huge, big, 1, 1, 1, 5, 1, std::nullopt); }, 1, arg_en, arg_zh));
  munmap(reserved, bytes);

  const RandomForestFit fit = randomForest(x, y, 3, 2, 2, 1, 5, 1, std::nullopt);
  const std::string pred_en = "randomForest: the prediction matrix does not match its dimensions.";
  const std::string pred_zh = "randomForest：预测矩阵与其维数不符。";
  // Two rows of two predictors need 4 values, so 5 must be refused.
  const std::vector<double> one_too_many{1, 2, 3, 4, 5};
  EXPECT_TRUE(testing::raises([&] { predict_randomForest(fit, one_too_many, 2); }, 2, pred_en, pred_zh));
  EXPECT_TRUE(testing::raises([&] { predict_randomForest(fit, {}, -1); }, 2, pred_en, pred_zh));
  // Zero rows is a valid request with an empty answer, unlike the negative count above.
  EXPECT_TRUE(predict_randomForest(fit, {}, 0).empty());
}

// The first two fits differ only in how the centre arrives, computed inside or passed in, and must
// agree exactly, without a tolerance. The third changes just the seed and has to give other
// splits, which shows that the seed reaches the draws.
TEST(RandomForestDriver, RepeatsAndCentres) {
  const RandomForestFit a = randomForest(kX1, kY1, 300, 6, 3, 2, 5, 9, std::nullopt);
  const RandomForestFit b = randomForest(kX1, kY1, 300, 6, 3, 2, 5, 9, mean_long_double(kY1));
  const RandomForestFit other = randomForest(kX1, kY1, 300, 6, 3, 2, 5, 10, std::nullopt);
  EXPECT_EQ(a.node_value, b.node_value);
  EXPECT_EQ(a.split_value, b.split_value);
  EXPECT_EQ(a.oob_mse, b.oob_mse);
  EXPECT_NE(a.split_value, other.split_value);
  // A slot the tree never used carries the centre itself.
  EXPECT_EQ(a.node_value[static_cast<size_t>(a.tree_size[0])], mean_long_double(kY1));
}

// Nodes whose responses are all equal split on rounding noise around the
// centred mean, so R's trees come back only with R's own mean as the centre:
// here the double two-pass mean is an ulp off and grows other trees.
// R: set.seed(4); x1 <- round(runif(20), 2); x2 <- sample(1:3, 20, TRUE);
//    y <- sample(c(0.1, 0.7, 1.3), 20, TRUE); set.seed(1)
//    f <- randomForest(data.frame(x1, x2), y, ntree = 10, mtry = 1, nodesize = 5)
//    f$forest$ndbigtree; predict(f, data.frame(x1, x2))
TEST(RandomForestDriver, CentreIsRsOwnMean) {
  // Column-major: the first 20 values are x1, the last 20 are x2.
  const std::vector<double> x = {
      0.58999999999999997, 0.01, 0.28999999999999998, 0.28000000000000003, 0.81000000000000005,
      0.26000000000000001, 0.71999999999999997, 0.91000000000000003, 0.94999999999999996, 0.070000000000000007,
      0.75, 0.28999999999999998, 0.10000000000000001, 0.94999999999999996, 0.41999999999999998,
      0.46000000000000002, 0.96999999999999997, 0.57999999999999996, 0.95999999999999996, 0.76000000000000001,
      3, 3, 3, 1, 1, 1, 2, 3, 1, 3, 1, 2, 1, 1, 2, 3, 3, 2, 1, 1};
  const std::vector<double> y = {0.7, 1.3, 0.1, 0.7, 0.7, 0.1, 0.1, 0.1, 0.1, 0.7,
                                 0.7, 0.7, 0.7, 0.7, 0.7, 1.3, 0.7, 0.7, 1.3, 1.3};
  // Sizes are odd because each split adds two nodes to the root: 9 nodes are 4 splits and 5
  // leaves.
  const std::vector<int32_t> size = {9, 9, 13, 13, 11, 9, 13, 11, 9, 9};
  const std::vector<double> predicted = {
      0.87414285714285711, 1.0570000000000002,  0.73714285714285721, 0.58449999999999991, 0.77649999999999997,
      0.5645,              0.41500000000000004, 0.35999999999999999, 0.72950000000000004, 0.82214285714285718,
      0.62450000000000006, 0.59599999999999986, 0.61950000000000005, 0.72950000000000004, 0.59599999999999986,
      0.89414285714285724, 0.53400000000000003, 0.66100000000000003, 0.98399999999999999, 0.71650000000000003};
  // States the premise of the test: on these responses the two means really differ. If they were
  // equal, the final check could not tell one centre from the other.
  EXPECT_NE(mean(y, false), mean_long_double(y));
  const RandomForestFit fit = randomForest(x, y, 20, 2, 10, 1, 5, 1, std::nullopt);
  EXPECT_EQ(fit.tree_size, size);
  EXPECT_TRUE(near_all(predicted, predict_randomForest(fit, x, 20).data(), 20));
  // The same data and seed with the other mean must give different tree sizes, so the match above
  // is due to the centre.
  EXPECT_NE(randomForest(x, y, 20, 2, 10, 1, 5, 1, mean(y, false)).tree_size, size);
}

TEST(RandomForestDriver, OneTree) {
  const RandomForestFit fit = randomForest(kX1, kY1, 300, 6, 1, 2, 5, 3, std::nullopt);
  ASSERT_EQ(fit.oob_mse.size(), 1u);
  int64_t oob = 0;
  for (double v : fit.oob_prediction) {
    if (!std::isnan(v)) ++oob;
  }
  // A row misses all 300 draws with probability (299/300)^300, about 0.37, so roughly 110 rows are
  // expected, well inside the bounds.
  EXPECT_GT(oob, 50);  // about a third of the rows are left out of one bootstrap
  EXPECT_LT(oob, 150);
  for (double v : fit.oob_prediction) {
    if (std::isnan(v)) {
      // Compares bits because isnan accepts any NaN, while R tells NA from other NaNs by its
      // payload.
      EXPECT_EQ(std::bit_cast<uint64_t>(v), uint64_t{0x7FF00000000007A2});
    }
  }
  // Each row is predicted by its leaf of the one tree: a terminal node value.
  const std::vector<double> pred = predict_randomForest(fit, kXnew1, 10);
  for (double v : pred) {
    bool is_leaf = false;
    for (int32_t k = 0; k < fit.tree_size[0]; ++k) {
      // Exact equality is sound here: the mean over one tree is the leaf value added to 0 and
      // divided by 1, which changes nothing.
      if (fit.node_status[k] == -1 && fit.node_value[k] == v) is_leaf = true;
    }
    EXPECT_TRUE(is_leaf) << v;
  }
}

// Eight seeds are fitted one after another, then again on pool threads, and the results are
// compared exactly. Random state shared between two running fits would mix their draws and change
// the splits.
TEST(ConcurrencyRandomForest, PoolThreadsGetTheSerialFits) {
  std::vector<RandomForestFit> serial;
  for (int32_t seed = 1; seed <= 8; ++seed) serial.push_back(randomForest(kX1, kY1, 300, 6, 4, 2, 5, seed, std::nullopt));
  Context ctx(8, 0, nullptr);
  // Sized in advance so that each task writes only its own elements and no vector grows while
  // others use it; this is why the loop needs no lock.
  std::vector<RandomForestFit> parallel(8);
  std::vector<std::vector<double>> predictions(8);
  parallel_for(ctx, 8, 1, [&](int64_t begin, int64_t end) {
    for (int64_t i = begin; i < end; ++i) {
      parallel[static_cast<size_t>(i)] =
          randomForest(kX1, kY1, 300, 6, 4, 2, 5, static_cast<int32_t>(i + 1), std::nullopt);
      predictions[static_cast<size_t>(i)] = predict_randomForest(parallel[static_cast<size_t>(i)], kXnew1, 10);
    }
  });
  for (size_t i = 0; i < 8; ++i) {
    EXPECT_EQ(parallel[i].node_value, serial[i].node_value);
    EXPECT_EQ(parallel[i].split_var, serial[i].split_var);
    EXPECT_EQ(parallel[i].oob_mse, serial[i].oob_mse);
    // The expected prediction is computed here, on one thread, from the serial fit, so predicting
    // while other fits run is covered too.
    EXPECT_EQ(predictions[i], predict_randomForest(serial[i], kXnew1, 10));
  }
}

}  // namespace
}  // namespace morvex::r
