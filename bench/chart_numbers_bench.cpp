// The chart model's numbers: histogram and box statistics of ten million
// values, class breaks of a million against one sort of them, natural breaks
// (n^2 k), and SVG element lines.
#include <benchmark/benchmark.h>

#include <algorithm>
#include <chrono>
#include <cstdint>
#include <cstring>
#include <random>
#include <string>
#include <vector>

#include "charts/chart_stats.h"
#include "charts/classify.h"
#include "charts/svg_document.h"

namespace {

using kestrow::charts::ChartStats;
using kestrow::charts::Classify;
using kestrow::charts::SVGDocument;

std::vector<double> lognormal(std::size_t n, std::uint64_t seed) {
  std::mt19937_64 random(seed);
  std::lognormal_distribution<double> d(2, 1);
  std::vector<double> v(n);
  for (auto& x : v) x = d(random);
  return v;
}

void BM_Histogram(benchmark::State& state) {
  const auto v = lognormal(10'000'000, 1);
  for (auto _ : state) benchmark::DoNotOptimize(ChartStats::histogram(v, std::nullopt, 30, true));
  state.SetItemsProcessed(static_cast<int64_t>(state.iterations() * v.size()));
}
BENCHMARK(BM_Histogram)->Unit(benchmark::kMillisecond);

void BM_BoxStats(benchmark::State& state) {
  const auto v = lognormal(10'000'000, 2);
  for (auto _ : state) benchmark::DoNotOptimize(ChartStats::boxplot(v, 1.5));
  state.SetItemsProcessed(static_cast<int64_t>(state.iterations() * v.size()));
}
BENCHMARK(BM_BoxStats)->Unit(benchmark::kMillisecond);

// The yardstick of the break methods: one std::sort of the same values.
void BM_SortOfAMillion(benchmark::State& state) {
  const auto v = lognormal(1'000'000, 3);
  for (auto _ : state) {
    auto copy = v;
    std::sort(copy.begin(), copy.end());
    benchmark::DoNotOptimize(copy);
  }
}
BENCHMARK(BM_SortOfAMillion)->Unit(benchmark::kMillisecond);

void BM_Breaks(benchmark::State& state) {
  const auto v = lognormal(1'000'000, 3);
  const auto method = static_cast<Classify::Method>(state.range(0));
  for (auto _ : state) benchmark::DoNotOptimize(Classify::breaks(v, 7, method));
  state.SetLabel(std::string(kestrow::charts::text(method)));
}
BENCHMARK(BM_Breaks)
    ->Arg(static_cast<int>(Classify::Method::equal))
    ->Arg(static_cast<int>(Classify::Method::quantile))
    ->Arg(static_cast<int>(Classify::Method::sd))
    ->Unit(benchmark::kMillisecond);

void BM_NaturalBreaks(benchmark::State& state) {
  const auto v = lognormal(static_cast<std::size_t>(state.range(0)), 4);
  const auto classes = state.range(1);
  double longestGap = 0;
  std::vector<double> breaks;
  for (auto _ : state) {
    auto last = std::chrono::steady_clock::now();
    const Classify::Cancelled probe = [&] {
      const auto now = std::chrono::steady_clock::now();
      longestGap = std::max(longestGap, std::chrono::duration<double, std::milli>(now - last).count());
      last = now;
      return false;
    };
    breaks = Classify::breaks(v, classes, Classify::Method::natural, probe);
    benchmark::DoNotOptimize(breaks);
  }
  // The breaks' bits, so that runs on other thread counts or builds can be
  // told apart by eye: a 32-bit FNV-1a, which a counter holds exactly.
  std::uint32_t hash = 2166136261u;
  for (const double b : breaks) {
    unsigned char bytes[sizeof b];
    std::memcpy(bytes, &b, sizeof b);
    for (const unsigned char c : bytes) hash = (hash ^ c) * 16777619u;
  }
  state.counters["breaks_fnv"] = static_cast<double>(hash);
  // Two tables of n rows and k columns of 8-byte entries.
  state.counters["tables_MB"] = static_cast<double>(2 * 8 * state.range(0) * classes) / 1e6;
  state.counters["longest_gap_ms"] = longestGap;
}
BENCHMARK(BM_NaturalBreaks)
    ->Args({10'000, 5})
    ->Args({10'000, 9})
    ->Args({30'000, 5})
    ->Args({30'000, 9})
    // Fields whose cost table outgrows the cache: run these under taskset with
    // 4 and 8 processors to see how the threads share it.
    ->Args({100'000, 5})
    ->Args({500'000, 5})
    ->Unit(benchmark::kMillisecond)
    ->Iterations(1);

void BM_SVGElementLines(benchmark::State& state) {
  std::size_t bytes = 0;
  for (auto _ : state) {
    SVGDocument d(190, 110);
    d.open("g", {{"id", "marks"}});
    for (int i = 0; i < 1'000'000; ++i) {
      const double x = i % 1000 * 0.537, y = i / 1000 * 0.311;
      d.element("rect", {{"x", SVGDocument::n(x)}, {"y", SVGDocument::n(y)}, {"width", "0.54"}, {"height", "0.31"},
                         {"fill", "#3987C0"}});
    }
    d.close("g");
    const std::string svg = d.render(std::string("map"), "Helvetica");
    bytes = svg.size();
    benchmark::DoNotOptimize(svg);
  }
  state.SetBytesProcessed(static_cast<int64_t>(state.iterations() * bytes));
}
BENCHMARK(BM_SVGElementLines)->Unit(benchmark::kMillisecond);

}  // namespace
