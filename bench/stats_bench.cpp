// The R-compatible statistics at the sizes the methods meet: order and sort of
// 10,000,000 doubles with ties and missing values, type 7 quantiles of 10,000,000
// values at 20 probabilities, sample of 1,000,000 from 100,000,000, and lm.fit with
// 100,000 rows and 20 columns; each beside a plain standard-library baseline.
#include <benchmark/benchmark.h>

#include <algorithm>
#include <cmath>
#include <numeric>
#include <random>
#include <vector>

#include "stats/least_squares.h"
#include "stats/na.h"
#include "stats/order.h"
#include "stats/quantile.h"
#include "stats/rng.h"
#include "stats/sample.h"

namespace {

using namespace morvex::r;

// Ten million stays below the int32_t limit, which the index sort baseline relies on for its
// indices.
constexpr size_t kValues = 10000000;

// One decimal between 0 and 1000 (many ties), 1% NA and 0.5% NaN.
const std::vector<double>& values_with_ties() {
  // Built on the first call and kept, so a benchmark that fetches it before its loop keeps the
  // generation out of the timing.
  static const std::vector<double> v = [] {
    std::mt19937_64 rng(11);
    std::uniform_real_distribution<double> u(0.0, 1.0);
    std::vector<double> x(kValues);
    for (double& e : x) {
      const double r = u(rng);
      // The thresholds are cumulative: r = 0.004 gives NA, r = 0.012 NaN, and r = 0.5 draws again,
      // so that 0.12342 becomes 1234.2, rounds to 1234 and is stored as 123.4. Only 10,001
      // distinct values are possible, hence the ties.
      e = r < 0.01 ? na_real() : r < 0.015 ? std::nan("") : std::round(u(rng) * 10000.0) / 10.0;
    }
    return x;
  }();
  return v;
}

const std::vector<double>& present_values() {
  // std::sort and std::nth_element need a strict weak order, which a NaN under < would break, so
  // the baselines take their input from here.
  static const std::vector<double> v = na_omit(values_with_ties());
  return v;
}

std::vector<double> twenty_probs() {
  std::vector<double> p;
  // Midpoints of twenty equal slices, from 0.025 to 0.975, so neither extreme is asked for.
  for (int i = 0; i < 20; ++i) p.push_back((i + 0.5) / 20.0);
  return p;
}

void BM_Order(benchmark::State& state) {
  const auto& x = values_with_ties();
  for (auto _ : state) benchmark::DoNotOptimize(order(x, NaLast::last, false));
  state.SetItemsProcessed(state.iterations() * static_cast<int64_t>(x.size()));
}
BENCHMARK(BM_Order)->Unit(benchmark::kMillisecond);

void BM_Sort(benchmark::State& state) {
  const auto& x = values_with_ties();
  // The input still holds the missing values, so the item count covers them too, while the
  // baselines count only the present ones.
  for (auto _ : state) benchmark::DoNotOptimize(sort(x, false, NaLast::remove));
  state.SetItemsProcessed(state.iterations() * static_cast<int64_t>(x.size()));
}
BENCHMARK(BM_Sort)->Unit(benchmark::kMillisecond);

// Baselines: std::sort of the present values, and a stable index sort by value.
void BM_StdSortBaseline(benchmark::State& state) {
  const auto& x = present_values();
  for (auto _ : state) {
    // Sorting is in place, so without a new copy the second pass would meet sorted data. The copy
    // is part of the measured time.
    std::vector<double> copy = x;
    std::sort(copy.begin(), copy.end());
    benchmark::DoNotOptimize(copy.data());
  }
  state.SetItemsProcessed(state.iterations() * static_cast<int64_t>(x.size()));
}
BENCHMARK(BM_StdSortBaseline)->Unit(benchmark::kMillisecond);

void BM_StdStableIndexSortBaseline(benchmark::State& state) {
  const auto& x = present_values();
  for (auto _ : state) {
    std::vector<int32_t> idx(x.size());
    std::iota(idx.begin(), idx.end(), 0);
    // The values stay where they are and only indices move. Stability leaves equal values in the
    // ascending order that iota gave them.
    std::stable_sort(idx.begin(), idx.end(), [&](int32_t a, int32_t b) {
      return x[static_cast<size_t>(a)] < x[static_cast<size_t>(b)];
    });
    benchmark::DoNotOptimize(idx.data());
  }
  state.SetItemsProcessed(state.iterations() * static_cast<int64_t>(x.size()));
}
BENCHMARK(BM_StdStableIndexSortBaseline)->Unit(benchmark::kMillisecond);

void BM_Quantile20(benchmark::State& state) {
  const auto& x = present_values();
  const std::vector<double> p = twenty_probs();
  for (auto _ : state) benchmark::DoNotOptimize(quantile(x, p, false));
  state.SetItemsProcessed(state.iterations() * static_cast<int64_t>(x.size()));
}
BENCHMARK(BM_Quantile20)->Unit(benchmark::kMillisecond);

// Baseline: one std::nth_element per probability on a fresh copy.
void BM_NthElementPerProbabilityBaseline(benchmark::State& state) {
  const auto& x = present_values();
  const std::vector<double> p = twenty_probs();
  for (auto _ : state) {
    // One copy serves all twenty probabilities. Each nth_element only permutes it, so later calls
    // start from partly ordered data and still find the right element.
    std::vector<double> copy = x;
    double total = 0.0;
    for (double pr : p) {
      // The position is truncated, with no interpolation between neighbours: 101 values at 0.025
      // give 2.5, so element 2 is taken.
      const auto k = static_cast<size_t>(pr * static_cast<double>(copy.size() - 1));
      std::nth_element(copy.begin(), copy.begin() + static_cast<std::ptrdiff_t>(k), copy.end());
      total += copy[k];
    }
    benchmark::DoNotOptimize(total);
  }
  state.SetItemsProcessed(state.iterations() * static_cast<int64_t>(x.size()));
}
BENCHMARK(BM_NthElementPerProbabilityBaseline)->Unit(benchmark::kMillisecond);

void BM_SampleMillionFromHundredMillion(benchmark::State& state) {
  RngState s;
  // Seeded once before the loop, not once per pass.
  set_seed(s, 42);
  for (auto _ : state) benchmark::DoNotOptimize(sample(s, 1e8, 1000000, false));
  state.SetItemsProcessed(state.iterations() * 1000000);
}
BENCHMARK(BM_SampleMillionFromHundredMillion)->Unit(benchmark::kMillisecond);

// Baseline: a million 64-bit Mersenne-Twister draws and std::sort to find repeats.
void BM_StdDrawAndSortBaseline(benchmark::State& state) {
  std::mt19937_64 rng(42);
  std::uniform_int_distribution<int64_t> u(1, 100000000);
  for (auto _ : state) {
    std::vector<int64_t> v(1000000);
    for (auto& e : v) e = u(rng);
    // Sorting only brings repeats together; none is replaced. About 5,000 repeated pairs are
    // expected in a million draws from a hundred million.
    std::sort(v.begin(), v.end());
    benchmark::DoNotOptimize(v.data());
  }
  state.SetItemsProcessed(state.iterations() * 1000000);
}
BENCHMARK(BM_StdDrawAndSortBaseline)->Unit(benchmark::kMillisecond);

// x is a matrix stored column by column, with row i of column j at i + j * n; y has one value per
// row.
struct Design {
  std::vector<double> x;
  std::vector<double> y;
};

const Design& design() {
  static const Design d = [] {
    constexpr int n = 100000, p = 20;
    std::mt19937_64 rng(5);
    std::normal_distribution<double> g(0.0, 1.0);
    Design out;
    out.x.resize(static_cast<size_t>(n) * p);
    // Column 0 is all ones, the intercept; the random columns therefore start at index n.
    for (int i = 0; i < n; ++i) out.x[static_cast<size_t>(i)] = 1.0;
    for (size_t k = n; k < out.x.size(); ++k) out.x[k] = g(rng);
    out.y.resize(n);
    for (int i = 0; i < n; ++i) {
      double v = g(rng);
      // The true coefficient of column j is 0.1 * j, from 0 for the intercept to 1.9 for the last
      // column, on top of unit normal noise.
      for (int j = 0; j < p; ++j) v += 0.1 * j * out.x[static_cast<size_t>(i) + static_cast<size_t>(j) * n];
      out.y[static_cast<size_t>(i)] = v;
    }
    return out;
  }();
  return d;
}

void BM_LmFit(benchmark::State& state) {
  const Design& d = design();
  // The row and column counts must match n and p in design(), since the matrix is passed as a flat
  // vector.
  for (auto _ : state) benchmark::DoNotOptimize(lm_fit(d.x, 100000, 20, d.y, 1e-7));
  state.SetItemsProcessed(state.iterations() * 100000);
}
BENCHMARK(BM_LmFit)->Unit(benchmark::kMillisecond);

// Baseline: the cross-product matrix X'X of the normal equations, plain loops.
void BM_CrossProductBaseline(benchmark::State& state) {
  const Design& d = design();
  constexpr size_t n = 100000, p = 20;
  for (auto _ : state) {
    std::vector<double> xtx(p * p, 0.0);
    for (size_t a = 0; a < p; ++a) {
      // X'X is symmetric, so only entries with b <= a are computed: 210 sums instead of 400. The
      // upper triangle keeps its zeros.
      for (size_t b = 0; b <= a; ++b) {
        double s = 0.0;
        for (size_t i = 0; i < n; ++i) s += d.x[i + a * n] * d.x[i + b * n];
        xtx[a + b * p] = s;
      }
    }
    benchmark::DoNotOptimize(xtx.data());
  }
  state.SetItemsProcessed(state.iterations() * 100000);
}
BENCHMARK(BM_CrossProductBaseline)->Unit(benchmark::kMillisecond);

}  // namespace
