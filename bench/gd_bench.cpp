// The OPGD core on synthetic data (three continuous and two categorical factors,
// the default methods with 3 to 7 intervals) and the natural-breaks table.
#include <benchmark/benchmark.h>

#include <cmath>
#include <random>
#include <string>
#include <vector>

#include "core/context.h"
#include "gd/natural_breaks.h"
#include "gd/opgd_core.h"

namespace {

using morvex::opgd::FactorInput;

struct Data {
  std::vector<double> y;
  std::vector<FactorInput> factors;
};

morvex::gd::Stratification categories(const std::vector<int32_t>& codes, int32_t n) {
  morvex::gd::Stratification s;
  s.codes = codes;
  s.n_strata = n;
  for (int32_t k = 1; k <= n; ++k) s.labels.push_back("c" + std::to_string(k));
  return s;
}

Data make_data(size_t rows) {
  std::mt19937_64 gen(2024);
  std::normal_distribution<double> normal;
  std::uniform_int_distribution<int32_t> land(1, 6);
  std::uniform_int_distribution<int32_t> soil(1, 3);
  Data d;
  std::vector<double> x1(rows), x2(rows), x3(rows);
  std::vector<int32_t> c1(rows), c2(rows);
  d.y.resize(rows);
  for (size_t i = 0; i < rows; ++i) {
    x1[i] = normal(gen);
    x2[i] = std::exp(normal(gen));
    x3[i] = 100 + 20 * normal(gen);
    c1[i] = land(gen);
    c2[i] = soil(gen);
    d.y[i] = 2 * x1[i] + std::log(x2[i]) + 0.05 * x3[i] + 0.5 * c1[i] - c2[i] + normal(gen);
  }
  const char* names[] = {"x1", "x2", "x3"};
  std::vector<double>* values[] = {&x1, &x2, &x3};
  for (int k = 0; k < 3; ++k) {
    FactorInput f;
    f.name = names[k];
    f.continuous = true;
    f.values = *values[k];
    d.factors.push_back(std::move(f));
  }
  FactorInput landuse;
  landuse.name = "landuse";
  landuse.strata = categories(c1, 6);
  d.factors.push_back(std::move(landuse));
  FactorInput soil_type;
  soil_type.name = "soil";
  soil_type.strata = categories(c2, 3);
  d.factors.push_back(std::move(soil_type));
  return d;
}

void BM_OpgdCore(benchmark::State& state) {
  const Data data = make_data(static_cast<size_t>(state.range(0)));
  const morvex::opgd::Settings settings{
      {morvex::gd::DiscMethod::equal, morvex::gd::DiscMethod::natural, morvex::gd::DiscMethod::quantile},
      {3, 4, 5, 6, 7}};
  const std::vector<uint64_t> continuous = {0, 1, 2};
  for (auto _ : state) {
    morvex::Context ctx(static_cast<int32_t>(state.range(1)), static_cast<int32_t>(state.range(2)), nullptr);
    std::vector<FactorInput> factors = data.factors;
    benchmark::DoNotOptimize(morvex::opgd::run_core(data.y, factors, continuous, settings, ctx));
  }
}
// The reference run mode keeps every loop on the calling thread whatever the
// thread count, like one thread.
BENCHMARK(BM_OpgdCore)
    ->ArgNames({"rows", "threads", "reference"})
    ->Args({10000, 1, 0})
    ->Args({10000, 8, 0})
    ->Args({10000, 8, 1})
    ->Args({100000, 1, 0})
    ->Args({100000, 4, 0})
    ->Args({100000, 8, 0})
    ->Unit(benchmark::kSecond)
    ->UseRealTime()
    ->Iterations(1);

// The table at the benchmark's size, classes and threads under a layout.
void run_jenks_table(benchmark::State& state, const morvex::gd::JenksLayout& layout) {
  std::mt19937_64 gen(7);
  std::normal_distribution<double> normal;
  std::vector<double> values(static_cast<size_t>(state.range(0)));
  for (double& v : values) v = normal(gen);
  // Without a context the programme runs on the calling thread alone.
  morvex::Context ctx(static_cast<int32_t>(state.range(2)), 0, nullptr);
  morvex::Context* context = state.range(2) > 1 ? &ctx : nullptr;
  for (auto _ : state) {
    morvex::gd::JenksTable table(values, static_cast<int32_t>(state.range(1)), context, true, layout);
    benchmark::DoNotOptimize(table.class_starts.data());
  }
}

void BM_JenksTable(benchmark::State& state) { run_jenks_table(state, {}); }
BENCHMARK(BM_JenksTable)
    ->ArgNames({"n", "k", "threads"})
    ->Args({20000, 20, 1})
    ->Args({20000, 20, 8})
    ->Args({100000, 8, 1})
    ->Args({100000, 8, 8})
    ->Args({100000, 8, 15})
    // opgd's default search (3 to 7 intervals): the table of its factors,
    // which bench/jenks_oversubscribed.sh runs with more threads than cores.
    ->Args({100000, 7, 1})
    ->Args({100000, 7, 8})
    // Half a million features, where the earlier rows' costs outgrow the
    // shared cache: 8 threads against 4. The 60,000 rows serve simulated
    // cache runs (valgrind --tool=cachegrind --LL=1048576,16,64), where they
    // outgrow a 1 MB last level the same way.
    ->Args({500000, 5, 4})
    ->Args({500000, 5, 8})
    ->Args({60000, 5, 8})
    ->Unit(benchmark::kMillisecond)
    ->UseRealTime()
    ->MeasureProcessCPUTime();

// opgd's table under layouts that keep 1 to 4 groups in hand at once: run
// side by side (as bench/jenks_oversubscribed.sh --depths does, with more
// threads than cores), the machine's load falls on each alike.
void BM_JenksTableDepth(benchmark::State& state) {
  morvex::gd::JenksLayout layout;
  layout.depth = state.range(3);
  run_jenks_table(state, layout);
}
BENCHMARK(BM_JenksTableDepth)
    ->ArgNames({"n", "k", "threads", "depth"})
    ->ArgsProduct({{100000}, {7}, {8}, {1, 2, 3, 4}})
    ->Unit(benchmark::kMillisecond)
    ->UseRealTime()
    ->MeasureProcessCPUTime();

}  // namespace
