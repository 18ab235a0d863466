// The run figures that draw map panels beside a key (gc's maps, dsi's local
// maps, lisp's q, ω0 and pair maps), run from their forms through the real
// worker on sets of every shape and drawn by "chart_svg" in both languages:
// each panel as tall as its drawn map and its key need, judged by what
// librsvg paints.
#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <fstream>
#include <string>
#include <vector>

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include "app/host/testing_map_shape_host.h"
#include "app/host/testing_report_host.h"
#include "property.h"

namespace kestrow::host_testing {

void writeHostTools(const fs::path& tools) {
  for (const char* tool : {"gc", "dsi", "lisp"}) copyProjectTool(tools, tool);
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

// The new user's strip of 200 points along 45° N from 10° W to 60° E, and
// the property's shrunk case: dsi's local maps and lisp's q and pair maps
// stood on a band of blank 26 to 37 mm tall under their maps, the rows as
// tall as the key stacked beside them.
struct ThinSet {
  std::string name, tool;
  int panels;
  DegreeStrip strip;
};
void PrintTo(const ThinSet& c, std::ostream* out) { *out << c.name; }
class KestrowMapPanelsUnderAKey : public ::testing::TestWithParam<ThinSet> {};

TEST_P(KestrowMapPanelsUnderAKey, KeepNoBlankBandUnderTheirMaps) {
  const ThinSet& c = GetParam();
  eachDrawingOfARun(c.tool, c.strip, c.panels, false, {}, [](const std::string& svg) {
    EXPECT_LE(charts::testing::tallestBlankBandUnderAMapMM(svg), charts::testing::kUnderMapBlankMM);
    EXPECT_LE(charts::testing::tallestBlankBandInAPlotMM(svg), charts::testing::kPlotBlankMarginMM);
  });
}

INSTANTIATE_TEST_SUITE_P(Sets, KestrowMapPanelsUnderAKey,
                         ::testing::Values(ThinSet{"dsi_along_45N", "dsi", 2, {"along45n", -10, 70, 45, 0.0001, 200}},
                                           ThinSet{"lisp_along_45N", "lisp", 2, {"along45n", -10, 70, 45, 0.0001, 200}},
                                           ThinSet{"dsi_shrunk", "dsi", 1, {"shrunk", -10, 20, -60, 0.0002, 200}}),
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

}  // namespace kestrow::host_testing
