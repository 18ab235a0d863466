// Wire decoding and encoding at realistic table sizes, and the per-chunk cost of
// the parallel loop.
#include <benchmark/benchmark.h>
#include <fcntl.h>
#include <unistd.h>

#include <cstdlib>
#include <string>
#include <vector>

#include "core/context.h"
#include "core/morvex.h"
#include "core/thread_pool.h"
#include "core/wire.h"

namespace {

struct DoubleTable {
  std::vector<std::vector<double>> data;
  std::vector<std::string> names;
  std::vector<morvex_column> cols;
  morvex_table table{};
  DoubleTable(int64_t rows, int ncol) {
    data.resize(static_cast<size_t>(ncol));
    for (int c = 0; c < ncol; ++c) {
      data[static_cast<size_t>(c)].resize(static_cast<size_t>(rows));
      for (int64_t r = 0; r < rows; ++r) data[static_cast<size_t>(c)][static_cast<size_t>(r)] = static_cast<double>(r * (c + 1));
      names.push_back("c" + std::to_string(c));
    }
    for (int c = 0; c < ncol; ++c) {
      cols.push_back({names[static_cast<size_t>(c)].c_str(), 0, rows, data[static_cast<size_t>(c)].data(), nullptr, nullptr, nullptr, 0});
    }
    table = {"t", cols.data(), ncol, rows};
  }
};

// A real file, so encoding is measured against real writes.
int scratch_file() {
  char path[] = "/tmp/morvex-bench-XXXXXX";
  const int fd = mkstemp(path);
  unlink(path);
  return fd;
}

std::vector<char> encode_request(const DoubleTable& t) {
  char path[] = "/tmp/morvex-bench-XXXXXX";
  const int fd = mkstemp(path);
  unlink(path);
  morvex::wire::Writer w(fd);
  morvex::wire::write_request(w, "m", 1, "{}", 2, {1, 0}, &t.table, 1);
  w.flush();
  std::vector<char> bytes(static_cast<size_t>(lseek(fd, 0, SEEK_END)));
  pread(fd, bytes.data(), bytes.size(), 0);
  close(fd);
  return bytes;
}

// Decoding uses the columns in place, so its cost must not grow with the rows.
void BM_DecodeRequest(benchmark::State& state) {
  const DoubleTable t(state.range(0), 10);
  const std::vector<char> bytes = encode_request(t);
  for (auto _ : state) {
    auto req = morvex::wire::read_request(bytes.data(), bytes.size());
    benchmark::DoNotOptimize(req.tables.data());
  }
  state.counters["rows"] = static_cast<double>(state.range(0));
}
BENCHMARK(BM_DecodeRequest)->Arg(1000)->Arg(1000000)->Unit(benchmark::kMicrosecond);

void BM_EncodeTableAsResult(benchmark::State& state) {
  const DoubleTable t(state.range(0), 10);
  morvex_output out{"t", 0, "", t.table};
  morvex_result r{};
  r.message_en = "";
  r.message_zh = "";
  r.outputs = &out;
  r.n_outputs = 1;
  const int fd = scratch_file();
  for (auto _ : state) {
    lseek(fd, 0, SEEK_SET);
    morvex::wire::Writer w(fd);
    morvex::wire::write_result(w, r);
    benchmark::DoNotOptimize(w.flush());
  }
  close(fd);
  state.SetBytesProcessed(state.iterations() * state.range(0) * 10 * 8);
}
BENCHMARK(BM_EncodeTableAsResult)->Arg(1000000)->Unit(benchmark::kMillisecond);

// The baseline: the same column bytes with plain write calls.
void BM_PlainWriteBaseline(benchmark::State& state) {
  const DoubleTable t(state.range(0), 10);
  const int fd = scratch_file();
  for (auto _ : state) {
    lseek(fd, 0, SEEK_SET);
    for (const auto& c : t.data) benchmark::DoNotOptimize(write(fd, c.data(), c.size() * 8));
  }
  close(fd);
  state.SetBytesProcessed(state.iterations() * state.range(0) * 10 * 8);
}
BENCHMARK(BM_PlainWriteBaseline)->Arg(1000000)->Unit(benchmark::kMillisecond);

void BM_ParallelForEmptyChunks(benchmark::State& state) {
  morvex::Context ctx(static_cast<int32_t>(state.range(0)), 0, nullptr);
  ctx.pool();
  const int64_t chunks = 100000;
  for (auto _ : state) {
    morvex::parallel_for(ctx, chunks, 1, [](int64_t b, int64_t) { benchmark::DoNotOptimize(b); });
  }
  state.counters["ns_per_chunk"] =
      benchmark::Counter(static_cast<double>(state.iterations() * chunks), benchmark::Counter::kIsRate | benchmark::Counter::kInvert);
}
BENCHMARK(BM_ParallelForEmptyChunks)->Arg(1)->Arg(8)->Unit(benchmark::kMillisecond)->UseRealTime();

}  // namespace
