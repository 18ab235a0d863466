// Reading and writing a chart specification of a million-cell map (x, y and
// fill columns, about 57 MB of JSON), against parsing the same text alone.
#include <benchmark/benchmark.h>

#include <malloc.h>
#include <sys/resource.h>

#include <random>
#include <string>

#include "bench_support.h"
#include "charts/chart_spec.h"

namespace {

using kestrow::bench::peakRssMB;

using kestrow::charts::ChartData;
using kestrow::charts::ChartSize;
using kestrow::charts::ChartSpec;
using kestrow::charts::Column;
using kestrow::charts::MapStyle;
using kestrow::charts::Series;

const std::string& millionCellMap() {
  static const std::string text = [] {
    constexpr std::size_t cells = 1'000'000;
    std::mt19937_64 random(7);
    std::uniform_real_distribution<double> unit(0, 1);
    std::vector<double> x(cells), y(cells), fill(cells);
    for (std::size_t i = 0; i < cells; ++i) {
      x[i] = 178000 + 4000 * unit(random);
      y[i] = 329000 + 5000 * unit(random);
      fill[i] = unit(random) * 1800;
    }
    ChartSpec s("scatter", ChartSize::double_,
                ChartData({Column("x", std::move(x)), Column("y", std::move(y)), Column("fill", std::move(fill))}),
                {Series(Series::Mark::tile, "x", "y")});
    s.series[0].fill = "fill";
    s.map = MapStyle();
    s.map->units = MapStyle::Units::metres;
    return s.encode();
  }();
  return text;
}

double heapMB() {
  const struct mallinfo2 m = mallinfo2();
  return static_cast<double>(m.uordblks + m.hblkhd) / 1e6;
}

void BM_ParseJsonDocumentOnly(benchmark::State& state) {
  const std::string& text = millionCellMap();
  for (auto _ : state) {
    auto doc = kestrow::toolkit::parseJsonDocument(text);
    benchmark::DoNotOptimize(doc);
  }
  state.SetBytesProcessed(static_cast<int64_t>(state.iterations() * text.size()));
  state.counters["text_MB"] = static_cast<double>(text.size()) / 1e6;
  state.counters["peak_rss_MB"] = peakRssMB();
}
BENCHMARK(BM_ParseJsonDocumentOnly)->Unit(benchmark::kMillisecond)->Iterations(3);

void BM_DecodeMillionCellMap(benchmark::State& state) {
  const std::string& text = millionCellMap();
  double retained = 0;
  for (auto _ : state) {
    const double before = heapMB();
    ChartSpec s = ChartSpec::decode(text);
    retained = heapMB() - before;
    benchmark::DoNotOptimize(s);
  }
  state.SetBytesProcessed(static_cast<int64_t>(state.iterations() * text.size()));
  state.counters["columns_MB"] = retained;
  state.counters["peak_rss_MB"] = peakRssMB();
}
BENCHMARK(BM_DecodeMillionCellMap)->Unit(benchmark::kMillisecond)->Iterations(3);

void BM_EncodeMillionCellMap(benchmark::State& state) {
  const ChartSpec s = ChartSpec::decode(millionCellMap());
  std::size_t bytes = 0;
  for (auto _ : state) {
    std::string out = s.encode();
    bytes = out.size();
    benchmark::DoNotOptimize(out);
  }
  state.SetBytesProcessed(static_cast<int64_t>(state.iterations() * bytes));
  state.counters["peak_rss_MB"] = peakRssMB();
}
BENCHMARK(BM_EncodeMillionCellMap)->Unit(benchmark::kMillisecond)->Iterations(3);

}  // namespace
