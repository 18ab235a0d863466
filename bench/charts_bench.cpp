// Map outlines and layer paths at the sizes users draw: the inside flags of a
// 1000 x 1000 grid against a 100,000-vertex boundary (banded index against the
// plain even-odd test over every edge), and the path texts of 100,000 polygons.
#include <benchmark/benchmark.h>

#include <cmath>
#include <numbers>
#include <random>
#include <string>
#include <vector>

#include "core/number_text.h"
#include "core/outline.h"
#include "core/wkt.h"
#include "core/wkt_paths.h"

namespace {

using namespace morvex::charts;

constexpr int kGridSide = 1000;
constexpr int kBoundaryVertices = 100000;

// A wiggly star-shaped boundary with a hole, 100,000 vertices in all, over [0, 1000]^2.
const std::string& boundary_wkt() {
  static const std::string wkt = [] {
    std::mt19937_64 rng(7);
    std::uniform_real_distribution<double> jitter(-1.0, 1.0);
    auto ring = [&](int n, double r0, double amp) {
      std::string r = "(";
      std::string first;
      for (int i = 0; i < n; ++i) {
        const double a = 2 * std::numbers::pi * i / n;
        const double rad = r0 + amp * std::sin(7 * a) + 2 * jitter(rng);
        const std::string v = morvex::format_number(500 + rad * std::cos(a)) + " " +
                              morvex::format_number(500 + rad * std::sin(a));
        if (i == 0) first = v;
        r += v + ",";
      }
      return r + first + ")";
    };
    const int hole = kBoundaryVertices / 10;
    return "POLYGON (" + ring(kBoundaryVertices - hole - 2, 420, 60) + "," + ring(hole, 120, 20) + ")";
  }();
  return wkt;
}

struct Grid {
  std::vector<double> x, y;
};

const Grid& cells() {
  static const Grid g = [] {
    Grid grid;
    grid.x.reserve(kGridSide * kGridSide);
    grid.y.reserve(kGridSide * kGridSide);
    for (int j = 0; j < kGridSide; ++j) {
      for (int i = 0; i < kGridSide; ++i) {
        grid.x.push_back(i + 0.5);
        grid.y.push_back(j + 0.5);
      }
    }
    return grid;
  }();
  return g;
}

void BM_MakeOutlineInsideFlags(benchmark::State& state) {
  const std::vector<const char*> texts = {boundary_wkt().c_str()};
  const Grid& grid = cells();
  uint64_t inside = 0;
  for (auto _ : state) {
    MapOutline o = make_outline(texts, grid.x, grid.y);
    inside = o.inside_count;
    benchmark::DoNotOptimize(o.inside.data());
  }
  state.SetItemsProcessed(static_cast<int64_t>(state.iterations()) * static_cast<int64_t>(grid.x.size()));
  state.counters["inside"] = static_cast<double>(inside);
}
BENCHMARK(BM_MakeOutlineInsideFlags)->Unit(benchmark::kMillisecond);

// The even-odd test over every edge, on every 100th cell only: the full grid
// would take minutes. Compare items per second with the banded run above.
void BM_BruteForceInsideFlags(benchmark::State& state) {
  const WktShape shape = read_wkt(boundary_wkt());
  const Polygon& polygon = shape.polygons.at(0);
  const Grid& grid = cells();
  int64_t tested = 0;
  for (auto _ : state) {
    uint64_t inside = 0;
    for (size_t i = 0; i < grid.x.size(); i += 100) {
      const double px = grid.x[i], py = grid.y[i];
      bool odd = false;
      for (const Ring& ring : polygon) {
        for (size_t j = 0; j < ring.size(); ++j) {
          const Vertex& a = ring[j];
          const Vertex& b = ring[j + 1 < ring.size() ? j + 1 : 0];
          if ((py < b.second) != (py < a.second) &&
              px < a.first + (b.first - a.first) * (py - a.second) / (b.second - a.second)) {
            odd = !odd;
          }
        }
      }
      inside += odd ? 1 : 0;
      ++tested;
    }
    benchmark::DoNotOptimize(inside);
  }
  state.SetItemsProcessed(tested);
}
BENCHMARK(BM_BruteForceInsideFlags)->Unit(benchmark::kMillisecond);

void BM_ParseWktPaths(benchmark::State& state) {
  // 100,000 unit squares of five vertices each (closing ones included): 500,000,
  // right at the vertex limit.
  std::vector<std::string> storage;
  storage.reserve(100000);
  for (int k = 0; k < 100000; ++k) {
    const double x = 1000.0 * (k % 316) + 0.25, y = 1000.0 * (k / 316) + 0.75;
    auto v = [](double a, double b) { return morvex::format_number(a) + " " + morvex::format_number(b); };
    storage.push_back("POLYGON ((" + v(x, y) + ", " + v(x + 900, y) + ", " + v(x + 900, y + 900) + ", " +
                      v(x, y + 900) + ", " + v(x, y) + "))");
  }
  std::vector<const char*> texts;
  for (const std::string& s : storage) texts.push_back(s.c_str());
  bool overflow = false;
  for (auto _ : state) {
    LayerShapes shapes = parse_wkt_paths(texts, &overflow);
    benchmark::DoNotOptimize(shapes.paths.data());
    if (shapes.kind != LayerShapes::kPolygons || overflow) state.SkipWithError("layer not drawn");
  }
  state.SetItemsProcessed(static_cast<int64_t>(state.iterations()) * 100000);
}
BENCHMARK(BM_ParseWktPaths)->Unit(benchmark::kMillisecond);

}  // namespace
