// The SIE engine per model: the prepared route (observations once, then each
// model) against the per-model route, at the default settings and at the limits
// (1000 bins on a 1000 x 1000 grid). Run with --benchmark_counters_tabular=true;
// "models_per_s" of the two routes gives their ratio.
#include <benchmark/benchmark.h>
#include <sys/resource.h>

#include <cmath>
#include <cstring>
#include <string>
#include <random>
#include <vector>

#include "core/column.h"
#include "core/loaded_table.h"
#include "core/run_method.h"
#include "core/context.h"
#include "sie/local_sie.h"
#include "sie/model_sie.h"
#include "sie/sie_runner.h"

namespace {

using morvex::methods::sie::SieSettings;

// `y` holds the observations, `x` and `c` the two coordinates, and `models[m]` the predictions of
// one model. All have the same length and row order.
struct Points {
  std::vector<double> y, x, c;
  std::vector<std::vector<double>> models;
};

Points make_points(size_t n, size_t models) {
  std::mt19937_64 rng(2025);
  std::normal_distribution<double> noise(0, 1);
  std::uniform_real_distribution<double> u(0, 1000);
  Points p;
  for (size_t i = 0; i < n; ++i) {
    p.x.push_back(u(rng));
    p.c.push_back(u(rng));
    p.y.push_back(std::sin(p.x.back() / 100) + std::cos(p.c.back() / 150) + 0.3 * noise(rng));
  }
  for (size_t m = 0; m < models; ++m) {
    std::vector<double> f(n);
    for (size_t i = 0; i < n; ++i) f[i] = p.y[i] + (0.2 + 0.1 * m) * noise(rng);
    p.models.push_back(std::move(f));
  }
  return p;
}

// Linux gives `ru_maxrss` in KiB, so the division yields MiB. It is the high-water mark of the
// whole process and does not fall, so a benchmark also shows the peak of those that ran before it.
double peak_rss_mb() {
  rusage u{};
  getrusage(RUSAGE_SELF, &u);
  return static_cast<double>(u.ru_maxrss) / 1024.0;
}

SieSettings settings_for(int64_t limits) {
  SieSettings s;
  if (limits != 0) {
    s.nbins = 1000;
    s.scales = {1000};
  }
  return s;
}

constexpr size_t kModels = 4;

// The observations are prepared inside the timed loop, so the rate includes that cost, shared by
// the four models of each pass. Preparing them before the loop would flatter this route against
// the per-model one.
void BM_SiePrepared(benchmark::State& state) {
  const Points p = make_points(static_cast<size_t>(state.range(0)), kModels);
  const SieSettings s = settings_for(state.range(1));
  for (auto _ : state) {
    const auto info = morvex::methods::sie::prepare_observations(p.y, p.x, p.c, s, nullptr);
    for (const auto& f : p.models) {
      benchmark::DoNotOptimize(
          morvex::methods::sie::model_sie_prepared(info, p.y, f, s, nullptr).E);
    }
  }
  // The library multiplies the value by the iterations and divides by the time: four models at 2 s
  // a pass give 2 models per second.
  state.counters["models_per_s"] =
      benchmark::Counter(kModels, benchmark::Counter::kIsIterationInvariantRate);
  state.counters["peak_rss_MB"] = peak_rss_mb();
}

// Takes the same points and settings as the prepared route, but passes the coordinates with every
// model. Its arguments must stay equal to those of the other route for the ratio to mean anything.
void BM_SiePerModel(benchmark::State& state) {
  const Points p = make_points(static_cast<size_t>(state.range(0)), kModels);
  const SieSettings s = settings_for(state.range(1));
  for (auto _ : state) {
    for (const auto& f : p.models) {
      benchmark::DoNotOptimize(morvex::methods::sie::model_sie(p.y, f, p.x, p.c, s, nullptr).E);
    }
  }
  state.counters["models_per_s"] =
      benchmark::Counter(kModels, benchmark::Counter::kIsIterationInvariantRate);
  state.counters["peak_rss_MB"] = peak_rss_mb();
}

// {points, 0 defaults / 1 limits}
BENCHMARK(BM_SiePrepared)->Args({10000, 0})->Args({100000, 0})->Args({100000, 1})
    ->Unit(benchmark::kMillisecond);
BENCHMARK(BM_SiePerModel)->Args({10000, 0})->Args({100000, 0})->Args({100000, 1})
    ->Unit(benchmark::kMillisecond);

// The whole "sie" run: 8 models, one missing 5% of its predictions (two
// groups), a 5-fold field, the default settings. {points, threads, mode}.
void BM_SieRun(benchmark::State& state) {
  const auto n = static_cast<size_t>(state.range(0));
  const Points p = make_points(n, 8);
  std::vector<morvex::Column> cols;
  cols.push_back(morvex::make_numeric_column("y", p.y));
  cols.push_back(morvex::make_numeric_column("x", p.x));
  cols.push_back(morvex::make_numeric_column("c", p.c));
  std::string preds;
  for (size_t m = 0; m < p.models.size(); ++m) {
    std::vector<double> f = p.models[m];
    if (m == 3) {
      // Every twentieth row from row 0 is missing, 500 of 10,000, which sets this model's rows
      // apart from those of the other seven.
      for (size_t i = 0; i < n; i += 20) f[i] = morvex_na_real();
    }
    const std::string name = "m" + std::to_string(m);
    cols.push_back(morvex::make_numeric_column(name, std::move(f)));
    preds += (m == 0 ? "\"" : ",\"") + name + "\"";
  }
  std::vector<int32_t> fold(n);
  // 7919 leaves 4 when divided by 5, so the rows get folds 1, 5, 4, 3, 2 and so on in turn, and
  // the folds are of equal size when n is a multiple of 5.
  for (size_t i = 0; i < n; ++i) fold[i] = 1 + static_cast<int32_t>((i * 7919) % 5);
  cols.push_back(morvex::make_integer_column("fold", std::move(fold)));
  const morvex::io::LoadedTable table("points", std::move(cols));
  const std::string params =
      R"({"y":"y","coord_x":"x","coord_y":"c","fold":"fold","pred":[)" + preds + "]}";
  const morvex_options options{static_cast<int32_t>(state.range(1)),
                               static_cast<int32_t>(state.range(2))};
  double chart_bytes = 0;
  for (auto _ : state) {
    // Each pass gets a result of its own, which must be released in the same pass. The chart's
    // text belongs to it, so its length is taken before the release.
    morvex_result* r = morvex::run_method("sie", params.c_str(), &table.view(), 1, &options,
                                          nullptr, nullptr);
    if (r->status != 0) state.SkipWithError(r->message_en);
    for (int32_t c = 0; c < r->n_charts; ++c) {
      if (std::string(r->charts[c].id) == "localmaps") chart_bytes = static_cast<double>(std::strlen(r->charts[c].json));
    }
    morvex_free_result(r);
  }
  state.counters["localmaps_MB"] = chart_bytes / 1e6;
  state.counters["peak_rss_MB"] = peak_rss_mb();
}

// Copies the points into the form the engine's inner steps take, with the names m0, m1 and so on
// used by the whole run. No folds are set here; the evaluation benchmark adds them itself.
morvex::methods::Data data_of(const Points& p) {
  morvex::methods::Data data;
  data.y = p.y;
  data.coord_x = p.x;
  data.coord_y = p.c;
  data.preds = p.models;
  for (size_t m = 0; m < p.models.size(); ++m) data.names.push_back("m" + std::to_string(m));
  return data;
}

// The local SIE step of the run above, one model after the other, for its
// share of the run's time.
void BM_SieLocal(benchmark::State& state) {
  const auto n = static_cast<size_t>(state.range(0));
  const Points p = make_points(n, 8);
  morvex::methods::Data data = data_of(p);
  morvex::Context ctx(8, 0, nullptr);
  const SieSettings settings;
  const auto groups = morvex::methods::build_groups(data);
  // The local step needs each model's evaluation, so this is done once before the loop and stays
  // out of the measured time.
  const auto results = morvex::methods::evaluate(data, groups, settings, ctx);
  for (auto _ : state) {
    for (size_t m = 0; m < results.size(); ++m) {
      benchmark::DoNotOptimize(
          morvex::methods::sie::local_sie(data, m, results[m], settings.nbins, ctx).cells);
    }
  }
  state.counters["peak_rss_MB"] = peak_rss_mb();
}
BENCHMARK(BM_SieLocal)->Arg(10000)->Arg(100000)->Unit(benchmark::kMillisecond);

// The evaluation of the run above alone (8 models, one group, 5 folds) on
// {points, threads}: its share of the run and its gain from threads.
void BM_SieEvaluate(benchmark::State& state) {
  const auto n = static_cast<size_t>(state.range(0));
  const Points p = make_points(n, 8);
  morvex::methods::Data data = data_of(p);
  // Builds the same folds as the fold column of the whole run, as row lists: row 1 gives 4 and so
  // lands in the fold labelled "5". The five scans of the rows are not timed.
  for (int32_t k = 0; k < 5; ++k) {
    morvex::methods::Fold f;
    f.label = std::to_string(k + 1);
    for (size_t i = 0; i < n; ++i) {
      if (static_cast<int32_t>((i * 7919) % 5) == k) f.rows.push_back(static_cast<int64_t>(i));
    }
    data.folds.push_back(std::move(f));
  }
  const SieSettings settings;
  const auto groups = morvex::methods::build_groups(data);
  for (auto _ : state) {
    morvex::Context ctx(static_cast<int32_t>(state.range(1)), 0, nullptr);
    benchmark::DoNotOptimize(morvex::methods::evaluate(data, groups, settings, ctx));
  }
  state.counters["peak_rss_MB"] = peak_rss_mb();
}
// Wall time is needed here, since the CPU time of the main thread would leave out the work of the
// other threads.
BENCHMARK(BM_SieEvaluate)->Args({100000, 1})->Args({100000, 4})->Unit(benchmark::kMillisecond)->UseRealTime();

// Registered after the other benchmarks of this file, so in a full run its peak memory includes
// theirs; run it alone through a filter to see its own.
BENCHMARK(BM_SieRun)
    ->Args({10000, 1, 0})->Args({10000, 8, 0})->Args({10000, 1, 1})
    ->Args({100000, 1, 0})->Args({100000, 4, 0})->Args({100000, 8, 0})->Args({100000, 1, 1})
    ->Unit(benchmark::kMillisecond)->UseRealTime();

}  // namespace
