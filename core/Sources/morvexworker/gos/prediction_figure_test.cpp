/*
 * Checks the chart text that prediction_figure builds from made-up run results and small grids.
 * The helpers at the top supply settings, results and a lattice, and figure() runs one call and
 * hands back the parsed JSON with the log entries. The tests then read panels by position: 0 is
 * the prediction map, 1 the uncertainty map and 2 the κ–RMSE chart. They cover which cells are
 * drawn, where outlines are stored, the colour scale limit, the map units and the grids that give
 * no figure.
 */
#include "gos/prediction_figure.h"

#include <gtest/gtest.h>

#include <cmath>
#include <memory>
#include <string>
#include <vector>

#include "core/column.h"
#include "core/context.h"
#include "core/inputs.h"
#include "core/params.h"
#include "gos/kappa_chart.h"
#include "gos/run_test_tables.h"
#include "stats/exp.h"
#include "stats/na.h"
#include "stats/quantile.h"

namespace morvex::methods::gos {
namespace {

using D = std::vector<double>;

// The three κ values pair with the three RMSE entries that output_for fills in, so a change in one
// list needs the same change in the other.
GosSettings settings_for(double zeta = 0.9, int64_t zeta_index = 0) {
  GosSettings s;
  s.y = "zinc";
  s.grid = "cells";
  s.kappas = {0.05, 0.2, 1};
  s.nrepeat = 3;
  s.nsplit = 0.5;
  s.zeta = zeta;
  s.zeta_index = zeta_index;
  return s;
}

// Every row of a grid predicted, except the rows listed as incomplete; the
// prediction of row r is r / 10, every uncertainty r / 1000.
GosOutput output_for(int64_t rows, const std::vector<int64_t>& incomplete = {}) {
  // Index 1 has the lowest mean RMSE, 0.3, and the second κ of settings_for is 0.2, so best_index
  // and best_kappa agree with both.
  GosOutput out;
  out.mean_rmse = {0.4, 0.3, 0.5};
  out.rmse = {{0.4}, {0.3}, {0.5}};
  out.best_index = 1;
  out.best_kappa = 0.2;
  // A single cursor walks the incomplete list beside the rows, so the list must be ascending. With
  // {50, 7} the cursor would wait at 50 and row 7 would be kept.
  size_t skip = 0;
  for (int64_t r = 0; r < rows; ++r) {
    if (skip < incomplete.size() && incomplete[skip] == r) {
      ++skip;
      continue;
    }
    out.table_rows.push_back(r);
    out.result.prediction.push_back(static_cast<double>(r) / 10);
    // Each uncertainty vector gets the same values, so the map's numbers do not depend on the
    // zeta_index a test picks.
    for (auto& u : out.result.uncertainty) u.push_back(static_cast<double>(r) / 1000);
  }
  return out;
}

// A grid of nx × ny cells at `step` spacing.
std::unique_ptr<io::LoadedTable> lattice(int nx, int ny, double step, std::string name = "cells") {
  D x, y;
  // x varies fastest, so cell (i, j) is row j * nx + i. On a 50 × 50 lattice, row 50 is the first
  // cell of the second line, at (1000, 5100).
  for (int j = 0; j < ny; ++j) {
    for (int i = 0; i < nx; ++i) {
      x.push_back(1000 + step * i);
      y.push_back(5000 + step * j);
    }
  }
  std::vector<Column> cols;
  cols.push_back(make_numeric_column(".x", x));
  cols.push_back(make_numeric_column(".y", y));
  return testing::table_of(std::move(cols), std::move(name));
}

// One call's result; json stays null when prediction_figure returned empty text.
struct Figure {
  Json json;
  std::vector<LogEntry> logs;
};

Figure figure(const GosSettings& s, const GosOutput& out, const io::LoadedTable& grid,
              const std::string& params = "{}", const std::vector<const io::LoadedTable*>& more = {},
              bool geographic = false, const std::string& units = "") {
  // The grid comes first, then extra tables such as a boundary. The vector is filled before its
  // data pointer is taken, because a later push_back could move the views.
  std::vector<morvex_table> views = {grid.view()};
  for (const io::LoadedTable* t : more) views.push_back(t->view());
  const Inputs inputs(views.data(), static_cast<int32_t>(views.size()));
  Context ctx(1, 0, nullptr);
  const std::string text = prediction_figure(s, out, grid.view(), kappa_rmse_chart(s, out), geographic,
                                             units, Params::parse(params), inputs, ctx);
  Figure f;
  // Empty text means no figure and is not parsed, which lets the last test look for a null value.
  if (!text.empty()) f.json = Json::parse(text);
  f.logs = ctx.take_logs();
  return f;
}

// The reference points into f, so the Figure must outlive it. The figure must also exist, which is
// why tests assert is_object() first where that is in question.
const Json& panel(const Figure& f, size_t k) { return f.json.find("panels")->items()[k]; }

// Counts the cells drawn through the length of the map's first data column.
size_t map_cells(const Json& map) {
  return map.find("data")->find("columns")->items()[0].find("numbers")->size();
}

// Joins the marks in drawing order with their JSON quotes, so one comparison checks the number,
// kind and order of the layers.
std::string series_marks(const Json& map) {
  std::string out;
  for (const Json& s : map.find("series")->items()) out += s.find("mark")->dump();
  return out;
}

TEST(GosPredictionFigure, LatticeWithIncompleteCells) {
  const auto grid = lattice(50, 50, 100);
  std::vector<int64_t> incomplete;
  // Every 25th row gives 2500 / 25 = 100 incomplete cells, so 2,400 remain. They leave holes at
  // two columns of each line, yet the map must still be drawn as tiles.
  for (int64_t r = 0; r < 2500; r += 25) incomplete.push_back(r);
  const Figure f = figure(settings_for(), output_for(2500, incomplete), *grid);
  ASSERT_TRUE(f.json.is_object());
  EXPECT_EQ(f.json.find("id")->dump(), "\"gos-prediction\"");
  EXPECT_EQ(f.json.find("data")->dump(), R"({"columns":[]})");
  EXPECT_EQ(f.json.find("panelColumns")->dump(), "2");
  // The layout has four columns: each map takes two, and the chart sits in the middle two of the
  // second row.
  EXPECT_EQ(f.json.find("panelLayout")->dump(), R"(["a a b b",". c c ."])");
  EXPECT_EQ(f.json.find("caption"), nullptr);
  ASSERT_EQ(f.json.find("panels")->size(), 3u);
  for (size_t k = 0; k < 2; ++k) {
    EXPECT_EQ(map_cells(panel(f, k)), 2400u);
    EXPECT_EQ(series_marks(panel(f, k)), "\"tile\"");
    EXPECT_EQ(panel(f, k).find("size")->dump(), R"({"width":95,"height":80})");
    EXPECT_EQ(panel(f, k).find("map"), nullptr);
  }
  EXPECT_EQ(panel(f, 0).find("title")->dump(), R"({"en":"Prediction of zinc","zh":"zinc 的预测"})");
  EXPECT_EQ(panel(f, 0).find("x")->find("title")->dump(), R"({"en":"X coordinate","zh":"X 坐标"})");
  EXPECT_EQ(panel(f, 2).find("title")->dump(), R"j({"en":"Optimal similarity (κ–RMSE)","zh":"最优相似度（κ–RMSE）"})j");
  EXPECT_EQ(panel(f, 2).find("size")->dump(), R"({"width":95,"height":80})");
  EXPECT_EQ(panel(f, 2).find("kind")->dump(), "\"line\"");
  EXPECT_TRUE(f.logs.empty());
}

TEST(GosPredictionFigure, BoundaryKeepsTheCellsInside) {
  const auto grid = lattice(50, 50, 100);
  // Rows 0..35 of the lattice (y from 5000 to 8500): 36 × 50 = 1,800 cells.
  std::vector<Column> cols;
  // The upper edge at 8550 runs between the lines at 8500 and 8600, and the other edges lie
  // outside the lattice, so no cell centre falls on the outline.
  cols.push_back(make_string_column(
      ".geom", {std::string("POLYGON ((900 4900, 6000 4900, 6000 8550, 900 8550, 900 4900))")}));
  const auto area = testing::table_of(std::move(cols), "area");
  const Figure f = figure(settings_for(), output_for(2500), *grid, R"({"boundary":"area"})", {area.get()});
  ASSERT_TRUE(f.json.is_object());
  for (size_t k = 0; k < 2; ++k) {
    EXPECT_EQ(map_cells(panel(f, k)), 1800u);
    // The outline is a second layer after the tiles, so it is drawn over them.
    EXPECT_EQ(series_marks(panel(f, k)), "\"tile\"\"polygon\"");
  }
  // The outline is stored once in the figure's shared data, not in each panel.
  const Json& layers = *f.json.find("data")->find("columns");
  ASSERT_EQ(layers.size(), 1u);
  EXPECT_EQ(layers.items()[0].find("name")->dump(), "\"boundary\"");
  ASSERT_EQ(f.logs.size(), 1u);
}

TEST(GosPredictionFigure, PolygonGridLogScaleAndGeographicLabels) {
  const auto nc = testing::csv_table("nc_grid.csv", "cells");
  GosSettings s = settings_for();
  s.dolog = true;
  // Leaving out rows 7 and 50 of 100 gives the 98 polygons expected below.
  const GosOutput out = output_for(100, {7, 50});
  const Figure f = figure(s, out, *nc, "{}", {}, true);
  ASSERT_TRUE(f.json.is_object());
  const Json& layers = *f.json.find("data")->find("columns");
  ASSERT_EQ(layers.size(), 1u);
  EXPECT_EQ(layers.items()[0].find("name")->dump(), "\"units\"");
  EXPECT_EQ(layers.items()[0].find("strings")->size(), 98u);
  EXPECT_EQ(series_marks(panel(f, 0)), "\"polygon\"");
  EXPECT_EQ(panel(f, 0).find("x")->find("title")->dump(), R"({"en":"Longitude","zh":"经度"})");
  EXPECT_EQ(panel(f, 1).find("y")->find("title")->dump(), R"({"en":"Latitude","zh":"纬度"})");
  // The prediction map shows exp of the log-scale prediction: row 1 is 0.1.
  const Json& values = panel(f, 0).find("data")->find("columns")->items()[2];
  // Position 1 is still row 1, because the first row left out is 7.
  EXPECT_EQ(values.find("numbers")->items()[1].number, r::exp(0.1));
  // The polygons are in the order of the map's values: row 7 is left out, so
  // the eighth polygon is row 8's.
  EXPECT_EQ(layers.items()[0].find("strings")->items()[7].text.empty(), false);
  EXPECT_NE(layers.items()[0].find("strings")->items()[7].dump(),
            layers.items()[0].find("strings")->items()[6].dump());
}

TEST(GosPredictionFigure, UncertaintyScaleMaximum) {
  const auto grid = lattice(10, 1, 1000);
  GosOutput equal = output_for(10);
  // With equal uncertainties the scale gets no explicit maximum.
  for (auto& u : equal.result.uncertainty) u.assign(10, 0.25);
  const Figure flat = figure(settings_for(), equal, *grid);
  EXPECT_EQ(panel(flat, 1).find("fillScale")->find("max"), nullptr);
  // The prediction values do vary here, from 0 to 0.9, and their scale still has no maximum.
  EXPECT_EQ(panel(flat, 0).find("fillScale")->find("max"), nullptr);

  GosOutput steps = output_for(10);
  for (auto& u : steps.result.uncertainty) {
    u.clear();
    // The values run from 0.1 to 1.0, so the 0.99 quantile lies below the largest one and the test
    // can tell a limit at the quantile from a limit at the maximum.
    for (int k = 1; k <= 10; ++k) u.push_back(0.1 * k);
  }
  const Figure f = figure(settings_for(), steps, *grid);
  const double prob[] = {0.99};
  const double q = r::quantile(steps.result.uncertainty[0], prob, false)[0];
  EXPECT_LT(q, 1.0);
  EXPECT_EQ(panel(f, 1).find("fillScale")->find("max")->number, q);
}

TEST(GosPredictionFigure, MapUnitsAspectAndZetaTitle) {
  // 10 km east-west and 5 km north-south: aspect 0.5, maps 95 × 42 in km.
  D x, y;
  for (int i = 0; i <= 10; ++i) {
    x.push_back(i * 1000.0);
    // The remainder peaks at i = 5, so y spans 0 to 5000 while x spans 0 to 10000.
    y.push_back((i % 6) * 1000.0);
  }
  std::vector<Column> cols;
  cols.push_back(make_numeric_column(".x", x));
  cols.push_back(make_numeric_column(".y", y));
  const auto grid = testing::table_of(std::move(cols), "cells");
  // 0.99 is at position 2 of the ζ levels; value and index have to be set together, as
  // read_settings would do.
  const GosSettings s = settings_for(0.99, 2);
  const Figure km = figure(s, output_for(11), *grid, "{}", {}, false, "km");
  for (size_t k = 0; k < 2; ++k) {
    EXPECT_EQ(panel(km, k).find("size")->dump(), R"({"width":95,"height":42})");
    EXPECT_EQ(panel(km, k).find("map")->find("units")->dump(), "\"km\"");
  }
  EXPECT_EQ(panel(km, 0).find("map")->find("northArrow"), nullptr);
  // The arrow and the scale bar are on the second map alone; the line before checks that the first
  // has no arrow.
  EXPECT_EQ(panel(km, 1).find("map")->dump(), R"({"bare":true,"units":"km","northArrow":true,"scaleBar":true})");
  EXPECT_EQ(panel(km, 1).find("title")->dump(), R"j({"en":"Uncertainty (ζ = 0.99)","zh":"不确定性（ζ = 0.99）"})j");
  // The golden file compares the whole specification, so it also notices changes in fields that no
  // single check reads.
  EXPECT_TRUE(testing::matches_golden(km.json.dump(), "prediction_figure_km.json"));
  // The same grid without units falls back to the 95 × 80 panel and has no map block.
  const Figure plain = figure(s, output_for(11), *grid);
  EXPECT_EQ(panel(plain, 0).find("size")->dump(), R"({"width":95,"height":80})");
  EXPECT_EQ(panel(plain, 1).find("map"), nullptr);
}

TEST(GosPredictionFigure, NoFigureWithoutCoordinates) {
  std::vector<Column> cols;
  cols.push_back(make_numeric_column(".x", {1, 2}));
  const auto no_y = testing::table_of(std::move(cols), "cells");
  EXPECT_TRUE(figure(settings_for(), output_for(2), *no_y).json.is_null());
  std::vector<Column> nan_cols;
  // Row 0 lacks x and row 1 lacks y. Each column has a finite value, but no cell has both, so
  // there is nothing to place.
  nan_cols.push_back(make_numeric_column(".x", {r::na_real(), 2}));
  nan_cols.push_back(make_numeric_column(".y", {1, std::nan("")}));
  const auto nowhere = testing::table_of(std::move(nan_cols), "cells");
  EXPECT_TRUE(figure(settings_for(), output_for(2), *nowhere).json.is_null());
}

}  // namespace
}  // namespace morvex::methods::gos
