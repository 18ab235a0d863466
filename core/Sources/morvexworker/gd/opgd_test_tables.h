#pragma once
// Input tables of the "opgd" runner tests: the meuse data and a synthetic point
// set whose response steps with x1 and with one zone (fixed seed).
#include <cmath>
#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "core/column.h"
#include "core/csv.h"
#include "core/loaded_table.h"
#include "core/morvex.h"

namespace morvex::opgd::testing {

// The 155 rows of meuse.csv with ffreq, soil and landuse read as categories.
inline std::unique_ptr<io::LoadedTable> meuse_table() {
  io::CsvColumnKinds kinds;
  kinds.categorical_columns = {"ffreq", "soil", "landuse"};
  // The table cannot move, so it is built in place from the reader's value.
  return std::unique_ptr<io::LoadedTable>(new io::LoadedTable(
      io::read_csv_table(std::string(KESTROW_SOURCE_DIR) + "/core/Sources/morvexworker/gd/testdata/meuse.csv",
                         "meuse", kinds)));
}

// 64-bit linear congruential steps (Knuth's MMIX constants): the same stream on
// every platform, unlike the standard distributions.
struct Lcg {
  uint64_t state;
  double uniform() {
    state = state * 6364136223846793005ULL + 1442695040888963407ULL;
    return static_cast<double>(state >> 11) * 0x1.0p-53;
  }
};

struct SyntheticOptions {
  size_t rows = 200;
  uint64_t seed = 20240607;
  bool geometry = true;
  size_t categorical = 2;  // zone (categorical), kind (text); fewer leaves them out
};

// y = 20 floor(x1 / 2.5) + 8 [zone = "south"] + 2 u: x1 explains most of y, zone
// a part, x2 and x3 nothing. Row 3 has no response and row 7 no zone.
inline std::vector<Column> synthetic_columns(const SyntheticOptions& o = {}) {
  Lcg rng{o.seed};
  std::vector<double> y(o.rows), x1(o.rows), x2(o.rows);
  std::vector<int32_t> x3(o.rows), zone(o.rows);
  std::vector<std::optional<std::string>> kind(o.rows), geom(o.rows);
  for (size_t i = 0; i < o.rows; ++i) {
    x1[i] = 10 * rng.uniform();
    x2[i] = rng.uniform();
    x3[i] = static_cast<int32_t>(100 * rng.uniform());
    zone[i] = 1 + static_cast<int32_t>(i % 3);
    kind[i] = rng.uniform() < 0.5 ? "a" : "b";
    y[i] = 20 * std::floor(x1[i] / 2.5) + (zone[i] == 2 ? 8 : 0) + 2 * rng.uniform();
    const double px = std::round(1000 * rng.uniform()) / 10, py = std::round(1000 * rng.uniform()) / 10;
    geom[i] = "POINT (" + std::to_string(px) + " " + std::to_string(py) + ")";
  }
  if (o.rows > 7) {
    y[3] = morvex_na_real();
    zone[7] = MORVEX_NA_INTEGER;
  }
  std::vector<Column> cols;
  cols.push_back(make_numeric_column("y", y));
  cols.push_back(make_numeric_column("x1", x1));
  cols.push_back(make_numeric_column("x2", x2));
  cols.push_back(make_integer_column("x3", x3));
  if (o.categorical >= 1) cols.push_back(make_categorical_column("zone", zone, {"north", "south", "east"}));
  if (o.categorical >= 2) cols.push_back(make_string_column("kind", kind));
  if (o.geometry) cols.push_back(make_string_column(".geom", geom));
  return cols;
}

inline std::unique_ptr<io::LoadedTable> synthetic_table(const SyntheticOptions& o = {}) {
  return std::make_unique<io::LoadedTable>("points", synthetic_columns(o));
}

}  // namespace morvex::opgd::testing
