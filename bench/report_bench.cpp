// A report of a run with 20 charts: 20 figures at 300 dpi (1890 x 1417
// pixels, 1 to 3 MB of PNG each) and 20 tables of 30 rows, through the DOCX
// and LaTeX-zip writers; and the archive's CRC beside zlib's.

#include <benchmark/benchmark.h>
#include <sys/resource.h>
#include <zlib.h>

#include <random>
#include <string>

#include "bench_support.h"
#include "report/docx_writer.h"
#include "report/latex_writer.h"
#include "report/zip_writer.h"

namespace {

using kestrow::bench::peakRssMB;

using namespace kestrow::report;

// The same n and seed give the same bytes. Whole 8-byte words are filled, low byte first, so up to
// 7 bytes at the end stay zero: n = 20 gives 16 random bytes and 4 zeros.
std::string bytes(std::size_t n, unsigned seed) {
  std::mt19937_64 gen(seed);
  std::string s(n, '\0');
  for (std::size_t i = 0; i + 8 <= n; i += 8) {
    const auto v = gen();
    for (int k = 0; k < 8; ++k) s[i + static_cast<std::size_t>(k)] = static_cast<char>((v >> (8 * k)) & 0xFF);
  }
  return s;
}

// The report is built on the first call and shared by both writer benchmarks. Building it also
// fills total, so figureBytes can be set only after the static report is initialised.
const Report& runReport(std::size_t& figureBytes) {
  static std::size_t total = 0;
  static const Report report = [] {
    Report r;
    r.fileStem = "Kestrow-report-OPGD";
    r.title = "OPGD report";
    r.subtitle = "20 charts";
    r.info = {{"Tool", "opgd"}, {"Layer", "wells"}};
    r.method = {"The optimal parameters-based geographical detector."};
    r.steps = {"Discretise.", "Detect."};
    for (int c = 0; c < 20; ++c) {
      // Sizes climb by a tenth of a MiB: chart 0 gets 1,048,576 bytes and chart 19 gets 3,040,870.
      // Random content leaves a compressor almost nothing to gain.
      std::string png = bytes((1u << 20) + static_cast<std::size_t>(c) * (1u << 20) / 10, static_cast<unsigned>(c));
      // The size must be read before std::move hands the buffer to makePng.
      total += png.size();
      r.results.push_back(Report::Figure{"Chart " + std::to_string(c), makePng(std::move(png)), 1890, 1417});
      Report::Table t{"Table " + std::to_string(c), {"Factor", "Method", "Breaks", "q", "p value"}, {}};
      for (int i = 0; i < 30; ++i) {
        // Breaks cycle through 3 to 7, and q is joined as text: row 7 reads 0.57, row 12 reads
        // 0.512.
        t.rows.push_back({"factor_" + std::to_string(i), "quantile", std::to_string(3 + i % 5), "0.5" + std::to_string(i), "0.001"});
      }
      r.results.push_back(std::move(t));
    }
    return r;
  }();
  figureBytes = total;
  return report;
}

void BM_DocxReport(benchmark::State& state) {
  std::size_t figureBytes = 0;
  const Report& r = runReport(figureBytes);
  // Read after runReport, so memory spent building the report is not counted as the writer's
  // growth.
  const double before = peakRssMB();
  for (auto _ : state) benchmark::DoNotOptimize(DocxWriter::data(r, std::chrono::system_clock::now()).size());
  // The rate counts the bytes put into the figures, not the size of the written archive, so the
  // DOCX and LaTeX rates share one basis.
  state.SetBytesProcessed(state.iterations() * static_cast<std::int64_t>(figureBytes));
  state.counters["figure_MB"] = static_cast<double>(figureBytes) / (1024.0 * 1024.0);
  state.counters["rss_growth_MB"] = peakRssMB() - before;
}
BENCHMARK(BM_DocxReport)->Unit(benchmark::kMillisecond);

void BM_LatexReport(benchmark::State& state) {
  std::size_t figureBytes = 0;
  const Report& r = runReport(figureBytes);
  const double before = peakRssMB();
  for (auto _ : state) benchmark::DoNotOptimize(LatexWriter::zip(r).size());
  state.SetBytesProcessed(state.iterations() * static_cast<std::int64_t>(figureBytes));
  state.counters["figure_MB"] = static_cast<double>(figureBytes) / (1024.0 * 1024.0);
  state.counters["rss_growth_MB"] = peakRssMB() - before;
}
BENCHMARK(BM_LatexReport)->Unit(benchmark::kMillisecond);

void BM_ZipCrc32(benchmark::State& state) {
  // Seed 3 is used for zlib's benchmark too, so both checksums run over identical data.
  const std::string data = bytes(static_cast<std::size_t>(state.range(0)), 3);
  for (auto _ : state) benchmark::DoNotOptimize(ZipWriter::crc32(data));
  state.SetBytesProcessed(state.iterations() * state.range(0));
}
BENCHMARK(BM_ZipCrc32)->Arg(1 << 20)->Arg(16 << 20);

void BM_ZlibCrc32(benchmark::State& state) {
  const std::string data = bytes(static_cast<std::size_t>(state.range(0)), 3);
  for (auto _ : state) {
    // zlib takes the starting checksum as its first argument, 0 for a new one, and a 32-bit
    // length, which 16 MiB fits easily.
    benchmark::DoNotOptimize(::crc32(0L, reinterpret_cast<const Bytef*>(data.data()), static_cast<uInt>(data.size())));
  }
  state.SetBytesProcessed(state.iterations() * state.range(0));
}
BENCHMARK(BM_ZlibCrc32)->Arg(1 << 20)->Arg(16 << 20);

}  // namespace
