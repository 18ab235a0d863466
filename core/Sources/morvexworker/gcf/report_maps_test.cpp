// The GCF report's maps: the model comparison beside the prediction map, the
// SD prediction against the baseline, the selected-variable pages and the
// summary page. Goldens in testdata/report_goldens are compact JSON checked by
// hand against the member lists; the other cases read the documents back.
#include <gtest/gtest.h>

#include <cmath>
#include <cstdlib>
#include <deque>
#include <fstream>
#include <limits>
#include <sstream>
#include <string>
#include <vector>

#include "core/charts_layout.h"
#include "core/csv.h"
#include "core/outline_layers.h"
#include "gcf/report_blocks.h"
#include "gcf/report_catalog_table.h"
#include "gcf/report_cv.h"
#include "gcf/report_observed_predicted.h"
#include "gcf/report_prediction_baseline.h"
#include "gcf/report_prediction_map.h"
#include "gcf/report_selected_maps.h"
#include "gcf/report_summary_page.h"
#include "gcf/tables.h"

namespace morvex::gcf {
namespace {

const double kNaN = std::numeric_limits<double>::quiet_NaN();
const double kInf = std::numeric_limits<double>::infinity();
using S = std::vector<std::string>;
using D = std::vector<double>;

std::string golden_path(const std::string& name) {
  return KESTROW_SOURCE_DIR "/core/Sources/morvexworker/gcf/testdata/report_goldens/" + name + ".json";
}

void expect_golden(const std::string& name, const std::string& text) {
  if (std::getenv("KESTROW_WRITE_GOLDENS") != nullptr) {
    std::ofstream(golden_path(name), std::ios::binary) << text;
  }
  std::ifstream in(golden_path(name), std::ios::binary);
  std::stringstream s;
  s << in.rdbuf();
  EXPECT_EQ(text, s.str()) << name;
}

// The member at a dotted path ("panels.2.size.height"); null when absent.
Json at(const Json& root, const std::string& path) {
  Json cur = root;
  std::stringstream parts(path);
  std::string part;
  while (std::getline(parts, part, '.')) {
    if (cur.is_array()) {
      const size_t i = std::stoul(part);
      if (i >= cur.size()) return Json();
      cur = cur.items()[i];
    } else {
      const Json* m = cur.find(part);
      if (m == nullptr) return Json();
      cur = *m;
    }
  }
  return cur;
}

bool has(const Json& root, const std::string& path) {
  const size_t dot = path.rfind('.');
  const Json parent = dot == std::string::npos ? root : at(root, path.substr(0, dot));
  return parent.find(dot == std::string::npos ? path : path.substr(dot + 1)) != nullptr;
}

S keys(const Json& j) {
  S out;
  for (const auto& m : j.members()) out.push_back(m.first);
  return out;
}

// meuse_grid's cells with dist, part.a and part.b.
struct Grid {
  D x, y, dist, part_a, part_b;
};

const Grid& meuse_grid() {
  static const Grid grid = [] {
    io::LoadedTable t = io::read_csv_table(
        KESTROW_SOURCE_DIR "/core/Sources/morvexworker/gcf/testdata/meuse_grid.csv", "meuse_grid", {});
    Grid g;
    g.x = numeric_field(t.view(), "x");
    g.y = numeric_field(t.view(), "y");
    g.dist = numeric_field(t.view(), "dist");
    g.part_a = numeric_field(t.view(), "part.a");
    g.part_b = numeric_field(t.view(), "part.b");
    return g;
  }();
  return grid;
}

// The boundary input of a run: one table of WKT texts in ".geom".
class BoundaryInput {
 public:
  explicit BoundaryInput(std::vector<std::string> texts) : texts_(std::move(texts)) {
    for (const std::string& t : texts_) pointers_.push_back(t.c_str());
    column_ = morvex_column{".geom", MORVEX_COL_STRING, static_cast<int64_t>(pointers_.size()), nullptr, nullptr,
                            pointers_.data(), nullptr, 0};
    table_ = morvex_table{"bnd", &column_, 1, column_.n};
  }
  Inputs inputs() const { return Inputs(&table_, 1); }

 private:
  std::vector<std::string> texts_;
  std::vector<const char*> pointers_;
  morvex_column column_{};
  morvex_table table_{};
};

// Over 165 of meuse_grid's 3103 cells; its vertices keep clear of the cell
// centres (R: sp::point.in.polygon gives 165 inside and none on an edge).
const char* const kBoundary = "POLYGON ((179910 331510, 180310 331310, 180510 331910, 179910 331910, 179910 331510))";

charts::MapOutline meuse_outline() {
  const Grid& g = meuse_grid();
  const BoundaryInput boundary({kBoundary});
  Context ctx(1, 0, nullptr);
  auto o = charts::cell_outline(Params::parse(R"({"boundary":"bnd"})"), boundary.inputs(), g.x, g.y, ctx, nullptr);
  EXPECT_TRUE(o.has_value());
  return o ? *o : charts::MapOutline{};
}

CVPartition part(const char* name, double base, double base_sd, double model, double model_sd) {
  CVPartition p;
  p.partition = name;
  p.r2_base = base;
  p.r2_base_sd = base_sd;
  p.r2_model = model;
  p.r2_model_sd = model_sd;
  p.r2_imp = 100 * (model - base) / base;
  return p;
}

CVResult cv_of(std::vector<CVPartition> partitions) {
  CVResult cv;
  for (const CVPartition& p : partitions) {
    cv.partition_names.push_back(p.partition);
    cv.oof_model.push_back({1.5, 2.5, 2.0, 4.0});
  }
  cv.partitions = std::move(partitions);
  return cv;
}

const std::string kMetres = "metres";
const std::string kNoUnit;

// Twelve cells of a 4 x 3 lattice 10 apart.
struct SmallGrid {
  D x, y, v;
  SmallGrid() {
    for (int j = 0; j < 3; ++j) {
      for (int i = 0; i < 4; ++i) {
        x.push_back(10.0 * i);
        y.push_back(10.0 * j);
        v.push_back(i + 4.0 * j);
      }
    }
  }
};

TEST(GcfModelComparison, PanelsKeyAndRange) {
  const SmallGrid g;
  struct Case {
    std::vector<CVPartition> partitions;
    S ids;
    int panel_columns;
    bool panel_key;
  };
  const std::vector<Case> cases = {
      {{part("spatial", 0.5, 0.1, 0.6, 0.05), part("random", 0.55, 0.02, 0.7, 0.03)},
       {"gcf-cv-spatial", "gcf-cv-random", "gcf-prediction-map"},
       2,
       true},
      {{part("spatial", 0.5, 0.1, 0.6, 0.05)}, {"gcf-cv-spatial", "gcf-prediction-map"}, 2, false},
      {{}, {"gcf-prediction-map"}, 1, false},
  };
  for (const Case& c : cases) {
    const Json chart =
        Json::parse(report_model_comparison(cv_of(c.partitions), g.x, g.y, g.v, "zinc", nullptr, kMetres));
    SCOPED_TRACE(c.ids.size());
    EXPECT_EQ(at(chart, "id").text, "gcf-cv-map");
    EXPECT_EQ(at(chart, "panelColumns").number, c.panel_columns);
    S ids;
    for (const Json& p : at(chart, "panels").items()) ids.push_back(at(p, "id").text);
    EXPECT_EQ(ids, c.ids);
    const Json map = at(chart, "panels." + std::to_string(ids.size() - 1));
    EXPECT_EQ(at(map, "map.units").text, "metres");
    EXPECT_EQ(has(map, "map.northArrow"), !c.panel_key);
    EXPECT_EQ(has(map, "map.scaleBar"), !c.panel_key);
    EXPECT_EQ(has(chart, "panelKey"), c.panel_key);
    if (c.panel_key) {
      EXPECT_EQ(at(chart, "panelKey").dump(), R"({"northArrow":true,"scaleBar":true,"panels":[2]})");
    }
    EXPECT_EQ(at(chart, "data.columns").dump(), "[]");
  }

  // lo = 0, hi = 0.5 + 0.25; top = max(0.75 + 0.12 * 0.75, 1.2 * 0.75) = 0.9, bottom = -0.04 * 0.9;
  // a NaN deviation counts as 0 and is written as null.
  const Json two = Json::parse(report_model_comparison(
      cv_of({part("spatial", 0.5, 0.25, 0.6, kNaN), part("block", 0.55, 0.02, 0.7, 0.03)}), g.x, g.y, g.v, "zinc",
      nullptr, kNoUnit));
  for (const char* panel : {"panels.0", "panels.1"}) {
    EXPECT_DOUBLE_EQ(at(two, std::string(panel) + ".y.max").number, 0.9);
    EXPECT_DOUBLE_EQ(at(two, std::string(panel) + ".y.min").number, -0.036);
  }
  EXPECT_EQ(at(two, "panels.0.title.en").text, "Spatial-block folds");
  EXPECT_EQ(at(two, "panels.1.title").dump(), R"({"en":"Random folds","zh":"随机折"})");
  EXPECT_EQ(at(two, "panels.1.id").text, "gcf-cv-block");
  EXPECT_EQ(at(two, "panels.0.data.columns.2.numbers").dump(), "[0.25,null]");
  // Without a unit the map has no frame, whatever the panel key says.
  EXPECT_FALSE(has(two, "panels.2.map"));

  // A negative mean widens the range downwards: lo = -0.2 - 0.1, hi = 0.4.
  const Json negative = Json::parse(report_model_comparison(cv_of({part("spatial", -0.2, 0.1, 0.4, 0)}), g.x, g.y,
                                                            g.v, "zinc", nullptr, kNoUnit));
  const double top = std::max(0.4 + 0.12 * 0.7, 1.2 * 0.4);
  EXPECT_DOUBLE_EQ(at(negative, "panels.0.y.max").number, top);
  EXPECT_DOUBLE_EQ(at(negative, "panels.0.y.min").number, -0.3 - 0.04 * (top + 0.3));

  // Zero means with no spread, or non-finite means whatever their deviations.
  for (const D& cell : {D{0, 0, 0, kNaN}, D{kNaN, 0.3, kInf, 0.2}}) {
    const Json flat = Json::parse(report_model_comparison(cv_of({part("spatial", cell[0], cell[1], cell[2], cell[3])}),
                                                          g.x, g.y, g.v, "zinc", nullptr, kNoUnit));
    EXPECT_EQ(at(flat, "panels.0.y.max").number, 1);
    EXPECT_DOUBLE_EQ(at(flat, "panels.0.y.min").number, -0.04);
  }
}

TEST(GcfModelComparison, MapKeepsOnlyInsideCells) {
  const SmallGrid g;
  charts::MapOutline bare;  // no path, no polygons: only the filter applies
  bare.inside = {1, 1, 0, 0, 1, 1, 0, 0, 0, 0, 0, 1};
  bare.inside_count = 5;
  const Json map = prediction_map(g.x, g.y, g.v, "zinc", &bare, kMetres, true);
  EXPECT_EQ(at(map, "data.columns.2.numbers").dump(), "[0,1,4,5,11]");
  EXPECT_EQ(at(map, "data.columns.0.numbers").dump(), "[0,10,0,10,30]");
  EXPECT_EQ(at(map, "series").dump(), R"([{"mark":"tile","x":"x","y":"y","fill":"value"}])");
  EXPECT_EQ(at(map, "fillScale").dump(),
            R"({"palette":{"name":"YlOrRd"},"title":{"en":"Predicted zinc","zh":"zinc 预测值"}})");
  EXPECT_EQ(at(map, "map").dump(), R"({"bare":true,"units":"metres","northArrow":true,"scaleBar":true})");
  const Json chart = Json::parse(report_model_comparison(cv_of({}), g.x, g.y, g.v, "zinc", &bare, kNoUnit));
  EXPECT_EQ(at(chart, "data.columns").dump(), "[]");

  charts::MapOutline full = bare;
  full.path = "0 0,15 0,15 15,0 15";
  full.cell_paths.assign(12, std::string("0 0,1 0,1 1"));
  const Json drawn = prediction_map(g.x, g.y, g.v, "zinc", &full, kNoUnit, true);
  EXPECT_EQ(at(drawn, "series").dump(),
            R"([{"mark":"polygon","rings":"units","fill":"value"},{"mark":"polygon","rings":"outline","outline":true}])");
  EXPECT_FALSE(has(drawn, "map"));
}

TEST(GcfModelComparison, MeuseGridGolden) {
  const Grid& g = meuse_grid();
  const charts::MapOutline outline = meuse_outline();
  ASSERT_EQ(outline.inside_count, 165u);
  D predicted;
  for (size_t i = 0; i < g.x.size(); ++i) predicted.push_back(std::round(1000 * (5.5 - 2 * g.dist[i])) / 1000);
  const CVResult cv = cv_of({part("spatial", 0.52, 0.08, 0.61, 0.07), part("random", 0.58, 0.05, 0.66, kNaN)});
  const std::string text = report_model_comparison(cv, g.x, g.y, predicted, "log_zinc", &outline, kMetres);
  expect_golden("meuse_prediction_plot", text);
  const Json chart = Json::parse(text);
  EXPECT_EQ(at(chart, "panels.2.data.columns.0.numbers").size(), 165u);
  EXPECT_EQ(at(chart, "data.columns.0.name").text, "outline");
}

TEST(GcfPredictionVsBaseline, SharedRangeAndSize) {
  const SmallGrid g;
  const ReportLabels sda{"SDA", "sda", "X + SDA", true};
  const ReportLabels sdo{"SDO", "sdo", "X + SDO", true};
  auto figure = [&](const D& model, const D& base, const ReportLabels& labels, bool lonlat,
                    const charts::MapOutline* outline, const std::string& unit) {
    return Json::parse(report_prediction_vs_baseline(g.x, g.y, model, base, "zinc", labels, lonlat, outline, unit));
  };
  const D none(12, kNaN), equal(12, 3.0);
  for (const auto& [model, base] : {std::pair{none, none}, std::pair{equal, equal}, std::pair{equal, none}}) {
    const Json f = figure(model, base, sda, true, nullptr, kNoUnit);
    for (const char* p : {"panels.0", "panels.1"}) {
      EXPECT_FALSE(has(f, std::string(p) + ".fillScale.min"));
      EXPECT_FALSE(has(f, std::string(p) + ".fillScale.max"));
    }
  }

  // 40 is only in the baseline and -1 only in the model: both maps run from -1 to 40.
  D model = g.v, base = g.v;
  model[3] = -1;
  model[5] = kInf;
  base[7] = 40;
  base[8] = kNaN;
  const Json f = figure(model, base, sda, true, nullptr, kNoUnit);
  EXPECT_EQ(at(f, "id").text, "sda-prediction");
  EXPECT_EQ(at(f, "title").dump(), R"({"en":"Prediction of zinc: SDA and baseline","zh":"zinc 的预测:SDA 与基线"})");
  EXPECT_EQ(at(f, "panelColumns").number, 2);
  EXPECT_EQ(at(f, "panels.0.id").text, "sda-prediction-model");
  EXPECT_EQ(at(f, "panels.0.title").dump(), R"j({"en":"SDA prediction (X + SDA)","zh":"SDA 预测(X + SDA)"})j");
  EXPECT_EQ(at(f, "panels.1.id").text, "sda-prediction-base");
  EXPECT_EQ(at(f, "panels.1.title").dump(), R"j({"en":"Baseline prediction (X)","zh":"基线预测(X)"})j");
  for (const char* p : {"panels.0", "panels.1"}) {
    EXPECT_EQ(at(f, std::string(p) + ".fillScale.min").number, -1);
    EXPECT_EQ(at(f, std::string(p) + ".fillScale.max").number, 40);
    EXPECT_EQ(at(f, std::string(p) + ".x.title").dump(), R"({"en":"Longitude","zh":"经度"})");
    EXPECT_EQ(at(f, std::string(p) + ".y.title").dump(), R"({"en":"Latitude","zh":"纬度"})");
    EXPECT_EQ(at(f, std::string(p) + ".size").dump(), R"({"width":90,"height":80})");
    EXPECT_FALSE(has(f, std::string(p) + ".map"));
  }
  EXPECT_EQ(at(f, "panels.0.data.columns.2.numbers.5").dump(), "null");

  // Kept cells: the bottom row and the left column, 4 wide and 2 high
  // (aspect 10/30, limited to no less than 0.15).
  charts::MapOutline outline;
  outline.inside = {1, 1, 1, 1, 1, 0, 0, 0, 0, 0, 0, 0};
  outline.inside_count = 5;
  outline.path = "0 0,40 0,40 15,0 15";
  const Json kept = figure(g.v, g.v, sdo, false, &outline, kMetres);
  EXPECT_EQ(at(kept, "id").text, "sdo-prediction");
  const double height = charts::bare_map_height(81, charts::aspect_ratio(D{0, 10, 20, 30, 0}, D{0, 0, 0, 0, 10}));
  for (const char* p : {"panels.0", "panels.1"}) {
    EXPECT_EQ(at(kept, std::string(p) + ".size.width").number, 106);
    EXPECT_EQ(at(kept, std::string(p) + ".size.height").number, height);
    EXPECT_EQ(keys(at(kept, p))[4], "size");
    EXPECT_EQ(at(kept, std::string(p) + ".x.title").dump(), R"({"en":"X coordinate","zh":"X 坐标"})");
    EXPECT_EQ(at(kept, std::string(p) + ".data.columns.0.numbers").dump(), "[0,10,20,30,0]");
    EXPECT_EQ(at(kept, std::string(p) + ".series.1.rings").text, "outline");
    // The range is taken over every cell, inside or not.
    EXPECT_EQ(at(kept, std::string(p) + ".fillScale.max").number, 11);
  }
  EXPECT_FALSE(has(kept, "panels.0.map.northArrow"));
  EXPECT_TRUE(has(kept, "panels.1.map.northArrow"));
  EXPECT_EQ(at(kept, "data.columns.0.name").text, "outline");
}

}  // namespace
}  // namespace morvex::gcf
