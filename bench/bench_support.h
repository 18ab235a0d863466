#pragma once
// Set-up the benchmarks share: a scratch folder that keeps caches and
// settings away from the user's, the process's peak memory, and a stored gc
// run of random points for the report and export benchmarks.
#include <stdlib.h>
#include <sys/resource.h>

#include <chrono>
#include <cmath>
#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <fstream>
#include <optional>
#include <random>
#include <string>

#include "data/crs.h"
#include "data/csv_import.h"
#include "run/run_engine.h"
#include "toolkit/json_value.h"
#include "toolkit/manifest.h"
#include "workerclient/worker_client.h"

namespace kestrow::bench {

namespace fs = std::filesystem;

// Peak resident memory of the process so far, in MiB.
inline double peakRssMB() {
  rusage u{};
  getrusage(RUSAGE_SELF, &u);
  return static_cast<double>(u.ru_maxrss) / 1024.0;
}

// A temporary folder, removed at the end, holding the XDG cache and settings
// folders; texts come from the checkout's catalogue.
struct Scratch {
  fs::path path;
  Scratch() {
    std::string t = (fs::temp_directory_path() / "kestrow-bench-XXXXXX").string();
    path = ::mkdtemp(t.data());
    ::setenv("XDG_CACHE_HOME", (path / "cache").c_str(), 1);
    ::setenv("XDG_CONFIG_HOME", (path / "config").c_str(), 1);
    ::setenv("MORVEX_I18N", KESTROW_SOURCE_DIR "/Resources/i18n", 1);
  }
  ~Scratch() {
    std::error_code ec;
    fs::remove_all(path, ec);
  }
  Scratch(const Scratch&) = delete;
  Scratch& operator=(const Scratch&) = delete;
};

// A gc run of `points` random lon/lat points with two variables, computed by
// the worker and stored in `root`/run; none when the worker fails.
struct StoredGcRun {
  toolkit::ToolManifest tool;
  run::RunEngine::Outcome outcome;
};
inline std::optional<StoredGcRun> storedGcRun(const fs::path& root, std::size_t points, std::uint64_t seed) {
  fs::create_directories(root / "run/outputs");
  {
    std::mt19937_64 rng(seed);
    std::uniform_real_distribution<double> u(0, 1);
    std::ofstream out(root / "points.csv");
    out << "lon,lat,a,b\n";
    for (std::size_t i = 0; i < points; ++i) {
      const double lon = 5 + u(rng), lat = 50 + u(rng);
      out << lon << ',' << lat << ',' << std::sin(8 * lon) + 0.3 * u(rng) << ',' << u(rng) << '\n';
    }
  }
  const auto layer =
      data::CSVImport::load(root / "points.csv", "lon", "lat", data::CRS::fromUserInput("EPSG:4326"), std::nullopt);
  auto tool = toolkit::ToolManifest::decode(
      R"({"schema":"kestrow.tool/1","id":"gc","name":"gc","title":{"en":"GC"},"coords":"lonlat","geometry":true,)"
      R"("engine":{"kind":"morvexcore","entry":"gc"},"params":[{"id":"layer","type":"layer","label":{"en":"Layer"}},)"
      R"({"id":"vars","type":"fields","label":{"en":"Variables"},"of":"layer"},)"
      R"({"id":"k","type":"int","label":{"en":"k"},"default":6}]})");
  const auto values =
      *toolkit::JSONValue::parse(R"({"layer":")" + layer->idText() + R"(","vars":["a","b"],"k":6})").object();
  const run::RunEngine engine{MORVEXWORKER_PATH};
  const auto prepared = engine.prepare(tool, values, {layer});
  auto result = workerclient::WorkerClient(MORVEXWORKER_PATH)
                    .run(prepared.plan.engine.entry, prepared.workerParams, prepared.tables,
                         workerclient::BridgeOptions(4, workerclient::BridgeOptions::Mode::fast));
  if (!result.isOK()) return std::nullopt;
  auto outcome = run::RunEngine::store(prepared, root / "run", std::move(result), std::chrono::system_clock::now(), 0,
                                       [](const fs::path& p) { return p.string(); });
  return StoredGcRun{std::move(tool), std::move(outcome)};
}

}  // namespace kestrow::bench
