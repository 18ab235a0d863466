// The workspace at user sizes: listing a long run history, which every state
// reply does, and saving a bundle with a gigabyte of outputs beside `cp -r`.

#include <benchmark/benchmark.h>

#include <spawn.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "bench_support.h"
#include "app/workspace.h"
#include "project/project_bundle.h"

extern char** environ;

namespace {

using kestrow::bench::Scratch;

namespace fs = std::filesystem;
using namespace kestrow;

project::RunRecord record() {
  return project::RunRecord(project::RunRecord::Tool("opgd", "1"),
                            project::RunRecord::EngineInfo(toolkit::Engine::Kind::morvexcore, "opgd", std::nullopt),
                            project::Timestamp::floor(std::chrono::system_clock::now()), 2.0,
                            project::RunRecord::Status::ok, {}, {}, {});
}

void addRuns(app::Workspace& w, int count) {
  for (int i = 0; i < count; ++i) {
    const auto date = project::Timestamp::Seconds(std::chrono::seconds(1700000000 + i));
    w.writeRun(record(), w.bundle().makeRunFolder("opgd", date));
  }
}

void BM_RunsOfAThousandRunFolders(benchmark::State& state) {
  Scratch s;
  data::MapDocument document;
  app::Workspace w(document);
  addRuns(w, 1000);
  for (auto _ : state) benchmark::DoNotOptimize(w.runs());
  state.SetItemsProcessed(state.iterations() * 1000);
}
BENCHMARK(BM_RunsOfAThousandRunFolders)->Unit(benchmark::kMillisecond);

// Outputs of `megabytes` in 16 MiB files written with real bytes, so that the
// copy moves them all.
void fillOutputs(const fs::path& outputs, std::int64_t megabytes) {
  const std::string chunk(1 << 20, 'k');
  for (std::int64_t written = 0, file = 0; written < megabytes; ++file) {
    std::ofstream out(outputs / ("part" + std::to_string(file) + ".tif"), std::ios::binary);
    for (int i = 0; i < 16 && written < megabytes; ++i, ++written) out.write(chunk.data(), chunk.size());
  }
}

long peakKiB() {
  struct rusage usage {};
  ::getrusage(RUSAGE_SELF, &usage);
  return usage.ru_maxrss;
}

void BM_SaveBundle(benchmark::State& state) {
  Scratch s;
  data::MapDocument document;
  app::Workspace w(document);
  addRuns(w, 3);
  fillOutputs(w.bundle().runsFolder() / w.bundle().runNames().front() / "outputs", state.range(0));
  const long before = peakKiB();
  // Each save starts from the first bundle, and the copy before it is deleted,
  // as the cp run deletes its copies: dirty pages of copies kept would slow
  // the later copies down to the disk's speed.
  const fs::path original = w.bundle().url();
  const fs::path saved = s.path / "Saved.kestrow";
  for (auto _ : state) {
    state.PauseTiming();
    w.open(original, true);
    fs::remove_all(saved);
    state.ResumeTiming();
    w.save(saved);
  }
  state.SetBytesProcessed(state.iterations() * state.range(0) * (1 << 20));
  state.counters["peak_growth_KiB"] = static_cast<double>(peakKiB() - before);
}
BENCHMARK(BM_SaveBundle)->Arg(64)->Arg(1024)->Unit(benchmark::kMillisecond)->Iterations(2);

void BM_CpRecursive(benchmark::State& state) {
  Scratch s;
  const fs::path source = s.path / "Source.kestrow/runs/a/outputs";
  fs::create_directories(source);
  fillOutputs(source, state.range(0));
  int n = 0;
  for (auto _ : state) {
    const std::string to = (s.path / ("Copy" + std::to_string(n++))).string();
    const std::string from = (s.path / "Source.kestrow").string();
    std::vector<char*> argv = {const_cast<char*>("cp"), const_cast<char*>("-r"), const_cast<char*>(from.c_str()),
                               const_cast<char*>(to.c_str()), nullptr};
    pid_t pid = 0;
    if (::posix_spawn(&pid, "/bin/cp", nullptr, nullptr, argv.data(), environ) != 0) state.SkipWithError("cp");
    int status = 0;
    ::waitpid(pid, &status, 0);
    state.PauseTiming();
    fs::remove_all(to);
    state.ResumeTiming();
  }
  state.SetBytesProcessed(state.iterations() * state.range(0) * (1 << 20));
}
BENCHMARK(BM_CpRecursive)->Arg(64)->Arg(1024)->Unit(benchmark::kMillisecond)->Iterations(2);

}  // namespace
