// The run kit at user sizes: the LZFSE codec on 50 MiB of tool-folder-like
// text (manifests, CSV, Markdown) with its size beside zlib level 6, and the
// platform digest and cipher.

#include <benchmark/benchmark.h>
#include <zlib.h>

#include <fstream>
#include <iterator>
#include <random>
#include <string>
#include <vector>

#include "run/lzfse.h"
#include "run/native.h"

namespace {

using namespace kestrow::run;
using Bytes = std::vector<std::uint8_t>;

std::string fileText(const std::string& p) {
  std::ifstream in(p, std::ios::binary);
  return std::string(std::istreambuf_iterator<char>(in), {});
}

// Real manifests, tables and documents, each copy with its digits redrawn so
// that the corpus does not collapse into repeats of a few files.
const Bytes& toolText() {
  static const Bytes text = [] {
    std::vector<std::string> parts = {fileText(KESTROW_SOURCE_DIR "/bridge/toolkit/testdata/toolset.json"),
                                      fileText(KESTROW_SOURCE_DIR "/bridge/toolkit/testdata/validation_toolset.json"),
                                      fileText("/work/shared/data/meuse.csv"),
                                      fileText(KESTROW_SOURCE_DIR "/Resources/i18n/zh-Hans.json"),
                                      fileText(KESTROW_SOURCE_DIR "/README.md")};
    std::mt19937 rng(50);
    Bytes out;
    out.reserve(50u << 20);
    for (std::size_t i = 0; out.size() < (50u << 20); ++i) {
      std::string s = parts[i % parts.size()];
      for (char& c : s) {
        if (c >= '0' && c <= '9' && rng() % 4 == 0) c = static_cast<char>('0' + rng() % 10);
      }
      out.insert(out.end(), s.begin(), s.end());
    }
    out.resize(50u << 20);
    return out;
  }();
  return text;
}

void BM_LzfseEncode(benchmark::State& state) {
  const Bytes& in = toolText();
  Bytes out;
  for (auto _ : state) benchmark::DoNotOptimize(lzfse::compress(in, in.size() + 4096, out));
  uLongf zsize = compressBound(static_cast<uLong>(in.size()));
  Bytes z(zsize);
  compress2(z.data(), &zsize, in.data(), static_cast<uLong>(in.size()), 6);
  state.counters["lzfse_bytes"] = static_cast<double>(out.size());
  state.counters["zlib6_bytes"] = static_cast<double>(zsize);
  state.counters["ratio_to_zlib6"] = static_cast<double>(out.size()) / static_cast<double>(zsize);
  state.SetBytesProcessed(state.iterations() * static_cast<std::int64_t>(in.size()));
}
BENCHMARK(BM_LzfseEncode)->Unit(benchmark::kMillisecond);

void BM_LzfseDecode(benchmark::State& state) {
  const Bytes& in = toolText();
  Bytes z, out;
  lzfse::compress(in, in.size() + 4096, z);
  for (auto _ : state) benchmark::DoNotOptimize(lzfse::decompress(z, in.size(), out));
  state.SetBytesProcessed(state.iterations() * static_cast<std::int64_t>(in.size()));
}
BENCHMARK(BM_LzfseDecode)->Unit(benchmark::kMillisecond);

void BM_PlatformDigestAndCipher(benchmark::State& state) {
  const Bytes& in = toolText();
  static const std::uint8_t key[32] = {1}, iv[16] = {2};
  Bytes out(in.size() + 16);
  std::uint8_t digest[32];
  for (auto _ : state) {
    kestrow_sha256(in.data(), in.size(), digest);
    benchmark::DoNotOptimize(kestrow_aes256cbc(1, key, iv, in.data(), in.size(), out.data(), out.size()));
  }
  state.SetBytesProcessed(state.iterations() * static_cast<std::int64_t>(in.size()));
}
BENCHMARK(BM_PlatformDigestAndCipher)->Unit(benchmark::kMillisecond);

}  // namespace
