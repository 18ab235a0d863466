// A host offering the shipped gcf, sda and sdo toolsets, whose steps predict
// at the cells of a grid: every grid slot of every step lists only layers that
// are grids (the Meuse grid, a grid laid out in longitude and latitude and
// stored in UTM by cs2cs, with cells absent), never sample points (the Meuse
// samples, 400 samples over the lon/lat grid) nor rasters, and says in both
// languages when it offers none.
#include <algorithm>
#include <fstream>
#include <random>
#include <sstream>
#include <string>
#include <utility>
#include <vector>

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include "app/host/testing_flow_host.h"

namespace kestrow::host_testing {

void writeHostTools(const fs::path& tools) {
  for (const char* tool : {"gcf", "sda", "sdo"}) copyProjectTool(tools, tool);
}

namespace {

const char* kNoGrid = "morvex.toolpanel.no_layer_on_the_map.aaf646";

// Points written by cs2cs from WGS 84 longitude and latitude into UTM zone 31N,
// to the centimetre as a projected copy of a data set is, with a covariate.
fs::path inUTM(const std::string& name, const std::vector<std::pair<double, double>>& lonLat) {
  std::string input;
  for (const auto& [lon, lat] : lonLat) input += std::to_string(lon) + " " + std::to_string(lat) + "\n";
  const ProgramRun run =
      runProgram({"/usr/bin/cs2cs", "-f", "%.2f", "+proj=longlat", "+datum=WGS84", "+no_defs", "+to", "EPSG:32631"},
                 input);
  EXPECT_EQ(run.status, 0);
  const fs::path file = testFolder("data") / (name + ".csv");
  std::ofstream out(file);
  out << "x,y,elev\n";
  std::size_t i = 0;
  for (const std::string& line : lines(run.out)) {
    std::istringstream words(line);
    std::string x, y;
    words >> x >> y;
    out << x << "," << y << "," << (i++ % 17) << "\n";
  }
  EXPECT_EQ(i, lonLat.size());
  return file;
}

// A 90 x 60 grid of 0.002 by 0.0015 degrees over the Meuse flood plain,
// without a 30 x 20 block at one corner and without every 11th cell.
std::vector<std::pair<double, double>> lonLatGrid() {
  std::vector<std::pair<double, double>> out;
  for (int r = 0; r < 60; ++r) {
    for (int c = 0; c < 90; ++c) {
      if ((c >= 60 && r >= 40) || (r * 90 + c) % 11 == 0) continue;
      out.emplace_back(5.70 + 0.002 * c, 50.95 + 0.0015 * r);
    }
  }
  return out;
}

// 400 samples drawn over the grid's area.
std::vector<std::pair<double, double>> lonLatSamples() {
  std::mt19937 draw(130);
  std::uniform_real_distribution<double> lon(5.70, 5.878), lat(50.95, 51.0385);
  std::vector<std::pair<double, double>> out;
  for (int i = 0; i < 400; ++i) out.emplace_back(lon(draw), lat(draw));
  return out;
}

// The Meuse grid's distance to the river as a GeoTIFF of its 40 m cells in
// RD New, burnt by GDAL's own programs, on the map as the raster "meuse_dist".
void meuseRasterOnMap() {
  const fs::path folder = testFolder("raster");
  fs::create_directories(folder);
  const std::string points = (folder / "meuse_grid.gpkg").string(), raster = (folder / "meuse_dist.tif").string();
  ASSERT_EQ(runProgram({"/usr/bin/ogr2ogr", "-oo", "X_POSSIBLE_NAMES=x", "-oo", "Y_POSSIBLE_NAMES=y", "-a_srs",
                        "EPSG:28992", points, KESTROW_SOURCE_DIR "/bridge/data/testdata/meuse_grid.csv"})
                .status,
            0);
  ASSERT_EQ(runProgram({"/usr/bin/gdal_rasterize", "-q", "-l", "meuse_grid", "-a", "dist", "-tr", "40", "40", "-te",
                        "178440", "329600", "181560", "333760", "-ot", "Float64", "-a_nodata", "-9999", "-init",
                        "-9999", points, raster})
                .status,
            0);
  const Reply added = send({{"op", "add_data"}, {"paths", {raster}}});
  ASSERT_EQ(added.value("ok", false), true) << added.dump().substr(0, 2000);
  const std::vector<std::string> shown = layerNames(send({{"op", "state"}}));
  ASSERT_NE(std::find(shown.begin(), shown.end(), "meuse_dist"), shown.end());
}

// The grid pop-up of every step of the toolset that shows one (gcf: the
// field and the selection step, whose grid its prediction shares; sda and
// sdo: the field and the cross-validation step), from the first step on, and
// whether the note stands beside it in English and in Chinese.
struct GridSlot {
  int step;
  std::vector<std::string> items;
  bool noteEN, noteZH;
};

std::vector<GridSlot> gridSlots(const std::string& tool) {
  std::vector<GridSlot> out;
  Reply s = send({{"op", "tool"}, {"tool", tool}});
  const std::size_t steps = stepbar(s)->at("items").size();
  for (std::size_t step = 0; step < steps; ++step) {
    s = toStep(s, static_cast<int>(step));
    const Reply* popup = withID(nodes(s), "param:grid");
    if (!popup) continue;
    GridSlot slot{static_cast<int>(step), popup->at("items").get<std::vector<std::string>>(), false, false};
    slot.noteEN = withText(nodes(s), "label", wording(kNoGrid)) != nullptr;
    send({{"op", "set_language"}, {"lang", "zh-Hans"}});
    slot.noteZH = withText(nodes(send({{"op", "state"}})), "label", wording(kNoGrid, {}, "zh")) != nullptr;
    send({{"op", "set_language"}, {"lang", "en"}});
    s = send({{"op", "state"}});
    out.push_back(slot);
  }
  return out;
}

// Every grid slot of the three toolsets offers exactly these layers, and
// says in both languages that the map holds no grid when it offers none.
void expectGridSlotsOffer(const std::vector<std::string>& layers) {
  std::vector<std::string> items{wording("morvex.datatoolpanel.choose.9d0be9")};
  items.insert(items.end(), layers.begin(), layers.end());
  for (const std::string tool : {"gcf", "sda", "sdo"}) {
    SCOPED_TRACE(tool);
    const std::vector<GridSlot> slots = gridSlots(tool);
    EXPECT_EQ(slots.size(), 2U);
    for (const GridSlot& slot : slots) {
      SCOPED_TRACE(slot.step);
      EXPECT_EQ(slot.items, items);
      EXPECT_EQ(slot.noteEN, layers.empty());
      EXPECT_EQ(slot.noteZH, layers.empty());
    }
  }
}

TEST(KestrowGridOfferHostTest, WithOnlySamplesOnTheMapNoGridSlotOffersThemAndEachSaysSo) {
  meuseOnMap();
  pointsOnMap(inUTM("lonlat_samples", lonLatSamples()), "EPSG:32631");
  EXPECT_NE(wording(kNoGrid, {}, "zh"), wording(kNoGrid));
  expectGridSlotsOffer({});
  // The samples stay on offer where samples are asked for.
  const Reply s = toStep(send({{"op", "tool"}, {"tool", "sda"}}), 0);
  const Reply* samples = withID(nodes(s), "param:samples");
  ASSERT_NE(samples, nullptr);
  EXPECT_EQ(samples->at("items").get<std::vector<std::string>>(),
            (std::vector<std::string>{wording("morvex.datatoolpanel.choose.9d0be9"), "lonlat_samples_points",
                                      "meuse_points"}));
}

TEST(KestrowGridOfferHostTest, TheMeuseGridAndAProjectedLonLatGridAreOfferedAndNoSamples) {
  meuseAndGridOnMap();
  pointsOnMap(inUTM("lonlat_grid", lonLatGrid()), "EPSG:32631");
  pointsOnMap(inUTM("lonlat_samples", lonLatSamples()), "EPSG:32631");
  expectGridSlotsOffer({"lonlat_grid_points", "meuse_grid_points"});
}

// A raster is no table of points: the runs of these steps refuse it, so no
// grid slot offers it, and the note that says how to make grid points from
// it still shows.
TEST(KestrowGridOfferHostTest, WithARasterBesideTheSamplesNoGridSlotOffersItAndEachSaysSo) {
  meuseOnMap();
  meuseRasterOnMap();
  expectGridSlotsOffer({});
}

TEST(KestrowGridOfferHostTest, BesideARasterTheMeuseGridIsOffered) {
  meuseAndGridOnMap();
  meuseRasterOnMap();
  expectGridSlotsOffer({"meuse_grid_points"});
}

}  // namespace
}  // namespace kestrow::host_testing
