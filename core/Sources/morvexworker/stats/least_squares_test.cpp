#include "stats/least_squares.h"

#include <cmath>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "core/error.h"
#include "stats/blas.h"
#include "stats/qr.h"
#include "stats/test_values.h"

namespace morvex::r {
namespace {

using namespace morvex::r::testing;
using D = std::vector<double>;
using I = std::vector<int32_t>;

// R's LINPACK and BLAS round every product before adding it, while these kernels
// fuse the multiply-adds: results agree with R's to a relative 1e-13, and the
// round-off entries of R's decomposition (about 1e-15) only to that in absolute
// terms.
::testing::AssertionResult close(const D& got, const D& want, double tol = 1e-13) {
  if (got.size() != want.size()) return ::testing::AssertionFailure() << "length " << got.size();
  for (size_t i = 0; i < got.size(); ++i) {
    if (want[i] != want[i]) {
      if (!is_na(got[i])) return ::testing::AssertionFailure() << "element " << i << " not NA";
      continue;
    }
    if (std::fabs(got[i] - want[i]) > tol * std::max(1.0, std::fabs(want[i]))) {
      return ::testing::AssertionFailure() << "element " << i << ": " << got[i] << " instead of " << want[i];
    }
  }
  return ::testing::AssertionSuccess();
}

// X <- cbind(c(1,2,3,4), c(2,4,6,8), c(1,0,1,0)); y <- c(1,3,2,5)
const D kCollinear = {1, 2, 3, 4, 2, 4, 6, 8, 1, 0, 1, 0};
const D kY = {1, 3, 2, 5};

TEST(LeastSquaresTest, LmFitPivotsAnAliasedColumnAsR) {
  // z <- lm.fit(X, y, tol=1e-7)
  const LmFit z = lm_fit(kCollinear, 4, 3, kY, 1e-7);
  EXPECT_TRUE(close(z.coefficients, {1.2272727272727273, NA, -0.95454545454545592}));
  EXPECT_TRUE(close(z.residuals, {0.72727272727272663, 0.54545454545454508, -0.7272727272727264, 0.09090909090909044}));
  EXPECT_TRUE(close(z.fitted_values, {0.27272727272727337, 2.454545454545455, 2.7272727272727266, 4.9090909090909092}));
  EXPECT_TRUE(close(z.effects, {-6.0249481325568262, -1.1560119533826803, -1.0276044476903459, -0.55467599796942757}));
  EXPECT_EQ(z.rank, 2);
  EXPECT_EQ(z.df_residual, 2);
  EXPECT_EQ(z.qr.pivot, (I{1, 3, 2}));
  EXPECT_TRUE(z.qr.pivoted);
  EXPECT_TRUE(close(z.qr.qr, {-5.4772255750516612, 0.36514837167011072, 0.54772255750516607, 0.73029674334022143,
                             -0.73029674334022143, 1.2110601416389966, -0.16398324270215975, 0.88231944152348107,
                             -10.954451150103321, -1.6678499633865433e-15, -2.0779857185795601e-15, 0.10177294648758703}));
  EXPECT_TRUE(close(z.qr.qraux, {1.1825741858350554, 1.4411597207617406, 1.9948076534502712}));
  // .Call(stats:::C_Cdqrls, X, y, 1e-7, FALSE): coefficients in pivoted order, 0 after the rank
  const QrResult q = Cdqrls(kCollinear, 4, 3, kY, 1e-7);
  EXPECT_TRUE(close(q.coefficients, {1.2272727272727273, -0.95454545454545592, 0}));
  EXPECT_EQ(q.rank, 2);
  EXPECT_EQ(q.pivot, (I{1, 3, 2}));
}

TEST(LeastSquaresTest, LmFitOfAFullRankDesignEqualsR) {
  // X2 <- cbind(1, c(0.5,1.7,2.2,3.9,4.1,6.3), c(3.1,0.2,2.7,1.1,5.5,0.9))
  // y2 <- c(2.1,3.9,4.2,7.7,9.1,11.6); z <- lm.fit(X2, y2, tol=1e-7)
  const D x = {1, 1, 1, 1, 1, 1, 0.5, 1.7, 2.2, 3.9, 4.1, 6.3, 3.1, 0.2, 2.7, 1.1, 5.5, 0.9};
  const D y = {2.1, 3.9, 4.2, 7.7, 9.1, 11.6};
  const LmFit z = lm_fit(x, 6, 3, y, 1e-7);
  EXPECT_TRUE(close(z.coefficients, {0.54058626464127468, 1.7462319905464314, 0.20014401399511841}));
  EXPECT_TRUE(close(z.residuals, {0.065851296700645434, 0.35079054863077325, -0.7226854816302416, 0.12895055683301412, 0.29907049714520711, -0.12197741767939833}));
  EXPECT_TRUE(close(z.effects, {-15.758384011905116, 8.0046152834632043, -0.8653628664564057, -0.11422579291310746, 0.77792980719892857, -0.3903745505841017}));
  EXPECT_TRUE(close(z.qr.qraux, {1.4082482904638631, 1.1422331094400071, 1.0603802433742107}));
  EXPECT_FALSE(z.qr.pivoted);
  EXPECT_EQ(z.df_residual, 3);
  // fitted values from the coefficients
  EXPECT_TRUE(close(mat_vec(x, 6, 3, z.coefficients), z.fitted_values));
}

TEST(LeastSquaresTest, LmFitEdgeCases) {
  // the null model: residuals are y, fitted 0 * y
  const LmFit null_model = lm_fit({}, 2, 0, D{1, Inf}, 1e-7);
  EXPECT_TRUE(same_values(null_model.residuals, {1, Inf}));
  EXPECT_EQ(null_model.fitted_values[0], 0.0);
  EXPECT_TRUE(std::isnan(null_model.fitted_values[1]));
  EXPECT_EQ(null_model.df_residual, 2);
  EXPECT_EQ(null_model.rank, 0);
  EXPECT_TRUE(null_model.coefficients.empty());
  EXPECT_EQ(lm_fit({}, 3, 0, D{1, 2}, 1e-7).df_residual, 2);  // y's length is not checked
  // every column negligible: rank 0, residuals y, zero coefficients
  const QrResult zero = Cdqrls(D{0, 0, 0, 0}, 2, 2, D{3, 4}, 1e-7);
  EXPECT_EQ(zero.rank, 0);
  EXPECT_TRUE(same_values(zero.residuals, {3, 4}));
  EXPECT_TRUE(same_values(zero.coefficients, {0, 0}));
  EXPECT_TRUE(mat_vec(D{}, 0, 2, D{1, 2}).empty());
  EXPECT_TRUE(same_values(mat_vec(D{}, 3, 0, D{}), {0, 0, 0}));
}

TEST(LeastSquaresTest, LsfitEqualsR) {
  // lsfit(c(1,2,3,4), c(1,NA,3,5)) warns "1 missing value deleted"
  const LsfitResult a = lsfit(D{1, 2, 3, 4}, 4, 1, D{1, NA, 3, 5}, {}, true, 1e-7);
  EXPECT_TRUE(close(a.coefficients, {-0.4285714285714281, 1.2857142857142854}));
  EXPECT_TRUE(close(a.residuals, {0.14285714285714299, NA, -0.42857142857142877, 0.28571428571428586}));
  EXPECT_TRUE(a.wt.empty());
  ASSERT_EQ(a.messages.size(), 1u);
  EXPECT_EQ(a.messages[0].en, "1 missing value deleted");
  EXPECT_EQ(a.messages[0].zh, "删除了 1 个缺失值");
  EXPECT_EQ(a.qr.n, 3);

  // xw <- cbind(c(0.5,1.7,2.2,3.9,NA,6.3,7.0), c(3.1,0.2,2.7,1.1,5.5,0.9,2.0))
  // yw <- c(2.1,3.9,4.2,7.7,9.1,11.6,12.0); w <- c(1,2,0,0.5,1,3,1.5)
  const D xw = {0.5, 1.7, 2.2, 3.9, NA, 6.3, 7.0, 3.1, 0.2, 2.7, 1.1, 5.5, 0.9, 2.0};
  const D yw = {2.1, 3.9, 4.2, 7.7, 9.1, 11.6, 12.0};
  const D w = {1, 2, 0, 0.5, 1, 3, 1.5};
  // lsfit(xw, yw, wt=w, intercept=FALSE): row 3 has weight 0, its residual is on y's scale
  const LsfitResult b = lsfit(xw, 7, 2, yw, w, false, 1e-7);
  EXPECT_TRUE(close(b.coefficients, {1.7623980699572686, 0.26305782669485378}));
  EXPECT_TRUE(close(b.residuals, {0.40332170226731029, 0.8513117157336727, -0.38753188598209576, 0.53728391780231277, NA, 0.26014011524383701, -0.86290214309058788}));
  EXPECT_TRUE(same_values(b.wt, {1, 2, 0, 0.5, NA, 3, 1.5}));
  ASSERT_EQ(b.messages.size(), 1u);
  // lsfit(xw, yw, wt=w, intercept=TRUE)
  const LsfitResult c = lsfit(xw, 7, 2, yw, w, true, 1e-7);
  EXPECT_TRUE(close(c.coefficients, {1.3805896288783563, 1.597370266465173, -0.082258351171714414}));
  EXPECT_TRUE(close(c.residuals, {0.17572612652136754, -0.17966741163480998, -0.47270666693810792, 0.18015051819635405, NA, 0.23001020844559425, -0.39766479179113828}));
  EXPECT_TRUE(c.intercept);

  // xc <- cbind(c(1,2,3,4,5), c(2,4,6,8,10), c(1,1,2,2,9)); lsfit(xc, c(1.5,2,4,3,8)) warns
  // "'X' matrix was collinear"; coefficients stay in pivoted order
  const D xc = {1, 2, 3, 4, 5, 2, 4, 6, 8, 10, 1, 1, 2, 2, 9};
  const LsfitResult d = lsfit(xc, 5, 3, D{1.5, 2, 4, 3, 8}, {}, true, 1e-7);
  EXPECT_TRUE(close(d.coefficients, {0.75263157894736821, 0.38596491228070162, 0.59649122807017563, 0}));
  EXPECT_TRUE(close(d.residuals, {-0.23508771929824504, -0.12105263157894838, 0.89649122807017567, -0.48947368421052606, -0.050877192982456264}));
  EXPECT_EQ(d.qr.pivot, (I{1, 2, 4, 3}));
  ASSERT_EQ(d.messages.size(), 1u);
  EXPECT_EQ(d.messages[0].en, "'X' matrix was collinear");
  EXPECT_EQ(d.messages[0].zh, "'X' 矩阵共线");

  // lsfit(c(1,2,3), c(1,NA,3), wt=c(1,-1,1)): the negative weight is on a deleted row
  const LsfitResult e = lsfit(D{1, 2, 3}, 3, 1, D{1, NA, 3}, D{1, -1, 1}, true, 1e-7);
  EXPECT_TRUE(close(e.coefficients, {0, 1}));
  // one complete row and one column without intercept fits
  EXPECT_EQ(lsfit(D{2, 5}, 2, 1, D{4, NA}, {}, false, 1e-7).coefficients, (D{2}));
  // notes in order: deletions, then collinearity
  const LsfitResult f = lsfit(D{1, 2, 3, NA, 2, 4, 6, 1}, 4, 2, D{1, 2, 3, 4}, {}, false, 1e-7);
  ASSERT_EQ(f.messages.size(), 2u);
  EXPECT_EQ(f.messages[1].en, "'X' matrix was collinear");
}

TEST(QrTest, DecompositionEdgeCases) {
  // second column twice the first: rank 1, no pivoting
  D x = {1, 2, 3, 2, 4, 6};
  D qraux(2), work(4);
  I jpvt = {1, 2};
  int32_t k = -1;
  dqrdc2(x.data(), 3, 3, 2, 1e-7, &k, qraux.data(), jpvt.data(), work.data());
  EXPECT_EQ(k, 1);
  EXPECT_EQ(jpvt, (I{1, 2}));
  // a zero first column is cycled to the end
  x = {0, 0, 0, 1, 2, 3};
  jpvt = {1, 2};
  dqrdc2(x.data(), 3, 3, 2, 1e-7, &k, qraux.data(), jpvt.data(), work.data());
  EXPECT_EQ(k, 1);
  EXPECT_EQ(jpvt, (I{2, 1}));
  // one row: no transformation; (0, 5) cycles the zero column, qraux_1 = 5
  x = {0, 5};
  jpvt = {1, 2};
  dqrdc2(x.data(), 1, 1, 2, 1e-7, &k, qraux.data(), jpvt.data(), work.data());
  EXPECT_EQ(k, 1);
  EXPECT_EQ(jpvt, (I{2, 1}));
  EXPECT_EQ(qraux[0], 5);
  x = {0, 0};
  jpvt = {1, 2};
  dqrdc2(x.data(), 1, 1, 2, 1e-7, &k, qraux.data(), jpvt.data(), work.data());
  EXPECT_EQ(k, 0);
  // dqrsl with one row: b = y / x, rsd = 0; x(1,1) = 0 leaves b and sets info
  const D one = {4};
  const D q1 = {0};
  double qty = 0, b = 7, rsd = 9;
  int32_t info = -1;
  const D y = {2};
  dqrsl(one.data(), 1, 1, 1, q1.data(), y.data(), nullptr, &qty, &b, &rsd, nullptr, 1110, &info);
  EXPECT_EQ(qty, 2);
  EXPECT_EQ(b, 0.5);
  EXPECT_EQ(rsd, 0);
  EXPECT_EQ(info, 0);
  const D zero = {0};
  b = 7;
  dqrsl(zero.data(), 1, 1, 1, q1.data(), y.data(), nullptr, &qty, &b, &rsd, nullptr, 1110, &info);
  EXPECT_EQ(b, 7);
  EXPECT_EQ(info, 1);
}

TEST(QrTest, VectorKernels) {
  EXPECT_EQ(dnrm2(2, D{3, 4}.data(), 1), 5);
  EXPECT_NEAR(dnrm2(2, D{1e300, 1e300}.data(), 1), 1.4142135623730951e300, 1e285);
  EXPECT_NEAR(dnrm2(2, D{1e-300, 1e-300}.data(), 1), 1.4142135623730951e-300, 1e-315);
  EXPECT_NEAR(dnrm2(3, D{1e-300, 3, 4}.data(), 1), 5, 1e-15);
  EXPECT_EQ(dnrm2(0, nullptr, 1), 0);
  EXPECT_EQ(dnrm2(2, D{3, 99, 4}.data(), 2), 5);
  D x = {NaN, Inf, 2};
  dscal(3, 1.0, x.data(), 1);
  EXPECT_TRUE(std::isnan(x[0]));
  EXPECT_EQ(x[1], Inf);
  dscal(3, 0.0, x.data(), 1);
  EXPECT_TRUE(std::isnan(x[0]));
  EXPECT_TRUE(std::isnan(x[1]));
  EXPECT_EQ(x[2], 0);
  D y = {1, 2, 3};
  daxpy(3, 0.0, D{NaN, NaN, NaN}.data(), 1, y.data(), 1);
  EXPECT_EQ(y, (D{1, 2, 3}));
  daxpy(2, 2.0, D{1, 10}.data(), -1, y.data(), 2);  // x walked backwards
  EXPECT_EQ(y, (D{21, 2, 5}));
  EXPECT_EQ(ddot(3, D{1, 2, 3}.data(), 1, D{4, 5, 6}.data(), 1), 32);
  EXPECT_EQ(ddot(2, D{1, 0, 2}.data(), 2, D{3, 4}.data(), -1), 10);
  D c(3, 0);
  dcopy(3, D{1, 2, 3}.data(), 1, c.data(), -1);
  EXPECT_EQ(c, (D{3, 2, 1}));
  // y := 2 A x + y and A' x
  const D a = {1, 2, 3, 4};  // [[1, 3], [2, 4]]
  D g = {1, 1};
  dgemv('N', 2, 2, 2.0, a.data(), 2, D{1, 1}.data(), 1, 1.0, g.data(), 1);
  EXPECT_EQ(g, (D{9, 13}));
  dgemv('T', 2, 2, 1.0, a.data(), 2, D{1, 1}.data(), 1, 0.0, g.data(), 1);
  EXPECT_EQ(g, (D{3, 7}));
}

}  // namespace
}  // namespace morvex::r
