#include "gd/q_statistic.h"

#include <algorithm>
#include <cmath>

#include "core/error.h"
#include "stats/na.h"
#include "stats/rmath.h"
#include "core/comparisons.h"
#include "stats/summary.h"

namespace morvex::gd {

namespace {

double na() { return r::na_real(); }

// 1 - ssw / sst. Where the strata's means agree the two sums are equal in
// exact arithmetic, and the computed q is a few units in the last place of 1,
// of either sign: a factor that explains nothing would get a bar and a rank.
// NA reaches q through arithmetic, which quiets it: q is handed out as NA
// itself.
double q_from_sums(double ssw, double sst) {
  return cmp::zero_within_rounding(r::exact_na(1.0 - ssw / sst), cmp::kRatioScale);
}

bool in_range(int32_t code, int32_t n_strata) { return code >= 1 && code <= n_strata; }

std::vector<int32_t> stratum_counts(std::span<const int32_t> codes, int32_t n_strata) {
  std::vector<int32_t> counts(static_cast<size_t>(n_strata > 0 ? n_strata : 0), 0);
  for (int32_t c : codes) {
    if (in_range(c, n_strata)) ++counts[static_cast<size_t>(c) - 1];
  }
  return counts;
}

// NA when F or lambda is NA, 1 when F is 0, NaN when either is otherwise NaN,
// else the upper tail of the non-central F.
double noncentral_p(double F, double lambda, double df1, double df2) {
  if (r::is_na(F) || r::is_na(lambda)) return na();
  // Strata whose means agree give F = 0, and every F distribution has all its
  // mass at or above 0, whatever its non-centrality: lambda, a difference of
  // nearly equal sums, then comes out a rounding below 0, where the non-central
  // F has no value. NaN stays where there is no test: one stratum (df1 = 0),
  // no row beyond one per stratum (df2 = 0), or a response without variance,
  // whose q is itself undefined (0 / 0).
  if (F == 0.0 && df1 > 0.0 && df2 > 0.0) return 1.0;
  if (std::isnan(F) || std::isnan(lambda)) return std::nan("");
  // A between-strata sum of squares is never negative; below 0 it is rounding.
  return 1.0 - r::pnf(F, df1, df2, std::max(lambda, 0.0), true, false);
}

// The working sample after the single-row strata are dropped, or the input as is.
struct Sample {
  std::vector<double> values_store;
  std::vector<int32_t> codes_store;
  std::span<const double> values;
  std::span<const int32_t> codes;
  int32_t n_strata = 0;
  std::vector<int32_t> sizes;
};

void reduce(Sample& s, std::span<const double> y, std::span<const int32_t> codes, int32_t n_strata,
            std::vector<int32_t> counts) {
  ReducedSample r = drop_singletons(y, codes, n_strata, counts);
  s.values_store = std::move(r.values);
  s.codes_store = std::move(r.codes);
  s.values = s.values_store;
  s.codes = s.codes_store;
  s.n_strata = r.n_strata;
  s.sizes = std::move(r.sizes);
}

// R's mean and (n - 1) var of every stratum, when every stratum holds two rows
// or more and every stratum's sum is finite (so no value is missing or
// infinite): the sums of r::mean and r::var in their order, each stratum's rows
// in index order, accumulated side by side in passes over the rows instead of
// over gathered copies; the var's own refined mean is the mean's. False leaves
// the strata to those functions.
bool moments_of_finite(const Sample& s, std::vector<double>& mean, std::vector<double>& ssw) {
  const size_t K = static_cast<size_t>(s.n_strata > 0 ? s.n_strata : 0);
  if (K == 0) return false;
  for (size_t h = 0; h < K; ++h) {
    if (s.sizes[h] < 2) return false;
  }
  const size_t n = s.values.size();
  std::vector<double> acc(K, 0.0);
  for (size_t i = 0; i < n; ++i) {
    const int32_t c = s.codes[i];
    if (in_range(c, s.n_strata)) acc[static_cast<size_t>(c) - 1] += s.values[i];
  }
  for (size_t h = 0; h < K; ++h) {
    if (!std::isfinite(acc[h])) return false;
    mean[h] = acc[h] / static_cast<double>(s.sizes[h]);
    acc[h] = 0.0;
  }
  for (size_t i = 0; i < n; ++i) {
    const int32_t c = s.codes[i];
    if (in_range(c, s.n_strata)) acc[static_cast<size_t>(c) - 1] += s.values[i] - mean[static_cast<size_t>(c) - 1];
  }
  for (size_t h = 0; h < K; ++h) {
    mean[h] = mean[h] + acc[h] / static_cast<double>(s.sizes[h]);
    acc[h] = 0.0;
  }
  for (size_t i = 0; i < n; ++i) {
    const int32_t c = s.codes[i];
    if (!in_range(c, s.n_strata)) continue;
    const double d = s.values[i] - mean[static_cast<size_t>(c) - 1];
    acc[static_cast<size_t>(c) - 1] = std::fma(d, d, acc[static_cast<size_t>(c) - 1]);
  }
  for (size_t h = 0; h < K; ++h) {
    const double n1 = static_cast<double>(s.sizes[h]) - 1.0;
    ssw[h] = n1 * (acc[h] / n1);
  }
  return true;
}

struct Within {
  double ssw;
  double lambda;
};

// The within-strata sum of squares (summed with or without NA removal) and the
// non-centrality of the F distribution.
Within within_strata(const Sample& s, int64_t N, bool ssw_na_rm, double y_var) {
  const size_t K = static_cast<size_t>(s.n_strata > 0 ? s.n_strata : 0);
  std::vector<double> means(K);
  std::vector<double> ssw(K);
  std::vector<double> m2(K);
  std::vector<double> msq(K);
  if (!moments_of_finite(s, means, ssw)) {
    const StrataGroups groups = group_by_stratum(s.values, s.codes, s.n_strata);
    for (size_t h = 0; h < K; ++h) {
      const std::span<const double> g = groups[h];
      means[h] = g.empty() ? na() : r::mean(g, false);
      ssw[h] = g.empty() ? na() : (static_cast<double>(g.size()) - 1.0) * r::var(g, false);
    }
  }
  for (size_t h = 0; h < K; ++h) {
    const double m = means[h];
    m2[h] = m * m;
    msq[h] = m * std::sqrt(static_cast<double>(s.sizes[h]));
  }
  const double n = static_cast<double>(N);
  const double total = r::sum(msq, false);
  const double lambda = (r::sum(m2, false) - total * total / n) /
                        ((n - 1.0) * y_var / n);
  return {r::sum(ssw, ssw_na_rm), lambda};
}

}  // namespace

void check_stratified_length(std::span<const double> y, std::span<const int32_t> codes) {
  if (codes.size() != y.size()) {
    throw_error(2, "The response and the stratification differ in length.",
                "响应变量与分层变量的长度不同。");
  }
}

StrataGroups group_by_stratum(std::span<const double> y, std::span<const int32_t> codes, int32_t n_strata) {
  // Counted, then scattered: one allocation instead of one growing vector per stratum.
  const size_t K = static_cast<size_t>(n_strata > 0 ? n_strata : 0);
  StrataGroups g;
  g.offsets.assign(K + 1, 0);
  for (size_t i = 0; i < y.size(); ++i) {
    if (in_range(codes[i], n_strata)) ++g.offsets[static_cast<size_t>(codes[i])];
  }
  for (size_t h = 0; h < K; ++h) g.offsets[h + 1] += g.offsets[h];
  g.values.resize(g.offsets[K]);
  std::vector<size_t> next(g.offsets.begin(), g.offsets.end() - 1);
  for (size_t i = 0; i < y.size(); ++i) {
    if (in_range(codes[i], n_strata)) g.values[next[static_cast<size_t>(codes[i]) - 1]++] = y[i];
  }
  return g;
}

ReducedSample drop_singletons(std::span<const double> y, std::span<const int32_t> codes,
                              int32_t n_strata, std::span<const int32_t> sizes) {
  ReducedSample out;
  std::vector<int32_t> renumber(static_cast<size_t>(n_strata > 0 ? n_strata : 0), 0);
  for (size_t k = 0; k < renumber.size(); ++k) {
    if (sizes[k] >= 2) renumber[k] = ++out.n_strata;
  }
  out.sizes.assign(static_cast<size_t>(out.n_strata), 0);
  out.values.reserve(y.size());
  out.codes.reserve(y.size());
  for (size_t i = 0; i < y.size(); ++i) {
    const int32_t c = codes[i];
    if (in_range(c, n_strata) && sizes[static_cast<size_t>(c) - 1] == 1) continue;
    out.values.push_back(y[i]);
    if (in_range(c, n_strata)) {
      const int32_t nc = renumber[static_cast<size_t>(c) - 1];
      out.codes.push_back(nc);
      ++out.sizes[static_cast<size_t>(nc) - 1];
    } else {
      out.codes.push_back(kNaCode);
    }
  }
  return out;
}

double sum_of_squares(std::span<const double> x) {
  if (x.empty()) return 0.0;
  const double m = r::mean(x, false);
  std::vector<double> sq(x.size());
  for (size_t i = 0; i < x.size(); ++i) sq[i] = (x[i] - m) * (x[i] - m);
  return r::sum(sq, false);
}

FactorQ q_statistic(std::span<const double> y, std::span<const int32_t> codes, int32_t n_strata,
                    const double* y_variance) {
  check_stratified_length(y, codes);
  std::vector<int32_t> counts = stratum_counts(codes, n_strata);
  int64_t L = 0;
  bool single = false;
  for (int32_t c : counts) {
    if (c >= 1) ++L;
    if (c == 1) single = true;
  }
  const int64_t N = static_cast<int64_t>(y.size());
  Sample s;
  if (single) {
    reduce(s, y, codes, n_strata, std::move(counts));
  } else {
    s.values = y;
    s.codes = codes;
    s.n_strata = n_strata;
    s.sizes = std::move(counts);
  }
  const double y_var = single || y_variance == nullptr ? r::var(s.values, false) : *y_variance;
  const Within w = within_strata(s, N, false, y_var);
  const double sst = (static_cast<double>(s.values.size()) - 1.0) * y_var;
  const double q = q_from_sums(w.ssw, sst);
  const double n = static_cast<double>(N);
  const double l = static_cast<double>(L);
  const double F = (n - l) * q / ((l - 1.0) * (1.0 - q));
  return {q, noncentral_p(F, w.lambda, l - 1.0, n - l)};
}

FactorQ factor_detector(std::span<const double> y, std::span<const int32_t> codes, int32_t n_strata) {
  check_stratified_length(y, codes);
  const std::vector<int32_t> counts = stratum_counts(codes, n_strata);
  std::vector<int32_t> renumber(counts.size(), 0);
  int32_t d = 0;
  for (size_t k = 0; k < counts.size(); ++k) {
    if (counts[k] >= 1) renumber[k] = ++d;
  }
  const int64_t N = static_cast<int64_t>(y.size());
  if (d < 2 || N <= d) return {na(), na()};
  std::vector<int32_t> dense(codes.size());
  for (size_t i = 0; i < codes.size(); ++i) {
    dense[i] = in_range(codes[i], n_strata) ? renumber[static_cast<size_t>(codes[i]) - 1] : kNaCode;
  }
  std::vector<int32_t> sizes = stratum_counts(dense, d);
  Sample s;
  if (std::find(sizes.begin(), sizes.end(), 1) != sizes.end()) {
    reduce(s, y, dense, d, std::move(sizes));
    if (s.n_strata < 1 || s.values.size() < 2) return {na(), na()};
  } else {
    s.values = y;
    s.codes = dense;
    s.n_strata = d;
    s.sizes = std::move(sizes);
  }
  const double y_var = r::var(s.values, false);
  const double sst = (static_cast<double>(s.values.size()) - 1.0) * y_var;
  if (!(sst > 0.0 && std::isfinite(sst))) return {na(), na()};
  const Within w = within_strata(s, N, true, y_var);
  const double q = q_from_sums(w.ssw, sst);
  const double n = static_cast<double>(N);
  const double dd = static_cast<double>(d);
  const double F = (n - dd) * q / ((1.0 - q) * (dd - 1.0));
  return {q, noncentral_p(F, w.lambda, dd - 1.0, n - dd)};
}

double q_value(std::span<const double> y, std::span<const int32_t> codes, int32_t n_strata) {
  check_stratified_length(y, codes);
  std::vector<double> kept_y;
  std::vector<int32_t> kept_codes;
  for (size_t i = 0; i < y.size(); ++i) {
    if (std::isfinite(y[i]) && in_range(codes[i], n_strata)) {
      kept_y.push_back(y[i]);
      kept_codes.push_back(codes[i]);
    }
  }
  const double sst = sum_of_squares(kept_y);
  if (sst <= 0.0) return na();
  const StrataGroups groups = group_by_stratum(kept_y, kept_codes, n_strata);
  std::vector<double> ss;
  ss.reserve(groups.size());
  for (size_t h = 0; h < groups.size(); ++h) {
    if (!groups[h].empty()) ss.push_back(sum_of_squares(groups[h]));
  }
  return q_from_sums(r::sum(ss, false), sst);
}

namespace {

// An overlay whose cells are one factor's strata gives that factor's q in
// exact arithmetic, but its sums run over the strata in another order and can
// land an ulp away, which would decide the type by noise: q values are
// compared within the rounding of a q.
int compare_q(double a, double b) { return cmp::compare_within_rounding(a, b, cmp::kRatioScale); }

}  // namespace

uint8_t interaction_type(double q1, double q2, double q12) {
  if (std::isnan(q1) || std::isnan(q2) || std::isnan(q12)) return 5;
  const double lo = std::min(q1, q2);
  const double hi = std::max(q1, q2);
  if (compare_q(q12, lo) < 0) return 0;
  if (compare_q(q12, hi) <= 0) return 1;
  const int sum = compare_q(q12, q1 + q2);
  if (sum < 0) return 2;
  if (sum == 0) return 3;
  return 4;
}

InteractionQ interaction_detector(std::span<const double> y, const Stratification& a,
                                  const Stratification& b, const Stratification& ab) {
  InteractionQ out;
  out.q1 = q_statistic(y, a.codes, a.n_strata).q;
  out.q2 = q_statistic(y, b.codes, b.n_strata).q;
  const FactorQ q12 = q_statistic(y, ab.codes, ab.n_strata);
  out.q12 = q12.q;
  out.p12 = q12.p;
  out.type = shared_interaction_type(shared_rows(y, a, b, ab, out.q1, out.q2), out.q12);
  return out;
}

namespace {

int64_t singletons(std::span<const int32_t> counts) {
  return std::count(counts.begin(), counts.end(), 1);
}

// q of a factor on the rows where keep is true, its strata numbered densely so
// that a stratum without a kept row is no empty stratum of the statistic.
double q_on_rows(std::span<const double> y, const Stratification& s, const std::vector<char>& keep) {
  std::vector<int32_t> renumber(static_cast<size_t>(s.n_strata > 0 ? s.n_strata : 0), 0);
  std::vector<double> values;
  std::vector<int32_t> codes;
  int32_t K = 0;
  for (size_t i = 0; i < y.size(); ++i) {
    if (!keep[i]) continue;
    values.push_back(y[i]);
    const int32_t c = s.codes[i];
    if (!in_range(c, s.n_strata)) {
      codes.push_back(kNaCode);
      continue;
    }
    int32_t& dense = renumber[static_cast<size_t>(c) - 1];
    if (dense == 0) dense = ++K;
    codes.push_back(dense);
  }
  return q_statistic(values, codes, K).q;
}

// Strata of s that hold a kept row; every such stratum holds two or more, as
// it holds a kept cell of the overlay.
int64_t kept_strata(const Stratification& s, const Stratification& ab, const std::vector<char>& keep) {
  std::vector<char> seen(static_cast<size_t>(s.n_strata > 0 ? s.n_strata : 0), 0);
  for (size_t i = 0; i < keep.size() && i < s.codes.size() && i < ab.codes.size(); ++i) {
    if (keep[i] && in_range(ab.codes[i], ab.n_strata) && in_range(s.codes[i], s.n_strata))
      seen[static_cast<size_t>(s.codes[i]) - 1] = 1;
  }
  return std::count(seen.begin(), seen.end(), 1);
}

}  // namespace

SharedRows shared_rows(std::span<const double> y, const Stratification& a, const Stratification& b,
                       const Stratification& ab, double q1, double q2) {
  SharedRows out;
  out.rows = static_cast<int64_t>(y.size());
  const std::vector<int32_t> counts_ab = stratum_counts(ab.codes, ab.n_strata);
  out.cells = singletons(counts_ab);
  out.kept = out.rows - out.cells;
  out.strata = std::count_if(counts_ab.begin(), counts_ab.end(), [](int32_t n) { return n >= 2; });
  out.kept_a = out.rows - singletons(stratum_counts(a.codes, a.n_strata));
  out.kept_b = out.rows - singletons(stratum_counts(b.codes, b.n_strata));
  out.q1 = q1;
  out.q2 = q2;
  std::vector<char> keep(y.size(), 1);
  for (size_t i = 0; i < y.size(); ++i) {
    const int32_t c = ab.codes[i];
    if (in_range(c, ab.n_strata) && counts_ab[static_cast<size_t>(c) - 1] == 1) keep[i] = 0;
  }
  out.strata_a = kept_strata(a, ab, keep);
  out.strata_b = kept_strata(b, ab, keep);
  if (!out.differ()) return out;
  out.q1 = q_on_rows(y, a, keep);
  out.q2 = q_on_rows(y, b, keep);
  return out;
}

PairGain pair_gain(const SharedRows& rows, double q12) {
  PairGain out;
  if (std::isnan(rows.q1) || std::isnan(rows.q2) || std::isnan(q12)) return out;
  const bool second = rows.q1 < rows.q2;
  const double strongest = second ? rows.q2 : rows.q1;
  const int64_t base = second ? rows.strata_b : rows.strata_a;
  out.gain = q12 - strongest;
  const int64_t extra = rows.strata - base, residual = rows.kept - rows.strata;
  if (rows.kept < 2 || extra < 0) return out;
  // With no effect beyond the stronger factor, each extra cell explains on
  // average one residual degree of freedom's share of the variance that
  // factor leaves: E[gain] = (1 - q_s) * extra / (rows - Ls). The F test
  // below exceeds 1 exactly where the gain exceeds this level, so the level
  // and the test never say opposite things of one gain.
  out.chance = extra == 0 ? 0.0
                          : (1.0 - strongest) * static_cast<double>(extra) / static_cast<double>(rows.kept - base);
  if (extra == 0 || residual < 1) return out;
  const double unexplained = 1.0 - q12;
  const double F = (out.gain / static_cast<double>(extra)) / (unexplained / static_cast<double>(residual));
  out.p = unexplained > 0 ? r::pf(std::max(F, 0.0), static_cast<double>(extra), static_cast<double>(residual), false, false)
                          : (out.gain > 0 ? 0.0 : 1.0);
  return out;
}

uint8_t shared_interaction_type(const SharedRows& rows, double q12) {
  return interaction_type(rows.q1, rows.q2, q12);
}

}  // namespace morvex::gd
