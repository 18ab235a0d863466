// A host offering the shipped DSI tool: meuse with the errors of two models
// through the CSV-points tool, the dsi form filled control by control, the
// real worker through "panel_run", then the run folder, the zone and local
// layers with their styles, every chart through "chart_svg", and the reports
// read back by LibreOffice and pdflatex. Each test is a process of its own
// with fresh XDG folders.
#include <algorithm>
#include <cmath>
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <fstream>
#include <random>
#include <regex>
#include <sstream>
#include <string>
#include <vector>

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include "app/host/testing_map_shape_host.h"
#include "app/host/testing_points_csv_host.h"
#include "app/host/testing_chart_reader_host.h"
#include "app/host/testing_flow_host.h"
#include "app/host/testing_polar_host.h"
#include "app/host/testing_report_host.h"
#include "charts/chart_palette.h"
#include "charts/svg_ink_testing.h"
#include "dsi/meuse_fixture.h"

namespace kestrow::host_testing {

void writeHostTools(const fs::path& tools) { copyProjectTool(tools, "dsi"); }

namespace {

namespace fixture = morvex::methods::dsi::meuse_fixture;

// meuse.csv with two models' errors: error_dist, the residuals of
// lm(zinc ~ dist) from the DSI fixture (meuse_fixture.R), and error_mean,
// zinc less its mean (the errors of a model without covariates).
fs::path modelsCSV() {
  const std::vector<std::string> rows = lines(readText(KESTROW_SOURCE_DIR "/examples/data/meuse.csv"));
  EXPECT_EQ(rows.size(), fixture::kResidDist.size() + 1);
  double mean = 0;
  for (const double z : fixture::kZinc) mean += z;
  mean /= static_cast<double>(fixture::kZinc.size());
  std::ostringstream out;
  out.precision(17);
  out << rows[0] << ",\"error_dist\",\"error_mean\"\n";
  for (std::size_t i = 1; i < rows.size(); ++i) {
    out << rows[i] << "," << fixture::kResidDist[i - 1] << "," << fixture::kZinc[i - 1] - mean << "\n";
  }
  const fs::path file = testFolder("data") / "meuse_models.csv";
  writeFile(file, out.str());
  return file;
}

// The dsi form on the two models' errors for zinc, zones from a tree on dist
// and elev, with the typed settings; answers the state.
Reply dsiFilled(const std::string& k = "8", const std::string& localN = "50",
                const std::string& layerName = "meuse_models_points") {
  Reply s = send({{"op", "tool"}, {"tool", "dsi"}});
  EXPECT_EQ(s["inspector"]["kind"], "tool");
  s = chooseLayerAfresh(s, layerName);
  const Reply* y = withID(nodes(s), "param:y");
  act(action(y), indexOf(y, "zinc"));
  tick(paramLabel("dsi", "models"), {"error_dist", "error_mean"});
  tick(paramLabel("dsi", "predictors"), {"dist", "elev"});
  s = send({{"op", "state"}});
  const Reply* input = withID(nodes(s), "param:model_input");
  s = act(action(input), indexOf(input, toolText("dsi", "errors")));
  s = act(action(withID(nodes(s), "param:k")), k);
  if (!withID(nodes(s), "param:local_n")) s = act(action(withID(nodes(s), "advanced")));
  return act(action(withID(nodes(s), "param:local_n")), localN);
}

// dsi on three linear models of the Boston tracts' CMEDV (their predictions,
// testdata/boston_models.R), the model columns said to hold `holds` ("errors"
// or "predictions"), run through the real worker; answers the state.
Reply bostonRun(const std::string& holds) {
  pointsOnMap(KESTROW_SOURCE_DIR "/bridge/app/host/testdata/boston_models.csv", "EPSG:4267");
  toolFormOn("dsi", "boston_models_points", "CMEDV");
  tick(paramLabel("dsi", "models"), {"m1", "m2", "m3"});
  tick(paramLabel("dsi", "predictors"), {"RM", "LSTAT", "NOX", "DIS", "CRIM"});
  Reply s = send({{"op", "state"}});
  const Reply* input = withID(nodes(s), "param:model_input");
  s = act(action(input), indexOf(input, toolText("dsi", holds)));
  return runFrom(s);
}

// The value of a column in the CSV row whose first cell is that text.
double cell(const std::vector<std::vector<std::string>>& rows, const std::string& first, const std::string& column) {
  const auto& header = rows.at(0);
  const auto at = std::find(header.begin(), header.end(), column);
  EXPECT_NE(at, header.end()) << column;
  for (const auto& row : rows) {
    if (!row.empty() && row[0] == first && at != header.end()) return std::stod(row.at(static_cast<std::size_t>(at - header.begin())));
  }
  ADD_FAILURE() << first << " not in the table";
  return 0;
}

TEST(KestrowDsiToolHostTest, DsiOnMeuseRunsFromItsFormToItsLayersChartsAndReports) {
  pointsOnMap(modelsCSV(), "EPSG:28992");
  Reply s = dsiFilled();
  EXPECT_NE(containing(nodes(s), "label", "https://doi.org/10.2307/2332142"), nullptr);
  // The coordinates are the points' own unless a field is chosen.
  EXPECT_EQ(selected(withID(nodes(s), "param:lon")), wording("toolkitcore.manifest.geometry_x.194267"));
  EXPECT_EQ(selected(withID(nodes(s), "param:lat")), wording("toolkitcore.manifest.geometry_y.557f69"));
  s = act(action(withID(nodes(s), "param:seed")), "42");
  const Reply* distance = withID(nodes(s), "param:distance");
  s = act(action(distance), indexOf(distance, toolText("dsi", "greatcircle_spdep")));

  const std::size_t before = s["layers"].size();
  const Reply done = runFrom(s);
  EXPECT_NE(withID(nodes(done), "status")->value("style", ""), "red") << nodes(done).dump().substr(0, 600);
  const nlohmann::json record = checkedRun("dsi", done);
  EXPECT_EQ(record["params"]["lon"], ".x");
  EXPECT_EQ(record["params"]["models"], nlohmann::json::array({"error_dist", "error_mean"}));
  EXPECT_EQ(recordedOutputs(record, "localmaps").size(), 1u);

  // The accuracy of the dist model is R's: 1 - sum(e^2) / sum((y - mean(y))^2),
  // sqrt(mean(e^2)) and mean(abs(e)) of lm(zinc ~ dist)$residuals; the mean
  // model explains nothing.
  const fs::path folder = runFolders("dsi").back();
  const auto accuracy = csvRows(folder / recordedOutputs(record, "accuracy")[0]["path"].get<std::string>());
  EXPECT_NEAR(cell(accuracy, "dist", "R2"), fixture::kAccuracyR2, 1e-9);
  EXPECT_NEAR(cell(accuracy, "dist", "RMSE"), fixture::kAccuracyRmse, 1e-7);
  EXPECT_NEAR(cell(accuracy, "dist", "MAE"), fixture::kAccuracyMae, 1e-7);
  EXPECT_NEAR(cell(accuracy, "mean", "R2"), 0, 1e-9);

  for (const std::string& text : reportTexts("dsi")) {
    EXPECT_NE(text.find("DSI report"), std::string::npos) << text.substr(0, 400);
    EXPECT_NE(text.find("dist"), std::string::npos);
    EXPECT_NE(text.find("Notes on continuous stochastic"), std::string::npos);
  }

  // The zones and the local values on layers of their own, each drawn by
  // the manifest's style.
  EXPECT_EQ(done["layers"].size(), before + 2) << nlohmann::json(layerNames(done)).dump();
  expectStyled(record, "strata", "morvex.styleeditor.categories.f137ec", "dsi_stratum", "Set3");
  expectStyled(record, "local", "morvex.styleeditor.colour_ramp.a93582", "dsi_local_dist", "YlGnBu");
}

// Three linear models of the Boston tracts' CMEDV (testdata/boston_models.R):
// some local values lie above 1, where the maps' fixed scale from 0 to 1 ends.
// The caption counts them and the key's top reads "\u22651".
TEST(KestrowDsiToolHostTest, LocalValuesBeyondTheScaleAreNamedInTheCaptionAndTheKey) {
  const Reply done = bostonRun("predictions");
  ASSERT_NE(withID(nodes(done), "status")->value("style", ""), "red") << nodes(done).dump().substr(0, 600);
  const nlohmann::json record = checkedRun("dsi", done);
  const fs::path maps = runFolders("dsi").back() / recordedOutputs(record, "localmaps")[0]["path"].get<std::string>();
  const nlohmann::json chart = readJSON(maps);
  std::int64_t above = 0, below = 0, all = 0;
  for (const nlohmann::json& panel : chart["panels"]) {
    for (const nlohmann::json& column : panel["data"]["columns"]) {
      if (column["name"] != "value") continue;
      for (const nlohmann::json& v : column["numbers"]) {
        if (!v.is_number()) continue;
        ++all;
        above += v.get<double>() > 1;
        below += v.get<double>() < 0;
      }
    }
  }
  ASSERT_GT(above, 0);
  const std::string caption = chart["caption"]["en"];
  std::string said = " " + std::to_string(above) + " of the " + std::to_string(all) + " local values lie above 1";
  if (below > 0) said += " and " + std::to_string(below) + " below 0";
  EXPECT_NE(caption.find(said + "; the maps draw them in the colour of the nearer end of the scale."), std::string::npos)
      << caption;
  const std::string svg = send({{"op", "chart_svg"}, {"path", maps.string()}}).value("svg", "");
  EXPECT_NE(svg.find(">\u22651"), std::string::npos);
  EXPECT_EQ(svg.find(">\u2264") != std::string::npos, below > 0);
}

// On a centred response the numbers cannot tell a model's predictions from
// its errors (predictions read as errors turn a model of R² 0.006 into one of
// 0.994), so the form takes no guess: "The model columns hold" starts with
// nothing chosen and Run is refused, naming it, in both interface languages,
// until the user chooses; nothing is run meanwhile.
// dsi run on a layer of columns v, a, b, m1 and m2 (antimeridianCSV's):
// m1 and m2 as predictions of v, a and b as predictors, local windows of 20
// points, the study-area boundary from `boundary` where one is named;
// answers the state after the run.
Reply localRunOn(const std::string& layer, const std::vector<std::string>& models = {"m1", "m2"},
                 const std::string& boundary = "") {
  toolFormOn("dsi", layer, "v");
  tick(paramLabel("dsi", "models"), models);
  tick(paramLabel("dsi", "predictors"), {"a", "b"});
  Reply s = send({{"op", "state"}});
  const Reply* input = withID(nodes(s), "param:model_input");
  s = act(action(input), indexOf(input, toolText("dsi", "predictions")));
  if (!withID(nodes(s), "param:local_n")) s = act(action(withID(nodes(s), "advanced")));
  s = act(action(withID(nodes(s), "param:local_n")), std::string("20"));
  if (!boundary.empty()) {
    const Reply* picker = withID(nodes(s), "param:boundary");
    EXPECT_TRUE(picker) << nodes(s).dump().substr(0, 2000);
    if (picker) s = act(action(picker), indexOf(picker, boundary));
  }
  const Reply done = runFrom(s);
  return done;
}

// 120 points from 179.5° E across the antimeridian to 179.5° W: the local
// maps drew them as two slivers at the edges of a frame 360° wide with a
// "10000 km" scale bar. Their longitudes go on past 180° E, one cluster a
// degree wide, and every map's bar is shorter than the set.
TEST(KestrowDsiToolHostTest, PointsAcrossTheAntimeridianAreMappedAsOneCluster) {
  pointsOnMap(antimeridianCSV("antimeridian", 164304), "EPSG:4326");
  const Reply done = localRunOn("antimeridian_points");
  ASSERT_NE(withID(nodes(done), "status")->value("style", ""), "red") << nodes(done).dump().substr(0, 600);
  const nlohmann::json record = checkedRun("dsi", done);
  const fs::path folder = runFolders("dsi").back();
  for (const std::string id : {"localmaps", "localbivariate"}) {
    SCOPED_TRACE(id);
    const auto outputs = recordedOutputs(record, id);
    ASSERT_EQ(outputs.size(), 1u);
    const nlohmann::json maps = readJSON(folder / outputs[0]["path"].get<std::string>());
    EXPECT_LT(widestMarkSpan(maps), 1.01);
    EXPECT_GT(widestMarkSpan(maps), 0.9);
  }
  const std::vector<std::string> figures = mapFigures();
  ASSERT_FALSE(figures.empty());
  // The set is about 107 km across (a degree at 15° S).
  for (const std::string& svg : figures) {
    const std::vector<double> bars = scaleBarKm(svg);
    EXPECT_FALSE(bars.empty());
    for (const double km : bars) EXPECT_LT(km, 107) << km;
  }
}

// 120 points 170° E to 170° W, near the equator and at 60° S, shown in
// EPSG:3857: the local maps tore such a strip into two pieces at the plane's
// edges. Each map, on the chart page and through "chart_svg", keeps one
// piece, and its bar is true to the ground the strip spans.
class DsiStripsAcrossTheAntimeridian : public ::testing::TestWithParam<AntimeridianStrip> {};

TEST_P(DsiStripsAcrossTheAntimeridian, KeepOnePieceInWebMercator) {
  const AntimeridianStrip& strip = GetParam();
  pointsOnMap(antimeridianCSV(strip), "EPSG:4326");
  ASSERT_EQ(send({{"op", "display_crs"}, {"crs", "EPSG:3857"}})["ok"], true);
  const Reply done = localRunOn(strip.stem + "_points");
  ASSERT_NE(withID(nodes(done), "status")->value("style", ""), "red") << nodes(done).dump().substr(0, 600);
  const nlohmann::json record = checkedRun("dsi", done);
  for (const std::string& svg : mapFigures()) expectOnePieceWithATrueBar(svg, strip.groundKm);
  for (const std::string id : {"localmaps", "localbivariate"}) {
    SCOPED_TRACE(id);
    const fs::path chart = runFolders("dsi").back() / recordedOutputs(record, id)[0]["path"].get<std::string>();
    const Reply drawn = send({{"op", "chart_svg"}, {"path", chart.string()}, {"lang", "en"}});
    expectOnePieceWithATrueBar(drawn.value("svg", ""), strip.groundKm);
  }
}

// Cells of a degree 170° E to 170° W stored as polygons in EPSG:3857 and in
// degrees, as gc and lisp map them: dsi's maps of the same layer are one
// piece too, in the layer's own system and in degrees, in both languages and
// on the chart page, with a bar true to the ground.
class DsiPolygonsAcrossTheAntimeridian : public ::testing::TestWithParam<PolygonStrip> {};

TEST_P(DsiPolygonsAcrossTheAntimeridian, AreDrawnAsOnePiece) {
  const PolygonStrip& c = GetParam();
  const Reply done = localRunOn(polygonStripOnMap(c));
  ASSERT_NE(withID(nodes(done), "status")->value("style", ""), "red") << nodes(done).dump().substr(0, 600);
  const nlohmann::json record = checkedRun("dsi", done);
  std::vector<fs::path> charts;
  for (const std::string id : {"localmaps", "localbivariate"})
    charts.push_back(runFolders("dsi").back() / recordedOutputs(record, id)[0]["path"].get<std::string>());
  expectChartsInOnePieceWithATrueBar(charts, c.strip.groundKm);
}

INSTANTIATE_TEST_SUITE_P(Strips, DsiPolygonsAcrossTheAntimeridian, ::testing::ValuesIn(polygonStrips()),
                         [](const auto& info) { return polygonStripName(info.param); });

INSTANTIATE_TEST_SUITE_P(Strips, DsiStripsAcrossTheAntimeridian, ::testing::ValuesIn(antimeridianStrips()),
                         [](const auto& info) { return info.param.stem; });

// 300 points round the south pole in EPSG:3031, x and y within ±500 km:
// the bivariate key's rotated title "Heterogeneity explained (local)" ran up
// onto the key panel's letter "c" in its cell, in English and in Chinese,
// where the maps beside the key were low. As librsvg draws them, the two
// keep apart.
TEST(KestrowDsiToolHostTest, TheBivariateKeysTitleKeepsOffThePanelsLetter) {
  std::mt19937_64 draw(30310);
  const auto unit = [&] { return (static_cast<double>(draw() >> 11) + 0.5) * 0x1p-53; };
  std::string text = "x,y,v,a,b,m1,m2\n";
  for (int i = 0; i < 300; ++i) {
    const double x = -500000 + 1000000 * unit(), y = -500000 + 1000000 * unit(), a = unit(), b = unit();
    const double v = 2 * a + b + 0.3 * unit();
    char row[300];
    std::snprintf(row, sizeof row, "%.17g,%.17g,%.17g,%.17g,%.17g,%.17g,%.17g\n", x, y, v, a, b,
                  2 * a + b + 0.1 * unit(), 1 + unit());
    text += row;
  }
  const fs::path csv = testFolder("data") / "pole_dsi.csv";
  writeFile(csv, text);
  pointsOnMap(csv, "EPSG:3031");
  toolFormOn("dsi", "pole_dsi_points", "v");
  tick(paramLabel("dsi", "models"), {"m1", "m2"});
  tick(paramLabel("dsi", "predictors"), {"a", "b"});
  Reply s = send({{"op", "state"}});
  const Reply* input = withID(nodes(s), "param:model_input");
  const Reply done = runFrom(act(action(input), indexOf(input, toolText("dsi", "predictions"))));
  ASSERT_NE(withID(nodes(done), "status")->value("style", ""), "red") << nodes(done).dump().substr(0, 600);
  const nlohmann::json record = checkedRun("dsi", done);
  const auto outputs = recordedOutputs(record, "localbivariate");
  ASSERT_EQ(outputs.size(), 1u);
  const fs::path chart = runFolders("dsi").back() / outputs[0]["path"].get<std::string>();
  std::vector<std::string> figures;
  for (const std::string language : {"en", "zh"})
    figures.push_back(send({{"op", "chart_svg"}, {"path", chart.string()}, {"lang", language}}).value("svg", ""));
  // The user's run as its chart was stored, its points cut to twelve: maps
  // in degrees 31 mm high beside a key of 43.7 mm, drawn in a cell far taller
  // than the key, which set the key and its letter lower than its title's reach.
  const std::string thin = KESTROW_SOURCE_DIR "/bridge/app/host/testdata/dsi_bivariate_thin_maps.chart.json";
  for (const std::string language : {"en", "zh"})
    figures.push_back(send({{"op", "chart_svg"}, {"path", thin}, {"lang", language}}).value("svg", ""));
  ASSERT_EQ(figures.size(), 4u);
  for (const std::string& svg : figures) {
    const charts::testing::InkReader reader(svg);
    ASSERT_TRUE(reader.ok()) << reader.message();
    std::vector<charts::testing::InkBox> letters, titles;
    for (const pugi::xpath_node t : reader.document().select_nodes("//*[local-name()='text']")) {
      const std::string content = t.node().child_value();
      if (std::string(t.node().attribute("font-weight").value()) == "bold" && content.size() == 1)
        letters.push_back(reader.ink(t.node()));
      if (content.find("Heterogeneity explained") != std::string::npos ||
          content.find("\u89E3\u91CA\u7684\u7A7A\u95F4\u5F02\u8D28\u6027") != std::string::npos)
        titles.push_back(reader.ink(t.node()));
    }
    ASSERT_EQ(titles.size(), 1u);
    ASSERT_GE(letters.size(), 3u);
    for (const auto& letter : letters)
      EXPECT_FALSE(letter.overlaps(titles[0], 0)) << charts::testing::describe(letter) << " under "
                                                  << charts::testing::describe(titles[0]);
  }
}

TEST(KestrowDsiToolHostTest, RunWaitsUntilTheModelColumnsAreSaidToHoldErrorsOrPredictions) {
  pointsOnMap(modelsCSV(), "EPSG:28992");
  for (const std::string lang : {"en", "zh-Hans"}) {
    SCOPED_TRACE(lang);
    send({{"op", "set_language"}, {"lang", "en"}});
    toolFormOn("dsi", "meuse_models_points", "zinc");
    tick(paramLabel("dsi", "models"), {"error_dist", "error_mean"});
    tick(paramLabel("dsi", "predictors"), {"dist", "elev"});
    send({{"op", "set_language"}, {"lang", lang}});
    const Reply s = send({{"op", "state"}});
    const Reply* input = withID(nodes(s), "param:model_input");
    ASSERT_NE(input, nullptr);
    EXPECT_EQ(selected(input), wording("morvex.datatoolpanel.choose.9d0be9", {}, lang == "en" ? "en" : "zh"));
    const std::string language = lang == "en" ? "en" : "zh";
    const std::string label = catalogue(language).at("tools.dsi.model_input.c66990").get<std::string>();
    const Reply done = pressRun(s);
    expectRefused(done, wording("toolkitcore.validation.is_required.05fc07", {{"label", label}}, language));
    // The label is a phrase, not a noun: quoted, it stays a sentence.
    const Reply* missing = withID(nodes(done), "missing");
    ASSERT_NE(missing, nullptr);
    // A tool of one step names no step.
    EXPECT_EQ(missing->value("text", ""), lang == "en" ? "\u201cThe model columns hold\u201d is required."
                                                       : "\u201c" + label + "\u201d\u4e3a\u5fc5\u586b\u9879\u3002");
  }
  send({{"op", "set_language"}, {"lang", "en"}});
  EXPECT_TRUE(runFolders("dsi").empty());
}

// The Boston models' predictions given as their errors: the run says so, and
// nothing it writes (log, tables, notes, in either language) calls the result
// "not an error" beside that warning.
TEST(KestrowDsiToolHostTest, PredictionsGivenAsErrorsAreNeverCalledNotAnError) {
  const Reply done = bostonRun("errors");
  checkedRun("dsi", done);
  std::string written = nodes(done).dump();
  for (const auto& e : fs::recursive_directory_iterator(runFolders("dsi").back())) {
    const std::string ext = e.path().extension().string();
    if (e.is_regular_file() && (ext == ".csv" || ext == ".json" || ext == ".txt" || ext == ".log")) {
      written += readText(e.path());
    }
  }
  EXPECT_NE(written.find("looks like predictions, not errors"), std::string::npos);
  EXPECT_EQ(written.find("not an error"), std::string::npos);
  EXPECT_EQ(written.find("不是错误"), std::string::npos);
}

// The Boston models' predictions chosen as errors, run despite the form's red
// warnings: the run ends, and its report ranked the models by θ₃ and named
// m1 best by R² (0.719 for a model of R² 0.193). It now says first that the
// columns do not look like what was chosen, lists the models as given and
// names none; the notes' wide θ range carries the same caveat.
TEST(KestrowDsiToolHostTest, PredictionsChosenAsErrorsRankNoModelInTheReport) {
  const Reply done = bostonRun("errors");
  checkedRun("dsi", done);
  for (std::string text : reportTexts("dsi")) {
    text = std::regex_replace(text, std::regex("\\s+"), " ");
    const std::size_t interpretation = text.find("Interpretation");
    ASSERT_NE(interpretation, std::string::npos) << text;
    const std::size_t caveat = text.find("The columns of m1, m2 and m3 do not look like what", interpretation);
    ASSERT_NE(caveat, std::string::npos) << text.substr(interpretation);
    EXPECT_EQ(text.substr(interpretation, caveat - interpretation), "Interpretation \u2022 ");
    EXPECT_NE(text.find("none is ranked and none is named best", interpretation), std::string::npos) << text;
    for (const char* claim : {"has the highest R", "have the highest R", "the most spatial structure", "the order runs",
                              "ranks 1 of", "No model stands out"})
      EXPECT_EQ(text.find(claim), std::string::npos) << claim << "\n" << text;
    EXPECT_LT(text.find("m1 0."), text.find("m2 0.")) << text;
  }
  const std::string log = readText(runFolders("dsi").back() / "log.txt");
  for (std::size_t at = log.find("Wide theta range"); at != std::string::npos; at = log.find("Wide theta range", at + 1))
    EXPECT_NE(log.substr(at, log.find('\n', at) - at).find("do not look like what"), std::string::npos) << log;
}

// The Boston models' predictions chosen as errors: the form says so as soon
// as the choice is made, before any run, in the words of the interface's
// language, from the columns' means; the right choice (and the meuse errors
// taken as errors) brings no warning, and errors taken as predictions do.
TEST(KestrowDsiToolHostTest, ColumnsWhoseMeansShowTheOtherKindAreWarnedOfBeforeTheRun) {
  pointsOnMap(KESTROW_SOURCE_DIR "/bridge/app/host/testdata/boston_models.csv", "EPSG:4267");
  const auto choose = [](const std::string& holds) {
    const Reply s = send({{"op", "state"}});
    const Reply* input = withID(nodes(s), "param:model_input");
    EXPECT_NE(input, nullptr);
    return act(action(input), indexOf(input, toolText("dsi", holds)));
  };
  for (const std::string lang : {"en", "zh-Hans"}) {
    SCOPED_TRACE(lang);
    const std::string language = lang == "en" ? "en" : "zh";
    send({{"op", "set_language"}, {"lang", "en"}});
    toolFormOn("dsi", "boston_models_points", "CMEDV");
    tick(paramLabel("dsi", "models"), {"m1", "m2", "m3"});
    choose("errors");
    send({{"op", "set_language"}, {"lang", lang}});
    const Reply s = send({{"op", "state"}});
    const auto label = [&](const std::string& key) {
      return catalogue(language).at(key).get<std::string>();
    };
    for (const std::string m : {"m1", "m2", "m3"}) {
      SCOPED_TRACE(m);
      const std::string expected =
          wording("toolkitcore.validation.model_column_looks_like_predictions.11f692",
                  {{"name", m},
                   {"mean", "22.53"},
                   {"y", "CMEDV"},
                   {"ymean", "22.53"},
                   {"label", label("tools.dsi.model_input.c66990")},
                   {"chosen", label("tools.dsi.errors.805e86")},
                   {"other", label("tools.dsi.predictions.1a2814")}},
                  language);
      const Reply* warning = withText(nodes(s), "label", expected);
      ASSERT_NE(warning, nullptr) << nodes(s).dump();
      EXPECT_EQ(warning->value("style", ""), "red");
    }
    EXPECT_TRUE(runFolders("dsi").empty());
    send({{"op", "set_language"}, {"lang", "en"}});
    const Reply right = choose("predictions");
    EXPECT_EQ(containing(nodes(right), "label", "looks like"), nullptr);
  }
  pointsOnMap(modelsCSV(), "EPSG:28992");
  toolFormOn("dsi", "meuse_models_points", "zinc");
  tick(paramLabel("dsi", "models"), {"error_dist", "error_mean"});
  EXPECT_EQ(containing(nodes(choose("errors")), "label", "looks like"), nullptr);
  const Reply wrong = choose("predictions");
  EXPECT_NE(containing(nodes(wrong), "label", "“error_dist”"), nullptr);
  EXPECT_NE(containing(nodes(wrong), "label", "the column looks like errors"), nullptr);
  EXPECT_TRUE(runFolders("dsi").empty());
}

// Values the worker would refuse are stopped by the form's checks with their
// own wording: nothing is run and no run folder is made.
TEST(KestrowDsiToolHostTest, ValuesTheWorkerRefusesAreCaughtByTheFormFirst) {
  pointsOnMap(modelsCSV(), "EPSG:28992");
  const auto below = [](const std::string& x, const std::string& lo) {
    return wording("toolkitcore.validation.is_below_the_minimum.8eafa8", {{"x", x}, {"lo", lo}});
  };
  struct Case {
    std::string name, param, value, message;
  };
  const std::vector<Case> cases = {
      {"local_n of 9", "local_n", "9", below("9", "10")},
      {"local_n of 100001", "local_n", "100001",
       wording("toolkitcore.validation.is_above_the_maximum.465060", {{"x", "100001"}, {"hi", "100000"}})},
      {"a radius of 0 km", "local_kappa_km", "0", below("0", "0.001")},
      {"no zones", "n_strata", "0", below("0", "1")},
      {"a seed outside 32 bits", "seed", "2147483648", wording("toolkitcore.validation.a_seed_must_fit_a.5019c6")},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const Reply s = act(action(withID(nodes(dsiFilled()), "param:" + c.param)), c.value);
    expectRefused(pressRun(s), valueMessage("dsi", c.param, c.message));
    // The next case starts from the settings' defaults.
    act(action(withID(nodes(send({{"op", "state"}})), "param:" + c.param)), "");
  }
  EXPECT_TRUE(runFolders("dsi").empty());
}

// The local window's radius is read in kilometres, written beside its box as
// every other length of the forms writes its unit ("m", "°"): by its symbol,
// in Chinese as in English.
TEST(KestrowDsiToolHostTest, TheLocalRadiusShowsItsUnitByItsSymbolInEitherLanguage) {
  pointsOnMap(modelsCSV(), "EPSG:28992");
  dsiFilled();
  expectUnitBeside("local_kappa_km", "km", "km");
}

// Zoning variables with one value at every point cannot make zones: the run
// is refused before any work in words that name them, in both interface
// languages, never in the words of the k-means routine.
TEST(KestrowDsiToolHostTest, ConstantZoningVariablesAreRefusedNamingThem) {
  const std::vector<std::string> rows = lines(readText(modelsCSV()));
  std::string csv = rows[0] + ",\"flat\",\"level\"\n";
  for (std::size_t i = 1; i < rows.size(); ++i) csv += rows[i] + ",3.5,2\n";
  const fs::path file = testFolder("data") / "meuse_flat.csv";
  writeFile(file, csv);
  pointsOnMap(file, "EPSG:28992");
  const struct {
    const char* lang;
    std::vector<std::string> zoning;
    std::string message;
  } cases[] = {
      {"en", {"flat"},
       "The zoning variable \u2018flat\u2019 has the same value at every point, so it cannot divide the points into zones. "
       "Choose a zoning variable that varies between the points."},
      {"en", {"flat", "level"},
       "The zoning variables \u2018flat\u2019, \u2018level\u2019 have the same values at every point, so they cannot divide the points "
       "into zones. Choose a zoning variable that varies between the points."},
      {"zh-Hans", {"flat"}, "分区变量“flat”在每个点上取值都相同，无法把这些点分区。请选择在点之间有变化的分区变量。"},
      {"zh-Hans", {"flat", "level"},
       "分区变量“flat”、“level”在每个点上取值都相同，无法把这些点分区。请选择在点之间有变化的分区变量。"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(std::string(c.lang) + " " + c.zoning.back());
    send({{"op", "set_language"}, {"lang", "en"}});
    dsiFilled("8", "50", "meuse_flat_points");
    tick(paramLabel("dsi", "predictors"), {"dist", "elev"}, false);
    tick(paramLabel("dsi", "predictors"), c.zoning);
    send({{"op", "set_language"}, {"lang", c.lang}});
    const Reply done = runShownTool();
    expectRefused(done, c.message);
    EXPECT_EQ(nodes(done).dump().find("cluster centers"), std::string::npos);
  }
  send({{"op", "set_language"}, {"lang", "en"}});
}

// 400 points of noise: the response yv and the predictions pa and pb each
// N(10, 1) drawn apart, zoning variables z1 and z2 uniform.
fs::path noiseModels() {
  return generatedCSV("dsi_noise.csv", "x,y,yv,pa,pb,z1,z2", 400, 1231, [](NoiseDraws& d) {
    const double x = 20000 * d.unit(), y = 20000 * d.unit(), yv = 10 + d.standardNormal(), pa = 10 + d.standardNormal(),
                 pb = 10 + d.standardNormal();
    return std::vector<double>{x, y, yv, pa, pb, d.unit(), d.unit()};
  });
}

// Where the response shows no significant autocorrelation, η for
// autocorrelation is a ratio of two values that may both be noise, and every
// θ rests on it: on pure noise the notes called a negative one a substantive
// finding and the report ordered the models by θ₃. No θ is read then: the
// report says why, lists the models in their given order and ranks none by θ₃.
TEST(KestrowDsiToolHostTest, WithoutAutocorrelationOfTheResponseNoThetaOrdersOrSinglesOutAModel) {
  pointsOnMap(noiseModels(), "EPSG:32633");
  toolFormOn("dsi", "dsi_noise_points", "yv");
  tick(paramLabel("dsi", "models"), {"pa", "pb"});
  tick(paramLabel("dsi", "predictors"), {"z1", "z2"});
  Reply s = send({{"op", "state"}});
  const Reply* input = withID(nodes(s), "param:model_input");
  const Reply done = runFrom(act(action(input), indexOf(input, toolText("dsi", "predictions"))));
  checkedRun("dsi", done);
  const std::string log = readText(runFolders("dsi").back() / "log.txt");
  ASSERT_NE(log.find("The response shows no significant spatial autocorrelation"), std::string::npos) << log;
  EXPECT_EQ(log.find("Wide theta range"), std::string::npos) << log;
  for (std::string text : reportTexts("dsi")) {
    text = std::regex_replace(text, std::regex("\\s+"), " ");
    EXPECT_NE(text.find("built on it, cannot be read"), std::string::npos) << text;
    for (const char* claim : {"the order runs", "than the response holds: its smaller share", "and ranks 1 of",
                              "overshoots:"})
      EXPECT_EQ(text.find(claim), std::string::npos) << claim << "\n" << text;
    // The table lists pa before pb, as given.
    EXPECT_LT(text.find("pa 0."), text.find("pb 0.")) << text;
  }
  // The θ chart and the δ and η table keep the models' order too, and the
  // chart says why, where θ₃ would have put pb first.
  const nlohmann::json record = readJSON(runFolders("dsi").back() / "run.json");
  const fs::path folder = runFolders("dsi").back();
  const nlohmann::json theta = readJSON(folder / recordedOutputs(record, "theta")[0]["path"].get<std::string>());
  EXPECT_EQ(theta["y"]["labels"], nlohmann::json::array({"pa", "pb"})) << theta["y"].dump();
  EXPECT_NE(theta["subtitle"].dump().find("models in the order given"), std::string::npos) << theta["subtitle"].dump();
  const auto accuracy = csvRows(folder / recordedOutputs(record, "accuracy")[0]["path"].get<std::string>());
  EXPECT_LT(cell(accuracy, "pa", "theta_max"), cell(accuracy, "pb", "theta_max"));
  for (const char* table : {"delta_eta", "dsi"}) {
    const auto rows = csvRows(folder / recordedOutputs(record, table)[0]["path"].get<std::string>());
    ASSERT_EQ(rows.size(), 3u) << table;
    EXPECT_EQ(rows[1][0], "pa") << table;
  }
}

// 300 points of a response with a spatial wave and a zoning effect: good
// predicts the zoning effect, near is good moved by 1e-9, noise is noise.
fs::path nearlyEqualModels() {
  return generatedCSV("dsi_near.csv", "x,y,yv,good,near,noise,z1,z2", 300, 16409, [](NoiseDraws& d) {
    const double x = 20000 * d.unit(), y = 20000 * d.unit(), z1 = d.unit(), z2 = d.unit();
    const double yv = 10 + 5 * z1 + 2 * std::sin(x / 3000) + 0.5 * d.standardNormal();
    const double good = 10 + 5 * z1 + 0.3 * d.standardNormal();
    const double near = good + 1e-9 * (d.unit() - 0.5);
    return std::vector<double>{x, y, yv, good, near, 12.5 + 1.5 * d.standardNormal(), z1, z2};
  });
}

// A finished run on the layer's response yv with the models given, read as
// `kind` ("predictions" or "errors"), zoned by z1 and z2; the form is filled
// in English and the run made in `lang`.
nlohmann::json dsiRunOn(const std::string& layer, const std::vector<std::string>& models, const std::string& kind,
                        const std::string& lang = "en") {
  toolFormOn("dsi", layer, "yv");
  tick(paramLabel("dsi", "models"), models);
  tick(paramLabel("dsi", "predictors"), {"z1", "z2"});
  Reply s = send({{"op", "state"}});
  const Reply* input = withID(nodes(s), "param:model_input");
  s = act(action(input), indexOf(input, toolText("dsi", kind)));
  send({{"op", "set_language"}, {"lang", lang}});
  return checkedRun("dsi", runFrom(send({{"op", "state"}})));
}

// Two models whose R² differ far beyond rounding but print alike: the report
// said "near has the highest R² (…) and ranks 1 of 3",
// where no figure it shows tells them apart and R² has no test. It now says
// their R² lie within rounding of each other, in both languages.
TEST(KestrowDsiToolHostTest, ModelsWhoseRSquaredPrintAlikeAreTheSameToThreeDecimals) {
  pointsOnMap(nearlyEqualModels(), "EPSG:32633");
  for (const std::string lang : {"en", "zh-Hans"}) {
    SCOPED_TRACE(lang);
    send({{"op", "set_language"}, {"lang", "en"}});
    const nlohmann::json record = dsiRunOn("dsi_near_points", {"good", "near", "noise"}, "predictions", lang);
    for (std::string text : reportTexts("dsi")) {
      text = std::regex_replace(text, std::regex("\\s+"), " ");
      EXPECT_EQ(text.find("has the highest R"), std::string::npos) << text;
      // They lead noise, and are said to be the highest together.
      EXPECT_NE(text.find("The highest R"), std::string::npos) << text;
      EXPECT_NE(text.find(", 0.453 for both good and near, are not told apart by three decimals: a printed value may be off by up to half a unit "
                          "of its last decimal, so values printed alike or one unit apart may be the same."),
                std::string::npos)
          << text;
    }
    const auto accuracy =
        csvRows(runFolders("dsi").back() / recordedOutputs(record, "accuracy")[0]["path"].get<std::string>());
    const double a = cell(accuracy, "good", "R2"), b = cell(accuracy, "near", "R2");
    EXPECT_GT(std::fabs(a - b), 1e-13) << "the R² differ beyond rounding";
    EXPECT_LT(std::fabs(a - b), 1e-6);
  }
  send({{"op", "set_language"}, {"lang", "en"}});
}

}  // namespace
// 400 points of a smooth field: good predicts it with the zoning effect,
// bad the zoning effect alone, e12 is good moved by about 1e-12 of itself,
// which moves its θ₃ by some 1e-13, beyond rounding but in no printed digit.
fs::path smoothModelsWithATwin() {
  return generatedCSV("dsi_twin.csv", "x,y,yv,good,bad,e12,z1,z2", 400, 20261, [](NoiseDraws& d) {
    const double x = 40000 * d.unit(), y = 40000 * d.unit(), z1 = d.unit(), z2 = d.unit();
    const double field = 8 * std::sin(x / 9000) + 6 * std::cos(y / 7000);
    const double good = 50 + field + 4 * z1 + 0.5 * d.standardNormal();
    const double yv = 50 + field + 4 * z1 + 0.7 * d.standardNormal();
    return std::vector<double>{x, y, yv, good, 50 + 4 * z1 + 0.5 * d.standardNormal(), good * (1 + 1e-12 * d.standardNormal()), z1,
                               z2};
  });
}

// θ₃ of good and e12 differ by some 1e-13 and print alike: the report, its
// tables and the θ chart put e12 first as if θ told them apart. They are tied
// in every order and named together.
TEST(KestrowDsiToolHostTest, ModelsWhoseThetaPrintsAlikeAreTiedInEveryOrder) {
  pointsOnMap(smoothModelsWithATwin(), "EPSG:32633");
  const nlohmann::json record = dsiRunOn("dsi_twin_points", {"good", "bad", "e12"}, "predictions");
  for (std::string text : reportTexts("dsi")) {
    text = std::regex_replace(text, std::regex("\\s+"), " ");
    // Named together wherever θ₃ orders the models, in the order given as in
    // every table and chart; never one of them alone at the top.
    EXPECT_NE(text.find("from good and e12 ("), std::string::npos) << text;
    EXPECT_EQ(text.find("from e12 ("), std::string::npos) << text;
    EXPECT_EQ(text.find("from good ("), std::string::npos) << text;
    // The δ and η table keeps θ's order: equal θ₃ and θ₂, so the order given.
    const std::size_t decomposition = text.find("Table 2.");
    ASSERT_NE(decomposition, std::string::npos) << text;
    EXPECT_LT(text.find("good 0.9", decomposition), text.find("e12 0.9", decomposition)) << text;
  }
  const fs::path folder = runFolders("dsi").back();
  const auto dsi = csvRows(folder / recordedOutputs(record, "dsi")[0]["path"].get<std::string>());
  const double a = cell(dsi, "good", "theta_max"), b = cell(dsi, "e12", "theta_max");
  EXPECT_GT(std::fabs(a - b), 1e-14) << "θ₃ differ beyond rounding";
  EXPECT_LT(std::fabs(a - b), 1e-9);
  ASSERT_EQ(dsi.size(), 4u);
  EXPECT_EQ(dsi[1][0], "good");
  EXPECT_EQ(dsi[2][0], "e12");
  const nlohmann::json theta = readJSON(folder / recordedOutputs(record, "theta")[0]["path"].get<std::string>());
  ASSERT_GE(theta["y"]["labels"].size(), 2u) << theta["y"].dump();
  EXPECT_EQ(theta["y"]["labels"][0], "good") << theta["y"].dump();
  EXPECT_EQ(theta["y"]["labels"][1], "e12") << theta["y"].dump();
  // good's θ₂ is above 1, its residual Moran's I a little below 0, as
  // errors drawn at random give: "overshoots … structure opposite to the
  // response's" is said only where that I is significantly negative (two-sided).
  const double iGood = cell(dsi, "good", "deltar_moran"), pGood = cell(dsi, "good", "moran_p_resid");
  const bool opposite = iGood < 0 && 2 * (1 - pGood) < 0.05;
  EXPECT_FALSE(opposite) << iGood << " " << pGood;
  for (const std::string& text : reportTexts("dsi"))
    EXPECT_EQ(std::regex_replace(text, std::regex("\\s+"), " ").find("good overshoots"), std::string::npos) << text;
  // bad's θ₁ is negative: its label keeps a minus sign, never a hyphen.
  const std::string annotations = theta["annotations"].dump(-1, ' ', false);
  EXPECT_NE(annotations.find("θ₁ (\u2212"), std::string::npos) << annotations;
  EXPECT_EQ(annotations.find("(-"), std::string::npos) << annotations;
}

// 400 points of a smooth field: good predicts it with the zoning effect, and
// t1 and t2 are good moved by about 1e-7 of itself, which moves their θ₃ in
// the seventh digit, as a new user's three models were.
fs::path smoothModelsWithTwoCloseTwins() {
  return generatedCSV("dsi_close.csv", "x,y,yv,good,t1,t2,z1,z2", 400, 20271, [](NoiseDraws& d) {
    const double x = 40000 * d.unit(), y = 40000 * d.unit(), z1 = d.unit(), z2 = d.unit();
    const double field = 8 * std::sin(x / 9000) + 6 * std::cos(y / 7000);
    const double good = 50 + 0.6 * field + 4 * z1 + 0.5 * d.standardNormal();
    const double yv = 50 + field + 4 * z1 + 0.7 * d.standardNormal();
    return std::vector<double>{x, y, yv, good, good * (1 + 1e-7 * d.standardNormal()),
                               good * (1 + 1e-7 * d.standardNormal()), z1, z2};
  });
}

// The report said "All the models remove the same share of spatial structure
// (θ₃ = 0.985)" of θ₃ that differ in the seventh digit, beside R² said only
// to be alike as printed. Values printed alike may be one share, as the R²
// sentence says them; the same share is said only within rounding. The R²
// of the twins print alike too: the reason a printed value may hide a
// difference is given once, by the first of the two sentences, where both
// had ended with it.
TEST(KestrowDsiToolHostTest, ThetasThatDifferBelowThePrintedDigitsAreNotCalledOneShare) {
  pointsOnMap(smoothModelsWithTwoCloseTwins(), "EPSG:32633");
  const nlohmann::json record = dsiRunOn("dsi_close_points", {"good", "t1", "t2"}, "predictions");
  const auto dsi = csvRows(runFolders("dsi").back() / recordedOutputs(record, "dsi")[0]["path"].get<std::string>());
  const double a = cell(dsi, "good", "theta_max"), b = cell(dsi, "t1", "theta_max"), c = cell(dsi, "t2", "theta_max");
  const double spread = std::max({a, b, c}) - std::min({a, b, c});
  EXPECT_GT(spread, 1e-10) << "θ₃ differ beyond rounding";
  char printed[3][16];
  for (int i = 0; i < 3; ++i) std::snprintf(printed[i], sizeof printed[i], "%.3f", std::vector<double>{a, b, c}[i]);
  ASSERT_EQ(std::string(printed[0]), printed[1]);
  ASSERT_EQ(std::string(printed[0]), printed[2]);
  for (std::string text : reportTexts("dsi")) {
    text = std::regex_replace(text, std::regex("\\s+"), " ");
    EXPECT_EQ(text.find("remove the same share"), std::string::npos) << text;
    // Every rendering of the report: its subscripts differ.
    const std::size_t said =
        text.find("All the models remove shares of spatial structure that three decimals do not tell apart (");
    ASSERT_NE(said, std::string::npos) << text;
    const std::size_t value = text.find(" = " + std::string(printed[0]) +
                                            "): a printed value may be off by up to half a unit of its last decimal, so "
                                            "values printed alike or one unit apart may be the same.",
                                        said);
    EXPECT_NE(value, std::string::npos) << text;
    EXPECT_EQ(value, text.find(" = ", said)) << text;
    const std::string reason = "a printed value may be off by up to half a unit of its last decimal";
    EXPECT_EQ(text.find(reason, text.find(reason) + 1), std::string::npos) << text;
    const std::string alike = "that three decimals do not tell apart (";
    EXPECT_NE(text.find(alike, text.find(alike) + 1), std::string::npos) << "the R² sentence: " << text;
  }
}

// 400 points of a smooth field: g1 and g2 each predict it with noise of the
// same size drawn apart, so that their R² differ by chance alone.
fs::path twoEqualModels() {
  return generatedCSV("dsi_equal.csv", "x,y,yv,g1,g2,z1,z2", 400, 77, [](NoiseDraws& d) {
    const double x = 40000 * d.unit(), y = 40000 * d.unit(), z1 = d.unit(), z2 = d.unit();
    const double signal = 50 + 8 * std::sin(x / 9000) + 6 * std::cos(y / 7000) + 4 * z1;
    const double yv = signal + 0.7 * d.standardNormal(), g1 = signal + 3 * d.standardNormal(), g2 = signal + 3 * d.standardNormal();
    return std::vector<double>{x, y, yv, g1, g2, z1, z2};
  });
}

// On noise every R² lies near −1, yet the report said "pb has the highest R²
// (−0.9…)": no model predicts better than the response's mean, and none is
// named. Where R² are above 0, the highest needs a paired test of the squared
// errors on the rows the models share: g1 and g2 differ in R² by chance.
TEST(KestrowDsiToolHostTest, NoHighestRSquaredBelowTheMeanOrWithoutAPairedTestOfTheErrors) {
  struct Case {
    fs::path file;
    std::string layer;
    std::vector<std::string> models;
    std::string said;
  };
  const Case cases[] = {
      {noiseModels(), "dsi_noise_points", {"pa", "pb"},
       "No model predicts better than the response’s mean: every R² is 0 or below (the highest is −"},
      {twoEqualModels(), "dsi_equal_points", {"g1", "g2"}, "No model stands out by R²: the highest, 0."},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.layer);
    pointsOnMap(c.file, "EPSG:32633");
    const nlohmann::json record = dsiRunOn(c.layer, c.models, "predictions");
    for (std::string text : reportTexts("dsi")) {
      text = std::regex_replace(text, std::regex("\\s+"), " ");
      for (const std::string& m : c.models) EXPECT_EQ(text.find(m + " has the highest R"), std::string::npos) << text;
      // The PDF's text reads R² as R2 and − as -.
      if (text.find("R²") != std::string::npos) {
        EXPECT_NE(text.find(c.said), std::string::npos) << text;
      }
    }
    // The run's paired p, against the highest, of the other model.
    const auto accuracy =
        csvRows(runFolders("dsi").back() / recordedOutputs(record, "accuracy")[0]["path"].get<std::string>());
    ASSERT_EQ(accuracy.size(), 3u);
    const std::size_t at =
        static_cast<std::size_t>(std::find(accuracy[0].begin(), accuracy[0].end(), "R2_paired_p") - accuracy[0].begin());
    ASSERT_LT(at, accuracy[0].size());
    EXPECT_TRUE(accuracy[1][at] == "NA" || accuracy[2][at] == "NA");
  }
}

}  // namespace kestrow::host_testing

namespace kestrow::host_testing {
namespace {

// The Boston tracts' CMEDV with the predictions MEDV (the uncorrected values,
// nearly the response) and LSTAT (a variable taken as a prediction), zoned
// by RM and NOX, as a new user ran them: LSTAT's theta_max (−0.033) lies
// below its theta_probable (0.062), and MEDV's θ₂ of 1.00045 was said to be
// "above 1" while printed 1.000, its residual Moran's I of −0.00025 printed
// "−0.000". The report says what each column holds and names LSTAT, and no
// sentence or figure claims more than its digits show.
TEST(KestrowDsiToolHostTest, ThetaColumnsAreDescribedAsTheyHoldAndNoClaimOutrunsItsDigits) {
  pointsOnMap(KESTROW_SOURCE_DIR "/bridge/data/testdata/boston.csv", "EPSG:4267");
  toolFormOn("dsi", "boston_points", "CMEDV");
  tick(paramLabel("dsi", "models"), {"MEDV", "LSTAT"});
  tick(paramLabel("dsi", "predictors"), {"RM", "NOX"});
  Reply s = send({{"op", "state"}});
  const Reply* input = withID(nodes(s), "param:model_input");
  const nlohmann::json record =
      checkedRun("dsi", runFrom(act(action(input), indexOf(input, toolText("dsi", "predictions")))));
  for (std::string text : reportTexts("dsi")) {
    text = std::regex_replace(text, std::regex("\\s+"), " ");
    EXPECT_NE(text.find("columns theta_min, theta_probable and theta_max, named by the method"), std::string::npos) << text;
    EXPECT_NE(text.find("For LSTAT, "), std::string::npos) << text;
    EXPECT_EQ(text.find("MEDV overshoots"), std::string::npos) << text;
    for (const char* zero : {"\u22120.000", "-0.000"}) EXPECT_EQ(text.find(zero), std::string::npos) << zero << text;
  }
  const fs::path folder = runFolders("dsi").back();
  const auto accuracy = csvRows(folder / recordedOutputs(record, "accuracy")[0]["path"].get<std::string>());
  EXPECT_LT(cell(accuracy, "LSTAT", "theta_max"), cell(accuracy, "LSTAT", "theta_probable"));
  EXPECT_GT(cell(accuracy, "MEDV", "theta_probable"), 1);
  const auto dsi = csvRows(folder / recordedOutputs(record, "dsi")[0]["path"].get<std::string>());
  EXPECT_LT(cell(dsi, "MEDV", "deltar_moran"), 0);
  EXPECT_GT(cell(dsi, "MEDV", "deltar_moran"), -0.0005);
  const nlohmann::json theta = readJSON(folder / recordedOutputs(record, "theta")[0]["path"].get<std::string>());
  const std::string annotations = theta["annotations"].dump(-1, ' ', false);
  EXPECT_EQ(annotations.find("(\u22120.000)"), std::string::npos) << annotations;
}

// A 30 × 30 grid of a smooth field. fit leaves errors at random and close the
// same errors at 0.8 of their size, so that their θ are one value while
// close's R² is higher; over's errors alternate by row, which the response
// does not hold: its residual Moran's I lies far below 0 and its θ₃ above 1;
// wide predicts the field shrunk by 5 %, which leaves its residuals a little
// more structured than the response, within chance. noisy is the mean plus
// noise (R² below 0); half predicts half the field.
fs::path stripedModels() {
  NoiseDraws d(16402);
  return pointsCSV("dsi_striped.csv", "x,y,yv,over,fit,close,wide,noisy,half,z1,z2", 900, [&](int i) {
    const double x = 1000.0 * (i % 30), y = 1000.0 * (i / 30);
    const double field = 8 * std::sin(x / 6000) + 6 * std::cos(y / 5000);
    const double yv = 50 + field + d.standardNormal(), e = 0.3 * d.standardNormal();
    const double stripe = (i / 30) % 2 ? 1.5 : -1.5;
    return std::vector<double>{x,           y,         yv,         yv - stripe - 0.3 * d.standardNormal(),
                               yv - e / 0.8, yv - e,   50 - 0.05 * field, 50 + 4 * d.standardNormal(),
                               50 + 0.5 * field,       x / 1000 + d.unit(), y / 1000 + d.unit()};
  });
}

std::vector<std::string> firstColumn(const std::vector<std::vector<std::string>>& rows) {
  std::vector<std::string> out;
  for (std::size_t i = 1; i < rows.size(); ++i) out.push_back(rows[i][0]);
  return out;
}

// The trial's striped grid: the report ranked an overshooting model first
// ("By θ₃ the order runs from m_over (1.001)") beside the sentence that its θ₃
// is no share of structure removed, gave a tied model "ranks 3 of 3", called
// a θ₁ of −0.003 "leaves more structure than the response holds" and a
// negative η "a substantive finding" where the residual I differ within
// their standard errors, and its chart and tables each listed the models in
// an order of their own. One order, decided by the run, now serves them all.
TEST(KestrowDsiToolHostTest, OneModelOrderEverywhereRanksSharesAloneAndTiesShareARank) {
  pointsOnMap(stripedModels(), "EPSG:32633");
  const nlohmann::json record = dsiRunOn("dsi_striped_points", {"over", "fit", "close", "wide"}, "predictions");
  const fs::path folder = runFolders("dsi").back();
  const auto table = [&](const char* name) {
    return csvRows(folder / recordedOutputs(record, name)[0]["path"].get<std::string>());
  };
  // wide predicts worse than the response's mean (R² below 0): θ₃ ranks it
  // not, and it follows the ranked models beside over.
  const std::vector<std::string> order{"fit", "close", "over", "wide"};
  for (const char* name : {"dsi", "accuracy", "delta_eta"}) EXPECT_EQ(firstColumn(table(name)), order) << name;
  const auto dsi = table("dsi"), accuracy = table("accuracy");
  EXPECT_LT(cell(dsi, "over", "deltar_moran"), -0.3);
  EXPECT_GT(cell(dsi, "over", "theta_max"), 1.0005);
  EXPECT_GT(cell(dsi, "wide", "deltar_moran"), cell(dsi, "wide", "delta0_moran"));
  EXPECT_LT(cell(dsi, "wide", "theta_min"), -0.0005);
  EXPECT_EQ(cell(accuracy, "fit", "theta_rank"), 1);
  EXPECT_EQ(cell(accuracy, "close", "theta_rank"), 1);
  EXPECT_LT(cell(accuracy, "wide", "R2"), -0.0005);
  EXPECT_EQ(accuracy[4][0], "wide");
  EXPECT_EQ(accuracy[4].at(static_cast<std::size_t>(
                std::find(accuracy[0].begin(), accuracy[0].end(), "theta_rank") - accuracy[0].begin())),
            "NA");
  const nlohmann::json theta = readJSON(folder / recordedOutputs(record, "theta")[0]["path"].get<std::string>());
  EXPECT_EQ(theta["y"]["labels"], nlohmann::json(order)) << theta["y"].dump();
  EXPECT_NE(theta["subtitle"].dump().find("then those whose θ₃ is no share of structure removed, in the order given"),
            std::string::npos)
      << theta["subtitle"].dump();
  for (std::string text : reportTexts("dsi")) {
    text = std::regex_replace(text, std::regex("\\s+"), " ");
    // Every rendering of the report: its subscripts and apostrophes differ.
    // fit's R² of 0.997 and close's 0.998 lie one printed unit apart, which
    // rounding alone can give: neither has the highest. Named the higher
    // first.
    EXPECT_EQ(text.find("has the highest R"), std::string::npos) << text;
    EXPECT_NE(text.find("The highest R"), std::string::npos) << text;
    EXPECT_NE(text.find(", 0.998 and 0.997 for close and fit, are not told apart by three decimals: a printed value may be off by up "
                        "to half a unit of its last decimal"), std::string::npos)
        << text;
    EXPECT_NE(text.find("over overshoots"), std::string::npos) << text;
    for (const char* claim : {"from over", "of 4 by", "of 3 by", "wide leaves more structure", "Negative eta"})
      EXPECT_EQ(text.find(claim), std::string::npos) << claim << "\n" << text;
    const std::size_t table1 = text.find("Table 1."), table2 = text.find("Table 2.");
    ASSERT_NE(table2, std::string::npos) << text;
    EXPECT_LT(text.find("fit 0.", table1), text.find("close 0.", table1)) << text;
    EXPECT_LT(text.find("close 0.", table2), text.find("over ", table2)) << text;
    EXPECT_LT(text.find("over ", table2), text.find("wide ", table2)) << text;
  }
  const std::string log = readText(folder / "log.txt");
  EXPECT_EQ(log.find("Negative eta"), std::string::npos) << log;
  EXPECT_EQ(readText(folder / recordedOutputs(record, "diagnostics")[0]["path"].get<std::string>()).find("negative_eta"),
            std::string::npos);
}

// noisy removes the most structure by θ₃ (its errors dilute the residuals'
// structure) while it predicts worse than the response's mean: the sentence
// that names it says so.
TEST(KestrowDsiToolHostTest, AModelNamedAsRemovingTheMostWhileWorseThanTheMeanCarriesTheCaveat) {
  pointsOnMap(stripedModels(), "EPSG:32633");
  const nlohmann::json record = dsiRunOn("dsi_striped_points", {"half", "noisy"}, "predictions");
  const auto accuracy = csvRows(runFolders("dsi").back() / recordedOutputs(record, "accuracy")[0]["path"].get<std::string>());
  EXPECT_LT(cell(accuracy, "noisy", "R2"), -0.05);
  EXPECT_GT(cell(accuracy, "noisy", "theta_max"), cell(accuracy, "half", "theta_max") + 0.05);
  for (std::string text : reportTexts("dsi")) {
    text = std::regex_replace(text, std::regex("\\s+"), " ");
    EXPECT_NE(text.find("The most spatial structure is removed by noisy ("), std::string::npos) << text;
    EXPECT_NE(text.find("), but noisy predicts worse than the response"), std::string::npos) << text;
    EXPECT_EQ(text.find("noisy removes the most"), std::string::npos) << text;
  }
}

// Beside a model that overshoots, noisy is the only one whose θ₃ is a share
// of structure removed, and it predicts worse than the response's mean: the
// sentence that singled it out as the only share came before the check that
// gives the caveat, so it was named with none.
TEST(KestrowDsiToolHostTest, TheOnlyModelWhoseThetaIsAShareCarriesTheCaveatWhenWorseThanTheMean) {
  pointsOnMap(stripedModels(), "EPSG:32633");
  const nlohmann::json record = dsiRunOn("dsi_striped_points", {"over", "noisy"}, "predictions");
  for (std::string text : reportTexts("dsi")) {
    text = std::regex_replace(text, std::regex("\\s+"), " ");
    // Every rendering of the report: its subscripts and apostrophes differ.
    const std::size_t only = text.find("Only noisy has a ");
    ASSERT_NE(only, std::string::npos) << text;
    EXPECT_NE(text.find(" that is a share of structure removed (0.", only), std::string::npos) << text;
    EXPECT_NE(text.find("), but it predicts worse than the response", only), std::string::npos) << text;
  }
  const fs::path folder = runFolders("dsi").back();
  const auto accuracy = csvRows(folder / recordedOutputs(record, "accuracy")[0]["path"].get<std::string>());
  EXPECT_LT(cell(accuracy, "noisy", "R2"), -0.05);
  // Worse than the mean, noisy is not ranked by θ₃ and does not lead: Table 1,
  // both figures and the exports list it after the ranked models.
  ASSERT_EQ(accuracy.size(), 3u);
  EXPECT_EQ(accuracy[1][0], "over");
  EXPECT_EQ(accuracy[2][0], "noisy");
  const auto rank = std::find(accuracy[0].begin(), accuracy[0].end(), "theta_rank");
  ASSERT_NE(rank, accuracy[0].end());
  EXPECT_EQ(accuracy[2].at(static_cast<std::size_t>(rank - accuracy[0].begin())), "NA");
  const nlohmann::json theta = readJSON(folder / recordedOutputs(record, "theta")[0]["path"].get<std::string>());
  EXPECT_EQ(theta["y"]["labels"], nlohmann::json::array({"over", "noisy"})) << theta["y"].dump();
  const std::string comparison = readText(folder / recordedOutputs(record, "comparison")[0]["path"].get<std::string>());
  ASSERT_NE(comparison.find("\"noisy\""), std::string::npos) << comparison;
  EXPECT_LT(comparison.find("\"over\""), comparison.find("\"noisy\"")) << comparison;
  for (std::string text : reportTexts("dsi")) {
    text = std::regex_replace(text, std::regex("\\s+"), " ");
    const std::size_t table = text.find("MAE");
    ASSERT_NE(table, std::string::npos) << text;
    EXPECT_LT(text.find("over", table), text.find("noisy", table)) << text;
  }
}

// The trial's noise zoned by k-means of the coordinates: the response's q is
// at chance by its own F test too, yet the note said to rely on the
// heterogeneity component alone.
TEST(KestrowDsiToolHostTest, OnNoiseTheHeterogeneityComponentIsNoRefuge) {
  pointsOnMap(noiseModels(), "EPSG:32633");
  toolFormOn("dsi", "dsi_noise_points", "yv");
  tick(paramLabel("dsi", "models"), {"pa", "pb"});
  Reply s = send({{"op", "state"}});
  const Reply* input = withID(nodes(s), "param:model_input");
  const nlohmann::json record =
      checkedRun("dsi", runFrom(act(action(input), indexOf(input, toolText("dsi", "predictions")))));
  const fs::path folder = runFolders("dsi").back();
  const auto dsi = csvRows(folder / recordedOutputs(record, "dsi")[0]["path"].get<std::string>());
  const auto summary = csvRows(folder / recordedOutputs(record, "summary")[0]["path"].get<std::string>());
  // q 0.0253 in 12 zones of 400 rows: R pf((q / 11) / ((1 - q) / 388), 11,
  // 388, lower.tail = FALSE) = 0.526.
  EXPECT_NEAR(cell(dsi, "pa", "delta0_q"), 0.0252829758847, 1e-12);
  EXPECT_EQ(summary[1][5], "12");
  const std::string log = readText(folder / "log.txt");
  ASSERT_NE(log.find("The response shows no significant spatial autocorrelation"), std::string::npos) << log;
  EXPECT_EQ(log.find("rely on the heterogeneity component alone"), std::string::npos) << log;
  EXPECT_NE(log.find("neither eta is interpretable"), std::string::npos) << log;
  for (std::string text : reportTexts("dsi"))
    EXPECT_EQ(std::regex_replace(text, std::regex("\\s+"), " ").find("rely on the heterogeneity"), std::string::npos)
        << text;
}


// The local maps and the maps of the two shares of a dsi run, each drawn
// by "chart_svg" in English and in Chinese, named by figure and language.
std::vector<std::pair<std::string, std::string>> localFigures(const nlohmann::json& record) {
  std::vector<std::pair<std::string, std::string>> out;
  for (const std::string id : {"localmaps", "localbivariate"}) {
    const auto outputs = recordedOutputs(record, id);
    EXPECT_EQ(outputs.size(), 1u) << id;
    if (outputs.size() != 1) continue;
    const fs::path chart = runFolders("dsi").back() / outputs[0]["path"].get<std::string>();
    for (const std::string language : {"en", "zh"}) {
      out.emplace_back(id + " " + language,
                       send({{"op", "chart_svg"}, {"path", chart.string()}, {"lang", language}}).value("svg", ""));
    }
  }
  return out;
}

// The local figures, each in both languages, of a run on `strip` with `models`.
std::vector<std::pair<std::string, std::string>> localFiguresOf(const DegreeStrip& strip,
                                                                 const std::vector<std::string>& models = {"m1", "m2"}) {
  pointsOnMap(degreeStripCSV(strip), "EPSG:4326");
  const Reply done = localRunOn(strip.stem + "_points", models);
  EXPECT_NE(withID(nodes(done), "status")->value("style", ""), "red") << nodes(done).dump().substr(0, 600);
  return localFigures(checkedRun("dsi", done));
}

// Strips and a square set in degrees: the maps of the two shares, with the
// key of classes beside them, stood on 21 to 27 mm of blank, each row as
// tall as half the map across both. The figure is as tall as its maps and
// key need, every map at one true scale, in both languages.
class DsiMapsOfAStrip : public ::testing::TestWithParam<DegreeStrip> {};

TEST_P(DsiMapsOfAStrip, StandOnNoBandOfBlankAtOneTrueScale) {
  const DegreeStrip& strip = GetParam();
  const auto figures = localFiguresOf(strip);
  ASSERT_EQ(figures.size(), 4u);
  expectStripFiguresTrueAndFilled(figures, strip, 25);
}

INSTANTIATE_TEST_SUITE_P(Strips, DsiMapsOfAStrip,
                         ::testing::Values(DegreeStrip{"equator", 10, 20, -2, 4}, DegreeStrip{"strip62n", 10, 20, 60, 4},
                                           DegreeStrip{"square30n", 10, 3.5, 28.5, 3},
                                           DegreeStrip{"wide62n", 5, 42.6, 60, 4}),
                         [](const auto& info) { return info.param.stem; });

// A set far wider than tall (60 to 64° N across 42.6° of longitude): with
// three models the third map's north arrow found the map's corners taken by
// its points and shrank it, and every map with it, to 6.4 × 1.3 mm in a
// 20 mm square, while two models gave 55 mm maps. The maps take the room
// across whatever the number of models, in both languages (three of them
// beside a key in two columns, its colour bar beside its marks, are 39 mm
// across).
class DsiMapsOfAWideSet : public ::testing::TestWithParam<std::vector<std::string>> {};

TEST_P(DsiMapsOfAWideSet, TakeTheRoomAcrossWhateverTheNumberOfModels) {
  const DegreeStrip strip{"wide62n", 5, 42.6, 60, 4, 160};
  const auto figures = localFiguresOf(strip, GetParam());
  ASSERT_EQ(figures.size(), 4u);
  constexpr double ptPerMM = 72 / 25.4;
  for (const auto& [which, svg] : figures) {
    SCOPED_TRACE(which);
    const std::vector<DrawnMap> maps = drawnMaps(svg, strip.count);
    ASSERT_EQ(maps.size(), GetParam().size());
    for (const DrawnMap& m : maps) {
      EXPECT_GT(m.width() / ptPerMM, 38);
      EXPECT_NEAR(m.width() / maps.front().width(), 1, 0.005);
    }
  }
}

INSTANTIATE_TEST_SUITE_P(Models, DsiMapsOfAWideSet,
                         ::testing::Values(std::vector<std::string>{"m1"}, std::vector<std::string>{"m1", "m2"},
                                           std::vector<std::string>{"m1", "m2", "x1"}),
                         [](const auto& info) { return "models" + std::to_string(info.param.size()); });

// A ring of 200 points 800 to 1200 km round a pole, in the pole's plane
// (3031, 3413) or in degrees. "chart_svg" drew the local maps in the
// worker's degrees, a band 62 × 3.5 mm cut at ±180° with no bar and, in
// localbivariate, a north arrow, where the chart page drew the ring. Every
// map shows the ring as its plane has it, with a true bar and no arrow.
class DsiMapsRoundAPole : public ::testing::TestWithParam<RingCase> {};

TEST_P(DsiMapsRoundAPole, AreDrawnInThePolesPlaneWithATrueBarAndNoArrow) {
  const PolarRing ring = polarRing(GetParam());
  pointsOnMap(ring.csv, ring.system);
  const Reply done = localRunOn(ring.name + "_points");
  ASSERT_NE(withID(nodes(done), "status")->value("style", ""), "red") << nodes(done).dump().substr(0, 600);
  const auto figures = localFigures(checkedRun("dsi", done));
  ASSERT_EQ(figures.size(), 4u);
  for (const auto& [which, svg] : figures) {
    SCOPED_TRACE(which);
    expectTheRingDrawnTrue(svg, ring);
    // The figure follows the maps' drawn shape: below the last map only
    // the bar, the caption's three lines and the gaps about them, where
    // 105 mm stood empty below the maps of the two shares.
    EXPECT_LT(roomAroundPlots(svg).second, 30);
  }
  for (const std::string& svg : mapFigures()) expectTheRingDrawnTrue(svg, ring);
}

INSTANTIATE_TEST_SUITE_P(Rings, DsiMapsRoundAPole, ::testing::ValuesIn(ringCases()),
                         [](const auto& info) { return info.param.name; });

// A study-area boundary of one feature stored in two pieces either side of
// 180° (as Natural Earth keeps Fiji), around points across the seam: each
// local map stroked the side the pieces share, a black line along 180°
// through the area, in the layer's own degrees and in Web Mercator alike,
// and still did where the pieces' points along 180° differ (each half cut
// apart with points of its own there). As librsvg paints the figure,
// nothing along 180° inside the boundary is the outline's colour, in both
// languages.
TEST(KestrowDsiBoundaryHostTest, ABoundaryStoredInPiecesAt180DegreesHasNoLineAlongIt) {
  struct Boundary {
    const char* stem;
    const char* east;
    const char* west;
  };
  const std::vector<Boundary> boundaries{
      {"pieces", "[[178,-22],[180,-22],[180,-8],[178,-8],[178,-22]]",
       "[[-180,-22],[-178,-22],[-178,-8],[-180,-8],[-180,-22]]"},
      {"pieces_apart", "[[178,-22],[180,-22],[180,-8],[178,-8],[178,-22]]",
       "[[-180,-22],[-178,-22],[-178,-8],[-180,-8],[-180,-12.5],[-180,-17],[-180,-22]]"},
  };
  pointsOnMap(antimeridianCSV("antimeridian", 164304), "EPSG:4326");
  for (const Boundary& b : boundaries) {
    SCOPED_TRACE(b.stem);
    send({{"op", "display_crs"}, {"crs", ""}});
    const fs::path boundary = testFolder("data") / (std::string(b.stem) + ".geojson");
    writeFile(boundary, std::string(R"({"type":"FeatureCollection","features":[{"type":"Feature","properties":{"name":"P"},)") +
                            R"("geometry":{"type":"MultiPolygon","coordinates":[[)" + b.east + "],[" + b.west + "]]}}]}");
    const std::string layer = fileOnMap(boundary);
    const nlohmann::json record = checkedRun("dsi", localRunOn("antimeridian_points", {"m1", "m2"}, layer));
    const auto outputs = recordedOutputs(record, "localmaps");
    ASSERT_EQ(outputs.size(), 1u);
    const fs::path chart = runFolders("dsi").back() / outputs[0]["path"].get<std::string>();
    for (const char* display : {"", "EPSG:3857", "EPSG:3832"}) {
      send({{"op", "display_crs"}, {"crs", display}});
      for (const std::string language : {"en", "zh"}) {
        SCOPED_TRACE(language + " shown in " + (*display ? display : "its own degrees"));
        const std::string svg = send({{"op", "chart_svg"}, {"path", chart.string()}, {"lang", language}}).value("svg", "");
        const charts::testing::InkReader reader(svg);
        ASSERT_TRUE(reader.ok()) << reader.message();
        const auto outlines = reader.document().select_nodes("//*[local-name()='path'][@stroke-width='0.6']");
        ASSERT_EQ(outlines.size(), 2u) << svg.substr(0, 2000);
        const auto pixels = reader.pixels(4);
        for (const pugi::xpath_node& n : outlines) {
          const std::string stroke = n.node().attribute("stroke").value();
          // The pieces span 2° each side of the seam: 180° is the middle.
          const charts::testing::InkBox box = reader.ink(n.node());
          ASSERT_FALSE(box.empty());
          const double middle = (box.x0 + box.x1) / 2;
          for (const double along : {0.1, 0.3, 0.5, 0.7, 0.9}) {
            const std::string colour = charts::testing::pixelColour(pixels, middle, box.y0 + along * (box.y1 - box.y0));
            EXPECT_FALSE(charts::testing::nearColour(colour, stroke, 100)) << "at " << along << ": " << colour;
          }
        }
      }
    }
  }
}

// A run's local map of `series` over `columns`, bare, in degrees.
nlohmann::json localMapInDegrees(nlohmann::json columns, nlohmann::json series) {
  return {{"schema", "kestrow.chart/1"},
          {"kind", "scatter"},
          {"id", "dsi-local-map"},
          {"title", {{"en", "m1"}, {"zh", "m1"}}},
          {"size", {{"width", 100}, {"height", 80}}},
          {"data", {{"columns", std::move(columns)}}},
          {"series", std::move(series)},
          {"equalAxes", true},
          {"map", {{"bare", true}, {"units", "degrees"}}}};
}

// The box of a path's points, in the page's own units its marks are drawn in.
charts::testing::InkBox pathSpan(const std::string& d) {
  static const std::regex number(R"(-?[0-9.]+ -?[0-9.]+)");
  charts::testing::InkBox span;
  for (auto m = std::sregex_iterator(d.begin(), d.end(), number); m != std::sregex_iterator(); ++m) {
    std::istringstream xy(m->str());
    double x = 0, y = 0;
    xy >> x >> y;
    span.x0 = std::min(span.x0, x), span.x1 = std::max(span.x1, x);
    span.y0 = std::min(span.y0, y), span.y1 = std::max(span.y1, y);
  }
  return span;
}

// A local map's unit in the palest class, stored as a file in degrees keeps
// an island cut at 180° and the run carries it: its east half from 178° to
// 180°, its west half taken on past 180° to 182°, each half with points of
// its own along 180°, or the same points. The grey edge a pale class takes
// where it meets the page ran down 180° through the unit where the halves'
// points differ. As librsvg paints "chart_svg"'s figure, the pixels along
// 180° inside the unit are its fill, in both languages, and the grey edge
// is drawn round it.
TEST(KestrowRunFigureHostTest, APaleAreaInPiecesAt180DegreesHasNoGreyEdgeAlongIt) {
  struct Halves {
    const char* name;
    const char* west;
  };
  const std::vector<Halves> cases{{"same points", "180 -22,182 -22,182 -8,180 -8,180 -15,180 -22"},
                                  {"points apart", "180 -22,182 -22,182 -8,180 -8,180 -12.5,180 -17,180 -22"}};
  send({{"op", "new_project"}});
  send({{"op", "display_crs"}, {"crs", ""}});
  for (const Halves& c : cases) {
    SCOPED_TRACE(c.name);
    const std::string units = std::string("178 -22,180 -22,180 -15,180 -8,178 -8,178 -22|") + c.west;
    nlohmann::json chart = localMapInDegrees(
        nlohmann::json::array({{{"name", "x"}, {"numbers", nlohmann::json::array({180.0})}},
                               {{"name", "y"}, {"numbers", nlohmann::json::array({-15.0})}},
                               {{"name", "value"}, {"numbers", nlohmann::json::array({0.0})}},
                               {{"name", "units"}, {"strings", nlohmann::json::array({units})}}}),
        nlohmann::json::array({{{"mark", "polygon"}, {"rings", "units"}, {"fill", "value"}}}));
    chart["fillScale"] = {{"palette", {{"name", "Blues"}}}, {"title", {{"en", "Local DSI"}, {"zh", "局部 DSI"}}}, {"min", 0}, {"max", 1}};
    const fs::path file = testFolder("data") / "pale_halves.chart.json";
    writeFile(file, chart.dump());
    for (const std::string language : {"en", "zh"}) {
      SCOPED_TRACE(language);
      const Reply drawn = send({{"op", "chart_svg"}, {"path", file.string()}, {"lang", language}});
      const std::string svg = drawn.value("svg", "");
      if (const char* keep = std::getenv("KESTROW_KEEP_PAGES"))
        std::ofstream(fs::path(keep) / ("pale_halves_" + std::string(c.name) + "_" + language + ".svg")) << svg;
      const charts::testing::InkReader reader(svg);
      ASSERT_TRUE(reader.ok()) << reader.message() << " " << drawn.dump().substr(0, 400);
      // The unit's fill, and the grey edge of its class.
      const pugi::xpath_node fill = reader.document().select_node("//*[local-name()='path'][@fill!='none'][@stroke-width='0.25']");
      ASSERT_TRUE(fill) << svg.substr(0, 2000);
      const std::string colour = fill.node().attribute("fill").value();
      ASSERT_FALSE(charts::testing::nearColour(colour, charts::Ink::paleOutline(), 100)) << colour;
      const pugi::xpath_node edge = reader.document().select_node(
          ("//*[local-name()='path'][@fill='none'][@stroke='" + charts::Ink::paleOutline() + "']").c_str());
      ASSERT_TRUE(edge) << svg.substr(0, 2000);
      const charts::testing::InkBox box = pathSpan(fill.node().attribute("d").value());
      ASSERT_FALSE(box.empty());
      // The edge goes round the unit.
      const charts::testing::InkBox round = pathSpan(edge.node().attribute("d").value());
      EXPECT_NEAR(round.x0, box.x0, 0.01);
      EXPECT_NEAR(round.x1, box.x1, 0.01);
      EXPECT_NEAR(round.y0, box.y0, 0.01);
      EXPECT_NEAR(round.y1, box.y1, 0.01);
      const auto pixels = reader.pixels(4);
      const double middle = (box.x0 + box.x1) / 2;
      for (const double along : {0.1, 0.3, 0.5, 0.7, 0.9}) {
        for (const double across : {-0.25, 0.0, 0.25}) {
          const std::string seen = charts::testing::pixelColour(pixels, middle + across, box.y0 + along * (box.y1 - box.y0));
          EXPECT_TRUE(charts::testing::nearColour(seen, colour, 8)) << "at " << along << " across " << across << ": " << seen;
        }
      }
    }
  }
}

// An area in two pieces, a small one against the middle of a side of a
// large one (a boundary's outline in a run figure): the outline of the
// large piece began at its first point whatever part of it was left out,
// so its line was broken at that corner, two butt ends leaving a notch
// where the line turns. Through "chart_svg", each piece's outline is one
// unbroken line, and as librsvg paints it every outer corner of the large
// piece is rounded off in the outline's colour, in both languages.
TEST(KestrowRunFigureHostTest, AnOutlineRoundsEveryCornerOfAPieceAnotherMeetsMidSide) {
  struct Case {
    const char* name;
    const char* large;
  };
  // The large piece spans 0..4 (its corners), the small one 4..6 by 1..3.
  const std::vector<Case> cases{{"from the south-west corner", "0 0,4 0,4 4,0 4,0 0"},
                                {"from the north-east corner", "4 4,0 4,0 0,4 0,4 4"},
                                {"from a corner with a point mid-side", "4 0,4 2,4 4,0 4,0 0,4 0"}};
  send({{"op", "new_project"}});
  send({{"op", "display_crs"}, {"crs", ""}});
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const std::string units = std::string(c.large) + "|4 1,6 1,6 3,4 3,4 1";
    const nlohmann::json chart = localMapInDegrees(
        nlohmann::json::array({{{"name", "x"}, {"numbers", nlohmann::json::array({2.0})}},
                               {{"name", "y"}, {"numbers", nlohmann::json::array({2.0})}},
                               {{"name", "units"}, {"strings", nlohmann::json::array({units})}}}),
        nlohmann::json::array({{{"mark", "point"}, {"x", "x"}, {"y", "y"}},
                               {{"mark", "polygon"}, {"rings", "units"}, {"outline", true}}}));
    const fs::path file = testFolder("data") / "corner.chart.json";
    writeFile(file, chart.dump());
    for (const std::string language : {"en", "zh"}) {
      SCOPED_TRACE(language);
      const Reply drawn = send({{"op", "chart_svg"}, {"path", file.string()}, {"lang", language}});
      const std::string svg = drawn.value("svg", "");
      const charts::testing::InkReader reader(svg);
      ASSERT_TRUE(reader.ok()) << reader.message() << " " << drawn.dump().substr(0, 400);
      const pugi::xpath_node outline = reader.document().select_node("//*[local-name()='path'][@stroke-width='0.6']");
      ASSERT_TRUE(outline) << svg.substr(0, 2000);
      const std::string d = outline.node().attribute("d").value();
      // One line round each piece, less the stretch they share.
      EXPECT_EQ(std::count(d.begin(), d.end(), 'M'), 2) << d;
      EXPECT_EQ(d.find('Z'), std::string::npos) << d;
      const charts::testing::InkBox span = pathSpan(d);
      ASSERT_FALSE(span.empty());
      // Just outside each corner, on its diagonal, within the round join.
      const double east = span.x0 + (span.x1 - span.x0) * 4 / 6, off = 0.15;
      const std::string stroke = outline.node().attribute("stroke").value();
      const auto pixels = reader.pixels(20);
      struct Corner {
        const char* name;
        double x, y, dx, dy;
      };
      for (const Corner& k : {Corner{"south-west", span.x0, span.y1, -off, off}, Corner{"south-east", east, span.y1, off, off},
                              Corner{"north-east", east, span.y0, off, -off}, Corner{"north-west", span.x0, span.y0, -off, -off}}) {
        const std::string seen = charts::testing::pixelColour(pixels, k.x + k.dx, k.y + k.dy);
        EXPECT_TRUE(charts::testing::nearColour(seen, stroke, 40)) << k.name << ": " << seen << " " << d;
      }
    }
  }
}

}  // namespace
}  // namespace kestrow::host_testing
