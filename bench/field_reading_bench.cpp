// Reading many ticked variables by name: the sd field step's reading of a grid
// of 500 and 2,000 numeric columns, every one ticked as a covariate (50 rows,
// the request's tables indexed afresh each time), so the cost of finding each
// column shows against the number of columns.
#include <benchmark/benchmark.h>

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "core/column.h"
#include "core/inputs.h"
#include "core/loaded_table.h"
#include "core/params.h"
#include "sd/field_input.h"

namespace {

constexpr size_t kRows = 50;

std::string covariate_name(int64_t c) {
  std::string name = std::to_string(c);
  return "c" + std::string(5 - name.size(), '0') + name;
}

std::unique_ptr<morvex::io::LoadedTable> wide_table(const std::string& name, int64_t covariates) {
  std::vector<double> x(kRows), y(kRows);
  for (size_t r = 0; r < kRows; ++r) {
    x[r] = static_cast<double>(r % 10) * 100.0;
    y[r] = static_cast<double>(r / 10) * 100.0;
  }
  std::vector<morvex::Column> columns = {morvex::make_numeric_column("x", x), morvex::make_numeric_column("y", y)};
  for (int64_t c = 0; c < covariates; ++c) {
    std::vector<double> v(kRows);
    for (size_t r = 0; r < kRows; ++r) v[r] = static_cast<double>((r * 7 + static_cast<size_t>(c)) % 13);
    columns.push_back(morvex::make_numeric_column(covariate_name(c), std::move(v)));
  }
  return std::make_unique<morvex::io::LoadedTable>(name, std::move(columns));
}

void BM_SdFieldReadingAllTicked(benchmark::State& state) {
  const int64_t n = state.range(0);
  const auto samples = wide_table("samples", 0);
  const auto grid = wide_table("grid", n);
  const morvex_table views[] = {samples->view(), grid->view()};
  std::string ticked;
  for (int64_t c = 0; c < n; ++c) ticked += (c == 0 ? "\"" : ",\"") + covariate_name(c) + "\"";
  const morvex::Params params = morvex::Params::parse(R"({"samples":"samples","grid":"grid","covariates":[)" +
                                                      ticked + R"(],"buffers":[100,200]})");
  for (auto _ : state) {
    const morvex::Inputs inputs(views, 2);
    const morvex::sd::FieldInput in = morvex::sd::read_field_input(params, inputs);
    benchmark::DoNotOptimize(in.grid_values.data());
  }
  state.SetComplexityN(n);
}
BENCHMARK(BM_SdFieldReadingAllTicked)->Arg(500)->Arg(2000)->Unit(benchmark::kMillisecond)->Complexity();

}  // namespace
