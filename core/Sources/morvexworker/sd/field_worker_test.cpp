// The field step of "sda" and "sdo" end to end through the real worker.
#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <memory>
#include <string>
#include <vector>

#include "core/csv.h"
#include "core/inputs.h"
#include "core/run_method.h"
#include "core/worker_process_testing.h"
#include "sd/sd_test_fixture.h"
#include "stats/na.h"

namespace {

using morvex::testing::DecodedResult;

std::vector<std::vector<std::string>> fixture(const char* file) {
  std::vector<std::vector<std::string>> rows;
  for (const auto& row : morvex::io::parse_csv(morvex::io::read_file(std::string(SD_TESTDATA) + "/" + file))) {
    rows.emplace_back();
    for (const auto& c : row) rows.back().push_back(c.text);
  }
  return rows;
}

// The meuse tables with RD metres as x and y.
struct MeuseRd {
  morvex::sd::testing::Meuse lonlat;
  std::unique_ptr<morvex::io::LoadedTable> samples, grid;
  static std::unique_ptr<morvex::io::LoadedTable> metres(const morvex::io::LoadedTable& t) {
    std::vector<morvex::Column> cols;
    for (const auto& c : t.columns()) {
      morvex::Column copy = c;
      if (c.name == "x" || c.name == "y") continue;
      if (c.name == "rd_x") copy.name = "x";
      if (c.name == "rd_y") copy.name = "y";
      cols.push_back(std::move(copy));
    }
    return std::make_unique<morvex::io::LoadedTable>(t.name(), std::move(cols));
  }
  MeuseRd() : samples(metres(*lonlat.samples)), grid(metres(*lonlat.grid)) {}
  std::vector<morvex_table> views() const { return {samples->view(), grid->view()}; }
};

std::string run_bytes(const std::string& method, const std::string& params, const std::vector<morvex_table>& tables,
                      morvex_options options) {
  const morvex::testing::WorkerRun r = morvex::testing::run_request(method, params, tables, options);
  EXPECT_EQ(r.exit_code, 0) << r.err;
  return r.result;
}

std::vector<std::string> names(const morvex_table& t) {
  std::vector<std::string> out;
  for (int32_t c = 0; c < t.ncol; ++c) out.emplace_back(t.cols[c].name);
  return out;
}

const char* text(const morvex_column& c, int64_t row) { return c.strings[row] ? c.strings[row] : "<missing>"; }

const std::string kSdaParams =
    R"({"samples":"samples","grid":"grid","covariates":["dist","part.a"],"buffers":[0.15,0.3],)"
    R"("quantiles":[0,0.1,0.5,0.9,1]})";

TEST(SdaField, WritesTheVariablesTheBaselineAndTheCatalogue) {
  morvex::sd::testing::Meuse meuse;
  const std::string bytes = run_bytes("sda", kSdaParams, meuse.views(), {8, 0});
  DecodedResult d(bytes);
  ASSERT_EQ(d->status, 0) << d->message_en;
  ASSERT_EQ(d->n_outputs, 2);
  EXPECT_STREQ(d->outputs[0].id, "variables");
  EXPECT_EQ(d->outputs[0].kind, 1);
  EXPECT_STREQ(d->outputs[0].target, "samples");
  EXPECT_STREQ(d->outputs[1].id, "catalog");
  const morvex_table& vars = d->outputs[0].table;
  const auto want = fixture("sda_meuse.csv");
  ASSERT_EQ(vars.ncol, 21);
  EXPECT_STREQ(vars.cols[0].name, "part.a");
  EXPECT_STREQ(vars.cols[1].name, "dist_b0.15t0");
  EXPECT_STREQ(vars.cols[3].name, "dist_b0.15t0.5");
  EXPECT_STREQ(vars.cols[20].name, "part.a_b0.3t1");
  for (int32_t v = 0; v < 20; ++v) {
    for (int64_t t = 0; t < 155; ++t) {
      const double w = std::stod(want[static_cast<size_t>(t + 1)][static_cast<size_t>(v)]);
      EXPECT_NEAR(vars.cols[v + 1].values[t], w, 1e-15 * std::fabs(w)) << vars.cols[v + 1].name << " " << t;
    }
  }
  // part.a is not a samples field: the nearest grid cell with a value, as R's which.min finds it.
  const auto nearest = fixture("baseline_meuse.csv");
  for (int64_t t = 0; t < 155; ++t) {
    EXPECT_EQ(vars.cols[0].values[t], std::stod(nearest[static_cast<size_t>(t + 1)][0])) << t;
  }
  const morvex_table& cat = d->outputs[1].table;
  EXPECT_EQ(names(cat), (std::vector<std::string>{"feature", "group", "category", "operator", "scale", "buffer", "tau",
                                                  "description", "description_zh", "left_out", "left_out_records",
                                                  "response"}));
  ASSERT_EQ(cat.nrow, 22);
  EXPECT_STREQ(text(cat.cols[0], 0), "dist");
  EXPECT_STREQ(text(cat.cols[3], 0), "sample");
  EXPECT_STREQ(text(cat.cols[0], 1), "part.a");
  EXPECT_STREQ(text(cat.cols[3], 1), "nearest");
  EXPECT_STREQ(text(cat.cols[7], 1), "part.a: the value of the nearest grid cell that has one within the largest "
                                     "buffer radius; none for a sample farther from every such cell.");
  EXPECT_STREQ(text(cat.cols[0], 4), "dist_b0.15t0.5");
  EXPECT_STREQ(text(cat.cols[2], 4), "SDA");
  EXPECT_STREQ(text(cat.cols[3], 4), "quantile");
  EXPECT_STREQ(text(cat.cols[4], 4), "b0.15");
  EXPECT_EQ(cat.cols[5].values[4], 0.15);
  EXPECT_EQ(cat.cols[6].values[4], 0.5);
  EXPECT_STREQ(text(cat.cols[7], 4), "Quantile 0.5 of dist in the grid cells within 0.15 km of the sample.");
  EXPECT_STREQ(text(cat.cols[8], 4), "样本 0.15 km 内格元上 dist 的 0.5 分位数。");
  // meuse holds dist itself, the grid alone part.a: each source is said.
  ASSERT_EQ(d->n_logs, 3);
  EXPECT_EQ(d->logs[0].level, 1);
  EXPECT_STREQ(d->logs[0].text_en,
               "dist is a field of the samples as well as of the grid: the baseline takes its value at each sample "
               "from the samples’ own field, not from the grid, and the variables of the buffer radii take theirs "
               "from the grid’s cells around each sample.");
  EXPECT_STREQ(d->logs[1].text_en,
               "The samples have no field part.a: the baseline takes it from the nearest grid cell that has a value "
               "within the largest buffer radius, and a sample farther from every such cell has none (noted in the "
               "catalogue).");
  EXPECT_EQ(d->logs[2].level, 0);
  // Which distance the radii are, since sda and sdo take different ones.
  EXPECT_STREQ(d->logs[2].text_en,
               "155 samples, 3103 grid cells, 2 covariates → 20 SDA variables. Every radius is a great-circle distance "
               "on a sphere of radius 6378137 m between longitudes and latitudes; sdo measures straight lines in the "
               "plane instead.");
  EXPECT_STREQ(d->logs[2].text_zh,
               "155 个样本，3103 个格元，2 个协变量 → 20 个 SDA 变量。半径均为经纬度之间在半径 6378137 m 的球面上的大圆距离；sdo "
               "则在平面上按直线量算。");

  EXPECT_EQ(run_bytes("sda", kSdaParams, meuse.views(), {1, 0}), bytes);
  EXPECT_EQ(run_bytes("sda", kSdaParams, meuse.views(), {1, 1}), bytes);
  EXPECT_EQ(run_bytes("sda", kSdaParams, meuse.views(), {8, 1}), bytes);
}

TEST(SdaField, DefaultLevelsAndSmallRadiiGiveMissingValuesAndAWarning) {
  morvex::sd::testing::Meuse meuse;
  DecodedResult d(run_bytes("sda", R"({"samples":"samples","grid":"grid","covariates":["dist"],"buffers":[0.01]})",
                            meuse.views(), {4, 0}));
  ASSERT_EQ(d->status, 0) << d->message_en;
  const morvex_table& vars = d->outputs[0].table;
  ASSERT_EQ(vars.ncol, 11);
  EXPECT_STREQ(vars.cols[3].name, "dist_b0.01t0.3");
  const morvex_table& cat = d->outputs[1].table;
  // Computed at the product 3 × 0.1, the level is written as its name gives
  // it; the round trip of the catalogue takes it back as the product.
  EXPECT_EQ(cat.cols[6].values[4], 0.3);
  EXPECT_NE(cat.cols[6].values[4], 3 * 0.1);
  // At 10 m most samples have no grid cell with a value within reach: they
  // lie off the grid and hold no value, which the later steps leave out; the
  // samples on it have a value of every variable, so no variable is told
  // as missing.
  // Then the source of dist, which meuse holds as well, then the summary.
  ASSERT_EQ(d->n_logs, 3);
  EXPECT_EQ(d->logs[0].level, 1);
  EXPECT_NE(std::string(d->logs[0].text_en).find(" of 155 samples have no grid cell with a value "
                                                 "within 0.01 km (records "),
            std::string::npos)
      << d->logs[0].text_en;
  EXPECT_EQ(std::string(d->logs[1].text_en).rfind("dist is a field of the samples as well as of the grid: ", 0), 0u);
  EXPECT_EQ(d->logs[2].level, 0);
  size_t missing = 0;
  for (int64_t i = 0; i < vars.nrow; ++i) missing += std::isnan(vars.cols[3].values[i]) ? 1 : 0;
  EXPECT_GT(missing, 0u);
}

// Samples moved far east of the grid (sda's 0.3 degrees, about 21 km at the
// latitude of meuse; sdo's 20 km) have no grid cell within any radius. They
// are counted and named before generating, their variables hold no value
// (not a 0 that reads as "no outliers" or as a quantile), and a field of none
// is refused.
TEST(SdField, SamplesOutsideTheGridAreCountedLeftWithoutValuesAndAllOutsideIsRefused) {
  const MeuseRd rd;
  struct Case {
    const char* method;
    const morvex::io::LoadedTable& samples;
    const morvex::io::LoadedTable& grid;
    std::string params;
    double shift;         // added to x
    const char* dropped;  // a column taken out of the samples, or null
    const char* reach;    // the largest radius, as the messages write it
    const char* name;     // of the variables
    int32_t columns;      // the covariate the samples lack, then the variables
  };
  const Case cases[] = {
      {"sda", *rd.lonlat.samples, *rd.lonlat.grid, kSdaParams, 0.3, nullptr, "0.3 km", "SDA", 21},
      // sdo takes dist from the grid, within reach only.
      {"sdo", *rd.samples, *rd.grid,
       R"({"samples":"samples","grid":"grid","covariates":["dist"],"buffers":[200,400]})", 20000, "dist", "400", "SDO", 5},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.method);
    const auto moved = [&](size_t rows) {
      std::vector<morvex::Column> cols;
      for (const morvex::Column& col : c.samples.columns()) {
        if (c.dropped && col.name == c.dropped) continue;
        cols.push_back(col);
        if (col.name != "x") continue;
        for (size_t i = 0; i < rows && i < col.values.size(); ++i) cols.back().values[i] += c.shift;
      }
      return std::make_unique<morvex::io::LoadedTable>("samples", std::move(cols));
    };
    const auto all = moved(155), some = moved(5);
    DecodedResult none(run_bytes(c.method, c.params, {all->view(), c.grid.view()}, {2, 0}));
    EXPECT_EQ(none->status, 2);
    EXPECT_EQ(std::string(none->message_en),
              std::string("None of the 155 samples lies on the grid: no grid cell with a value lies within ") + c.reach +
                  " of any of them. Check that the samples and the grid cover the same area, in the same coordinate "
                  "system.");
    EXPECT_EQ(std::string(none->message_zh), std::string("155 个样本都不在格网上：任何样本的 ") + c.reach +
                                                 " 范围内都没有有值的格元。请检查样本与格网是否覆盖同一区域、坐标系是否一致。");
    DecodedResult part(run_bytes(c.method, c.params, {some->view(), c.grid.view()}, {2, 0}));
    ASSERT_EQ(part->status, 0) << part->message_en;
    ASSERT_GE(part->n_logs, 1);
    EXPECT_EQ(part->logs[0].level, 1);
    EXPECT_EQ(std::string(part->logs[0].text_en), std::string("5 of 155 samples have no grid cell with a value "
                                                                  "within ") +
                                                      c.reach + " (records 1, 2, 3, 4, 5): they have no " + c.name +
                                                      " values. They are left out of the models; 150 samples lie "
                                                      "on the grid.");
    const morvex_table& vars = part->outputs[0].table;
    ASSERT_EQ(vars.ncol, c.columns);
    for (int32_t col = 0; col < vars.ncol; ++col) {
      for (int64_t i = 0; i < vars.nrow; ++i) {
        EXPECT_EQ(std::isnan(vars.cols[col].values[i]), i < 5) << vars.cols[col].name << " " << i;
      }
    }
  }
}

// Longitude and latitude, as the bridge marks them, would make every radius
// and outlier ellipse a matter of degrees: refused before any work.
TEST(SdoField, LayersInLongitudeAndLatitudeAreRefused) {
  MeuseRd meuse;
  DecodedResult d(run_bytes("sdo",
                            R"({"samples":"samples","grid":"grid","covariates":["dist"],"buffers":[200],)"
                            R"("_geographic":["grid"]})",
                            meuse.views(), {2, 0}));
  EXPECT_EQ(d->status, 2);
  EXPECT_STREQ(d->message_en,
               "Layer “grid” is in longitude and latitude: SDO measures its radii, blocks and outliers in the "
               "coordinates' own unit, which would be degrees, and a degree of longitude is shorter than one of "
               "latitude away from the equator. Reproject the layers to a projected coordinate system first, then run.");
  EXPECT_EQ(d->n_outputs, 0);
}

const std::string kSdoParams =
    R"({"samples":"samples","grid":"grid","covariates":["dist","part.a"],"buffers":[200,400],"s":1.5,)"
    R"("statistic":"count"})";

TEST(SdoField, WritesTheVariablesTheBaselineAndTheCatalogue) {
  MeuseRd meuse;
  const std::string bytes = run_bytes("sdo", kSdoParams, meuse.views(), {8, 0});
  DecodedResult d(bytes);
  ASSERT_EQ(d->status, 0) << d->message_en;
  const morvex_table& vars = d->outputs[0].table;
  EXPECT_EQ(names(vars), (std::vector<std::string>{"part.a", "dist_p_b200", "dist_p_b400", "dist_n_b200",
                                                   "dist_n_b400", "part.a_p_b200", "part.a_p_b400", "part.a_n_b200",
                                                   "part.a_n_b400"}));
  const auto want = fixture("sdo_meuse.csv");
  const auto nearest = fixture("baseline_meuse.csv");
  // The fixture's count columns, in its order statistic|covariate|radius|sign.
  auto fixture_column = [&](const std::string& name) {
    for (size_t c = 0; c < want[0].size(); ++c) {
      if (want[0][c] == name) return c;
    }
    return want[0].size();
  };
  const char* keys[] = {"count|dist|200|p", "count|dist|400|p", "count|dist|200|n", "count|dist|400|n",
                        "count|part.a|200|p", "count|part.a|400|p", "count|part.a|200|n", "count|part.a|400|n"};
  for (int v = 0; v < 8; ++v) {
    const size_t c = fixture_column(keys[v]);
    ASSERT_LT(c, want[0].size());
    for (int64_t t = 0; t < 155; ++t) {
      EXPECT_EQ(vars.cols[v + 1].values[t], std::stod(want[static_cast<size_t>(t + 1)][c])) << keys[v] << " " << t;
    }
  }
  for (int64_t t = 0; t < 155; ++t) {
    EXPECT_EQ(vars.cols[0].values[t], std::stod(nearest[static_cast<size_t>(t + 1)][1])) << t;
  }
  const morvex_table& cat = d->outputs[1].table;
  EXPECT_EQ(names(cat), (std::vector<std::string>{"feature", "group", "category", "operator", "scale", "buffer", "sign",
                                                  "s", "min_cells", "description", "description_zh", "left_out",
                                                  "left_out_records", "response"}));
  ASSERT_EQ(cat.nrow, 10);
  EXPECT_STREQ(text(cat.cols[2], 4), "SDO_n");
  EXPECT_STREQ(text(cat.cols[3], 4), "count");
  EXPECT_STREQ(text(cat.cols[6], 4), "n");
  EXPECT_EQ(cat.cols[7].values[4], 1.5);
  EXPECT_EQ(cat.cols[8].values[4], 10);
  EXPECT_STREQ(text(cat.cols[9], 4),
               "Negative outlier strength (count, s = 1.5) of dist within radius 200 of the sample.");
  EXPECT_STREQ(text(cat.cols[10], 4), "样本半径 200 内 dist 的负异常强度（count，s = 1.5）。");
  EXPECT_STREQ(d->logs[d->n_logs - 1].text_en,
               "155 samples, 3103 grid cells, 2 covariates → 8 SDO variables. Every radius is a straight-line distance "
               "in the plane of the coordinates, in their own unit; sda measures great circles between longitudes and "
               "latitudes instead.");
  EXPECT_STREQ(d->logs[d->n_logs - 1].text_zh,
               "155 个样本，3103 个格元，2 个协变量 → 8 个 SDO 变量。半径均为坐标平面上的直线距离，以坐标自身的单位计；sda "
               "则在经纬度之间按大圆量算。");

  EXPECT_EQ(run_bytes("sdo", kSdoParams, meuse.views(), {1, 0}), bytes);
  EXPECT_EQ(run_bytes("sdo", kSdoParams, meuse.views(), {8, 1}), bytes);
}

TEST(SdoField, CountsAreNeverNegativeZeroAndFarGridsGiveOneAnswerInBothModes) {
  MeuseRd meuse;
  DecodedResult d(run_bytes("sdo", kSdoParams, meuse.views(), {4, 0}));
  ASSERT_EQ(d->status, 0) << d->message_en;
  const morvex_table& vars = d->outputs[0].table;
  int64_t zeros = 0;
  for (int32_t c = 1; c < vars.ncol; ++c) {
    for (int64_t t = 0; t < vars.nrow; ++t) {
      const double v = vars.cols[c].values[t];
      EXPECT_FALSE(v == 0 && std::signbit(v)) << vars.cols[c].name << " " << t;
      zeros += v == 0;
    }
  }
  EXPECT_GT(zeros, 0);

  // Two grid cells at the ends of the double range: the extent overflows.
  std::vector<morvex::Column> cols;
  for (const auto& c : meuse.grid->columns()) cols.push_back(c);
  for (auto& c : cols) {
    if (c.name == "x") {
      c.values[0] = -1e308;
      c.values[1] = 1e308;
    }
  }
  const morvex::io::LoadedTable far(meuse.grid->name(), std::move(cols));
  const std::vector<morvex_table> tables = {meuse.samples->view(), far.view()};
  const std::string fast = run_bytes("sdo", kSdoParams, tables, {4, 0});
  DecodedResult f(fast);
  ASSERT_EQ(f->status, 0) << f->message_en;
  EXPECT_EQ(run_bytes("sdo", kSdoParams, tables, {1, 1}), fast);
}

// A lake of grid cells without any value, wider than the largest radius:
// samples moved onto it are off the grid though cells lie all around them,
// they get no statistic and no baseline value, and both modes agree.
TEST(SdoField, EmptyCellsAreNoNeighboursAndSamplesOnThemAreOffTheGrid) {
  MeuseRd meuse;
  std::vector<morvex::Column> grid_cols(meuse.grid->columns().begin(), meuse.grid->columns().end());
  const std::vector<double>* gx = nullptr;
  const std::vector<double>* gy = nullptr;
  for (const auto& c : grid_cols) {
    if (c.name == "x") gx = &c.values;
    if (c.name == "y") gy = &c.values;
  }
  ASSERT_TRUE(gx && gy);
  // The lake: 600 m around the grid's middle cell.
  const size_t middle = gx->size() / 2;
  const double lx = (*gx)[middle], ly = (*gy)[middle];
  std::vector<size_t> lake;
  for (size_t k = 0; k < gx->size(); ++k) {
    if (std::hypot((*gx)[k] - lx, (*gy)[k] - ly) < 600) lake.push_back(k);
  }
  for (auto& c : grid_cols) {
    if (c.name != "dist" && c.name != "part.a") continue;
    for (size_t k : lake) c.values[k] = std::numeric_limits<double>::quiet_NaN();
  }
  const morvex::io::LoadedTable lake_grid(meuse.grid->name(), std::move(grid_cols));
  std::vector<morvex::Column> sample_cols(meuse.samples->columns().begin(), meuse.samples->columns().end());
  for (auto& c : sample_cols) {
    for (size_t i = 0; i < 3; ++i) {
      if (c.name == "x") c.values[i] = lx + 10.0 * static_cast<double>(i);
      if (c.name == "y") c.values[i] = ly;
    }
  }
  const morvex::io::LoadedTable moved(meuse.samples->name(), std::move(sample_cols));
  const std::vector<morvex_table> tables = {moved.view(), lake_grid.view()};
  const std::string fast = run_bytes("sdo", kSdoParams, tables, {4, 0});
  DecodedResult d(fast);
  ASSERT_EQ(d->status, 0) << d->message_en;
  ASSERT_GE(d->n_logs, 1);
  // Meuse's own samples deep in the lake are off the grid too.
  EXPECT_NE(std::string(d->logs[0].text_en).find(" of 155 samples have no grid cell with a value "
                                                 "within 400 (records 1, 2, 3, "),
            std::string::npos)
      << d->logs[0].text_en;
  const morvex_table& vars = d->outputs[0].table;
  for (int32_t c = 0; c < vars.ncol; ++c) {
    for (int64_t t = 0; t < 3; ++t) EXPECT_TRUE(std::isnan(vars.cols[c].values[t])) << vars.cols[c].name << " " << t;
  }
  EXPECT_EQ(run_bytes("sdo", kSdoParams, tables, {1, 1}), fast);
}

TEST(SdoField, WarnsOfAllZeroVariables) {
  MeuseRd meuse;
  struct Case {
    const char* buffers;
    const char* en;
  };
  const Case cases[] = {
      {"[101,102,103,104,105]",
       "10 of 10 SDO variables are zero at every sample (dist_p_b101, dist_p_b102, dist_p_b103, dist_p_b104, "
       "dist_p_b105, dist_n_b101, dist_n_b102, dist_n_b103, dist_n_b104, dist_n_b105). Check that the buffer radii are in the coordinates' "
       "unit and that samples and grid overlap; otherwise the radius holds fewer than min_cells cells, or the "
       "threshold s is too strict."},
      {"[101,102,103,104]",
       "8 of 8 SDO variables are zero at every sample (dist_p_b101, dist_p_b102, dist_p_b103, dist_p_b104, "
       "dist_n_b101, dist_n_b102, dist_n_b103, dist_n_b104). Check that the buffer radii are in the coordinates' "
       "unit and that samples and grid overlap; otherwise the radius holds fewer than min_cells cells, or the "
       "threshold s is too strict."},
  };
  // Radii that hold a few cells at every sample, and more cells asked for.
  for (const Case& c : cases) {
    DecodedResult d(run_bytes("sdo",
                              R"({"samples":"samples","grid":"grid","covariates":["dist"],"min_cells":1000,)"
                              R"("buffers":)" + std::string(c.buffers) + "}",
                              meuse.views(), {2, 0}));
    ASSERT_EQ(d->status, 0) << d->message_en;
    // After the source of dist, which meuse holds as well, and the summary.
    ASSERT_EQ(d->n_logs, 3);
    EXPECT_EQ(d->logs[2].level, 1);
    EXPECT_STREQ(d->logs[2].text_en, c.en);
  }
  DecodedResult none(run_bytes("sdo", R"({"samples":"samples","grid":"grid","covariates":["dist"],"buffers":[400]})",
                               meuse.views(), {2, 0}));
  EXPECT_EQ(none->n_logs, 2);
}

// The trial's ten covariates of one value on the grid were ten lines giving
// one reason: one sentence names them with their count, a covariate left out
// for another reason keeps its own, in both languages.
TEST(SdField, CovariatesLeftOutForOneReasonAreNamedInOneSentence) {
  std::vector<double> gx, gy, z, w;
  for (int j = 0; j < 12; ++j)
    for (int i = 0; i < 12; ++i) {
      gx.push_back(10.0 * i);
      gy.push_back(10.0 * j);
      z.push_back(std::sin(0.7 * i) + std::cos(1.3 * j));
      w.push_back(i == 7 && j == 3 ? 2.0 : morvex::r::na_real());
    }
  std::vector<morvex::Column> columns;
  columns.push_back(morvex::make_numeric_column("x", gx));
  columns.push_back(morvex::make_numeric_column("y", gy));
  columns.push_back(morvex::make_numeric_column("z", z));
  std::string covariates = R"("z")", names, names_zh;
  for (int c = 1; c <= 10; ++c) {
    const std::string name = std::string("c0") + (c < 10 ? "0" : "") + std::to_string(c);
    columns.push_back(morvex::make_numeric_column(name, std::vector<double>(gx.size(), 5.0)));
    covariates += R"(,")" + name + R"(")";
    names += (names.empty() ? "" : ", ") + name;
    names_zh += (names_zh.empty() ? "" : "、") + name;
  }
  columns.push_back(morvex::make_numeric_column("w", w));
  covariates += R"(,"w")";
  const morvex::io::LoadedTable grid("grid", std::move(columns));
  std::vector<double> sx, sy;
  for (int k = 0; k < 20; ++k) {
    sx.push_back(3.0 + 5.0 * k);
    sy.push_back(4.0 + 4.0 * k);
  }
  const morvex::io::LoadedTable samples(
      "samples", {morvex::make_numeric_column("x", sx), morvex::make_numeric_column("y", sy)});
  const std::vector<std::string> expected_en = {
      "10 of 12 covariates were left out (" + names +
          "): each has the same value at all 144 grid cells that have one, and a covariate needs two different values "
          "to say anything. The later steps go without them.",
      "The covariate w was left out: it has a value at only 1 of the 144 grid cells, and a covariate needs two "
      "different values to say anything. The later steps go without it."};
  const std::vector<std::string> expected_zh = {
      "共 12 个协变量中，有 10 个已去掉（" + names_zh +
          "）：它们各自在全部 144 个有值的格元上取值相同，而协变量至少要有两个不同的值才有意义。后续步骤不再使用它们。",
      "协变量 w 已去掉：它在 144 个格元中只有 1 个有值，而协变量至少要有两个不同的值才有意义。后续步骤不再使用它。"};
  {
    DecodedResult d(run_bytes("sdo",
                              R"({"samples":"samples","grid":"grid","covariates":[)" + covariates +
                                  R"(],"buffers":[25]})",
                              {samples.view(), grid.view()}, {2, 0}));
    ASSERT_EQ(d->status, 0) << d->message_en;
    std::vector<std::string> en, zh;
    for (int32_t i = 0; i < d->n_logs; ++i) {
      const std::string text = d->logs[i].text_en;
      if (text.find(" left out") == std::string::npos || text.find("covariate") == std::string::npos) continue;
      EXPECT_EQ(d->logs[i].level, 1) << text;
      en.push_back(text);
      zh.emplace_back(d->logs[i].text_zh);
    }
    EXPECT_EQ(en, expected_en);
    EXPECT_EQ(zh, expected_zh);
  }
}

struct Refusal {
  const char* method;
  std::string params;
  int32_t status;
  std::string en, zh;
};

TEST(SdField, RefusesInTheStepsOrder) {
  MeuseRd rd;
  morvex::sd::testing::Meuse lonlat;
  const std::string base = R"("samples":"samples","grid":"grid","covariates":["dist"],"buffers":[0.2])";
  const Refusal cases[] = {
      {"sda", "{" + base + R"(,"s":2})", 1, "Unknown parameter 's'.", "未知参数“s”。"},
      {"sdo", "{" + base + R"(,"quantiles":[0.5]})", 1, "Unknown parameter 'quantiles'.", "未知参数“quantiles”。"},
      {"sda", "{" + base + R"(,"quantiles":[]})", 1, "Give at least one quantile.", "请至少给出一个分位数。"},
      {"sda", "{" + base + R"(,"quantiles":[0.5,1.5]})", 1, "Quantiles must lie between 0 and 1.",
       "分位数必须在 0 到 1 之间。"},
      {"sda", "{" + base + R"(,"quantiles":[0.5,0.50]})", 1, "The quantile 0.5 is given twice.", "分位数 0.5 重复了。"},
      {"sda", "{" + base + R"(,"quantiles":0.5})", 1, "Parameter 'quantiles' must be a list of numbers.",
       "参数 'quantiles' 必须是数字列表。"},
      {"sdo", "{" + base + R"(,"s":-1})", 1, "The threshold s must be zero or a positive number.",
       "阈值 s 必须是零或正数。"},
      {"sdo", "{" + base + R"(,"statistic":"mean"})", 1,
       "Parameter 'statistic' must be one of: zsum, rawsum, count (got 'mean').",
       "参数 'statistic' 必须是以下之一：zsum, rawsum, count（实际为 'mean'）。"},
      {"sdo", "{" + base + R"(,"min_cells":1000000001})", 1,
       "Parameter 'min_cells' must be between 0 and 1000000000 (got 1000000001).",
       "参数 'min_cells' 必须在 0 与 1000000000 之间（实际为 1000000001）。"},
      {"sdo", "{" + base + R"(,"min_cells":2.5})", 1, "Parameter 'min_cells' must be an integer.",
       "参数 'min_cells' 必须是整数。"},
  };
  for (const Refusal& c : cases) {
    DecodedResult d(run_bytes(c.method, c.params, c.method == std::string("sda") ? lonlat.views() : rd.views(), {2, 0}));
    EXPECT_EQ(d->status, c.status) << c.params;
    EXPECT_EQ(std::string(d->message_en), c.en) << c.params;
    EXPECT_EQ(std::string(d->message_zh), c.zh) << c.params;
    EXPECT_EQ(d->n_outputs, 0);
  }
  // Degrees: the samples first, then the grid.
  DecodedResult samples(run_bytes("sda", "{" + base + "}", rd.views(), {2, 0}));
  EXPECT_EQ(samples->status, 2);
  EXPECT_STREQ(samples->message_en,
               "Layer samples has coordinates that are not longitude/latitude in degrees (181072, 333611).");
  DecodedResult grid(run_bytes("sda", "{" + base + "}", {lonlat.samples->view(), rd.grid->view()}, {2, 0}));
  EXPECT_EQ(grid->status, 2);
  EXPECT_STREQ(grid->message_en,
               "Layer grid has coordinates that are not longitude/latitude in degrees (181180, 333740).");
  EXPECT_STREQ(grid->message_zh, "图层 grid 的坐标不是以度为单位的经纬度（181180, 333740）。");
}

TEST(SdField, RefusesANameClashBeforeGenerating) {
  morvex::io::LoadedTable samples("s", {morvex::make_numeric_column("x", {1}), morvex::make_numeric_column("y", {2})});
  morvex::io::LoadedTable grid("g", {morvex::make_numeric_column("x", {1}), morvex::make_numeric_column("y", {2}),
                                     morvex::make_numeric_column("a_b1t0.5", {1}), morvex::make_numeric_column("a", {1})});
  int reports = 0;
  auto count = [](void* user, double, const char*) -> int32_t {
    ++*static_cast<int*>(user);
    return 0;
  };
  const morvex_table tables[] = {samples.view(), grid.view()};
  const morvex_options options{1, 0};
  morvex_result* r = morvex::run_method(
      "sda", R"({"samples":"s","grid":"g","covariates":["a_b1t0.5","a"],"buffers":[1],"quantiles":[0.5]})", tables, 2,
      &options, count, &reports);
  EXPECT_EQ(r->status, 1);
  EXPECT_STREQ(r->message_en,
               "The name a_b1t0.5 would be given to two columns: a covariate and a variable. Rename the covariate.");
  EXPECT_EQ(reports, 0);
  morvex_free_result(r);
}

TEST(SdField, RefusesAFieldLargerThanTheMemoryAtOnce) {
  const int64_t n = 100000;
  std::vector<double> x(n), y(n);
  for (int64_t i = 0; i < n; ++i) {
    x[static_cast<size_t>(i)] = static_cast<double>(i % 300) * 0.001;
    y[static_cast<size_t>(i)] = static_cast<double>(i / 300) * 0.001;
  }
  morvex::io::LoadedTable samples("s", {morvex::make_numeric_column("x", x), morvex::make_numeric_column("y", y)});
  std::vector<morvex::Column> cells = {morvex::make_numeric_column("x", {0}), morvex::make_numeric_column("y", {0})};
  std::string covariates, radii, levels;
  for (int c = 0; c < 10; ++c) {
    cells.push_back(morvex::make_numeric_column("c" + std::to_string(c), {1}));
    covariates += (c ? ",\"c" : "\"c") + std::to_string(c) + "\"";
  }
  for (int b = 1; b <= 1000; ++b) radii += (b > 1 ? "," : "") + std::to_string(b);
  for (int q = 0; q < 100; ++q) levels += (q ? "," : "") + std::to_string(q / 100.0);
  morvex::io::LoadedTable grid("g", std::move(cells));
  const std::string params = R"({"samples":"s","grid":"g","covariates":[)" + covariates + R"(],"buffers":[)" + radii +
                             R"(],"quantiles":[)" + levels + "]}";
  DecodedResult d(run_bytes("sda", params, {samples.view(), grid.view()}, {2, 0}));
  EXPECT_EQ(d->status, 1);
  const std::string en = d->message_en, zh = d->message_zh;
  EXPECT_EQ(en.rfind("The field step would write 1000000 variables for 100000 samples (about 1600.0 GB), more than the ", 0), 0u) << en;
  EXPECT_NE(en.find(" GB of memory of this machine: choose fewer covariates, buffer radii or quantile levels."),
            std::string::npos) << en;
  EXPECT_EQ(zh.rfind("尺度一步将为 100000 个样本生成 1000000 个变量（约 1600.0 GB），超过本机 ", 0), 0u) << zh;
  EXPECT_NE(zh.find(" GB 内存：请减少协变量、缓冲半径或分位数。"), std::string::npos) << zh;
}

TEST(SdField, CancelledDuringGenerationReturnsNothing) {
  morvex::sd::testing::Meuse lonlat;
  MeuseRd rd;
  auto cancel = [](void*, double, const char*) -> int32_t { return 1; };
  for (const char* method : {"sda", "sdo"}) {
    for (int32_t mode : {0, 1}) {
      const auto views = method == std::string("sda") ? lonlat.views() : rd.views();
      const morvex_options options{2, mode};
      morvex_result* r = morvex::run_method(method, method == std::string("sda") ? kSdaParams.c_str() : kSdoParams.c_str(),
                                            views.data(), 2, &options, cancel, nullptr);
      EXPECT_EQ(r->status, 5) << method << mode;
      EXPECT_EQ(r->n_outputs, 0);
      morvex_free_result(r);
    }
  }
}

}  // namespace
