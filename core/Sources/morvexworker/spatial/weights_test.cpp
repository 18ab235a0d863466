/*
 * Checks weight building, lags, weight totals and the Moran test against small traced cases and a
 * dense-matrix recomputation. list_of builds the neighbour lists by hand, and some tests then
 * overwrite the weights to get asymmetric or inexact values. dense_moran reaches the same moments
 * without the sparse loops, so a mistake in those loops shows up as a difference. Exact
 * comparisons pin the order and rounding of operations, while tolerances are used where the two
 * routes round differently. Error cases match the code and both message texts.
 */
#include "spatial/weights.h"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <random>
#include <vector>

#include "core/context.h"
#include "core/error_testing.h"
#include "spatial/knn.h"

namespace morvex::spatial {
namespace {

const double kNaN = std::numeric_limits<double>::quiet_NaN();
const double kInf = std::numeric_limits<double>::infinity();

// Appends only row ends, so it relies on a new NeighbourList starting with offsets {0}. Rows {1,
// 2} and {0} give neighbours {1, 2, 0} and offsets {0, 2, 3}.
NeighbourList list_of(const std::vector<std::vector<int32_t>>& rows) {
  NeighbourList nb;
  for (const auto& r : rows) {
    nb.neighbours.insert(nb.neighbours.end(), r.begin(), r.end());
    nb.offsets.push_back(static_cast<int64_t>(nb.neighbours.size()));
  }
  return nb;
}

double row_sum(const WeightsList& lw, int64_t i) {
  double s = 0.0;
  for (int64_t e = lw.offsets[i]; e < lw.offsets[i + 1]; ++e) s += lw.weights[e];
  return s;
}

TEST(Nb2listw, Styles) {
  // Rows of 2, 1, 3 and 1 entries, seven in all, which is why the general weights below have seven
  // values.
  const NeighbourList nb = list_of({{1, 2}, {0}, {0, 1, 3}, {2}});
  const WeightsList b = nb2listw(nb, WeightsStyle::B, false);
  EXPECT_EQ(b.weights, std::vector<double>(7, 1.0));
  EXPECT_EQ(b.offsets, nb.offsets);
  EXPECT_EQ(b.neighbours, nb.neighbours);
  EXPECT_EQ(b.style, WeightsStyle::B);
  EXPECT_FALSE(b.zero_policy);

  const WeightsList w = nb2listw(nb, WeightsStyle::W, false);
  EXPECT_EQ(w.weights, (std::vector<double>{0.5, 0.5, 1.0, 1.0 / 3, 1.0 / 3, 1.0 / 3, 1.0}));
  // Row sums are 0, 5, 6 and 4, with a total of 15. The first row tests the zero factor, the
  // others real scaling.
  const std::vector<double> g{2.0, -2.0, 5.0, 1.0, 2.0, 3.0, 4.0};
  const WeightsList wg = nb2listw(nb, WeightsStyle::W, false, g);
  EXPECT_EQ(wg.weights[0], 0.0);  // its general weights sum to 0
  EXPECT_EQ(wg.weights[1], 0.0);
  // Written as a product with the reciprocal because the code multiplies by 1 / d; dividing
  // directly can differ in the last bit for other values.
  EXPECT_EQ(wg.weights[3], 1.0 * (1.0 / 6));
  // Starts at 1 since row 0 has only zero weights.
  for (int64_t i = 1; i < 4; ++i) EXPECT_NEAR(row_sum(wg, i), 1.0, 1e-15);

  const WeightsList c = nb2listw(nb, WeightsStyle::C, false, g);
  const WeightsList u = nb2listw(nb, WeightsStyle::U, false, g);
  for (size_t e = 0; e < g.size(); ++e) {
    // Style C aims at a total of 4, the region count, and style U at 1, so their factors are 4 /
    // 15 and 1 / 15.
    EXPECT_EQ(c.weights[e], (4.0 / 15.0) * g[e]);
    EXPECT_EQ(u.weights[e], (1.0 / 15.0) * g[e]);
  }

  const WeightsList s = nb2listw(nb, WeightsStyle::S, false);
  // Rows scaled by 1/sqrt(count), then everything by n / Q.
  const double q = 2 * std::sqrt(0.5) + 1 + 3 * (1 / std::sqrt(3.0)) + 1;
  // q is about 5.146, which makes this weight about 0.55.
  EXPECT_NEAR(s.weights[0], 4 / q * std::sqrt(0.5), 1e-15);
  EXPECT_NEAR(s.weights[3], 4 / q / std::sqrt(3.0), 1e-15);
  double total = 0.0;
  for (double v : s.weights) total += v;
  // The scaled weights add up to the region count.
  EXPECT_NEAR(total, 4.0, 1e-14);
}

TEST(Nb2listw, RegionsWithoutNeighbours) {
  // Three of five regions have no neighbours.
  const NeighbourList nb = list_of({{1}, {}, {0, 1}, {}, {}});
  const std::vector<double> g{2.0, 3.0, 5.0};
  const WeightsList c = nb2listw(nb, WeightsStyle::C, true, g);
  // Two regions have neighbours and the general weights sum to 10, so the factor is 2 / 10.
  EXPECT_EQ(c.weights, (std::vector<double>{(2.0 / 10) * 2, (2.0 / 10) * 3, (2.0 / 10) * 5}));
  const WeightsList s = nb2listw(nb, WeightsStyle::S, true, g);
  const double q = 1.0 + (3 / std::sqrt(34.0) + 5 / std::sqrt(34.0));
  // The single weight 2 of region 0 normalises to 1. The factor then uses all five regions, not
  // the two with neighbours.
  EXPECT_EQ(s.weights[0], (5.0 / q) * 1.0);
  const std::vector<double> x{1, 2, 3, 4, 5};
  const std::vector<double> lag = lag_listw(nb2listw(nb, WeightsStyle::B, true), x);
  // Region 0 sees x[1] = 2 and region 2 sees x[0] + x[1] = 3; empty rows give 0.
  EXPECT_EQ(lag, (std::vector<double>{2, 0, 3, 0, 0}));
  // The weights also hold a NaN, so this pins the order of the checks: missing neighbours are
  // reported before missing weights.
  EXPECT_TRUE(testing::raises([&] { nb2listw(nb, WeightsStyle::B, false, {{1, kNaN, 1}}); }, 2,
                              "Some locations have no neighbours.", "有位置没有邻居。"));
}

TEST(Nb2listw, Errors) {
  const NeighbourList nb = list_of({{1}, {0}});
  NeighbourList empty;
  struct Case {
    std::function<void()> run;
    const char* en;
    const char* zh;
  };
  const std::vector<double> two_nan{1.0, kNaN}, three{1.0, 1.0, 1.0}, zeros{0.0, 0.0},
      negative{-1.0, -1.0}, inf_row{kInf, 1.0};
  // With no links at all under zero_policy, styles C and U stop at the count of usable regions,
  // whereas S has no such check and fails on its total. The weights {-1, -1} have row length 1, so
  // they stay as they are and total -2. The infinite weight passes the NaN check on input and is
  // caught only in the finished weights.
  const Case cases[] = {
      {[&] { nb2listw(empty, WeightsStyle::W, false); }, "The neighbour list is empty.",
       "邻居列表为空。"},
      {[&] { nb2listw(nb, WeightsStyle::W, false, three); },
       "General weights do not match the neighbour list.", "一般权重与邻居列表不一致。"},
      {[&] { nb2listw(nb, WeightsStyle::W, false, two_nan); }, "General weights contain NA.",
       "一般权重含有缺失值。"},
      {[&] { nb2listw(list_of({{}, {}}), WeightsStyle::C, true); }, "No valid observations.",
       "没有有效的观测。"},
      {[&] { nb2listw(list_of({{}, {}}), WeightsStyle::U, true); }, "No valid observations.",
       "没有有效的观测。"},
      {[&] { nb2listw(nb, WeightsStyle::U, false, zeros); },
       "The sum of the weights is not positive.", "权重之和不是正数。"},
      {[&] { nb2listw(list_of({{}, {}}), WeightsStyle::S, true); },
       "The sum of the intermediate weights is not positive.", "中间权重之和不是正数。"},
      {[&] { nb2listw(nb, WeightsStyle::S, false, negative); },
       "The sum of the intermediate weights is not positive.", "中间权重之和不是正数。"},
      {[&] { nb2listw(list_of({{1, 0}, {0}}), WeightsStyle::W, false, {{kInf, 1.0, 1.0}}); },
       "The weights contain NA.", "权重含有缺失值。"},
  };
  for (const Case& c : cases) EXPECT_TRUE(testing::raises(c.run, 2, c.en, c.zh)) << c.en;
  // Under zero_policy a NaN weight stays.
  EXPECT_TRUE(std::isnan(nb2listw(list_of({{1, 0}, {0}}), WeightsStyle::W, true,
                                  std::vector<double>{kInf, 1.0, 1.0}).weights[0]));
  NeighbourList stray = nb;
  // With two regions the valid indices are 0 and 1, so 2 is the first one out of range.
  stray.neighbours[0] = 2;
  EXPECT_TRUE(testing::raises([&] { nb2listw(stray, WeightsStyle::B, false); }, 7,
                              "The neighbour list is malformed.", "邻居列表的结构无效。"));
}

TEST(LagListw, FusedStepsAndErrors) {
  WeightsList lw = nb2listw(list_of({{1, 2}, {0}, {0}}), WeightsStyle::B, false);
  // Overwritten with decimals that have no exact binary form, so that a separately rounded product
  // could show.
  lw.weights = {0.1, 0.7, 0.3, 1.0};
  const std::vector<double> x{1.0, 0.3, 3.0};
  const std::vector<double> lag = lag_listw(lw, x);
  // The inner call is the first stored entry (neighbour 1, weight 0.1), the outer one the second
  // (neighbour 2, weight 0.7).
  EXPECT_EQ(lag[0], std::fma(3.0, 0.7, std::fma(0.3, 0.1, 0.0)));
  EXPECT_EQ(lag[1], 0.3);
  const std::vector<double> bad{1.0, kInf, 3.0}, two{1.0, 2.0};
  EXPECT_TRUE(testing::raises([&] { lag_listw(lw, bad); }, 2,
                              "The variable contains missing or non-finite values (row 2).",
                              "变量含有缺失值或非有限值（第 2 行）。"));
  EXPECT_TRUE(testing::raises([&] { lag_listw(lw, two); }, 2,
                              "The variable and the weights differ in length.",
                              "变量与权重的长度不一致。"));
  // A default WeightsList has offsets {0}, hence zero regions, and matches an empty variable: the
  // result is empty, not an error.
  EXPECT_TRUE(lag_listw(WeightsList{}, {}).empty());
}

TEST(SpweightsConstants, CountsAndSums) {
  // 0 <-> 1 listed both ways, 2 -> 0 one way, 3 without neighbours.
  WeightsList lw = nb2listw(list_of({{1}, {0}, {0}, {}}), WeightsStyle::B, true);
  // Unequal weights make the two directions of the link between 0 and 1 distinguishable: 2 one
  // way, 3 back, and 5 from region 2 to 0.
  lw.weights = {2.0, 3.0, 5.0};
  const WeightsConstants all = spweights_constants(lw, false);
  const WeightsConstants adj = spweights_constants(lw, true);
  EXPECT_EQ(all.n, 4);
  // Region 3 has no neighbours and drops out of the adjusted count.
  EXPECT_EQ(adj.n, 3);
  EXPECT_EQ(adj.n1, 2);
  EXPECT_EQ(adj.n2, 1);
  EXPECT_EQ(adj.n3, 0);
  EXPECT_EQ(adj.nn, 9);
  EXPECT_EQ(all.S0, 10.0);
  // The two-way link gives (2 + 3) squared = 25 and the one-way link 25, so S1 is 50.
  EXPECT_EQ(all.S1, (2 * 2 + 2 * 3) + (3 * 3 + 3 * 2) + 5 * 5);
  // rows 2, 3, 5, 0; columns 8, 2, 0, 0.
  EXPECT_EQ(all.S2, 10.0 * 10 + 5 * 5 + 5 * 5 + 0);
  // The list carries its own policy, so clearing the flag after it was built makes the empty row
  // an error.
  lw.zero_policy = false;
  EXPECT_TRUE(testing::raises([&] { spweights_constants(lw, false); }, 2,
                              "Some locations have no neighbours.", "有位置没有邻居。"));
  const WeightsConstants none = spweights_constants(WeightsList{}, false);
  EXPECT_EQ(none.S1, 0.0);
  EXPECT_EQ(none.S2, 0.0);
}

// Moran's I and the moments of its test from the dense weights matrix, as the
// textbook formulas (Cliff and Ord) state them.
struct DenseMoran {
  // Both variances already have the squared expectation EI taken off: var_norm assumes normality,
  // var_rand randomisation.
  double I, EI, var_norm, var_rand, K;
};

// A negative rank_K means the kurtosis is computed from x; otherwise the given value replaces it.
// Repeated entries are added into one cell here, while spweights_constants ignores a return weight
// that is listed twice, so S1 is comparable only for rows without repeats.
DenseMoran dense_moran(const WeightsList& lw, const std::vector<double>& x, double rank_K = -1) {
  const size_t n = x.size();
  std::vector<std::vector<double>> w(n, std::vector<double>(n, 0.0));
  for (size_t i = 0; i < n; ++i) {
    for (int64_t e = lw.offsets[i]; e < lw.offsets[i + 1]; ++e) w[i][lw.neighbours[e]] += lw.weights[e];
  }
  double mean = 0.0;
  for (double v : x) mean += v / n;
  double zz = 0.0, z4 = 0.0, zwz = 0.0, S0 = 0.0, S1 = 0.0, S2 = 0.0;
  for (size_t i = 0; i < n; ++i) {
    const double zi = x[i] - mean;
    zz += zi * zi;
    z4 += zi * zi * zi * zi;
    double rs = 0.0, cs = 0.0;
    for (size_t j = 0; j < n; ++j) {
      zwz += zi * w[i][j] * (x[j] - mean);
      S0 += w[i][j];
      // The double loop meets each pair of different regions twice, hence the factor 0.5.
      S1 += 0.5 * (w[i][j] + w[j][i]) * (w[i][j] + w[j][i]);
      rs += w[i][j];
      cs += w[j][i];
    }
    S2 += (rs + cs) * (rs + cs);
  }
  const double N = static_cast<double>(n);
  DenseMoran d;
  d.I = N / S0 * zwz / zz;
  d.EI = -1.0 / (N - 1);
  d.K = rank_K >= 0 ? rank_K : N * z4 / (zz * zz);
  d.var_norm = (N * N * S1 - N * S2 + 3 * S0 * S0) / (S0 * S0 * (N * N - 1)) - d.EI * d.EI;
  d.var_rand = (N * ((N * N - 3 * N + 3) * S1 - N * S2 + 3 * S0 * S0) -
                d.K * ((N * N - N) * S1 - 2 * N * S2 + 6 * S0 * S0)) /
                   ((N - 1) * (N - 2) * (N - 3) * S0 * S0) -
               d.EI * d.EI;
  return d;
}

// Upper tail of the standard normal by way of erfc, independent of the pnorm under test and
// without the digit loss of 1 minus a value near 1.
double upper_tail(double z) { return 0.5 * std::erfc(z / std::sqrt(2.0)); }

TEST(MoranTest, AgreesWithTheDenseFormulas) {
  std::mt19937_64 gen(41);
  std::uniform_real_distribution<double> u(0.0, 1.0);
  std::vector<double> px(40), py(40), x(40);
  for (int i = 0; i < 40; ++i) {
    px[i] = u(gen);
    py[i] = u(gen);
    // x follows the first coordinate, so nearby points tend to hold similar values.
    x[i] = 10 * px[i] + u(gen) * 3;  // spatially trending
  }
  Context ctx(1, 0, {});
  const NeighbourList nb = knn2nb(knn(ctx, px, py, 4, Metric::Euclidean, false));
  for (WeightsStyle style : {WeightsStyle::W, WeightsStyle::B, WeightsStyle::S}) {
    const WeightsList lw = nb2listw(nb, style, false);
    const DenseMoran d = dense_moran(lw, x);
    const WeightsConstants c = spweights_constants(lw, false);
    const MoranStatistic s = moran(x, lw, c.n, c.S0);
    EXPECT_NEAR(s.I, d.I, 1e-13 * std::fabs(d.I));
    EXPECT_NEAR(s.K, d.K, 1e-13 * d.K);
    for (bool randomisation : {true, false}) {
      const MoranTest t = moran_test(x, lw, randomisation, Alternative::Greater, false, false, false);
      const double var = randomisation ? d.var_rand : d.var_norm;
      EXPECT_NEAR(t.I, d.I, 1e-13 * std::fabs(d.I));
      EXPECT_EQ(t.expectation, -1.0 / 39);
      EXPECT_NEAR(t.variance, var, 1e-12 * var);
      const double z = (d.I - d.EI) / std::sqrt(var);
      EXPECT_NEAR(t.z, z, 1e-12 * std::fabs(z));
      EXPECT_NEAR(t.p_value, upper_tail(z), 1e-12 * upper_tail(z));
      EXPECT_FALSE(t.negative_variance);
      EXPECT_FALSE(t.kurtosis_overflow);
      const MoranTest less = moran_test(x, lw, randomisation, Alternative::Less, false, false, false);
      // By symmetry the lower tail at z equals the upper tail at -z.
      EXPECT_NEAR(less.p_value, upper_tail(-z), 1e-12);
      const MoranTest two = moran_test(x, lw, randomisation, Alternative::TwoSided, false, false, false);
      EXPECT_NEAR(two.p_value, 2 * upper_tail(std::fabs(z)), 1e-12 * two.p_value);
      const MoranTest kept = moran_test(x, lw, randomisation, Alternative::Greater, false, false, true);
      // With drop_EI2 the squared expectation is not subtracted, so the variance is larger by
      // exactly that amount.
      EXPECT_NEAR(kept.variance, var + d.EI * d.EI, 1e-12 * var);
    }
    // x itself is not ranked; the flag only swaps the kurtosis for this formula in n, so the dense
    // side gets the same number.
    const double rank_K = (3.0 * 40 * 40 - 7) * 3 / ((40.0 * 40 - 1) * 5);
    const MoranTest r = moran_test(x, lw, true, Alternative::Greater, true, false, false);
    EXPECT_NEAR(r.variance, dense_moran(lw, x, rank_K).var_rand, 1e-12 * r.variance);
  }
}

TEST(MoranTest, DegenerateCases) {
  const NeighbourList ring = list_of({{1, 4}, {0, 2}, {1, 3}, {2, 4}, {3, 0}});
  const WeightsList lw = nb2listw(ring, WeightsStyle::W, false);
  const std::vector<double> flat(5, 2.5);
  const MoranStatistic s = moran(flat, lw, 5, 5);
  EXPECT_TRUE(std::isnan(s.I));
  EXPECT_TRUE(std::isnan(s.K));
  // Four linked regions among ten, counted alone under adjust_n, while the
  // kurtosis comes from all ten values with one extreme: the kurtosis term
  // outweighs the rest, and the test reports the negative variance instead
  // of failing.
  const WeightsList part =
      nb2listw(list_of({{1, 3}, {0, 2}, {1, 3}, {2, 0}, {}, {}, {}, {}, {}, {}}), WeightsStyle::W,
               true);
  // The centred values are nine times -10 and once 90, so K is 10 * 65700000 / 9000^2, about 8.11.
  // With n = 4, S0 = 4, S1 = 4 and S2 = 16, the first term is 48 and the kurtosis term about
  // 129.8. The variance is then -81.8 / 96 - 1 / 9, about -0.96.
  std::vector<double> spike(10, 0.0);
  spike[9] = 100;
  const MoranTest t = moran_test(spike, part, true, Alternative::Greater, false, true, false);
  EXPECT_TRUE(t.kurtosis_overflow);
  EXPECT_TRUE(t.negative_variance);
  EXPECT_TRUE(std::isnan(t.z));
  // Row 3 is named because moran_test checks x itself before the NaN can spread through the mean.
  const std::vector<double> bad{1, 2, kNaN, 4, 5};
  EXPECT_TRUE(testing::raises(
      [&] { moran_test(bad, lw, true, Alternative::Greater, false, false, false); }, 2,
      "The variable contains missing or non-finite values (row 3).",
      "变量含有缺失值或非有限值（第 3 行）。"));
  EXPECT_TRUE(testing::raises([&] { moran(std::vector<double>{1, 2}, lw, 5, 5); }, 2,
                              "The variable and the weights differ in length.",
                              "变量与权重的长度不一致。"));
}

TEST(TwoPassMean, CorrectsTheFirstPass) {
  EXPECT_TRUE(std::isnan(two_pass_mean({})));
  // Adding 1 to 1e16 is lost to rounding, so the first pass gives 3 / 4 = 0.75. The residuals then
  // sum to 2.25 and the result is 1.3125. The expected value repeats the same two passes; it is
  // not the exact mean, 1.
  const std::vector<double> v{1e16, 1.0, -1e16, 3.0};
  double first = 0;
  for (double a : v) first += a;
  first /= 4;
  double residual = 0;
  for (double a : v) residual += a - first;
  EXPECT_EQ(two_pass_mean(v), first + residual / 4);
  const std::vector<double> inf{1.0, kInf};
  // Another pass would compute inf - inf and return NaN.
  EXPECT_EQ(two_pass_mean(inf), kInf);
}

}  // namespace
}  // namespace morvex::spatial
