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
#include "run/tool_pack.h"

#include <sys/resource.h>
#include <unistd.h>
#include <filesystem>

namespace {

using namespace kestrow::run;
using Bytes = std::vector<std::uint8_t>;

// Read in binary so the bytes arrive unchanged; a file that cannot be opened gives an empty
// string.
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
    // A fixed seed gives the same corpus on every run, so the compressed sizes can be compared
    // between builds.
    std::mt19937 rng(50);
    Bytes out;
    out.reserve(50u << 20);
    // The files are appended in turn, whole, until the text reaches 50 MiB.
    for (std::size_t i = 0; out.size() < (50u << 20); ++i) {
      std::string s = parts[i % parts.size()];
      for (char& c : s) {
        // About one digit in four is redrawn, and a tenth of those draws repeat the old digit, so
        // some 22% really change. The generator advances only on digits, as the tests before it
        // short-circuit.
        if (c >= '0' && c <= '9' && rng() % 4 == 0) c = static_cast<char>('0' + rng() % 10);
      }
      out.insert(out.end(), s.begin(), s.end());
    }
    // The last copy usually overshoots, so the text is cut to exactly 52,428,800 bytes;
    // PackedFolder slices its files from it.
    out.resize(50u << 20);
    return out;
  }();
  return text;
}

void BM_LzfseEncode(benchmark::State& state) {
  const Bytes& in = toolText();
  Bytes out;
  for (auto _ : state) benchmark::DoNotOptimize(lzfse::compress(in, in.size() + 4096, out));
  // compress2 takes zsize as the buffer's capacity and replaces it with the compressed length. The
  // zlib pass runs once, outside the timed loop.
  uLongf zsize = compressBound(static_cast<uLong>(in.size()));
  Bytes z(zsize);
  compress2(z.data(), &zsize, in.data(), static_cast<uLong>(in.size()), 6);
  state.counters["lzfse_bytes"] = static_cast<double>(out.size());
  state.counters["zlib6_bytes"] = static_cast<double>(zsize);
  // Below 1 means the LZFSE output is smaller than zlib's.
  state.counters["ratio_to_zlib6"] = static_cast<double>(out.size()) / static_cast<double>(zsize);
  state.SetBytesProcessed(state.iterations() * static_cast<std::int64_t>(in.size()));
}
BENCHMARK(BM_LzfseEncode)->Unit(benchmark::kMillisecond);

void BM_LzfseDecode(benchmark::State& state) {
  const Bytes& in = toolText();
  Bytes z, out;
  // Encoding happens before timing starts, and the rate below counts decoded bytes.
  lzfse::compress(in, in.size() + 4096, z);
  for (auto _ : state) benchmark::DoNotOptimize(lzfse::decompress(z, in.size(), out));
  state.SetBytesProcessed(state.iterations() * static_cast<std::int64_t>(in.size()));
}
BENCHMARK(BM_LzfseDecode)->Unit(benchmark::kMillisecond);

void BM_PlatformDigestAndCipher(benchmark::State& state) {
  const Bytes& in = toolText();
  static const std::uint8_t key[32] = {1}, iv[16] = {2};
  // Room for one more AES block: the input is a multiple of 16 bytes, so PKCS#7 padding would add
  // a whole block.
  Bytes out(in.size() + 16);
  std::uint8_t digest[32];
  for (auto _ : state) {
    // Digest and cipher are timed together, so the reported rate is that of both passes over the
    // input, not of either alone.
    kestrow_sha256(in.data(), in.size(), digest);
    benchmark::DoNotOptimize(kestrow_aes256cbc(1, key, iv, in.data(), in.size(), out.data(), out.size()));
  }
  state.SetBytesProcessed(state.iterations() * static_cast<std::int64_t>(in.size()));
}
BENCHMARK(BM_PlatformDigestAndCipher)->Unit(benchmark::kMillisecond);

}  // namespace

namespace {

// Unpacking a 30 MB tools folder of 300 files: one writer thread beside one
// per processor.
struct PackedFolder {
  std::filesystem::path root;
  Bytes archive;
  // mkdtemp writes the final name into t itself, so t must be a modifiable string. The object owns
  // root and removes it when destroyed.
  PackedFolder() {
    std::string t = (std::filesystem::temp_directory_path() / "kestrow-bench-XXXXXX").string();
    root = ::mkdtemp(t.data());
    const Bytes& text = toolText();
    std::filesystem::path src = root / "src";
    for (int i = 0; i < 300; ++i) {
      std::filesystem::path f = src / ("family" + std::to_string(i / 10)) / ("file" + std::to_string(i) + ".csv");
      std::filesystem::create_directories(f.parent_path());
      // File i holds bytes i × 100,000 onward, so the last ends at 30,000,000, inside the 50 MiB
      // text. The temporary stream closes at the end of the statement, so each file is complete
      // before the folder is packed.
      std::ofstream(f, std::ios::binary)
          .write(reinterpret_cast<const char*>(text.data()) + static_cast<std::ptrdiff_t>(i) * 100000, 100000);
    }
    archive = ToolPack::archive(ToolPack::pack(src));
  }
  ~PackedFolder() {
    std::error_code ec;
    std::filesystem::remove_all(root, ec);
  }
};

void BM_UnpackThirtyMegabytes(benchmark::State& state) {
  // Static, so the folder is packed once for both thread settings and removed at program exit.
  static PackedFolder packed;
  int round = 0;
  for (auto _ : state) {
    // Each round unpacks into an empty folder of its own, which is deleted with the timer paused.
    std::filesystem::path into = packed.root / ("out" + std::to_string(round++));
    std::filesystem::create_directories(into);
    ToolPack::extractArchive(packed.archive, into, static_cast<std::size_t>(state.range(0)));
    state.PauseTiming();
    std::filesystem::remove_all(into);
    state.ResumeTiming();
  }
  rusage usage{};
  ::getrusage(RUSAGE_SELF, &usage);
  // Linux gives ru_maxrss in KiB. It is the peak of the whole process so far, so the corpus and
  // earlier benchmarks are included.
  state.counters["peakRSS_MiB"] = static_cast<double>(usage.ru_maxrss) / 1024.0;
  state.SetBytesProcessed(state.iterations() * static_cast<std::int64_t>(packed.archive.size()));
}
// 1 is the single writer and 0 stands for one per processor. Wall time is used because the main
// thread's CPU time would miss the work of the other writers.
BENCHMARK(BM_UnpackThirtyMegabytes)->Arg(1)->Arg(0)->Unit(benchmark::kMillisecond)->UseRealTime();

// The whole file: digest, decipher, decode, then the parallel writes.
void BM_ArchiveOfPackedFile(benchmark::State& state) {
  static PackedFolder packed;
  // Sealed once, after packed is ready, so the loop times opening the file and not making it.
  static const Bytes file = ToolPack::seal(packed.archive);
  for (auto _ : state) benchmark::DoNotOptimize(ToolPack::archive(file));
  state.SetBytesProcessed(state.iterations() * static_cast<std::int64_t>(packed.archive.size()));
}
BENCHMARK(BM_ArchiveOfPackedFile)->Unit(benchmark::kMillisecond);

}  // namespace
