// Opening and changing a user settings file that holds many keys: every
// `start` reads the file and every `settings_set` writes it whole.

#include <benchmark/benchmark.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>

#include "toolkit/settings_store.h"

namespace {

namespace fs = std::filesystem;
using namespace kestrow::toolkit;

// `mkdtemp` replaces the X's in place, so it needs a writable string, and it makes a new directory
// on every call. The caller removes the parent of the returned path.
fs::path settingsWithKeys(int64_t keys) {
  std::string tmpl = (fs::temp_directory_path() / "settings-bench-XXXXXX").string();
  if (mkdtemp(tmpl.data()) == nullptr) std::abort();
  const fs::path file = fs::path(tmpl) / "settings.json";
  std::ofstream out(file);
  out << "{";
  // The comma goes before every key but the first, so none trails the last; zero keys still give a
  // valid empty object.
  for (int64_t i = 0; i < keys; ++i) out << (i ? ",\n" : "\n") << "\"key" << i << "\": " << i;
  out << "\n}\n";
  return file;
}

void BM_SettingsOpen(benchmark::State& state) {
  const fs::path file = settingsWithKeys(state.range(0));
  for (auto _ : state) {
    SettingsStore store(file);
    benchmark::DoNotOptimize(store.integer("key0"));
  }
  fs::remove_all(file.parent_path());
  state.SetItemsProcessed(state.iterations() * state.range(0));
}
BENCHMARK(BM_SettingsOpen)->Arg(1000)->Arg(80000)->Unit(benchmark::kMillisecond);

void BM_SettingsSet(benchmark::State& state) {
  const fs::path file = settingsWithKeys(state.range(0));
  SettingsStore store(file);
  int64_t n = 0;
  // The value runs 1, 2, up to 7, then 0, so no call repeats the value set just before it.
  // "threads" is not among the generated keys.
  for (auto _ : state) benchmark::DoNotOptimize(store.set("threads", JSONValue(static_cast<double>(++n % 8))));
  fs::remove_all(file.parent_path());
  state.SetItemsProcessed(state.iterations() * state.range(0));
}
BENCHMARK(BM_SettingsSet)->Arg(1000)->Arg(80000)->Unit(benchmark::kMillisecond);

}  // namespace
