// The GCF and SDO reports of toolsets at user size: a catalogue of 4n
// candidate variables, n selected ones and 40 map pages, read from run
// folders on every build. Every step is linear in the rows.

#include <benchmark/benchmark.h>
#include <unistd.h>

#include <chrono>
#include <filesystem>
#include <fstream>
#include <random>
#include <string>

#include "report/report_builder.h"
#include "toolkit/json_value.h"
#include "toolkit/manifest.h"

namespace {

using namespace kestrow;
namespace fs = std::filesystem;
using project::OutputRecord;
using project::RunRecord;
using toolkit::OutputType;

// Wraps a folder as a completed run that started now and took 1.0. `params` must be the text of a
// JSON object, because the parsed object is dereferenced without a check. The record takes over
// `outputs`.
report::ReportRun runOf(const fs::path& folder, const std::string& tool, const std::string& params,
                        std::vector<OutputRecord> outputs) {
  RunRecord record(RunRecord::Tool(tool, "1"), RunRecord::EngineInfo(toolkit::Engine::Kind::morvexcore, tool, {}),
                   std::chrono::system_clock::now(), 1.0, RunRecord::Status::ok,
                   *toolkit::JSONValue::parse(params).object(), {}, std::move(outputs));
  return report::ReportRun(folder, std::move(record));
}

// `id` sets the column layout of the selected variables, the names of the score columns and the id
// of the toolset. All files, records and the manifest are prepared first, so that the timed loop
// holds nothing but the builds.
void BM_SelectionReport(benchmark::State& state, const std::string& id) {
  const auto n = static_cast<std::size_t>(state.range(0));
  const fs::path root = fs::temp_directory_path() / ("kestrow-selection-bench-" + std::to_string(::getpid()));
  for (const char* t : {"field", "select", "predict"}) fs::create_directories(root / t / "outputs");
  std::mt19937_64 rng(5);
  std::uniform_real_distribution<double> u(-1, 1);
  {
    // The streams live in a block of their own, so that their destructors flush and close the
    // three files before the first build reads them.
    std::ofstream catalog(root / "field/outputs/catalog.csv");
    catalog << "feature,group,category,operator,scale\n";
    // With n = 100 this writes 400 rows, v0 to v399, spread over the 50 groups g0 to g49.
    for (std::size_t i = 0; i < 4 * n; ++i) catalog << "v" << i << ",g" << i % 50 << ",P,median,fine\n";
    std::ofstream selected(root / "select/outputs/selected_vars.csv");
    selected << (id == "gcf" ? "variable,covariate,category,operator,scale,r\n" : "variable,covariate,tau,buffer,r\n");
    // Taking every fourth name keeps each selected variable in the catalogue: for n = 100 the
    // names run v0, v4, up to v396. The two branches must give as many fields as their headers,
    // six for gcf and five for sdo.
    for (std::size_t i = 0; i < n; ++i)
      selected << "v" << 4 * i << ",g" << i % 50 << (id == "gcf" ? ",P,median,fine," : ",1.25,500,") << u(rng) << '\n';
    std::ofstream cv(root / "predict/outputs/cv.csv");
    cv << "partition,R2_base,R2_base_sd,R2_" << id << ",R2_" << id << "_sd,RMSE_base,RMSE_" << id << "\n"
       << "spatial,0.41,0.1,0.47,0.1,0.5,0.45\nrandom,0.5,0.1,0.6,0.1,0.45,0.4\n";
  }
  std::vector<OutputRecord> predictOutputs = {OutputRecord("cv", OutputType::table, "outputs/cv.csv", {})};
  for (int i = 1; i <= 40; ++i)
    predictOutputs.emplace_back("selectedmaps_" + std::to_string(i), OutputType::chart, "outputs/m.chart.json",
                                std::nullopt);
  report::ReportSources s;
  // The tool ids f, s and p are the keys under which the runs are stored below, so both must
  // change together.
  s.method = toolkit::ToolManifest::decode(
      R"({"schema":"kestrow.tool/1","id":")" + id + R"(","name":"s","title":{"en":"S"},"tools":[)"
      R"({"id":"f","name":"f","title":{"en":"F"},"engine":{"kind":"morvexcore","entry":"e"}},)"
      R"({"id":"s","name":"s","title":{"en":"S"},"engine":{"kind":"morvexcore","entry":"e"}},)"
      R"({"id":"p","name":"p","title":{"en":"P"},"engine":{"kind":"morvexcore","entry":"e"}}]})");
  s.runs.emplace("f", runOf(root / "field", "f", R"({"buffers":[200,400,600],"covariates":["a","b"]})",
                            {OutputRecord("catalog", OutputType::table, "outputs/catalog.csv", {})}));
  s.runs.emplace("s", runOf(root / "select", "s", R"({"y":"y","blockSize":500,"B":20})",
                            {OutputRecord("selected_vars", OutputType::table, "outputs/selected_vars.csv", {})}));
  s.runs.emplace("p", runOf(root / "predict", "p", R"({"partitions":["spatial","random"],"map_units":"metres"})",
                            std::move(predictOutputs)));
  s.software = "bench";
  s.date = std::chrono::system_clock::now();
  const report::ReportImage image(report::makePng("png"), 40, 30, {});
  // The callback holds `image` by reference and hands out a copy for every figure asked for.
  // `image` lives to the end of the function, beyond the last build.
  s.figure = [&image](const std::string&, const std::string&) -> std::optional<report::ReportImage> { return image; };
  std::size_t blocks = 0;
  for (auto _ : state) {
    const auto r = report::ReportBuilder::build(s);
    blocks += r.results.size();
    benchmark::DoNotOptimize(blocks);
  }
  state.counters["selected"] = static_cast<double>(n);
  // Items are the n selected rows, not the 4n catalogue rows.
  state.SetItemsProcessed(static_cast<int64_t>(state.iterations() * n));
  // With an error code, a failed removal does not throw out of the benchmark.
  std::error_code ec;
  fs::remove_all(root, ec);
}

BENCHMARK_CAPTURE(BM_SelectionReport, gcf, std::string("gcf"))->Arg(100)->Arg(10000)->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(BM_SelectionReport, sdo, std::string("sdo"))->Arg(100)->Arg(10000)->Unit(benchmark::kMillisecond);

}  // namespace
