#pragma once
// Generated CSV tables of points for the host tests: one row of numbers per
// point, each written as its shortest round trip would not be, with all 17
// digits, so every run reads the same bits.

#include <cmath>
#include <cstdint>
#include <cstdio>
#include <functional>
#include <random>
#include <string>
#include <vector>

#include "app/host/testing_run_host.h"

namespace kestrow::host_testing {

// A seeded stream of uniform draws in (0, 1) and normal draws of N(0, 1) and
// N(10, 1) (Box-Muller, one pair of uniforms a draw).
class NoiseDraws {
 public:
  explicit NoiseDraws(std::uint64_t seed) : draw_(seed) {}
  double unit() { return (static_cast<double>(draw_() >> 11) + 0.5) * 0x1p-53; }
  // N(0, 1): the radius's uniform is drawn before the angle's.
  double standardNormal() {
    const double radius = std::sqrt(-2 * std::log(unit()));
    return radius * std::cos(2 * M_PI * unit());
  }
  double normal() { return 10 + standardNormal(); }

 private:
  std::mt19937_64 draw_;
};

// The table `header` then `rows` rows of `row(i)`, written as `name` in the
// tests' data folder; its path.
inline fs::path pointsCSV(const std::string& name, const std::string& header, int rows,
                          const std::function<std::vector<double>(int)>& row) {
  std::string csv = header + "\n";
  for (int i = 0; i < rows; ++i) {
    const std::vector<double> cells = row(i);
    for (std::size_t c = 0; c < cells.size(); ++c) {
      char cell[32];
      std::snprintf(cell, sizeof cell, c + 1 < cells.size() ? "%.17g," : "%.17g\n", cells[c]);
      csv += cell;
    }
  }
  const fs::path file = testFolder("data") / name;
  writeFile(file, csv);
  return file;
}

// `count` rows of numbers under `header`, each row's values from row(draws),
// written as pointsCSV writes them to `name` in the test's data folder.
template <class Row>
fs::path generatedCSV(const std::string& name, const std::string& header, int count, std::uint64_t seed, Row row) {
  NoiseDraws draws(seed);
  return pointsCSV(name, header, count, [&](int) { return row(draws); });
}

}  // namespace kestrow::host_testing
