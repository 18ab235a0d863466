// A host offering the shipped "sie" tool: the Meuse samples with three linear
// models of zinc and five folds through the CSV-points tool, the sie form
// filled control by control, the real worker through "panel_run", then the
// run folder and its table against R's numbers, the derived layer and its
// style, every chart through "chart_svg", and the reports read back by
// LibreOffice and pdflatex. Each test is a process of its own with fresh XDG
// folders.
#include <algorithm>
#include <cmath>
#include <cstdio>
#include <map>
#include <random>
#include <utility>
#include <cstdlib>
#include <fstream>
#include <memory>
#include <regex>
#include <set>
#include <string>
#include <vector>

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include "app/host/testing_full_disk.h"
#include "app/host/testing_points_csv_host.h"
#include "app/host/testing_chart_reader_host.h"
#include "app/host/testing_map_shape_host.h"
#include "app/host/testing_polar_host.h"
#include "app/host/testing_tool_host.h"
#include "charts/svg_check_testing.h"
#include "charts/svg_ink_testing.h"

namespace kestrow::host_testing {

void writeHostTools(const fs::path& tools) { copyProjectTool(tools, "sie"); }

namespace {

const std::string kM3 = "m3" + wording("morvex.toolpanel.missing.41b7a7", {{"naCount", "2"}});

// What the key of the local maps says of grey, read back from the drawn page:
// the colours of the swatches labelled `label` in the key, and how many marks
// of the maps are drawn in the first of them.
struct GreyKey {
  std::vector<std::string> swatches;
  std::size_t marks = 0;
};

GreyKey greyKey(const std::string& svg, const std::string& label) {
  pugi::xml_document doc;
  EXPECT_TRUE(doc.load_string(svg.c_str()));
  GreyKey out;
  for (const pugi::xpath_node& t : doc.select_nodes("//g[@id='panel-key']//text")) {
    if (t.node().child_value() == label) out.swatches.push_back(t.node().previous_sibling().attribute("fill").value());
  }
  if (out.swatches.empty()) return out;
  for (const pugi::xpath_node& m : doc.select_nodes("//g[starts-with(@id, 'marks')]/circle")) {
    out.marks += m.node().attribute("fill").value() == out.swatches.front();
  }
  return out;
}

// core/Sources/morvexworker/sie/testdata/make_meuse_sie.R: the models m1 to
// m3 of zinc (m3 misses the two rows without om) and five folds, scored by R
// with 5 bins over the grids 3, 5 and 4 and tau 1 (E does not depend on the
// order of the grids): model, E, E_se, R2, R2_se, R2_pooled.
const std::vector<std::pair<std::string, std::vector<double>>> kRFolds = {
    {"m1", {0.21309944088685914, 0.028773150999876491, 0.50205503858383882, 0.037596351607471185, 0.50532804133531162}},
    {"m2", {0.25942795247864392, 0.036752937711049795, 0.40933189915743551, 0.052285698233464586, 0.41470579250828898}},
    {"m3", {0.19020105434331341, 0.068817822039025339, 0.55750142547497361, 0.026584432112179739, 0.56708923487185725}},
};

// The sie form on the samples in the Dutch national grid: zinc against m1 to
// m3 with the folds, the coordinates those of the points, 5 bins over the
// grids 3, 4 and 5 among the folded settings; answers the state.
Reply sieFilled() {
  pointsOnMap(KESTROW_SOURCE_DIR "/core/Sources/morvexworker/sie/testdata/meuse_sie.csv", "EPSG:28992");
  Reply s = send({{"op", "tool"}, {"tool", "sie"}});
  EXPECT_EQ(s["inspector"]["kind"], "tool");
  const Reply* layer = withID(nodes(s), "param:layer");
  s = act(action(layer), indexOf(layer, "meuse_sie_points"));
  // The coordinates default to the points' own.
  EXPECT_EQ(selected(withID(nodes(s), "param:coord_x")), wording("toolkitcore.manifest.geometry_x.194267"));
  const Reply* y = withID(nodes(s), "param:y");
  act(action(y), indexOf(y, "zinc"));
  tick(paramLabel("sie", "pred"), {"m1", "m2", kM3});
  s = send({{"op", "state"}});
  const Reply* fold = withID(nodes(s), "param:fold");
  s = act(action(fold), indexOf(fold, "fold"));
  s = act(action(withID(nodes(s), "advanced")));
  act(action(withID(nodes(s), "param:nbins")), std::string("5"));
  tick(paramLabel("sie", "scales"), {"3", "5"}, true);
  tick(paramLabel("sie", "scales"), {"6", "8", "10"}, false);
  return send({{"op", "state"}});
}

TEST(KestrowSieToolHostTest, ThreeModelsRunFromTheFormToTheirTablesLayerChartsAndReports) {
  const Reply tools = send({{"op", "tools"}});
  EXPECT_NE(tools.dump().find("\"sie\""), std::string::npos);
  const Reply s = sieFilled();
  EXPECT_NE(containing(nodes(s), "label", "https://doi.org/10.1002/j.1538-7305.1948.tb01338.x"), nullptr);
  const Reply done = runFrom(s);
  EXPECT_NE(withID(nodes(done), "status")->value("style", ""), "red") << nodes(done).dump().substr(0, 600);

  const nlohmann::json record = checkedRun("sie", done);
  const nlohmann::json& params = record["params"];
  EXPECT_EQ(params["pred"], nlohmann::json({"m1", "m2", "m3"}));
  EXPECT_EQ(params["coord_x"], ".x");
  EXPECT_EQ(params["coord_y"], ".y");
  EXPECT_EQ(params["scales"], nlohmann::json({3, 4, 5}));
  EXPECT_EQ(params["nbins"], 5);
  EXPECT_EQ(params["fold"], "fold");
  for (const char* id : {"folds", "localmaps"}) EXPECT_EQ(recordedOutputs(record, id).size(), 1u) << id;

  // E with its fold standard error and the fold R²: R's numbers.
  const fs::path folder = runFolders("sie").back();
  const auto table = [&](const std::string& id) {
    return csvRows(folder / recordedOutputs(record, id)[0]["path"].get<std::string>());
  };
  const auto sie = table("sie");
  ASSERT_EQ(sie.size(), kRFolds.size() + 1);
  ASSERT_EQ(sie[0], (std::vector<std::string>{"model", "E", "E_se", "R2", "R2_se", "R2_pooled", "E_chance"}));
  for (std::size_t i = 0; i < kRFolds.size(); ++i) {
    EXPECT_EQ(sie[i + 1][0], kRFolds[i].first);
    for (std::size_t c = 0; c < 5; ++c) {
      const double want = kRFolds[i].second[c];
      EXPECT_NEAR(std::stod(sie[i + 1][c + 1]), want, 1e-12 * std::fabs(want)) << sie[0][c + 1] << " " << i;
    }
  }
  // Three grids per model, five folds per model.
  EXPECT_EQ(table("profile").size(), 10u);
  EXPECT_EQ(table("folds").size(), 16u);

  // The reports of the run: a DOCX that LibreOffice opens and a LaTeX source
  // that pdflatex compiles.
  for (const std::string& text : reportTexts("sie")) {
    EXPECT_NE(text.find("SIE report"), std::string::npos) << text.substr(0, 400);
    EXPECT_NE(text.find("Spatial information explained by prediction models"), std::string::npos);
    EXPECT_NE(text.find("m2"), std::string::npos);
  }

  // The local SIE of each model on a layer of its own, drawn from 0 to 1 in
  // the maps' palette: a share, so sequential, whatever the manifest names.
  expectStyled(record, "local", "morvex.styleeditor.colour_ramp.a93582", "sie_local_m1", "YlGnBu");

  // The samples are points: the windows without a value are drawn in grey,
  // and the caption names them so, in both languages; the maps share the page.
  const fs::path maps = folder / recordedOutputs(record, "localmaps")[0]["path"].get<std::string>();
  const nlohmann::json chart = readJSON(maps);
  std::size_t missing = 0;
  for (const nlohmann::json& panel : chart["panels"]) {
    for (const nlohmann::json& column : panel["data"]["columns"]) {
      if (column["name"] != "value") continue;
      for (const nlohmann::json& v : column["numbers"]) missing += v.is_null();
    }
  }
  ASSERT_GT(missing, 0u);
  const std::string en = chart["caption"]["en"], zh = chart["caption"]["zh"];
  // m1 is mapped at g = 3, m2 and m3 at g = 5: the colours of the maps do
  // not compare, and the caption says so beside each map's own g.
  std::vector<std::string> titles;
  for (const nlohmann::json& panel : chart["panels"]) titles.push_back(panel["title"]["en"]);
  EXPECT_EQ(titles, (std::vector<std::string>{"m1 (g = 3)", "m2 (g = 5)", "m3 (g = 5)"}));
  EXPECT_NE(en.find(" The maps are at different scales (g = 3: m1; g = 5: m2 and m3): each map's colours compare the "
                    "windows of that map, and the colours of maps at different scales cannot be compared."),
            std::string::npos)
      << en;
  EXPECT_NE(zh.find("各地图的尺度不同（g = 3：m1；g = 5：m2、m3）"), std::string::npos) << zh;
  EXPECT_NE(en.find(". Grey: windows with fewer than 30 observations"), std::string::npos) << en;
  EXPECT_EQ(en.find("Not drawn"), std::string::npos) << en;
  EXPECT_NE(zh.find("\u7070\u8272\uFF1A"), std::string::npos) << zh;
  const std::string svg = send({{"op", "chart_svg"}, {"path", maps.string()}}).value("svg", "");
  EXPECT_NE(svg.find("fill=\"#D9D9D9\""), std::string::npos);
  EXPECT_NE(svg.find("width=\"190mm\""), std::string::npos) << svg.substr(0, 300);
  // The key says what the grey stands for, once for all the maps: a swatch of
  // the grey of exactly the windows without a value, in the chart's language.
  for (const auto& [language, label] : {std::pair<std::string, std::string>{"en", "No value"}, {"zh", "\u65e0\u503c"}}) {
    SCOPED_TRACE(language);
    const std::string drawn = send({{"op", "chart_svg"}, {"path", maps.string()}, {"lang", language}}).value("svg", "");
    const GreyKey key = greyKey(drawn, label);
    ASSERT_EQ(key.swatches.size(), 1u);
    EXPECT_EQ(key.marks, missing) << key.swatches.front();
    EXPECT_EQ(charts::testing::readerProblems(drawn, 1), std::vector<std::string>{});
    // The longer caption, as librsvg draws it, still sits inside the page
    // clear of the maps.
    EXPECT_EQ(charts::testing::readingProblems(drawn), std::vector<std::string>{});
  }
}

// Samples dense enough that every window holds its 30 observations, off any
// grid: 1200 points of an additive recurrence over a square kilometre, with
// z = x / 10 + 20 sin(y / 150) + 5 sin(1.7 i) and the model m1 = x / 10. No
// window lacks a value, no mark is grey, and neither the maps' key nor their
// caption speaks of grey.
TEST(KestrowSieToolHostTest, MapsWhoseEveryWindowHasAValueKeyNoGrey) {
  send({{"op", "state"}});
  const fs::path csv = fs::path(std::getenv("XDG_DATA_HOME")) / "dense_sie.csv";
  std::string rows = "x,y,z,m1\n";
  for (int i = 1; i <= 1200; ++i) {
    const double x = 1000 * std::fmod(i * 0.6180339887498949, 1.0), y = 1000 * std::fmod(i * 0.7548776662466927, 1.0);
    char line[160];
    std::snprintf(line, sizeof line, "%.3f,%.3f,%.6f,%.6f\n", x, y, x / 10 + 20 * std::sin(y / 150) + 5 * std::sin(1.7 * i),
                  x / 10);
    rows += line;
  }
  writeFile(csv, rows);
  pointsOnMap(csv, "EPSG:28992");
  toolFormOn("sie", "dense_sie_points", "z");
  tick(paramLabel("sie", "pred"), {"m1"});
  const Reply done = runFrom(send({{"op", "state"}}));
  EXPECT_NE(withID(nodes(done), "status")->value("style", ""), "red") << nodes(done).dump().substr(0, 600);
  const nlohmann::json record = checkedRun("sie", done);
  const fs::path maps = runFolders("sie").back() / recordedOutputs(record, "localmaps")[0]["path"].get<std::string>();
  const nlohmann::json chart = readJSON(maps);
  std::size_t values = 0;
  for (const nlohmann::json& panel : chart["panels"]) {
    for (const nlohmann::json& column : panel["data"]["columns"]) {
      if (column["name"] != "value") continue;
      for (const nlohmann::json& v : column["numbers"]) {
        EXPECT_FALSE(v.is_null());
        ++values;
      }
    }
  }
  EXPECT_EQ(values, 1200u);
  // Nor does the caption, chart or drawing, speak of grey windows in either language.
  const struct {
    std::string language, label, grey, notDrawn;
  } languages[] = {{"en", "No value", "Grey", "Not drawn"}, {"zh", "\u65e0\u503c", "\u7070\u8272", "\u672a\u7ed8\u5236"}};
  for (const auto& [language, label, grey, notDrawn] : languages) {
    SCOPED_TRACE(language);
    const std::string caption = chart["caption"][language];
    EXPECT_EQ(caption.find(grey), std::string::npos) << caption;
    EXPECT_EQ(caption.find(notDrawn), std::string::npos) << caption;
    const std::string drawn = send({{"op", "chart_svg"}, {"path", maps.string()}, {"lang", language}}).value("svg", "");
    EXPECT_EQ(drawn.find(grey), std::string::npos);
    ASSERT_NE(drawn.find("<g id=\"panel-key\">"), std::string::npos);
    EXPECT_TRUE(greyKey(drawn, label).swatches.empty());
    pugi::xml_document doc;
    ASSERT_TRUE(doc.load_string(drawn.c_str()));
    EXPECT_TRUE(doc.select_nodes("//g[@id='panel-key']//circle").empty());
    EXPECT_EQ(charts::testing::readerProblems(drawn, 1), std::vector<std::string>{});
  }
}

// The spatial information of values at points, computed here from the
// method's definitions: the values cut into `bins` equal-frequency bins at
// R's type 7 quantiles, each point on a g × g grid over the points' extent
// (each axis cut at g + 1 evenly spaced breaks), and the mutual information in
// nats between the bins and the occupied cells. Intervals are closed on the
// right, the lowest on the left too, as R's cut(include.lowest = TRUE).
struct ScaleInformation {
  int grid = 0;
  int cells = 0;  // occupied
  double information = 0;
};

int cutCode(double v, const std::vector<double>& breaks) {
  if (v == breaks.front()) return 1;
  for (std::size_t k = 1; k < breaks.size(); ++k) {
    if (breaks[k - 1] < v && v <= breaks[k]) return static_cast<int>(k);
  }
  ADD_FAILURE() << v << " outside the breaks";
  return 0;
}

std::vector<ScaleInformation> spatialInformation(const std::vector<double>& x, const std::vector<double>& y,
                                                 const std::vector<double>& values, int bins,
                                                 const std::vector<int>& grids) {
  const std::size_t n = values.size();
  std::vector<double> sorted = values;
  std::sort(sorted.begin(), sorted.end());
  std::vector<double> quantiles;
  for (int b = 0; b <= bins; ++b) {
    const double index = static_cast<double>(n - 1) * b / bins;
    const auto lo = static_cast<std::size_t>(std::floor(index)), hi = static_cast<std::size_t>(std::ceil(index));
    const double h = index - static_cast<double>(lo);
    quantiles.push_back(h > 0 ? (1 - h) * sorted[lo] + h * sorted[hi] : sorted[lo]);
  }
  std::vector<int> bin(n);
  for (std::size_t i = 0; i < n; ++i) bin[i] = cutCode(values[i], quantiles);
  const auto axisCodes = [](const std::vector<double>& axis, int g) {
    const auto [low, high] = std::minmax_element(axis.begin(), axis.end());
    std::vector<double> breaks;
    for (int k = 0; k < g; ++k) breaks.push_back(*low + k * (*high - *low) / g);
    breaks.push_back(*high);
    std::vector<int> codes;
    for (double v : axis) codes.push_back(cutCode(v, breaks));
    return codes;
  };
  std::vector<ScaleInformation> out;
  for (int g : grids) {
    const std::vector<int> column = axisCodes(x, g), row = axisCodes(y, g);
    std::map<std::pair<int, int>, std::size_t> together;
    std::map<int, std::size_t> ofBin;
    std::map<std::pair<int, int>, std::size_t> ofCell;
    for (std::size_t i = 0; i < n; ++i) {
      ++ofBin[bin[i]];
      ++ofCell[{row[i], column[i]}];
    }
    std::map<std::pair<int, std::pair<int, int>>, std::size_t> joint;
    for (std::size_t i = 0; i < n; ++i) ++joint[{bin[i], {row[i], column[i]}}];
    double information = 0;
    const double total = static_cast<double>(n);
    for (const auto& [key, count] : joint) {
      const double p = count / total;
      information += p * std::log(p / ((ofBin[key.first] / total) * (ofCell[key.second] / total)));
    }
    out.push_back({g, static_cast<int>(ofCell.size()), information});
  }
  return out;
}

// The Columbus neighbourhoods (49 centroids in a plane of no named system;
// testdata/columbus_sie.csv: X, Y and CRIME of ../shared/data/columbus.gpkg
// with crime_lm = fitted(lm(CRIME ~ INC + HOVAL)), R 4.2.2) at the form's
// defaults, 20 bins over the grids 4, 6, 8 and 10: the bias that the counted
// bins and cells add passes the spatial information itself, and the panel
// and both reports say so instead of letting E read as "nothing explained".
TEST(KestrowSieToolHostTest, FewRowsAtTheDefaultsWarnThatTheBiasPassesTheSpatialInformation) {
  pointsOnMap(KESTROW_SOURCE_DIR "/bridge/app/host/testdata/columbus_sie.csv", "");
  toolFormOn("sie", "columbus_sie_points", "CRIME");
  tick(paramLabel("sie", "pred"), {"crime_lm"});
  const Reply done = runFrom(send({{"op", "state"}}));
  EXPECT_NE(withID(nodes(done), "status")->value("style", ""), "red") << nodes(done).dump().substr(0, 600);
  const nlohmann::json record = checkedRun("sie", done);
  EXPECT_EQ(record["params"]["nbins"], 20);

  // The grid where bias / I(Y; S) is largest, computed here, with the bias
  // the counted bins and cells add: (bins - 1)(cells - 1) / (2 n).
  const auto table = csvRows(KESTROW_SOURCE_DIR "/bridge/app/host/testdata/columbus_sie.csv");
  ASSERT_EQ(table[0], (std::vector<std::string>{"X", "Y", "CRIME", "crime_lm"}));
  std::vector<double> x, y, crime;
  for (std::size_t r = 1; r < table.size(); ++r) {
    x.push_back(std::stod(table[r][0]));
    y.push_back(std::stod(table[r][1]));
    crime.push_back(std::stod(table[r][2]));
  }
  ASSERT_EQ(crime.size(), 49u);
  double worst = 0;
  ScaleInformation at;
  const std::vector<ScaleInformation> scales = spatialInformation(x, y, crime, 20, {4, 6, 8, 10});
  for (const ScaleInformation& scale : scales) {
    const double bias = 19.0 * (scale.cells - 1) / 98.0;
    if (bias / scale.information > worst) {
      worst = bias / scale.information;
      at = scale;
    }
  }
  ASSERT_GT(worst, 1.0);
  const std::string grid = std::to_string(at.grid) + " \u00D7 " + std::to_string(at.grid);
  char bias[32];
  std::snprintf(bias, sizeof bias, "%.3f", 19.0 * (at.cells - 1) / 98.0);
  const std::string share = std::to_string(std::lround(worst * 100));
  const Reply* note = containing(nodes(done), "label", "E says little on these data: at the " + grid + " grid");
  ASSERT_NE(note, nullptr) << nodes(done).dump().substr(0, 2000);
  EXPECT_NE(note->value("text", "").find("bias (" + std::string(bias) + ") is " + share + " % of"), std::string::npos)
      << note->value("text", "");
  EXPECT_NE(note->value("text", "").find("from 49 observations in 20 bins and " + std::to_string(at.cells) +
                                         " occupied cells"),
            std::string::npos);
  // The run's profile holds the same cells and information at each grid.
  const fs::path folder = runFolders("sie").back();
  const auto profile = csvRows(folder / recordedOutputs(record, "profile")[0]["path"].get<std::string>());
  ASSERT_EQ(profile[0], (std::vector<std::string>{"model", "n_grid", "cells", "I_Y_S", "I_e_S", "E_r", "bias", "weight"}));
  ASSERT_EQ(profile.size(), 1 + scales.size());
  for (std::size_t r = 1; r < profile.size(); ++r) {
    const ScaleInformation& scale = scales[r - 1];
    SCOPED_TRACE(profile[r][1]);
    EXPECT_EQ(profile[r][1], std::to_string(scale.grid));
    EXPECT_EQ(profile[r][2], std::to_string(scale.cells));
    EXPECT_NEAR(std::stod(profile[r][3]), scale.information, 1e-12 * scale.information);
    EXPECT_NEAR(std::stod(profile[r][6]), 19.0 * (scale.cells - 1) / 98.0, 1e-12);
  }
  // The report says it once: its interpretation, not again among the run's
  // warnings, which said the run's own words of it.
  for (std::string text : reportTexts("sie")) {
    text = std::regex_replace(text, std::regex("\\s+"), " ");
    std::size_t said = 0;
    for (std::size_t at = 0; (at = text.find("E says little on these data: ", at)) != std::string::npos; ++at) ++said;
    EXPECT_EQ(said, 1u) << text.substr(0, 3000);
  }
}

// The fields `x` and `y` chosen as the coordinates on the shown sie form.
void chooseCoordinateFields(const std::string& x, const std::string& y) {
  Reply s = send({{"op", "state"}});
  const Reply* cx = withID(nodes(s), "param:coord_x");
  s = act(action(cx), indexOf(cx, x));
  const Reply* cy = withID(nodes(s), "param:coord_y");
  act(action(cy), indexOf(cy, y));
}

// The Columbus centroids have no coordinate system, so the local maps keep
// their axes. Their coordinates left at the points' own, the axes had read
// ".x" and ".y", names no user gave; they read the map's own "X coordinate"
// and "Y coordinate" in each language, and the fields' names where the user
// chose fields.
TEST(KestrowSieToolHostTest, AMapWithoutACoordinateSystemNamesItsAxesAsTheUserGaveThem) {
  pointsOnMap(KESTROW_SOURCE_DIR "/bridge/app/host/testdata/columbus_sie.csv", "");
  const struct {
    const char* field;  // the coordinate fields chosen, X and Y, or none
    std::map<std::string, std::pair<std::string, std::string>> axes;
  } cases[] = {
      {nullptr, {{"en", {"X coordinate", "Y coordinate"}}, {"zh", {"X \u5750\u6807", "Y \u5750\u6807"}}}},
      {"X", {{"en", {"X", "Y"}}, {"zh", {"X", "Y"}}}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.field ? c.field : "geometry");
    toolFormOn("sie", "columbus_sie_points", "CRIME");
    tick(paramLabel("sie", "pred"), {"crime_lm"});
    if (c.field) chooseCoordinateFields("X", "Y");
    const Reply done = runFrom(send({{"op", "state"}}));
    const nlohmann::json record = checkedRun("sie", done);
    EXPECT_EQ(record["params"]["coord_x"], c.field ? "X" : ".x");
    const fs::path maps = runFolders("sie").back() / recordedOutputs(record, "localmaps")[0]["path"].get<std::string>();
    for (const auto& [language, axes] : c.axes) {
      SCOPED_TRACE(language);
      const std::string svg = send({{"op", "chart_svg"}, {"path", maps.string()}, {"lang", language}}).value("svg", "");
      ASSERT_FALSE(svg.empty());
      EXPECT_EQ(svg.find(">.x<"), std::string::npos);
      EXPECT_EQ(svg.find(">.y<"), std::string::npos);
      EXPECT_NE(svg.find(">" + axes.first + "<"), std::string::npos) << axes.first;
      EXPECT_NE(svg.find(">" + axes.second + "<"), std::string::npos) << axes.second;
      EXPECT_EQ(charts::testing::readerProblems(svg, 1), std::vector<std::string>{});
    }
  }
}

// Every bound the worker checks is one of the form's: a value outside it is
// stopped by the form's checks with their own wording, before any run.
TEST(KestrowSieToolHostTest, ValuesTheWorkerRefusesAreCaughtByTheFormFirst) {
  sieFilled();
  const std::string below = "toolkitcore.validation.is_below_the_minimum.8eafa8";
  expectTypedRefused("sie", "nbins", "1", below, {{"x", "1"}, {"lo", "2"}});
  expectTypedRefused("sie", "nbins", "1001", "toolkitcore.validation.is_above_the_maximum.465060",
                     {{"x", "1001"}, {"hi", "1000"}});
  expectTypedRefused("sie", "nbins", "2.5", "toolkitcore.validation.expected_a_whole_number.9c895b");
  expectTypedRefused("sie", "tau", "0", below, {{"x", "0"}, {"lo", "0.001"}});
  // No grid at all: the form asks for one.
  tick(paramLabel("sie", "scales"), {"3", "4", "5"}, false);
  expectRefused(pressRun(send({{"op", "state"}})),
                wording("toolkitcore.validation.is_required.05fc07", {{"label", paramLabel("sie", "scales")}}));
  EXPECT_TRUE(runFolders("sie").empty());
  tick(paramLabel("sie", "scales"), {"3", "5"});
  // One field as both coordinates.
  const std::string x = wording("toolkitcore.manifest.geometry_x.194267");
  const Reply shown = send({{"op", "state"}});
  const Reply* cy = withID(nodes(shown), "param:coord_y");
  ASSERT_NE(cy, nullptr);
  const Reply pressed = pressRun(act(action(cy), indexOf(cy, x)));
  expectRefused(pressed,
                wording("toolkitcore.validation.is_chosen_as_both_and.7d2c44",
                        {{"f", x}, {"a", paramLabel("sie", "coord_x")}, {"b", paramLabel("sie", "coord_y")}}));
  EXPECT_TRUE(runFolders("sie").empty());
}

// A fold field whose every value is a county's own would give the worker
// one-row folds: the form refuses it by name before any run, in either
// language.
TEST(KestrowSieToolHostTest, AFoldFieldThatGivesEveryRowItsOwnFoldIsRefusedBeforeTheRun) {
  const Reply added = send({{"op", "add_data"}, {"paths", {KESTROW_SOURCE_DIR "/bridge/data/testdata/nc.gpkg"}}});
  ASSERT_EQ(added.value("ok", false), true) << added.dump();
  Reply s = send({{"op", "tool"}, {"tool", "sie"}});
  const Reply* layer = withID(nodes(s), "param:layer");
  ASSERT_NE(layer, nullptr);
  s = act(action(layer), indexOf(layer, "nc"));
  const Reply* y = withID(nodes(s), "param:y");
  ASSERT_NE(y, nullptr);
  act(action(y), indexOf(y, "BIR74"));
  tick(paramLabel("sie", "pred"), {"NWBIR74", "BIR79"});
  s = send({{"op", "state"}});
  const Reply* fold = withID(nodes(s), "param:fold");
  ASSERT_NE(fold, nullptr);
  act(action(fold), indexOf(fold, "NAME"));
  for (const std::string language : {"en", "zh-Hans"}) {
    SCOPED_TRACE(language);
    send({{"op", "set_language"}, {"lang", language}});
    expectRefused(pressRun(send({{"op", "state"}})),
                  wording("toolkitcore.validation.field_gives_every_row_a.5b83e1", {{"f", "NAME"}}, language));
  }
  send({{"op", "set_language"}, {"lang", "en"}});
  EXPECT_TRUE(runFolders("sie").empty());
}

// An observed field with missing values stops the run with its name and
// count, in either language: nothing else tells which field to mend.
TEST(KestrowSieToolHostTest, AnObservedFieldWithMissingValuesIsNamed) {
  pointsOnMap(KESTROW_SOURCE_DIR "/core/Sources/morvexworker/sie/testdata/meuse_sie.csv", "EPSG:28992");
  Reply s = send({{"op", "tool"}, {"tool", "sie"}});
  const Reply* layer = withID(nodes(s), "param:layer");
  s = act(action(layer), indexOf(layer, "meuse_sie_points"));
  const Reply* y = withID(nodes(s), "param:y");
  act(action(y), indexOf(y, kM3));
  tick(paramLabel("sie", "pred"), {"m1", "m2"});
  const Reply done = pressRun(send({{"op", "state"}}));
  expectRefused(done, "Missing values are not allowed: the observed field \u2018m3\u2019 has 2 missing values.");
  send({{"op", "set_language"}, {"lang", "zh-Hans"}});
  expectRefused(pressRun(send({{"op", "state"}})), "不允许有缺失值：观测字段“m3”有 2 个缺失值。");
  send({{"op", "set_language"}, {"lang", "en"}});
}

// 60 points along the equator, their coordinates the layer's geometry: the
// refusal named the field '.y', a name the form never showed; it names the
// coordinate as the form lists it, in either language.
TEST(KestrowSieToolHostTest, PointsAlongTheEquatorAreRefusedByTheirGeometrysYCoordinate) {
  std::string csv = "lon,lat,v,m1,m2\n";
  for (int i = 0; i < 60; ++i) {
    const double v = std::sin(i * 0.7) + i * 0.05;
    csv += std::to_string(10 + i * 0.1) + ",0," + std::to_string(v) + "," + std::to_string(v + 0.1 * std::cos(i)) +
           "," + std::to_string(1 + 0.01 * i) + "\n";
  }
  const fs::path file = testFolder("data") / "equator_line.csv";
  writeFile(file, csv);
  pointsOnMap(file, "EPSG:4326");
  toolFormOn("sie", "equator_line_points", "v");
  tick(paramLabel("sie", "pred"), {"m1", "m2"});
  const Reply done = pressRun(send({{"op", "state"}}));
  EXPECT_EQ(nodes(done).dump().find("'.y'"), std::string::npos);
  expectRefused(done,
                "All values of the coordinate field \u2018Y coordinate (from geometry)\u2019 are equal: the points have no "
                "extent, so no grid can be laid over them (R: \u2018breaks\u2019 are not unique).");
  send({{"op", "set_language"}, {"lang", "zh-Hans"}});
  expectRefused(pressRun(send({{"op", "state"}})),
                "坐标字段“Y 坐标（取自几何）”的值全部相同：点没有空间范围，无法铺设格网（R：“breaks” are not unique）。");
  send({{"op", "set_language"}, {"lang", "en"}});
}

// m4 holds m1's predictions on the first 29 samples only: no window of the
// local SIE reaches 30 observations, so every local value of m4 is missing
// while m1 has its own. The local layer is drawn by m1, and the run's notes
// name m4's field, in both languages.
TEST(KestrowSieToolHostTest, ALocalLayerIsDrawnByAModelWithValuesAndNamesOneWithout) {
  const std::vector<std::string> rows =
      lines(readText(KESTROW_SOURCE_DIR "/core/Sources/morvexworker/sie/testdata/meuse_sie.csv"));
  std::string csv = rows[0] + ",m4\n";
  for (std::size_t i = 1; i < rows.size(); ++i) {
    // The sixth cell, m1's, of a row of plain numbers.
    std::size_t at = 0;
    for (int comma = 0; comma < 4; ++comma) at = rows[i].find(',', at) + 1;
    const std::string m1 = rows[i].substr(at, rows[i].find(',', at) - at);
    csv += rows[i] + "," + (i <= 29 ? m1 : std::string()) + "\n";
  }
  const fs::path file = testFolder("data") / "meuse_few.csv";
  writeFile(file, csv);
  pointsOnMap(file, "EPSG:28992");
  Reply s = send({{"op", "tool"}, {"tool", "sie"}});
  const Reply* layer = withID(nodes(s), "param:layer");
  s = act(action(layer), indexOf(layer, "meuse_few_points"));
  const Reply* y = withID(nodes(s), "param:y");
  act(action(y), indexOf(y, "zinc"));
  const std::string m4 = "m4" + wording("morvex.toolpanel.missing.41b7a7", {{"naCount", std::to_string(rows.size() - 30)}});
  tick(paramLabel("sie", "pred"), {"m1", m4});
  const Reply done = runFrom(send({{"op", "state"}}));
  const nlohmann::json record = checkedRun("sie", done);
  const std::string log = readText(runFolders("sie").back() / "log.txt");
  for (const std::string language : {"en", "zh"}) {
    SCOPED_TRACE(language);
    // The note's words up to the layer's name, and from it on.
    const std::string note = wording("kestrowbridge.runner.every_value_of_is_missing.5b1e07",
                                     {{"field", "sie_local_m4"}}, language);
    const std::size_t name = note.find("{name}");
    ASSERT_NE(name, std::string::npos);
    const std::size_t head = log.find(note.substr(0, name));
    EXPECT_NE(head, std::string::npos) << log;
    EXPECT_NE(log.find(note.substr(name + 6), head), std::string::npos) << log;
  }
  EXPECT_EQ(log.find("“sie_local_m1”"), std::string::npos) << log;
  expectStyled(record, "local", "morvex.styleeditor.colour_ramp.a93582", "sie_local_m1", "YlGnBu");
}

// 300 points of a trend with noise over 6 by 6 km, and models of it: m_a the
// trend, m_b m_a a unit in the last place away, m_noise unrelated to it,
// m_exact the observations themselves, m_off them plus 3 (its residuals
// equal but for their last bits); written as a CSV of points.
fs::path trendModels() {
  return pointsCSV("trend_models.csv", "x,y,obs,m_a,m_b,m_noise,m_exact,m_off", 300, [](int i) {
    const double t = i;
    const double x = 1000 + 6000 * std::fmod(t * 0.6180339887498949, 1.0);
    const double y = 2000 + 6000 * std::fmod(t * 0.7548776662466927, 1.0);
    const double trend = x / 1000 + std::sin(y / 900);
    const double obs = trend + 0.8 * std::sin(12.9898 * t);
    return std::vector<double>{x, y, obs, trend, std::nextafter(trend, INFINITY), 3 + std::cos(78.233 * t), obs, obs + 3};
  });
}

// At the defaults 20 bins and grids up to 10 × 10 on 300 points make E say
// little, and the run says so. The trend's models still lie above the chance
// level the run states beside E (their predictions shuffled across the rows,
// which carries the same bias), and the noise does not: the report names the
// trend's models as above that level, and says why the bias does not hide
// them, but not as explaining the most beside its note that E measures the
// bias more than the models.
TEST(KestrowSieToolHostTest, WhereESaysLittleTheChanceLevelStillTellsTheTrendFromNoise) {
  pointsOnMap(trendModels(), "EPSG:32633");
  toolFormOn("sie", "trend_models_points", "obs");
  tick(paramLabel("sie", "pred"), {"m_a", "m_b", "m_noise"});
  const Reply done = runFrom(send({{"op", "state"}}));
  ASSERT_NE(containing(nodes(done), "label", "E says little on these data"), nullptr) << nodes(done).dump().substr(0, 2000);
  const nlohmann::json record = checkedRun("sie", done);
  const auto sie = csvRows(runFolders("sie").back() / recordedOutputs(record, "sie")[0]["path"].get<std::string>());
  ASSERT_EQ(sie.size(), 4u);
  ASSERT_EQ(sie[0].back(), "E_chance");
  // m_a and m_b above the chance level of the largest E, m_noise not.
  for (std::size_t i = 1; i < 4; ++i)
    EXPECT_EQ(std::stod(sie[i][1]) > std::stod(sie[i].back()), sie[i][0] != "m_noise") << sie[i][0];
  // Reports are written in English whatever the interface language.
  for (std::string text : reportTexts("sie")) {
    // The formats wrap their lines: one blank between words.
    text = std::regex_replace(text, std::regex("\\s+"), " ");
    EXPECT_EQ(text.find("explain the most spatial information"), std::string::npos) << text;
    // A sentence of its own, not a fragment after a semicolon.
    EXPECT_NE(text.find("explain the most. E lies above its chance level ("), std::string::npos) << text;
    // The PDF may break a name after its underscore.
    EXPECT_NE(std::regex_replace(text, std::regex("_ "), "_").find("which carries the same bias, for m_a and m_b (2 of 3)."),
              std::string::npos)
        << text;
    EXPECT_EQ(text.find("No model stands out by its E"), std::string::npos) << text;
    EXPECT_NE(text.find(wording("report.reportbuilder.sie_chance_holds_the_bias.a9339d", {}, "en").substr(0, 40)),
              std::string::npos) << text;
  }
}

// A model that reproduces the observations has no E: the run goes on, that
// model's E is NA with its name and why, and the others are computed and
// reported as in a run without it.
TEST(KestrowSieToolHostTest, AModelThatReproducesTheObservationsIsNAAndTheOthersAreReported) {
  pointsOnMap(trendModels(), "EPSG:32633");
  toolFormOn("sie", "trend_models_points", "obs");
  tick(paramLabel("sie", "pred"), {"m_a", "m_noise", "m_exact"});
  const Reply done = runFrom(send({{"op", "state"}}));
  EXPECT_NE(withID(nodes(done), "status")->value("style", ""), "red") << nodes(done).dump().substr(0, 1500);
  const nlohmann::json record = checkedRun("sie", done);
  const fs::path folder = runFolders("sie").back();
  const auto sie = csvRows(folder / recordedOutputs(record, "sie")[0]["path"].get<std::string>());
  ASSERT_EQ(sie.size(), 4u);
  EXPECT_EQ(sie[3][0], "m_exact");
  EXPECT_EQ(sie[3][1], "NA");
  for (std::size_t m : {1u, 2u}) EXPECT_TRUE(std::isfinite(std::stod(sie[m][1]))) << sie[m][1];
  const std::string log = readText(folder / "log.txt");
  EXPECT_NE(log.find("Model \u2018m_exact\u2019: its residuals y \u2212 prediction all have the same value"), std::string::npos)
      << log;
  for (const std::string& text : reportTexts("sie")) {
    EXPECT_NE(text.find("m_exact"), std::string::npos);
    EXPECT_NE(text.find("E is NA for 1 of the 3 models"), std::string::npos) << text;
  }
}

// A model off the observations by a constant leaves residuals equal within
// rounding (a few units in their last place apart): at the default 20 bins
// they were cut as if they varied, which stopped the whole run with advice to
// reduce Bins, and at 2 bins their rounding ranked the model first. Its E is
// NA as for exactly equal residuals, and the others are computed.
TEST(KestrowSieToolHostTest, AModelOffByAConstantIsNAAtEveryBinsAndTheOthersAreReported) {
  pointsOnMap(trendModels(), "EPSG:32633");
  for (const char* bins : {"20", "2"}) {
    toolFormOn("sie", "trend_models_points", "obs");
    tick(paramLabel("sie", "pred"), {"m_a", "m_off"});
    Reply s = send({{"op", "state"}});
    if (withID(nodes(s), "param:nbins") == nullptr) s = act(action(withID(nodes(s), "advanced")));
    act(action(withID(nodes(s), "param:nbins")), std::string(bins));
    const Reply done = runFrom(send({{"op", "state"}}));
    ASSERT_NE(withID(nodes(done), "status")->value("style", ""), "red") << bins << nodes(done).dump().substr(0, 1500);
    const nlohmann::json record = checkedRun("sie", done);
    const fs::path folder = runFolders("sie").back();
    const auto sie = csvRows(folder / recordedOutputs(record, "sie")[0]["path"].get<std::string>());
    ASSERT_EQ(sie.size(), 3u);
    EXPECT_EQ(sie[2][0], "m_off");
    EXPECT_EQ(sie[2][1], "NA") << bins;
    EXPECT_TRUE(std::isfinite(std::stod(sie[1][1]))) << sie[1][1];
    const std::string log = readText(folder / "log.txt");
    EXPECT_NE(log.find("Model \u2018m_off\u2019: its residuals y \u2212 prediction all have the same value"), std::string::npos)
        << log;
    for (const std::string& text : reportTexts("sie")) EXPECT_EQ(text.find("m_off explains"), std::string::npos) << text;
  }
}

// 400 points of noise with five folds: obs, and models ma and mb, each
// N(10, 1) drawn apart; ma_eq ma moved by 1e-9, an equal model but for digits
// no data hold.
fs::path noiseModelsInFolds() {
  NoiseDraws draws(20261231);
  return pointsCSV("noise_models_in_folds.csv", "x,y,obs,ma,mb,ma_eq,fold", 400, [&](int i) {
    const double x = 20000 * draws.unit(), y = 20000 * draws.unit();
    const double obs = draws.normal(), ma = draws.normal(), mb = draws.normal();
    return std::vector<double>{x, y, obs, ma, mb, ma + 1e-9 * (draws.unit() - 0.5), static_cast<double>(i % 5 + 1)};
  });
}

// 400 points of a planted field at the default 20 bins and four grids, without
// folds: mp carries the field, mn and mo are noise. The report had said that no
// model stands out because E says little, while mp is clearly better: the
// chance level the run states beside E (each model's predictions shuffled
// across the rows) tells them apart. mp is named as lying above it (not as
// explaining the most, beside the note that E says little), and without it
// the largest E of noise is said to lie within its chance level, with the count.
fs::path plantedAndNoise() {
  NoiseDraws draws(20270101);
  return pointsCSV("planted_and_noise.csv", "x,y,obs,mp,mn,mo", 400, [&](int) {
    const double x = 20000 * draws.unit(), y = 20000 * draws.unit();
    const double field = std::sin(x / 3000) + y / 10000;
    return std::vector<double>{x, y, field + 0.3 * draws.normal(), field + 0.15 * draws.normal(), draws.normal(),
                               draws.normal()};
  });
}

TEST(KestrowSieToolHostTest, EBeyondItsChanceLevelNamesAPlantedModelAndNoiseIsNamedNot) {
  pointsOnMap(plantedAndNoise(), "EPSG:32633");
  for (const std::vector<std::string>& models : {std::vector<std::string>{"mp", "mn"}, {"mn", "mo"}}) {
    const bool planted = models[0] == "mp";
    SCOPED_TRACE(models[0]);
    toolFormOn("sie", "planted_and_noise_points", "obs");
    tick(paramLabel("sie", "pred"), models);
    const Reply done = runFrom(send({{"op", "state"}}));
    const nlohmann::json record = checkedRun("sie", done);
    for (std::string text : reportTexts("sie")) {
      // The formats wrap their lines: one blank between words.
      std::replace(text.begin(), text.end(), '\n', ' ');
      text.erase(std::unique(text.begin(), text.end(), [](char a, char b) { return a == ' ' && b == ' '; }), text.end());
      if (planted) {
        EXPECT_NE(text.find("which carries the same bias, for mp (1 of 2)."), std::string::npos) << text;
        EXPECT_EQ(text.find("the most spatial"), std::string::npos) << text;
      } else {
        EXPECT_EQ(text.find("the most spatial"), std::string::npos) << text;
        // E says little on 400 rows at 20 bins, which the sentence says first.
        EXPECT_NE(text.find("E says little on these data, as the note on its bias below says, so no model is said to "
                            "explain the most, and none lies above its chance level ("),
                  std::string::npos)
            << text;
      }
    }
    tick(paramLabel("sie", "pred"), models, false);
  }
}

// A planted model beside a copy of it with noise of SD 0.002 of its own,
// without folds: both lie far above their chance level, and their E differ by
// that noise alone. The report had said "good explains the most (E = 0.447)"
// beside the copy's 0.445, with no test of the gap; now neither is named, the
// table and panel a keep the order given, and the caption says why.
fs::path plantedAndNearCopy() {
  NoiseDraws draws(20270102);
  return pointsCSV("planted_and_near_copy.csv", "x,y,obs,good,copy", 400, [&](int) {
    const double x = 20000 * draws.unit(), y = 20000 * draws.unit();
    const double field = std::sin(x / 3000) + y / 10000;
    const double good = field + 0.15 * draws.normal();
    return std::vector<double>{x, y, field + 0.3 * draws.normal(), good, good + 0.002 * draws.normal()};
  });
}

TEST(KestrowSieToolHostTest, ANearCopyOfAModelIsNotRankedAgainstItWithoutATest) {
  pointsOnMap(plantedAndNearCopy(), "EPSG:32633");
  toolFormOn("sie", "planted_and_near_copy_points", "obs");
  tick(paramLabel("sie", "pred"), {"good", "copy"});
  const Reply done = runFrom(send({{"op", "state"}}));
  const nlohmann::json record = checkedRun("sie", done);
  for (std::string text : reportTexts("sie")) {
    text = std::regex_replace(text, std::regex("\\s+"), " ");
    EXPECT_EQ(text.find("the most spatial information"), std::string::npos) << text;
    // E says little on 400 rows at 20 bins: neither is named, and both lie above the chance level.
    EXPECT_NE(text.find("E says little on these data, as the note on its bias below says, so no model is said to "
                        "explain the most"),
              std::string::npos)
        << text;
    EXPECT_NE(text.find("which carries the same bias, for good and copy (2 of 2)."), std::string::npos) << text;
  }
  const fs::path folder = runFolders("sie").back();
  const nlohmann::json figure = readJSON(folder / recordedOutputs(record, "sier2")[0]["path"].get<std::string>());
  EXPECT_EQ(figure["panels"][0]["y"]["order"], nlohmann::json::array({"good", "copy"}));
  EXPECT_NE(figure.dump().find("without folds no test tells the largest from the others"), std::string::npos);
  EXPECT_NE(figure.dump().find("没有折，便没有检验能把最大的 E 与其他的区分开"), std::string::npos);
}

// Without folds R² is that of all observations, and noise predictions of unit
// spread lie farther from the observations than their mean does: R² below 0.
// The report had named the less bad of two as having "the highest R²"; a
// model is named by R² only where it predicts better than the mean, and a
// lone model below 0 is said to predict worse than it.
TEST(KestrowSieToolHostTest, NoModelIsNamedByAnRSquaredBelowZero) {
  pointsOnMap(plantedAndNoise(), "EPSG:32633");
  for (const std::vector<std::string>& models : {std::vector<std::string>{"mn", "mo"}, {"mn"}}) {
    SCOPED_TRACE(models.size());
    toolFormOn("sie", "planted_and_noise_points", "obs");
    tick(paramLabel("sie", "pred"), models);
    const Reply done = runFrom(send({{"op", "state"}}));
    const nlohmann::json record = checkedRun("sie", done);
    const auto sie = csvRows(runFolders("sie").back() / recordedOutputs(record, "sie")[0]["path"].get<std::string>());
    ASSERT_EQ(sie.size(), models.size() + 1);
    ASSERT_EQ(sie[0][3], "R2");
    double highest = -INFINITY;
    std::string best;
    for (std::size_t i = 1; i < sie.size(); ++i)
      if (std::stod(sie[i][3]) > highest) {
        highest = std::stod(sie[i][3]);
        best = sie[i][0];
      }
    ASSERT_LT(highest, -0.0005);
    char value[32];
    std::snprintf(value, sizeof value, "%.3f", highest);
    for (std::string text : reportTexts("sie")) {
      std::replace(text.begin(), text.end(), '\n', ' ');
      text.erase(std::unique(text.begin(), text.end(), [](char a, char b) { return a == ' ' && b == ' '; }), text.end());
      // The DOCX writes a number's sign as the minus sign U+2212; the plain
      // text writes R² as R2.
      for (std::size_t at; (at = text.find("\u2212")) != std::string::npos;) text.replace(at, 3, "-");
      for (std::size_t at; (at = text.find("R\u00B2")) != std::string::npos;) text.replace(at, 3, "R2");
      EXPECT_EQ(text.find("The highest R"), std::string::npos) << text;
      const std::string said =
          models.size() == 1
              ? "Its R2 on all observations is " + std::string(value) +
                    ", below 0: it predicts less well than the mean of the observations on these rows; without folds "
                    "no test says whether that holds beyond them."
              : "No model predicts better than the mean of the observations: the highest R2 on all observations, " +
                    std::string(value) + " for " + best + ", is below 0, so R2 names none.";
      EXPECT_NE(text.find(said), std::string::npos) << text;
    }
    tick(paramLabel("sie", "pred"), models, false);
  }
}

// 2,000 points of noise and two noise models, one missing in every fifth
// row: E prints 0.000 for both, but on 1,600 and 2,000 rows, and the report
// said "All the prediction models explain the same spatial information"
// beside the sentence that R² cannot rank them for their rows; and with
// every R² below 0 it dropped "No model predicts better than the mean",
// which it says when the rows are the same.
TEST(KestrowSieToolHostTest, ModelsOnDifferentRowsAreNotTheSameByEAndWorseThanTheMeanIsSaid) {
  NoiseDraws draws(164010);
  std::string csv = "x,y,obs,ma,mb\n";
  for (int i = 0; i < 2000; ++i) {
    const double x = 20000 * draws.unit(), y = 20000 * draws.unit(), obs = draws.normal(), ma = draws.normal(),
                 mb = draws.normal();
    char row[200];
    if (i % 5 == 0)
      std::snprintf(row, sizeof row, "%.17g,%.17g,%.17g,%.17g,\n", x, y, obs, ma);
    else
      std::snprintf(row, sizeof row, "%.17g,%.17g,%.17g,%.17g,%.17g\n", x, y, obs, ma, mb);
    csv += row;
  }
  const fs::path file = testFolder("data") / "sie_rows_noise2000.csv";
  writeFile(file, csv);
  pointsOnMap(file, "EPSG:32633");
  toolFormOn("sie", "sie_rows_noise2000_points", "obs");
  // The form lists a field with its missing values counted.
  tick(paramLabel("sie", "pred"), {"ma", "mb" + wording("morvex.toolpanel.missing.41b7a7", {{"naCount", "400"}})});
  const Reply done = runFrom(send({{"op", "state"}}));
  ASSERT_NE(withID(nodes(done), "status")->value("style", ""), "red") << nodes(done).dump().substr(0, 600);
  for (std::string text : reportTexts("sie")) {
    std::replace(text.begin(), text.end(), '\n', ' ');
    text.erase(std::unique(text.begin(), text.end(), [](char a, char b) { return a == ' ' && b == ' '; }), text.end());
    EXPECT_EQ(text.find("explain the same spatial information"), std::string::npos) << text;
    EXPECT_NE(text.find("E cannot rank the models: they rest on different rows (ma on all 2000 rows; mb on 1600 rows)"),
              std::string::npos)
        << text;
    EXPECT_NE(text.find("No model predicts better than the mean of the observations: every model"), std::string::npos)
        << text;
  }
}

// A mean fold R² is the highest only where it clears the others by more than
// the folds' spread: on noise the folds alone could have put another first,
// and the report says that no model stands out by it. A model and its copy
// to 1e-9 share the value, whatever a test between them gives: they are
// named together, neither the highest.
TEST(KestrowSieToolHostTest, NoMeanFoldRSquaredIsTheHighestWithinTheFoldsSpread) {
  pointsOnMap(noiseModelsInFolds(), "EPSG:32633");
  for (const std::vector<std::string>& models : {std::vector<std::string>{"ma", "mb"}, {"ma", "ma_eq"}}) {
    toolFormOn("sie", "noise_models_in_folds_points", "obs");
    tick(paramLabel("sie", "pred"), models);
    Reply s = send({{"op", "state"}});
    const Reply* fold = withID(nodes(s), "param:fold");
    act(action(fold), indexOf(fold, "fold"));
    const Reply done = runFrom(send({{"op", "state"}}));
    checkedRun("sie", done);
    for (const std::string& text : reportTexts("sie")) {
      EXPECT_EQ(text.find("The highest mean fold R\u00B2"), std::string::npos) << models[1] << text;
      if (models[1] == "ma_eq") {
        EXPECT_EQ(text.find("the highest, "), std::string::npos) << text;
      }
      EXPECT_NE(text.find(models[1] == "ma_eq" ? "ma and ma_eq have mean fold R"
                                               : "No model stands out by its mean fold R"),
                std::string::npos)
          << models[1] << text;
    }
    for (const std::string& m : models) tick(paramLabel("sie", "pred"), {m}, false);
  }
}

// A sie run on the layer from its form, the models ticked and the field
// "fold" giving the folds; checked as every run is.
void runSieInFolds(const std::string& layer, const std::string& y, const std::vector<std::string>& models) {
  toolFormOn("sie", layer, y);
  tick(paramLabel("sie", "pred"), models);
  Reply s = send({{"op", "state"}});
  const Reply* fold = withID(nodes(s), "param:fold");
  act(action(fold), indexOf(fold, "fold"));
  checkedRun("sie", runFrom(send({{"op", "state"}})));
}

// 400 points of noise in five folds: obs and the models ma, mb and mc each
// N(0, 1) drawn apart (the trial's nz3 shape); mgood is obs with a little
// noise of its own, a model well apart from the others.
fs::path noiseAndAGoodModelInFolds() {
  int row = 0;
  return generatedCSV("noise_and_good_in_folds.csv", "x,y,obs,ma,mb,mc,mgood,fold", 400, 2, [&row](NoiseDraws& d) {
    const double x = 20000 * d.unit(), y = 20000 * d.unit();
    const double obs = d.standardNormal(), ma = d.standardNormal(), mb = d.standardNormal(), mc = d.standardNormal();
    const double good = obs + 0.3 * d.standardNormal();
    return std::vector<double>{x, y, obs, ma, mb, mc, good, static_cast<double>(row++ % 5 + 1)};
  });
}

// The models share their folds: on noise mc's mean fold R² (-0.99) cleared
// the next (-1.19) by more than the larger fold SE, and the report called it
// the highest, where a paired test over the five folds gives p = 0.25. A
// highest mean fold R² now needs that test below 0.05 against every other
// model, which the planted mgood passes.
TEST(KestrowSieToolHostTest, AHighestMeanFoldRSquaredNeedsAPairedTestOverTheFolds) {
  pointsOnMap(noiseAndAGoodModelInFolds(), "EPSG:32633");
  for (const auto& [models, named] : {std::pair<std::vector<std::string>, bool>{{"ma", "mb", "mc"}, false},
                                      {{"ma", "mb", "mgood"}, true}}) {
    SCOPED_TRACE(models[2]);
    runSieInFolds("noise_and_good_in_folds_points", "obs", models);
    for (std::string text : reportTexts("sie")) {
      text = std::regex_replace(text, std::regex("\\s+"), " ");
      if (!named) {
        EXPECT_EQ(text.find("The highest mean fold R"), std::string::npos) << text;
        EXPECT_NE(text.find("No model stands out by its mean fold R"), std::string::npos) << text;
        EXPECT_NE(text.find("by a paired t test over the 5 folds (p = 0.2"), std::string::npos) << text;
      } else {
        EXPECT_NE(text.find("The highest mean fold R"), std::string::npos) << text;
        EXPECT_NE(text.find("is that of mgood ("), std::string::npos) << text;
      }
    }
    for (const std::string& m : models) tick(paramLabel("sie", "pred"), {m}, false);
  }
}

// A new user's 160 points where p1, p2 and p3 predict y alike, in folds:
// p1 and p3 lead with mean fold R² 0.935 and 0.936, not told from p2's
// 0.934 by the paired test. The report read "the highest, 0.935 and 0.936
// for p1 and p3, is not told from …": two figures as one, the lower first.
TEST(KestrowSieToolHostTest, TiedHighestFoldRSquaredFiguresAreNamedHighestFirstInThePlural) {
  const fs::path csv = testFolder("data") / "sie_tied_top.csv";
  fs::copy_file(fs::path(KESTROW_SOURCE_DIR) / "bridge/report/testdata/sie_tied_top.csv", csv,
                fs::copy_options::overwrite_existing);
  pointsOnMap(csv, "EPSG:4326");
  const std::vector<std::string> models = {"p1", "p2", "p3"};
  runSieInFolds("sie_tied_top_points", "y", models);
  for (std::string text : reportTexts("sie")) {
    text = std::regex_replace(text, std::regex("\\s+"), " ");
    // The documents write R² with a raised 2 of their own, read back apart.
    EXPECT_NE(text.find("No model stands out by its mean fold R"), std::string::npos) << text;
    EXPECT_NE(text.find("the highest values, 0.936 and 0.935 for p3 and p1, are not told from that of p2 (0.934)"),
              std::string::npos)
        << text;
    EXPECT_EQ(text.find("the highest, 0.935 and 0.936"), std::string::npos) << text;
  }
  for (const std::string& m : models) tick(paramLabel("sie", "pred"), {m}, false);
}

// A new user's points where p3 is p1 with a little noise of its own, in
// folds: their mean fold R² print alike, p3's a little higher in digits no
// table shows, and the report read "the highest, 0.723 for p1 and p3, is not
// told from …": one figure in the singular for two models. Two models tied
// as printed are named in the plural, for both, as Table 1 lists them.
fs::path aModelAndItsNearCopyInFolds() {
  int row = 0;
  return generatedCSV("near_copy_in_folds.csv", "x,y,obs,p1,p2,p3,fold", 160, 11, [&row](NoiseDraws& d) {
    const double x = 20000 * d.unit(), y = 20000 * d.unit();
    const double obs = x / 5000 + d.standardNormal();
    const double p1 = obs + 0.6 * d.standardNormal(), p2 = obs + 0.62 * d.standardNormal();
    const double p3 = p1 + 0.002 * d.standardNormal();
    return std::vector<double>{x, y, obs, p1, p2, p3, static_cast<double>(row++ % 5 + 1)};
  });
}

TEST(KestrowSieToolHostTest, TopFiguresPrintedAlikeAreNamedTogetherInThePlural) {
  pointsOnMap(aModelAndItsNearCopyInFolds(), "EPSG:32633");
  const std::vector<std::string> models = {"p1", "p2", "p3"};
  runSieInFolds("near_copy_in_folds_points", "obs", models);
  // Reports are written in English whatever the interface's language.
  for (std::string text : reportTexts("sie")) {
    text = std::regex_replace(text, std::regex("\\s+"), " ");
    EXPECT_NE(text.find("the highest values, 0.848 for both p1 and p3, are not told from that of p2 (0.785)"),
              std::string::npos)
        << text;
    EXPECT_EQ(text.find("for p1 and p3, is"), std::string::npos) << text;
  }
  for (const std::string& m : models) tick(paramLabel("sie", "pred"), {m}, false);
}

// Without folds R² is that of all observations and has no spread: ma and its
// copy to 1e-9 differ in R² far beyond rounding, yet both print the same three
// decimals, and the report named ma "the highest" by digits it does not show.
// Models alike at the printed precision are said to be the same there.
TEST(KestrowSieToolHostTest, ModelsWhoseRSquaredPrintAlikeAreTheSameToThreeDecimals) {
  pointsOnMap(noiseModelsInFolds(), "EPSG:32633");
  toolFormOn("sie", "noise_models_in_folds_points", "obs");
  tick(paramLabel("sie", "pred"), {"ma", "ma_eq"});
  const Reply done = runFrom(send({{"op", "state"}}));
  for (std::string text : reportTexts("sie")) {
    text = std::regex_replace(text, std::regex("\\s+"), " ");
    EXPECT_EQ(text.find("The highest R"), std::string::npos) << text;
    // The PDF's text reads R² as R2.
    EXPECT_NE(text.find(" on all observations that three decimals do not tell apart ("), std::string::npos) << text;
    EXPECT_NE(text.find("0.971): a printed value may be off by up to half a unit of its last decimal, so "
                        "values printed alike or one unit apart may be the same."),
              std::string::npos)
        << text;
    EXPECT_NE(text.find("ma and ma_eq have R"), std::string::npos) << text;
  }
  const auto sie = csvRows(runFolders("sie").back() / recordedOutputs(checkedRun("sie", done), "sie")[0]["path"].get<std::string>());
  ASSERT_EQ(sie.size(), 3u);
  const std::size_t at = static_cast<std::size_t>(std::find(sie[0].begin(), sie[0].end(), "R2") - sie[0].begin());
  ASSERT_LT(at, sie[0].size());
  const double a = std::stod(sie[1][at]), b = std::stod(sie[2][at]);
  EXPECT_GT(std::fabs(a - b), 1e-13) << "the copies' R² differ beyond rounding";
  char pa[32], pb[32];
  std::snprintf(pa, sizeof pa, "%.3f", a);
  std::snprintf(pb, sizeof pb, "%.3f", b);
  EXPECT_STREQ(pa, pb);
}

// 400 points in five folds over a trend: ma and mb are half the trend with
// noise of the same size each, two models alike but for their draws; mgood is obs
// with a little noise of its own, well apart from both, and mcopy its exact
// copy; macopy, macopy2 and mbcopy copy ma and mb; mworse is the trend
// turned over, worse than the mean in every fold. At 5 bins on 3 × 3
// and 4 × 4 grids E says something on these data.
fs::path trendModelsInFolds() {
  int row = 0;
  return generatedCSV("trend_models_in_folds.csv", "x,y,obs,ma,mb,mgood,fold,mcopy,macopy,macopy2,mbcopy,mworse", 400, 7, [&row](NoiseDraws& d) {
    const double x = 20000 * d.unit(), y = 20000 * d.unit();
    const double trend = x / 4000 + std::sin(y / 3000);
    const double obs = trend + 0.5 * d.standardNormal();
    const double ma = 0.5 * trend + 0.8 * d.standardNormal(), mb = 0.5 * trend + 0.8 * d.standardNormal(), good = obs + 0.1 * d.standardNormal();
    return std::vector<double>{x, y, obs, ma, mb, good, static_cast<double>(row++ % 5 + 1), good, ma, ma, mb, -trend};
  });
}

// The sie form on the trend models' layer run with those models in its
// folds, at 5 bins on the 3 × 3 grid alone, where E says something; answers
// the finished state.
Reply runTrendModelsInFolds(const std::vector<std::string>& models) {
  toolFormOn("sie", "trend_models_in_folds_points", "obs");
  tick(paramLabel("sie", "pred"), models);
  Reply s = send({{"op", "state"}});
  const Reply* fold = withID(nodes(s), "param:fold");
  s = act(action(fold), indexOf(fold, "fold"));
  if (withID(nodes(s), "param:nbins") == nullptr) s = act(action(withID(nodes(s), "advanced")));
  act(action(withID(nodes(s), "param:nbins")), std::string("5"));
  tick(paramLabel("sie", "scales"), {"3"}, true);
  tick(paramLabel("sie", "scales"), {"6", "8", "10"}, false);
  return runFrom(send({{"op", "state"}}));
}

// E is compared across models on the same folds, as the mean fold R² is: ma
// and mb differ in E by their draws alone, and the report called the larger
// "explains the most" and the chart drew it first. The largest E now singles
// its model out only where a paired test of E over the folds tells it from
// every other's, which the planted mgood passes.
TEST(KestrowSieToolHostTest, TheLargestENeedsAPairedTestOverTheFolds) {
  pointsOnMap(trendModelsInFolds(), "EPSG:32633");
  for (const auto& [models, named] : {std::pair<std::vector<std::string>, bool>{{"ma", "mb"}, false},
                                      {{"ma", "mgood"}, true}}) {
    SCOPED_TRACE(models[1]);
    const Reply done = runTrendModelsInFolds(models);
    EXPECT_EQ(containing(nodes(done), "label", "E says little on these data"), nullptr);
    const nlohmann::json record = checkedRun("sie", done);
    for (std::string text : reportTexts("sie")) {
      text = std::regex_replace(text, std::regex("\\s+"), " ");
      if (!named) {
        EXPECT_EQ(text.find("explains the most"), std::string::npos) << text;
        EXPECT_NE(text.find("No model stands out by its E"), std::string::npos) << text;
        EXPECT_NE(text.find("by a paired t test of E over the 5 folds (p = "), std::string::npos) << text;
      } else {
        EXPECT_NE(text.find("mgood explains the most"), std::string::npos) << text;
      }
    }
    const fs::path folder = runFolders("sie").back();
    const nlohmann::json figure = readJSON(folder / recordedOutputs(record, "sier2")[0]["path"].get<std::string>());
    if (!named) {
      EXPECT_EQ(figure["panels"][0]["y"]["order"], nlohmann::json::array({"ma", "mb"}));
      EXPECT_NE(figure.dump().find("a paired t test of E over the folds"), std::string::npos);
      EXPECT_NE(figure.dump().find("各折 E 的配对 t 检验不能把最大的 E 与其他每个模型的 E 区分开"), std::string::npos);
    } else {
      EXPECT_EQ(figure["panels"][0]["y"]["order"], nlohmann::json::array({"mgood", "ma"}));
    }
    for (const std::string& m : models) tick(paramLabel("sie", "pred"), {m}, false);
    tick(paramLabel("sie", "scales"), {"3"}, false);
    tick(paramLabel("sie", "scales"), {"6", "8", "10"}, true);
  }
}

// mgood and its exact copy share the largest E: the figure's caption said
// that a paired test of E over the folds did not tell the largest from every
// other model's, where the only model not told apart was the copy. The two
// share the lead; the test is of the others, which mgood passes.
TEST(KestrowSieToolHostTest, ACopyOfTheLeadingModelSharesTheLeadInTheFigure) {
  pointsOnMap(trendModelsInFolds(), "EPSG:32633");
  const Reply done = runTrendModelsInFolds({"mgood", "mcopy", "ma"});
  const nlohmann::json record = checkedRun("sie", done);
  const fs::path folder = runFolders("sie").back();
  const nlohmann::json figure = readJSON(folder / recordedOutputs(record, "sier2")[0]["path"].get<std::string>());
  const std::string en = figure["caption"]["en"].get<std::string>(), zh = figure["caption"]["zh"].get<std::string>();
  EXPECT_NE(en.find("In a, mgood and mcopy share the largest E, alike within rounding"), std::string::npos) << en;
  EXPECT_EQ(en.find("paired t test of E over the folds does not tell"), std::string::npos) << en;
  EXPECT_NE(zh.find("mgood、mcopy 的 E 并列最大"), std::string::npos) << zh;
  EXPECT_EQ(figure["panels"][0]["y"]["order"], nlohmann::json::array({"mgood", "mcopy", "ma"}));
}

std::size_t columnIn(const std::vector<std::vector<std::string>>& table, const std::string& name) {
  return static_cast<std::size_t>(std::find(table[0].begin(), table[0].end(), name) - table[0].begin());
}

// ma and mb are not told apart by the folds' test; with copies of the two,
// the figure's caption said only that, and left unnamed the models sharing
// the largest E, which the caption names without folds. Both are said.
TEST(KestrowSieToolHostTest, CopiesOfTheLeadingModelShareTheLeadWhereTheFoldsTellItFromNoOther) {
  pointsOnMap(trendModelsInFolds(), "EPSG:32633");
  for (const std::vector<std::string>& models : {std::vector<std::string>{"ma", "macopy", "mb", "mbcopy"},
                                                 std::vector<std::string>{"ma", "macopy", "macopy2", "mb", "mbcopy"}}) {
    SCOPED_TRACE(models.size());
    const Reply done = runTrendModelsInFolds(models);
    const nlohmann::json record = checkedRun("sie", done);
    const fs::path folder = runFolders("sie").back();
    // Which of ma and mb leads is the draw's: read from the run's own table.
    const auto sie = csvRows(folder / recordedOutputs(record, "sie")[0]["path"].get<std::string>());
    const std::size_t model = columnIn(sie, "model"), E = columnIn(sie, "E");
    std::map<std::string, double> e;
    for (std::size_t k = 1; k < sie.size(); ++k) e[sie[k][model]] = std::stod(sie[k][E]);
    const bool aLeads = e["ma"] > e["mb"];
    const std::string en_names = aLeads ? (models.size() == 4 ? "ma and macopy" : "ma, macopy and macopy2") : "mb and mbcopy";
    const std::string zh_names = aLeads ? (models.size() == 4 ? "ma、macopy" : "ma、macopy、macopy2") : "mb、mbcopy";
    const nlohmann::json figure = readJSON(folder / recordedOutputs(record, "sier2")[0]["path"].get<std::string>());
    const std::string en = figure["caption"]["en"].get<std::string>(), zh = figure["caption"]["zh"].get<std::string>();
    EXPECT_NE(en.find("In a the models are in the order given: " + en_names +
                      " share the largest E, alike within rounding; a paired t test of E over the folds does not tell "
                      "the largest E from every other model's, so E does not rank them."),
              std::string::npos)
        << en;
    EXPECT_NE(zh.find("a 中模型按给定顺序排列：" + zh_names + " 的 E 并列最大（在舍入误差内相同）；各折 E 的配对 t 检验"),
              std::string::npos)
        << zh;
    for (const std::string& m : models) tick(paramLabel("sie", "pred"), {m}, false);
    tick(paramLabel("sie", "scales"), {"3"}, false);
    tick(paramLabel("sie", "scales"), {"6", "8", "10"}, true);
  }
}

// Boston's tracts in folds by TOWN: at the default 20 bins the run stopped
// with "Fold Boston Back Bay: Quantile breaks are not unique: … too many tied
// values … Reduce Bins." where the fold holds 6 rows, so that two tied values
// already make two breaks the same; and nothing on the form had warned of
// folds that small. The form now says so before Run, and the run's message
// names the fold's size as the cause; with CHAS at 8 bins (folds of 35 and
// 471 rows) the cause is the ties, and the message says that.
TEST(KestrowSieToolHostTest, AFoldOfFewerRowsThanBinsIsSaidBeforeTheRunAndAsTheCauseAfterIt) {
  const fs::path boston = fs::path(KESTROW_SOURCE_DIR) / "bridge/data/testdata/boston.csv";
  send({{"op", "add_data"}, {"paths", {boston.string()}}});
  send({{"op", "add_csv"}, {"path", boston.string()}, {"x", "LON"}, {"y", "LAT"}, {"crs", "EPSG:4267"}});
  const Reply added = send({{"op", "add_done"}});
  std::string layer;
  for (const Reply& l : added["layers"])
    if (l.value("selected", false)) layer = l.value("name", "");
  ASSERT_FALSE(layer.empty()) << added["layers"].dump();
  for (const std::string lang : {"en", "zh-Hans"}) {
    SCOPED_TRACE(lang);
    send({{"op", "set_language"}, {"lang", "en"}});
    toolFormOn("sie", layer, "CMEDV");
    tick(paramLabel("sie", "pred"), {"LSTAT", "RM"});
    Reply s = send({{"op", "state"}});
    const Reply* fold = withID(nodes(s), "param:fold");
    act(action(fold), indexOf(fold, "TOWN"));
    send({{"op", "set_language"}, {"lang", lang}});
    s = send({{"op", "state"}});
    const std::string before = lang == "en" ? "has a group of a single row (\u201cCohasset\u201d)"
                                            : "中有一组只有一行（\u201cCohasset\u201d）";
    EXPECT_NE(containing(nodes(s), "label", before), nullptr) << nodes(s).dump().substr(0, 3000);
    const Reply prepared = act(action(withID(nodes(s), "run")));
    ASSERT_EQ(prepared.value("run", false), true) << "a warning, not a refusal: folds of distinct values run";
    const Reply done = send({{"op", "panel_run"}});
    const Reply* status = withID(nodes(done), "status");
    ASSERT_NE(status, nullptr);
    EXPECT_EQ((*status)["style"], "red");
    const std::string told = (*status)["text"];
    EXPECT_EQ(told.find("Quantile breaks"), std::string::npos) << told;
    EXPECT_EQ(told.find("\u5206\u4f4d\u6570\u65ad\u70b9"), std::string::npos) << told;
    if (lang == "en") {
      EXPECT_NE(told.find("Fold Boston Back Bay holds only 6 rows, not more than the 20 bins"), std::string::npos) << told;
      EXPECT_NE(told.find("can be cut into at most 4 bins"), std::string::npos) << told;
    } else {
      EXPECT_NE(told.find("\u53ea\u6709 6 \u884c\uff0c\u4e0d\u591a\u4e8e 20 \u4e2a\u5206\u7bb1"), std::string::npos) << told;
    }
    send({{"op", "set_language"}, {"lang", "en"}});
    for (const std::string m : {"LSTAT", "RM"}) tick(paramLabel("sie", "pred"), {m}, false);
  }
  toolFormOn("sie", layer, "CMEDV");
  tick(paramLabel("sie", "pred"), {"LSTAT", "RM"});
  Reply s = send({{"op", "state"}});
  const Reply* fold = withID(nodes(s), "param:fold");
  s = act(action(fold), indexOf(fold, "CHAS"));
  if (withID(nodes(s), "param:nbins") == nullptr) s = act(action(withID(nodes(s), "advanced")));
  s = act(action(withID(nodes(s), "param:nbins")), std::string("8"));
  EXPECT_EQ(containing(nodes(s), "label", "has a group of"), nullptr);
  const Reply done = runFrom(send({{"op", "state"}}));
  const std::string told = (*withID(nodes(done), "status"))["text"];
  EXPECT_NE(told.find("Fold 1: Quantile breaks are not unique: there are too many tied values"), std::string::npos) << told;
  EXPECT_EQ(told.find("not more than the"), std::string::npos) << told;
  for (const std::string m : {"LSTAT", "RM"}) tick(paramLabel("sie", "pred"), {m}, false);
}

// Where E says little the report's text and table rank no model, yet panel a
// of the chart drew the bars sorted by E, here mb above ma, as an order the
// values do not bear. The bars keep the order given, and the caption says
// why, in both chart languages.
TEST(KestrowSieToolHostTest, WhereECannotRankTheModelsTheChartKeepsTheirOrderAndSaysWhy) {
  pointsOnMap(noiseModelsInFolds(), "EPSG:32633");
  toolFormOn("sie", "noise_models_in_folds_points", "obs");
  tick(paramLabel("sie", "pred"), {"ma", "mb"});
  const Reply done = runFrom(send({{"op", "state"}}));
  ASSERT_NE(containing(nodes(done), "label", "E says little on these data"), nullptr);
  const nlohmann::json record = checkedRun("sie", done);
  const fs::path folder = runFolders("sie").back();
  const nlohmann::json figure = readJSON(folder / recordedOutputs(record, "sier2")[0]["path"].get<std::string>());
  const nlohmann::json& bars = figure["panels"][0];
  EXPECT_EQ(bars["y"]["order"], nlohmann::json::array({"ma", "mb"})) << bars["y"].dump();
  const auto sie = csvRows(folder / recordedOutputs(record, "sie")[0]["path"].get<std::string>());
  ASSERT_EQ(sie.size(), 3u);
  EXPECT_LT(std::stod(sie[1][1]), std::stod(sie[2][1])) << "E would have put mb first";
  // The caption says what the chance level is: that of the largest E.
  const std::string caption = figure["caption"].dump(-1, ' ', false, nlohmann::json::error_handler_t::replace);
  EXPECT_NE(caption.find("the level the largest E of the models passes by chance in no more than 5 runs of 100"),
            std::string::npos) << caption;
  EXPECT_NE(caption.find("最大的 E 每 100 次运行中至多 5 次会超过的水平"), std::string::npos) << caption;
  for (const auto& [language, words] : {std::pair<std::string, std::string>{"en", "the models are in the order given"},
                                        {"zh", "模型按给定顺序排列"}}) {
    const Reply drawn = send({{"op", "chart_svg"},
                              {"path", (folder / recordedOutputs(record, "sier2")[0]["path"].get<std::string>()).string()},
                              {"lang", language}});
    EXPECT_NE(drawn.value("svg", "").find(words), std::string::npos) << language;
  }
}

// A run whose result the worker wrote but whose local layer the disk refused
// said "local: Cannot write the GeoPackage.\nGDAL: sqlite3_exec(COMMIT)
// failed: disk I/O error": SQLite's words, and no cause. At every limit the
// run's failure names the disk in the user's language, with no library text,
// in the status and in the run's record alike.
TEST(KestrowSieToolHostTest, ARunWhoseLayerMeetsAFullDiskNamesTheDiskInItsOwnWords) {
  const Reply s = sieFilled();
  std::size_t layerRefused = 0;
  for (const std::string language : {"en", "zh-Hans"}) {
    const std::string tooLarge = wording("toolkit.filefailure.reason_too_large_for_the_disk.c5d2e7", {}, language);
    for (const std::size_t room : {60000, 90000, 120000, 150000, 200000, 260000}) {
      SCOPED_TRACE(language + " " + std::to_string(room));
      send({{"op", "set_language"}, {"lang", "en"}});
      const Reply prepared = act(action(withID(nodes(s), "run")));
      ASSERT_EQ(prepared.value("run", false), true);
      send({{"op", "set_language"}, {"lang", language}});
      Reply done;
      {
        const FullDisk full(room);
        done = send({{"op", "panel_run"}});
      }
      const Reply* status = withID(nodes(done), "status");
      ASSERT_NE(status, nullptr);
      const std::string told = (*status)["text"];
      if ((*status)["style"] != "red") continue;
      EXPECT_NE(told.find(tooLarge), std::string::npos) << told;
      for (const char* library : {"GDAL", "sqlite", "SQLite", "I/O", "COMMIT"})
        EXPECT_EQ(told.find(library), std::string::npos) << told;
      if (told.find("local") != std::string::npos) ++layerRefused;
      const auto folders = runFolders("sie");
      if (folders.empty() || !fs::exists(folders.back() / "run.json")) continue;
      const nlohmann::json record = nlohmann::json::parse(readText(folders.back() / "run.json"));
      if (record.value("status", "") != "failed") continue;
      const std::string stored = record["error"].dump();
      for (const char* library : {"GDAL", "sqlite", "I/O"}) EXPECT_EQ(stored.find(library), std::string::npos) << stored;
    }
  }
  // The limits reach the layer's own writing, not only the worker's.
  EXPECT_GT(layerRefused, 0u);
  send({{"op", "set_language"}, {"lang", "en"}});
}

// The report's text with its runs of white space as single spaces, and the
// writers' typography read back as plain text: the DOCX's minus sign and
// apostrophe, the LaTeX R2 set apart from its colon.
std::string flatText(std::string text) {
  text = std::regex_replace(text, std::regex("\\s+"), " ");
  for (const auto& [from, to] : std::vector<std::pair<std::string, std::string>>{
           {"\u2212", "-"}, {"\u2019", "'"}, {"R\u00B2", "R2"}, {"R2 :", "R2:"}})
    for (std::size_t at = text.find(from); at != std::string::npos; at = text.find(from, at + to.size()))
      text.replace(at, from.size(), to);
  return text;
}

// Three decimals, as the report prints a figure.
std::string decimals3(double v) {
  char buf[32];
  std::snprintf(buf, sizeof buf, "%.3f", v);
  return buf;
}

// A fold's R² compares its predictions with that fold's own mean, not with
// the mean of all observations: a model whose mean fold R² is below 0 was
// said to "predict worse than the mean of the observations", which a reader
// checks against R² on all observations. The sentence says what it measures,
// for one model among others and for a run's only model, in both languages.
TEST(KestrowSieToolHostTest, AModelWorseThanTheMeanInTheFoldsIsSaidToBeSoWithinTheFolds) {
  pointsOnMap(trendModelsInFolds(), "EPSG:32633");
  for (const std::vector<std::string>& models : {std::vector<std::string>{"mgood", "mworse"}, std::vector<std::string>{"mworse"}}) {
    SCOPED_TRACE(models.size());
    const Reply done = runTrendModelsInFolds(models);
    const nlohmann::json record = checkedRun("sie", done);
    const fs::path folder = runFolders("sie").back();
    const auto sie = csvRows(folder / recordedOutputs(record, "sie")[0]["path"].get<std::string>());
    std::string r2;
    for (std::size_t k = 1; k < sie.size(); ++k)
      if (sie[k][columnIn(sie, "model")] == "mworse") r2 = decimals3(std::stod(sie[k][columnIn(sie, "R2")]));
    ASSERT_FALSE(r2.empty());
    const std::vector<std::string> texts = reportTexts("sie");
    ASSERT_FALSE(texts.empty());
    for (const std::string& raw : texts) {
      const std::string text = flatText(raw);
      EXPECT_EQ(text.find("worse than the mean of the observations"), std::string::npos) << text;
      EXPECT_NE(text.find(models.size() == 1
                              ? "Its mean fold R2 is " + r2 +
                                    ", below 0: within the folds it predicts worse than each fold's own mean of the "
                                    "observations."
                              : "mworse predicts worse, within the folds, than each fold's own mean of the observations "
                                "(its mean fold R2: " + r2 + ", below 0)."),
                std::string::npos)
          << text;
    }
    for (const std::string& m : models) tick(paramLabel("sie", "pred"), {m}, false);
    tick(paramLabel("sie", "scales"), {"3"}, false);
    tick(paramLabel("sie", "scales"), {"6", "8", "10"}, true);
  }
}

// ma and mb in five folds, which a paired test of E over the folds does not
// tell apart: the sentence set E on all 400 observations (0.29 and 0.22,
// say) beside a test of E within the folds, whose values average far less,
// and the table's fold spread of E beside E, without a word that the two
// are on different scales. The sentence now gives the folds' means it
// compares, and a note says what the fold spread measures, both as
// folds.csv and sie.csv hold them.
TEST(KestrowSieToolHostTest, TheFoldsTestAndSpreadOfEAreSaidOnTheFoldsOwnScale) {
  pointsOnMap(trendModelsInFolds(), "EPSG:32633");
  const Reply done = runTrendModelsInFolds({"ma", "mb"});
  const nlohmann::json record = checkedRun("sie", done);
  const fs::path folder = runFolders("sie").back();
  const auto sie = csvRows(folder / recordedOutputs(record, "sie")[0]["path"].get<std::string>());
  const auto folds = csvRows(folder / recordedOutputs(record, "folds")[0]["path"].get<std::string>());
  const auto column = [](const std::vector<std::vector<std::string>>& t, const std::string& name) {
    return static_cast<std::size_t>(std::find(t[0].begin(), t[0].end(), name) - t[0].begin());
  };
  std::map<std::string, double> foldMean, whole;
  std::map<std::string, int> count;
  for (std::size_t k = 1; k < folds.size(); ++k) {
    foldMean[folds[k][column(folds, "model")]] += std::stod(folds[k][column(folds, "E")]);
    ++count[folds[k][column(folds, "model")]];
  }
  for (auto& [model, sum] : foldMean) sum /= count[model];
  for (std::size_t k = 1; k < sie.size(); ++k) whole[sie[k][column(sie, "model")]] = std::stod(sie[k][column(sie, "E")]);
  const std::string first = whole["ma"] >= whole["mb"] ? "ma" : "mb", second = first == "ma" ? "mb" : "ma";
  const auto span = [](double a, double b) {
    const std::string lo = decimals3(std::min(a, b)), hi = decimals3(std::max(a, b));
    return lo == hi ? lo : lo + " to " + hi;
  };
  for (const std::string& raw : reportTexts("sie")) {
    const std::string text = flatText(raw);
    EXPECT_NE(text.find("by a paired t test of E over the 5 folds (p = "), std::string::npos) << text;
    EXPECT_NE(text.find("That test compares E recomputed within each fold on that fold's rows alone, whose means are " +
                        decimals3(foldMean[first]) + " and " + decimals3(foldMean[second]) +
                        ": a fold's E sits on another scale than E on all observations"),
              std::string::npos)
        << text;
    EXPECT_NE(text.find("The table's fold spread of E is that of E recomputed within each fold on that fold's rows "
                        "alone, whose mean over the folds is " + span(foldMean["ma"], foldMean["mb"]) + ", beside " +
                        span(whole["ma"], whole["mb"]) + " for E on all observations"),
              std::string::npos)
        << text;
  }
  // The figure, which keeps the models in the order given, says so of its test too.
  const nlohmann::json figure = readJSON(folder / recordedOutputs(record, "sier2")[0]["path"].get<std::string>());
  EXPECT_NE(figure["caption"]["en"].get<std::string>().find(
                "The test pairs E recomputed within each fold on that fold's rows alone, another scale than the bars "
                "of E on all observations."),
            std::string::npos)
      << figure["caption"].dump();
  // The shape: the folds' E sits well below E on all observations.
  EXPECT_LT(foldMean["ma"], 0.75 * whole["ma"]);
}

// Models worse than the mean beside one that is not, on the same rows: the
// report named none of them as such (R² −7.7 and −4.2 went unsaid), and on
// 800 rows where three models have every prediction and one misses 48, it
// said "they rest on 752 to 800 rows". Each model worse than the mean is now
// said to be, with its R², and the counts are said as they are.
TEST(KestrowSieToolHostTest, AModelWorseThanTheMeanIsSaidAndEachModelsRowsAreCountedAsTheyAre) {
  NoiseDraws d(164091);
  std::string csv = "x,y,obs,good,wild,wilder,md\n";
  for (int i = 0; i < 800; ++i) {
    const double x = 20000 * d.unit(), y = 20000 * d.unit();
    const double obs = x / 4000 + d.standardNormal();
    const double good = obs + 0.5 * d.standardNormal();
    const double wild = obs + 5 * d.standardNormal(), wilder = obs + 4 * d.standardNormal();
    const double md = obs + d.standardNormal();
    char line[240];
    // md misses three rows in every fifty.
    std::snprintf(line, sizeof line, "%.17g,%.17g,%.17g,%.17g,%.17g,%.17g,", x, y, obs, good, wild, wilder);
    csv += line;
    if (i % 50 >= 3) {
      std::snprintf(line, sizeof line, "%.17g", md);
      csv += line;
    }
    csv += "\n";
  }
  const fs::path file = testFolder("data") / "worse_and_rows800.csv";
  writeFile(file, csv);
  pointsOnMap(file, "EPSG:32633");
  toolFormOn("sie", "worse_and_rows800_points", "obs");
  tick(paramLabel("sie", "pred"), {"good", "wild", "wilder"});
  const Reply done = runFrom(send({{"op", "state"}}));
  const nlohmann::json record = checkedRun("sie", done);
  const auto sie = csvRows(runFolders("sie").back() / recordedOutputs(record, "sie")[0]["path"].get<std::string>());
  std::map<std::string, double> r2;
  const std::size_t model = static_cast<std::size_t>(std::find(sie[0].begin(), sie[0].end(), "model") - sie[0].begin());
  const std::size_t R2 = static_cast<std::size_t>(std::find(sie[0].begin(), sie[0].end(), "R2") - sie[0].begin());
  for (std::size_t k = 1; k < sie.size(); ++k) r2[sie[k][model]] = std::stod(sie[k][R2]);
  for (const std::string& raw : reportTexts("sie")) {
    const std::string text = flatText(raw);
    // Without folds no test measures the gap: the run's rows alone are spoken of.
    EXPECT_NE(text.find("wild and wilder predict less well than the mean of the observations on these rows (their R2 "
                        "on all observations: " + decimals3(r2["wild"]) + " and " + decimals3(r2["wilder"]) +
                        ", each below 0); without folds no test says whether that holds beyond them."),
              std::string::npos)
        << text;
    // Without a test of R² between models the largest is set above the
    // others' untested, whether theirs lie above 0 or below: one wording for
    // both, and never one that calls 0.8 and a value below 0 alike.
    EXPECT_EQ(text.find("The highest R2 on all observations is that of good"), std::string::npos) << text;
    // Every model it lies above is named: wilder alone was, and wild left unsaid.
    EXPECT_NE(text.find("No model stands out by its R2 on all observations: the largest, " + decimals3(r2["good"]) +
                        " for good, lies above those of wilder (" + decimals3(r2["wilder"]) + ") and wild (" +
                        decimals3(r2["wild"]) + "), but without folds the run has no test of R2 between its 3 models "
                        "to tell whether those gaps are beyond chance."),
              std::string::npos)
        << text;
  }
  // The shape: good predicts, the other two are worse than the mean.
  EXPECT_GT(r2["good"], 0.3);
  EXPECT_LT(r2["wild"], -1);
  EXPECT_LT(r2["wilder"], -1);

  tick(paramLabel("sie", "pred"), {"wild", "wilder"}, false);
  tick(paramLabel("sie", "pred"), {"good", "md" + wording("morvex.toolpanel.missing.41b7a7", {{"naCount", "48"}})}, true);
  tick(paramLabel("sie", "pred"), {"wild"}, true);
  runFrom(send({{"op", "state"}}));
  for (const std::string& raw : reportTexts("sie")) {
    const std::string text = flatText(raw);
    EXPECT_NE(text.find("E cannot rank the models: they rest on different rows (good and wild on all 800 rows; md on "
                        "752 rows)"),
              std::string::npos)
        << text;
    EXPECT_EQ(text.find(" to 800 rows"), std::string::npos) << text;
  }
}


// 300 points over 80 × 60 km in UTM zone 33N, added from their columns x
// and y. With the coordinates taken from the geometry the local maps are
// maps, with equal axes, the map frame and a bar; with the columns x and y
// chosen as the coordinates they were plain axis plots ("2e+05 3e+05"),
// since the run did not know them as the layer's own. Fields that repeat
// the features' x and y are the layer's coordinates, and the maps of both
// runs are drawn alike.
TEST(KestrowSieToolHostTest, CoordinateFieldsThatRepeatThePointsAreMappedAsTheirGeometry) {
  std::mt19937_64 draw(32633);
  const auto unit = [&] { return (static_cast<double>(draw() >> 11) + 0.5) * 0x1p-53; };
  std::string text = "x,y,obs,good\n";
  for (int i = 0; i < 300; ++i) {
    const double e = unit(), n = unit(), noise = unit();
    char row[200];
    std::snprintf(row, sizeof row, "%.17g,%.17g,%.17g,%.17g\n", 400000 + 80000 * e, 5500000 + 60000 * n,
                  3 * e + n + 0.2 * noise, 3 * e + n + 0.1 * unit());
    text += row;
  }
  const fs::path csv = testFolder("data") / "utm_sie.csv";
  writeFile(csv, text);
  pointsOnMap(csv, "EPSG:32633");
  std::vector<std::string> bars;
  for (const bool fields : {false, true}) {
    SCOPED_TRACE(fields ? "columns x and y" : "geometry");
    toolFormOn("sie", "utm_sie_points", "obs");
    tick(paramLabel("sie", "pred"), {"good"});
    if (fields) chooseCoordinateFields("x", "y");
    const Reply done = runFrom(send({{"op", "state"}}));
    ASSERT_NE(withID(nodes(done), "status")->value("style", ""), "red") << nodes(done).dump().substr(0, 600);
    const nlohmann::json record = checkedRun("sie", done);
    EXPECT_EQ(record["params"]["coord_x"], fields ? "x" : ".x");
    const fs::path maps = runFolders("sie").back() / recordedOutputs(record, "localmaps")[0]["path"].get<std::string>();
    const std::string svg = send({{"op", "chart_svg"}, {"path", maps.string()}, {"lang", "en"}}).value("svg", "");
    ASSERT_FALSE(svg.empty());
    EXPECT_EQ(svg.find("e+0"), std::string::npos);
    const std::vector<double> km = scaleBarKm(svg);
    ASSERT_FALSE(km.empty());
    bars.push_back(std::to_string(km.front()));
  }
  EXPECT_EQ(bars[0], bars[1]);
}

// A ring round the south pole added in EPSG:3031, the display then set to
// EPSG:4326. gc, dsi and lisp draw the ring in the pole's plane; sie's local
// maps were a line 195 × 2 units with a north arrow and no bar, since its
// maps keep the layer's own system and only maps stored in degrees were
// taken round a pole. They show the ring as its plane has it, with a true
// bar and no arrow, the geometry's coordinates or the columns x and y.
TEST(KestrowSieToolHostTest, LocalMapsOfARingInAPolarPlaneShowTheRingUnderADisplayInDegrees) {
  const PolarRing ring = polarRing(ringCases()[0]);
  ASSERT_EQ(ring.system, "EPSG:3031");
  pointsOnMap(ring.csv, ring.system);
  ASSERT_EQ(send({{"op", "display_crs"}, {"crs", "EPSG:4326"}})["ok"], true);
  for (const bool fields : {false, true}) {
    SCOPED_TRACE(fields ? "columns x and y" : "geometry");
    toolFormOn("sie", ring.name + "_points", "v");
    tick(paramLabel("sie", "pred"), {"m1", "m2"});
    if (fields) chooseCoordinateFields("x", "y");
    const Reply done = runFrom(send({{"op", "state"}}));
    ASSERT_NE(withID(nodes(done), "status")->value("style", ""), "red") << nodes(done).dump().substr(0, 600);
    const nlohmann::json record = checkedRun("sie", done);
    const fs::path maps = runFolders("sie").back() / recordedOutputs(record, "localmaps")[0]["path"].get<std::string>();
    expectTheRingDrawnTrue(send({{"op", "chart_svg"}, {"path", maps.string()}, {"lang", "en"}}).value("svg", ""), ring);
  }
}

// The local maps of a sie run on the layer, v predicted by m1 and m2.
fs::path sieLocalMapsOf(const std::string& layer) {
  toolFormOn("sie", layer, "v");
  tick(paramLabel("sie", "pred"), {"m1", "m2"});
  const Reply done = runFrom(send({{"op", "state"}}));
  EXPECT_NE(withID(nodes(done), "status")->value("style", ""), "red") << nodes(done).dump().substr(0, 600);
  const nlohmann::json record = checkedRun("sie", done);
  return runFolders("sie").back() / recordedOutputs(record, "localmaps")[0]["path"].get<std::string>();
}

// 150 points of Alaska with the Aleutians, 172° E across the antimeridian to
// 130° W and 52° to 70° N, stored in Alaska Albers (EPSG:3338) and shown
// under a display in degrees: "chart_svg" drew sie's local maps in the north
// pole's plane, the set's longitudes read from -180° to 180° as a set round
// the pole. They are drawn in degrees, with a north arrow.
TEST(KestrowSieToolHostTest, AlaskaAcrossTheAntimeridianIsDrawnInDegreesUnderADisplayInDegrees) {
  std::mt19937_64 draw(3338);
  const auto unit = [&] { return (static_cast<double>(draw() >> 11) + 0.5) * 0x1p-53; };
  std::vector<double> xs, ys, v, m1, m2;
  for (int i = 0; i < 150; ++i) {
    const double east = unit();
    xs.push_back(std::remainder(172 + 58 * east, 360.0));
    ys.push_back(52 + 18 * unit());
    v.push_back(east + unit());
    m1.push_back(v.back() + 0.1 * unit());
    m2.push_back(2 + unit());
  }
  ASSERT_TRUE(convertPoints(xs, ys, "EPSG:4326", "EPSG:3338"));
  std::string text = "x,y,v,m1,m2\n";
  for (std::size_t i = 0; i < xs.size(); ++i) {
    char row[200];
    std::snprintf(row, sizeof row, "%.17g,%.17g,%.17g,%.17g,%.17g\n", xs[i], ys[i], v[i], m1[i], m2[i]);
    text += row;
  }
  const fs::path csv = testFolder("data") / "alaska3338.csv";
  writeFile(csv, text);
  pointsOnMap(csv, "EPSG:3338");
  ASSERT_EQ(send({{"op", "display_crs"}, {"crs", "EPSG:4326"}})["ok"], true);
  fs::path maps;
  ASSERT_NO_FATAL_FAILURE(maps = sieLocalMapsOf("alaska3338_points"));
  for (const std::string language : {"en", "zh"}) {
    SCOPED_TRACE(language);
    const std::string svg = send({{"op", "chart_svg"}, {"path", maps.string()}, {"lang", language}}).value("svg", "");
    ASSERT_FALSE(svg.empty());
    // In the pole's plane north turns through the set and no arrow is drawn.
    EXPECT_NE(svg.find(">N</text>"), std::string::npos);
    // One cluster: no gap across the first map wider than a tenth of it, as
    // two pieces at a band's ends would leave.
    const auto [gap, span] = firstMapGapAndSpan(svg);
    ASSERT_GT(span, 0);
    EXPECT_LT(gap, span / 10);
  }
}

// 120 points 170° E to 170° W, near the equator and at 60° S, shown in
// EPSG:3857: the local maps tore such a strip into two pieces at the plane's
// edges. Each map, on the chart page and through "chart_svg", keeps one
// piece, and its bar is true to the ground the strip spans.
class SieStripsAcrossTheAntimeridian : public ::testing::TestWithParam<AntimeridianStrip> {};

TEST_P(SieStripsAcrossTheAntimeridian, KeepOnePieceInWebMercator) {
  const AntimeridianStrip& strip = GetParam();
  pointsOnMap(antimeridianCSV(strip), "EPSG:4326");
  ASSERT_EQ(send({{"op", "display_crs"}, {"crs", "EPSG:3857"}})["ok"], true);
  fs::path maps;
  ASSERT_NO_FATAL_FAILURE(maps = sieLocalMapsOf(strip.stem + "_points"));
  const Reply drawn = send({{"op", "chart_svg"}, {"path", maps.string()}, {"lang", "en"}});
  expectOnePieceWithATrueBar(drawn.value("svg", ""), strip.groundKm);
  for (const std::string& svg : mapFigures()) expectOnePieceWithATrueBar(svg, strip.groundKm);
}

// The same strips stored in EPSG:3857, as a user's layer in Web Mercator
// holds them: sie keeps its maps in the layer's plane, and drew each strip as
// two clusters at the plane's edges under a bar of the plane's whole width.
TEST_P(SieStripsAcrossTheAntimeridian, StoredInWebMercatorKeepOnePiece) {
  const AntimeridianStrip& strip = GetParam();
  const fs::path degrees = antimeridianCSV(strip);
  std::ifstream in(degrees);
  std::string header, line;
  ASSERT_TRUE(std::getline(in, header));
  std::vector<double> xs, ys;
  std::vector<std::string> rest;
  while (std::getline(in, line)) {
    const std::size_t first = line.find(','), second = line.find(',', first + 1);
    xs.push_back(std::stod(line.substr(0, first)));
    ys.push_back(std::stod(line.substr(first + 1, second - first - 1)));
    rest.push_back(line.substr(second));
  }
  ASSERT_TRUE(convertPoints(xs, ys, "EPSG:4326", "EPSG:3857"));
  std::string text = header + "\n";
  for (std::size_t i = 0; i < xs.size(); ++i) {
    char row[100];
    std::snprintf(row, sizeof row, "%.17g,%.17g", xs[i], ys[i]);
    text += row + rest[i] + "\n";
  }
  const std::string stem = strip.stem + "_3857";
  writeFile(testFolder("data") / (stem + ".csv"), text);
  pointsOnMap(testFolder("data") / (stem + ".csv"), "EPSG:3857");
  fs::path maps;
  ASSERT_NO_FATAL_FAILURE(maps = sieLocalMapsOf(stem + "_points"));
  for (const std::string language : {"en", "zh"}) {
    SCOPED_TRACE(language);
    expectOnePieceWithATrueBar(send({{"op", "chart_svg"}, {"path", maps.string()}, {"lang", language}}).value("svg", ""),
                               strip.groundKm);
  }
  for (const std::string& svg : mapFigures()) expectOnePieceWithATrueBar(svg, strip.groundKm);
}

// Cells of a degree 170° E to 170° W stored as polygons in EPSG:3857 and in
// degrees, as gc and lisp map them: sie's maps of the same layer are one
// piece too, in the layer's own system and in degrees, in both languages and
// on the chart page, with a bar true to the ground.
class SiePolygonsAcrossTheAntimeridian : public ::testing::TestWithParam<PolygonStrip> {};

TEST_P(SiePolygonsAcrossTheAntimeridian, AreDrawnAsOnePiece) {
  const PolygonStrip& c = GetParam();
  const fs::path maps = sieLocalMapsOf(polygonStripOnMap(c));
  ASSERT_FALSE(HasFailure());
  const std::vector<fs::path> charts{maps};
  expectChartsInOnePieceWithATrueBar(charts, c.strip.groundKm);
}

// The same cells: sie drew a polygon layer stored in Web Mercator as circles
// at the polygons' centres (its degree copy, whose centres stand on a
// lattice, as cells) where the other tools draw the polygons, and said
// nothing of its windows. Stored either way, each local map draws the
// layer's polygons, and the caption speaks of windows left grey exactly
// where some window has no value, in both languages.
TEST_P(SiePolygonsAcrossTheAntimeridian, AreDrawnAsThePolygonsTheyAre) {
  const PolygonStrip& c = GetParam();
  const fs::path maps = sieLocalMapsOf(polygonStripOnMap(c));
  ASSERT_FALSE(HasFailure());
  const nlohmann::json chart = readJSON(maps);
  bool unvalued = false;
  for (const auto& panel : chart["panels"]) {
    std::set<std::string> marks;
    for (const auto& series : panel["series"]) marks.insert(series.value("mark", ""));
    EXPECT_EQ(marks, (std::set<std::string>{"polygon"})) << panel["series"].dump();
    for (const auto& column : panel["data"]["columns"]) {
      if (column.value("name", "") != "value") continue;
      for (const auto& v : column["numbers"]) unvalued = unvalued || v.is_null();
    }
  }
  const std::string en = chart["caption"].value("en", ""), zh = chart["caption"].value("zh", "");
  EXPECT_EQ(en.find("Grey: windows with fewer than 30 observations") != std::string::npos, unvalued) << en;
  EXPECT_EQ(zh.find("灰色：观测少于 30 个的窗口") != std::string::npos, unvalued) << zh;
  for (const std::string language : {"en", "zh"}) {
    SCOPED_TRACE(language);
    const std::string svg = send({{"op", "chart_svg"}, {"path", maps.string()}, {"lang", language}}).value("svg", "");
    const std::size_t from = svg.find("<g id=\"marks-1\"");
    ASSERT_NE(from, std::string::npos);
    const std::string group = svg.substr(from, svg.find("</g>", from) - from);
    EXPECT_EQ(group.find("<circle"), std::string::npos);
    EXPECT_NE(group.find("<path"), std::string::npos);
  }
}

INSTANTIATE_TEST_SUITE_P(Strips, SiePolygonsAcrossTheAntimeridian, ::testing::ValuesIn(polygonStrips()),
                         [](const auto& info) { return polygonStripName(info.param); });

INSTANTIATE_TEST_SUITE_P(Strips, SieStripsAcrossTheAntimeridian, ::testing::ValuesIn(antimeridianStrips()),
                         [](const auto& info) { return info.param.stem; });

// Strips and a square set in degrees, as the other tools' maps are tried:
// sie's local maps of the two models, through "chart_svg" in both languages
// and on the chart page, each at one ground scale that its bar states truly
// (52° to 62.5° N, true at the 57° N it states), filling their columns and
// standing on no band of blank.
class SieMapsOfAStrip : public ::testing::TestWithParam<DegreeStrip> {};

TEST_P(SieMapsOfAStrip, ShareOneTrueScaleAndStandOnNoBandOfBlank) {
  const DegreeStrip& strip = GetParam();
  pointsOnMap(degreeStripCSV(strip), "EPSG:4326");
  fs::path maps;
  ASSERT_NO_FATAL_FAILURE(maps = sieLocalMapsOf(strip.stem + "_points"));
  std::vector<std::pair<std::string, std::string>> drawn;
  for (const std::string language : {"en", "zh"})
    drawn.emplace_back(language, send({{"op", "chart_svg"}, {"path", maps.string()}, {"lang", language}}).value("svg", ""));
  for (const std::string& svg : mapFigures()) drawn.emplace_back("chart page", svg);
  expectStripFiguresTrueAndFilled(drawn, strip, 25);
}

INSTANTIATE_TEST_SUITE_P(Strips, SieMapsOfAStrip,
                         ::testing::Values(DegreeStrip{"equator", 10, 20, -2, 4}, DegreeStrip{"strip62n", 10, 20, 60, 4},
                                           DegreeStrip{"thin45n", 10, 20, 44.5, 1},
                                           DegreeStrip{"nordic52n62", 5, 20, 52, 10.5},
                                           DegreeStrip{"square30n", 10, 3.5, 28.5, 3},
                                           DegreeStrip{"wide62n", 5, 42.6, 60, 4}),
                         [](const auto& info) { return info.param.stem; });

}  // namespace
}  // namespace kestrow::host_testing
