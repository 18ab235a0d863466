// What the select and predict steps take from the request: a chosen covariate
// the field step left out (no two different values on the grid) is left out
// here too, with its reason, rather than refused as missing from the
// catalogue; and a layer the bridge marks as longitude and latitude is refused
// before any work.
#include "gcf/setup.h"

#include <gtest/gtest.h>

#include <unistd.h>

#include <cmath>
#include <filesystem>
#include <fstream>
#include <limits>
#include <memory>
#include <string>
#include <vector>

#include "core/column.h"
#include "core/error.h"
#include "core/loaded_table.h"

namespace morvex::gcf {
namespace {

const double kNaN = std::numeric_limits<double>::quiet_NaN();

struct SetupCase {
  const char* name;
  std::vector<double> w;                // the second covariate's grid values
  std::vector<std::string> features;    // what the setup keeps
  std::vector<std::string> warnings_en, warnings_zh;
};

TEST(GcfSetup, ACovariateTheFieldStepLeftOutIsLeftOutAgainWithItsReason) {
  std::vector<double> x, y, z;
  for (int i = 0; i < 12; ++i) {
    x.push_back(40.0 * i);
    y.push_back(0);
    z.push_back(std::sin(i));
  }
  std::vector<double> lone(12, kNaN), flat(12, 3), varied = z;
  lone[4] = 2.5;
  flat[1] = kNaN;
  varied[2] = kNaN;
  const std::vector<SetupCase> cases = {
      {"a value in one cell", lone, {"z"},
       {"The covariate w is left out, as the first step left it out: it has a value at only 1 of the 12 grid cells."},
       {"协变量 w 未使用，第 1 步已去掉它：它在 12 个格元中只有 1 个有值。"}},
      {"no value", std::vector<double>(12, kNaN), {"z"},
       {"The covariate w is left out, as the first step left it out: it has no value at any of the 12 grid cells."},
       {"协变量 w 未使用，第 1 步已去掉它：它在 12 个格元中都没有值。"}},
      {"constant where valued", flat, {"z"},
       {"The covariate w is left out, as the first step left it out: it has the same value at all 11 grid cells "
        "that have one."},
       {"协变量 w 未使用，第 1 步已去掉它：它在全部 11 个有值的格元上取值相同。"}},
      {"a gap only", varied, {"z", "w"}, {}, {}},
  };
  // The field step's catalogue of the first three: w is not in it.
  const std::string dir = ::testing::TempDir() + "gcf_setup_" + std::to_string(::getpid());
  std::filesystem::create_directories(dir);
  const std::string without_w = dir + "/without_w.csv", with_w = dir + "/with_w.csv";
  std::ofstream(without_w) << "feature,group,category\nz,z,X\n";
  std::ofstream(with_w) << "feature,group,category\nz,z,X\nw,w,X\n";
  for (const SetupCase& c : cases) {
    SCOPED_TRACE(c.name);
    std::vector<Column> columns;
    columns.push_back(make_numeric_column("x", x));
    columns.push_back(make_numeric_column("y", y));
    columns.push_back(make_numeric_column("z", z));
    columns.push_back(make_numeric_column("w", c.w));
    const io::LoadedTable grid("grid", std::move(columns));
    const morvex_table views[] = {grid.view()};
    const Inputs inputs(views, 1);
    const std::string catalog = c.features.size() == 2 ? with_w : without_w;
    const Params params = Params::parse(R"({"grid":"grid","covariates":["z","w"],"blockSize":100,"catalog":")" +
                                        catalog + R"("})");
    Context ctx(1, 0, nullptr);
    const GcfSetup setup = build_setup(params, inputs, ctx);
    EXPECT_EQ(setup.catalog.features, c.features);
    EXPECT_EQ(setup.grid_columns.size(), c.features.size());
    const std::vector<LogEntry> logs = ctx.take_logs();
    ASSERT_EQ(logs.size(), c.warnings_en.size());
    for (size_t i = 0; i < logs.size(); ++i) {
      EXPECT_EQ(logs[i].level, 1);
      EXPECT_EQ(logs[i].en, c.warnings_en[i]);
      EXPECT_EQ(logs[i].zh, c.warnings_zh[i]);
    }
  }
  std::filesystem::remove_all(dir);
}

// The grid or the samples in longitude and latitude: every distance of the
// matching and the blocks would be in degrees.
TEST(GcfSetup, ALayerInLongitudeAndLatitudeIsRefusedBeforeAnyWork) {
  std::vector<Column> columns;
  columns.push_back(make_numeric_column("x", {5.1, 5.2, 5.3}));
  columns.push_back(make_numeric_column("y", {52.0, 52.0, 52.0}));
  columns.push_back(make_numeric_column("z", {1, 2, 3}));
  const io::LoadedTable grid("grid", std::move(columns));
  const morvex_table views[] = {grid.view()};
  const Inputs inputs(views, 1);
  for (const char* marked : {"grid", "pts"}) {
    SCOPED_TRACE(marked);
    const Params params = Params::parse(std::string(R"({"grid":"grid","samples":"pts","covariates":["z"],)") +
                                        R"("_geographic":[")" + marked + R"("]})");
    Context ctx(1, 0, nullptr);
    try {
      build_setup(params, inputs, ctx);
      ADD_FAILURE() << "a layer in degrees must be refused";
    } catch (const Error& e) {
      EXPECT_EQ(e.code(), MORVEX_E_INVALID_INPUT);
      EXPECT_EQ(e.en(), "Layer “" + std::string(marked) +
                            "” is in longitude and latitude: GCF measures its buffers, neighbours, variograms and spatial "
                            "blocks in the coordinates' own unit, which would be degrees, and a degree of longitude is "
                            "shorter than one of latitude away from the equator. Reproject the layers to a projected "
                            "coordinate system first, then run.");
      EXPECT_EQ(e.zh(), "图层“" + std::string(marked) +
                            "”使用经纬度：GCF 以坐标自身的单位度量缓冲半径、近邻、变异函数和空间块，这里会是度，"
                            "而离开赤道后经度一度比纬度一度短。请先将图层重投影到投影坐标系，然后运行。");
    }
    EXPECT_TRUE(ctx.take_logs().empty());
  }
}

}  // namespace
}  // namespace morvex::gcf
