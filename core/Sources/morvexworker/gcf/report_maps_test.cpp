// The GCF report's maps: the model comparison beside the prediction map, the
// SD prediction against the baseline, the selected-variable pages and the
// summary page. Goldens in testdata/report_goldens are compact JSON checked by
// hand against the member lists; the other cases read the documents back.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <tuple>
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

// The directory macro has to be a string literal, since it is joined to the path at compile time.
std::string golden_path(const std::string& name) {
  return KESTROW_SOURCE_DIR "/core/Sources/morvexworker/gcf/testdata/report_goldens/" + name + ".json";
}

// With the variable set, to whatever value, the golden is written first and then compared with
// itself, so such a run checks only that the file could be written. Without it a missing golden
// reads as empty text and the comparison fails.
void expect_golden(const std::string& name, const std::string& text) {
  if (std::getenv("KESTROW_WRITE_GOLDENS") != nullptr) {
    // The stream is a temporary, closed at the end of this statement, so the text is on file
    // before it is read back below.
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
  // Each part is an index while the current value is an array and a member name otherwise. In an
  // array a part that is not a number makes std::stoul throw, and a member with a dot in its own
  // name cannot be reached.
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

// Tells a member that is absent from one that is null, which at cannot, as it returns null for
// both. For "panels.0.fillScale.min" it fetches panels.0.fillScale and looks for min there, so the
// last part must be a member name and not an array index.
bool has(const Json& root, const std::string& path) {
  const size_t dot = path.rfind('.');
  const Json parent = dot == std::string::npos ? root : at(root, path.substr(0, dot));
  return parent.find(dot == std::string::npos ? path : path.substr(dot + 1)) != nullptr;
}

// The names in their stored order, so that comparing them also checks the order in which the
// members are written.
S keys(const Json& j) {
  S out;
  for (const auto& m : j.members()) out.push_back(m.first);
  return out;
}

// meuse_grid's cells with dist, part.a and part.b.
struct Grid {
  // Parallel columns: entry i of each belongs to cell i.
  D x, y, dist, part_a, part_b;
};

const Grid& meuse_grid() {
  // Read from the CSV on the first call and shared by the later ones, so the tests must treat it
  // as read-only; the const reference sees to that.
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
  // The table points to column_, the column to pointers_, and those to the characters in texts_.
  // The object must therefore stay where it was built: a copy would still point into the first
  // one.
  explicit BoundaryInput(std::vector<std::string> texts) : texts_(std::move(texts)) {
    // The pointers are taken from the member and not from the parameter, which has been moved from
    // by now. texts_ must not change after this, or they would dangle.
    for (const std::string& t : texts_) pointers_.push_back(t.c_str());
    column_ = morvex_column{".geom", MORVEX_COL_STRING, static_cast<int64_t>(pointers_.size()), nullptr, nullptr,
                            pointers_.data(), nullptr, 0};
    table_ = morvex_table{"bnd", &column_, 1, column_.n};
  }
  // The Inputs is handed the address of table_, so keep this object alive for as long as the
  // result is used.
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
  // EXPECT and not ASSERT, as GoogleTest's ASSERT macros return without a value and do not compile
  // in a function that returns one. On failure the empty outline goes back, and callers that
  // assert 165 inside cells stop there.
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
  // The gain in percent of the baseline: 0.5 to 0.6 gives 20. A NaN or zero baseline gives a
  // figure that is not finite.
  p.r2_imp = 100 * (model - base) / base;
  return p;
}

CVResult cv_of(std::vector<CVPartition> partitions) {
  CVResult cv;
  for (const CVPartition& p : partitions) {
    cv.partition_names.push_back(p.partition);
    // Each partition gets the same four out-of-fold values, one for each of the four observations
    // that summary passes.
    cv.oof_model.push_back({1.5, 2.5, 2.0, 4.0});
  }
  // Moved only now, because the loop above still reads the parameter.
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
        // The value of a cell is its own index, 0 to 11, so a list of values in an expectation can
        // be read as the list of cells that were kept.
        v.push_back(i + 4.0 * j);
      }
    }
  }
};

TEST(GcfModelComparison, PanelsKeyAndRange) {
  const SmallGrid g;
  // The panel ids expected in order, the map last, then the number of columns and whether the
  // north arrow and scale bar move out of the map into a key shared by the figure.
  struct Case {
    std::vector<CVPartition> partitions;
    S ids;
    int panel_columns;
    bool panel_key;
  };
  // Three panels in two columns leave a free place for the key. Two panels fill their row and one
  // has a single column, so there the marks stay in the map.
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
    // The marks belong either to the map or to the key; finding them in both places, or in
    // neither, is an error.
    EXPECT_EQ(has(map, "map.northArrow"), !c.panel_key);
    EXPECT_EQ(has(map, "map.scaleBar"), !c.panel_key);
    EXPECT_EQ(has(chart, "panelKey"), c.panel_key);
    if (c.panel_key) {
      // Panel 2 is the map, the one panel the arrow and the bar speak for.
      EXPECT_EQ(at(chart, "panelKey").dump(), R"({"northArrow":true,"scaleBar":true,"panels":[2]})");
    }
    EXPECT_EQ(at(chart, "data.columns").dump(), "[]");
  }

  // lo = 0, hi = 0.5 + 0.25; top = max(0.75 + 0.12 * 0.75, 1.2 * 0.75) = 0.9, bottom = -0.04 * 0.9;
  // a NaN deviation counts as 0 and is written as null.
  const Json two = Json::parse(report_model_comparison(
      cv_of({part("spatial", 0.5, 0.25, 0.6, kNaN), part("block", 0.55, 0.02, 0.7, 0.03)}), g.x, g.y, g.v, "zinc",
      nullptr, kNoUnit));
  // Both panels must carry the same ends. The second one's own highest point is 0.7 + 0.03 = 0.73,
  // so a range taken panel by panel would differ from the 0.9 that comes from 0.75.
  for (const char* panel : {"panels.0", "panels.1"}) {
    EXPECT_DOUBLE_EQ(at(two, std::string(panel) + ".y.max").number, 0.9);
    EXPECT_DOUBLE_EQ(at(two, std::string(panel) + ".y.min").number, -0.036);
  }
  EXPECT_EQ(at(two, "panels.0.title.en").text, "Spatial-block folds");
  EXPECT_EQ(at(two, "panels.1.title").dump(), R"({"en":"Random folds","zh":"随机折"})");
  // The id keeps the partition's own name, while the title of "block" is the one for random folds.
  EXPECT_EQ(at(two, "panels.1.id").text, "gcf-cv-block");
  EXPECT_EQ(at(two, "panels.0.data.columns.2.numbers").dump(), "[0.25,null]");
  // Without a unit the map has no frame, whatever the panel key says.
  EXPECT_FALSE(has(two, "panels.2.map"));

  // A negative mean widens the range downwards: lo = -0.2 - 0.1, hi = 0.4.
  const Json negative = Json::parse(report_model_comparison(cv_of({part("spatial", -0.2, 0.1, 0.4, 0)}), g.x, g.y,
                                                            g.v, "zinc", nullptr, kNoUnit));
  // Here the first term wins: hi - lo is 0.7, which gives 0.484 against 0.48. The bottom is then
  // -0.3 - 0.04 * 0.784 = -0.33136. With lo at 0 the second term would be the larger one.
  const double top = std::max(0.4 + 0.12 * 0.7, 1.2 * 0.4);
  EXPECT_DOUBLE_EQ(at(negative, "panels.0.y.max").number, top);
  EXPECT_DOUBLE_EQ(at(negative, "panels.0.y.min").number, -0.3 - 0.04 * (top + 0.3));

  // Zero means with no spread, or non-finite means whatever their deviations.
  for (const D& cell : {D{0, 0, 0, kNaN}, D{kNaN, 0.3, kInf, 0.2}}) {
    const Json flat = Json::parse(report_model_comparison(cv_of({part("spatial", cell[0], cell[1], cell[2], cell[3])}),
                                                          g.x, g.y, g.v, "zinc", nullptr, kNoUnit));
    // In neither case do the ends leave 0: zero means add nothing, and means that are not finite
    // are skipped with their deviations. The top falls back to 1 and the bottom to -0.04 * 1.
    EXPECT_EQ(at(flat, "panels.0.y.max").number, 1);
    EXPECT_DOUBLE_EQ(at(flat, "panels.0.y.min").number, -0.04);
  }
}

TEST(GcfModelComparison, MapKeepsOnlyInsideCells) {
  const SmallGrid g;
  charts::MapOutline bare;  // no path, no polygons: only the filter applies
  // Cells 0, 1, 4, 5 and 11 are inside. As values equal indices, the value column below must read
  // the same.
  bare.inside = {1, 1, 0, 0, 1, 1, 0, 0, 0, 0, 0, 1};
  bare.inside_count = 5;
  const Json map = prediction_map(g.x, g.y, g.v, "zinc", &bare, kMetres, true);
  EXPECT_EQ(at(map, "data.columns.2.numbers").dump(), "[0,1,4,5,11]");
  EXPECT_EQ(at(map, "data.columns.0.numbers").dump(), "[0,10,0,10,30]");
  // Without cell polygons the map falls back to tiles at the cell centres.
  EXPECT_EQ(at(map, "series").dump(), R"([{"mark":"tile","x":"x","y":"y","fill":"value"}])");
  EXPECT_EQ(at(map, "fillScale").dump(),
            R"({"palette":{"name":"YlOrRd"},"title":{"en":"Predicted zinc","zh":"zinc 预测值"}})");
  EXPECT_EQ(at(map, "map").dump(), R"({"bare":true,"units":"metres","northArrow":true,"scaleBar":true})");
  const Json chart = Json::parse(report_model_comparison(cv_of({}), g.x, g.y, g.v, "zinc", &bare, kNoUnit));
  EXPECT_EQ(at(chart, "data.columns").dump(), "[]");

  charts::MapOutline full = bare;
  full.path = "0 0,15 0,15 15,0 15";
  // One ring repeated for the twelve cells will do, since only the choice of polygons over tiles
  // is under test.
  full.cell_paths.assign(12, std::string("0 0,1 0,1 1"));
  const Json drawn = prediction_map(g.x, g.y, g.v, "zinc", &full, kNoUnit, true);
  // The outline comes after the units, so that the fills do not cover the boundary line.
  EXPECT_EQ(at(drawn, "series").dump(),
            R"([{"mark":"polygon","rings":"units","fill":"value"},{"mark":"polygon","rings":"outline","outline":true}])");
  EXPECT_FALSE(has(drawn, "map"));
}

TEST(GcfModelComparison, MeuseGridGolden) {
  const Grid& g = meuse_grid();
  const charts::MapOutline outline = meuse_outline();
  // Stops here if the outline differs, before a long golden text is compared for nothing.
  ASSERT_EQ(outline.inside_count, 165u);
  D predicted;
  // Rounded to three decimals, so the golden holds short numbers: a dist of 0.1234 gives 5.2532
  // and is written as 5.253.
  for (size_t i = 0; i < g.x.size(); ++i) predicted.push_back(std::round(1000 * (5.5 - 2 * g.dist[i])) / 1000);
  const CVResult cv = cv_of({part("spatial", 0.52, 0.08, 0.61, 0.07), part("random", 0.58, 0.05, 0.66, kNaN)});
  const std::string text = report_model_comparison(cv, g.x, g.y, predicted, "log_zinc", &outline, kMetres);
  expect_golden("meuse_prediction_plot", text);
  const Json chart = Json::parse(text);
  EXPECT_EQ(at(chart, "panels.2.data.columns.0.numbers").size(), 165u);
  // The boundary column sits in the data of the whole figure, not in that of the map panel.
  EXPECT_EQ(at(chart, "data.columns.0.name").text, "outline");
}

TEST(GcfPredictionVsBaseline, SharedRangeAndSize) {
  const SmallGrid g;
  const ReportLabels sda{"SDA", "sda", "X + SDA", true};
  const ReportLabels sdo{"SDO", "sdo", "X + SDO", true};
  // The unit square of the SmallGrid stays fixed; the cases vary the two predictions, the labels,
  // the kind of coordinates, the outline and the unit.
  auto figure = [&](const D& model, const D& base, const ReportLabels& labels, bool lonlat,
                    const charts::MapOutline* outline, const std::string& unit) {
    return Json::parse(report_prediction_vs_baseline(g.x, g.y, model, base, "zinc", labels, lonlat, outline, unit));
  };
  // No finite value in either map, one value in both, or one value in the model alone: none of
  // these spans a range, so no ends may be written.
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
  // Each map holds one extreme of its own and one value that is not finite. The infinity in the
  // model and the NaN in the baseline must be passed over, or they would spoil the shared ends.
  model[3] = -1;
  model[5] = kInf;
  base[7] = 40;
  base[8] = kNaN;
  const Json f = figure(model, base, sda, true, nullptr, kNoUnit);
  EXPECT_EQ(at(f, "id").text, "sda-prediction");
  EXPECT_EQ(at(f, "title").dump(), R"({"en":"Prediction of zinc: SDA and baseline","zh":"zinc 的预测：SDA 与基线"})");
  EXPECT_EQ(at(f, "panelColumns").number, 2);
  EXPECT_EQ(at(f, "panels.0.id").text, "sda-prediction-model");
  EXPECT_EQ(at(f, "panels.0.title").dump(), R"j({"en":"SDA prediction (X + SDA)","zh":"SDA 预测（X + SDA）"})j");
  EXPECT_EQ(at(f, "panels.1.id").text, "sda-prediction-base");
  EXPECT_EQ(at(f, "panels.1.title").dump(), R"j({"en":"Baseline prediction (X)","zh":"基线预测（X）"})j");
  for (const char* p : {"panels.0", "panels.1"}) {
    EXPECT_EQ(at(f, std::string(p) + ".fillScale.min").number, -1);
    EXPECT_EQ(at(f, std::string(p) + ".fillScale.max").number, 40);
    EXPECT_EQ(at(f, std::string(p) + ".x.title").dump(), R"({"en":"Longitude","zh":"经度"})");
    EXPECT_EQ(at(f, std::string(p) + ".y.title").dump(), R"({"en":"Latitude","zh":"纬度"})");
    EXPECT_EQ(at(f, std::string(p) + ".size").dump(), R"({"width":90,"height":80})");
    EXPECT_FALSE(has(f, std::string(p) + ".map"));
  }
  // Cell 5 of the model held the infinity, which is written as null, so the cell keeps its place
  // in the column.
  EXPECT_EQ(at(f, "panels.0.data.columns.2.numbers.5").dump(), "null");

  // Kept cells: the bottom row and the left column, 4 wide and 2 high
  // (aspect 10/30, limited to no less than 0.15).
  charts::MapOutline outline;
  outline.inside = {1, 1, 1, 1, 1, 0, 0, 0, 0, 0, 0, 0};
  outline.inside_count = 5;
  outline.path = "0 0,40 0,40 15,0 15";
  const Json kept = figure(g.v, g.v, sdo, false, &outline, kMetres);
  EXPECT_EQ(at(kept, "id").text, "sdo-prediction");
  // The expected height uses the coordinates of the five kept cells only. It calls the same layout
  // functions as the charts, so it checks which cells and width go in, not the formulas
  // themselves.
  const double height = charts::bare_map_height(81, charts::aspect_ratio(D{0, 10, 20, 30, 0}, D{0, 0, 0, 0, 10}));
  for (const char* p : {"panels.0", "panels.1"}) {
    EXPECT_EQ(at(kept, std::string(p) + ".size.width").number, 106);
    EXPECT_EQ(at(kept, std::string(p) + ".size.height").number, height);
    // The names before it are schema, kind, id and title, so giving the panel a new size must
    // replace the member in place and not append it.
    EXPECT_EQ(keys(at(kept, p))[4], "size");
    EXPECT_EQ(at(kept, std::string(p) + ".x.title").dump(), R"({"en":"X coordinate","zh":"X 坐标"})");
    EXPECT_EQ(at(kept, std::string(p) + ".data.columns.0.numbers").dump(), "[0,10,20,30,0]");
    EXPECT_EQ(at(kept, std::string(p) + ".series.1.rings").text, "outline");
    // The range is taken over every cell, inside or not.
    EXPECT_EQ(at(kept, std::string(p) + ".fillScale.max").number, 11);
  }
  // Both maps show the same area, so the marks are drawn once, in the last panel.
  EXPECT_FALSE(has(kept, "panels.0.map.northArrow"));
  EXPECT_TRUE(has(kept, "panels.1.map.northArrow"));
  EXPECT_EQ(at(kept, "data.columns.0.name").text, "outline");
}


// The correlation is fixed at 0.4, which puts the variable among the positive ones; a test that
// needs another sign sets r afterwards.
SelectedVariable variable(std::string name, std::string covariate, std::string category = "P") {
  SelectedVariable v;
  v.variable = std::move(name);
  v.covariate = std::move(covariate);
  v.category = std::move(category);
  v.r = 0.4;
  return v;
}

// A grid of cells with one column per name; the value of name k at cell i is
// k + i / cells.
struct MapGrid {
  S names;
  std::vector<D> values;
  D x, y;
  MapGrid(const S& n, size_t cells) : names(n) {
    for (size_t i = 0; i < cells; ++i) {
      // Rows of ten cells, filled from the left: cell 23 lies at x = 3, y = 2. A count that is not
      // a multiple of ten leaves the last row short.
      x.push_back(static_cast<double>(i % 10));
      y.push_back(static_cast<double>(i / 10));
    }
    for (size_t k = 0; k < n.size(); ++k) {
      D v(cells);
      for (size_t i = 0; i < cells; ++i) v[i] = static_cast<double>(k) + static_cast<double>(i) / static_cast<double>(cells);
      values.push_back(std::move(v));
    }
  }
};

SelectedCatalog selection_of(std::vector<SelectedVariable> vars) {
  SelectedCatalog s;
  s.entries = std::move(vars);
  for (const SelectedVariable& v : s.entries) {
    // Covariates are listed once each, in the order in which they first appear among the
    // variables.
    if (std::find(s.covariates.begin(), s.covariates.end(), v.covariate) == s.covariates.end()) {
      s.covariates.push_back(v.covariate);
    }
  }
  return s;
}

struct Pages {
  std::vector<Json> pages;
  S notes;
};

// Runs the selected maps with a fresh Context and parses each page. The notes are read after the
// call, since the function reports left-out maps through the context and not through its result.
Pages draw(const SelectedCatalog& sel, const MapGrid& g, const std::string& unit, bool by_kind = true,
           const charts::MapOutline* outline = nullptr) {
  Context ctx(1, 0, nullptr);
  Pages out;
  for (const std::string& text : report_selected_maps(sel, g.names, g.values, g.x, g.y, outline, unit, by_kind, ctx)) {
    out.pages.push_back(Json::parse(text));
  }
  for (const LogEntry& e : ctx.take_logs()) out.notes.push_back(e.en + " | " + e.zh);
  return out;
}

// n sequential maps named v<k>_P_geary over covariate v<k>.
std::vector<SelectedVariable> geary_maps(size_t n, const std::string& suffix = "") {
  std::vector<SelectedVariable> out;
  for (size_t k = 0; k < n; ++k) {
    // Each map has a covariate of its own, so removing the prefix leaves P_geary and the suffix,
    // and the maps are of the same kind.
    out.push_back(variable("v" + std::to_string(k) + "_P_geary" + suffix, "v" + std::to_string(k)));
  }
  return out;
}

S names_of(const std::vector<SelectedVariable>& vars) {
  S out;
  for (const SelectedVariable& v : vars) out.push_back(v.variable);
  return out;
}

TEST(GcfSelectedMaps, StyleTable) {
  // rest is the variable's name after its covariate's prefix has been taken off; the other members
  // are what map_style must return for it.
  struct Case {
    const char* rest;
    const char* palette;
    MapScale scale;
    const char* en;
    const char* zh;
  };
  const std::vector<Case> cases = {
      {"D_fine_lotail", "YlGn", MapScale::quantile, "Local q10", "局部 q10"},
      {"D_broad_hitail", "YlGn", MapScale::quantile, "Local q90", "局部 q90"},
      {"D_fine_skew", "RdBu", MapScale::diverging, "Local skew", "局部偏度"},
      {"D_fine_iqr", "Purples", MapScale::quantile, "Local IQR", "局部四分位距"},
      {"D_broad_med", "YlGn", MapScale::quantile, "Local median", "局部中位数"},
      {"D_fine_mean", "YlGnBu", MapScale::quantile, "Value", "数值"},
      {"D_med_x", "YlGnBu", MapScale::quantile, "Value", "数值"},
      {"P_lisa_fine", "RdBu", MapScale::diverging, "LISA", "LISA"},
      {"P_geary_broad", "YlOrBr", MapScale::quantile, "Local Geary's c", "局部 Geary c"},
      {"P_lvar_fine", "BuPu", MapScale::quantile, "Log local variance", "局部方差对数"},
      {"P_qentropy_fine", "YlGnBu", MapScale::unit, "Quantile entropy", "秩分位熵"},
      {"P_gc", "OrRd", MapScale::unit, "Geocomplexity", "地理复杂性"},
      {"P_scalevar", "PuBuGn", MapScale::quantile, "Log scale variance", "尺度方差对数"},
      {"P_vario_exp", "PuOr", MapScale::diverging, "Variogram exponent", "变异函数指数"},
      {"P_poutlier_z_fine", "Reds", MapScale::intensity, "Pos. z outliers", "正向 z 异常强度"},
      {"P_noutlier_z_fine", "Blues", MapScale::intensity, "Neg. z outliers", "负向 z 异常强度"},
      {"P_poutlier_mad_broad", "Reds", MapScale::intensity, "Pos. MAD outliers", "正向 MAD 异常强度"},
      {"P_noutlier_mad_broad", "Blues", MapScale::intensity, "Neg. MAD outliers", "负向 MAD 异常强度"},
      {"P_gcx", "OrRd", MapScale::unit, "Geocomplexity", "地理复杂性"},  // the prefix is enough
      {"dist_P_lisa", "YlGnBu", MapScale::quantile, "Value", "数值"},
      {"", "YlGnBu", MapScale::quantile, "Value", "数值"},
  };
  for (const Case& c : cases) {
    const MapStyle style = map_style(c.rest);
    // Of the D_ names the last word decides: D_fine_med is a median, while D_med_x and D_fine_mean
    // fall back to "Value". The P_ names are matched from the front, so dist_P_lisa, with its
    // prefix still on, falls back too.
    EXPECT_EQ(style.palette, c.palette) << c.rest;
    EXPECT_EQ(style.scale, c.scale) << c.rest;
    EXPECT_EQ(style.label.dump(), text(c.en, c.zh).dump()) << c.rest;
  }
}

TEST(GcfSelectedMaps, ShuffleOfOneName) {
  const ShuffledPalettes p = shuffle_palettes({"abc"});
  // The full order is written out because it decides which colours a report gets: a change to the
  // shuffle or to its seeding would recolour reports made from the same names, and must fail here.
  const std::vector<std::string_view> sequential = {"Reds", "Purples", "OrRd",    "YlGnBu", "RdPu",   "BuGn",
                                                    "PuBuGn", "PuBu",  "YlGn",    "PuRd",   "BuPu",   "YlOrRd",
                                                    "Blues",  "YlOrBr", "Oranges", "Greens", "GnBu"};
  const std::vector<std::string_view> diverging = {"BrBG", "PRGn", "PuOr", "RdYlBu", "PiYG", "RdBu"};
  EXPECT_EQ(p.sequential, sequential);
  EXPECT_EQ(p.diverging, diverging);
  EXPECT_EQ(sequential_palettes[0], "YlGn");
}

TEST(GcfSelectedMaps, PagesTagsAndLimits) {
  const std::string kCaption = "Each selected GCF variable at the grid cells, as the prediction reads it. "
                               "The colours depend on the kind of variable, and each map has its own scale.";
  // Nothing to map: raw covariates only, or nothing at all.
  {
    const MapGrid g({"dist", "X"}, 20);
    EXPECT_TRUE(draw(selection_of({variable("dist", "dist", "X")}), g, kMetres).pages.empty());
    const Pages none = draw(selection_of({}), g, kMetres);
    EXPECT_TRUE(none.pages.empty());
    EXPECT_TRUE(none.notes.empty());
    // "XY" and "x" are not the raw category; a name missing from the grid is left out.
    const Pages mapped = draw(selection_of({variable("X", "X", "XY"), variable("dist", "dist", "x"),
                                            variable("dist", "dist", "X"), variable("gone_P_gc", "gone")}),
                              g, kNoUnit);
    ASSERT_EQ(mapped.pages.size(), 1u);
    // Four variables go in and two come out: the third is of the raw category X, and the fourth
    // has no column in the grid.
    EXPECT_EQ(at(mapped.pages[0], "panels").size(), 2u);
    EXPECT_EQ(at(mapped.pages[0], "caption.en").text, kCaption);
    EXPECT_EQ(keys(mapped.pages[0]), (S{"schema", "kind", "id", "title", "size", "data", "series", "panels",
                                        "panelColumns", "panelMaxWidth", "caption"}));
    EXPECT_EQ(at(mapped.pages[0], "data.columns").dump(), "[]");
    // Three panels of 92 side by side take 276, which just fits.
    EXPECT_EQ(at(mapped.pages[0], "panelMaxWidth").number, 277);
    EXPECT_EQ(at(mapped.pages[0], "panelColumns").number, 3);
  }
  // Six maps fill one page; the seventh opens a second, tagged from g.
  {
    const std::vector<SelectedVariable> six = geary_maps(6);
    const MapGrid g6(names_of(six), 20);
    const Pages one = draw(selection_of(six), g6, kNoUnit);
    ASSERT_EQ(one.pages.size(), 1u);
    EXPECT_EQ(at(one.pages[0], "title").dump(), text("Maps of the selected GCF variables", "入选 GCF 变量的地图").dump());
    // A single page is tagged from the start, so the offset is left out and not written as 0.
    EXPECT_FALSE(has(one.pages[0], "panelTagStart"));

    // A long name titles its map whole, covariate and all: the figure fits
    // it to the panel by its start and end, and the caption names no map a
    // second way by a key of tags.
    std::vector<SelectedVariable> seven = geary_maps(7, "_with_a_rather_long_name_tail_abcdefgh");
    // The name is changed before the grid is built, because the maps find their values by name.
    seven[6].variable = "v6_P_geary_short";
    const MapGrid g7(names_of(seven), 20);
    const Pages two = draw(selection_of(seven), g7, kNoUnit);
    ASSERT_EQ(two.pages.size(), 2u);
    EXPECT_EQ(at(two.pages[0], "title").dump(),
              text("Maps of the selected GCF variables (page 1 of 2)", "入选 GCF 变量的地图（第 1 页，共 2 页）").dump());
    EXPECT_EQ(at(two.pages[1], "title.en").text, "Maps of the selected GCF variables (page 2 of 2)");
    // The offset counts from 0: the first page uses up six tags, so this page starts at the
    // seventh, g.
    EXPECT_EQ(at(two.pages[1], "panelTagStart").number, 6);
    EXPECT_EQ(at(two.pages[1], "panels").size(), 1u);
    for (size_t k = 0; k < 6; ++k)
      EXPECT_EQ(at(two.pages[0], "panels." + std::to_string(k) + ".title").dump(),
                text(seven[k].variable, seven[k].variable).dump());
    EXPECT_EQ(at(two.pages[0], "caption.en").text, kCaption);
    EXPECT_EQ(at(two.pages[0], "caption.zh").text,
              "每个入选的 GCF 变量在格元上的值，也就是预测所用的值。颜色取决于变量的类型，每幅图有各自的颜色标尺。");
    EXPECT_EQ(at(two.pages[1], "caption.en").text, kCaption);
    EXPECT_EQ(at(two.pages[1], "panels.0.title.en").text, "v6_P_geary_short");

    // The 27th map is on the fifth page, whose tags start at 24.
    const std::vector<SelectedVariable> many = geary_maps(27, "_with_a_rather_long_name_tail_abcdefgh");
    const MapGrid g27(names_of(many), 4);
    const Pages five = draw(selection_of(many), g27, kNoUnit);
    // Four pages of six and one of three; the map with index 26 is therefore panel 2 of the last
    // page.
    ASSERT_EQ(five.pages.size(), 5u);
    EXPECT_EQ(at(five.pages[4], "caption.en").text, kCaption);
    EXPECT_EQ(at(five.pages[4], "panels.2.title.en").text, many[26].variable);
    EXPECT_EQ(at(five.pages[4], "panelTagStart").number, 24);
  }
  // The tile limit counts the drawn cells times the maps of a full page. The
  // pages at the limit are counted, not read back, to keep the test quick.
  {
    const std::string note =
        "The maps of the selected variables are left out (more than 1000000 tiles on a page). | "
        "入选变量的地图未生成（一页超过 1000000 个格元图块）。";
    auto count_pages = [](const SelectedCatalog& sel, const MapGrid& g, const charts::MapOutline* outline,
                          S& notes) {
      Context ctx(1, 0, nullptr);
      const size_t pages = report_selected_maps(sel, g.names, g.values, g.x, g.y, outline, kNoUnit, true, ctx).size();
      for (const LogEntry& e : ctx.take_logs()) notes.push_back(e.en + " | " + e.zh);
      return pages;
    };
    S notes;
    const std::vector<SelectedVariable> seven = geary_maps(7);
    // Six maps fill a page, and 6 * 166667 = 1000002 tiles is just over the limit.
    const MapGrid over(names_of(seven), 166667);
    EXPECT_EQ(count_pages(selection_of(seven), over, nullptr, notes), 0u);
    EXPECT_EQ(notes, S{note});
    // count_pages appends to the notes, so they are emptied before the next count.
    notes.clear();
    const std::vector<SelectedVariable> two = geary_maps(2);
    // With two maps in total the fullest page holds two: 2 * 500001 = 1000002, over the limit as
    // well.
    EXPECT_EQ(count_pages(selection_of(two), MapGrid(names_of(two), 500001), nullptr, notes), 0u);
    EXPECT_EQ(notes, S{note});
    notes.clear();

    // An outline that leaves one cell out: 166666 drawn cells, exactly a million tiles.
    charts::MapOutline outline;
    outline.inside.assign(166667, 1);
    outline.inside[77] = 0;
    outline.inside_count = 166666;
    // With 166666 drawn cells a full page has 6 * 166666 = 999996 tiles, which is allowed. The
    // seven maps then give two pages and no note, which also shows that cells outside the boundary
    // do not count.
    EXPECT_EQ(count_pages(selection_of(seven), over, &outline, notes), 2u);
    EXPECT_TRUE(notes.empty());
  }
}

TEST(GcfSelectedMaps, KeyCellsAndMarks) {
  // 21 maps: pages of 6, 6, 6 and 3; 16 maps: 6, 6, 4; 11: 6, 5; 1, 2: one page.
  for (size_t n : {1, 2, 3, 6, 10, 11, 16, 21}) {
    const std::vector<SelectedVariable> vars = geary_maps(n);
    const MapGrid g(names_of(vars), 30);
    for (const std::string& unit : {kMetres, kNoUnit}) {
      const Pages p = draw(selection_of(vars), g, unit);
      for (const Json& page : p.pages) {
        const size_t c = at(page, "panels").size();
        // Four or five maps begin a second row of three without filling it, so the marks can go
        // into the free place. Pages of 1, 2, 3 or 6 keep them in a map.
        const bool key_cell = c == 4 || c == 5;
        SCOPED_TRACE(std::to_string(n) + " maps, a page of " + std::to_string(c) + ", unit '" + unit + "'");
        EXPECT_EQ(has(page, "panelKey"), key_cell && !unit.empty());
        if (key_cell && !unit.empty()) {
          // The list of panels is empty here, unlike in the model comparison, where it names the
          // map.
          EXPECT_EQ(at(page, "panelKey").dump(), R"({"northArrow":true,"scaleBar":true,"panels":[]})");
        }
        for (size_t k = 0; k < c; ++k) {
          const Json panel = at(page, "panels." + std::to_string(k));
          EXPECT_EQ(has(panel, "map"), !unit.empty());
          // Only the last map of a page carries the marks, and only when no key does.
          EXPECT_EQ(has(panel, "map.northArrow"), !unit.empty() && !key_cell && k + 1 == c);
        }
      }
    }
  }
  // The map height: 10 x 3 cells 1 apart give the aspect 2 / 9, a panel as
  // tall as its map drawn across it needs.
  const std::vector<SelectedVariable> vars = geary_maps(2);
  const MapGrid g(names_of(vars), 30);
  const double aspect = 2.0 / 9.0;
  EXPECT_EQ(at(draw(selection_of(vars), g, kMetres).pages[0], "panels.1.size").dump(),
            Json::object({{"width", 92}, {"height", std::max(77 * aspect, charts::kMinMapHeight) + 11}}).dump());
  // Without a unit the panels have coordinate axes. These take room, so the map is 61 wide instead
  // of 77, and 22 instead of 11 is added to its height.
  EXPECT_EQ(at(draw(selection_of(vars), g, kNoUnit).pages[0], "panels.0.size").dump(),
            Json::object({{"width", 92}, {"height", std::max(61 * aspect, charts::kMinMapHeight) + 22}}).dump());
  // A tall grid is capped at 82.
  MapGrid tall(names_of(vars), 30);
  // Swapping the coordinates turns the aspect into 9 / 2, so the map would ask for 61 * 4.5 =
  // 274.5.
  std::swap(tall.x, tall.y);
  EXPECT_EQ(at(draw(selection_of(vars), tall, kNoUnit).pages[0], "panels.0.size.height").number, 82);
}

TEST(GcfSelectedMaps, ScaleEnds) {
  const std::vector<SelectedVariable> vars = {
      variable("a_P_geary_fine", "a"),         // quantile, all values equal
      variable("a_P_poutlier_z_fine", "a"),    // intensity, 0.99-quantile 0
      variable("a_P_noutlier_z_fine", "a"),    // intensity, negative values
      variable("a_P_gc", "a"),                 // unit
      variable("a_P_lisa_fine", "a"),          // diverging
      variable("a_P_lvar_fine", "a"),          // quantile, no finite value
      variable("a_P_qentropy_fine", "b"),      // no prefix of its covariate: classified on the whole name
      variable("b_D_fine_mean", "b"),          // no statistic row
  };
  MapGrid g(names_of(vars), 20);
  // A constant map has equal quantiles at both ends, so no range is written; the NaN must not
  // count as a second value.
  g.values[0].assign(20, 2.5);
  g.values[0][3] = kNaN;
  g.values[1].assign(20, 0.0);
  // Nineteen zeros and a -5 put the 0.99 quantile at 0, which cannot be a top above the fixed
  // bottom of 0. Only min is expected.
  g.values[1][0] = -5;
  // The values now run from -2.95 to -2, so the upper quantile lies below 0 and again only min is
  // written.
  for (double& v : g.values[2]) v = -v;
  // Only infinities and a NaN remain, so there is nothing to take a quantile of and the scale has
  // no ends.
  g.values[5].assign(20, kInf);
  g.values[5][4] = kNaN;
  const Pages p = draw(selection_of(vars), g, kNoUnit);
  ASSERT_EQ(p.pages.size(), 2u);
  const Json& page = p.pages[0];
  // Index i counts over both pages, six maps on each: 6 and 7 are the first two panels of the
  // second page.
  const auto scale = [&](size_t i) {
    return at(i < 6 ? page : p.pages[1], "panels." + std::to_string(i % 6) + ".fillScale");
  };
  EXPECT_EQ(scale(0).dump(), R"({"palette":{"name":"YlOrBr"},"title":{"en":"Local Geary's c","zh":"局部 Geary c"}})");
  EXPECT_EQ(at(page, "panels.0.data.columns.2.numbers.3").dump(), "null");
  EXPECT_EQ(keys(scale(1)), (S{"palette", "title", "min"}));
  EXPECT_EQ(at(scale(1), "min").number, 0);
  EXPECT_EQ(keys(scale(2)), (S{"palette", "title", "min"}));
  EXPECT_EQ(at(scale(3), "min").number, 0);
  EXPECT_EQ(at(scale(3), "max").number, 1);
  // A diverging scale is fixed by its midpoint of 0 alone and has no ends written.
  EXPECT_EQ(scale(4).dump(), R"({"palette":{"name":"RdBu"},"title":{"en":"LISA","zh":"LISA"},"midpoint":0})");
  EXPECT_EQ(keys(at(page, "panels.4")),
            (S{"schema", "kind", "id", "title", "size", "data", "x", "y", "series", "fillScale", "equalAxes"}));
  EXPECT_EQ(keys(scale(5)), (S{"palette", "title"}));
  EXPECT_EQ(at(scale(6), "title.en").text, "Value");
  EXPECT_EQ(at(scale(7), "title.en").text, "Value");
  EXPECT_EQ(at(scale(7), "palette.name").text, "YlGnBu");
  // 0.01 and 0.99 quantiles of k + i / 20, i = 0..19: positions 0.19 and 18.81.
  EXPECT_DOUBLE_EQ(at(scale(7), "min").number, 7 + 0.19 / 20);
  // The two ends come to 7.0095 and 7.9405, inside the true range of 7 to 7.95.
  EXPECT_DOUBLE_EQ(at(scale(7), "max").number, 7 + 18.81 / 20);
  EXPECT_EQ(at(page, "panels.0.id").text, "gcf-selected-map");
}

TEST(GcfSelectedMaps, QuantileEndsFollowR) {
  // R: g <- read.csv("meuse_grid.csv"); quantile(g$dist, c(0.01, 0.99), type = 7)
  //    gives 0 and 0.88584887999999995; over the cells inside the boundary
  //    (sp::point.in.polygon(g$x, g$y, px, py) == 1) 0.31861296 and 0.78105255999999978.
  const Grid& grid = meuse_grid();
  const charts::MapOutline outline = meuse_outline();
  const SelectedCatalog sel = selection_of({variable("dist_D_fine_med", "dist")});
  Context ctx(1, 0, nullptr);
  for (const auto& [o, lo, hi] : {std::tuple{static_cast<const charts::MapOutline*>(nullptr), 0.0, 0.88584887999999995},
                                  std::tuple{&outline, 0.31861296, 0.78105255999999978}}) {
    const auto pages = report_selected_maps(sel, {"dist_D_fine_med"}, {grid.dist}, grid.x, grid.y, o, kNoUnit, true, ctx);
    ASSERT_EQ(pages.size(), 1u);
    const Json scale = at(Json::parse(pages[0]), "panels.0.fillScale");
    // The tolerance is relative, so for the expected 0 it is 0 as well and the result must match
    // exactly.
    EXPECT_NEAR(at(scale, "min").number, lo, 1e-14 * lo);
    EXPECT_NEAR(at(scale, "max").number, hi, 1e-14 * hi);
  }
}

TEST(GcfSelectedMaps, VariedColours) {
  // 18 sequential maps and 7 diverging ones after them on the same pages.
  std::vector<SelectedVariable> vars = geary_maps(18);
  for (size_t k = 0; k < 7; ++k) vars.push_back(variable("w" + std::to_string(k) + "_P_lisa_fine", "w" + std::to_string(k)));
  // The swap puts w2 at index 3 and v3 at index 20. If the palettes were dealt by position and not
  // by kind, the two lists would fall out of step here.
  std::swap(vars[3], vars[20]);  // a diverging map on the first page
  const MapGrid g(names_of(vars), 12);
  const Pages p = draw(selection_of(vars), g, kNoUnit, false);
  // The shuffle depends on the names, so it is given the same list, in the same order, as the
  // maps.
  const ShuffledPalettes shuffled = shuffle_palettes(names_of(vars));
  S palettes;
  for (const Json& page : p.pages) {
    for (const Json& panel : at(page, "panels").items()) palettes.push_back(at(panel, "fillScale.palette.name").text);
  }
  ASSERT_EQ(palettes.size(), 25u);
  // Each kind counts for itself and starts its list again when it runs out: the sequential one
  // after 17 maps, the diverging one after 6, so the seventh diverging map has the colours of the
  // first.
  size_t seq = 0, div = 0;
  for (size_t k = 0; k < vars.size(); ++k) {
    const bool diverging = vars[k].variable[0] == 'w';
    EXPECT_EQ(palettes[k], diverging ? shuffled.diverging[div++ % 6] : shuffled.sequential[seq++ % 17]) << k;
  }
  // The 18th sequential map (index 20, after the swap) repeats the first.
  EXPECT_EQ(palettes[20], palettes[0]);
  EXPECT_EQ(at(p.pages[0], "caption.en").text,
            "Each selected GCF variable at the grid cells, as the prediction reads it. Each map has its own colours "
            "and its own scale.");
  EXPECT_EQ(at(p.pages[0], "caption.zh").text, "每个入选的 GCF 变量在格元上的值，也就是预测所用的值。每幅图有各自的配色和颜色标尺。");
  // The same names give the same colours; other names, others.
  EXPECT_EQ(draw(selection_of(vars), g, kNoUnit, false).pages[2].dump(), p.pages[2].dump());
  // One changed letter in one name is enough to give another order.
  EXPECT_NE(shuffle_palettes({"abd"}).sequential, shuffle_palettes({"abc"}).sequential);
}

TEST(GcfSelectedMaps, MeuseGridGolden) {
  const Grid& g = meuse_grid();
  const charts::MapOutline outline = meuse_outline();
  const std::vector<SelectedVariable> vars = {
      variable("dist", "dist", "X"),          variable("dist_D_fine_med", "dist", "D"),
      variable("dist_P_lisa_fine", "dist"),   variable("dist_P_gc", "dist"),
      variable("part.a_P_poutlier_z_broad", "part.a"), variable("part.b_P_geary_fine", "part.b"),
      variable("dist_D_broad_skew", "dist", "D"),      variable("part.a_P_vario_exp", "part.a"),
  };
  S names;
  std::vector<D> values;
  for (size_t k = 0; k < vars.size(); ++k) {
    names.push_back(vars[k].variable);
    D v(g.x.size());
    for (size_t i = 0; i < v.size(); ++i) {
      // Three base patterns in turn, each shifted by 0.1 * k, so that no two variables have the
      // same values and a map drawn from the wrong column shows up in the golden.
      const double base = k % 3 == 0 ? g.dist[i] : (k % 3 == 1 ? g.part_a[i] + g.dist[i] : g.part_b[i] - g.dist[i]);
      v[i] = std::round(1000 * (base + 0.1 * static_cast<double>(k))) / 1000;
    }
    values.push_back(std::move(v));
  }
  Context ctx(1, 0, nullptr);
  const auto pages =
      report_selected_maps(selection_of(vars), names, values, g.x, g.y, &outline, kMetres, true, ctx);
  // Eight variables, but dist is a raw covariate and is not mapped: seven maps, six on the first
  // page and one on the second.
  ASSERT_EQ(pages.size(), 2u);
  expect_golden("meuse_selected_maps_1", pages[0]);
  expect_golden("meuse_selected_maps_2", pages[1]);
}


const std::string kR2Sentence =
    "R² = 1 − SSE/SST. Bars: mean over the folds, with the change of GCF over the baseline; the scatter's R² is "
    "pooled over all out-of-fold values.";
const std::string kR2SentenceZh =
    "R² = 1 − SSE/SST。柱：各折平均，并标出 GCF 相对基线的变化；散点图的 R² 按全部折外预测合并计算。";
const std::string kNamesSentence = "In a, a variable's name is its covariate and its row; the table lists them.";
const std::string kNamesSentenceZh = "a 中变量名由所在的协变量和行组成；结果表列出全部入选变量。";

// n variables <covariate>_P_geary_<k> over the given number of covariates.
SelectedCatalog summary_selection(size_t n, size_t covariates, const std::string& tail = "") {
  std::vector<SelectedVariable> vars;
  for (size_t k = 0; k < n; ++k) {
    // The covariates are dealt out in turn, so their number must be at least 1 whenever n is above
    // 0.
    const std::string c = "c" + std::to_string(k % covariates);
    vars.push_back(variable(c + "_P_geary_" + std::to_string(k) + tail, c));
  }
  SelectedCatalog s = selection_of(std::move(vars));
  // With fewer variables than covariates the rest are added without a variable: 2 over 4 uses c0
  // and c1 and appends c2 and c3. This lets a test widen the table without adding rows.
  for (size_t c = s.covariates.size(); c < covariates; ++c) s.covariates.push_back("c" + std::to_string(c));
  return s;
}

Json summary(const CVResult& cv, const SelectedCatalog& sel, const charts::MapOutline* outline = nullptr) {
  const SmallGrid g;
  // The four observations match the length of the out-of-fold values made by cv_of, and the map
  // always comes from the SmallGrid with a unit.
  return Json::parse(report_summary_page(cv, sel, {1, 2, 3, 4}, g.x, g.y, g.v, "zinc", outline, kMetres));
}

S panel_ids(const Json& page) {
  S out;
  for (const Json& p : at(page, "panels").items()) out.push_back(at(p, "id").text);
  return out;
}

TEST(GcfSummaryPage, PanelsSizesAndCaptions) {
  const CVResult cv = cv_of({part("spatial", 0.5, 0.1, 0.6, 0.05), part("random", 0.55, 0.02, 0.7, 0.03)});
  const CVResult no_cv = cv_of({});
  const S full = {"gcf-selected", "gcf-cv", "gcf-prediction-map", "gcf-observed-predicted"};

  // Three short names over two covariates: the four panels as they are, apart from the sizes.
  {
    const SelectedCatalog sel = summary_selection(3, 2);
    const Json page = summary(cv, sel);
    EXPECT_EQ(at(page, "id").text, "gcf-feature");
    EXPECT_EQ(at(page, "title").dump(),
              text("GCF: selected variables, validation and prediction", "GCF：入选变量、验证与预测").dump());
    const Json table = report_catalog_table(sel, true, true);
    // A small table is placed as it stands, so the whole panel must equal the compact table with
    // point labels.
    EXPECT_EQ(at(page, "panels.0").dump(), table.dump());
    EXPECT_EQ(at(page, "panels.1").dump(), report_summary_cv_r2(cv).dump());
    EXPECT_EQ(at(page, "panels.2.size").dump(), R"({"width":90,"height":68})");
    EXPECT_EQ(at(page, "panels.3.size").dump(), R"({"width":90,"height":68})");
    // Only the names are compared, because the page gives this panel its own size.
    EXPECT_EQ(keys(at(page, "panels.3")), keys(report_observed_predicted(cv, D{1, 2, 3, 4}, ReportLabels{"GCF", "gcf", "GCF", false}, true)));
    EXPECT_TRUE(has(page, "panels.2.map.northArrow"));
    EXPECT_EQ(at(page, "panelColumns").number, 2);
    EXPECT_FALSE(has(page, "panelFrame"));
    EXPECT_EQ(at(page, "caption").dump(), text(kR2Sentence, kR2SentenceZh).dump());
    EXPECT_EQ(panel_ids(page).size(), 4u);
    EXPECT_EQ(panel_ids(page)[2], "gcf-prediction-map");
  }
  // Big tables: five labels, four covariates, 71 bytes of names, 15 labels.
  {
    struct Case {
      SelectedCatalog sel;
      double radius;
    };
    // Each case crosses one limit and stays under the others as far as it can: labels, covariates,
    // length of names. The last has so many rows that the dots must shrink to 87 / 15 = 5.8.
    const std::vector<Case> cases = {
        {summary_selection(5, 2), 9},
        {summary_selection(2, 4), 9},
        {summary_selection(1, 1, "_" + std::string(58, 'a')), 9},  // 12 + 59 bytes
        {summary_selection(15, 3), 87.0 / 15},
    };
    for (const Case& c : cases) {
      const Json page = summary(cv, c.sel);
      SCOPED_TRACE(page.dump().substr(0, 0));
      const Json table = report_catalog_table(c.sel, true, true);
      // The page may add to the members of sizeScale but not move it, so the order of names is
      // compared with that of the untouched table.
      EXPECT_EQ(keys(at(page, "panels.0")), keys(table));
      EXPECT_EQ(at(page, "panels.0.sizeScale").dump(),
                Json::object({{"title", text("|r|", "|r|")}, {"maxRadius", c.radius}}).dump());
      EXPECT_EQ(at(page, "panelFrame").number, 70);
      EXPECT_EQ(keys(page).back(), "panelFrame");
    }
  }
  // 70 bytes of names in one label of one covariate: a small table.
  EXPECT_FALSE(has(summary(cv, summary_selection(1, 1, "_" + std::string(57, 'a'))), "panelFrame"));
  // Names of 111 bytes: no point labels and the sentence on how names read.
  {
    const SelectedCatalog sel = summary_selection(3, 3, "_abcdefghijklmnopqrstuvwx");  // 3 x 37 bytes
    const Json page = summary(cv, sel);
    // One letter less per name makes 3 * 36 = 108 bytes, which still has point labels and the
    // plain caption; the limit lies between 108 and 111.
    const SelectedCatalog shorter = summary_selection(3, 3, "_abcdefghijklmnopqrstuvw");
    EXPECT_EQ(at(summary(cv, shorter), "caption").dump(), text(kR2Sentence, kR2SentenceZh).dump());
    Json table = report_catalog_table(sel, true, false);
    // The expected panel is built by hand: the table without point labels, with the dot size a big
    // table gets.
    table.set("sizeScale", Json::object({{"title", text("|r|", "|r|")}, {"maxRadius", 9}}));
    EXPECT_EQ(at(page, "panels.0").dump(), table.dump());
    // The English sentences are joined by a blank, the Chinese ones directly.
    EXPECT_EQ(at(page, "caption").dump(), text(kR2Sentence + " " + kNamesSentence, kR2SentenceZh + kNamesSentenceZh).dump());
    // Without cross-validation the sentence opens the caption.
    const Json alone = summary(no_cv, sel);
    EXPECT_EQ(panel_ids(alone), (S{"gcf-selected", "gcf-prediction-map"}));
    EXPECT_EQ(at(alone, "caption").dump(), text(kNamesSentence, kNamesSentenceZh).dump());
    EXPECT_EQ(at(alone, "panelColumns").number, 2);
  }
  // Sixteen labels or covariates: no table and, for 20 variables, the too-many sentence.
  {
    const Json page = summary(cv, summary_selection(20, 2));
    EXPECT_EQ(panel_ids(page), (S{"gcf-cv", "gcf-prediction-map", "gcf-observed-predicted"}));
    EXPECT_EQ(at(page, "caption.en").text,
              kR2Sentence +
                  " 20 selected variables are too many to draw here: the table and the chart of the selection step "
                  "list them.");
    EXPECT_EQ(at(page, "caption.zh").text, kR2SentenceZh + "20 个入选变量太多，此处不绘出：见结果表和变量选择步骤的图。");
    EXPECT_FALSE(has(page, "panelFrame"));
    // Two variables are few, but sixteen covariates make the table too wide, so it is dropped and
    // the other three panels stay. Fifteen labels over fifteen covariates, on the next line, are
    // still drawn.
    EXPECT_EQ(panel_ids(summary(cv, summary_selection(2, 16))).size(), 3u);
    EXPECT_EQ(panel_ids(summary(cv, summary_selection(15, 15))).size(), 4u);
    const Json lone = summary(no_cv, summary_selection(16, 1));
    EXPECT_EQ(panel_ids(lone), S{"gcf-prediction-map"});
    // Without the R² sentence the one on the number of variables comes first, so the caption opens
    // with the count.
    EXPECT_EQ(at(lone, "caption.en").text.substr(0, 3), "16 ");
  }
  // The map alone: no selection, no cross-validation, no caption; nor with 16 covariates and nothing selected.
  for (size_t covariates : {0, 16}) {
    // The covariates alone do not make a selection: entries stays empty, so even sixteen of them
    // must not bring in the sentence on too many variables.
    SelectedCatalog sel;
    for (size_t c = 0; c < covariates; ++c) sel.covariates.push_back("c" + std::to_string(c));
    const Json page = summary(no_cv, sel);
    EXPECT_EQ(panel_ids(page), S{"gcf-prediction-map"});
    EXPECT_EQ(at(page, "panelColumns").number, 1);
    EXPECT_FALSE(has(page, "caption"));
    EXPECT_TRUE(has(page, "panels.0.map.northArrow"));
  }
}

TEST(GcfSummaryPage, MeuseGridGolden) {
  const Grid& g = meuse_grid();
  const charts::MapOutline outline = meuse_outline();
  D predicted;
  for (size_t i = 0; i < g.x.size(); ++i) predicted.push_back(std::round(1000 * (5.5 - 2 * g.dist[i])) / 1000);
  CVResult cv = cv_of({part("spatial", 0.52, 0.08, 0.61, 0.07), part("random", 0.58, 0.05, 0.66, kNaN)});
  // One vector per partition, in the order of the partitions, and each as long as the four
  // observed values passed below. They differ, so the golden shows which partition a point came
  // from.
  cv.oof_model = {{5.1, 5.9, 6.3, 4.8}, {5.0, 6.1, 6.0, 5.2}};
  SelectedCatalog sel = selection_of({variable("dist_D_fine_med", "dist", "D"), variable("dist_P_lisa_fine", "dist"),
                                      variable("part.a_P_gc", "part.a")});
  // The only negative r, so that both the positive and the negative series of the table have a
  // dot.
  sel.entries[1].r = -0.35;
  // part.b has no selected variable; it is listed so that the golden covers a covariate with an
  // empty column.
  sel.covariates = {"dist", "part.a", "part.b"};
  const std::string text =
      report_summary_page(cv, sel, {5.0, 6.0, 6.2, 5.1}, g.x, g.y, predicted, "log_zinc", &outline, kMetres);
  expect_golden("meuse_summary_page", text);
}

}  // namespace
}  // namespace morvex::gcf
