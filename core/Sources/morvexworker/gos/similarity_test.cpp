#include "gos/similarity.h"

#include <gtest/gtest.h>

#include <cmath>
#include <random>
#include <string>
#include <vector>

#include "core/context.h"
#include "core/error.h"
#include "core/error_testing.h"
#include "gos/test_fixture.h"
#include "stats/test_values.h"

namespace morvex::methods::gos {
namespace {

using testing::matrix_of;
using testing::read_fixture;
using testing::rows_between;
using testing::same_bits;
using r::testing::near_values;
using D = std::vector<double>;

const std::string kNanEn =
    "GOS: a similarity is undefined (NaN), so quantile() fails as in R: missing values and NaN's "
    "not allowed if 'na.rm' is FALSE. Usually a covariate is constant (standard deviation 0) or "
    "has non-finite values; remove it.";
const std::string kNanZh =
    "GOS：相似度无定义（NaN），与 R 一样 quantile() 报错：na.rm 为 FALSE 时不允许缺失值或 NaN。"
    "通常是某个协变量为常数（标准差为 0）或含非有限值；请去掉该协变量。";

// The R figures of one fixture file (testdata/make_gos_fixtures.R, gos_kernel()),
// one κ at a time: prediction then the six uncertainties, per prediction row.
struct RKernel {
  testing::Fixture f;
  D values(double kappa, const std::string& column) const {
    D out;
    const D& k = f.numbers.at("kappa");
    const D& v = f.numbers.at(column);
    for (size_t i = 0; i < k.size(); ++i) {
      if (k[i] == kappa) out.push_back(v[i]);
    }
    return out;
  }
};

const char* const kUncertaintyColumns[] = {"u0.9", "u0.95", "u0.99", "u0.995", "u0.999", "u1"};

// An uncertainty is 1 minus a similarity quantile, so it carries the quantile's
// error in absolute terms: compare the quantiles relatively.
D quantiles(const D& uncertainty) {
  D out;
  for (double u : uncertainty) out.push_back(1 - u);
  return out;
}

void expect_matches_r(const RKernel& r, const Matrix& train, const D& y, const Matrix& pred,
                      const D& kappas) {
  Context ctx(4, 0, nullptr);
  for (size_t j = 0; j < kappas.size(); ++j) {
    SCOPED_TRACE("kappa " + std::to_string(kappas[j]));
    const GosMultiResult fast = gos_fast(train, y, pred, kappas, static_cast<int>(j), ctx);
    const GosResult ref = gos_reference(train, y, pred, kappas[j], ctx);
    const D expected = r.values(kappas[j], "prediction");
    ASSERT_EQ(expected.size(), static_cast<size_t>(pred.rows));
    EXPECT_TRUE(near_values(fast.predictions[j], expected));
    EXPECT_TRUE(near_values(ref.prediction, expected));
    for (size_t level = 0; level < kZetaLevels.size(); ++level) {
      const D u = r.values(kappas[j], kUncertaintyColumns[level]);
      EXPECT_TRUE(near_values(quantiles(fast.uncertainty[level]), quantiles(u)))
          << kUncertaintyColumns[level];
      EXPECT_TRUE(near_values(quantiles(ref.uncertainty[level]), quantiles(u)))
          << kUncertaintyColumns[level];
    }
  }
}

TEST(GosKernel, HandSetMatchesR) {
  // make_gos_fixtures.R: hand_train, hand_y, hand_pred.
  const Matrix train = matrix_of({{1.0, 2.5, 3.1, 4.8, 6.2}, {10, 14, 9, 13, 20}});
  const D y = {3.2, 4.1, 2.7, 5.5, 6.3};
  const Matrix pred = matrix_of({{2.0, 4.0, 5.5}, {11, 15, 18}});
  expect_matches_r({read_fixture("kernel_hand.csv")}, train, y, pred, {0.2, 0.6, 1});
}

TEST(GosKernel, MeuseMatchesR) {
  // Rows 1..100 of meuse (dist, ffreq, soil; y = zinc) predict rows 101..150.
  const testing::Fixture m = read_fixture("meuse_gos.csv");
  const std::vector<D> cols = {m.numbers.at("dist"), m.numbers.at("ffreq"), m.numbers.at("soil")};
  const D& zinc = m.numbers.at("zinc");
  const D y(zinc.begin(), zinc.begin() + 100);
  expect_matches_r({read_fixture("kernel_meuse.csv")}, rows_between(cols, 0, 100), y,
                   rows_between(cols, 100, 150), {0.01, 0.03, 0.05, 0.08, 0.2, 1});
}

// gos_fast for every κ of the list against gos_reference per κ, bit for bit, on
// one and on eight threads.
void expect_fast_equals_reference(const Matrix& train, const D& y, const Matrix& pred,
                                  const D& kappas) {
  for (int threads : {1, 8}) {
    Context ctx(threads, 0, nullptr);
    for (size_t j = 0; j < kappas.size(); ++j) {
      SCOPED_TRACE("threads " + std::to_string(threads) + ", kappa " + std::to_string(kappas[j]));
      const GosMultiResult fast = gos_fast(train, y, pred, kappas, static_cast<int>(j), ctx);
      const GosResult ref = gos_reference(train, y, pred, kappas[j], ctx);
      for (size_t k = 0; k < kappas.size(); ++k) {
        const GosResult other = k == j ? ref : gos_reference(train, y, pred, kappas[k], ctx);
        EXPECT_TRUE(same_bits(fast.predictions[k], other.prediction)) << "prediction of " << k;
      }
      for (size_t level = 0; level < kZetaLevels.size(); ++level) {
        EXPECT_TRUE(same_bits(fast.uncertainty[level], ref.uncertainty[level])) << level;
      }
    }
  }
}

D uniform(std::mt19937_64& g, size_t n, double lo, double hi) {
  std::uniform_real_distribution<double> u(lo, hi);
  D out(n);
  for (double& v : out) v = u(g);
  return out;
}

TEST(GosKernel, FastEqualsReferenceOnNearTiesOfExponents) {
  // The second covariate is the first scaled by 1 + 2^-40: its exponents lie
  // within a few units in the last place of the first's.
  std::mt19937_64 g(7);
  const D t1 = uniform(g, 60, 0, 10);
  const D x1 = uniform(g, 40, 0, 10);
  D t2 = t1, x2 = x1;
  for (double& v : t2) v *= 1 + 0x1p-40;
  for (double& v : x2) v *= 1 + 0x1p-40;
  const D y = uniform(g, 60, 1, 5);
  expect_fast_equals_reference(matrix_of({t1, t2}), y, matrix_of({x1, x2}),
                               {0.01, 0.05, 0.2, 0.5, 1});
}

TEST(GosKernel, FastEqualsReferenceAcrossUnderflow) {
  // Prediction rows swept from inside the training range to far beyond it: the
  // smallest exponent passes -700 near x = 24.5 (about -730, a subnormal
  // similarity) and the exponentials underflow to 0 further out (NaN
  // predictions, uncertainty 1).
  std::mt19937_64 g(11);
  const D t1 = uniform(g, 1000, 0, 1);
  const D t2 = uniform(g, 1000, 0, 1);
  D x1, x2;
  for (int i = 0; i < 40; ++i) {
    x1.push_back(0.5 + 2 * i);
    x2.push_back(0.5);
  }
  const D y = uniform(g, 1000, 1, 5);
  const Matrix train = matrix_of({t1, t2});
  const Matrix pred = matrix_of({x1, x2});
  expect_fast_equals_reference(train, y, pred, {0.03, 0.2, 1});
  Context ctx(1, 0, nullptr);
  const GosResult ref = gos_reference(train, y, pred, 0.2, ctx);
  EXPECT_FALSE(std::isnan(ref.prediction.front()));
  EXPECT_FALSE(std::isnan(ref.prediction[12]));  // x = 24.5
  EXPECT_TRUE(std::isnan(ref.prediction.back()));
  for (const D& u : ref.uncertainty) EXPECT_EQ(u.back(), 1.0);
}

TEST(GosKernel, FastEqualsReferenceWithTiesAtTheThreshold) {
  // Whole-number covariates from a few levels give many equal similarities.
  std::mt19937_64 g(3);
  std::uniform_int_distribution<int> level(1, 3);
  D t1(80), t2(80), x1(37), x2(37);
  for (double& v : t1) v = level(g);
  for (double& v : t2) v = level(g);
  for (double& v : x1) v = level(g);
  for (double& v : x2) v = level(g);
  const D y = uniform(g, 80, 0, 100);
  const Matrix train = matrix_of({t1, t2});
  const Matrix pred = matrix_of({x1, x2});
  expect_fast_equals_reference(train, y, pred, {0.01, 0.1, 0.25, 0.5, 1});
  // More samples than κ·n reach a tied threshold, and κ = 1 keeps them all: its
  // prediction is the similarity-weighted mean of every response.
  Context ctx(1, 0, nullptr);
  const GosResult all = gos_reference(train, y, pred, 1, ctx);
  const GosResult some = gos_reference(train, y, pred, 0.1, ctx);
  EXPECT_NE(all.prediction[0], some.prediction[0]);
}

TEST(GosKernel, FarRowEmptyInputsAndUncertaintyRequests) {
  const Matrix train = matrix_of({{1, 2, 3, 4, 5}, {2, 1, 4, 3, 5}});
  const D y = {1, 2, 3, 4, 5};
  Context ctx(8, 0, nullptr);
  // A row far outside 200 samples: every similarity underflows to 0 (the far
  // value raises the spread s only by about its size over the square root of n).
  std::mt19937_64 g(5);
  const Matrix many = matrix_of({uniform(g, 200, 0, 1), uniform(g, 200, 0, 1)});
  const D many_y = uniform(g, 200, 1, 2);
  const Matrix far = matrix_of({{0.5, 1e3}, {0.5, 0.5}});
  const GosMultiResult fast = gos_fast(many, many_y, far, D{0.2, 1}, 1, ctx);
  EXPECT_FALSE(std::isnan(fast.predictions[1][0]));
  EXPECT_TRUE(std::isnan(fast.predictions[0][1]));
  EXPECT_TRUE(std::isnan(fast.predictions[1][1]));
  for (const D& u : fast.uncertainty) EXPECT_EQ(u[1], 1.0);
  expect_fast_equals_reference(many, many_y, far, {0.2, 1});

  // No prediction rows: every vector empty.
  const Matrix none = matrix_of({{}, {}});
  const GosMultiResult empty = gos_fast(train, y, none, D{0.2, 1}, 0, ctx);
  ASSERT_EQ(empty.predictions.size(), 2u);
  EXPECT_TRUE(empty.predictions[0].empty());
  for (const D& u : empty.uncertainty) EXPECT_TRUE(u.empty());
  EXPECT_TRUE(gos_reference(train, y, none, 0.2, ctx).prediction.empty());

  // No training rows: NaN predictions and NA uncertainties.
  const Matrix untrained = matrix_of({{}, {}});
  const Matrix two = matrix_of({{1, 2}, {3, 4}});
  const GosMultiResult blind = gos_fast(untrained, {}, two, D{0.5}, 0, ctx);
  const GosResult blind_ref = gos_reference(untrained, {}, two, 0.5, ctx);
  EXPECT_TRUE(same_bits(blind.predictions[0], blind_ref.prediction));
  EXPECT_TRUE(std::isnan(blind.predictions[0][0]));
  for (size_t level = 0; level < 6; ++level) {
    EXPECT_TRUE(r::is_na(blind.uncertainty[level][0]));
    EXPECT_TRUE(same_bits(blind.uncertainty[level], blind_ref.uncertainty[level]));
  }

  // Uncertainty for none, for κ number j only, and for an index past the list.
  const Matrix pred = matrix_of({{1.5, 2.5, 4.5}, {2, 3, 4}});
  const D kappas = {0.2, 0.6, 1};
  for (const D& u : gos_fast(train, y, pred, kappas, -1, ctx).uncertainty) EXPECT_TRUE(u.empty());
  const GosMultiResult second = gos_fast(train, y, pred, kappas, 1, ctx);
  const GosResult ref = gos_reference(train, y, pred, 0.6, ctx);
  for (size_t level = 0; level < 6; ++level) {
    EXPECT_TRUE(same_bits(second.uncertainty[level], ref.uncertainty[level]));
  }
  for (const D& u : gos_fast(train, y, pred, kappas, 3, ctx).uncertainty) {
    EXPECT_EQ(u, D(3, 0.0));
  }
}

TEST(GosKernel, CovariateAtEveryTrainingValueContributesOne) {
  // Column 1 is 2 for every sample and the row: s > 0 over both matrices only
  // through the other row, δ = 0, exponent -0 and similarity 1 from it.
  const Matrix train = matrix_of({{2, 2, 2, 2}, {1, 2, 3, 4}});
  const Matrix pred = matrix_of({{2, 5}, {2.5, 1}});
  const D y = {1, 2, 3, 4};
  Context ctx(1, 0, nullptr);
  const GosResult ref = gos_reference(train, y, pred, 1, ctx);
  // Only the second covariate shapes row 0's similarities; they are symmetric
  // about 2.5, so the weighted mean of 1..4 is 2.5.
  EXPECT_DOUBLE_EQ(ref.prediction[0], 2.5);
  expect_fast_equals_reference(train, y, pred, {0.5, 1});
}

TEST(GosKernel, ConstantCovariateAndCancellation) {
  const Matrix train = matrix_of({{1, 2, 3, 4}, {7, 7, 7, 7}});
  const Matrix pred = matrix_of({{2.5}, {7}});
  const D y = {1, 2, 3, 4};
  Context ctx(8, 0, nullptr);
  EXPECT_EQ(covariate_sd(train, pred)[1], 0.0);
  EXPECT_TRUE(morvex::testing::raises([&] { gos_fast(train, y, pred, D{0.5}, 0, ctx); }, 2,
                                      kNanEn, kNanZh));
  EXPECT_TRUE(morvex::testing::raises([&] { gos_reference(train, y, pred, 0.5, ctx); }, 2,
                                      kNanEn, kNanZh));
  EXPECT_TRUE(morvex::testing::raises([] { throw_nan_similarity(); }, 2, kNanEn, kNanZh));

  Context cancelled(8, 0, [](double, const char*) { return true; });
  EXPECT_THROW(cancelled.progress(0, ""), Cancelled);
  const Matrix ok = matrix_of({{1, 2, 3, 4}, {4, 1, 3, 2}});
  const Matrix rows = matrix_of({D(40, 2.5), D(40, 2.0)});
  EXPECT_TRUE(morvex::testing::raises([&] { gos_fast(ok, y, rows, D{0.5}, 0, cancelled); }, 5,
                                      "Cancelled by the user.", "已被用户取消。"));
  EXPECT_TRUE(morvex::testing::raises([&] { gos_reference(ok, y, rows, 0.5, cancelled); }, 5,
                                      "Cancelled by the user.", "已被用户取消。"));
}

TEST(GosMatrix, SelectRows) {
  const Matrix m = matrix_of({{1, 2, 3}, {4, 5, 6}});
  const int64_t idx[] = {2, 0, 2};
  const Matrix s = m.select_rows(idx);
  EXPECT_EQ(s.rows, 3);
  EXPECT_EQ(s.cols, 2);
  EXPECT_EQ(s.data, (D{3, 1, 3, 6, 4, 6}));
  const Matrix none = m.select_rows({});
  EXPECT_EQ(none.rows, 0);
  EXPECT_EQ(none.cols, 2);
  EXPECT_TRUE(none.data.empty());
}

// The rows of gos_fast run on the pool, each chunk writing only its own rows;
// run under the thread sanitizer, and against one thread.
TEST(ConcurrencyGosKernel, FastPathOnThePool) {
  std::mt19937_64 g(19);
  const Matrix train = matrix_of({uniform(g, 300, 0, 1), uniform(g, 300, 0, 2)});
  const D y = uniform(g, 300, 0, 10);
  const Matrix pred = matrix_of({uniform(g, 200, 0, 1), uniform(g, 200, 0, 2)});
  const D kappas = {0.05, 0.2, 1};
  Context one(1, 0, nullptr);
  const GosMultiResult serial = gos_fast(train, y, pred, kappas, 1, one);
  for (int rep = 0; rep < 3; ++rep) {
    Context eight(8, 0, nullptr);
    const GosMultiResult pooled = gos_fast(train, y, pred, kappas, 1, eight);
    for (size_t j = 0; j < kappas.size(); ++j) {
      EXPECT_TRUE(same_bits(pooled.predictions[j], serial.predictions[j]));
    }
    for (size_t level = 0; level < 6; ++level) {
      EXPECT_TRUE(same_bits(pooled.uncertainty[level], serial.uncertainty[level]));
    }
  }
}

}  // namespace
}  // namespace morvex::methods::gos
