/*
 * Computes interval breaks for a numeric variable by one of five methods and cuts the variable
 * into labelled strata at them. factor_values first drops the missing values and finds the range,
 * discretize picks the method, and stratify turns the resulting breaks and the data into codes.
 * The quantile and standard-deviation methods search in a loop until they have enough distinct
 * breaks; each has a test that ends in an error when the search could not succeed.
 */
#include "gd/discretize.h"

#include <algorithm>
#include <bit>
#include <cmath>
#include <string>

#include "core/context.h"
#include "core/error.h"
#include "gd/natural_breaks.h"
#include "stats/cut.h"
#include "stats/quantile.h"
#include "stats/rmath.h"
#include "stats/seq.h"
#include "stats/summary.h"
#include "stats/unique.h"

namespace morvex::gd {

namespace {

std::string decimal(int32_t n) { return std::to_string(n); }

// The signed order of doubles as 64-bit integers: neighbouring doubles differ by 1.
double order_key(double w) {
  // With the sign bit clear, the bit pattern read as an integer grows with the value. A negative
  // number takes the negated pattern of its magnitude, so the order continues below zero and -0
  // and 0 both map to 0.
  const int64_t bits = std::bit_cast<int64_t>(w);
  if (bits >= 0) return static_cast<double>(bits);
  return -static_cast<double>(std::bit_cast<int64_t>(std::fabs(w)));
}

// R's type 7 quantile at p in [0, 1] of data already sorted ascending.
double sorted_quantile(const std::vector<double>& s, double p) {
  // The data must not be empty. The index is 1-based: five values at p = 0.3 give 4 * 0.3 + 1 =
  // 2.2, which is 0.8 of the second value plus 0.2 of the third.
  const double n = static_cast<double>(s.size());
  const double index = std::max(n - 1.0, 0.0) * p + 1.0;
  const double lo = std::floor(index);
  const double hi = std::ceil(index);
  const double q = s[static_cast<size_t>(lo) - 1];
  const double x_hi = s[static_cast<size_t>(hi) - 1];
  const double h = index - lo;
  // Equal neighbours skip the weighted sum, whose rounding could turn one tied value into several.
  if (h > 0 && !std::isnan(x_hi) && !std::isnan(q) && x_hi != q) return h * x_hi + (1 - h) * q;
  return q;
}

// Probability i of seq(0, 1, length.out = k), element by element as seq gives it.
struct UnitSeq {
  int64_t k;
  double by;
  explicit UnitSeq(int64_t length) : k(length), by(length > 2 ? 1.0 / static_cast<double>(length - 1) : 1.0) {}
  double operator()(int64_t i) const {
    // The last element is exactly 1, where (k - 1) * by could be a rounding off.
    if (i == k - 1) return 1.0;
    return 0.0 + static_cast<double>(i) * by;
  }
};

// The number of distinct quantiles of the sorted data s at seq(0, 1, length.out = k),
// the count unique() gives. Where the sequence is long against the runs of tied
// values, only the runs that some probability lands in and the probabilities that
// fall between two runs are visited: every other probability gives a tie's value.
size_t distinct_quantiles(const std::vector<double>& s, const std::vector<int64_t>& run_ends, int64_t k) {
  const UnitSeq p(k);
  const double nm1 = std::max(static_cast<double>(s.size()) - 1.0, 0.0);
  auto index = [&](int64_t i) { return nm1 * p(i) + 1.0; };
  std::vector<double> values;
  // With 10 runs, sequences of up to 104 probabilities are evaluated one by one; longer ones go
  // through the runs.
  if (k <= 4 * static_cast<int64_t>(run_ends.size()) + 64) {
    values.reserve(static_cast<size_t>(k));
    for (int64_t i = 0; i < k; ++i) values.push_back(sorted_quantile(s, p(i)));
    return r::unique(values).size();
  }
  // First i whose index is at least t (strict: greater than t).
  auto first_at_least = [&](double t, bool strict) {
    // A binary search, which works because the index never decreases as i grows.
    int64_t lo = 0, hi = k;
    while (lo < hi) {
      const int64_t mid = lo + (hi - lo) / 2;
      const double ix = index(mid);
      if (strict ? ix > t : ix >= t) {
        hi = mid;
      } else {
        lo = mid + 1;
      }
    }
    return lo;
  };
  // Positions are 1-based and each run covers start to end inclusive: for {1, 1, 2} run_ends is
  // {2, 3}, so the runs are positions 1 to 2 and 3 to 3.
  int64_t start = 1;
  for (size_t r = 0; r < run_ends.size(); ++r) {
    const int64_t end = run_ends[r];
    const int64_t i = first_at_least(static_cast<double>(start), false);
    // Every index inside a run gives the same value, so finding one is enough.
    if (i < k && index(i) <= static_cast<double>(end)) values.push_back(s[static_cast<size_t>(start) - 1]);
    if (r + 1 < run_ends.size()) {
      // Indexes strictly between end and end + 1 interpolate between two different values, so each
      // may add a new quantile and all are evaluated.
      const int64_t from = first_at_least(static_cast<double>(end), true);
      const int64_t to = first_at_least(static_cast<double>(end) + 1.0, false);
      for (int64_t j = from; j < to; ++j) values.push_back(sorted_quantile(s, p(j)));
    }
    start = end + 1;
  }
  // Interpolated values can still round to the same double, so duplicates are removed before
  // counting.
  return r::unique(values).size();
}

std::vector<double> quantile_breaks(const FactorValues& f, int32_t n, Context& context) {
  // The sorted values give the selection's numbers unless a -0 and a 0 trade places.
  const bool from_sorted = !f.sorted.empty() && !f.mixed_zeros;
  auto quantiles = [&](const std::vector<double>& probs) {
    return from_sorted ? r::quantile_sorted(f.sorted, probs) : r::quantile(f.values, probs, false);
  };
  const std::vector<double> probs = r::seq(0.0, 1.0, static_cast<double>(n) + 1.0);
  std::vector<double> breaks = quantiles(probs);
  size_t u = r::unique(breaks).size();
  const size_t wanted = static_cast<size_t>(n) + 1;
  if (u >= wanted) return breaks;
  // Counts the doubles from min to max, both included. A constant variable has one, so even a
  // single interval, which needs two breaks, ends in the error below instead of an endless loop.
  const double representable = order_key(f.max) - order_key(f.min) + 1.0;
  if (static_cast<double>(n) + 1.0 > representable) {
    throw_error(2,
                "Quantile discretization: too few distinct values for " + decimal(n) +
                    " intervals (GD's loop would not terminate).",
                "分位数离散化：不同取值太少，无法分成 " + decimal(n) + " 个区间（GD 的循环不会结束）。");
  }
  // GD lengthens the probability sequence until enough quantiles differ. The data
  // are sorted once; each pass counts its distinct quantiles from them.
  std::vector<double> own;
  if (f.sorted.empty()) {
    own = f.values;
    std::sort(own.begin(), own.end());
  }
  const std::vector<double>& sorted = f.sorted.empty() ? own : f.sorted;
  std::vector<int64_t> run_ends;
  // Running i up to the size itself closes the last run. -0 and 0 compare equal and stay in one
  // run.
  for (size_t i = 1; i <= sorted.size(); ++i) {
    if (i == sorted.size() || sorted[i] != sorted[i - 1]) run_ends.push_back(static_cast<int64_t>(i));
  }
  // The search restarts from the number of distinct quantiles, not from n + 1: with n = 4 and
  // three distinct breaks, the first sequence tried has four probabilities.
  int64_t k = static_cast<int64_t>(u);
  while (u < wanted) {
    context.check_cancelled();
    ++k;
    u = distinct_quantiles(sorted, run_ends, k);
  }
  const std::vector<double> last = r::seq(0.0, 1.0, static_cast<double>(k));
  return r::unique(quantiles(last));
}

// A range that crosses zero is split there, and each side gets its own geometric series in
// proportion to its length. For -10 to 30 with n = 4, T is 5 and W is floor(5 / (1/3 + 1)) = 3, so
// the short side is built with 3 points and the long side with 4.
std::vector<double> geometric_method(double min, double max, int32_t n) {
  if (min >= 0) return geometric_breaks(min, max, n);
  const double a = std::fabs(min);
  const double b = std::fabs(max);
  if (a == b) {
    throw_error(2,
                "Geometric discretization is undefined when |min| equals |max| (GD stops with an error).",
                "当 |最小值| 等于 |最大值| 时几何间隔离散化无定义（GD 会报错停止）。");
  }
  const double S = std::min(a, b);
  const double L = std::max(a, b);
  const double T = static_cast<double>(n) + 1.0;
  const double W = std::floor(T / (S / L + 1.0));
  std::vector<double> small = geometric_breaks(0.0, S, T - W + 1.0);
  std::vector<double> large = geometric_breaks(0.0, L, W + 1.0);
  // Both series start at 0. Dropping that point leaves 2 + 3 = 5 breaks in the example, which is n
  // + 1, and lets one interval span zero.
  if (!small.empty()) small.erase(small.begin());
  if (!large.empty()) large.erase(large.begin());
  const std::vector<double>& negative = a > b ? large : small;
  const std::vector<double>& positive = a > b ? small : large;
  std::vector<double> breaks;
  breaks.reserve(negative.size() + positive.size());
  // Magnitudes are ascending, so the negative side is walked backwards to give ascending breaks.
  for (auto it = negative.rbegin(); it != negative.rend(); ++it) breaks.push_back(-*it);
  breaks.insert(breaks.end(), positive.begin(), positive.end());
  return breaks;
}

std::vector<double> sd_method(const std::vector<double>& v, int32_t n, double min, double max) {
  const double mean = r::mean(v, false);
  const double s = r::sd(v, false);
  // Caps m so that the loop ends. For 10000 values the first term is 416, so 2003 prevails and the
  // limit is 2004.
  const int64_t limit =
      std::max<int64_t>(static_cast<int64_t>(std::ceil(4.0 * std::sqrt(static_cast<double>(v.size())))) + 16,
                        2003) + 1;
  const size_t wanted = static_cast<size_t>(n) + 1;
  int64_t m = n;
  std::vector<double> breaks;
  std::vector<double> inner;
  do {
    ++m;
    if (m > limit) {
      throw_error(2,
                  "Standard-deviation discretization cannot give " + decimal(n) +
                      " intervals for this variable (GD's loop would not terminate).",
                  "标准差离散化无法为该变量给出 " + decimal(n) + " 个区间（GD 的循环不会结束）。");
    }
    // Multipliers m - 1 - 2j for j = 1 .. 1000 that are not negative, ascending.
    std::vector<double> A;
    // For m = 5 this gives the multipliers 0 and 2; with the divisor 2 the inner breaks are mean -
    // s, mean and mean + s, and min and max make five.
    for (int64_t j = 2000; j >= 2; j -= 2) {
      if (m - 1 - j >= 0) A.push_back(static_cast<double>(m - 1 - j));
    }
    // Multipliers are 2 apart, so breaks lie one standard deviation apart up to m = 7 and half of
    // one beyond.
    const double d = m <= 7 ? 2.0 : 4.0;
    inner.clear();
    for (auto it = A.rbegin(); it != A.rend(); ++it) {
      const double b = mean - s * (*it / d);
      // Strict comparisons here and below keep inner breaks off min and max. Breaks outside the
      // range are dropped, which is why a pass can come out short and m has to grow.
      if (b > min) inner.push_back(b);
    }
    for (double a : A) {
      const double b = mean + s * (a / d);
      if (b < max) inner.push_back(b);
    }
    breaks.clear();
    breaks.push_back(min);
    // A multiplier of 0 puts the mean in both halves; only one copy may stay.
    const std::vector<double> u = r::unique(inner);
    breaks.insert(breaks.end(), u.begin(), u.end());
    breaks.push_back(max);
  } while (breaks.size() < wanted);
  return breaks;
}

}  // namespace

// The match is exact and case-sensitive; another word gives an empty result, which the caller has
// to handle.
std::optional<DiscMethod> parse_disc_method(std::string_view word) {
  if (word == "equal") return DiscMethod::equal;
  if (word == "natural") return DiscMethod::natural;
  if (word == "quantile") return DiscMethod::quantile;
  if (word == "geometric") return DiscMethod::geometric;
  if (word == "sd") return DiscMethod::sd;
  return std::nullopt;
}

// Relies on the enumerators having the values 0 to 4 in this order; any other value gives "?".
const char* disc_method_name(DiscMethod method) {
  switch (static_cast<int32_t>(method)) {
    case 0: return "equal";
    case 1: return "natural";
    case 2: return "quantile";
    case 3: return "geometric";
    case 4: return "sd";
    default: return "?";
  }
}

std::vector<double> geometric_breaks(double from, double to, double count) {
  // The series runs on values shifted by 1, so it can start at 0. From 0 to 99 with count 3 the
  // ratio is 100^(1/2) = 10, and the breaks are 0, 9 and 99.
  const double ratio = r::R_pow((to + 1.0) / (from + 1.0), 1.0 / (count - 1.0));
  std::vector<double> out;
  if (count < 1) return out;
  for (double f = 1; f <= count; f += 1) out.push_back(((from + 1.0) / ratio) * r::R_pow(ratio, f) - 1.0);
  // The powers put the ends a rounding off from and to (30756.999999999982 for
  // 30757): an end inside the range leaves the extreme value out of every
  // interval, so the ends are the extremes themselves.
  if (out.size() >= 2) {
    out.front() = from;
    out.back() = to;
  }
  return out;
}

FactorValues factor_values(std::span<const double> x, bool sort) {
  FactorValues f;
  f.values = r::na_omit(x);
  if (!f.values.empty()) {
    const auto [lo, hi] = std::minmax_element(f.values.begin(), f.values.end());
    f.min = *lo;
    f.max = *hi;
  }
  // Sorting is optional: without it, quantile_breaks sorts a copy of its own, and only if its
  // first try has too few distinct breaks.
  if (sort) {
    f.sorted = f.values;
    std::sort(f.sorted.begin(), f.sorted.end());
    bool negative_zero = false, positive_zero = false;
    for (double v : f.values) {
      // -0 equals 0 in comparisons, so sorting may leave them in any order; only signbit tells
      // them apart.
      if (v == 0.0) (std::signbit(v) ? negative_zero : positive_zero) = true;
    }
    f.mixed_zeros = negative_zero && positive_zero;
  }
  return f;
}

std::vector<double> discretize(const FactorValues& f, int32_t intervals, DiscMethod method,
                               const JenksTable* table, Context& context) {
  if (intervals < 1) {
    throw_error(1, "The number of intervals must be at least 1.", "区间个数至少为 1。");
  }
  const std::vector<double>& v = f.values;
  if (v.empty()) {
    throw_error(2, "Discretization: the variable has no non-missing values.",
                "离散化：变量没有非缺失值。");
  }
  const double min = f.min;
  const double max = f.max;
  // Breaks number one more than intervals; the test avoids signed overflow at INT32_MAX.
  const int32_t wanted = intervals < INT32_MAX ? intervals + 1 : INT32_MAX;
  switch (static_cast<int32_t>(method)) {
    case 0: return r::seq(min, max, static_cast<double>(intervals) + 1.0);
    // A given table answers without looking at v, so it must have been built from the same values.
    case 1: return table != nullptr ? table->breaks(wanted) : natural_breaks(v, wanted, &context);
    case 2: return quantile_breaks(f, intervals, context);
    case 3: return geometric_method(min, max, intervals);
    case 4: return sd_method(v, intervals, min, max);
    default: break;
  }
  throw_error(7, "Unknown discretization method.", "未知的离散化方法。");
}

std::vector<double> discretize(std::span<const double> x, int32_t intervals, DiscMethod method,
                               const JenksTable* table, Context& context) {
  return discretize(factor_values(x, false), intervals, method, table, context);
}

Stratification stratify(std::span<const double> x, std::span<const double> breaks) {
  // Breaks can coincide, as all equal-width breaks of a constant variable do, so duplicates are
  // merged before the cut.
  const std::vector<double> b = r::unique(breaks);
  r::CutResult cut = r::cut(x, b, true, true, 3);
  Stratification s;
  s.codes = std::move(cut.codes);
  // The count must be read before the labels are moved out on the next line.
  s.n_strata = static_cast<int32_t>(cut.labels.size());
  s.labels = std::move(cut.labels);
  return s;
}

}  // namespace morvex::gd
