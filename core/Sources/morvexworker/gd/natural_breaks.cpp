#include "gd/natural_breaks.h"

#include <immintrin.h>

#include <algorithm>
#include <cmath>

#include "core/context.h"
#include "core/error.h"

namespace morvex::gd {

namespace {

// The largest single-precision value held as a double: a cost above it never
// replaces the start value, which is what leaves a class start unset.
constexpr double kCostStart = 3.4028234663852886e38;

[[noreturn]] void backtracking_error() {
  throw_error(6, "Natural breaks: invalid class boundaries (jenksBrks backtracking).",
              "自然断点法：类别边界无效（jenksBrks 回溯失败）。");
}

struct Sorted {
  std::vector<double> values;
  int32_t distinct = 0;
};

// Ascending, missing values dropped, ties kept in input order; the distinct count
// compares by value, so -0 and 0 are one value.
Sorted sort_values(std::span<const double> values) {
  Sorted s;
  s.values.reserve(values.size());
  for (double v : values) {
    if (!std::isnan(v)) s.values.push_back(v);
  }
  std::stable_sort(s.values.begin(), s.values.end());
  for (size_t i = 0; i < s.values.size(); ++i) {
    if (i == 0 || s.values[i] != s.values[i - 1]) ++s.distinct;
  }
  return s;
}

// For the four rows of a block (one per lane) and the WW classes t0 + 2 .. t0 +
// WW + 1, the least cost over the first rows i = l0 .. 2 of the last class,
// scanned downwards with ">=" so that the smallest such row wins a tie. The
// running values of a pass stay in registers.
template <int WW>
void scan_block(const double* ci, const double* V, int64_t W, int64_t t0, int64_t l0,
                double* out_cost, double* out_first) {
  __m256d best[WW];
  __m256d first[WW];
#pragma GCC unroll 8
  for (int t = 0; t < WW; ++t) {
    best[t] = _mm256_set1_pd(kCostStart);
    first[t] = _mm256_set1_pd(1.0);
  }
  __m256d iv = _mm256_set1_pd(static_cast<double>(l0));
  const __m256d one = _mm256_set1_pd(1.0);
  for (int64_t i = l0; i >= 2; --i) {
    const __m256d c = _mm256_loadu_pd(ci + i * 4);
    const double* vrow = V + (i - 2) * W + t0;
#pragma GCC unroll 8
    for (int t = 0; t < WW; ++t) {
      const __m256d cand = _mm256_add_pd(c, _mm256_broadcast_sd(vrow + t));
      const __m256d take = _mm256_cmp_pd(best[t], cand, _CMP_GE_OQ);
      best[t] = _mm256_blendv_pd(best[t], cand, take);
      first[t] = _mm256_blendv_pd(first[t], iv, take);
    }
    iv = _mm256_sub_pd(iv, one);
  }
#pragma GCC unroll 8
  for (int t = 0; t < WW; ++t) {
    _mm256_storeu_pd(out_cost + (t0 + t) * 4, best[t]);
    _mm256_storeu_pd(out_first + (t0 + t) * 4, first[t]);
  }
}

void scan_before_block(const double* ci, const double* V, int64_t W, int64_t l0, double* out_cost,
                       double* out_first) {
  for (int64_t t0 = 0; t0 < W; t0 += 6) {
    switch (std::min<int64_t>(6, W - t0)) {
      case 1: scan_block<1>(ci, V, W, t0, l0, out_cost, out_first); break;
      case 2: scan_block<2>(ci, V, W, t0, l0, out_cost, out_first); break;
      case 3: scan_block<3>(ci, V, W, t0, l0, out_cost, out_first); break;
      case 4: scan_block<4>(ci, V, W, t0, l0, out_cost, out_first); break;
      case 5: scan_block<5>(ci, V, W, t0, l0, out_cost, out_first); break;
      default: scan_block<6>(ci, V, W, t0, l0, out_cost, out_first); break;
    }
  }
}

// The dynamic programme for K classes over d[1..N], filling the class-major table
// of class starts. Rows are processed four at a time, one row per vector lane:
// the within-class sums of squares of the four rows come from one pass of vector
// arithmetic (each lane runs exactly the scalar sequence of its row), and the
// candidates of the rows before the block are scanned once for all four. For a
// given row and class, scanning the first rows of the last class from high to low
// with ">=" keeps the smallest first row among equal costs; the candidates inside
// the block are scanned first and merged with that rule, so the table equals the
// one of the row-by-row programme.
void run_programme(const std::vector<double>& d, int32_t K, Context* ctx, std::vector<double>& starts) {
  const int64_t N = static_cast<int64_t>(d.size());
  starts.assign(static_cast<size_t>(K) * static_cast<size_t>(N), 1.0);
  if (N < 2) return;
  const int64_t W = K - 1;  // classes 1 .. K-1 of a row are read by later rows
  std::vector<double> V(static_cast<size_t>(N * (W > 0 ? W : 1)), 0.0);
  auto v_at = [&](int64_t row, int64_t cls) -> double& {
    return V[static_cast<size_t>((row - 1) * W + (cls - 1))];
  };
  auto s_at = [&](int64_t row, int64_t cls) -> double& {
    return starts[static_cast<size_t>((cls - 1) * N + (row - 1))];
  };
  // d with three blank entries on either side for the lanes past the ends.
  std::vector<double> dp(static_cast<size_t>(N + 6), 0.0);
  std::copy(d.begin(), d.end(), dp.begin() + 3);
  const double* dd = dp.data() + 3;  // dd[i - 1] = d[i]
  // c of lane k at first row i, at ci[i * 4 + k].
  std::vector<double> ci(static_cast<size_t>((N + 4) * 4), 0.0);
  // Per class t and lane k, at t * 4 + k.
  std::vector<double> main_cost(static_cast<size_t>((W > 0 ? W : 1) * 4));
  std::vector<double> main_first(static_cast<size_t>((W > 0 ? W : 1) * 4));
  alignas(32) double lane[4];

  for (int64_t l0 = 2; l0 <= N; l0 += 4) {
    if (ctx != nullptr) {
      for (int64_t l = l0; l < l0 + 4 && l <= N; ++l) {
        if (l % 16 == 0) ctx->check_cancelled();
      }
    }
    // Sums of squares: lane k is row l0 + k; at step m it adds d[l0 + k - m + 1].
    __m256d s1 = _mm256_setzero_pd();
    __m256d s2 = _mm256_setzero_pd();
    __m256d w = _mm256_setzero_pd();
    const __m256d one = _mm256_set1_pd(1.0);
    for (int64_t m = 1; m <= l0 + 3; ++m) {
      const __m256d x = _mm256_loadu_pd(dd + (l0 - m));
      s2 = _mm256_fmadd_pd(x, x, s2);
      s1 = _mm256_add_pd(s1, x);
      w = _mm256_add_pd(w, one);
      const __m256d c = _mm256_sub_pd(s2, _mm256_div_pd(_mm256_mul_pd(s1, s1), w));
      const int64_t i0 = l0 - m + 1;  // first row of lane 0's class
      if (m <= l0) {
        const __m128d lo = _mm256_castpd256_pd128(c);
        const __m128d hi = _mm256_extractf128_pd(c, 1);
        _mm_storel_pd(&ci[static_cast<size_t>(i0 * 4 + 0)], lo);
        _mm_storeh_pd(&ci[static_cast<size_t>((i0 + 1) * 4 + 1)], lo);
        _mm_storel_pd(&ci[static_cast<size_t>((i0 + 2) * 4 + 2)], hi);
        _mm_storeh_pd(&ci[static_cast<size_t>((i0 + 3) * 4 + 3)], hi);
      } else {
        _mm256_store_pd(lane, c);
        for (int64_t k = m - l0; k < 4; ++k) ci[static_cast<size_t>((i0 + k) * 4 + k)] = lane[k];
      }
    }
    // Candidates whose earlier classes end before the block: rows 1 .. l0 - 1.
    scan_before_block(ci.data(), V.data(), W, l0, main_cost.data(), main_first.data());
    // Rows of the block in order: the candidates inside the block, then the merge.
    for (int64_t k = 0; k < 4; ++k) {
      const int64_t l = l0 + k;
      if (l > N) break;
      for (int64_t t = 0; t < W; ++t) {
        const int64_t j = t + 2;
        const double m_cost = main_cost[static_cast<size_t>(t * 4 + k)];
        const double m_first = main_first[static_cast<size_t>(t * 4 + k)];
        double tail_cost = kCostStart;
        double tail_first = 1.0;
        for (int64_t i = l; i > l0; --i) {
          const double cand = ci[static_cast<size_t>(i * 4 + k)] + v_at(i - 1, j - 1);
          if (tail_cost >= cand) {
            tail_cost = cand;
            tail_first = static_cast<double>(i);
          }
        }
        const bool main_wins = m_first >= 2.0 && m_cost <= tail_cost;
        s_at(l, j) = main_wins ? m_first : tail_first;
        if (j <= W) v_at(l, j) = main_wins ? m_cost : tail_cost;
      }
      s_at(l, 1) = 1.0;
      if (W > 0) v_at(l, 1) = ci[static_cast<size_t>(1 * 4 + k)];
    }
  }
}

std::vector<double> backtrack(const std::vector<double>& d, const std::vector<double>& starts,
                              int32_t k) {
  const int64_t N = static_cast<int64_t>(d.size());
  std::vector<int64_t> ends(static_cast<size_t>(k) + 1, 0);
  ends[static_cast<size_t>(k)] = N;
  int64_t r = N;
  for (int32_t j = k; j >= 2; --j) {
    if (r < 1) backtracking_error();
    const double s = starts[static_cast<size_t>((j - 1) * N + (r - 1))];
    ends[static_cast<size_t>(j) - 1] = static_cast<int64_t>(std::trunc(s)) - 1;
    r = ends[static_cast<size_t>(j) - 1];
  }
  std::vector<double> breaks;
  breaks.reserve(static_cast<size_t>(k) + 1);
  breaks.push_back(d[0]);
  for (int32_t j = 1; j <= k; ++j) {
    const int64_t e = ends[static_cast<size_t>(j)];
    if (e < 1) backtracking_error();
    breaks.push_back(d[static_cast<size_t>(e) - 1]);
  }
  return breaks;
}

}  // namespace

int32_t natural_class_count(int32_t breaks_wanted, int32_t distinct) {
  if (breaks_wanted < 2) {
    throw_error(1, "Natural breaks need at least two breaks (one interval).",
                "自然断点法至少需要两个断点（一个区间）。");
  }
  if (distinct == 0) {
    throw_error(2, "Natural breaks: the variable has no non-missing values.",
                "自然断点法：变量没有非缺失值。");
  }
  return std::min(distinct, breaks_wanted - 1);
}

std::vector<double> natural_breaks(std::span<const double> values, int32_t breaks_wanted,
                                   Context* context) {
  Sorted s = sort_values(values);
  const int32_t K = natural_class_count(breaks_wanted, s.distinct);
  std::vector<double> starts;
  run_programme(s.values, K, context, starts);
  return backtrack(s.values, starts, K);
}

JenksTable::JenksTable(std::span<const double> values, int32_t max_intervals, Context* context) {
  Sorted s = sort_values(values);
  distinct = s.distinct;
  const int32_t wanted = max_intervals < INT32_MAX ? max_intervals + 1 : INT32_MAX;
  max_classes = natural_class_count(wanted, distinct);
  sorted = std::move(s.values);
  run_programme(sorted, max_classes, context, class_starts);
}

std::vector<double> JenksTable::breaks(int32_t breaks_wanted) const {
  const int32_t k = natural_class_count(breaks_wanted, distinct);
  if (k > max_classes) {
    throw_error(7, "JenksTable: more classes requested than computed.",
                "JenksTable：请求的类别数超过已计算的数目。");
  }
  // Class columns 1..k of the programme for more classes are those of k classes.
  return backtrack(sorted, class_starts, k);
}

}  // namespace morvex::gd
