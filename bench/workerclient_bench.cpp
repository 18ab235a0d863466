// Round trip of a large double table through the worker: encoding the request
// into its file, the worker's run, reading the result back, and the host's peak
// memory (the request is written straight from the table, never copied whole).
#include <sys/resource.h>

#include <benchmark/benchmark.h>

#include <chrono>
#include <string>
#include <vector>

#include "workerclient/wire.h"
#include "workerclient/worker_client.h"

namespace {

using kestrow::workerclient::BridgeColumn;
using kestrow::workerclient::BridgeOptions;
using kestrow::workerclient::BridgeResult;
using kestrow::workerclient::BridgeTable;
using kestrow::workerclient::Wire;
using kestrow::workerclient::WorkerClient;
using Clock = std::chrono::steady_clock;

// The tables are handed over in a vector made once: a braced list at the call
// would copy the whole table twice before the client sees it.
BridgeTable doubleTable(int64_t rows, int64_t cols) {
  std::vector<BridgeColumn> columns;
  for (int64_t c = 0; c < cols; ++c) {
    BridgeColumn::Doubles d;
    d.values.resize(static_cast<size_t>(rows));
    for (int64_t r = 0; r < rows; ++r) d.values[static_cast<size_t>(r)] = static_cast<double>((r * 7 + c) % 1000) * 0.5;
    columns.emplace_back("x" + std::to_string(c), std::move(d));
  }
  return BridgeTable("input", std::move(columns));
}

double peakMB() {
  struct rusage u{};
  getrusage(RUSAGE_SELF, &u);
  return static_cast<double>(u.ru_maxrss) / 1024.0;
}

double seconds(Clock::duration d) { return std::chrono::duration<double>(d).count(); }

void BM_RoundTrip(benchmark::State& state) {
  std::vector<BridgeTable> tables;
  tables.push_back(doubleTable(state.range(0), state.range(1)));
  const WorkerClient client(MORVEXWORKER_PATH);
  const BridgeOptions options(0, BridgeOptions::Mode::fast);
  double encode = 0, worker = 0, decode = 0;
  for (auto _ : state) {
    // The first progress call comes right after the start, the last when the
    // worker's end breaks the pipe; the rest is reading the result.
    Clock::time_point start = Clock::now(), first{}, last{};
    const BridgeResult r = client.run("__example_mean", "{}", tables, options,
                                      [&](double, const std::optional<std::string>&) {
                                        last = Clock::now();
                                        if (first == Clock::time_point{}) first = last;
                                        return false;
                                      });
    const Clock::time_point end = Clock::now();
    if (!r.isOK()) {
      state.SkipWithError((r.error ? r.error->en() : std::string("failed")).c_str());
      break;
    }
    encode += seconds(first - start);
    worker += seconds(last - first);
    decode += seconds(end - last);
  }
  const double n = static_cast<double>(state.iterations());
  state.counters["encode_s"] = encode / n;
  state.counters["worker_s"] = worker / n;
  state.counters["decode_s"] = decode / n;
  state.counters["table_MB"] = static_cast<double>(state.range(0) * state.range(1) * 8) / 1048576.0;
  state.counters["host_peak_MB"] = peakMB();
}
BENCHMARK(BM_RoundTrip)->Args({10'000'000, 10})->Unit(benchmark::kMillisecond)->Iterations(3)->UseRealTime();

void BM_EncodeIntoFile(benchmark::State& state) {
  std::vector<BridgeTable> tables;
  tables.push_back(doubleTable(state.range(0), state.range(1)));
  const BridgeOptions options(0, BridgeOptions::Mode::fast);
  for (auto _ : state) {
    auto file = WorkerClient::tempFile();
    benchmark::DoNotOptimize(Wire::writeRequest(file.get(), "__example_mean", "{}", options, tables));
  }
  state.counters["host_peak_MB"] = peakMB();
  state.SetBytesProcessed(state.iterations() * state.range(0) * state.range(1) * 8);
}
BENCHMARK(BM_EncodeIntoFile)->Args({10'000'000, 10})->Unit(benchmark::kMillisecond)->Iterations(3)->UseRealTime();

void BM_DecodeResult(benchmark::State& state) {
  BridgeResult result(0, std::nullopt,
                      {{"out", BridgeResult::OutputKind::table, "", doubleTable(state.range(0), state.range(1))}});
  const std::vector<uint8_t> image = Wire::result(result);
  result.outputs.clear();
  for (auto _ : state) benchmark::DoNotOptimize(Wire::decodeResult(image));
  state.SetBytesProcessed(state.iterations() * static_cast<int64_t>(image.size()));
}
BENCHMARK(BM_DecodeResult)->Args({1'000'000, 10})->Unit(benchmark::kMillisecond)->UseRealTime();

}  // namespace
