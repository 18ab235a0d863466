// The grid test of tools that predict at grid cells, on real grids and real
// samples: the Meuse grid (also turned, and in longitude and latitude by
// cs2cs) and a 90 x 60 grid in longitude and latitude, also projected by
// cs2cs and written to the centimetre, and with cells absent;
// the Meuse samples, 400 samples over the lon/lat grid, Boston's tract points
// and the centres of North Carolina's counties.

#include "data/regular_grid.h"

#include <cmath>
#include <fstream>
#include <limits>
#include <numbers>
#include <random>
#include <set>
#include <sstream>
#include <string>
#include <utility>
#include <vector>

#include <gtest/gtest.h>

#include "data/data_source.h"
#include "data/layer.h"
#include "data/testing_data.h"

namespace kestrow::data {
namespace {

using Points = std::vector<std::pair<double, double>>;

Points csvXY(const std::string& name) {
  std::vector<double> x, y;
  testing::readXY(testing::fixture(name), x, y);
  Points out;
  for (std::size_t i = 0; i < x.size(); ++i) out.emplace_back(x[i], y[i]);
  return out;
}

// LON and LAT, the fourth and fifth columns (no town name holds a comma).
Points bostonTracts() {
  std::ifstream in(testing::fixture("boston.csv"));
  std::string line;
  std::getline(in, line);
  Points out;
  while (std::getline(in, line)) {
    std::vector<std::string> cells;
    std::istringstream row(line);
    for (std::string cell; std::getline(row, cell, ',');) cells.push_back(cell);
    out.emplace_back(std::stod(cells.at(3)), std::stod(cells.at(4)));
  }
  return out;
}

Points ncCentres() {
  testing::TempDir dir;
  std::filesystem::copy_file(testing::fixture("nc.gpkg"), dir / "nc.gpkg");
  const auto layer = DataSource::loadVector(dir / "nc.gpkg");
  Points out;
  for (const Feature& f : layer->vector()->features()) {
    out.emplace_back(f.bbox.x + f.bbox.width / 2, f.bbox.y + f.bbox.height / 2);
  }
  return out;
}

// Cells (column, row) of a 90 x 60 grid of 0.002 by 0.0015 degrees over the
// Meuse flood plain, row by row; 50 times as wide, over western Europe.
Points lonLatGrid(const std::set<std::pair<int, int>>& absent = {}, double scale = 1) {
  Points out;
  for (int r = 0; r < 60; ++r) {
    for (int c = 0; c < 90; ++c) {
      if (absent.contains({c, r})) continue;
      out.emplace_back(5.70 + 0.002 * scale * c, 50.95 - 0.1 * (scale - 1) + 0.0015 * scale * r);
    }
  }
  return out;
}

// The grid without a 30 x 20 block at one corner and without every 11th cell.
std::set<std::pair<int, int>> someCellsAbsent() {
  std::set<std::pair<int, int>> absent;
  for (int r = 0; r < 60; ++r) {
    for (int c = 0; c < 90; ++c) {
      if ((c >= 60 && r >= 40) || (r * 90 + c) % 11 == 0) absent.insert({c, r});
    }
  }
  return absent;
}

Points randomSamples() {
  std::mt19937 draw(130);
  std::uniform_real_distribution<double> lon(5.70, 5.878), lat(50.95, 51.0385);
  Points out;
  for (int i = 0; i < 400; ++i) out.emplace_back(lon(draw), lat(draw));
  return out;
}

// 400 different cells of the grid: samples taken at grid points.
Points samplesAtCells() {
  const Points cells = lonLatGrid();
  std::mt19937 draw(9);
  std::set<std::size_t> taken;
  while (taken.size() < 400) taken.insert(std::uniform_int_distribution<std::size_t>(0, cells.size() - 1)(draw));
  Points out;
  for (std::size_t i : taken) out.push_back(cells[i]);
  return out;
}

const std::vector<std::string> kFromWGS84{"+proj=longlat", "+datum=WGS84", "+no_defs", "+to"};

// Meuse points in WGS 84 longitude and latitude, to 1e-7 degrees.
Points inLonLat(const Points& rd) {
  Points out = testing::cs2cs({"EPSG:28992", "+to", "+proj=longlat", "+datum=WGS84", "+no_defs"}, rd, "%.7f");
  EXPECT_EQ(out.size(), rd.size());
  return out;
}

// Turned by 30 degrees about a point of the study area.
Points turned(Points points) {
  const double c = std::cos(std::numbers::pi / 6), s = std::sin(std::numbers::pi / 6);
  for (auto& [x, y] : points) {
    const double a = x - 180000, b = y - 331000;
    x = 180000 + c * a - s * b;
    y = 331000 + s * a + c * b;
  }
  return points;
}

// Easting first: cs2cs writes a system in its authority's axis order, which
// for EPSG:3035 is northing first, so that one is given by its definition.
const char* kLAEA = "+proj=laea +lat_0=52 +lon_0=10 +x_0=4321000 +y_0=3210000 +ellps=GRS80 +units=m +no_defs";

Points projected(const Points& lonLat, const std::string& system, const std::string& form) {
  std::vector<std::string> systems = kFromWGS84;
  std::istringstream words(system);
  for (std::string w; words >> w;) systems.push_back(w);
  Points out = testing::cs2cs(systems, lonLat, form);
  EXPECT_EQ(out.size(), lonLat.size());
  return out;
}

TEST(RegularGridTest, GridsInTheirOwnOrInLongitudeAndLatitudeAndNeverSamples) {
  Points gridWithoutCoordinates = csvXY("meuse_grid.csv");
  gridWithoutCoordinates[1000].first = std::numeric_limits<double>::quiet_NaN();
  struct Case {
    const char* name;
    Points points;
    std::optional<std::string> system;
    bool grid;
  };
  const Case cases[] = {
      {"Meuse grid, 3103 of its 40 m cells", csvXY("meuse_grid.csv"), "EPSG:28992", true},
      {"Meuse grid without a system", csvXY("meuse_grid.csv"), std::nullopt, true},
      {"Meuse grid, one point without coordinates", gridWithoutCoordinates, "EPSG:28992", false},
      {"Meuse grid turned by 30 degrees", turned(csvXY("meuse_grid.csv")), std::nullopt, true},
      {"Meuse grid in WGS 84 longitude and latitude", inLonLat(csvXY("meuse_grid.csv")), "EPSG:4326", true},
      {"Meuse samples", csvXY("meuse.csv"), "EPSG:28992", false},
      {"Meuse samples turned by 30 degrees", turned(csvXY("meuse.csv")), std::nullopt, false},
      {"Meuse samples in WGS 84 longitude and latitude", inLonLat(csvXY("meuse.csv")), "EPSG:4326", false},
      {"lon/lat grid", lonLatGrid(), "EPSG:4326", true},
      {"lon/lat grid in UTM 31N, to the centimetre", projected(lonLatGrid(), "EPSG:32631", "%.2f"), "EPSG:32631",
       true},
      {"lon/lat grid in UTM 31N, in full", projected(lonLatGrid(), "EPSG:32631", "%.17g"), "EPSG:32631", true},
      {"lon/lat grid with cells absent, in RD New to the millimetre",
       projected(lonLatGrid(someCellsAbsent()), "EPSG:28992", "%.3f"), "EPSG:28992", true},
      // Over a study area the rows and columns are straight to a fraction of a cell.
      {"lon/lat grid in UTM 31N read without its system", projected(lonLatGrid(), "EPSG:32631", "%.2f"),
       std::nullopt, true},
      {"wide lon/lat grid in ETRS89-LAEA", projected(lonLatGrid({}, 50), kLAEA, "%.2f"), "EPSG:3035", true},
      {"wide lon/lat grid in ETRS89-LAEA read without its system", projected(lonLatGrid({}, 50), kLAEA, "%.2f"),
       std::nullopt, false},
      {"400 samples over the lon/lat grid", randomSamples(), "EPSG:4326", false},
      {"400 samples over the lon/lat grid, in UTM 31N", projected(randomSamples(), "EPSG:32631", "%.2f"),
       "EPSG:32631", false},
      {"400 samples at cells of the lon/lat grid, in UTM 31N", projected(samplesAtCells(), "EPSG:32631", "%.2f"),
       "EPSG:32631", false},
      {"Boston's 506 tract points", bostonTracts(), "EPSG:4267", false},
      {"centres of North Carolina's 100 counties", ncCentres(), "EPSG:4267", false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    std::vector<double> x, y;
    for (const auto& [a, b] : c.points) {
      x.push_back(a);
      y.push_back(b);
    }
    const std::optional<CRS> crs = c.system ? CRS::fromUserInput(*c.system) : std::nullopt;
    if (c.system) {
      ASSERT_TRUE(crs);
    }
    EXPECT_EQ(formsRegularGrid(x, y, crs), c.grid);
  }
}

}  // namespace
}  // namespace kestrow::data
