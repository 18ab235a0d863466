// Cutting long names over a chart whose label column has a million rows:
// with a thousand distinct long values, and with no long value at all.
#include <benchmark/benchmark.h>

#include <malloc.h>

#include <string>

#include "charts/chart_spec.h"

namespace {

using kestrow::charts::ChartData;
using kestrow::charts::ChartSize;
using kestrow::charts::ChartSpec;
using kestrow::charts::Column;
using kestrow::charts::Series;

// Builds the input for one case. Row 1,234 has k = 234 and gets
// "Precipitation_station_series_10234" or "st234"; adding 10000 keeps the number at five digits,
// so every long value is 34 characters.
ChartSpec labelChart(bool longValues) {
  constexpr std::size_t rows = 1'000'000;
  Column::Values::Strings values(rows);
  std::vector<double> y(rows);
  for (std::size_t i = 0; i < rows; ++i) {
    const std::size_t k = i % 1000;
    values[i] = longValues ? "Precipitation_station_series_" + std::to_string(10000 + k) : "st" + std::to_string(k);
    y[i] = static_cast<double>(i);
  }
  return ChartSpec("scatter", ChartSize::single,
                   ChartData({Column("station", std::move(values)), Column("y", std::move(y))}),
                   {Series(Series::Mark::point, "station", "y")});
}

// Sums the bytes in use in ordinary heap blocks and in mmapped ones. Without hblkhd, the large
// vectors, which glibc usually maps separately, would be missed.
double heapMB() {
  const struct mallinfo2 m = mallinfo2();
  return static_cast<double>(m.uordblks + m.hblkhd) / 1e6;
}

void BM_WithNamesCut(benchmark::State& state) {
  const bool longValues = state.range(0) != 0;
  const std::vector<ChartSpec> specs{labelChart(longValues)};
  double added = 0;
  bool shared = false;
  for (auto _ : state) {
    const double before = heapMB();
    const auto cut = ChartSpec::withNamesCut(specs);
    // Read while cut is still alive, so the difference is what the result holds; temporaries
    // already freed do not count. The last iteration's figure is the one reported.
    added = heapMB() - before;
    shared = cut[0].data.columns[0].strings() == specs[0].data.columns[0].strings();
    benchmark::DoNotOptimize(cut);
  }
  // Items are label rows, so the factor must match rows in labelChart.
  state.SetItemsProcessed(static_cast<int64_t>(state.iterations() * 1'000'000));
  state.counters["result_MB"] = added;
  state.counters["values_shared"] = shared ? 1 : 0;
  state.SetLabel(longValues ? "1,000 distinct long values" : "no long values");
}
BENCHMARK(BM_WithNamesCut)->Arg(1)->Arg(0)->Unit(benchmark::kMillisecond);

}  // namespace
