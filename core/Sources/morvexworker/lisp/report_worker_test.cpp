// The LISP report through the real worker: the five documents of the meuse
// run against goldens and the report's own figures, and the polygons and
// outline of the North Carolina counties (testdata/nc_counties.sh).
#include <gtest/gtest.h>
#include "core/golden_testing.h"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "core/column.h"
#include "core/context.h"
#include "core/csv.h"
#include "core/inputs.h"
#include "core/json.h"
#include "core/loaded_table.h"
#include "core/morvex.h"
#include "core/worker_process_testing.h"
#include "dsi/meuse_fixture.h"
#include "lisp/lisp_run_fixture.h"
#include "lisp/runner.h"

namespace morvex::methods::lisp {
namespace {

namespace mf = dsi::meuse_fixture;
namespace rf = lisp_run_fixture;
using Decoded = morvex::testing::DecodedResult;

const std::string kTestdata = std::string(KESTROW_SOURCE_DIR) + "/core/Sources/morvexworker/lisp/testdata/";

// The text against a committed file of testdata; with KESTROW_WRITE_GOLDENS set
// the file is written instead (review the difference before committing).
::testing::AssertionResult matches_golden(const std::string& text, const std::string& name) {
  return morvex::testing::matches_golden_file(text, kTestdata + name);
}

const Json& at(const Json& j, std::string_view key) {
  const Json* v = j.find(key);
  EXPECT_NE(v, nullptr) << key;
  static const Json none;
  return v != nullptr ? *v : none;
}

std::string en(const Json& label) { return at(label, "en").text; }
std::string zh(const Json& label) { return at(label, "zh").text; }

io::LoadedTable meuse_table() {
  std::vector<Column> cols;
  cols.push_back(make_numeric_column("lon", mf::kLon));
  cols.push_back(make_numeric_column("lat", mf::kLat));
  cols.push_back(make_numeric_column("zinc", mf::kZinc));
  cols.push_back(make_numeric_column("dist", mf::kDist));
  cols.push_back(make_numeric_column("elev", mf::kElev));
  cols.push_back(make_numeric_column("om", mf::kOm));
  return io::LoadedTable("meuse", std::move(cols));
}

std::string by_hand() {
  char buf[64];
  std::snprintf(buf, sizeof buf, "%.17g", rf::kKappa);
  return std::string(R"({"lon":"lon","lat":"lat","y":"zinc","x":["dist","elev","om"],)") +
         R"("variogram_fit":"calculator","kappa_km":)" + buf + "}";
}

Decoded run(const std::string& params, const std::vector<morvex_table>& tables, morvex_options options = {2, 0}) {
  const morvex::testing::WorkerRun r = morvex::testing::run_request("lisp", params, tables, options);
  EXPECT_EQ(r.exit_code, 0) << r.err;
  return Decoded(r.result);
}

TEST(LispReportWorker, MeuseDocuments) {
  const io::LoadedTable t = meuse_table();
  const Decoded d = run(by_hand(), {t.view()});
  ASSERT_EQ(d->status, 0) << (d->message_en ? d->message_en : "");
  ASSERT_EQ(d->n_charts, 5);
  const char* entries[] = {"qmaps", "omega0maps", "pairmaps", "variogram_plot", "localpower"};
  const char* documents[] = {"lisp-qmaps", "lisp-omega0maps", "lisp-pairmaps", "lisp-variogram", "lisp-localpower"};
  std::vector<Json> docs;
  for (int k = 0; k < 5; ++k) {
    EXPECT_STREQ(d->charts[k].id, entries[k]);
    EXPECT_TRUE(matches_golden(d->charts[k].json, std::string("meuse_") + entries[k] + ".json"));
    docs.push_back(Json::parse(d->charts[k].json));
    EXPECT_EQ(at(docs[k], "id").text, documents[k]);
  }

  // The report's own figures: two pairs in two columns; the three variables in
  // three, as two columns of maps in degrees at latitude 51 would stand taller
  // than an A3 page.
  double lon_lo = 1e9, lon_hi = -1e9, lat_lo = 1e9, lat_hi = -1e9;
  for (size_t i = 0; i < mf::kLon.size(); ++i) {
    if (std::isnan(mf::kOm[i])) continue;
    lon_lo = std::min(lon_lo, mf::kLon[i]);
    lon_hi = std::max(lon_hi, mf::kLon[i]);
    lat_lo = std::min(lat_lo, mf::kLat[i]);
    lat_hi = std::max(lat_hi, mf::kLat[i]);
  }
  const double aspect = std::clamp((lat_hi - lat_lo) / (lon_hi - lon_lo), 0.15, 1.5);
  struct Figure {
    size_t doc;
    double columns, width, height;
  };
  for (const Figure& f : std::vector<Figure>{{0, 3, 125, (160.0 / 3 - 3) * aspect + 11},
                                            {2, 2, 125, 77 * aspect + 11},
                                            {1, 2, 95, std::max(62 * aspect + 11, 34.0)}}) {
    SCOPED_TRACE(f.doc);
    EXPECT_EQ(at(docs[f.doc], "panelColumns").number, f.columns);
    for (const Json& map : at(docs[f.doc], "panels").items()) {
      EXPECT_EQ(at(at(map, "size"), "width").number, f.width);
      EXPECT_NEAR(at(at(map, "size"), "height").number, f.height, 1e-12);
      EXPECT_EQ(at(at(map, "map"), "units").text, "degrees");
    }
  }
  EXPECT_EQ(at(docs[0], "panels").size(), 6u);
  EXPECT_EQ(at(docs[2], "panels").size(), 4u);
  EXPECT_EQ(en(at(docs[0], "caption")),
            "Quintile classes shared by all variables, so one may fill few classes. p changes if a constant "
            "is added to y, q does not (see the guide).");
  EXPECT_EQ(zh(at(docs[2], "caption")),
            "五分位分级由所有变量对共用；ω0 的地图使用自己的分级。y 加一个常数时 p 会变化，q 不变（见指南）。");
  EXPECT_EQ(en(at(docs[1], "caption")),
            "ω0 has its own quintile classes, from its own values. ω0’s zones are grown from y itself, so its p "
            "values are far too small: the p map is no test of significance. p also changes if a constant is added "
            "to y, q does not (see the guide).");
  EXPECT_EQ(en(at(docs[3], "caption")), "Grid-search fit; a = 3 × range parameter; κ set by hand.");
  EXPECT_EQ(en(at(docs[4], "caption")),
            "ω0: all variables (regression-tree zones); ω1: dist \u2229 om; ω2: dist \u2229 elev.");
  EXPECT_EQ(zh(at(docs[4], "caption")), "ω0：全部变量（回归树分区）；ω1：dist \u2229 om；ω2：dist \u2229 elev。");
  EXPECT_EQ(en(at(at(docs[2], "panels").items()[0], "title")), "ω1: dist \u2229 om");
  // In three columns "p value of local q: om" is wider than a title may be: the
  // p maps drop the name, which the q map above each of them carries.
  EXPECT_EQ(en(at(at(docs[0], "panels").items()[4], "title")), "Local q: om");
  EXPECT_EQ(en(at(at(docs[0], "panels").items()[5], "title")), "p value of local q");
}

// A kappa from the fit is one figure in every text: the log's summary, the
// semivariogram chart's label and the range beside it read alike (the chart
// gave "2.58 km" where the log and report gave "2.6 km").
TEST(LispReportWorker, AFittedKappaReadsAlikeInTheLogAndTheChart) {
  const io::LoadedTable t = meuse_table();
  const Decoded d = run(R"({"lon":"lon","lat":"lat","y":"zinc","x":["dist","elev"]})", {t.view()});
  ASSERT_EQ(d->status, 0) << (d->message_en ? d->message_en : "");
  std::string summary;
  for (int32_t k = 0; k < d->n_logs; ++k)
    if (std::strncmp(d->logs[k].text_en, "LISP: ", 6) == 0) summary = d->logs[k].text_en;
  const std::size_t at_kappa = summary.find("kappa = ");
  ASSERT_NE(at_kappa, std::string::npos) << summary;
  const std::string kappa = summary.substr(at_kappa + 8, summary.find(" km", at_kappa) + 3 - at_kappa - 8);
  const std::size_t at_range = summary.find("range of ");
  ASSERT_NE(at_range, std::string::npos) << summary;
  const std::string range = summary.substr(at_range + 9, summary.find(" km", at_range) + 3 - at_range - 9);
  // Two decimals, as a fitted figure is printed wherever it is.
  for (const std::string& text : {kappa, range}) {
    ASSERT_GT(text.size(), 6u) << text;
    EXPECT_EQ(text.find('.'), text.size() - 6) << text;
  }
  std::string chart;
  for (int32_t k = 0; k < d->n_charts; ++k)
    if (std::strcmp(d->charts[k].id, "variogram_plot") == 0) chart = d->charts[k].json;
  EXPECT_NE(chart.find("\"κ = " + kappa + "\""), std::string::npos) << kappa << "\n" << chart.substr(0, 3000);
  EXPECT_NE(chart.find("\"a = " + range + "\""), std::string::npos) << range;
}

io::LoadedTable nc_table(const std::string& file, const std::string& name) {
  io::CsvColumnKinds kinds;
  kinds.text_columns = {".geom", "name"};
  return io::read_csv_table(kTestdata + file, name, kinds);
}

const std::string kNc =
    R"({"lon":"lon","lat":"lat","y":"sid74","x":["bir74","nwbir74"],"kappa_km":120,"boundary":"boundary"})";

TEST(LispReportWorker, NcCountiesDrawTheirPolygonsAndOutline) {
  const io::LoadedTable counties = nc_table("nc_counties.csv", "layer");
  const io::LoadedTable boundary = nc_table("nc_boundary.csv", "boundary");
  const Decoded d = run(kNc, {counties.view(), boundary.view()});
  ASSERT_EQ(d->status, 0) << (d->message_en ? d->message_en : "");
  ASSERT_EQ(d->n_charts, 5);
  for (int k : {0, 1, 2}) {
    SCOPED_TRACE(k);
    const Json doc = Json::parse(d->charts[k].json);
    const auto& columns = at(at(doc, "data"), "columns").items();
    ASSERT_EQ(columns.size(), 2u);
    EXPECT_EQ(at(columns[0], "name").text, "rings");
    ASSERT_EQ(at(columns[0], "strings").size(), 100u);
    for (const Json& path : at(columns[0], "strings").items()) EXPECT_TRUE(path.is_string());
    EXPECT_EQ(at(columns[1], "name").text, "boundary");
    for (const Json& map : at(doc, "panels").items()) {
      const auto& series = at(map, "series").items();
      ASSERT_EQ(series.size(), 2u);
      EXPECT_EQ(at(series[0], "rings").text, "rings");
      EXPECT_EQ(at(series[1], "rings").text, "boundary");
      EXPECT_TRUE(at(series[1], "outline").boolean);
    }
  }
  // The charts do not depend on the thread count.
  const Decoded eight = run(kNc, {counties.view(), boundary.view()}, {8, 0});
  ASSERT_EQ(eight->n_charts, 5);
  for (int k = 0; k < 5; ++k) EXPECT_STREQ(eight->charts[k].json, d->charts[k].json);
}

// The counties with their ".geom" texts changed row by row.
std::vector<std::optional<std::string>> polygons_of(const std::vector<std::optional<std::string>>& geom,
                                                    Context& ctx, std::vector<LogEntry>& logs) {
  std::vector<Column> cols;
  const size_t n = geom.size();
  cols.push_back(make_string_column(".geom", geom));
  cols.push_back(make_numeric_column("v", std::vector<double>(n, 1.0)));
  io::LoadedTable table("layer", std::move(cols));
  const morvex_table view = table.view();
  PreparedData d;
  d.table = &view;
  d.n = static_cast<int64_t>(n);
  for (size_t i = 0; i < n; ++i) d.rows.push_back(static_cast<int64_t>(i));
  std::vector<std::optional<std::string>> out = point_polygons(d, ctx);
  logs = ctx.take_logs();
  return out;
}

TEST(LispReportWorker, WhichLayersDrawPolygons) {
  const io::LoadedTable counties = nc_table("nc_counties.csv", "layer");
  const morvex_table view = counties.view();
  std::vector<std::optional<std::string>> geom;
  for (const char* text : as_text(get_field(view, ".geom"))) geom.emplace_back(text);
  Context ctx(1, 0, nullptr);
  std::vector<LogEntry> logs;

  EXPECT_EQ(polygons_of(geom, ctx, logs).size(), 100u);
  // The first polygon in row 40: all rows are parsed, the empty ones have no path.
  std::vector<std::optional<std::string>> late = geom;
  for (size_t i = 0; i < 39; ++i) late[i].reset();
  const auto parsed = polygons_of(late, ctx, logs);
  ASSERT_EQ(parsed.size(), 100u);
  EXPECT_FALSE(parsed[0].has_value());
  EXPECT_TRUE(parsed[39].has_value());
  // Lower case is not a polygon text; points are not parsed at all.
  std::vector<std::optional<std::string>> lower = geom;
  for (auto& text : lower) text->replace(0, 12, "multipolygon");
  EXPECT_TRUE(polygons_of(lower, ctx, logs).empty());
  EXPECT_TRUE(polygons_of(std::vector<std::optional<std::string>>(30, std::string("POINT (1 2)")), ctx, logs).empty());
  EXPECT_TRUE(logs.empty());
  // Past 100,000 units the maps draw points, with one note.
  const auto many = polygons_of(
      std::vector<std::optional<std::string>>(100001, std::string("POLYGON ((0 0,1 0,1 1,0 0))")), ctx, logs);
  EXPECT_TRUE(many.empty());
  ASSERT_EQ(logs.size(), 1u);
  EXPECT_EQ(logs[0].en, "The maps draw points, not the polygons (more than 100000 units or 500000 vertices).");
  EXPECT_EQ(logs[0].zh, "地图以点绘制而非面（超过 100000 个单元或 500000 个顶点）。");
}

}  // namespace
}  // namespace morvex::methods::lisp
