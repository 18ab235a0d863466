// The model input's sample filter and the sda blocks against PROJ's own
// projection of the samples. testdata/meuse_albers_km.csv holds the projection
// text, then the samples in km:
//   tail -n +2 meuse_lonlat.csv | cut -d, -f1,2 | tr ',' ' ' |
//     cs2cs -f %.9f +proj=longlat +datum=WGS84 +to <text> | awk '{printf "%.12f,%.12f\n", $1/1000, $2/1000}'

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <string>
#include <vector>

#include "core/csv.h"
#include "core/inputs.h"
#include "sd/methods.h"
#include "sd/model_input.h"
#include "sd/sd_test_fixture.h"

namespace {

TEST(SdModelInput, SdaBlocksFollowTheAlbersKilometresOfTheLoggedProjection) {
  morvex::sd::testing::Meuse meuse;
  morvex::sd::testing::TempFile catalog(
      "\"feature\",\"group\",\"category\"\n\"dist\",\"dist\",\"X\"\n\"elev\",\"elev\",\"SDA\"\n");
  const std::vector<morvex_table> tables = meuse.views();
  const morvex::Inputs inputs(tables.data(), 2);
  const double size = 0.5;
  const auto params = morvex::Params::parse(
      R"({"samples":"samples","y":"zinc","covariates":["dist"],"candidates":["elev"],"catalog":")" + catalog.path +
      R"(","blockSize":0.5})");
  morvex::Context ctx = morvex::sd::testing::quiet_context(1, 0);
  const morvex::sd::ModelInput in = morvex::sd::read_model_input(params, inputs, ctx, morvex::methods::sda_method());
  const auto logs = ctx.take_logs();
  ASSERT_EQ(logs.size(), 2u);
  // The fixture's first line is the projection text it was made with; the
  // note names that projection by its parameters, never by PROJ's text.
  const auto rows = morvex::io::parse_csv(morvex::io::read_file(std::string(SD_TESTDATA) + "/meuse_albers_km.csv"));
  ASSERT_EQ(rows.size(), 156u);
  EXPECT_EQ(logs[1].en, "Spatial blocks of 0.5 km on " + morvex::sd::testing::albers_named(rows[0][0].text, false) + ".");
  EXPECT_EQ(logs[1].zh, "空间块边长 0.5 km，投影为 " + morvex::sd::testing::albers_named(rows[0][0].text, true) + "。");
  EXPECT_EQ(logs[1].en.find("+proj"), std::string::npos);
  std::vector<double> x, y;
  for (size_t r = 1; r < rows.size(); ++r) {
    x.push_back(std::stod(rows[r][0].text));
    y.push_back(std::stod(rows[r][1].text));
  }
  const double x0 = *std::min_element(x.begin(), x.end());
  const double y0 = *std::min_element(y.begin(), y.end());
  ASSERT_EQ(in.blocks.size(), 155u);
  for (size_t i = 0; i < x.size(); ++i) {
    const double qx = (x[i] - x0) / size, qy = (y[i] - y0) / size;
    // No sample but the one that sets a minimum sits so near an edge that the
    // two projections could disagree.
    if (x[i] != x0) {
      EXPECT_GT(std::fabs(qx - std::round(qx)) * size, 1e-9) << i;
    }
    if (y[i] != y0) {
      EXPECT_GT(std::fabs(qy - std::round(qy)) * size, 1e-9) << i;
    }
    EXPECT_EQ(in.blocks[i], "bx" + std::to_string(static_cast<int64_t>(std::floor(qx))) + "_by" +
                                std::to_string(static_cast<int64_t>(std::floor(qy))))
        << i;
  }
  EXPECT_EQ(in.rows.size(), 155u);
  EXPECT_EQ(in.names, (std::vector<std::string>{"dist", "elev"}));
  EXPECT_EQ(in.select.label, "SDA");
  EXPECT_EQ(in.select.B, 80);
}

}  // namespace
