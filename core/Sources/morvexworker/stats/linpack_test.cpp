// The level-1 kernels and the LINPACK QR and SVD the loess core calls.
#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>
#include <vector>

#include "stats/blas.h"
#include "stats/qr.h"
#include "stats/svd.h"

namespace morvex::r {
namespace {

// The matrices of the R fixtures, built the same way in R:
//   mk <- function(n, p) outer(1:n, 1:p, function(i, j) sin(1.3*i + 0.7*j*j) + cos(0.37*i*j))
std::vector<double> mk(int32_t n, int32_t p) {
  std::vector<double> a(static_cast<size_t>(n) * p);
  for (int32_t j = 1; j <= p; ++j) {
    for (int32_t i = 1; i <= n; ++i) {
      a[(i - 1) + static_cast<size_t>(j - 1) * n] =
          std::sin(1.3 * i + 0.7 * j * j) + std::cos(0.37 * i * j);
    }
  }
  return a;
}

void expect_rel(double got, double want, double tol, const char* what) {
  EXPECT_LE(std::fabs(got - want), tol * std::fabs(want)) << what << ": " << got << " vs " << want;
}

TEST(Linpack, KernelEdgeCases) {
  {  // daxpy with da = 0 never reads dx
    double x[2] = {NAN, NAN}, y[2] = {1, 2};
    daxpy(2, 0.0, x, 1, y, 1);
    EXPECT_EQ(y[0], 1.0);
    EXPECT_EQ(y[1], 2.0);
  }
  {  // dscal with da = 1 leaves -0 as it is
    double x[1] = {-0.0};
    dscal(1, 1.0, x, 1);
    EXPECT_TRUE(std::signbit(x[0]));
  }
  {  // ddot sums in index order whatever the unrolling
    const double x[7] = {1e16, 1, -1e16, 1, 1, 1, 1};
    const double y[7] = {1, 1, 1, 1, 1, 1, 1};
    double s = 0;
    for (int i = 0; i < 7; ++i) s = std::fma(x[i], y[i], s);
    EXPECT_EQ(ddot(7, x, 1, y, 1), s);
  }
  const double m[3] = {1, -3, 3};
  EXPECT_EQ(idamax(3, m, 1), 2);
  EXPECT_EQ(idamax(0, m, 1), 0);
  EXPECT_EQ(idamax(3, m, 0), 0);
  EXPECT_EQ(idamax(1, m, 1), 1);
  const double big[2] = {3e200, 4e200}, small[2] = {3e-200, 4e-200};
  expect_rel(dnrm2(2, big, 1), 5e200, 1e-15, "dnrm2 big");
  expect_rel(dnrm2(2, small, 1), 5e-200, 1e-15, "dnrm2 small");
  {
    double a = 0, b = 2, c = -1, s = -1;
    drotg(&a, &b, &c, &s);
    EXPECT_EQ(c, 0.0);
    EXPECT_EQ(s, 1.0);
    EXPECT_EQ(a, 2.0);
    EXPECT_EQ(b, 1.0);
  }
  {
    double a = 5, b = 0, c = -1, s = -1;
    drotg(&a, &b, &c, &s);
    EXPECT_EQ(c, 1.0);
    EXPECT_EQ(s, 0.0);
    EXPECT_EQ(a, 5.0);
    EXPECT_EQ(b, 0.0);
  }
  {  // a huge pair keeps its scale; r carries the sign of the larger
    double a = -3e300, b = 4e300, c = 0, s = 0;
    drotg(&a, &b, &c, &s);
    expect_rel(a, 5e300, 1e-15, "r");
    expect_rel(c, -0.6, 1e-15, "c");
    expect_rel(s, 0.8, 1e-15, "s");
    expect_rel(b, 1 / -0.6, 1e-15, "z");
  }
  {  // drot and dswap with a negative stride walk from the far end
    double x[3] = {1, 2, 3}, y[3] = {10, 20, 30};
    dswap(3, x, 1, y, -1);
    EXPECT_EQ(x[0], 30.0);
    EXPECT_EQ(x[2], 10.0);
    EXPECT_EQ(y[0], 3.0);
    drot(1, x, 1, y, 1, 0.0, 1.0);
    EXPECT_EQ(x[0], 3.0);
    EXPECT_EQ(y[0], -30.0);
  }
  {  // dqrsl with one row
    const double x[1] = {2};
    const double qraux[1] = {0};
    const double y[1] = {6};
    double qy = 0, qty = 0, b = 0, rsd = 9, xb = 0;
    int32_t info = -1;
    dqrsl(x, 1, 1, 1, qraux, y, &qy, &qty, &b, &rsd, &xb, 11111, &info);
    EXPECT_EQ(qy, 6.0);
    EXPECT_EQ(qty, 6.0);
    EXPECT_EQ(xb, 6.0);
    EXPECT_EQ(rsd, 0.0);
    EXPECT_EQ(b, 3.0);
    EXPECT_EQ(info, 0);
    const double zero[1] = {0};
    dqrsl(zero, 1, 1, 1, qraux, y, &qy, &qty, &b, &rsd, &xb, 100, &info);
    EXPECT_EQ(info, 1);
  }
}

// U diag(s) V' against the matrix, with job 21.
void check_svd(std::vector<double> a, int32_t n, int32_t p, const std::vector<double>& r_d,
               double tol_d) {
  const std::vector<double> original = a;
  const int32_t k = std::min(n, p);
  std::vector<double> s(static_cast<size_t>(std::min(n + 1, p))), e(static_cast<size_t>(p));
  std::vector<double> u(static_cast<size_t>(n) * k), v(static_cast<size_t>(p) * p), work(n);
  int32_t info = -1;
  dsvdc(a.data(), n, n, p, s.data(), e.data(), u.data(), n, v.data(), p, work.data(), 21, &info);
  ASSERT_EQ(info, 0);
  double scale = 0;
  for (double x : original) scale = std::max(scale, std::fabs(x));
  for (int32_t i = 0; i < n; ++i) {
    for (int32_t j = 0; j < p; ++j) {
      double sum = 0;
      for (int32_t l = 0; l < k; ++l) sum += u[i + l * n] * s[l] * v[j + l * p];
      EXPECT_NEAR(sum, original[i + j * n], 1e-13 * scale) << i << "," << j;
    }
  }
  for (int32_t l = 0; l < k; ++l) {
    if (r_d[l] > 1e-10 * r_d[0]) {
      expect_rel(s[l], r_d[l], tol_d, "singular value");
    } else {
      EXPECT_LT(std::fabs(s[l]), 1e-14 * r_d[0]);
    }
    if (l > 0) {
      EXPECT_GE(s[l - 1], s[l]);
    }
  }
}

TEST(Linpack, SvdReconstructsAndMatchesR) {
  // svd(mk(15, 15))$d, svd(mk(6, 3))$d; R <- mk(7, 4); R[, 4] <- R[, 1] + 2 * R[, 2]; svd(R)$d
  check_svd(mk(15, 15), 15, 15,
            {10.021140728066342, 6.9799696243660199, 4.1191467673242075, 4.1191418909381881,
             3.9997417538415121, 3.6817712247123997, 2.7226493773692697, 1.7093772725994429,
             0.75804094228312857, 0.1192072626540716, 0.11920457875686677, 0.11918528045234229,
             0.076444845237721645, 0.041598696784214663, 0.017871706336449831},
            1e-13);
  check_svd(mk(6, 3), 6, 3, {3.7416855551498487, 1.4825028845836163, 1.221111052918737}, 1e-13);
  std::vector<double> r = mk(7, 4);
  for (int i = 0; i < 7; ++i) r[i + 21] = r[i] + 2 * r[i + 7];
  check_svd(r, 7, 4, {3.94074440407078, 3.7436087330678482, 1.5141996259782498, 0.0}, 1e-13);
  // A diagonal 3 x 3 with 1, 3, 2 comes out sorted.
  check_svd({1, 0, 0, 0, 3, 0, 0, 0, 2}, 3, 3, {3, 2, 1}, 0);
}

TEST(Linpack, QrWithoutPivotingMatchesR) {
  // q <- qr(mk(6, 3)); q$qr; q$qraux (no column moved: q$pivot is 1 2 3)
  const double r_qr[18] = {-2.1015409727834991, 0.27633192600435957, -0.26125090778723475,
                           -0.13476065612502436, 0.24652272962275124, 0.092282208187782086,
                           0.495409086098892,   1.4866657734040045,  0.18820180865499686,
                           0.02388714462168403, 0.43592174667871919, 0.78263580865197879,
                           -2.2212445216952528, -1.0875404277255045, 2.1680375107892984,
                           0.4110380413615819,  -0.1649168451989258, -0.69179687089979192};
  const double r_qraux[3] = {1.8763211359103207, 1.401824470794212, 1.5703220600121695};
  std::vector<double> a = mk(6, 3);
  double qraux[3];
  int32_t jpvt[3] = {7, -7, 7};  // ignored with job 0
  dqrdc(a.data(), 6, 6, 3, qraux, jpvt, nullptr, 0);
  for (int i = 0; i < 18; ++i) expect_rel(a[i], r_qr[i], 1e-13, "qr");
  for (int i = 0; i < 3; ++i) expect_rel(qraux[i], r_qraux[i], 1e-13, "qraux");
  EXPECT_EQ(jpvt[1], -7);
}

TEST(Linpack, QrPivotsByLargestNormWithForcedColumns) {
  struct Case {
    int32_t jpvt_in[3];
    int32_t jpvt_out[3];
  };
  // Columns of norms 1, 3, 2.
  const Case cases[] = {
      {{0, 0, 0}, {2, 3, 1}},   // free: largest first
      {{0, 0, 1}, {3, 2, 1}},   // column 3 forced to the front
      {{-1, 0, 0}, {2, 3, 1}},  // column 1 forced to the back
      {{1, 1, 1}, {1, 2, 3}},   // all forced: order kept
  };
  for (const Case& c : cases) {
    double x[9] = {1, 0, 0, 0, 3, 0, 0, 0, 2};
    int32_t jpvt[3] = {c.jpvt_in[0], c.jpvt_in[1], c.jpvt_in[2]};
    double qraux[3], work[3];
    dqrdc(x, 3, 3, 3, qraux, jpvt, work, 1);
    for (int i = 0; i < 3; ++i) EXPECT_EQ(jpvt[i], c.jpvt_out[i]) << i;
    const double norms[4] = {0, 1, 3, 2};
    for (int i = 0; i < 3; ++i) EXPECT_EQ(std::fabs(x[i * 4]), norms[jpvt[i]]);
  }
}

}  // namespace
}  // namespace morvex::r
