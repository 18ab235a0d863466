// The first encoding decision on a DBF of a million records (three character
// fields, about 200 MB) in ASCII, UTF-8 and GB18030, and a cached decision.
// The tables of a folder of 200 CSV files read one by one, each read looking
// at the folder's files again, and read as one add reads its chosen tables,
// looking at them once (`strace -c -e trace=newfstatat` counts the looks).

#include <benchmark/benchmark.h>
#include <fcntl.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <optional>
#include <string>

#include "data/data_source.h"
#include "data/source_text.h"

namespace {

namespace fs = std::filesystem;
using kestrow::data::SourceText;

constexpr unsigned kWidth = 64;
constexpr std::uint32_t kRecords = 1000000;

// Writes the DBF record by record (never the whole image in memory).
fs::path syntheticDBF(const std::string& kind, const std::string& cell) {
  fs::path dir = fs::temp_directory_path() / ("kestrow-bench-dbf-" + std::to_string(::getpid()));
  fs::create_directories(dir);
  fs::path p = dir / (kind + ".dbf");
  std::ofstream f(p, std::ios::binary | std::ios::trunc);
  const unsigned headerLength = 32 + 32 * 3 + 1, recordLength = 1 + 3 * kWidth;
  std::string header(32, '\0');
  header[0] = 0x03;
  for (int i = 0; i < 4; ++i) header[4 + i] = static_cast<char>((kRecords >> (8 * i)) & 0xFF);
  header[8] = static_cast<char>(headerLength & 0xFF);
  header[9] = static_cast<char>(headerLength >> 8);
  header[10] = static_cast<char>(recordLength & 0xFF);
  header[11] = static_cast<char>(recordLength >> 8);
  f << header;
  for (const char* name : {"A", "B", "C"}) {
    std::string d(32, '\0');
    d[0] = name[0];
    d[11] = 'C';
    d[16] = static_cast<char>(kWidth);
    f << d;
  }
  f.put(0x0D);
  std::string c = cell;
  c.resize(kWidth, ' ');
  const std::string record = " " + c + c + c;
  for (std::uint32_t i = 0; i < kRecords; ++i) f << record;
  return p;
}

long peakKiB() {
  struct rusage u {};
  ::getrusage(RUSAGE_SELF, &u);
  return u.ru_maxrss;
}

void touch(const fs::path& p, long seconds) {
  struct timespec t[2] = {{seconds, 0}, {seconds, 0}};
  ::utimensat(AT_FDCWD, p.c_str(), t, 0);
}

void decide(benchmark::State& state, const std::string& kind, const std::string& cell) {
  const fs::path dbf = syntheticDBF(kind, cell);
  const auto size = static_cast<int64_t>(fs::file_size(dbf));
  long stamp = 1000000000;
  for (auto _ : state) {
    touch(dbf, ++stamp);  // a new stamp: the decision is made again
    benchmark::DoNotOptimize(SourceText::reading(dbf));
  }
  state.SetBytesProcessed(state.iterations() * size);
  state.counters["fileMB"] = static_cast<double>(size) / 1e6;
  state.counters["peakMB"] = static_cast<double>(peakKiB()) / 1024;
  fs::remove_all(dbf.parent_path());
}

void BM_FirstDecisionASCII(benchmark::State& s) { decide(s, "ascii", "Maastricht Limburg 6211"); }
void BM_FirstDecisionUTF8(benchmark::State& s) { decide(s, "utf8", "\xE5\x8C\x97\xE4\xBA\xAC\xE5\xB8\x82 Beijing"); }
void BM_FirstDecisionGB18030(benchmark::State& s) { decide(s, "gb18030", "\xB1\xB1\xBE\xA9\xCA\xD0 Beijing"); }
BENCHMARK(BM_FirstDecisionASCII)->Unit(benchmark::kMillisecond)->Iterations(3);
BENCHMARK(BM_FirstDecisionUTF8)->Unit(benchmark::kMillisecond)->Iterations(3);
BENCHMARK(BM_FirstDecisionGB18030)->Unit(benchmark::kMillisecond)->Iterations(3);

void BM_CachedDecision(benchmark::State& state) {
  const fs::path dbf = syntheticDBF("cached", "Maastricht");
  SourceText::reading(dbf);
  for (auto _ : state) benchmark::DoNotOptimize(SourceText::reading(dbf));
  fs::remove_all(dbf.parent_path());
}
BENCHMARK(BM_CachedDecision)->Unit(benchmark::kMicrosecond);

// A folder of that many small CSV tables, each GDAL reads as it is.
fs::path tablesFolder(int count) {
  fs::path dir = fs::temp_directory_path() / ("kestrow-bench-csv-folder-" + std::to_string(::getpid()));
  fs::create_directories(dir);
  for (int i = 0; i < count; ++i) {
    std::ofstream f(dir / ("t" + std::to_string(i) + ".csv"), std::ios::binary | std::ios::trunc);
    f << "k,v\n" << i << ",1.5\n";
  }
  return dir;
}

void readTables(benchmark::State& state, bool asOneAdd) {
  const int count = static_cast<int>(state.range(0));
  const fs::path dir = tablesFolder(count);
  SourceText::reading(dir);
  for (auto _ : state) {
    std::optional<SourceText::LookOnce> add;
    if (asOneAdd) add.emplace();
    for (int i = 0; i < count; ++i) {
      benchmark::DoNotOptimize(
          kestrow::data::DataSource::loadVector(dir, "t" + std::to_string(i), std::nullopt, std::nullopt, {}));
    }
  }
  state.counters["tables"] = count;
  fs::remove_all(dir);
}

void BM_FolderTablesReadOneByOne(benchmark::State& s) { readTables(s, false); }
void BM_FolderTablesReadAsOneAdd(benchmark::State& s) { readTables(s, true); }
BENCHMARK(BM_FolderTablesReadOneByOne)->Arg(50)->Arg(200)->Unit(benchmark::kMillisecond)->Iterations(2);
BENCHMARK(BM_FolderTablesReadAsOneAdd)->Arg(50)->Arg(200)->Unit(benchmark::kMillisecond)->Iterations(2);

}  // namespace
