#include "gd/risk.h"

#include <algorithm>
#include <cmath>

#include "gd/q_statistic.h"
#include "stats/na.h"
#include "stats/quantile.h"
#include "stats/rmath.h"
#include "stats/summary.h"

namespace morvex::gd {

namespace {

double na() { return r::na_real(); }

// x^4 as R's arithmetic gives it for the Welch degrees of freedom.
double pow4(double x) { return std::fabs(x) <= 11.0 ? x * (x * (x * x)) : r::R_pow(x, 4.0); }

uint8_t decision(double p, double bound) {
  if (std::isnan(p)) return 255;
  return p < bound ? 1 : 0;
}

// What the Welch test reads of one sample: its size without missing values, and
// its mean and variance when it has two values or more.
struct SampleMoments {
  size_t n = 0;
  double mean = 0;
  double var = 0;
};

SampleMoments sample_moments(std::span<const double> x) {
  const std::vector<double> a = r::na_omit(x);
  SampleMoments s;
  s.n = a.size();
  if (s.n >= 2) {
    s.mean = r::mean(a, false);
    s.var = r::var(a, false);
  }
  return s;
}

WelchTest welch_of(const SampleMoments& a, const SampleMoments& b) {
  if (a.n < 2 || b.n < 2) return {};
  const double n1 = static_cast<double>(a.n);
  const double n2 = static_cast<double>(b.n);
  const double m1 = a.mean;
  const double m2 = b.mean;
  const double v1 = a.var;
  const double v2 = b.var;
  const double se1 = std::sqrt(v1 / n1);
  const double se2 = std::sqrt(v2 / n2);
  const double s2 = se1 * se1 + se2 * se2;
  const double se = std::sqrt(s2);
  // Essentially constant data: R's t.test stops here.
  if (s2 >= 0.0 && !std::isnan(m1) && !std::isnan(m2) &&
      se < 2.220446049250313e-15 * std::max(std::fabs(m1), std::fabs(m2))) {
    return {};
  }
  WelchTest out;
  out.ok = true;
  out.t = (m1 - m2) / se;
  out.df = pow4(se) / (pow4(se1) / (n1 - 1.0) + pow4(se2) / (n2 - 1.0));
  if (r::is_na(out.t) || (!std::isnan(out.t) && r::is_na(out.df))) {
    out.p = na();
  } else if (std::isnan(out.t) || std::isnan(out.df)) {
    out.p = std::nan("");
  } else {
    out.p = 2.0 * r::pt(-std::fabs(out.t), out.df, true, false);
  }
  return out;
}

}  // namespace

WelchTest welch_t_test(std::span<const double> x1, std::span<const double> x2) {
  return welch_of(sample_moments(x1), sample_moments(x2));
}

std::vector<RiskPair> risk_detector(std::span<const double> y, std::span<const int32_t> codes,
                                    int32_t n_strata) {
  check_stratified_length(y, codes);
  const StrataGroups groups = group_by_stratum(y, codes, n_strata);
  std::vector<int32_t> filled;
  for (size_t k = 0; k < groups.size(); ++k) {
    if (!groups[k].empty()) filled.push_back(static_cast<int32_t>(k) + 1);
  }
  std::vector<RiskPair> out;
  if (filled.size() >= 2) out.reserve(filled.size() * (filled.size() - 1) / 2);
  // Each stratum's moments once, for all of its pairs.
  std::vector<SampleMoments> moments(filled.size());
  for (size_t a = 0; a < filled.size(); ++a) moments[a] = sample_moments(groups[static_cast<size_t>(filled[a]) - 1]);
  for (size_t a = 0; a < filled.size(); ++a) {
    for (size_t b = a + 1; b < filled.size(); ++b) {
      const std::span<const double> g1 = groups[static_cast<size_t>(filled[a]) - 1];
      const std::span<const double> g2 = groups[static_cast<size_t>(filled[b]) - 1];
      const WelchTest t = welch_of(moments[a], moments[b]);
      RiskPair p;
      p.first = filled[a];
      p.second = filled[b];
      if (t.ok) {
        p.t = t.t;
        p.df = t.df;
        p.p = t.p;
        p.significant = decision(t.p, 0.05);
      } else {
        p.df = static_cast<double>(std::max(g1.size(), g2.size())) - 1.0;
        p.p = 1.0;
        p.untested = true;
      }
      out.push_back(p);
    }
  }
  return out;
}

RiskPair as_reported(const RiskPair& pair) {
  if (!pair.untested) return pair;
  RiskPair out = pair;
  out.t = na();
  out.df = na();
  out.p = na();
  out.significant = 255;
  return out;
}

std::vector<double> stratum_means(std::span<const double> y, std::span<const int32_t> codes,
                                  int32_t n_strata) {
  check_stratified_length(y, codes);
  const StrataGroups groups = group_by_stratum(y, codes, n_strata);
  std::vector<double> out(groups.size());
  for (size_t k = 0; k < groups.size(); ++k) out[k] = groups[k].empty() ? na() : r::mean(groups[k], false);
  return out;
}

double ecological_q(std::span<const double> y, std::span<const int32_t> codes, int32_t n_strata) {
  check_stratified_length(y, codes);
  const size_t K = static_cast<size_t>(n_strata > 0 ? n_strata : 0);
  // The last count is that of the rows without a stratum.
  std::vector<int64_t> counts(K + 1, 0);
  auto slot = [&](int32_t c) { return c >= 1 && c <= n_strata ? static_cast<size_t>(c) - 1 : K; };
  for (int32_t c : codes) ++counts[slot(c)];
  std::vector<double> kept;
  std::vector<std::vector<double>> groups(K);
  for (size_t i = 0; i < y.size(); ++i) {
    const size_t s = slot(codes[i]);
    if (counts[s] <= 1) continue;
    kept.push_back(y[i]);
    if (s < K) groups[s].push_back(y[i]);
  }
  std::vector<double> ssw;
  for (const auto& g : groups) {
    if (!g.empty()) ssw.push_back(r::var(g, false) * (static_cast<double>(g.size()) - 1.0));
  }
  if (kept.size() < 2) return na();
  return 1.0 - r::sum(ssw, false) / (r::var(kept, false) * (static_cast<double>(kept.size()) - 1.0));
}

uint8_t ecological_gd(double q1, double q2, int64_t n) {
  const double ratio = q2 / q1;
  const double df = static_cast<double>(n) - 1.0;
  const double c = r::qf(0.9, df, df, true, false);
  if (ratio > c || 1.0 / ratio > c) return 1;
  if (std::isnan(ratio) || std::isnan(1.0 / ratio) || std::isnan(c)) return 255;
  return 0;
}

double ecological_gd_ratio(double q1, double q2) {
  double f = q2 / q1;
  if (!std::isnan(f) && 1.0 / f > f) f = 1.0 / f;
  return f;
}

EcoTest ecological_gdverse(double q1, double q2, int64_t n, double level) {
  EcoTest out;
  // An NA q (a factor whose categories all hold one row) gives NA, not a quieted NA.
  out.F = r::exact_na((1.0 - q1) / (1.0 - q2));
  const double df = static_cast<double>(n) - 1.0;
  out.p = r::exact_na(r::pf(out.F, df, df, false, false));
  out.significant = decision(out.p, 1.0 - level);
  return out;
}

}  // namespace morvex::gd
