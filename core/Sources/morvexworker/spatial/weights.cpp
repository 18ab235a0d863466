#include "spatial/weights.h"

#include <cmath>
#include <string>

#include "core/error.h"
#include "stats/rmath.h"

namespace morvex::spatial {

namespace {

[[noreturn]] void fail(const char* en, const char* zh) {
  throw_error(MORVEX_E_INVALID_INPUT, en, zh);
}

[[noreturn]] void malformed_list() {
  throw_error(MORVEX_E_INTERNAL, "The neighbour list is malformed.", "邻居列表的结构无效。");
}

// Offsets {0, 2, 3} with neighbours {1, 0, 0} describe two regions: entries 0 and 1 belong to
// region 0, entry 2 to region 1. A neighbour index of 2 would be refused there. The emptiness test
// has to stay first, because front and back need an element.
void check_rows(const std::vector<int64_t>& offsets, const std::vector<int32_t>& neighbours) {
  if (offsets.empty() || offsets.front() != 0 ||
      offsets.back() != static_cast<int64_t>(neighbours.size())) {
    malformed_list();
  }
  for (size_t i = 1; i < offsets.size(); ++i) {
    if (offsets[i] < offsets[i - 1]) malformed_list();
  }
  const int64_t n = static_cast<int64_t>(offsets.size()) - 1;
  for (int32_t j : neighbours) {
    if (j < 0 || j >= n) malformed_list();
  }
}

void check_length(std::span<const double> x, const WeightsList& lw) {
  if (static_cast<int64_t>(x.size()) != lw.regions()) {
    fail("The variable and the weights differ in length.", "变量与权重的长度不一致。");
  }
}

// The reported row counts from 1, so a bad value at index 1 is named as row 2. Only the first one
// is reported.
void check_finite(std::span<const double> x) {
  for (size_t i = 0; i < x.size(); ++i) {
    if (!std::isfinite(x[i])) {
      const std::string row = std::to_string(i + 1);
      throw_error(MORVEX_E_INVALID_INPUT,
                  "The variable contains missing or non-finite values (row " + row + ").",
                  "变量含有缺失值或非有限值（第 " + row + " 行）。");
    }
  }
}

// Reads offsets i and i + 1 unchecked, so the list must have passed check_rows and i must be below
// the region count.
int64_t cardinality(const std::vector<int64_t>& offsets, int64_t i) {
  return offsets[static_cast<size_t>(i) + 1] - offsets[static_cast<size_t>(i)];
}

}  // namespace

double two_pass_mean(std::span<const double> v) noexcept {
  if (v.empty()) return std::nan("");
  const double count = static_cast<double>(v.size());
  double sum = 0.0;
  for (double a : v) sum += a;
  double m = sum / count;
  // An infinite quotient skips the second pass: for {1, inf} the residuals would include inf -
  // inf, and the result would turn from inf into NaN.
  if (std::isfinite(m)) {
    double residual = 0.0;
    for (double a : v) residual += a - m;
    m = m + residual / count;
  }
  return m;
}

void check_weights_list(const WeightsList& lw) {
  check_rows(lw.offsets, lw.neighbours);
  if (lw.weights.size() != lw.neighbours.size()) malformed_list();
}

WeightsList nb2listw(const NeighbourList& nb, WeightsStyle style, bool zero_policy,
                     std::span<const double> general_weights) {
  // Offsets {0} mean zero regions and would pass check_rows, so the empty list is caught before
  // it.
  if (nb.offsets.size() < 2) fail("The neighbour list is empty.", "邻居列表为空。");
  check_rows(nb.offsets, nb.neighbours);
  const size_t entries = nb.neighbours.size();
  const bool general = !general_weights.empty();
  if (general && general_weights.size() != entries) {
    fail("General weights do not match the neighbour list.", "一般权重与邻居列表不一致。");
  }
  const int64_t n = static_cast<int64_t>(nb.offsets.size()) - 1;
  int64_t without = 0;
  for (int64_t i = 0; i < n; ++i) without += cardinality(nb.offsets, i) == 0;
  // Under zero_policy such regions keep an empty row, so region numbers stay aligned with the
  // data.
  if (!zero_policy && without > 0) fail("Some locations have no neighbours.", "有位置没有邻居。");
  if (general) {
    for (double g : general_weights) {
      if (std::isnan(g)) fail("General weights contain NA.", "一般权重含有缺失值。");
    }
  }

  WeightsList lw;
  lw.offsets = nb.offsets;
  lw.neighbours = nb.neighbours;
  lw.style = style;
  lw.zero_policy = zero_policy;
  lw.weights.assign(entries, 0.0);
  // A working copy, because style S rescales it in place.
  std::vector<double> g = general ? std::vector<double>(general_weights.begin(), general_weights.end())
                                  : std::vector<double>(entries, 1.0);

  const bool global = style == WeightsStyle::C || style == WeightsStyle::U;
  // Style C spreads its total over the regions that have neighbours when zero_policy is set: five
  // regions, three of them without neighbours, give m = 2. Style U uses m only for the check
  // below.
  const int64_t m = global && zero_policy ? n - without : n;
  if (global && zero_policy && m < 1) fail("No valid observations.", "没有有效的观测。");

  switch (style) {
    case WeightsStyle::W:
      for (int64_t i = 0; i < n; ++i) {
        const int64_t b = nb.offsets[i], e = nb.offsets[i + 1];
        if (b == e) continue;
        double d = 0.0;
        for (int64_t c = b; c < e; ++c) d += g[c];
        // A row whose sum is zero or negative gets factor 0, so finite weights such as {2, -2}
        // both become 0 instead of being divided by zero.
        const double factor = d > 0.0 ? 1.0 / d : 0.0;
        for (int64_t c = b; c < e; ++c) lw.weights[c] = g[c] * factor;
      }
      break;
    case WeightsStyle::B:
      lw.weights = g;
      break;
    case WeightsStyle::C:
    case WeightsStyle::U: {
      double total = 0.0;
      for (double v : g) total += v;
      // Written as a negated comparison so that a NaN total, as from inf plus -inf, is refused
      // too.
      if (entries == 0 || !(total > 0.0)) {
        fail("The sum of the weights is not positive.", "权重之和不是正数。");
      }
      const double factor = style == WeightsStyle::C ? static_cast<double>(m) / total : 1.0 / total;
      for (size_t c = 0; c < entries; ++c) lw.weights[c] = factor * g[c];
      break;
    }
    case WeightsStyle::S: {
      for (int64_t i = 0; i < n; ++i) {
        const int64_t b = nb.offsets[i], e = nb.offsets[i + 1];
        if (b == e) continue;
        double squares = 0.0;
        for (int64_t c = b; c < e; ++c) squares += g[c] * g[c];
        // Each row is divided by its Euclidean length first; two unit weights become 1 / sqrt(2)
        // each.
        const double q = std::sqrt(squares);
        const double factor = q > 0.0 ? 1.0 / q : 0.0;
        for (int64_t c = b; c < e; ++c) g[c] = g[c] * factor;
      }
      double total = 0.0;
      for (double v : g) total += v;
      if (entries == 0 || !(total > 0.0)) {
        fail("The sum of the intermediate weights is not positive.", "中间权重之和不是正数。");
      }
      // All n regions count here, even those without neighbours, unlike style C under zero_policy.
      const double factor = static_cast<double>(n) / total;
      for (size_t c = 0; c < entries; ++c) lw.weights[c] = factor * g[c];
      break;
    }
  }
  // NaN inputs were refused earlier, but infinite ones can still produce NaN: in style W the row
  // {inf, 1} sums to inf, its factor is 0, and inf * 0 is NaN.
  if (!zero_policy) {
    for (double w : lw.weights) {
      if (std::isnan(w)) fail("The weights contain NA.", "权重含有缺失值。");
    }
  }
  return lw;
}

std::vector<double> lag_listw(const WeightsList& lw, std::span<const double> x) {
  check_weights_list(lw);
  check_length(x, lw);
  const int64_t n = lw.regions();
  if (n == 0) return {};
  check_finite(x);
  std::vector<double> lag(static_cast<size_t>(n), 0.0);
  for (int64_t i = 0; i < n; ++i) {
    double v = 0.0;
    for (int64_t c = lw.offsets[i]; c < lw.offsets[i + 1]; ++c) {
      // Product and sum are rounded once, in stored entry order. Plain multiply-and-add or another
      // order could change the last bits. A region without neighbours keeps 0.
      v = std::fma(x[static_cast<size_t>(lw.neighbours[c])], lw.weights[c], v);
    }
    lag[static_cast<size_t>(i)] = v;
  }
  return lag;
}

WeightsConstants spweights_constants(const WeightsList& lw, bool adjust_n) {
  check_weights_list(lw);
  const int64_t regions = lw.regions();
  int64_t counted = 0;
  for (int64_t i = 0; i < regions; ++i) {
    if (cardinality(lw.offsets, i) > 0) {
      ++counted;
    } else if (!lw.zero_policy) {
      fail("Some locations have no neighbours.", "有位置没有邻居。");
    }
  }
  WeightsConstants c;
  // Only the counts depend on adjust_n; the weight sums below cover the whole list either way.
  c.n = static_cast<double>(adjust_n ? counted : regions);
  c.n1 = c.n - 1;
  c.n2 = c.n - 2;
  c.n3 = c.n - 3;
  c.nn = c.n * c.n;
  for (double w : lw.weights) c.S0 += w;

  std::vector<double> row_sum(static_cast<size_t>(regions), 0.0);
  std::vector<double> col_sum(static_cast<size_t>(regions), 0.0);
  for (int64_t i = 0; i < regions; ++i) {
    for (int64_t e = lw.offsets[i]; e < lw.offsets[i + 1]; ++e) {
      const int32_t j = lw.neighbours[e];
      const double w = lw.weights[e];
      row_sum[i] += w;
      col_sum[j] += w;
      // The weight j gives back to i counts only when i is listed there once.
      int64_t seen = 0;
      double back = 0.0;
      // Row j is scanned to its end because entries need not be sorted and repeats have to be
      // counted.
      for (int64_t f = lw.offsets[j]; f < lw.offsets[j + 1]; ++f) {
        if (lw.neighbours[f] == i) {
          ++seen;
          back = lw.weights[f];
        }
      }
      const double w_back = seen == 1 ? back : 0.0;
      // A pair linked both ways is met once from each side. Weights 2 and 3 add (4 + 6) + (9 + 6)
      // = 25, which is (2 + 3) squared; a one-way weight 5 adds just 25.
      c.S1 = (c.S1 + w * w) + w * w_back;
    }
  }
  for (int64_t i = 0; i < regions; ++i) {
    const double t = row_sum[i] + col_sum[i];
    c.S2 += t * t;
  }
  return c;
}

MoranStatistic moran(std::span<const double> x, const WeightsList& lw, double n, double S0) {
  check_length(x, lw);
  const double mean = two_pass_mean(x);
  std::vector<double> z(x.size());
  double zz = 0.0;
  double fourth = 0.0;
  for (size_t i = 0; i < x.size(); ++i) {
    const double v = x[i] - mean;
    z[i] = v;
    zz += v * v;
  }
  for (double v : z) {
    double p;
    if (v == 1.0) {
      p = 1.0;
    } else if (v == 0.0) {
      // The multiplied and the pow route can round differently, so merging these branches could
      // shift K in its last digits.
      p = 0.0;
    } else if (std::fabs(v) <= 11.0) {
      p = v * (v * (v * v));
    } else {
      p = std::pow(v, 4.0);
    }
    fourth += p;
  }
  MoranStatistic s;
  s.K = static_cast<double>(x.size()) * fourth / (zz * zz);
  const std::vector<double> lz = lag_listw(lw, z);
  double cross = 0.0;
  for (size_t i = 0; i < z.size(); ++i) cross += z[i] * lz[i];
  s.I = (n / S0) * (cross / zz);
  return s;
}

MoranTest moran_test(std::span<const double> x, const WeightsList& lw, bool randomisation,
                     Alternative alternative, bool rank, bool adjust_n, bool drop_EI2) {
  check_length(x, lw);
  // Checking before centring keeps the row number right: one NaN makes the mean and then every
  // centred value NaN, and lag_listw would blame row 1.
  check_finite(x);
  const WeightsConstants c = spweights_constants(lw, adjust_n);
  const MoranStatistic stat = moran(x, lw, c.n, c.S0);
  const double n = c.n;
  const double S02 = c.S0 * c.S0;
  const double nn = n * n;
  double K = stat.K;
  // Kurtosis of the ranks 1 to n without ties. For n = 5 it is 68 * 3 / (24 * 5) = 1.7, the same
  // as 5 * 34 / 100 from the centred ranks -2 to 2.
  if (rank) K = (3 * n * n - 7) * 3 / ((n * n - 1) * 5);

  MoranTest t;
  t.I = stat.I;
  t.expectation = -1.0 / (n - 1);
  double var;
  if (randomisation) {
    const double A = (3 * S02 + ((nn - 3 * n + 3) * c.S1 - n * c.S2)) * n;
    const double B = K * (6 * S02 + (c.S1 * (nn - n) - c.S2 * (2 * n)));
    // K enters the variance only through this term, so rank has no effect without randomisation.
    t.kurtosis_overflow = B > A;
    var = (A - B) / (S02 * ((n - 1) * (n - 2) * (n - 3)));
  } else {
    var = (3 * S02 + (nn * c.S1 - n * c.S2)) / (S02 * (nn - 1));
  }
  if (!drop_EI2) var = var - t.expectation * t.expectation;
  t.variance = var;
  // A negative variance is flagged rather than raised; the square root then makes z NaN.
  t.negative_variance = var < 0;
  t.z = (t.I - t.expectation) / std::sqrt(var);
  switch (alternative) {
    // The last argument selects the lower tail. Asking for the upper tail directly keeps digits
    // that 1 minus the lower tail would lose for large z.
    case Alternative::Greater: t.p_value = r::pnorm(t.z, 0.0, 1.0, false); break;
    case Alternative::Less: t.p_value = r::pnorm(t.z, 0.0, 1.0, true); break;
    case Alternative::TwoSided: t.p_value = 2 * r::pnorm(std::fabs(t.z), 0.0, 1.0, false); break;
  }
  return t;
}

}  // namespace morvex::spatial
