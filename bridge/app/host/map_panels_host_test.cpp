// The run figures that draw map panels beside a key (gc's maps, dsi's local
// maps, lisp's q, ω0 and pair maps) or with a key in their grid's free cells
// (gcf's prediction map, sdo's outlier maps), run from their forms through
// the real worker on sets of every shape and drawn by "chart_svg" in both
// languages: each panel as tall as its drawn map and its key need, judged by
// what librsvg paints.
#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <fstream>
#include <string>
#include <vector>

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include "app/host/testing_flow_host.h"
#include "app/host/testing_map_shape_host.h"
#include "app/host/testing_off_path_grids.h"
#include "app/host/testing_report_host.h"
#include "property.h"

namespace kestrow::host_testing {

void writeHostTools(const fs::path& tools) {
  for (const char* tool : {"gc", "dsi", "lisp", "gcf", "sdo", "sda"}) copyProjectTool(tools, tool);
}

namespace {

// A tool of map figures: its form filled on a layer of a DegreeStrip set
// (with `panels` variables or models where the tool lets that many be
// chosen), and the figures it draws of them.
struct MapTool {
  std::string id;
  std::vector<std::string> figures;
  int mostPanels;
};

const std::vector<MapTool>& mapTools() {
  static const std::vector<MapTool> tools = {
      {"gc", {"gcmaps"}, 7}, {"dsi", {"localmaps"}, 2}, {"lisp", {"qmaps", "pairmaps"}, 3}};
  return tools;
}

// The form of `tool` on `layer`, `panels` variables or models ticked, map
// units in km when asked and the tool offers them; answers the state to run.
Reply formFilled(const MapTool& tool, const std::string& layer, int panels, bool km) {
  static const std::vector<std::string> variables = {"v", "a", "b", "x1", "x2", "x3", "m1"};
  if (tool.id == "gc") {
    Reply s = send({{"op", "tool"}, {"tool", "gc"}});
    s = chooseLayerAfresh(s, layer);
    tick(paramLabel("gc", "vars"), std::vector<std::string>(variables.begin(), variables.begin() + panels));
  } else if (tool.id == "dsi") {
    toolFormOn("dsi", layer, "v");
    tick(paramLabel("dsi", "models"), panels < 2 ? std::vector<std::string>{"m1"} : std::vector<std::string>{"m1", "m2"});
    tick(paramLabel("dsi", "predictors"), {"a", "b"});
    Reply s = send({{"op", "state"}});
    const Reply* input = withID(nodes(s), "param:model_input");
    s = act(action(input), indexOf(input, toolText("dsi", "predictions")));
    if (!withID(nodes(s), "param:local_n")) s = act(action(withID(nodes(s), "advanced")));
    act(action(withID(nodes(s), "param:local_n")), std::string("20"));
  } else {
    toolFormOn("lisp", layer, "v");
    tick(paramLabel("lisp", "x"), std::vector<std::string>(variables.begin() + 3, variables.begin() + 3 + panels));
  }
  Reply s = send({{"op", "state"}});
  if (km) {
    if (!withID(nodes(s), "param:map_units") && withID(nodes(s), "advanced")) s = act(action(withID(nodes(s), "advanced")));
    if (const Reply* units = withID(nodes(s), "param:map_units")) s = act(action(units), indexOf(units, "Kilometres"));
  }
  return s;
}

// The three steps of `tool` (gcf, sdo or sda) on the lattice of `grid`, its
// covariates s1 to s3 at two radii, small forests and three folds; answers
// the last step's run folder, or an empty path where a step did not finish.
fs::path latticePredicted(const std::string& tool, const OffPathGrid& grid, const std::string& stem,
                          const std::string& response = "zinc") {
  const OffPathFiles files = writeOffPathGrid(grid, testFolder("data"), stem);
  if (response != "zinc") {
    const std::string text = readText(files.samples);
    writeFile(files.samples, "id,x,y," + response + text.substr(text.find('\n')));
  }
  pointsOnMap(files.grid, "EPSG:32633");
  pointsOnMap(files.samples, "EPSG:32633");
  toStep(send({{"op", "tool"}, {"tool", tool}}), 0);
  if (tool != "gcf") setParam("samples", stem + "_samples_points");
  setParam("grid", stem + "_grid_points");
  tick("Covariates", {"s1", "s2", "s3"});
  const std::string near = std::to_string(static_cast<int>(1.6 * grid.cell));
  const std::string far = std::to_string(static_cast<int>(4 * grid.cell));
  if (tool == "gcf") {
    setParam("buffers", near + ", " + far);
    setParam("fineBand", near);
    setParam("broadBand", far);
    setBox("Local variogram variables", false);
  } else if (tool == "sda") {
    setParam("quantiles", "0, 0.5, 1");
    setParam("buffers", std::to_string(1.6 * grid.cell / 1000) + ", " + std::to_string(4 * grid.cell / 1000));
  } else {
    setParam("buffers", near + ", " + far);
  }
  const auto finished = [](const Reply& state) {
    const Reply* status = withID(nodes(state), "status");
    return status && status->value("style", "") != "red";
  };
  Reply s = runFrom(send({{"op", "state"}}));
  if (!finished(s)) return {};
  toStep(s, 1);
  if (tool == "gcf") setParam("samples", stem + "_samples_points");
  const std::string block = tool == "sda" ? std::to_string(3 * grid.cell / 1000) : std::to_string(static_cast<int>(3 * grid.cell));
  s = runFrom(selectionSettings(response, block, "4"));
  if (!finished(s)) return {};
  toStep(s, 2);
  s = runFrom(predictionSettings());
  if (!finished(s)) return {};
  return lastRun(tool + (tool == "gcf" ? ".predict" : ".cv"));
}

// Where the figure's key leaves the page or lies over a map's plot, as
// librsvg paints them, a message; empty where it keeps to its own room.
std::string keyOutOfItsRoom(const std::string& svg) {
  namespace ct = charts::testing;
  std::vector<std::string> ids;
  const ct::InkReader covered(ct::withPlotsCovered(svg, &ids));
  if (!covered.ok()) return "librsvg reads no picture";
  if (!covered.document().select_node("//*[@id='panel-key']")) return "";
  // Read from the pixels it paints, on the page and a margin round it.
  const ct::InkBox& page = covered.page();
  const ct::InkBox key = covered.painted("#panel-key", {page.x0 - 100, page.y0 - 100, page.x1 + 100, page.y1 + 100}, 2);
  if (!key.within(page, 1)) return "the key " + ct::describe(key) + " leaves the page " + ct::describe(page);
  for (const std::string& id : ids) {
    const ct::InkBox plot = covered.painted("#" + id, page, 2);
    if (key.overlaps(plot, 1)) return "the key " + ct::describe(key) + " lies over the map " + ct::describe(plot);
  }
  return "";
}

// The figures `figures` of a run of `tool` on a layer of `strip`, each drawn
// by "chart_svg" in both languages and handed to `check`.
template <typename Check>
void eachDrawingOfARun(const std::string& toolID, const DegreeStrip& strip, int panels, bool km,
                       const std::vector<std::string>& figures, const Check& check) {
  const MapTool& tool = *std::find_if(mapTools().begin(), mapTools().end(), [&](const MapTool& t) { return t.id == toolID; });
  pointsOnMap(degreeStripCSV(strip, 167), "EPSG:4326");
  const Reply done = runFrom(formFilled(tool, strip.stem + "_points", panels, km));
  ASSERT_NE(withID(nodes(done), "status")->value("style", ""), "red") << nodes(done).dump().substr(0, 600);
  const nlohmann::json record = checkedRun(tool.id, done);
  for (const std::string& figure : figures.empty() ? tool.figures : figures) {
    SCOPED_TRACE(figure);
    const auto outputs = recordedOutputs(record, figure);
    ASSERT_EQ(outputs.size(), 1u);
    const fs::path chart = runFolders(tool.id).back() / outputs[0]["path"].get<std::string>();
    for (const std::string language : {"en", "zh"}) {
      SCOPED_TRACE(language);
      check(send({{"op", "chart_svg"}, {"path", chart.string()}, {"lang", language}}).value("svg", ""));
    }
  }
}

}  // namespace

// gcf's cross-validated R² above its prediction map of a strip 200 cells
// long and 3 wide, the key of colour bar, arrow and bar in the free cell
// beside it: the map stood on 28 mm of blank, the row as tall as the key's
// full colour bar. sdo's five outlier maps of that strip, their arrow and bar
// in the sixth cell, and gcf's figure of a square grid, stand as they did.
struct LatticeSet {
  std::string name, tool, figure;
  OffPathGrid grid;
};
void PrintTo(const LatticeSet& c, std::ostream* out) { *out << c.name; }
class KestrowMapPanelsBesideAKeyInTheirGrid : public ::testing::TestWithParam<LatticeSet> {};

// The figure `c` names, drawn by "chart_svg" in both languages: no map
// stands on more blank than its panel's strip and gaps need, no plot keeps
// more room than its plane's margin, and a key keeps to its own room.
static void expectNoBlankBandUnderTheMaps(const LatticeSet& c) {
  const fs::path run = latticePredicted(c.tool, c.grid, c.name);
  ASSERT_FALSE(run.empty());
  const nlohmann::json record = readJSON(run / "run.json");
  const auto outputs = recordedOutputs(record, c.figure);
  ASSERT_EQ(outputs.size(), 1u);
  const fs::path chart = run / outputs[0]["path"].get<std::string>();
  for (const std::string language : {"en", "zh"}) {
    SCOPED_TRACE(language);
    const std::string svg = send({{"op", "chart_svg"}, {"path", chart.string()}, {"lang", language}}).value("svg", "");
    if (const char* keep = std::getenv("KESTROW_KEEP_CHARTS"))
      std::ofstream(fs::path(keep) / (c.name + "_" + c.figure + "_" + language + ".svg")) << svg;
    EXPECT_LE(charts::testing::tallestBlankBandUnderAMapMM(svg), charts::testing::kUnderMapBlankMM);
    EXPECT_LE(charts::testing::tallestBlankBandInAPlotMM(svg), charts::testing::kPlotBlankMarginMM);
    EXPECT_EQ(keyOutOfItsRoom(svg), "");
  }
}

TEST_P(KestrowMapPanelsBesideAKeyInTheirGrid, KeepNoBlankBandUnderTheirMaps) { expectNoBlankBandUnderTheMaps(GetParam()); }

INSTANTIATE_TEST_SUITE_P(Sets, KestrowMapPanelsBesideAKeyInTheirGrid,
                         ::testing::Values(LatticeSet{"gcf_strip", "gcf", "predictionplot",
                                                      {.columns = 200, .rows = 3, .samples = 60, .response = ""}},
                                           LatticeSet{"sdo_strip", "sdo", "outliermaps",
                                                      {.columns = 200, .rows = 3, .samples = 60, .response = ""}},
                                           LatticeSet{"gcf_square", "gcf", "predictionplot",
                                                      {.columns = 30, .rows = 30, .samples = 60, .response = ""}}),
                         [](const auto& info) { return info.param.name; });

// sda's and sdo's prediction beside the baseline's on a strip 200 cells long
// and 3 wide, each map with its own colour bar beside it and the second with
// the north arrow and scale bar stacked under its bar: the strips stood on
// 18.9 mm of blank, the rows as tall as that stacked legend.
class KestrowMapPanelsBesideTheirOwnKeys : public ::testing::TestWithParam<LatticeSet> {};

TEST_P(KestrowMapPanelsBesideTheirOwnKeys, KeepNoBlankBandUnderTheirMaps) { expectNoBlankBandUnderTheMaps(GetParam()); }

INSTANTIATE_TEST_SUITE_P(Sets, KestrowMapPanelsBesideTheirOwnKeys,
                         ::testing::Values(LatticeSet{"sda_strip", "sda", "predictionplot",
                                                      {.columns = 200, .rows = 3, .samples = 60, .response = ""}},
                                           LatticeSet{"sdo_strip", "sdo", "predictionplot",
                                                      {.columns = 200, .rows = 3, .samples = 60, .response = ""}}),
                         [](const auto& info) { return info.param.name; });

// The new user's strip of 200 points along 45° N from 10° W to 60° E, and
// the property's shrunk case: dsi's local maps and lisp's q and pair maps
// stood on a band of blank 26 to 37 mm tall under their maps, the rows as
// tall as the key stacked beside them. A box four times taller than wide at
// 60° S, whose q map is 179 mm tall: its marks keep the 4 % its plane pads
// every range with (6 mm there) and no more.
struct ThinSet {
  std::string name, tool;
  int panels;
  DegreeStrip strip;
  std::vector<std::string> figures = {};  // none: every figure of the tool
};
void PrintTo(const ThinSet& c, std::ostream* out) { *out << c.name; }
class KestrowMapPanelsUnderAKey : public ::testing::TestWithParam<ThinSet> {};

TEST_P(KestrowMapPanelsUnderAKey, KeepNoBlankBandUnderTheirMaps) {
  const ThinSet& c = GetParam();
  eachDrawingOfARun(c.tool, c.strip, c.panels, false, c.figures, [](const std::string& svg) {
    EXPECT_LE(charts::testing::tallestBlankBandUnderAMapMM(svg), charts::testing::kUnderMapBlankMM);
    EXPECT_LE(charts::testing::tallestBlankBandInAPlotMM(svg), charts::testing::kPlotBlankMarginMM);
  });
}

INSTANTIATE_TEST_SUITE_P(Sets, KestrowMapPanelsUnderAKey,
                         ::testing::Values(ThinSet{"dsi_along_45N", "dsi", 2, {"along45n", -10, 70, 45, 0.0001, 200}},
                                           ThinSet{"lisp_along_45N", "lisp", 2, {"along45n", -10, 70, 45, 0.0001, 200}},
                                           ThinSet{"dsi_shrunk", "dsi", 1, {"shrunk", -10, 20, -60, 0.0002, 200}},
                                           ThinSet{"lisp_tall_at_60S", "lisp", 1, {"tall60s", -10, 0.5, -60, 0.997631, 200}, {"qmaps"}}),
                         [](const auto& info) { return info.param.name; });

// Points along one parallel, and a strip 5 m tall: lisp's maps in metres or
// kilometres drew no point at all, every class of their key "(none here)",
// the points projected to nothing where the strip's two standard parallels
// round to one. Every map of every figure of the run draws every point, in
// both languages.
struct StripOfMaps {
  std::string name, tool;
  DegreeStrip strip;
};
void PrintTo(const StripOfMaps& c, std::ostream* out) { *out << c.name; }
class KestrowMapsOfAThinStrip : public ::testing::TestWithParam<StripOfMaps> {};

TEST_P(KestrowMapsOfAThinStrip, DrawEveryPoint) {
  const StripOfMaps& c = GetParam();
  const std::vector<std::string> figures =
      c.tool == "lisp" ? std::vector<std::string>{"qmaps", "omega0maps", "pairmaps"} : std::vector<std::string>{};
  eachDrawingOfARun(c.tool, c.strip, 2, true, figures, [&](const std::string& svg) {
    std::size_t maps = 0;
    for (std::size_t at = svg.find("<g id=\"marks-"); at != std::string::npos; at = svg.find("<g id=\"marks-", at + 1))
      ++maps;
    ASSERT_GE(maps, 2u);
    EXPECT_EQ(drawnMaps(svg, c.strip.count).size(), maps);
  });
}

INSTANTIATE_TEST_SUITE_P(Sets, KestrowMapsOfAThinStrip,
                         ::testing::Values(StripOfMaps{"lisp_on_60S", "lisp", {"on60s", -10, 5, -60, 0, 200}},
                                           StripOfMaps{"lisp_5m_tall", "lisp", {"tall5m", -10, 5, -60, 0.00005, 200}},
                                           StripOfMaps{"gc_on_60S", "gc", {"gcon60s", -10, 5, -60, 0, 200}},
                                           StripOfMaps{"dsi_on_60S", "dsi", {"dsion60s", -10, 5, -60, 0, 200}}),
                         [](const auto& info) { return info.param.name; });

// Sets of any shape, from a line of points along a parallel to a column
// along a meridian, in degrees and in kilometres, with one to seven panels:
// a strip's maps stood 9.3 mm blank above and below their line of points,
// and dsi's local maps and lisp's q and pair maps stood on a band of blank
// two-thirds of their rows tall, the rows as tall as the key's colour bar,
// legends and scale bar stacked beside them. However thin the set, in either
// language, no map's plot keeps more than a small margin blank above or
// below its marks, nor the panel more than its strip's and gaps' room under
// them.
KESTROW_PROPERTY(KestrowMapPanelsProperty, AMapsPanelIsAsTallAsItsDrawnMapAndKeyNeed, 6, ()) {
  static int made = 0;
  const MapTool& tool = *rc::gen::elementOf(mapTools());
  const int panels = *rc::gen::inRange(1, tool.mostPanels + 1);
  // Heights over widths from 1e-5 to 10 of the extent.
  const double ratio = std::pow(10.0, *rc::gen::inRange(-50, 11) / 10.0);
  const double width = *rc::gen::elementOf(std::vector<double>{0.5, 5, 20, 70});
  const double south = *rc::gen::inRange(-60, 60);
  const bool km = *rc::gen::arbitrary<bool>();
  const DegreeStrip strip{"shape" + std::to_string(++made), -10, width, static_cast<double>(south),
                          std::min(width * ratio, 15.0), 200};
  RC_TAG(tool.id, panels, km);
  pointsOnMap(degreeStripCSV(strip, 167), "EPSG:4326");
  const Reply done = runFrom(formFilled(tool, strip.stem + "_points", panels, km));
  RC_ASSERT(withID(nodes(done), "status")->value("style", "") != "red");
  const nlohmann::json record = checkedRun(tool.id, done);
  for (const std::string& figure : tool.figures) {
    const auto outputs = recordedOutputs(record, figure);
    if (outputs.empty()) continue;
    const fs::path chart = runFolders(tool.id).back() / outputs[0]["path"].get<std::string>();
    // Groups of rows (a variable's map and the map of its p values) stand
    // three lines apart, a gap of their own.
    const double groupGap = readJSON(chart).value("panelGroupRows", 1) >= 2 ? 10 : 0;
    for (const std::string language : {"en", "zh"}) {
      const std::string svg = send({{"op", "chart_svg"}, {"path", chart.string()}, {"lang", language}}).value("svg", "");
      RC_ASSERT(!svg.empty());
      if (const char* keep = std::getenv("KESTROW_KEEP_CHARTS"))
        std::ofstream(fs::path(keep) / (strip.stem + "_" + figure + "_" + language + ".svg")) << svg;
      const std::string shape = strip.stem + " " + tool.id + " " + figure + ": " + std::to_string(width) + "° by " +
                                std::to_string(strip.height) + "° at " + std::to_string(south) + "°, " +
                                std::to_string(panels) + " panels" + (km ? " in km" : "") + " (" + language + ")";
      const double inPlot = charts::testing::tallestBlankBandInAPlotMM(svg);
      if (inPlot > charts::testing::kPlotBlankMarginMM)
        RC_FAIL(shape + ": a blank band " + std::to_string(inPlot) + " mm tall in a plot");
      const double under = charts::testing::tallestBlankBandUnderAMapMM(svg);
      if (under > charts::testing::kUnderMapBlankMM + groupGap)
        RC_FAIL(shape + ": a blank band " + std::to_string(under) + " mm tall under a map");
    }
  }
}

// The figures whose key stands in their grid's free cells beside the last
// row of maps (gcf's cross-validated R² above its prediction map, sdo's
// outlier maps), and sda's and sdo's prediction beside the baseline's, the
// second map's arrow and bar under it, run on lattices from a strip three
// cells tall to a column three cells wide, with responses of short and long
// names in either script: no map stands on a band of blank taller than its
// strip's and gaps' room, whatever the key beside it needs, and the key
// keeps to the page and off the maps.
KESTROW_PROPERTY(KestrowMapPanelsProperty, AMapBesideAKeyInItsGridIsAsTallAsItAndTheKeyNeed, 6, ()) {
  static int made = 0;
  const std::string tool = *rc::gen::elementOf(std::vector<std::string>{"gcf", "sdo", "sda"});
  // From 300 columns in three rows to three columns of 300 rows.
  // (A lattice of fewer than three rows or columns is no grid the tools offer.)
  const int across = *rc::gen::inRange(0, 7);
  const std::vector<std::pair<int, int>> shapes = {{300, 3}, {150, 3}, {60, 5}, {20, 20}, {5, 60}, {3, 150}, {3, 300}};
  const auto [columns, rows] = shapes[static_cast<std::size_t>(across)];
  const double cell = *rc::gen::elementOf(std::vector<double>{50, 400});
  const std::string response = *rc::gen::elementOf(std::vector<std::string>{
      "z", "zinc", "zinc_topsoil_mg_kg", "\u571f\u58e4\u950c\u542b\u91cf"});
  RC_TAG(tool, columns, rows);
  const std::string stem = "lattice" + std::to_string(++made);
  const OffPathGrid grid{.columns = columns, .rows = rows, .cell = cell, .samples = 60, .response = ""};
  const fs::path run = latticePredicted(tool, grid, stem, response);
  RC_ASSERT(!run.empty());
  const nlohmann::json record = readJSON(run / "run.json");
  const std::vector<std::string> figures = tool == "sdo" ? std::vector<std::string>{"outliermaps", "predictionplot"}
                                                         : std::vector<std::string>{"predictionplot"};
  for (const std::string& figure : figures) {
    const auto outputs = recordedOutputs(record, figure);
    RC_ASSERT(outputs.size() == 1u);
    const fs::path chart = run / outputs[0]["path"].get<std::string>();
    for (const std::string language : {"en", "zh"}) {
      const std::string svg =
          send({{"op", "chart_svg"}, {"path", chart.string()}, {"lang", language}}).value("svg", "");
      RC_ASSERT(!svg.empty());
      if (const char* keep = std::getenv("KESTROW_KEEP_CHARTS"))
        std::ofstream(fs::path(keep) / (stem + "_" + tool + "_" + figure + "_" + language + ".svg")) << svg;
      const std::string shape = stem + " " + tool + " " + figure + ": " + std::to_string(columns) + " by " +
                                std::to_string(rows) + " cells of " + std::to_string(cell) + " m, y " + response +
                                " (" + language + ")";
      const double inPlot = charts::testing::tallestBlankBandInAPlotMM(svg);
      if (inPlot > charts::testing::kPlotBlankMarginMM)
        RC_FAIL(shape + ": a blank band " + std::to_string(inPlot) + " mm tall in a plot");
      const double under = charts::testing::tallestBlankBandUnderAMapMM(svg);
      if (under > charts::testing::kUnderMapBlankMM)
        RC_FAIL(shape + ": a blank band " + std::to_string(under) + " mm tall under a map");
      if (const std::string key = keyOutOfItsRoom(svg); !key.empty()) RC_FAIL(shape + ": " + key);
    }
  }
}

}  // namespace kestrow::host_testing
