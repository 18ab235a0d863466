// The home frame of a set of layers: carried across a seam a turn carries
// round, parted where none does, the data's own extent elsewhere; and what a
// parted frame leaves in the other part.
#include "map/home_frame.h"

#include <gtest/gtest.h>

#include <fstream>
#include <string>
#include <vector>

#include "data/crs.h"
#include "data/data_source.h"
#include "data/testing_data.h"

namespace kestrow::map {
namespace {

// A layer of `geometries` (GeoJSON geometry texts in degrees) shown in `display`.
std::shared_ptr<data::Layer> layerOf(const data::testing::TempDir& dir, const std::string& name,
                                     const std::vector<std::string>& geometries, const data::CRS& display) {
  std::ofstream file(dir / (name + ".geojson"));
  file << R"({"type":"FeatureCollection","features":[)";
  for (std::size_t i = 0; i < geometries.size(); ++i)
    file << (i > 0 ? "," : "") << R"({"type":"Feature","properties":{},"geometry":)" << geometries[i] << "}";
  file << "]}";
  file.close();
  return data::DataSource::loadVector(dir / (name + ".geojson"), std::nullopt, display);
}

std::string point(double lon, double lat) {
  return R"({"type":"Point","coordinates":[)" + std::to_string(lon) + "," + std::to_string(lat) + "]}";
}

std::string box(double west, double east) {
  const std::string w = std::to_string(west), e = std::to_string(east);
  return R"({"type":"Polygon","coordinates":[[[)" + w + ",-5],[" + e + ",-5],[" + e + ",5],[" + w + ",5],[" + w +
         ",-5]]]}";
}

// Points 170° E to 185° and boxes 172°–188° and 182°–184°: the part at the
// east edge reaches 10° from it, the west part 5°.
TEST(HomeFrameTest, AFramePartedAtTheSeamCountsWhatEachLayerLeavesInTheOtherPart) {
  struct Case {
    const char* display;
    bool carried, parted;
  };
  const data::testing::TempDir dir;
  for (const Case& c : {Case{"EPSG:4326", true, false}, Case{"EPSG:3857", true, false}, Case{"ESRI:54030", false, true},
                        Case{"EPSG:8857", false, true}}) {
    SCOPED_TRACE(c.display);
    const auto display = data::CRS::fromUserInput(c.display);
    ASSERT_TRUE(display);
    std::vector<std::string> points;
    for (const double lon : {170, 174, 177, 179, 181, 183, 185}) points.push_back(point(lon, 0));
    const auto pts = layerOf(dir, "pts", points, *display);
    const auto boxes = layerOf(dir, "boxes", {box(172, 188), box(182, 184)}, *display);
    ASSERT_TRUE(pts && boxes);
    const data::Layer* const layers[] = {pts.get(), boxes.get()};
    const CGRect full = pts->drawnExtent().united(boxes->drawnExtent());
    const HomeFrame home = homeFrame(display, layers, full);
    EXPECT_EQ(home.carried, c.carried);
    ASSERT_EQ(home.split.has_value(), c.parted);
    EXPECT_LT(home.extent.width, full.width / 4);
    if (!home.split) continue;
    EXPECT_TRUE(home.split->eastEdge);
    EXPECT_FALSE(home.split->tie);
    const OffTheFrame ofPoints = offTheFrame(*pts->vector(), *home.split);
    const OffTheFrame ofBoxes = offTheFrame(*boxes->vector(), *home.split);
    EXPECT_EQ(ofPoints.wholly, 3u);
    EXPECT_EQ(ofPoints.partly, 0u);
    EXPECT_EQ(ofBoxes.wholly, 1u);
    EXPECT_EQ(ofBoxes.partly, 1u);
  }
}

// Away from the seam, and for a set it parts no frame of which could show
// whole (a third of the world and more), the frame is the data's extent.
TEST(HomeFrameTest, DataTheSeamDoesNotPartAreFramedAsTheyLie) {
  struct Case {
    const char* display;
    double west, east;
  };
  const data::testing::TempDir dir;
  for (const Case& c : {Case{"EPSG:4326", 10, 30}, Case{"EPSG:4326", -60, 90}, Case{"ESRI:54030", 10, 30},
                        Case{"ESRI:54030", 100, 250}, Case{"EPSG:8857", 150, 280}}) {
    SCOPED_TRACE(std::string(c.display) + " " + std::to_string(c.west) + " " + std::to_string(c.east));
    const auto crs = data::CRS::fromUserInput(c.display);
    ASSERT_TRUE(crs);
    const auto layer = layerOf(dir, "b", {box(c.west, c.east)}, *crs);
    ASSERT_TRUE(layer);
    const data::Layer* const layers[] = {layer.get()};
    const HomeFrame home = homeFrame(crs, layers, layer->drawnExtent());
    EXPECT_FALSE(home.split.has_value());
    EXPECT_FALSE(home.carried);
    EXPECT_EQ(home.extent, layer->drawnExtent());
  }
}

}  // namespace
}  // namespace kestrow::map
