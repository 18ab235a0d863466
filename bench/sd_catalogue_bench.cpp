// The later steps' reading of the field step's catalogue at the sizes a
// field step of many covariates, radii and levels writes (1,000 to 16,000
// generated rows, a third of them left out for an empty radius and a tenth
// constant over the grid), through the sda model input of 100 samples with
// 40 of the kept variables ticked, so that the catalogue alone grows: what
// the selection and the last step do before anything is selected or fitted.
// The complexity line should read N: a reading that looks each name up by a
// scan of the rows grows with the square.
#include <benchmark/benchmark.h>

#include <cstdint>
#include <cstdio>
#include <memory>
#include <string>
#include <vector>

#include "core/column.h"
#include "core/context.h"
#include "core/inputs.h"
#include "core/loaded_table.h"
#include "core/params.h"
#include "sd/methods.h"
#include "sd/model_input.h"
#include "scratch_text_file.h"

namespace {

constexpr int64_t kSamples = 100;
constexpr int kCovariates = 4;
constexpr int64_t kTicked = 40;

struct Lcg {
  uint64_t state;
  double next() {
    state = state * 6364136223846793005ULL + 1442695040888963407ULL;
    return static_cast<double>(state >> 11) / 9007199254740992.0;
  }
};

// The samples with a column of each ticked variable, the catalogue as the
// host stores it, and the parameters the form sends.
struct Catalogued {
  std::unique_ptr<morvex::io::LoadedTable> samples;
  kestrow::bench::ScratchTextFile catalog;
  std::string params;

  explicit Catalogued(int64_t generated) {
    Lcg rng{17};
    std::vector<morvex::Column> cols;
    std::vector<double> x, y, response;
    for (int64_t s = 0; s < kSamples; ++s) {
      x.push_back(116 + rng.next());
      y.push_back(39.5 + rng.next());
      response.push_back(10 * rng.next());
    }
    cols.push_back(morvex::make_numeric_column("x", std::move(x)));
    cols.push_back(morvex::make_numeric_column("y", std::move(y)));
    cols.push_back(morvex::make_numeric_column("yield", std::move(response)));
    std::string text =
        "\"feature\",\"group\",\"category\",\"operator\",\"scale\",\"buffer\",\"tau\",\"description\","
        "\"description_zh\",\"left_out\",\"left_out_records\",\"response\"\n";
    std::string covariates = "[", candidates = "[";
    int64_t ticked = 0;
    for (int c = 0; c < kCovariates; ++c) {
      const std::string name = "c" + std::to_string(c);
      text += "\"" + name + "\",\"" + name + "\",\"X\",\"raw\",NA,NA,NA,\"raw\",\"raw\",NA,NA,\"yield\"\n";
      covariates += std::string(c ? "," : "") + "\"" + name + "\"";
      std::vector<double> values;
      for (int64_t s = 0; s < kSamples; ++s) values.push_back(rng.next());
      cols.push_back(morvex::make_numeric_column(name, std::move(values)));
    }
    for (int64_t k = 0; k < generated; ++k) {
      const std::string group = "c" + std::to_string(k % kCovariates);
      const std::string name = group + "_SDA_" + std::to_string(k);
      const char* why = k % 3 == 0 ? "\"empty radius\",\"3 7\"" : k % 10 == 1 ? "\"constant over the grid\",NA" : "NA,NA";
      text += "\"" + name + "\",\"" + group + "\",\"SDA\",\"quantile\",NA," + std::to_string(1 + k % 5) + ",0.5,\"d\",\"d\"," +
              why + ",\"yield\"\n";
      if (k % 3 == 0 || k % 10 == 1 || ++ticked > kTicked) continue;
      candidates += std::string(candidates.size() > 1 ? "," : "") + "\"" + name + "\"";
      std::vector<double> values;
      for (int64_t s = 0; s < kSamples; ++s) values.push_back(rng.next());
      cols.push_back(morvex::make_numeric_column(name, std::move(values)));
    }
    catalog = kestrow::bench::ScratchTextFile(text, "kestrow-sd-catalogue-bench");
    samples = std::make_unique<morvex::io::LoadedTable>("samples", std::move(cols));
    params = R"({"samples":"samples","y":"yield","covariates":)" + covariates + "],\"candidates\":" + candidates +
             R"(],"catalog":")" + catalog.path() + R"(","blockSize":10})";
  }
  Catalogued(const Catalogued&) = delete;
  Catalogued& operator=(const Catalogued&) = delete;
};

void BM_SdModelInputCatalogue(benchmark::State& state) {
  const Catalogued data(state.range(0));
  const morvex_table views[] = {data.samples->view()};
  const morvex::Inputs inputs(views, 1);
  const morvex::Params params = morvex::Params::parse(data.params);
  size_t names = 0;
  for (auto _ : state) {
    morvex::Context ctx(1, 0, [](double, const char*) { return false; });
    const morvex::sd::ModelInput in = morvex::sd::read_model_input(params, inputs, ctx, morvex::methods::sda_method());
    names = in.names.size();
    benchmark::DoNotOptimize(names);
  }
  state.counters["model_columns"] = static_cast<double>(names);
  state.SetComplexityN(state.range(0));
}

BENCHMARK(BM_SdModelInputCatalogue)
    ->RangeMultiplier(2)
    ->Range(1000, 16000)
    ->Unit(benchmark::kMillisecond)
    ->Complexity(benchmark::oN);

}  // namespace
