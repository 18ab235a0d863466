// A host offering the shipped geocomplexity tool: meuse through the CSV-points
// tool, the gc form filled control by control, the real worker through
// "panel_run", then the run folder, the GC layer and its style, every chart
// through "chart_svg", and the reports read back by LibreOffice and pdflatex.
// Each test is a process of its own with fresh XDG folders.
#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <map>
#include <optional>
#include <random>
#include <regex>
#include <string>
#include <vector>

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include "app/host/testing_chart_reader_host.h"
#include "app/host/testing_geodesic_host.h"
#include "app/host/testing_map_shape_host.h"
#include "app/host/testing_polar_host.h"
#include "app/host/testing_report_host.h"
#include "gc/gc_meuse_fixture.h"

namespace kestrow::host_testing {

void writeHostTools(const fs::path& tools) { copyProjectTool(tools, "gc"); }

namespace {

const std::string kOm = "om" + wording("morvex.toolpanel.missing.41b7a7", {{"naCount", "2"}});

// The gc form on meuse_points for zinc and om, with k typed in; answers the
// state.
Reply gcFilled(const std::string& k = "6") {
  Reply s = send({{"op", "tool"}, {"tool", "gc"}});
  EXPECT_EQ(s["inspector"]["kind"], "tool");
  chooseLayerAfresh(s, "meuse_points");
  tick(paramLabel("gc", "vars"), {"zinc", kOm});
  return act(action(withID(nodes(send({{"op", "state"}})), "param:k")), k);
}

TEST(KestrowGcToolHostTest, GcOnMeuseRunsFromItsFormToItsLayerChartsAndReports) {
  const Reply tools = send({{"op", "tools"}});
  EXPECT_NE(tools.dump().find("\"gc\""), std::string::npos);
  meuseOnMap();
  Reply s = gcFilled();
  // The citations with their DOIs head the form.
  EXPECT_NE(containing(nodes(s), "label", "https://doi.org/10.1080/13658816.2023.2203212"), nullptr);
  EXPECT_NE(containing(nodes(s), "label", "https://doi.org/10.1111/j.1538-4632.1995.tb00338.x"), nullptr);
  // The folded settings: the computation and the map units.
  s = act(action(withID(nodes(s), "advanced")));
  const Reply* variant = withID(nodes(s), "param:variant");
  EXPECT_EQ(selected(variant), toolText("gc", "package"));
  s = act(action(variant), indexOf(variant, toolText("gc", "package")));
  const Reply* units = withID(nodes(s), "param:map_units");
  s = act(action(units), indexOf(units, toolText("gc", "km")));
  EXPECT_EQ(selected(withID(nodes(s), "param:map_units")), toolText("gc", "km"));

  const std::size_t before = s["layers"].size();
  const Reply done = runFrom(s);
  EXPECT_NE(withID(nodes(done), "status")->value("style", ""), "red") << nodes(done).dump().substr(0, 600);
  EXPECT_EQ(done["page"], 3);
  const nlohmann::json record = checkedRun("gc", done);
  EXPECT_EQ(record["params"]["vars"], nlohmann::json::array({"zinc", "om"}));
  EXPECT_EQ(record["params"]["k"], 6);
  EXPECT_EQ(record["params"]["map_units"], "km");
  // One curve chart per variable, and the maps.
  EXPECT_EQ(recordedOutputs(record, "curves").size(), 2u);
  EXPECT_EQ(recordedOutputs(record, "gcmaps").size(), 1u);

  // The reports of the run: a DOCX that LibreOffice opens and a LaTeX source
  // that pdflatex compiles, both naming the variables and the cited work.
  for (const std::string& text : reportTexts("gc")) {
    EXPECT_NE(text.find("GC report"), std::string::npos) << text.substr(0, 400);
    EXPECT_NE(text.find("zinc"), std::string::npos);
    EXPECT_NE(text.find("Geocomplexity explains"), std::string::npos);
  }

  // The GC fields on a layer of their own, drawn by the manifest's style.
  EXPECT_EQ(done["layers"].size(), before + 1) << nlohmann::json(layerNames(done)).dump();
  expectStyled(record, "gc", "morvex.styleeditor.colour_ramp.a93582", "GC_zinc", "YlOrRd");

  // The GC values are R's (gc_meuse_fixture.R: knearneigh(longlat = TRUE)
  // with k = 6 and the statistic in base R), NA at the two rows without om.
  const fs::path folder = runFolders("gc").back();
  const fs::path layer = folder / recordedOutputs(record, "gc")[0]["path"].get<std::string>();
  expectNear(gpkgNumbers(layer, "GC_zinc"), morvex::gc::meuse_fixture::kGcZinc, 1e-9);
  expectNear(gpkgNumbers(layer, "GC_om"), morvex::gc::meuse_fixture::kGcOm, 1e-9);
}

// 300 points where g1 rises smoothly across the area, g2 mixes the rise with
// noise and g3 is noise alone: their mean GC differ, g2's the highest. The
// table and the sentence listed them by mean GC ("… for g2, … for g1 and …
// for g3") beside the sentence that each is scaled on its own and means of
// different variables are not to be compared; both keep the order given.
TEST(KestrowGcToolHostTest, TheMeansOfDifferentVariablesAreListedInTheOrderGivenNotRanked) {
  std::string csv = "x,y,g1,g2,g3\n";
  std::mt19937_64 draw(164008);
  const auto unit = [&] { return (static_cast<double>(draw() >> 11) + 0.5) * 0x1p-53; };
  for (int i = 0; i < 300; ++i) {
    const double x = 400000 + 20000 * unit(), y = 5000000 + 20000 * unit();
    const double rise = (x - 400000) / 20000, g2 = 0.5 * rise + 0.5 * unit(), g3 = unit();
    char row[200];
    std::snprintf(row, sizeof row, "%.17g,%.17g,%.17g,%.17g,%.17g\n", x, y, rise, g2, g3);
    csv += row;
  }
  const fs::path file = testFolder("data") / "gc_rise_noise300.csv";
  writeFile(file, csv);
  pointsOnMap(file, "EPSG:32633");
  Reply s = send({{"op", "tool"}, {"tool", "gc"}});
  const Reply* layer = withID(nodes(s), "param:layer");
  act(action(layer), indexOf(layer, "gc_rise_noise300_points"));
  tick(paramLabel("gc", "vars"), {"g1", "g2", "g3"});
  const Reply done = runFrom(send({{"op", "state"}}));
  ASSERT_NE(withID(nodes(done), "status")->value("style", ""), "red") << nodes(done).dump().substr(0, 600);
  for (std::string text : reportTexts("gc")) {
    text = std::regex_replace(text, std::regex("\\s+"), " ");
    const std::size_t table = text.find("Table 1."), sentence = text.find(" Mean GC is ");
    ASSERT_NE(table, std::string::npos) << text;
    ASSERT_NE(sentence, std::string::npos) << text;
    EXPECT_LT(text.find("g1 0.", table), text.find("g2 0.", table)) << text.substr(table, 600);
    EXPECT_LT(text.find("g2 0.", table), text.find("g3 0.", table)) << text.substr(table, 600);
    EXPECT_LT(text.find(" for g1", sentence), text.find(" for g2", sentence)) << text.substr(sentence, 400);
    EXPECT_LT(text.find(" for g2", sentence), text.find(" for g3", sentence)) << text.substr(sentence, 400);
    // The shape the rule is about: g2's mean GC is above g1's as printed.
    std::smatch m1, m2;
    const std::string said = text.substr(sentence, 400);
    ASSERT_TRUE(std::regex_search(said, m1, std::regex("([0-9.]+) for g1")) &&
                std::regex_search(said, m2, std::regex("([0-9.]+) for g2")))
        << said;
    EXPECT_GT(std::stod(m2[1]), std::stod(m1[1])) << said;
  }
}

// A variable of two values beside one that varies: its values leave too few
// bins of different values for a curve, and R's loess warned four times on
// them before "No curve for 'g3'" said so. One sentence says it, with the
// count of R's warnings, in both languages.
TEST(KestrowGcToolHostTest, AVariableOfTwoValuesHasOneSentenceForItsMissingCurve) {
  std::string csv = "x,y,g1,g3\n";
  std::mt19937_64 draw(164096);
  const auto unit = [&] { return (static_cast<double>(draw() >> 11) + 0.5) * 0x1p-53; };
  for (int i = 0; i < 300; ++i) {
    const double x = 400000 + 20000 * unit(), y = 5000000 + 20000 * unit();
    char row[200];
    std::snprintf(row, sizeof row, "%.17g,%.17g,%.17g,%d\n", x, y, unit(), static_cast<int>(draw() % 2));
    csv += row;
  }
  const fs::path file = testFolder("data") / "gc_binary300.csv";
  writeFile(file, csv);
  pointsOnMap(file, "EPSG:32633");
  Reply s = send({{"op", "tool"}, {"tool", "gc"}});
  const Reply* layer = withID(nodes(s), "param:layer");
  act(action(layer), indexOf(layer, "gc_binary300_points"));
  tick(paramLabel("gc", "vars"), {"g1", "g3"});
  const Reply done = runFrom(send({{"op", "state"}}));
  ASSERT_NE(withID(nodes(done), "status")->value("style", ""), "red") << nodes(done).dump().substr(0, 600);
  const fs::path folder = runFolders("gc").back();
  const std::string log = readText(folder / readJSON(folder / "run.json")["log"].get<std::string>());
  ASSERT_NE(log.find("No curve for \u2018g3\u2019: too few bins of different values to fit ("), std::string::npos) << log;
  EXPECT_EQ(log.find("\u2018g3\u2019, R loess warning"), std::string::npos) << log;
  EXPECT_EQ(log.find("\u201cg3\u201d\u7684\u66f2\u7ebf,R loess"), std::string::npos) << log;
  EXPECT_TRUE(std::regex_search(log, std::regex("No curve for \u2018g3\u2019: too few bins of different values to fit \\([0-9]+\\), "
                                                "on which R\u2019s loess also gave [0-9]+ warnings?\\.")))
      << log;
}

// A field whose name holds a character one cannot see, or one that turns
// the text, named in a run's note: the note read "No curve for 'm<U+200B>z'"
// with the character itself, where the form shows it by its sign. The note
// shows the name as the form does, in both languages, and its English marks
// are curly.
TEST(KestrowGcToolHostTest, ARunsNoteShowsAFieldsNameByItsSigns) {
  struct Case {
    std::string name, shown;
  };
  const std::vector<Case> cases = {{"m\u200bz", "m\\u200Bz"},
                                   {"m\u202eabc", "m\\u202Eabc"},
                                   {"m\u2066q", "m\\u2066q"},
                                   {"m\ufeffb", "m\\uFEFFb"},
                                   {"m\u00a0n", "m\\u00A0n"}};
  for (std::size_t i = 0; i < cases.size(); ++i) {
    const Case& c = cases[i];
    SCOPED_TRACE(c.shown);
    std::string csv = "x,y,g1," + c.name + "\n";
    std::mt19937_64 draw(169001 + i);
    const auto unit = [&] { return (static_cast<double>(draw() >> 11) + 0.5) * 0x1p-53; };
    for (int row = 0; row < 60; ++row) {
      char line[200];
      std::snprintf(line, sizeof line, "%.17g,%.17g,%.17g,%d\n", 150000 + 20000 * unit(), 450000 + 20000 * unit(),
                    unit(), static_cast<int>(draw() % 2));
      csv += line;
    }
    const std::string stem = "gcnames" + std::to_string(i);
    const fs::path file = testFolder("data") / (stem + ".csv");
    writeFile(file, csv);
    pointsOnMap(file, "EPSG:28992");
    Reply s = send({{"op", "tool"}, {"tool", "gc"}});
    const Reply* layer = withID(nodes(s), "param:layer");
    act(action(layer), indexOf(layer, stem + "_points"));
    tick(paramLabel("gc", "vars"), {"g1", c.shown});
    const Reply done = runFrom(send({{"op", "state"}}));
    ASSERT_NE(withID(nodes(done), "status")->value("style", ""), "red") << nodes(done).dump().substr(0, 600);
    const fs::path folder = runFolders("gc").back();
    const std::string log = readText(folder / readJSON(folder / "run.json")["log"].get<std::string>());
    EXPECT_NE(log.find("No curve for \u2018" + c.shown + "\u2019: too few bins of different values to fit ("),
              std::string::npos)
        << log;
    EXPECT_NE(log.find("\u53d8\u91cf\u201c" + c.shown + "\u201d\u6ca1\u6709\u66f2\u7ebf"), std::string::npos) << log;
    EXPECT_EQ(log.find(c.name), std::string::npos) << log;
    EXPECT_EQ(log.find('\''), std::string::npos) << log;
  }
}

// A constant variable named with an apostrophe: the refusal shows the name
// as the file has it between the language's quotes, in the status line and
// in the log's ERROR line, and its own apostrophe stays straight.
TEST(KestrowGcToolHostTest, ARefusalNamesAVariableWithItsOwnApostrophe) {
  const std::string flat = "\u5E38'\u6570";
  std::string csv = "x,y,g1,\"" + flat + "\"\n";
  std::mt19937_64 draw(169031);
  const auto unit = [&] { return (static_cast<double>(draw() >> 11) + 0.5) * 0x1p-53; };
  for (int row = 0; row < 60; ++row) {
    char line[200];
    std::snprintf(line, sizeof line, "%.17g,%.17g,%.17g,5\n", 150000 + 20000 * unit(), 450000 + 20000 * unit(), unit());
    csv += line;
  }
  const fs::path file = testFolder("data") / "gcflat.csv";
  writeFile(file, csv);
  pointsOnMap(file, "EPSG:28992");
  const struct {
    const char* lang;
    std::string status;
  } cases[] = {{"en", "Variable \u2018" + flat + "\u2019 is constant; its geocomplexity is undefined."},
               {"zh-Hans", "\u53D8\u91CF\u201C" + flat + "\u201D\u4E3A\u5E38\u6570"}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.lang);
    send({{"op", "set_language"}, {"lang", "en"}});
    Reply s = send({{"op", "tool"}, {"tool", "gc"}});
    const Reply* layer = withID(nodes(s), "param:layer");
    act(action(layer), indexOf(layer, "gcflat_points"));
    tick(paramLabel("gc", "vars"), {"g1", flat});
    send({{"op", "set_language"}, {"lang", c.lang}});
    const Reply done = pressRun(send({{"op", "state"}}));
    const Reply* status = withID(nodes(done), "status");
    ASSERT_NE(status, nullptr) << nodes(done).dump().substr(0, 600);
    EXPECT_NE(status->value("text", "").find(c.status), std::string::npos) << status->value("text", "");
    const std::string log = readText(runFolders("gc").back() / "log.txt");
    EXPECT_NE(log.find("ERROR Variable \u2018" + flat + "\u2019 is constant"), std::string::npos) << log;
    EXPECT_NE(log.find("\u53D8\u91CF\u201C" + flat + "\u201D"), std::string::npos) << log;
  }
  send({{"op", "set_language"}, {"lang", "en"}});
}

// Three variables of a set far wider than tall (a strip 60 km by 150 m, a
// line of points along the equator), mapped in kilometres: the run was ok but
// its maps, panels 63.33 by 18.25 mm, could not be drawn ("The figure width and height must each be from 20 to
// 1000 mm."). Every chart of the run is drawn in both languages.
TEST(KestrowGcToolHostTest, TheMapsOfASetFarWiderThanTallAreDrawn) {
  struct Case {
    std::string name, crs;
    double x0, width, y0, height;
  };
  const std::vector<Case> cases = {
      {"strip", "EPSG:32633", 400000, 60000, 5000000, 150},
      {"line along the equator", "EPSG:4326", 10, 8, -0.0005, 0.001},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    std::string csv = "x,y,g1,g2,g3\n";
    std::mt19937_64 draw(164301);
    const auto unit = [&] { return (static_cast<double>(draw() >> 11) + 0.5) * 0x1p-53; };
    for (int i = 0; i < 120; ++i) {
      char row[200];
      const double x = c.x0 + c.width * unit(), y = c.y0 + c.height * unit(), g = unit();
      std::snprintf(row, sizeof row, "%.17g,%.17g,%.17g,%.17g,%.17g\n", x, y, g, (x - c.x0) / c.width + g, unit());
      csv += row;
    }
    const std::string stem = "gc_wide" + std::to_string(&c - cases.data());
    const fs::path file = testFolder("data") / (stem + ".csv");
    writeFile(file, csv);
    pointsOnMap(file, c.crs);
    Reply s = send({{"op", "tool"}, {"tool", "gc"}});
    const Reply* layer = withID(nodes(s), "param:layer");
    act(action(layer), indexOf(layer, stem + "_points"));
    tick(paramLabel("gc", "vars"), {"g1", "g2", "g3"});
    s = send({{"op", "state"}});
    // The folded settings stay open once opened.
    if (!withID(nodes(s), "param:map_units")) s = act(action(withID(nodes(s), "advanced")));
    const Reply* units = withID(nodes(s), "param:map_units");
    s = act(action(units), indexOf(units, toolText("gc", "km")));
    const Reply done = runFrom(s);
    ASSERT_NE(withID(nodes(done), "status")->value("style", ""), "red") << nodes(done).dump().substr(0, 600);
    const nlohmann::json record = checkedRun("gc", done);
    EXPECT_EQ(recordedOutputs(record, "gcmaps").size(), 1u);
  }
}

// 120 points from 179.5° E across the antimeridian to 179.5° W: the maps drew
// them as two slivers at the edges of a frame 360° wide with a "10000 km"
// scale bar. Their longitudes go on past 180° E, one cluster a degree wide,
// and the bar is shorter than the set.
TEST(KestrowGcToolHostTest, PointsAcrossTheAntimeridianAreMappedAsOneCluster) {
  pointsOnMap(antimeridianCSV("antimeridian", 164303), "EPSG:4326");
  Reply s = send({{"op", "tool"}, {"tool", "gc"}});
  const Reply* layer = withID(nodes(s), "param:layer");
  act(action(layer), indexOf(layer, "antimeridian_points"));
  tick(paramLabel("gc", "vars"), {"v", "a"});
  const Reply done = runFrom(send({{"op", "state"}}));
  ASSERT_NE(withID(nodes(done), "status")->value("style", ""), "red") << nodes(done).dump().substr(0, 600);
  const nlohmann::json record = checkedRun("gc", done);
  const fs::path folder = runFolders("gc").back();
  const nlohmann::json maps = readJSON(folder / recordedOutputs(record, "gcmaps")[0]["path"].get<std::string>());
  EXPECT_LT(widestMarkSpan(maps), 1.01);
  EXPECT_GT(widestMarkSpan(maps), 0.9);
  const std::vector<std::string> figures = mapFigures();
  ASSERT_EQ(figures.size(), 1u);
  // The set is about 107 km across (a degree at 15° S).
  const std::vector<double> bars = scaleBarKm(figures[0]);
  EXPECT_FALSE(bars.empty());
  for (const double km : bars) EXPECT_LT(km, 107) << km;
}

// `n` points 170° E to 170° W (written from -180° to 180°), from `south`
// over `height` degrees of latitude, v rising eastwards; the CSV `name`.
fs::path antimeridianStrip(const std::string& name, std::uint64_t seed, int n, double south, double height) {
  std::mt19937_64 draw(seed);
  const auto unit = [&] { return (static_cast<double>(draw() >> 11) + 0.5) * 0x1p-53; };
  std::string text = "x,y,v,a\n";
  for (int i = 0; i < n; ++i) {
    const double east = unit(), a = unit();
    double lon = 170 + 20 * east;
    if (lon > 180) lon -= 360;
    char row[200];
    std::snprintf(row, sizeof row, "%.17g,%.17g,%.17g,%.17g\n", lon, south + height * unit(), east + a, a);
    text += row;
  }
  const fs::path csv = testFolder("data") / (name + ".csv");
  writeFile(csv, text);
  return csv;
}

// 200 points over a strip 20° long and 0.01° wide at 70° S, from 170° E
// across the antimeridian: the maps, drawn 20 mm high, stood in a figure
// 82.7 mm tall with 41 mm empty below them, their height stretched as if
// the strip's least height were its shape. The room follows the maps.
TEST(KestrowGcToolHostTest, AStripAcrossTheAntimeridianHasNoEmptyRoomBelowItsMaps) {
  pointsOnMap(antimeridianStrip("strip70s", 16470, 200, -70.005, 0.01), "EPSG:4326");
  Reply s = send({{"op", "tool"}, {"tool", "gc"}});
  const Reply* layer = withID(nodes(s), "param:layer");
  act(action(layer), indexOf(layer, "strip70s_points"));
  tick(paramLabel("gc", "vars"), {"v", "a"});
  const Reply done = runFrom(send({{"op", "state"}}));
  ASSERT_NE(withID(nodes(done), "status")->value("style", ""), "red") << nodes(done).dump().substr(0, 600);
  const std::vector<std::string> figures = mapFigures();
  ASSERT_EQ(figures.size(), 1u);
  const auto [gap, foot] = roomAroundPlots(figures[0]);
  EXPECT_EQ(gap, 0);
  // The caption's line and the gaps about it.
  EXPECT_LT(foot, 15);
}

// 300 points 170° E to 170° W, 58° to 62° S, shown in EPSG:3857: the gc maps
// drew every circle at one point under a bar of "500000000 km". The set
// keeps one piece across the antimeridian, about 1,100 km wide (20° at 60° S).
TEST(KestrowGcToolHostTest, AStripAcrossTheAntimeridianKeepsOnePieceInWebMercator) {
  pointsOnMap(antimeridianStrip("strip60s", 3857, 300, -62, 4), "EPSG:4326");
  Reply s = send({{"op", "tool"}, {"tool", "gc"}});
  const Reply* layer = withID(nodes(s), "param:layer");
  act(action(layer), indexOf(layer, "strip60s_points"));
  tick(paramLabel("gc", "vars"), {"v", "a"});
  const Reply done = runFrom(send({{"op", "state"}}));
  ASSERT_NE(withID(nodes(done), "status")->value("style", ""), "red") << nodes(done).dump().substr(0, 600);
  const nlohmann::json record = checkedRun("gc", done);
  const fs::path chart = runFolders("gc").back() / recordedOutputs(record, "gcmaps")[0]["path"].get<std::string>();
  ASSERT_EQ(send({{"op", "display_crs"}, {"crs", "EPSG:3857"}})["ok"], true);
  const std::string svg = send({{"op", "chart_svg"}, {"path", chart.string()}, {"lang", "en"}}).value("svg", "");
  ASSERT_FALSE(svg.empty());
  const std::vector<double> bars = scaleBarKm(svg);
  ASSERT_FALSE(bars.empty());
  // A bar is a round part of the map's width.
  for (const double km : bars) {
    EXPECT_GE(km, 100) << km;
    EXPECT_LE(km, 1100) << km;
  }
}

// The GC maps of a run of gc on v and a of the points in degrees in `csv`.
fs::path gcMapsOf(const fs::path& csv, const std::string& layerName) {
  pointsOnMap(csv, "EPSG:4326");
  Reply s = send({{"op", "tool"}, {"tool", "gc"}});
  const Reply* layer = withID(nodes(s), "param:layer");
  act(action(layer), indexOf(layer, layerName));
  tick(paramLabel("gc", "vars"), {"v", "a"});
  const Reply done = runFrom(send({{"op", "state"}}));
  EXPECT_NE(withID(nodes(done), "status")->value("style", ""), "red") << nodes(done).dump().substr(0, 600);
  const nlohmann::json record = checkedRun("gc", done);
  return runFolders("gc").back() / recordedOutputs(record, "gcmaps")[0]["path"].get<std::string>();
}

// 300 points 100° W to 109° E, 44° to 70° N, in degrees: the gc maps drew
// panel a 7 % smaller than b, and both with a degree shortened as at 45.1°
// (the widened plane's middle once it stopped at the pole), not at the set's
// own 57°. Every panel has one scale, and the set's shape is 209° × cos 57°
// across 26° (4.39), as dsi, sie and lisp draw it.
TEST(KestrowGcToolHostTest, MapsOfAWideSetInDegreesShareOneScaleAtTheSetsLatitude) {
  std::mt19937_64 draw(5700);
  const auto unit = [&] { return (static_cast<double>(draw() >> 11) + 0.5) * 0x1p-53; };
  std::string text = "x,y,v,a\n";
  for (int i = 0; i < 300; ++i) {
    const double east = i == 0 ? 0 : i == 1 ? 1 : unit(), north = i == 0 ? 0 : i == 1 ? 1 : unit(), a = unit();
    char row[200];
    std::snprintf(row, sizeof row, "%.17g,%.17g,%.17g,%.17g\n", -100 + 209 * east, 44 + 26 * north, east + a, a);
    text += row;
  }
  const fs::path csv = testFolder("data") / "wide57n.csv";
  writeFile(csv, text);
  fs::path chart;
  ASSERT_NO_FATAL_FAILURE(chart = gcMapsOf(csv, "wide57n_points"));
  const std::string svg = send({{"op", "chart_svg"}, {"path", chart.string()}, {"lang", "en"}}).value("svg", "");
  ASSERT_FALSE(svg.empty());
  const std::vector<DrawnMap> maps = drawnMaps(svg, 300);
  ASSERT_EQ(maps.size(), 2u);
  // 209 × cos(57°) / 26, the first and the last point at the set's corners.
  const double shape = 209 * std::cos(57 * M_PI / 180) / 26;
  for (const DrawnMap& m : maps) EXPECT_NEAR(m.width() / m.height(), shape, 0.01 * shape) << m.width() << " × " << m.height();
  EXPECT_NEAR(maps[0].width(), maps[1].width(), 1e-6 * maps[1].width());
}

// 300 points 10° E to 30° E, 44° to 46° N, in degrees: gc drew the north
// arrow and scale bar on the last map of a full grid, where a thin map
// leaves no corner free: on a white box over its marks, or without the bar.
// They stand in the figure's key, as on the other tools' maps: both are
// drawn, and no mark's centre lies under the bar, its label or the arrow.
TEST(KestrowGcToolHostTest, TheArrowAndBarCoverNoMarkOfAWideStrip) {
  std::mt19937_64 draw(4545);
  const auto unit = [&] { return (static_cast<double>(draw() >> 11) + 0.5) * 0x1p-53; };
  std::string text = "x,y,v,a\n";
  for (int i = 0; i < 300; ++i) {
    const double east = unit(), a = unit();
    char row[200];
    std::snprintf(row, sizeof row, "%.17g,%.17g,%.17g,%.17g\n", 10 + 20 * east, 44 + 2 * unit(), east + a, a);
    text += row;
  }
  const fs::path csv = testFolder("data") / "strip45n.csv";
  writeFile(csv, text);
  fs::path chart;
  ASSERT_NO_FATAL_FAILURE(chart = gcMapsOf(csv, "strip45n_points"));
  for (const std::string language : {"en", "zh"}) {
    SCOPED_TRACE(language);
    const std::string svg = send({{"op", "chart_svg"}, {"path", chart.string()}, {"lang", language}}).value("svg", "");
    const charts::testing::InkReader reader(svg);
    ASSERT_TRUE(reader.ok()) << reader.message();
    std::vector<charts::testing::InkBox> covers;
    std::vector<std::pair<double, double>> centres;
    for (const pugi::xpath_node n : reader.document().select_nodes("//*")) {
      const pugi::xml_node node = n.node();
      // On a map, or in the figure's key.
      const bool mark = charts::testing::inGroup(node, "map-marks") || charts::testing::inGroup(node, "panel-key");
      if (mark && std::string_view(node.name()) != "g") {
        covers.push_back(reader.ink(node));
      }
      if (std::string_view(node.name()) == "circle" && charts::testing::inGroup(node, "marks-")) {
        centres.emplace_back(node.attribute("cx").as_double(), node.attribute("cy").as_double());
      }
    }
    // A bar with its label and an arrow are drawn, and the maps' marks.
    ASSERT_GE(covers.size(), 2u);
    EXPECT_NE(svg.find(" km</text>"), std::string::npos);
    EXPECT_NE(svg.find(">N</text>"), std::string::npos);
    ASSERT_EQ(centres.size(), 600u);
    int under = 0;
    for (const auto& box : covers) {
      ASSERT_FALSE(box.empty());
      for (const auto& [x, y] : centres) under += x >= box.x0 && x <= box.x1 && y >= box.y0 && y <= box.y1;
    }
    EXPECT_EQ(under, 0);
  }
}

// Wide thin sets in degrees: the maps were drawn 20 mm across in a column of
// 95 mm, and the panel beside the arrow and bar smaller than the other, so
// the one bar was 7.7 to 8 % off for the first. Every map of the figure has
// one ground scale, fills its column, and the bar is true for each, on the
// chart page and through "chart_svg" in both languages.
class GcMapsOfAStrip : public ::testing::TestWithParam<DegreeStrip> {};

TEST_P(GcMapsOfAStrip, ShareOneTrueScaleAndFillTheirColumns) {
  const DegreeStrip& strip = GetParam();
  fs::path chart;
  ASSERT_NO_FATAL_FAILURE(chart = gcMapsOf(degreeStripCSV(strip), strip.stem + "_points"));
  for (const std::string language : {"en", "zh"}) {
    SCOPED_TRACE(language);
    const std::string svg = send({{"op", "chart_svg"}, {"path", chart.string()}, {"lang", language}}).value("svg", "");
    expectMapsAtOneTrueScale(svg, strip, 50);
  }
  for (const std::string& svg : mapFigures()) expectMapsAtOneTrueScale(svg, strip, 50);
}

INSTANTIATE_TEST_SUITE_P(Strips, GcMapsOfAStrip,
                         ::testing::Values(DegreeStrip{"equator", 10, 20, -2, 4}, DegreeStrip{"strip62n", 10, 20, 60, 4},
                                           DegreeStrip{"thin45n", 10, 20, 44.5, 1},
                                           DegreeStrip{"wide62n", 5, 42.6, 60, 4}),
                         [](const auto& info) { return info.param.stem; });

// Points 60° W to 60° E, 40° to 75° N: the map's scale along its parallels
// changes threefold, so no bar holds for it, and the print layout says so;
// the tool's figure drew no bar and said nothing. The figure says why,
// through "chart_svg" and on the chart page, in both languages, while a set
// of 54° to 57° N keeps its bar and says nothing of one left out.
TEST(KestrowGcToolHostTest, AFigureWhoseMapsScaleChangesTooMuchForABarSaysSo) {
  struct Case {
    DegreeStrip strip;
    bool bar;
  };
  // Whether the figure draws a bar, and whether it says none is drawn.
  const auto marks = [](const std::string& svg, const std::string& language) {
    const charts::testing::InkReader reader(svg);
    EXPECT_TRUE(reader.ok()) << reader.message();
    std::string words;
    for (const auto& t : charts::testing::drawnTexts(reader)) words += t.text + (language == "en" ? " " : "");
    const std::string note = wording("datakit.mapdisplay.no_scale_bar_is_drawn.4c8e1b", {}, language == "en" ? "en" : "zh-Hans");
    return std::pair{svg.find(" km</text>") != std::string::npos, words.find(note) != std::string::npos};
  };
  for (const Case& c : {Case{DegreeStrip{"arctic40n75", -60, 120, 40, 35}, false},
                        Case{DegreeStrip{"baltic54n57", -8, 40, 54, 3}, true}}) {
    SCOPED_TRACE(c.strip.stem);
    fs::path chart;
    ASSERT_NO_FATAL_FAILURE(chart = gcMapsOf(degreeStripCSV(c.strip), c.strip.stem + "_points"));
    for (const std::string language : {"en", "zh"}) {
      SCOPED_TRACE(language);
      const std::string svg = send({{"op", "chart_svg"}, {"path", chart.string()}, {"lang", language}}).value("svg", "");
      if (const char* keep = std::getenv("KESTROW_KEEP_CHARTS"))
        std::ofstream(fs::path(keep) / (c.strip.stem + "_" + language + ".svg")) << svg;
      EXPECT_EQ(marks(svg, language), std::pair(c.bar, !c.bar));
    }
    // Every map figure the chart page shows draws its bar or says why not.
    const std::vector<std::string> page = mapFigures();
    ASSERT_FALSE(page.empty());
    for (const std::string& svg : page) {
      const auto [bar, note] = marks(svg, "en");
      EXPECT_NE(bar, note);
    }
  }
}

// Points 52° to 62.5° N: the scale along their parallels changes by more
// than a fifth, but every one of them lies within a fifth of the scale at
// 57° N, so the print layout of the set draws a bar true there ("200 km at
// 57° N"); the tool's figure drew none and said that no length holds. The
// figure draws the layout's bar: it states the latitude, and its length is
// true along that parallel as PROJ's geodesics measure it, through
// "chart_svg" and on the chart page, in both languages; 52° to 62.5° S at
// 57° S likewise.
TEST(KestrowGcToolHostTest, AFigureOfAWideSpanOfLatitudeDrawsABarTrueAtTheLatitudeItStates) {
  struct Case {
    DegreeStrip strip;
    double trueAt;
  };
  for (const Case& c : {Case{DegreeStrip{"nordic52n62", 5, 20, 52, 10.5}, 57},
                        Case{DegreeStrip{"austral52s62", 5, 20, -62.5, 10.5}, -57}}) {
    SCOPED_TRACE(c.strip.stem);
    fs::path chart;
    ASSERT_NO_FATAL_FAILURE(chart = gcMapsOf(degreeStripCSV(c.strip), c.strip.stem + "_points"));
    // The chart page lists the figures of this run and of the last.
    std::vector<std::pair<std::string, std::string>> drawn;
    for (const std::string language : {"en", "zh"})
      drawn.emplace_back(send({{"op", "chart_svg"}, {"path", chart.string()}, {"lang", language}}).value("svg", ""),
                         language == "en" ? "en" : "zh-Hans");
    const std::size_t own = drawn.size();
    for (const std::string& svg : mapFigures()) drawn.emplace_back(svg, "en");
    ASSERT_GT(drawn.size(), own);
    for (std::size_t k = 0; k < drawn.size(); ++k) {
      const auto& [svg, language] = drawn[k];
      SCOPED_TRACE(language + (k < own ? " chart_svg" : " chart page"));
      const std::vector<FigureBar> bars = figureBars(svg);
      ASSERT_FALSE(bars.empty()) << svg.substr(0, 400);
      EXPECT_EQ(svg.find(wording("datakit.mapdisplay.no_scale_bar_is_drawn.4c8e1b", {}, language)), std::string::npos);
      const std::vector<DrawnMap> maps = drawnMaps(svg, c.strip.count);
      ASSERT_FALSE(maps.empty());
      for (const FigureBar& bar : bars) {
        ASSERT_TRUE(bar.trueAt.has_value());
        if (k < own) {
          EXPECT_EQ(*bar.trueAt, c.trueAt);
        } else {
          EXPECT_EQ(std::fabs(*bar.trueAt), 57);
        }
        // The map's ground per unit along the stated parallel: its marks
        // span the strip's width in longitude.
        for (const DrawnMap& m : maps)
          EXPECT_NEAR(bar.kmPerUnit * m.width() / geodKmAlongParallel(*bar.trueAt, c.strip.width), 1, 0.01);
      }
    }
  }
}

// A figure's bar in every display whose rows are parallels: degrees, Web
// Mercator and World Mercator. Over 52° to 62.5° N, and over the 200 points
// of 45.02° to 59.79° N, the scale along the parallels changes by more than
// a fifth, but every latitude's lies within a fifth of the scale at 57° and
// at 52° N: the bar is true there and says so. Shown in 3857 the figures
// said that no bar holds, and the 45° to 60° N set said so in degrees too.
// 41.5° to 62° N reaches past a fifth of its middle's (×1.22 at 41.5°
// against 52°): the figure says why it draws none. 52° to 58° S changes by
// 16 % edge to edge: a bar true at its middle is within a twelfth of every
// parallel's ground and reads plain. Each bar is measured as librsvg inks
// it, against PROJ's geodesics, through "chart_svg" in both languages.
TEST(KestrowGcToolHostTest, AFigureInADisplayOfParallelsDrawsABarThatHoldsOrSaysWhyNot) {
  // The latitude stated in degrees and in a Mercator, whose middle row
  // lies further from the equator (57.6° N between 52° and 62.5° N).
  struct Case {
    DegreeStrip strip;
    bool bar;
    std::optional<double> trueAt, trueAtInMercator;
  };
  for (const Case& c : {Case{DegreeStrip{"nordic52n62", 5, 20, 52, 10.5}, true, 57, 58},
                        Case{DegreeStrip{"n4560", 20, 12, 45.02, 14.77, 200}, true, 52, 53},
                        Case{DegreeStrip{"n4162", 20, 12, 41.5, 20.5, 200}, false, std::nullopt, std::nullopt},
                        Case{DegreeStrip{"south5258", 60, 10, -58, 6, 200}, true, std::nullopt, std::nullopt}}) {
    SCOPED_TRACE(c.strip.stem);
    fs::path chart;
    ASSERT_NO_FATAL_FAILURE(chart = gcMapsOf(degreeStripCSV(c.strip), c.strip.stem + "_points"));
    for (const std::string display : {"EPSG:4326", "EPSG:3857", "EPSG:3395"}) {
      ASSERT_EQ(send({{"op", "display_crs"}, {"crs", display}})["ok"], true);
      for (const std::string language : {"en", "zh-Hans"}) {
        SCOPED_TRACE(display + " " + language);
        const bool en = language == "en";
        const std::string svg =
            send({{"op", "chart_svg"}, {"path", chart.string()}, {"lang", en ? "en" : "zh"}}).value("svg", "");
        ASSERT_FALSE(svg.empty());
        if (const char* keep = std::getenv("KESTROW_KEEP_CHARTS"))
          std::ofstream(fs::path(keep) / (c.strip.stem + "_" + display.substr(5) + "_" + language + ".svg")) << svg;
        const std::vector<FigureBar> bars = inkedFigureBars(svg);
        const charts::testing::InkReader reader(svg);
        // The arrow and the bar with its label, the longer for its latitude,
        // stand on the page.
        for (const pugi::xpath_node& g : reader.document().select_nodes("//g[@id='panel-key' or starts-with(@id, 'map-marks')]")) {
          const charts::testing::InkBox ink = reader.ink(g.node());
          EXPECT_TRUE(ink.within(reader.page(), 0)) << g.node().attribute("id").value() << " " << charts::testing::describe(ink);
        }
        std::string words;
        for (const auto& t : charts::testing::drawnTexts(reader)) words += t.text + (en ? " " : "");
        const bool note = words.find(wording("datakit.mapdisplay.no_scale_bar_is_drawn.4c8e1b", {}, language)) !=
                          std::string::npos;
        EXPECT_EQ(!bars.empty(), c.bar);
        EXPECT_EQ(note, !c.bar);
        const std::vector<DrawnMap> maps = drawnMaps(svg, c.strip.count);
        ASSERT_FALSE(maps.empty());
        for (const FigureBar& bar : bars) {
          EXPECT_EQ(bar.trueAt, display == "EPSG:4326" ? c.trueAt : c.trueAtInMercator);
          for (const DrawnMap& m : maps) {
            // The ground the bar gives the map's width, from its west
            // marks to its east ones.
            const double km = bar.kmPerUnit * m.width();
            if (bar.trueAt) {
              EXPECT_NEAR(km / geodKmAlongParallel(*bar.trueAt, c.strip.width), 1, 0.01);
            }
            for (const double lat : {c.strip.south, c.strip.south + c.strip.height}) {
              const double row = geodKmAlongParallel(lat, c.strip.width) / km;
              EXPECT_GE(row, 0.8) << lat;
              EXPECT_LE(row, 1.2) << lat;
              // A plain bar holds at the middle.
              if (!bar.trueAt) {
                EXPECT_LT(std::fabs(row - 1), 1.0 / 12) << lat;
              }
            }
          }
        }
      }
    }
  }
}

// Values the worker would refuse are stopped by the form's checks with their
// own wording: nothing is run and no run folder is made.
TEST(KestrowGcToolHostTest, ValuesTheWorkerRefusesAreCaughtByTheFormFirst) {
  meuseOnMap();
  const auto k = [](const std::string& m) { return valueMessage("gc", "k", m); };
  struct Case {
    std::string name, k, message;
  };
  const std::vector<Case> cases = {
      {"k of 1", "1", k(wording("toolkitcore.validation.is_below_the_minimum.8eafa8", {{"x", "1"}, {"lo", "2"}}))},
      {"k of 1001", "1001", k(wording("toolkitcore.validation.is_above_the_maximum.465060", {{"x", "1001"}, {"hi", "1000"}}))},
      {"k not whole", "2.5", k(wording("toolkitcore.validation.expected_a_whole_number.9c895b"))},
      // A word kept in the box is refused quoted.
      {"k not a number", "six", k(wording("toolkitcore.numberlist.is_not_a_number.6a57ac", {{"item", "six"}}))},
      // Past a double's range: still a number, refused by its bound as typed.
      {"k of 1e400", "1e400", k(wording("toolkitcore.validation.is_above_the_maximum.465060", {{"x", "1e400"}, {"hi", "1000"}}))},
      {"k of -1e400", "-1e400", k(wording("toolkitcore.validation.is_below_the_minimum.8eafa8", {{"x", "-1e400"}, {"lo", "2"}}))},
      {"k of 400 nines", std::string(400, '9'),
       k(wording("toolkitcore.validation.is_above_the_maximum.465060",
                 {{"x", std::string(80, '9') + "\u2026"}, {"hi", "1000"}}))},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const Reply filled = gcFilled(c.k);
    // The box keeps what was typed, which the message quotes.
    const Reply* box = withID(nodes(filled), "param:k");
    ASSERT_NE(box, nullptr);
    EXPECT_EQ((*box)["text"], c.k);
    expectRefused(pressRun(filled), c.message);
  }
  // No variable ticked: the form asks for one.
  Reply s = chooseLayerAfresh(send({{"op", "tool"}, {"tool", "gc"}}), "meuse_points");
  expectRefused(pressRun(s), wording("toolkitcore.validation.is_required.05fc07", {{"label", paramLabel("gc", "vars")}}));
  EXPECT_TRUE(runFolders("gc").empty());
}

// Numbers a host writes into a number box as JSON, which no JSON writer
// gives back as written: -0.0 was shown "-0" and said "0"; 1e-400, nearer 0
// than any double, was shown "0" where 1e400 is kept as sent. The box and
// the message say one value: -0 as 0, and 1e-400 kept as sent and refused
// by the bound it passes, as 1e400 is.
TEST(KestrowGcToolHostTest, AHostsNumberIsShownAndSaidAsTheSameValue) {
  meuseOnMap();
  struct Case {
    std::string sent, shown, key;
    std::vector<std::pair<std::string, std::string>> arguments;
  };
  const std::string below = "toolkitcore.validation.is_below_the_minimum.8eafa8";
  const std::vector<Case> cases = {
      {"-0.0", "0", below, {{"x", "0"}, {"lo", "2"}}},
      {"-0", "0", below, {{"x", "0"}, {"lo", "2"}}},
      {"-0e7", "0", below, {{"x", "0"}, {"lo", "2"}}},
      {"1e-400", "1e-400", below, {{"x", "1e-400"}, {"lo", "2"}}},
      {"-1e-400", "-1e-400", below, {{"x", "-1e-400"}, {"lo", "2"}}},
      {"0.5E-330", "0.5E-330", below, {{"x", "0.5E-330"}, {"lo", "2"}}},
      {"1e400", "1e400", "toolkitcore.validation.is_above_the_maximum.465060", {{"x", "1e400"}, {"hi", "1000"}}},
  };
  for (const std::string language : {"en", "zh-Hans"}) {
    for (const Case& c : cases) {
      SCOPED_TRACE(language + " " + c.sent);
      // The form is filled by its English labels, then read in the language.
      send({{"op", "set_language"}, {"lang", "en"}});
      gcFilled();
      send({{"op", "set_language"}, {"lang", language}});
      const std::string box = action(withID(nodes(send({{"op", "state"}})), "param:k"));
      const Reply filled = Reply::parse(
          RunHost::shared().sendText(R"({"op":"act","action":")" + box + R"(","value":)" + c.sent + "}"));
      const Reply* shown = withID(nodes(filled), "param:k");
      ASSERT_NE(shown, nullptr);
      EXPECT_EQ((*shown)["text"], c.shown);
      // The status line holds the check's message under the box's label.
      expectRefused(pressRun(filled), wording(c.key, c.arguments, language));
    }
  }
  send({{"op", "set_language"}, {"lang", "en"}});
  EXPECT_TRUE(runFolders("gc").empty());
}

// A file of points without a coordinate system, written by GDAL from meuse's
// table in the format `driver`, or meuse's table itself as the CSV dialog
// adds it without a system.
struct UnplacedPoints {
  const char* format;
  const char* driver;
  const char* file;
  const char* advice;
  bool namesAPrjFile;
};

// Points without a coordinate system have no longitude and latitude: the
// form says so as soon as their layer is chosen, in the words a run would
// refuse them in, and Run starts nothing. The advice is one the file's
// format can follow: a GeoPackage has no .prj file to put its system in.
class KestrowGcUnplacedPoints : public ::testing::TestWithParam<UnplacedPoints> {};

TEST_P(KestrowGcUnplacedPoints, AreRefusedByTheFormBeforeRunWithAdviceTheirFormatCanFollow) {
  const UnplacedPoints& c = GetParam();
  const std::string meuse = KESTROW_SOURCE_DIR "/examples/data/meuse.csv";
  send({{"op", "new_project"}});
  if (std::string(c.driver) == "CSV") {
    send({{"op", "add_data"}, {"paths", {meuse}}});
    ASSERT_EQ(send({{"op", "add_csv"}, {"path", meuse}, {"x", "x"}, {"y", "y"}, {"crs", ""}}), Reply({{"ok", true}}));
  } else {
    const fs::path file = testFolder("unplaced") / c.file;
    const ProgramRun made = runProgram({"/usr/bin/ogr2ogr", "-q", "-f", c.driver, "-nln", "meuse", "-oo",
                                        "X_POSSIBLE_NAMES=x", "-oo", "Y_POSSIBLE_NAMES=y", "-oo",
                                        "AUTODETECT_TYPE=YES", file.string(), meuse});
    ASSERT_EQ(made.status, 0) << made.out;
    send({{"op", "add_data"}, {"paths", {file.string()}}});
  }
  send({{"op", "add_done"}});
  Reply s = send({{"op", "tool"}, {"tool", "gc"}});
  const Reply* layer = withID(nodes(s), "param:layer");
  act(action(layer), indexOf(layer, "meuse"));
  tick(paramLabel("gc", "vars"), {"zinc"});
  for (const std::string language : {"en", "zh-Hans"}) {
    SCOPED_TRACE(language);
    send({{"op", "set_language"}, {"lang", language}});
    s = send({{"op", "state"}});
    const Reply* missing = withID(nodes(s), "missing");
    ASSERT_NE(missing, nullptr) << nodes(s).dump().substr(0, 800);
    const std::string text = (*missing)["text"];
    // Only a shapefile has a .prj file beside it to name its system in.
    EXPECT_EQ(text.find(".prj") != std::string::npos, c.namesAPrjFile) << text;
    EXPECT_EQ(text, wording("datakit.layerinputs.has_no_coordinate_system_so.654de3",
                            {{"name", "meuse"}, {"advice", wording(c.advice, {}, language)}}, language));
    // It names where the file is added again, by the name the app shows there.
    EXPECT_NE(text.find(wording("morvex.importer.add_data.46fa35", {}, language)), std::string::npos) << text;
    EXPECT_EQ(withID(nodes(s), "run")->value("grey", false), true);
    const Reply pressed = act(action(withID(nodes(s), "run")));
    EXPECT_FALSE(pressed.value("run", false)) << nodes(pressed).dump().substr(0, 800);
  }
  send({{"op", "set_language"}, {"lang", "en"}});
  EXPECT_TRUE(runFolders("gc").empty());
}

INSTANTIATE_TEST_SUITE_P(
    Formats, KestrowGcUnplacedPoints,
    ::testing::Values(
        UnplacedPoints{"CSV", "CSV", "", "datakit.layerinputs.name_its_system_in_the.3b06eb", false},
        UnplacedPoints{"GeoPackage", "GPKG", "meuse.gpkg", "datakit.layerinputs.its_file_holds_its_system.9369f6",
                       false},
        UnplacedPoints{"Shapefile", "ESRI Shapefile", "meuse.shp",
                       "datakit.layerinputs.put_the_prj_file_beside.b60e7b", true},
        UnplacedPoints{"FlatGeobuf", "FlatGeobuf", "meuse.fgb", "datakit.layerinputs.its_file_holds_its_system.9369f6",
                       false}),
    [](const auto& info) { return std::string(info.param.format); });

// A ring of 200 points 800 to 1200 km round a pole, in the pole's plane
// (3031, 3413) or in degrees. "chart_svg" drew the gc maps in the worker's
// degrees, a band cut at ±180° with no bar, where the report's figure of the
// same run drew the ring; in degrees the report drew the band too, with a
// north arrow. The maps of "chart_svg", the chart page and the report's
// figure all show the ring as its pole's plane has it, with a true bar and
// no arrow.
class GcMapsRoundAPole : public ::testing::TestWithParam<RingCase> {};

TEST_P(GcMapsRoundAPole, AreDrawnInThePolesPlaneWithATrueBarAndNoArrow) {
  const PolarRing ring = polarRing(GetParam());
  pointsOnMap(ring.csv, ring.system);
  Reply s = send({{"op", "tool"}, {"tool", "gc"}});
  const Reply* layer = withID(nodes(s), "param:layer");
  act(action(layer), indexOf(layer, ring.name + "_points"));
  tick(paramLabel("gc", "vars"), {"v", "a"});
  const Reply done = runFrom(send({{"op", "state"}}));
  ASSERT_NE(withID(nodes(done), "status")->value("style", ""), "red") << nodes(done).dump().substr(0, 600);
  const nlohmann::json record = checkedRun("gc", done);
  const fs::path chart = runFolders("gc").back() / recordedOutputs(record, "gcmaps")[0]["path"].get<std::string>();
  std::vector<std::string> drawn;
  for (const std::string language : {"en", "zh"})
    drawn.push_back(send({{"op", "chart_svg"}, {"path", chart.string()}, {"lang", language}}).value("svg", ""));
  for (const std::string& svg : reportAndPageMaps("Kestrow-report-GC.docx", "gc/gcmaps", ring)) drawn.push_back(svg);
  ASSERT_EQ(drawn.size(), 4u);
  for (const std::string& svg : drawn) expectTheRingDrawnTrue(svg, ring);
  // A ring in degrees is drawn in a plane the user did not choose, which the
  // caption names; a ring in its own plane is drawn as it is stored.
  const std::string plane = GetParam().plane == "EPSG:3031" ? "WGS 84 / Antarctic Polar Stereographic"
                                                             : "WGS 84 / Arctic Polar Stereographic";
  const bool chosen = ring.system == "EPSG:4326";
  // The caption's lines read top down as one text, wherever they wrap.
  const auto says = [](const std::string& svg, std::string words) {
    static const std::regex text("<text x=\"[-0-9.]+\" y=\"([-0-9.]+)\"[^>]*>([^<]*)</text>");
    std::multimap<double, std::string> lines;
    for (auto m = std::sregex_iterator(svg.begin(), svg.end(), text); m != std::sregex_iterator(); ++m)
      lines.emplace(std::stod((*m)[1]), (*m)[2]);
    std::string all;
    for (const auto& [y, line] : lines) all += line;
    std::erase(all, ' ');
    std::erase(words, ' ');
    return all.find(words) != std::string::npos;
  };
  EXPECT_EQ(says(drawn[0], "The maps are drawn in " + plane + "."), chosen);
  EXPECT_EQ(says(drawn[1], "地图以 " + plane + " 绘制。"), chosen);
  // The report's own caption under the figure names the plane too.
  std::string report = docxText(testFolder("out") / (ring.name + ".docx"));
  report = std::regex_replace(report, std::regex("\\s+"), " ");
  EXPECT_EQ(report.find("Maps of the GC field. The maps are drawn in " + plane + ".") != std::string::npos, chosen)
      << report.substr(0, 2000);
}

// North Carolina's counties shown in a polar plane whose stated area does
// not hold them (3995, 3413 north of 30°N; 3031 south of 60°S): "chart_svg"
// answered "The chart has no polygons to draw." where the plane puts every
// county (cs2cs: 35°N 80°W in 3995 is -6364660, -1122261).
TEST(KestrowGcToolHostTest, CountiesShownInAPolarPlaneBeyondItsAreaAreDrawn) {
  send({{"op", "new_project"}});
  const std::string nc = fileOnMap(fs::path(KESTROW_SOURCE_DIR) / "bridge/data/testdata/nc.gpkg");
  Reply s = send({{"op", "tool"}, {"tool", "gc"}});
  const Reply* layer = withID(nodes(s), "param:layer");
  act(action(layer), indexOf(layer, nc));
  tick(paramLabel("gc", "vars"), {"BIR74", "SID74"});
  const Reply done = runFrom(send({{"op", "state"}}));
  ASSERT_NE(withID(nodes(done), "status")->value("style", ""), "red") << nodes(done).dump().substr(0, 600);
  const nlohmann::json record = checkedRun("gc", done);
  const fs::path chart = runFolders("gc").back() / recordedOutputs(record, "gcmaps")[0]["path"].get<std::string>();
  const auto pathsIn = [&](const char* plane) {
    EXPECT_EQ(send({{"op", "display_crs"}, {"crs", plane}})["ok"], true);
    const Reply drawn = send({{"op", "chart_svg"}, {"path", chart.string()}, {"lang", "en"}});
    EXPECT_FALSE(drawn.contains("error")) << drawn.dump().substr(0, 400);
    const std::string svg = drawn.value("svg", "");
    std::size_t paths = 0;
    for (std::size_t at = svg.find("<path"); at != std::string::npos; at = svg.find("<path", at + 1)) ++paths;
    return paths;
  };
  // Every county drawn in degrees is drawn in each plane.
  const std::size_t inDegrees = pathsIn("EPSG:4326");
  EXPECT_GT(inDegrees, 100u);
  for (const char* plane : {"EPSG:3995", "EPSG:3413", "EPSG:3031"}) {
    SCOPED_TRACE(plane);
    EXPECT_EQ(pathsIn(plane), inDegrees);
  }
}

// Cells of a degree 170° E to 170° W stored as polygons in EPSG:3857 (and,
// alike, in degrees), near the equator and at 60° S: gc's maps drew the
// polygons stored in 3857 as two clusters at the plane's edges under a
// "5000 km" bar, where the same layer in degrees was one piece. Each map,
// through "chart_svg" in both languages, in the layer's own system and in
// degrees, and on the chart page, is one piece with a bar true to the ground.
class GcPolygonsAcrossTheAntimeridian : public ::testing::TestWithParam<PolygonStrip> {};

TEST_P(GcPolygonsAcrossTheAntimeridian, AreDrawnAsOnePiece) {
  const PolygonStrip& c = GetParam();
  const std::string name = polygonStripOnMap(c);
  Reply s = send({{"op", "tool"}, {"tool", "gc"}});
  const Reply* layer = withID(nodes(s), "param:layer");
  act(action(layer), indexOf(layer, name));
  tick(paramLabel("gc", "vars"), {"v", "a"});
  const Reply done = runFrom(send({{"op", "state"}}));
  ASSERT_NE(withID(nodes(done), "status")->value("style", ""), "red") << nodes(done).dump().substr(0, 600);
  const nlohmann::json record = checkedRun("gc", done);
  const fs::path chart = runFolders("gc").back() / recordedOutputs(record, "gcmaps")[0]["path"].get<std::string>();
  expectChartsInOnePieceWithATrueBar({chart}, c.strip.groundKm);
}

INSTANTIATE_TEST_SUITE_P(Strips, GcPolygonsAcrossTheAntimeridian, ::testing::ValuesIn(polygonStrips()),
                         [](const auto& info) { return polygonStripName(info.param); });

INSTANTIATE_TEST_SUITE_P(Rings, GcMapsRoundAPole, ::testing::ValuesIn(ringCases()),
                         [](const auto& info) { return info.param.name; });

}  // namespace
}  // namespace kestrow::host_testing
