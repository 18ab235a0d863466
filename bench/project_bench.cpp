// The project store at user sizes: digests of large inputs beside OpenSSL,
// fingerprints of a 1 GiB file, and run folders of a long history.

#include <benchmark/benchmark.h>

#include <openssl/evp.h>
#include <sys/resource.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <random>
#include <vector>

#include "bench_support.h"
#include "project/fingerprints.h"
#include "project/project_bundle.h"
#include "project/sha256.h"

namespace {

using kestrow::bench::Scratch;

namespace fs = std::filesystem;
using namespace kestrow::project;

// Registered first, so the peak resident size is that of the 1 MiB chunk and
// not of the digest benchmarks' buffer. A sparse file: the reads go through the page cache without a gigabyte of disk.
void BM_FingerprintsOneGiB(benchmark::State& state) {
  Scratch s;
  fs::path f = s.path / "big.tif";
  { std::ofstream(f).put('x'); }
  fs::resize_file(f, std::uint64_t{1} << 30);
  rusage before{};
  ::getrusage(RUSAGE_SELF, &before);
  for (auto _ : state) benchmark::DoNotOptimize(Fingerprints::of(f));
  rusage after{};
  ::getrusage(RUSAGE_SELF, &after);
  state.counters["peakRSS_MiB"] = static_cast<double>(after.ru_maxrss) / 1024.0;
  state.SetBytesProcessed(state.iterations() * (std::int64_t{1} << 30));
}
BENCHMARK(BM_FingerprintsOneGiB)->Unit(benchmark::kMillisecond)->Iterations(2);

const std::vector<std::uint8_t>& buffer256() {
  static const std::vector<std::uint8_t> b = [] {
    std::vector<std::uint8_t> v(std::size_t{256} << 20);
    std::mt19937_64 gen(1);
    for (std::size_t i = 0; i + 8 <= v.size(); i += 8) {
      std::uint64_t x = gen();
      std::memcpy(v.data() + i, &x, 8);
    }
    return v;
  }();
  return b;
}

void BM_SHA256Ours(benchmark::State& state) {
  const auto& b = buffer256();
  for (auto _ : state) benchmark::DoNotOptimize(SHA256Hash::hash(b));
  state.SetBytesProcessed(state.iterations() * static_cast<std::int64_t>(b.size()));
}
BENCHMARK(BM_SHA256Ours)->Unit(benchmark::kMillisecond);

void BM_SHA256Portable(benchmark::State& state) {
  const auto& b = buffer256();
  std::uint32_t h[8] = {};
  for (auto _ : state) {
    sha256_kernels::portable(h, b.data(), b.size() / 64);
    benchmark::DoNotOptimize(h);
  }
  state.SetBytesProcessed(state.iterations() * static_cast<std::int64_t>(b.size()));
}
BENCHMARK(BM_SHA256Portable)->Unit(benchmark::kMillisecond);

void BM_SHA256OpenSSL(benchmark::State& state) {
  const auto& b = buffer256();
  unsigned char md[EVP_MAX_MD_SIZE];
  unsigned int n = 0;
  for (auto _ : state) {
    EVP_Digest(b.data(), b.size(), md, &n, EVP_sha256(), nullptr);
    benchmark::DoNotOptimize(md);
  }
  state.SetBytesProcessed(state.iterations() * static_cast<std::int64_t>(b.size()));
}
BENCHMARK(BM_SHA256OpenSSL)->Unit(benchmark::kMillisecond);

void BM_RunFoldersWithLongHistory(benchmark::State& state) {
  Scratch s;
  ProjectBundle b(s.path / "S.kestrow");
  const auto t0 = Timestamp::Seconds(std::chrono::seconds(1714557600));
  // 10,000 earlier runs, all of the same second: each new one walks the stamps.
  for (int i = 0; i < 10000; ++i) {
    fs::create_directories(b.runsFolder() / (Timestamp::fileSafe(t0 + std::chrono::seconds(i)) + "_opgd"));
  }
  for (auto _ : state) benchmark::DoNotOptimize(b.makeRunFolder("opgd", t0));
}
BENCHMARK(BM_RunFoldersWithLongHistory)->Unit(benchmark::kMillisecond)->Iterations(5);

void BM_RunNamesOfTenThousandRuns(benchmark::State& state) {
  Scratch s;
  ProjectBundle b(s.path / "S.kestrow");
  const auto t0 = Timestamp::Seconds(std::chrono::seconds(1714557600));
  for (int i = 0; i < 10000; ++i) {
    fs::path run = b.runsFolder() / (Timestamp::fileSafe(t0 + std::chrono::seconds(i)) + "_opgd");
    fs::create_directories(run);
    std::ofstream(run / "run.json") << "{}\n";
  }
  for (auto _ : state) benchmark::DoNotOptimize(b.runNames());
}
BENCHMARK(BM_RunNamesOfTenThousandRuns)->Unit(benchmark::kMillisecond)->Iterations(5);

}  // namespace
