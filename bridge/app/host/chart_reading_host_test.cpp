// Runs on data no tutorial was shaped on, their charts drawn through
// "chart_svg" as a host asks for them and read back as a reader sees them:
// opgd on the Boston tracts (longitude and latitude, 92 towns as a factor).
#include <algorithm>
#include <string>
#include <vector>

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include "app/host/testing_chart_reader_host.h"

namespace kestrow::host_testing {

// opgd is all these tests run.
void writeHostTools(const fs::path&) {}

namespace {

const fs::path kBoston = fs::path(KESTROW_SOURCE_DIR) / "bridge/app/host/testdata/boston.csv";

// The Boston tracts on the map through the import commands, in NAD27
// degrees; answers the new layer's name.
std::string bostonOnMap() {
  const Reply planned = send({{"op", "add_data"}, {"paths", {kBoston.string()}}});
  EXPECT_EQ(planned.value("ok", false), true) << planned.dump().substr(0, 400);
  send({{"op", "add_csv"}, {"path", kBoston.string()}, {"x", "LON"}, {"y", "LAT"}, {"crs", "EPSG:4267"}});
  const Reply s = send({{"op", "add_done"}});
  for (const Reply& layer : s["layers"]) {
    if (layer.value("selected", false)) return layer.value("name", "");
  }
  ADD_FAILURE() << "no layer came in: " << s["layers"].dump();
  return "";
}

// CMEDV against NOX, RM, DIS, LSTAT and CRIM, with CHAS and the 92 towns as
// categories, as the report of the fault ran it.
void bostonOpgd(const std::string& name) {
  Reply s = send({{"op", "tool"}, {"tool", "opgd"}});
  const Reply* layer = withID(nodes(s), "param:layer");
  s = act(action(layer), indexOf(layer, name));
  const Reply* y = withID(nodes(s), "param:y");
  act(action(y), indexOf(y, "CMEDV"));
  tick("Continuous factors", {"NOX", "RM", "DIS", "LSTAT", "CRIM"});
  tick("Categorical factors", {"CHAS", "TOWN"});
  const Reply done = runShownTool();
  ASSERT_FALSE(runFolders("opgd").empty()) << nodes(done).dump().substr(0, 600);
}

TEST(KestrowChartReadingHostTest, EveryChartOfAnOpgdRunOnTheBostonTractsDrawsWithinA3AndReads) {
  bostonOpgd(bostonOnMap());
  for (const std::string lang : {"en", "zh"}) {
    SCOPED_TRACE(lang);
    expectChartsReadable({"opgd"}, lang);
  }
}

}  // namespace
}  // namespace kestrow::host_testing
