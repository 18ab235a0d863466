// "gcf" through run_method on a synthetic 100,000-cell grid (two covariates,
// default buffers) with 10,000 samples, on 1 and 8 threads: the field step,
// select (B 20, selectTrees 50) and predict (50 trees, 5 folds). Matching is
// one index query per sample. peak_rss_mb is the process's peak resident
// memory; s_per_forest the time of one forest of the step. Then predict at the
// form's defaults on 1,000 samples over a 300 x 300 grid on 4 threads, with
// the shares of its stages and their CPU per wall second.
#include <benchmark/benchmark.h>
#include <sys/resource.h>

#include <cmath>
#include <cstdint>
#include <cstring>
#include <map>
#include <memory>
#include <string>
#include <vector>

#include "core/column.h"
#include "core/loaded_table.h"
#include "core/morvex.h"
#include "core/run_method.h"
#include "result_digest.h"
#include "stage_clock.h"

namespace {

using morvex::Column;
using morvex::io::LoadedTable;

constexpr int kSide = 316;  // 99,856 cells 10 apart
constexpr int kSamples = 10000;

struct Data {
  std::unique_ptr<LoadedTable> grid, samples;
  std::string candidates;  // JSON list of the field step's variables
};

void report_memory(benchmark::State& state) {
  rusage usage{};
  getrusage(RUSAGE_SELF, &usage);
  state.counters["peak_rss_mb"] = static_cast<double>(usage.ru_maxrss) / 1024.0;
}

// side x side cells 10 apart.
std::vector<Column> base_grid(int side) {
  std::vector<double> x, y, a, b;
  for (int j = 0; j < side; ++j) {
    for (int i = 0; i < side; ++i) {
      x.push_back(10.0 * i);
      y.push_back(10.0 * j);
      a.push_back(std::sin(0.05 * i) + std::cos(0.03 * j));
      b.push_back(std::fmod(0.37 * i * j, 7.0));
    }
  }
  std::vector<Column> c;
  c.push_back(morvex::make_numeric_column("x", std::move(x)));
  c.push_back(morvex::make_numeric_column("y", std::move(y)));
  c.push_back(morvex::make_numeric_column("a", std::move(a)));
  c.push_back(morvex::make_numeric_column("b", std::move(b)));
  return c;
}

std::string quoted_list(const std::vector<std::string>& names) {
  std::vector<char> text{'['};
  for (const std::string& n : names) {
    if (text.size() > 1) text.push_back(',');
    text.push_back('"');
    text.insert(text.end(), n.begin(), n.end());
    text.push_back('"');
  }
  text.push_back(']');
  return std::string(text.begin(), text.end());
}

morvex_result* field_step(const LoadedTable& grid, int32_t threads) {
  const morvex_options options{threads, 0};
  return morvex::run_method("gcf", R"({"covariates":["a","b"]})", &grid.view(), 1, &options, nullptr, nullptr);
}

Data make_data(int side, int samples) {
  Data out;
  std::vector<Column> columns = base_grid(side);
  const LoadedTable base("grid", columns);
  morvex_result* r = field_step(base, 8);
  const morvex_table& cand = r->outputs[0].table;
  std::vector<std::string> names;
  for (int32_t c = 0; c < cand.ncol; ++c) {
    columns.push_back(morvex::copy_column(cand.cols[c]));
    names.emplace_back(cand.cols[c].name);
  }
  out.candidates = quoted_list(names);
  morvex_free_result(r);
  out.grid = std::make_unique<LoadedTable>("grid", std::move(columns));
  std::vector<double> sx, sy, sv;
  uint64_t state = 20240607;
  for (int k = 0; k < samples; ++k) {
    state = state * 6364136223846793005ULL + 1442695040888963407ULL;
    const int cell = static_cast<int>((state >> 33) % static_cast<uint64_t>(side * side));
    const double gx = 10.0 * (cell % side), gy = 10.0 * (cell / side);
    sx.push_back(gx + 1);
    sy.push_back(gy - 1);
    sv.push_back(3 * std::sin(0.05 * (cell % side)) + 0.1 * (k % 7));
  }
  std::vector<Column> s;
  s.push_back(morvex::make_numeric_column("x", std::move(sx)));
  s.push_back(morvex::make_numeric_column("y", std::move(sy)));
  s.push_back(morvex::make_numeric_column("v", std::move(sv)));
  out.samples = std::make_unique<LoadedTable>("samples", std::move(s));
  return out;
}

const Data& data(int side = kSide, int samples = kSamples) {
  static std::map<std::pair<int, int>, Data> cache;
  auto at = cache.find({side, samples});
  if (at == cache.end()) at = cache.emplace(std::make_pair(side, samples), make_data(side, samples)).first;
  return at->second;
}

std::string step_params(const std::string& step, const std::string& extra, const Data& d = data()) {
  std::string p = R"({"step":")";
  p += step;
  p += R"(","grid":"grid","samples":"samples","y":"v","covariates":["a","b"],"candidates":)";
  p += d.candidates;
  p += R"(,"blockSize":200)";
  p += extra;
  p += '}';
  return p;
}

void BM_GcfField(benchmark::State& state) {
  const LoadedTable grid("grid", base_grid(kSide));
  for (auto _ : state) {
    morvex_result* r = field_step(grid, static_cast<int32_t>(state.range(0)));
    if (r->status != 0) state.SkipWithError(r->message_en);
    morvex_free_result(r);
  }
  report_memory(state);
}
BENCHMARK(BM_GcfField)->Arg(1)->Arg(8)->Unit(benchmark::kSecond)->Iterations(1);

void run_step(benchmark::State& state, const std::string& params, double forests) {
  const Data& d = data();
  const morvex_table tables[2] = {d.grid->view(), d.samples->view()};
  const morvex_options options{static_cast<int32_t>(state.range(0)), 0};
  for (auto _ : state) {
    morvex_result* r = morvex::run_method("gcf", params.c_str(), tables, 2, &options, nullptr, nullptr);
    if (r->status != 0) state.SkipWithError(r->message_en);
    morvex_free_result(r);
  }
  state.counters["s_per_forest"] =
      benchmark::Counter(forests, benchmark::Counter::kIsIterationInvariantRate | benchmark::Counter::kInvert);
  report_memory(state);
}

void BM_GcfSelect(benchmark::State& state) { run_step(state, step_params("select", R"(,"B":20,"selectTrees":50)"), 20); }
BENCHMARK(BM_GcfSelect)->Arg(1)->Arg(8)->Unit(benchmark::kSecond)->Iterations(1);

// Selections on the whole set and on 5 folds of both partitions, then 2 forests per fold and 2 for the grid.
void BM_GcfPredict(benchmark::State& state) {
  run_step(state, step_params("predict", R"(,"B":20,"selectTrees":50,"trees":50,"folds":5)"), 20 * 11 + 22);
}
BENCHMARK(BM_GcfPredict)->Arg(1)->Arg(8)->Unit(benchmark::kSecond)->Iterations(1);

// The clock at which the progress first reached each stage's end: the
// selections of all samples and of every fold, then the forests.
struct PredictStages {
  kestrow::bench::StageClock clock;
  kestrow::bench::StageMark selection, forests;
  static int32_t report(void* user, double fraction, const char* message) {
    auto* s = static_cast<PredictStages*>(user);
    if (fraction >= 0.85) s->clock.mark(s->selection);
    if (fraction >= 1 && message != nullptr && std::strcmp(message, "Cross-validation") == 0) {
      s->clock.mark(s->forests);
    }
    return 0;
  }
};

// The form's defaults: 80 selections of 200 trees per task, 500 trees per
// model, 5 folds of both partitions. The label is the result's digest.
void BM_GcfPredictDefaults(benchmark::State& state) {
  const Data& d = data(static_cast<int>(state.range(0)), static_cast<int>(state.range(1)));
  const std::string params = step_params("predict", "", d);
  const morvex_table tables[2] = {d.grid->view(), d.samples->view()};
  const morvex_options options{static_cast<int32_t>(state.range(2)), 0};
  PredictStages stages;
  kestrow::bench::StageMark end;
  for (auto _ : state) {
    stages = PredictStages{};
    morvex_result* r = morvex::run_method("gcf", params.c_str(), tables, 2, &options, &PredictStages::report, &stages);
    end = stages.clock.now();
    if (r->status != 0) {
      state.SkipWithError(r->message_en);
    } else {
      state.SetLabel(kestrow::bench::result_digest(*r));
    }
    morvex_free_result(r);
  }
  report_memory(state);
  if (end.wall > 0 && stages.forests.taken()) {
    using kestrow::bench::stage_counters;
    stage_counters(state.counters, "selection", kestrow::bench::StageMark{0, 0}, stages.selection, end.wall);
    stage_counters(state.counters, "forests", stages.selection, stages.forests, end.wall);
    stage_counters(state.counters, "report", stages.forests, end, end.wall);
  }
}
// grid side, samples, threads
BENCHMARK(BM_GcfPredictDefaults)->Args({300, 1000, 4})->Unit(benchmark::kMillisecond)->Iterations(1)->UseRealTime();

}  // namespace
