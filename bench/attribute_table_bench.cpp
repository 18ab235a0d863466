// The attribute table over 1,000,000 synthetic rows of 8 fields: text and
// expression filters, numeric and text sorts (beside sorting precomputed ICU
// keys, the floor of any collated sort), slices at both ends and the column
// summaries. Peak resident memory is reported with each.
#include <sys/resource.h>

#include <algorithm>
#include <cmath>
#include <memory>
#include <random>
#include <string>
#include <vector>

#include <benchmark/benchmark.h>

#include "app/attribute_table.h"
#include "app/ui.h"
#include "app/ui_actions.h"
#include "toolkit/collation.h"

namespace {

using kestrow::app::AttributeTable;
namespace data = kestrow::data;

constexpr std::size_t kRows = 1'000'000;

double peakMB() {
  rusage u{};
  getrusage(RUSAGE_SELF, &u);
  return static_cast<double>(u.ru_maxrss) / 1024;
}

// Five numeric fields (whole, fractional, with missing values) and three text
// fields (names with digit runs, classes, codes).
std::shared_ptr<data::Layer> syntheticLayer() {
  std::mt19937_64 rng(42);
  std::uniform_real_distribution<double> unit(0, 1);
  std::vector<data::Field> fields = {
      {"pop", data::Field::Kind::integer}, {"area", data::Field::Kind::real},   {"rate", data::Field::Kind::real},
      {"elev", data::Field::Kind::real},   {"count", data::Field::Kind::integer}, {"name", data::Field::Kind::string},
      {"class", data::Field::Kind::string}, {"code", data::Field::Kind::string},
  };
  std::vector<std::optional<std::vector<double>>> numeric(fields.size());
  for (std::size_t f = 0; f < 5; ++f) numeric[f] = std::vector<double>(kRows);
  std::vector<std::vector<std::string>> attributes(kRows, std::vector<std::string>(fields.size()));
  const char* classes[] = {"Forest", "urban", "Water", "grass", "Crop land", ""};
  for (std::size_t r = 0; r < kRows; ++r) {
    (*numeric[0])[r] = std::floor(unit(rng) * 100000);
    (*numeric[1])[r] = unit(rng) * 1000;
    (*numeric[2])[r] = unit(rng) < 0.05 ? NAN : unit(rng);
    (*numeric[3])[r] = unit(rng) * 3000 - 100;
    (*numeric[4])[r] = std::floor(unit(rng) * 50);
    for (std::size_t f = 0; f < 5; ++f) attributes[r][f] = kestrow::app::attributeCellText((*numeric[f])[r]);
    attributes[r][5] = "Station " + std::to_string(rng() % 200000);
    attributes[r][6] = classes[rng() % 6];
    attributes[r][7] = "C" + std::to_string(rng() % 1000);
  }
  auto vd = std::make_shared<data::VectorData>(data::GeometryKind::point, std::move(fields),
                                               std::vector<data::Feature>(kRows), std::move(attributes),
                                               std::move(numeric));
  return data::Layer::make("synthetic", "synthetic.csv", std::nullopt, "CSV", std::nullopt, vd, data::Rect::null());
}

struct Fixture {
  Fixture() : layer(syntheticLayer()) {
    document.add(layer, false);
    table = AttributeTable::make(document);
    table->reloadLayers(layer);
  }
  data::MapDocument document;
  std::shared_ptr<data::Layer> layer;
  std::shared_ptr<AttributeTable> table;
};

Fixture& fixture() {
  static Fixture f;
  return f;
}

void BM_FirstTextFilter(benchmark::State& state) {
  auto& f = fixture();
  for (auto _ : state) {
    f.table->searchCache.reset();
    f.table->filter = "station 12";
    f.table->applyFilter();
    benchmark::DoNotOptimize(f.table->rows.data());
  }
  state.counters["rows"] = static_cast<double>(f.table->rows.size());
  state.counters["peakMB"] = peakMB();
}
BENCHMARK(BM_FirstTextFilter)->Unit(benchmark::kMillisecond);

void BM_LaterTextFilter(benchmark::State& state) {
  auto& f = fixture();
  f.table->filter = "x";
  f.table->applyFilter();
  for (auto _ : state) {
    f.table->filter = "forest";
    f.table->applyFilter();
    benchmark::DoNotOptimize(f.table->rows.data());
  }
  state.counters["peakMB"] = peakMB();
}
BENCHMARK(BM_LaterTextFilter)->Unit(benchmark::kMillisecond);

void BM_ExpressionFilter(benchmark::State& state) {
  auto& f = fixture();
  for (auto _ : state) {
    f.table->filter = "pop > 50000 & rate < 0.5";
    f.table->applyFilter();
    benchmark::DoNotOptimize(f.table->rows.data());
  }
  state.counters["rows"] = static_cast<double>(f.table->rows.size());
  state.counters["peakMB"] = peakMB();
}
BENCHMARK(BM_ExpressionFilter)->Unit(benchmark::kMillisecond);

void sortOnce(benchmark::State& state, const std::string& key) {
  auto& f = fixture();
  f.table->filter = "";
  f.table->applyFilter();
  for (auto _ : state) {
    state.PauseTiming();
    f.table->sort.reset();
    f.table->sortRows();
    state.ResumeTiming();
    f.table->sortBy(key);
    benchmark::DoNotOptimize(f.table->rows.data());
  }
  state.counters["peakMB"] = peakMB();
}

void BM_NumericSort(benchmark::State& state) { sortOnce(state, "1"); }
BENCHMARK(BM_NumericSort)->Unit(benchmark::kMillisecond);

void BM_TextSort(benchmark::State& state) { sortOnce(state, "5"); }
BENCHMARK(BM_TextSort)->Unit(benchmark::kMillisecond);

// The floor for the text sort: the same stable sort over keys made beforehand.
void BM_SortPrecomputedKeys(benchmark::State& state) {
  auto& f = fixture();
  const auto& attributes = f.layer->vector()->attributes();
  std::vector<std::pair<std::string, std::int64_t>> base;
  base.reserve(kRows);
  for (std::size_t r = 0; r < kRows; ++r)
    base.emplace_back(kestrow::toolkit::NaturalOrder::key(attributes[r][5]), static_cast<std::int64_t>(r));
  for (auto _ : state) {
    state.PauseTiming();
    auto keyed = base;
    state.ResumeTiming();
    std::stable_sort(keyed.begin(), keyed.end(), [](const auto& a, const auto& b) { return a.first < b.first; });
    benchmark::DoNotOptimize(keyed.data());
  }
}
BENCHMARK(BM_SortPrecomputedKeys)->Unit(benchmark::kMillisecond);

void BM_Slice(benchmark::State& state) {
  auto& f = fixture();
  f.table->sort.reset();
  f.table->filter = "";
  f.table->applyFilter();
  for (auto _ : state) benchmark::DoNotOptimize(f.table->cells(state.range(0), 100));
}
BENCHMARK(BM_Slice)->Arg(0)->Arg(999'900)->Unit(benchmark::kMicrosecond);

void BM_Summaries(benchmark::State& state) {
  auto& f = fixture();
  kestrow::app::UIActions actions;
  kestrow::app::UI ui{actions};
  for (auto _ : state) {
    f.table->summaries.clear();
    actions.removeAll();
    benchmark::DoNotOptimize(f.table->panel(ui));
  }
  state.counters["peakMB"] = peakMB();
}
BENCHMARK(BM_Summaries)->Unit(benchmark::kMillisecond);

}  // namespace
