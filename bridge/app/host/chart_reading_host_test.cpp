// Runs on data no tutorial was shaped on, their charts drawn through
// "chart_svg" as a host asks for them and read back as a reader sees them:
// opgd on the Boston tracts (longitude and latitude, 92 towns as a factor).
#include <algorithm>
#include <cctype>
#include <charconv>
#include <cstdio>
#include <fstream>
#include <cmath>
#include <map>
#include <optional>
#include <functional>
#include <regex>
#include <set>
#include <sstream>
#include <string_view>
#include <string>
#include <tuple>
#include <random>
#include <utility>
#include <vector>

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>
#include <pugixml.hpp>

#include "app/host/testing_chart_reader_host.h"
#include "app/host/testing_report_host.h"
#include "app/host/testing_tutorial_host.h"
#include "app/host/testing_world_host.h"
#include "charts/svg_ink_testing.h"
#include "charts/chart_palette.h"
#include "core/comparisons.h"

namespace kestrow::host_testing {

// Besides opgd, gos with its prediction figure and lisp, and the tutorials
// of sie, sdo, dsi, opgd and gcf.
void writeHostTools(const fs::path& tools) {
  for (const char* tool : {"gos", "lisp"}) copyProjectTool(tools, tool);
  for (const char* tool : {"sie", "sdo", "dsi", "opgd", "gcf"}) copyProjectTutorial(tools, tool);
}

namespace {

const fs::path kBoston = fs::path(KESTROW_SOURCE_DIR) / "bridge/data/testdata/boston.csv";

// opgd on a layer of the map for y with those factors, through its form and
// the real worker.
void opgdOn(const std::string& layerName, const std::string& yName, const std::vector<std::string>& continuous,
            const std::vector<std::string>& categorical) {
  const std::size_t before = runFolders("opgd").size();
  Reply s = send({{"op", "tool"}, {"tool", "opgd"}});
  const Reply* layer = withID(nodes(s), "param:layer");
  s = act(action(layer), indexOf(layer, layerName));
  const Reply* y = withID(nodes(s), "param:y");
  act(action(y), indexOf(y, yName));
  tick("Continuous factors", continuous);
  if (!categorical.empty()) tick("Categorical factors", categorical);
  const Reply done = runShownTool();
  ASSERT_EQ(runFolders("opgd").size(), before + 1) << nodes(done).dump().substr(0, 600);
}

// opgd on points of the Dutch grid written as `name`.csv (x, y, resp and the
// categorical factors), through the form and the real worker: its run.
fs::path opgdOnGridPoints(const std::string& name, const std::string& csv, const std::vector<std::string>& categorical) {
  const fs::path file = testFolder(name) / (name + ".csv");
  writeFile(file, csv);
  opgdOn(csvOnMap(file, "x", "y", "EPSG:28992"), "resp", {}, categorical);
  return runFolders("opgd").back();
}

// The charts of the newest run of a tool, in both languages.
void expectNewestChartsReadable(const std::string& tool = "opgd", ChartReader reader = ChartReader::asDrawn) {
  for (const std::string lang : {"en", "zh"}) {
    SCOPED_TRACE(lang);
    EXPECT_GT(expectRunChartsReadable(tool, runFolders(tool).back(), lang, reader), 0u);
  }
}

TEST(KestrowChartReadingHostTest, EveryChartOfAnOpgdRunOnTheBostonTractsDrawsWithinA3AndReads) {
  // CMEDV against NOX, RM, DIS, LSTAT and CRIM, with CHAS and the 92 towns
  // as categories, as the report of the fault ran it.
  opgdOn(csvOnMap(kBoston, "LON", "LAT", "EPSG:4267"), "CMEDV", {"NOX", "RM", "DIS", "LSTAT", "CRIM"},
         {"CHAS", "TOWN"});
  // 92 towns: the engine takes over two minutes over these pictures; the
  // keys' test below reads this run's charts as drawn.
  expectNewestChartsReadable("opgd", ChartReader::markupOnly);
}

// Every text of every key of the newest run of `tool` lies inside its page
// as librsvg draws it, in both languages.
void expectNewestKeysInsideTheirPages(const std::string& tool) {
  const fs::path run = runFolders(tool).back();
  const nlohmann::json record = readJSON(run / "run.json");
  std::size_t keys = 0;
  for (const std::string lang : {"en", "zh"}) {
    for (const auto& o : record["outputs"]) {
      if (o["type"] != "chart" || !o.contains("path")) continue;
      const Reply drawn =
          send({{"op", "chart_svg"}, {"path", (run / o["path"].get<std::string>()).string()}, {"lang", lang}});
      const charts::testing::InkReader reader(drawn.value("svg", ""));
      ASSERT_TRUE(reader.ok()) << reader.message();
      for (const charts::testing::DrawnText& t : charts::testing::drawnTexts(reader)) {
        if (charts::testing::groupOf(t.node, "legend").empty()) continue;
        ++keys;
        EXPECT_TRUE(t.ink.within(reader.page(), 0.5))
            << o["id"] << " (" << lang << "): \"" << t.text << "\" " << charts::testing::describe(t.ink)
            << " leaves the page " << charts::testing::describe(reader.page());
      }
    }
  }
  EXPECT_GT(keys, 0u);
}

// The keys of every chart of opgd on the Boston tracts stand inside their
// page as librsvg draws them, in both languages, whatever face stands in for
// the fonts the charts name: the interaction chart's "Enhance, nonlinear"
// reached past its right edge, as its room was measured in Helvetica.
TEST(KestrowChartReadingHostTest, EveryKeyOfAnOpgdRunOnTheBostonTractsStandsInsideItsPageAsDrawn) {
  opgdOn(csvOnMap(kBoston, "LON", "LAT", "EPSG:4267"), "CMEDV", {"NOX", "RM", "DIS", "LSTAT", "CRIM"},
         {"CHAS", "TOWN"});
  expectNewestKeysInsideTheirPages("opgd");
}
// Every chart of an opgd run, every chart kind among them (lines, bars, a
// histogram, heat maps, a risk-mean map and the multi-panel feature figure),
// on real data in both languages: the Boston tracts with their 92 towns named
// as they are, named long and alike but for the middle, and named in
// Chinese; the Columbus neighbourhoods and the North Carolina counties as
// polygons. Every text and key lies inside the page and no text lies over
// another, axis titles beside their tick labels.
TEST(KestrowChartReadingHostTest, EveryChartKindOnRealDataWithLongAndChineseNamesReads) {
  const fs::path data = fs::path(KESTROW_SOURCE_DIR) / "bridge/data/testdata";
  // The Boston tracts with the town's name (the first column) made by `name` from the town's number.
  const auto renamed = [&](const std::string& what, const std::function<std::string(const std::string&, int)>& name) {
    const std::vector<std::string> rows = lines(readText(data / "boston.csv"));
    std::string out = rows[0] + "\n";
    for (std::size_t i = 1; i < rows.size(); ++i) {
      if (rows[i].empty()) continue;
      const std::size_t close = rows[i].find("\",");
      const std::size_t comma = rows[i].find(',', close + 2);
      const std::string town = rows[i].substr(1, close - 1);
      const int number = std::stoi(rows[i].substr(close + 2, comma - close - 2));
      out += "\"" + name(town, number) + "\"" + rows[i].substr(close + 1) + "\n";
    }
    const fs::path file = testFolder("towns") / ("boston_" + what + ".csv");
    writeFile(file, out);
    return file;
  };
  const char* digits[] = {"零", "一", "二", "三", "四", "五", "六", "七", "八", "九"};
  // The Boston runs' 92 towns take the engine minutes to measure mark by
  // mark: their pictures are read in their markup, and their keys as drawn
  // by the test above.
  struct Case {
    std::string what;
    std::function<std::string()> layer;
    std::string y;
    std::vector<std::string> continuous, categorical;
    ChartReader reader = ChartReader::markupOnly;
  };
  const std::vector<Case> cases = {
      {"Boston towns", [&] { return csvOnMap(data / "boston.csv", "LON", "LAT", "EPSG:4267"); }, "CMEDV",
       {"NOX", "RM"}, {"TOWN"}},
      {"long town names",
       [&] {
         return csvOnMap(renamed("long", [](const std::string& town, int) {
                           return "Town of " + town + " in the Boston metropolitan area, census tracts of 1970";
                         }),
                         "LON", "LAT", "EPSG:4267");
       },
       "CMEDV", {"LSTAT"}, {"TOWN", "CHAS"}},
      {"Chinese town names",
       [&] {
         return csvOnMap(renamed("chinese", [&](const std::string&, int k) {
                           return std::string("马萨诸塞州波士顿大都市区人口普查第") + digits[k / 10] + digits[k % 10] +
                                  "号镇区";
                         }),
                         "LON", "LAT", "EPSG:4267");
       },
       "CMEDV", {"RM"}, {"TOWN"}},
      {"Columbus", [&] { return fileOnMap(data / "columbus.gpkg"); }, "CRIME", {"HOVAL", "INC", "DISCBD"}, {},
       ChartReader::asDrawn},
      {"North Carolina", [&] { return fileOnMap(data / "nc.gpkg"); }, "SID74", {"BIR74", "NWBIR74"}, {},
       ChartReader::asDrawn},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    opgdOn(c.layer(), c.y, c.continuous, c.categorical);
    expectNewestChartsReadable("opgd", c.reader);
  }
  // Every mark of their charts and figures answers its tip.
  EXPECT_GT(expectMarksHover({}), 0u);
}

// sie's and lisp's figures (bars, lines, points with error bars, boxes and
// maps) on the Boston tracts, in both languages: their 506 marks a map take
// the engine minutes to measure one by one, so the figures are read in their
// markup and their keys as drawn; every mark answers its tip.
void expectToolFiguresOnTheBostonTractsRead(const std::string& tool, const std::string& list,
                                            const std::vector<std::string>& ticked) {
  const fs::path data = fs::path(KESTROW_SOURCE_DIR) / "bridge/data/testdata";
  const std::string tracts = csvOnMap(data / "boston.csv", "LON", "LAT", "EPSG:4267");
  const std::size_t before = runFolders(tool).size();
  toolFormOn(tool, tracts, "CMEDV");
  const nlohmann::json manifest = readJSON(fs::path(KESTROW_SOURCE_DIR) / "tools" / tool / "tool.json");
  for (const auto& p : manifest["params"]) {
    if (p["id"] == list) tick(wording(p["label"]["id"]), ticked);
  }
  const Reply done = runShownTool();
  ASSERT_EQ(runFolders(tool).size(), before + 1) << nodes(done).dump().substr(0, 600);
  expectNewestChartsReadable(tool, ChartReader::markupOnly);
  expectNewestKeysInsideTheirPages(tool);
  EXPECT_GT(expectMarksHover({}), 0u);
}

TEST(KestrowChartReadingHostTest, EveryFigureOfASieRunOnTheBostonTractsReads) {
  expectToolFiguresOnTheBostonTractsRead("sie", "pred", {"RM", "LSTAT"});
}

TEST(KestrowChartReadingHostTest, EveryFigureOfALispRunOnTheBostonTractsReads) {
  expectToolFiguresOnTheBostonTractsRead("lisp", "x", {"RM", "LSTAT", "DIS"});
}

// Adds the Columbus neighbourhoods and runs opgd on their crime rate.
void opgdOnColumbus() {
  const fs::path columbus = fs::path(KESTROW_SOURCE_DIR) / "bridge/data/testdata/columbus.gpkg";
  send({{"op", "add_data"}, {"paths", {columbus.string()}}});
  const Reply s = send({{"op", "add_done"}});
  std::string name;
  for (const Reply& layer : s["layers"]) {
    if (layer.value("selected", false)) name = layer.value("name", "");
  }
  ASSERT_FALSE(name.empty()) << s["layers"].dump();
  opgdOn(name, "CRIME", {"HOVAL", "INC", "DISCBD"}, {});
}

// The Columbus neighbourhoods: polygons in a system without a name, their
// risk-mean maps drawn from rings.
TEST(KestrowChartReadingHostTest, EveryChartOfAnOpgdRunOnTheColumbusPolygonsReads) {
  ASSERT_NO_FATAL_FAILURE(opgdOnColumbus());
  expectNewestChartsReadable();
}

// Every tip of the newest interaction chart says its pair lies within
// chance, or adds nothing where its gain prints as zero, in both languages,
// beside q12's p and the gain's chance level and p that the colour is
// judged by.
void expectEveryPairTipWithinChance(std::size_t pairs) {
  struct Said {
    std::string language, key, pale, nothing, gainChance, gainP;
  };
  for (const Said& w : {Said{"en", "Interaction", "Within chance", "Adds nothing", "Gain by chance alone", "p of the gain"},
                        Said{"zh-Hans", "交互类型", "偶然水平以内", "无超出其因子的交互", "增量中仅由偶然给出的部分",
                             "增量的 p 值"}}) {
    SCOPED_TRACE(w.language);
    send({{"op", "set_language"}, {"lang", w.language}});
    std::size_t tips = 0;
    expectMarksHover({w.language == "en" ? "Interaction detector" : "交互探测"},
                     [&](const std::string&, const std::string& tip) {
                       ++tips;
                       EXPECT_TRUE(tip.find("\n" + w.key + joinIn(w.language) + w.pale + "\n") != std::string::npos ||
                                   tip.find("\n" + w.key + joinIn(w.language) + w.nothing + "\n") != std::string::npos)
                           << tip;
                       EXPECT_NE(tip.find("\n" + w.gainChance + joinIn(w.language)), std::string::npos) << tip;
                       EXPECT_NE(tip.find("\n" + w.gainP + joinIn(w.language)), std::string::npos) << tip;
                       EXPECT_NE(tip.find("p"), std::string::npos) << tip;
                     });
    EXPECT_EQ(tips, pairs);
  }
}

// Pure noise: a factor of two levels, a uniform one of six classes and one
// of 48 levels, each drawn apart from a uniform response on 200 points. The
// overlay's cells alone raise their pairs' q12 to "Enhance, nonlinear": no
// pair is coloured by its type or labelled, so every tip of the interaction
// chart says its pair lies within chance, in both languages, beside the q
// chance gives its cells and q12's p; the table keeps the types.
TEST(KestrowChartReadingHostTest, PairsOfPureNoiseAreDrawnWithinChanceAndNoneIsLabelled) {
  std::mt19937_64 draw(164);
  std::string csv = "x,y,resp,two,six,many\n";
  for (int i = 0; i < 200; ++i) {
    csv += std::to_string(181000 + 13 * (i * 37 % 200)) + "," + std::to_string(333000 + 11 * (i * 53 % 200)) + "," +
           std::to_string(static_cast<double>(draw() % 100000) / 1000.0) + ",b" + std::to_string(draw() % 2) + ",s" +
           std::to_string(draw() % 6) + ",m" + std::to_string(i < 48 ? i : static_cast<int>(draw() % 48)) + "\n";
  }
  const fs::path file = testFolder("noise") / "noise.csv";
  writeFile(file, csv);
  opgdOn(csvOnMap(file, "x", "y", "EPSG:28992"), "resp", {}, {"two", "six", "many"});
  expectEveryPairTipWithinChance(3);
  const fs::path run = runFolders("opgd").back();
  const NamedRows pairs = namedRows(run / "outputs/interaction.csv");
  ASSERT_EQ(pairs.size(), 3u);
  EXPECT_TRUE(std::any_of(pairs.begin(), pairs.end(),
                          [](const auto& row) { return row.at("interaction") == "Enhance, nonlinear"; }));
  for (const auto& row : pairs) {
    EXPECT_FALSE(std::stod(row.at("p12")) < 0.05 && std::stod(row.at("qv12")) > std::stod(row.at("chance12")))
        << row.at("var1") << " " << row.at("var2");
  }
  const std::string chart = readText(run / "outputs/interactionplot.json");
  EXPECT_EQ(chart.find("\"annotations\""), std::string::npos);
  // The pale key stands whole beside the types' in both languages.
  expectNewestChartsReadable();
}

// 26 factors of noise beside one real one (325 pairs, most marked Y by the
// F ratio alone): chart_svg of the ecological chart failed with "The figure
// is too small for its contents." in both languages, its caption naming
// every such pair. Each chart of the run draws, with 26 factors and with 40.
TEST(KestrowChartReadingHostTest, TheChartsOfARunWithManyFactorsDraw) {
  for (const int factors : {26, 40}) {
    SCOPED_TRACE(factors);
    std::mt19937_64 draw(16408 + factors);
    std::string csv = "x,y,resp,a";
    std::vector<std::string> names = {"a"};
    for (int k = 1; k < factors; ++k) {
      names.push_back("z" + std::to_string(k));
      csv += "," + names.back();
    }
    csv += "\n";
    for (int i = 0; i < 120; ++i) {
      const int a = static_cast<int>(draw() % 3);
      csv += std::to_string(181000 + 13 * (i * 37 % 120)) + "," + std::to_string(333000 + 11 * (i * 53 % 120)) + "," +
             std::to_string(a + static_cast<double>(draw() % 100000) / 50000.0) + ",a" + std::to_string(a);
      for (int k = 1; k < factors; ++k) csv += ",b" + std::to_string(draw() % 2);
      csv += "\n";
    }
    const fs::path file = testFolder("many" + std::to_string(factors)) / ("many" + std::to_string(factors) + ".csv");
    writeFile(file, csv);
    opgdOn(csvOnMap(file, "x", "y", "EPSG:28992"), "resp", {}, names);
    const fs::path run = runFolders("opgd").back();
    for (const char* id : {"ecologicalplot", "feature"}) {
      const auto chart = recordedOutputs(readJSON(run / "run.json"), id);
      ASSERT_EQ(chart.size(), 1u) << id;
      for (const std::string lang : {"en", "zh"}) {
        const Reply drawn =
            send({{"op", "chart_svg"}, {"path", (run / chart[0]["path"].get<std::string>()).string()}, {"lang", lang}});
        EXPECT_TRUE(drawn.contains("svg")) << id << " " << lang << " " << drawn.dump().substr(0, 300);
      }
    }
  }
}

// Two real factors beside one of noise: the GD ratio of a noise factor's
// q (near 0) to a real one's is in the thousands, and its tile took the
// ramp's strongest colour, a finding drawn where the numbers hold none. As
// librsvg draws the ecological chart, in both languages, the tiles of pairs
// holding the noise factor are grey, and the key says why; the pair of two
// findings keeps its ramp colour.
TEST(KestrowChartReadingHostTest, APairWithANoiseFactorIsDrawnAsNoFindingInTheEcologicalChart) {
  std::mt19937_64 draw(16401);
  std::string csv = "x,y,resp,a,b,z\n";
  for (int i = 0; i < 150; ++i) {
    const int a = static_cast<int>(draw() % 3), b = static_cast<int>(draw() % 4);
    csv += std::to_string(181000 + 13 * (i * 37 % 150)) + "," + std::to_string(333000 + 11 * (i * 53 % 150)) + "," +
           std::to_string(3 * a + 1.5 * b + static_cast<double>(draw() % 100000) / 50000.0) + ",a" +
           std::to_string(a) + ",b" + std::to_string(b) + ",z" + std::to_string(draw() % 2) + "\n";
  }
  const fs::path run = opgdOnGridPoints("eco-noise", csv, {"a", "b", "z"});
  const NamedRows pairs = namedRows(run / "outputs/interaction.csv");
  ASSERT_EQ(pairs.size(), 3u);
  const auto eco = recordedOutputs(readJSON(run / "run.json"), "ecologicalplot");
  ASSERT_EQ(eco.size(), 1u);
  // The repro's claim first: the ratios beside the noise factor lie far
  // above that of the two findings, the largest at the ramp's top.
  const nlohmann::json spec = readJSON(run / eco[0]["path"].get<std::string>());
  const auto& ratio = spec.at("data").at("columns").at(2);
  ASSERT_EQ(ratio.at("name"), "F");
  ASSERT_GT(ratio.at("numbers").at(1).get<double>(), 5 * ratio.at("numbers").at(0).get<double>());
  ASSERT_GT(ratio.at("numbers").at(2).get<double>(), 5 * ratio.at("numbers").at(0).get<double>());
  struct Said {
    std::string lang, key;
  };
  for (const Said& w : {Said{"en", "n/a"}, Said{"zh", "不适用"}}) {
    SCOPED_TRACE(w.lang);
    const Reply drawn =
        send({{"op", "chart_svg"}, {"path", (run / eco[0]["path"].get<std::string>()).string()}, {"lang", w.lang}});
    const std::string svg = drawn.value("svg", "");
    ASSERT_FALSE(svg.empty()) << drawn.dump().substr(0, 300);
    writeFile(testFolder("eco-noise") / ("ecological-" + w.lang + ".svg"), svg);
    const charts::testing::InkReader reader(svg);
    ASSERT_TRUE(reader.ok()) << reader.message();
    std::vector<std::string> fills;
    for (const pugi::xpath_node n : reader.document().select_nodes("//g[starts-with(@id,'marks')]/rect"))
      fills.push_back(reader.colour(n.node()));
    // Rows in the pairs' order: a ∩ b, a ∩ z, b ∩ z.
    ASSERT_EQ(fills.size(), 3u);
    EXPECT_FALSE(charts::testing::grey(fills[0])) << fills[0];
    EXPECT_TRUE(charts::testing::grey(fills[1])) << fills[1];
    EXPECT_TRUE(charts::testing::grey(fills[2])) << fills[2];
    bool keyed = false;
    for (const charts::testing::DrawnText& t : charts::testing::drawnTexts(reader)) {
      if (t.text.find(w.key.substr(0, 12)) == std::string::npos) continue;
      keyed = true;
      EXPECT_TRUE(t.ink.within(reader.page(), 0.5)) << t.text << " " << charts::testing::describe(t.ink);
    }
    EXPECT_TRUE(keyed) << "the key says why the grey tiles are grey";
    EXPECT_EQ(charts::testing::textsOverlapping(reader, 0.5), std::vector<std::string>{});
  }
}

// Three factors that each set the response, alike but for a few rows: every
// q is significant, their F ratios lie within a hair of 1, below the
// threshold and marked N, and the ecological chart spread them over its
// whole ramp, the darkest red on a pair marked N. A factor of noise beside
// them gives a risk triangle of means no test tells apart, drawn in the
// ramp's colours as if the least unlikely stood out. As librsvg draws them,
// in both languages, every such tile is grey, no ramp is drawn (its title
// nowhere on the page), and the caption says none stands out.
TEST(KestrowChartReadingHostTest, AChartWhoseTestsFindNothingDrawsNoRampAndNoColour) {
  std::mt19937_64 draw(16409);
  std::string csv = "x,y,resp,ka,kb,kc,zn\n";
  for (int i = 0; i < 300; ++i) {
    const int a = static_cast<int>(draw() % 3);
    const int b = i % 50 == 7 ? (a + 1) % 3 : a, c = i % 50 == 23 ? (a + 2) % 3 : a;
    csv += std::to_string(181000 + 13 * (i * 37 % 300)) + "," + std::to_string(333000 + 11 * (i * 53 % 300)) + "," +
           std::to_string(a + static_cast<double>(draw() % 100000) / 25000.0) + ",a" + std::to_string(a) + ",b" +
           std::to_string(b) + ",c" + std::to_string(c) + ",z" + std::to_string(draw() % 3) + "\n";
  }
  const fs::path run = opgdOnGridPoints("eco-alike", csv, {"ka", "kb", "kc", "zn"});
  // The repro's claim first: the three pairs of ka, kb and kc are N, each
  // of their factors significant.
  const NamedRows factors = namedRows(run / "outputs/factor.csv");
  ASSERT_EQ(factors.size(), 4u);
  for (std::size_t f = 0; f < 3; ++f) ASSERT_LT(std::stod(factors[f].at("sig")), 0.05) << factors[f].at("variable");
  const NamedRows eco = namedRows(run / "outputs/ecological.csv");
  ASSERT_EQ(eco.size(), 6u);
  for (const std::size_t k : {0u, 1u, 3u}) ASSERT_EQ(eco[k].at("gd_eco"), "N") << k;
  std::size_t noise = 0;
  for (const auto& r : namedRows(run / "outputs/risk.csv")) {
    if (r.at("variable") != "zn") continue;
    ++noise;
    ASSERT_GE(std::stod(r.at("sig")), 0.05) << r.at("itv1") << " " << r.at("itv2");
  }
  ASSERT_EQ(noise, 3u);
  struct Drawn {
    std::string id, title, none;
  };
  for (const std::string lang : {"en", "zh"}) {
    SCOPED_TRACE(lang);
    const bool en = lang == "en";
    for (const Drawn& d : {Drawn{"ecologicalplot", "F", en ? "No pair stands out" : "没有突出的组合"},
                           Drawn{"riskplot_4", "\u2212log10 p", en ? "No two strata stand out" : "没有突出的层对"}}) {
      SCOPED_TRACE(d.id);
      const auto chart = recordedOutputs(readJSON(run / "run.json"), d.id);
      ASSERT_EQ(chart.size(), 1u);
      const fs::path spec = run / chart[0]["path"].get<std::string>();
      EXPECT_NE(readJSON(spec).at("caption").at(lang).get<std::string>().find(d.none), std::string::npos);
      const Reply drawn = send({{"op", "chart_svg"}, {"path", spec.string()}, {"lang", lang}});
      const std::string svg = drawn.value("svg", "");
      ASSERT_FALSE(svg.empty()) << drawn.dump().substr(0, 300);
      writeFile(testFolder("eco-alike") / (d.id + "-" + lang + ".svg"), svg);
      const charts::testing::InkReader reader(svg);
      ASSERT_TRUE(reader.ok()) << reader.message();
      std::size_t tiles = 0;
      for (const pugi::xpath_node n : reader.document().select_nodes("//g[starts-with(@id,'marks')]/rect")) {
        ++tiles;
        EXPECT_TRUE(charts::testing::grey(reader.colour(n.node()))) << tiles << " " << reader.colour(n.node());
      }
      EXPECT_GT(tiles, 0u);
      for (const charts::testing::DrawnText& t : charts::testing::drawnTexts(reader))
        EXPECT_NE(t.text, d.title) << "a ramp is keyed where no tile takes its colour";
      EXPECT_EQ(charts::testing::textsOverlapping(reader, 0.5), std::vector<std::string>{});
    }
  }
}

std::string featureCaption(const fs::path& run, const char* language = "en") {
  const auto feature = recordedOutputs(readJSON(run / "run.json"), "feature");
  if (feature.size() != 1) return {};
  return readJSON(run / feature[0]["path"].get<std::string>()).at("caption").at(language).get<std::string>();
}

// The report's paragraphs, as its DOCX holds them.
ReportRead opgdReport(const std::string& name) {
  const fs::path out = testFolder(name) / "opgd.docx";
  return readReport(send({{"op", "state"}}), "Kestrow-report-OPGD.docx", out);
}

// The Boston tracts, CMEDV against LSTAT, RM and NOX with the towns as a
// category: every pair stands out. q leaves out the cells of a pair that
// hold a single row, so the pairs' q12 rest on different rows, and the
// report says they cannot be ranked against each other. The feature figure
// and the interaction chart said "the largest such is LSTAT ∩ TOWN" beside
// it (and once "is labelled", of a label the small panel left out). Both
// now say, in both languages, what the report says: the pairs' rows, that
// they cannot be ranked, and the ones standing out by their own tests; and
// no label draws one out.
TEST(KestrowChartReadingHostTest, TheFeatureFiguresCaptionSaysOnlyWhatItsInteractionPanelShows) {
  opgdOn(csvOnMap(kBoston, "LON", "LAT", "EPSG:4267"), "CMEDV", {"LSTAT", "RM", "NOX"}, {"TOWN"});
  const fs::path run = runFolders("opgd").back();
  const NamedRows pairs = namedRows(run / "outputs/interaction.csv");
  ASSERT_EQ(pairs.size(), 6u);
  long fewest = -1, most = -1;
  for (const auto& pair : pairs) {
    const long rows = std::stol(pair.at("n12"));
    fewest = fewest < 0 ? rows : std::min(fewest, rows);
    most = std::max(most, rows);
  }
  ASSERT_LT(fewest, most);
  const std::string span = std::to_string(fewest) + " to " + std::to_string(most);
  std::string report;
  for (const auto& p : opgdReport("unranked-pairs").paragraphs) report += p + "\n";
  std::smatch m;
  ASSERT_TRUE(std::regex_search(report, m, std::regex("rest on " + span + " rows, .*and cannot be ranked against each "
                                                      "other; (\\d+) of them stands? out")))
      << report;
  const std::string standing = m[1].str();
  const nlohmann::json record = readJSON(run / "run.json");
  for (const char* id : {"feature", "interactionplot"}) {
    SCOPED_TRACE(id);
    const auto output = recordedOutputs(record, id);
    ASSERT_EQ(output.size(), 1u);
    const fs::path file = run / output[0]["path"].get<std::string>();
    const nlohmann::json chart = readJSON(file);
    const std::string en = chart.at("caption").at("en"), zh = chart.at("caption").at("zh");
    EXPECT_EQ(en.find("the largest such"), std::string::npos) << en;
    EXPECT_EQ(zh.find("其中最大的是"), std::string::npos) << zh;
    EXPECT_NE(en.find("the pairs' q(X1\u2229X2) rest on " + span +
                      " rows and cannot be ranked against each other; " + standing + " of the 6 stand out: "),
              std::string::npos)
        << en;
    EXPECT_NE(zh.find("各组合的 q(X1\u2229X2) 基于 " + std::to_string(fewest) + " 至 " + std::to_string(most) +
                      " 行，不能相互排序；6 个组合中有 " + standing + " 个突出："),
              std::string::npos)
        << zh;
    // No q12 is drawn out as the largest's label.
    EXPECT_FALSE(chart.contains("annotations"));
    if (chart.contains("panels"))
      for (const auto& panel : chart.at("panels"))
        if (panel.value("id", "") == "opgd-interaction") {
          EXPECT_FALSE(panel.contains("annotations"));
        }
  }
}

// The Boston tracts, CMEDV against NOX, RM, DIS, LSTAT and CRIM with CHAS and
// the towns: q leaves out the towns' single-row strata, so the factors' q
// rest on different rows and cannot be ranked, as the report says; it names
// each factor significant and beyond the q chance gives its strata on its own
// rows. The feature figure said "No factor stands out" beside it. Not ranked
// is not none standing out: the figure names the factors the report names,
// with the same rows, in both languages.
TEST(KestrowChartReadingHostTest, FactorsOnDifferentRowsThatStandOutAloneAreNamedByTheFigureAsByTheReport) {
  opgdOn(csvOnMap(kBoston, "LON", "LAT", "EPSG:4267"), "CMEDV", {"NOX", "RM", "DIS", "LSTAT", "CRIM"},
         {"CHAS", "TOWN"});
  const fs::path run = runFolders("opgd").back();
  std::string report;
  for (const auto& p : opgdReport("unranked-factors").paragraphs) report += p + "\n";
  ASSERT_NE(report.find("The q values of the 7 factors rest on "), std::string::npos) << report;
  std::smatch m;
  ASSERT_TRUE(std::regex_search(report, m, std::regex("on its own rows, its p taken times the 7 factors: ([^\\n]*)\\.")))
      << report;
  const std::string list = m[1].str();
  std::vector<std::pair<std::string, std::string>> alone;  // name, rows
  const std::regex one("(\\w+) \\(q = [0-9.]+, p \u00d7 7 [<=] [0-9.]+, (\\d+) rows\\)");
  for (auto it = std::sregex_iterator(list.begin(), list.end(), one); it != std::sregex_iterator(); ++it)
    alone.emplace_back((*it)[1].str(), (*it)[2].str());
  ASSERT_GT(alone.size(), 1u) << list;
  const std::string en = featureCaption(run);
  const auto feature = recordedOutputs(readJSON(run / "run.json"), "feature");
  ASSERT_EQ(feature.size(), 1u);
  const std::string zh = readJSON(run / feature[0]["path"].get<std::string>()).at("caption").at("zh");
  EXPECT_EQ(en.find("No factor stands out"), std::string::npos) << en;
  EXPECT_EQ(zh.find("没有突出的因子"), std::string::npos) << zh;
  const std::string count = std::to_string(alone.size());
  EXPECT_NE(en.find("cannot be ranked against each other; the panels of one factor show the first given, "),
            std::string::npos)
      << en;
  EXPECT_NE(en.find(count + " of the 7 factors are each significant and beyond the q that chance alone gives its "
                            "strata on its own rows: "),
            std::string::npos)
      << en;
  EXPECT_NE(zh.find("7 个因子中有 " + count + " 个各自在其自身的行上显著且超出其层仅由偶然给出的 q："), std::string::npos)
      << zh;
  for (const auto& [name, rows] : alone) {
    EXPECT_TRUE(std::regex_search(en, std::regex(name + " \\(q = [0-9.]+, " + rows + " rows\\)"))) << name << ": " << en;
    EXPECT_NE(zh.find(name + "（q = "), std::string::npos) << zh;
    EXPECT_NE(zh.find("，" + rows + " 行）"), std::string::npos) << zh;
  }
}

// The same run's report: all six pairs stand out, and the table of
// interactions, cut to its first five, dropped LSTAT ∩ TOWN, the second
// largest, while the text counted six. Every pair the text counts as
// standing out is a row of the table, in both of its formats.
TEST(KestrowChartReadingHostTest, EveryPairTheReportCountsAsStandingOutIsInItsTable) {
  opgdOn(csvOnMap(kBoston, "LON", "LAT", "EPSG:4267"), "CMEDV", {"LSTAT", "RM", "NOX"}, {"TOWN"});
  const NamedRows pairs = namedRows(runFolders("opgd").back() / "outputs/interaction.csv");
  ASSERT_EQ(pairs.size(), 6u);
  for (const std::string& text : reportTexts("opgd")) {
    // The report as read, its lines and indents as single spaces.
    std::string flat;
    for (char ch : text)
      if (!std::isspace(static_cast<unsigned char>(ch)) || (!flat.empty() && flat.back() != ' '))
        flat += std::isspace(static_cast<unsigned char>(ch)) ? ' ' : ch;
    const std::size_t interpretation = flat.find("Interpretation");
    ASSERT_NE(interpretation, std::string::npos) << flat;
    const std::size_t table = flat.rfind("q(X1\u2229X2)", flat.find("Type", flat.find("Factor 1")));
    ASSERT_NE(table, std::string::npos) << flat;
    const std::string rows = flat.substr(table, interpretation - table);
    const std::string text_part = flat.substr(interpretation);
    std::smatch m;
    ASSERT_TRUE(std::regex_search(text_part, m, std::regex("(\\d+) of them stand out"))) << text_part;
    std::size_t named = 0;
    for (const auto& pair : pairs) {
      const std::string name = pair.at("var1") + " \u2229 " + pair.at("var2") + " (q = ";
      if (text_part.find(name) == std::string::npos) continue;
      ++named;
      EXPECT_NE(rows.find(" " + pair.at("var1") + " " + pair.at("var2") + " "), std::string::npos)
          << name << " is counted by the text but not in the table: " << rows;
    }
    EXPECT_EQ(std::to_string(named), m[1].str()) << text_part;
  }
}

// A factor of noise beside one that sets the response: their overlay's q12
// passes its own test on the real factor's strength alone, and its cells
// take it past the q chance gives them, so the old rule drew the pair
// "Enhance, nonlinear" like a planted interaction. What it adds to the real
// factor is within what its extra cells add by chance: it is drawn within
// chance in both languages and named by no sentence of the report.
TEST(KestrowChartReadingHostTest, ANoiseFactorBesideARealOneIsNoInteraction) {
  std::mt19937_64 draw(1641);
  std::string csv = "x,y,resp,real,noise,two\n";
  for (int i = 0; i < 200; ++i) {
    const int real = static_cast<int>(draw() % 3);
    csv += std::to_string(181000 + 13 * (i * 37 % 200)) + "," + std::to_string(333000 + 11 * (i * 53 % 200)) + "," +
           std::to_string(10.0 * real + static_cast<double>(draw() % 100000) / 10000.0) + ",r" + std::to_string(real) +
           ",n" + std::to_string(draw() % 6) + ",t" + std::to_string(draw() % 2) + "\n";
  }
  const fs::path run = opgdOnGridPoints("beside", csv, {"real", "noise", "two"});
  const NamedRows pairs = namedRows(run / "outputs/interaction.csv");
  ASSERT_EQ(pairs.size(), 3u);
  const auto& beside = pairs[0];
  ASSERT_EQ(beside.at("var1"), "real");
  ASSERT_EQ(beside.at("var2"), "noise");
  // q12 alone would pass: significant and beyond the q of its cells' chance.
  ASSERT_LT(std::stod(beside.at("p12")), 0.05);
  ASSERT_GT(std::stod(beside.at("qv12")), std::stod(beside.at("chance12")));
  // Its gain over the real factor is not.
  EXPECT_FALSE(std::stod(beside.at("gain_p12")) < 0.05 &&
               std::stod(beside.at("gain12")) > std::stod(beside.at("gain_chance12")));
  expectEveryPairTipWithinChance(3);
  EXPECT_EQ(readText(run / "outputs/interactionplot.json").find("\"annotations\""), std::string::npos);
}

// A six-level factor that sets the response and the same factor relabelled:
// their q are bit-identical, both stand out, and the report names both. The
// feature figure's caption named the first alone as "the factor that stands
// out"; it names both, in both languages.
TEST(KestrowChartReadingHostTest, TheFeatureFiguresCaptionNamesEveryFactorWhoseQPrintsAlike) {
  std::mt19937_64 draw(1643);
  std::string csv = "x,y,resp,kt,kt2,noise\n";
  for (int i = 0; i < 600; ++i) {
    const int kt = static_cast<int>(draw() % 6);
    csv += std::to_string(181000 + 13 * (i * 37 % 600)) + "," + std::to_string(333000 + 11 * (i * 53 % 600)) + "," +
           std::to_string(2.0 * kt + static_cast<double>(draw() % 100000) / 10000.0) + ",k" + std::to_string(kt) +
           ",r" + std::to_string(5 - kt) + ",n" + std::to_string(draw() % 4) + "\n";
  }
  const fs::path file = testFolder("alike") / "alike.csv";
  writeFile(file, csv);
  opgdOn(csvOnMap(file, "x", "y", "EPSG:28992"), "resp", {}, {"kt", "kt2", "noise"});
  const fs::path run = runFolders("opgd").back();
  const NamedRows factors = namedRows(run / "outputs/factor.csv");
  ASSERT_EQ(factors.size(), 3u);
  ASSERT_EQ(factors[0].at("qv"), factors[1].at("qv"));
  const nlohmann::json record = readJSON(run / "run.json");
  const auto feature = recordedOutputs(record, "feature");
  ASSERT_EQ(feature.size(), 1u);
  const nlohmann::json figure = readJSON(run / feature[0]["path"].get<std::string>());
  const std::string en = figure.at("caption").at("en"), zh = figure.at("caption").at("zh");
  EXPECT_EQ(en.find("Factor that stands out: kt ("), std::string::npos) << en;
  EXPECT_NE(en.find("Factors that stand out alike: kt (q = "), std::string::npos) << en;
  EXPECT_NE(en.find(") and kt2 (q = "), std::string::npos) << en;
  EXPECT_NE(zh.find("\u540c\u6837\u7a81\u51fa\u7684\u56e0\u5b50\uff1akt\uff08q = "), std::string::npos) << zh;
  EXPECT_NE(zh.find("\uff09\u3001kt2\uff08q = "), std::string::npos) << zh;
  EXPECT_EQ(en.find("noise ("), std::string::npos) << en;
}

constexpr double kWeakEffect = 0.2;

std::string morvex_fixed3(double v) {
  char buf[32];
  std::snprintf(buf, sizeof buf, "%.3f", v);
  return buf;
}

// The feature figure's panel of q as drawn: its factors, left to right.
std::vector<std::string> factorPanelOrder(const fs::path& run) {
  const auto feature = recordedOutputs(readJSON(run / "run.json"), "feature");
  EXPECT_EQ(feature.size(), 1u);
  if (feature.size() != 1) return {};
  const nlohmann::json figure = readJSON(run / feature[0]["path"].get<std::string>());
  for (const nlohmann::json& panel : figure.at("panels"))
    if (panel.value("id", "") == "opgd-factor") return panel.at("x").at("order").get<std::vector<std::string>>();
  ADD_FAILURE() << "no factor panel";
  return {};
}

// A weak factor among four on 2,000 points: its p taken alone is below 0.05,
// times the four compared it is not. The sentence on the largest q says it
// is not significant; the count of significant factors said "1 of 4"
// beside it. The count now says both, and agrees with the test.
// A factor of two levels that shifts the response by kWeakEffect beside
// three of noise, on 2,000 points, through the form.
void weakFactorRun(const std::string& name) {
  std::mt19937_64 draw(16452);
  std::normal_distribution<double> noise(0.0, 1.0);
  std::string csv = "x,y,v,a,b,c,d\n";
  for (int i = 0; i < 2000; ++i) {
    const int a = static_cast<int>(draw() % 2);
    csv += std::to_string(181000 + 13 * (i * 37 % 2000)) + "," + std::to_string(333000 + 11 * (i * 53 % 2000)) + "," +
           std::to_string(kWeakEffect * a + noise(draw)) + ",a" + std::to_string(a) + ",b" + std::to_string(draw() % 3) +
           ",c" + std::to_string(draw() % 4) + ",d" + std::to_string(draw() % 2) + "\n";
  }
  const fs::path file = testFolder(name) / "weak.csv";
  writeFile(file, csv);
  opgdOn(csvOnMap(file, "x", "y", "EPSG:28992"), "v", {}, {"a", "b", "c", "d"});
}

TEST(KestrowChartReadingHostTest, TheCountOfSignificantFactorsAgreesWithTheTestOfTheLargest) {
  weakFactorRun("counted");
  const NamedRows factors = namedRows(runFolders("opgd").back() / "outputs/factor.csv");
  ASSERT_EQ(factors.size(), 4u);
  std::size_t alone = 0, counted = 0;
  std::string ps;
  for (const auto& f : factors) {
    ps += f.at("variable") + " " + f.at("sig") + "; ";
    const double p = std::stod(f.at("sig"));
    alone += p < 0.05;
    counted += p * 4 < 0.05;
  }
  ASSERT_EQ(alone, 1u) << ps;
  ASSERT_EQ(counted, 0u) << ps;
  const ReportRead report = opgdReport("counted-report");
  std::string text;
  for (const auto& p : report.paragraphs) text += p + "\n";
  EXPECT_NE(text.find("not significant at the 0.05 level"), std::string::npos) << text;
  EXPECT_EQ(text.find("Significant at the 0.05 level: 1 of 4 factors."), std::string::npos) << text;
  EXPECT_NE(text.find("Significant at the 0.05 level: 1 of 4 factors before allowing for the 4 compared, 0 after."),
            std::string::npos)
      << text;
}

// The same weak factor: the factor chart kept it alone as "p < 0.05 before
// allowing for the 4 factors compared" where the report says it is not
// significant after allowing for them. The chart keeps what the report
// calls significant: as librsvg draws it, in both languages, all four bars
// stand with no caption of a restriction, and the log says why.
TEST(KestrowChartReadingHostTest, TheFactorChartKeepsOnlyWhatTheReportCallsSignificant) {
  weakFactorRun("chart-counted");
  const fs::path run = runFolders("opgd").back();
  // The repro's claim first: one factor below 0.05 alone, none times four.
  const NamedRows factors = namedRows(run / "outputs/factor.csv");
  ASSERT_EQ(factors.size(), 4u);
  std::size_t alone = 0, counted = 0;
  for (const auto& f : factors) {
    alone += std::stod(f.at("sig")) < 0.05;
    counted += std::stod(f.at("sig")) * 4 < 0.05;
  }
  ASSERT_EQ(alone, 1u);
  ASSERT_EQ(counted, 0u);
  const auto bars = recordedOutputs(readJSON(run / "run.json"), "factorplot");
  ASSERT_EQ(bars.size(), 1u);
  struct Said {
    std::string lang, restriction;
  };
  for (const Said& w : {Said{"en", "p < 0.05"}, Said{"zh", "p < 0.05"}}) {
    SCOPED_TRACE(w.lang);
    const Reply drawn = send({{"op", "chart_svg"}, {"path", (run / bars[0]["path"].get<std::string>()).string()},
                              {"lang", w.lang}});
    const std::string svg = drawn.value("svg", "");
    ASSERT_FALSE(svg.empty()) << drawn.dump().substr(0, 300);
    writeFile(testFolder("chart-counted") / ("factor-" + w.lang + ".svg"), svg);
    const charts::testing::InkReader reader(svg);
    ASSERT_TRUE(reader.ok()) << reader.message();
    EXPECT_EQ(reader.document().select_nodes("//g[starts-with(@id,'marks')]/rect").size(), 4u);
    for (const charts::testing::DrawnText& t : charts::testing::drawnTexts(reader))
      EXPECT_EQ(t.text.find(w.restriction), std::string::npos) << t.text;
  }
  const std::string log = readText(run / readJSON(run / "run.json")["log"].get<std::string>());
  EXPECT_NE(log.find("No factor has p < 0.05 after allowing for the 4 factors compared (p times 4); before it, 1 of 4 "
                     "factors has. The factor chart shows all of them."),
            std::string::npos)
      << log;
}

// Pure noise: four continuous factors, each classed the best of the
// classings tried, beside a factor of 80 categories, on 2,000 points. A
// chosen classing's own p falls below 0.05 where its p for the classings
// tried does not: the count said "0 of 6" and the log "No factor has p <
// 0.05" beside a table row of p 0.0xx. Both now say which p they count by,
// and agree with the table. The 80 categories lead the table and the
// figure with a q below the q chance alone gives them, which the run's word
// beside them says wherever they lead.
//
// The points, with the 80 categories also relabelled as r80 where asked.
std::string noiseWithClassings(bool relabelled) {
  std::mt19937_64 draw(16491);
  std::string csv = std::string("x,y,v,u1,u2,u3,u4,k80,b2") + (relabelled ? ",r80" : "") + "\n";
  for (int i = 0; i < 2000; ++i) {
    csv += std::to_string(181000 + 13 * (i * 37 % 2000)) + "," + std::to_string(333000 + 11 * (i * 53 % 2000)) + "," +
           std::to_string(static_cast<double>(draw() % 100000) / 1000.0);
    for (int u = 0; u < 4; ++u) csv += "," + std::to_string(static_cast<double>(draw() % 100000) / 1000.0);
    // b2's draw comes before k80's.
    const std::string b = std::to_string(draw() % 2);
    const int k = i < 80 ? i : static_cast<int>(draw() % 80);
    csv += ",k" + std::to_string(k) + ",b" + b + (relabelled ? ",r" + std::to_string(79 - k) : "") + "\n";
  }
  return csv;
}

void noiseWithClassingsRun(const std::string& name) {
  const fs::path file = testFolder(name) / "noise.csv";
  writeFile(file, noiseWithClassings(false));
  opgdOn(csvOnMap(file, "x", "y", "EPSG:28992"), "v", {"u1", "u2", "u3", "u4"}, {"k80", "b2"});
}

TEST(KestrowChartReadingHostTest, TheCountOfSignificantFactorsSaysWhichPItCountsAndAgreesWithTheTable) {
  noiseWithClassingsRun("which-p");
  const fs::path run = runFolders("opgd").back();
  const NamedRows factors = namedRows(run / "outputs/factor.csv");
  ASSERT_EQ(factors.size(), 6u);
  const ReportRead report = opgdReport("which-p-report");
  // Table 1: factor, q, p, p for the classings tried, method, intervals.
  std::vector<std::vector<std::string>> table;
  for (const auto& t : report.tables)
    if (!t.empty() && t[0].size() == 6 && t[0][1] == "q") table.assign(t.begin() + 1, t.end());
  ASSERT_EQ(table.size(), 6u);
  std::size_t alone = 0, counted = 0;
  std::string ps;
  for (const auto& row : table) {
    ps += row[0] + " " + row[2] + " " + row[3] + "; ";
    alone += row[2].starts_with("0.0") && std::stod(row[2]) < 0.05;
    counted += row[3].starts_with("0.0") && std::stod(row[3]) < 0.05;
  }
  ASSERT_GE(alone, 1u) << ps;
  ASSERT_EQ(counted, 0u) << ps;
  std::string text;
  for (const auto& p : report.paragraphs) text += p + "\n";
  EXPECT_EQ(text.find("Significant at the 0.05 level: 0 of 6 factors."), std::string::npos) << text;
  EXPECT_NE(text.find("Significant at the 0.05 level: " + std::to_string(alone) +
                      " of 6 factors by the p of the chosen classing alone, 0 by the p for the classings tried"),
            std::string::npos)
      << text;
  const std::string log = readText(run / readJSON(run / "run.json")["log"].get<std::string>());
  EXPECT_EQ(log.find("No factor has p < 0.05; the factor chart"), std::string::npos) << log;
  EXPECT_NE(log.find("No factor has p < 0.05 for the classings tried"), std::string::npos) << log;
  EXPECT_NE(log.find("by a chosen classing\u2019s own p, " + std::to_string(alone) + " of 6 factors " +
                     (alone == 1 ? "has." : "have.")),
            std::string::npos)
      << log;

  // The 80 categories lead Table 1 and the figure's factor panel below their chance level.
  ASSERT_EQ(table[0][0], "k80") << ps;
  const double q = std::stod(factors[4].at("qv")), chance = 79.0 / 1999.0;
  ASSERT_LE(q, chance);
  const std::string word = "k80 leads the factor detector with q = ";
  EXPECT_NE(text.find("k80 leads the table with q = "), std::string::npos) << text;
  EXPECT_NE(text.find("that chance alone gives its 80 strata on 2000 rows"), std::string::npos) << text;
  // The report's own caption of the figure says it too.
  EXPECT_TRUE(std::any_of(report.paragraphs.begin(), report.paragraphs.end(), [](const std::string& p) {
    return p.rfind("Figure 1", 0) == 0 && p.find("k80 leads its factor detector with q = ") != std::string::npos;
  })) << text;
  EXPECT_EQ(factorPanelOrder(run).front(), "k80");
  EXPECT_NE(featureCaption(run).find(word), std::string::npos) << featureCaption(run);
  const auto bars = recordedOutputs(readJSON(run / "run.json"), "factorplot");
  ASSERT_EQ(bars.size(), 1u);
  EXPECT_NE(readText(run / bars[0]["path"].get<std::string>()).find(word), std::string::npos);
  EXPECT_NE(log.find(word), std::string::npos) << log;
}

// The same noise with the 80 categories relabelled as r80 beside k80 and no
// continuous factor: the two lead the table with one q but for its last
// bits, below chance. The table's note, the log, the factor chart and the
// feature figure named k80 alone; each names both.
TEST(KestrowChartReadingHostTest, FactorsTiedAtTheTopBelowChanceAreNamedTogetherEverywhere) {
  const fs::path file = testFolder("tied-leaders") / "noise.csv";
  writeFile(file, noiseWithClassings(true));
  opgdOn(csvOnMap(file, "x", "y", "EPSG:28992"), "v", {}, {"k80", "b2", "r80"});
  const fs::path run = runFolders("opgd").back();
  const NamedRows factors = namedRows(run / "outputs/factor.csv");
  ASSERT_EQ(factors.size(), 3u);
  std::map<std::string, double> q;
  for (const auto& f : factors) q[f.at("variable")] = std::stod(f.at("qv"));
  ASSERT_LE(std::fabs(q["k80"] - q["r80"]), 1e-15);
  ASSERT_LE(q["k80"], 79.0 / 1999.0);
  ASSERT_LT(q["b2"], q["k80"]);
  const ReportRead report = opgdReport("tied-leaders-report");
  std::string text;
  for (const auto& p : report.paragraphs) text += p + "\n";
  // Each leader with its own q, as Table 1 prints it.
  const std::string word = "k80 (q = " + morvex::cmp::printed(q["k80"], morvex::cmp::kQPrinting) + ") and r80 (q = " +
                           morvex::cmp::printed(q["r80"], morvex::cmp::kQPrinting) + ") lead the factor detector, at or below";
  EXPECT_NE(text.find("k80 (q = " + morvex::cmp::printed(q["k80"], morvex::cmp::kQPrinting) + ") and r80 (q = " +
                      morvex::cmp::printed(q["r80"], morvex::cmp::kQPrinting) + ") lead the table, at or below"),
            std::string::npos)
      << text;
  EXPECT_EQ(text.find("k80 leads the table"), std::string::npos) << text;
  EXPECT_NE(featureCaption(run).find(word), std::string::npos) << featureCaption(run);
  const auto bars = recordedOutputs(readJSON(run / "run.json"), "factorplot");
  ASSERT_EQ(bars.size(), 1u);
  EXPECT_NE(readText(run / bars[0]["path"].get<std::string>()).find(word), std::string::npos);
  const std::string log = readText(run / readJSON(run / "run.json")["log"].get<std::string>());
  EXPECT_NE(log.find(word), std::string::npos) << log;
  EXPECT_EQ(log.find("k80 leads"), std::string::npos) << log;
}

// The same tracts and factors: the report named the pairs that stand out,
// each on its own rows, in descending q12 ("RM ∩ TOWN (q = 0.920, 407
// rows), NOX ∩ TOWN (0.762, 488), …"), ranking what it says cannot be
// ranked. It lists them in the order of their factors, as the table, the
// chart and the figure do.
TEST(KestrowChartReadingHostTest, PairsOnDifferentRowsStandingOutAreNamedInTheOrderOfTheirFactors) {
  opgdOn(csvOnMap(kBoston, "LON", "LAT", "EPSG:4267"), "CMEDV", {"LSTAT", "RM", "NOX"}, {"TOWN"});
  const fs::path run = runFolders("opgd").back();
  std::vector<std::string> given;
  for (const auto& pair : namedRows(run / "outputs/interaction.csv"))
    given.push_back(pair.at("var1") + " \u2229 " + pair.at("var2") + " (q = ");
  ASSERT_EQ(given.size(), 6u);
  std::string report;
  for (const auto& p : opgdReport("unranked-order").paragraphs) report += p + "\n";
  const std::size_t at = report.find(" They are ");
  ASSERT_NE(at, std::string::npos) << report;
  const std::string named = report.substr(at, report.find('\n', at) - at);
  std::vector<std::size_t> places;
  for (const std::string& pair : given)
    if (const std::size_t place = named.find(pair); place != std::string::npos) places.push_back(place);
  ASSERT_GE(places.size(), 2u) << named;
  EXPECT_TRUE(std::is_sorted(places.begin(), places.end())) << named;
}

// A factor that sets the response beside one of noise with a level of a
// single row, which q leaves out: their q rest on 400 and 399 rows and are
// not ranked. The one factor standing out by its own test was introduced
// as "Each significant and beyond …: real (…)"; one is not each.
TEST(KestrowChartReadingHostTest, AFactorStandingOutAloneOnItsOwnRowsIsSaidOfOne) {
  std::mt19937_64 draw(16431);
  std::string csv = "x,y,resp,real,noise\n";
  for (int i = 0; i < 400; ++i) {
    const int real = static_cast<int>(draw() % 3);
    csv += std::to_string(181000 + 13 * (i * 37 % 400)) + "," + std::to_string(333000 + 11 * (i * 53 % 400)) + "," +
           std::to_string(10.0 * real + static_cast<double>(draw() % 100000) / 10000.0) + ",r" + std::to_string(real) +
           (i == 0 ? std::string(",solo") : ",n" + std::to_string(draw() % 6)) + "\n";
  }
  const fs::path file = testFolder("alone-of-one") / "alone.csv";
  writeFile(file, csv);
  opgdOn(csvOnMap(file, "x", "y", "EPSG:28992"), "resp", {}, {"real", "noise"});
  std::string text;
  for (const auto& p : opgdReport("alone-of-one-report").paragraphs) text += p + "\n";
  ASSERT_NE(text.find(": real (q = "), std::string::npos) << text;
  EXPECT_EQ(text.find("Each significant and beyond"), std::string::npos) << text;
  EXPECT_NE(text.find(" Significant and beyond the q that chance alone gives its strata on its own rows, its p taken "
                      "times the 2 factors: real (q = "),
            std::string::npos)
      << text;
}

// The q of a factor's codes on y, every level holding many rows.
double qOfCodes(const std::vector<int>& codes, const std::vector<double>& y) {
  std::map<int, std::pair<double, double>> sums;  // level: count, sum
  double mean = 0;
  for (std::size_t i = 0; i < y.size(); ++i) {
    sums[codes[i]].first += 1;
    sums[codes[i]].second += y[i];
    mean += y[i];
  }
  mean /= static_cast<double>(y.size());
  double total = 0, within = 0;
  for (std::size_t i = 0; i < y.size(); ++i) {
    const auto& [n, sum] = sums[codes[i]];
    total += (y[i] - mean) * (y[i] - mean);
    within += (y[i] - sum / n) * (y[i] - sum / n);
  }
  return 1 - within / total;
}

// 2,000 points whose response a factor of 5 levels sets, beside two copies
// of it with a few rows given other levels: alike3, whose q prints as the
// planted one's at 3 decimals and lies above it, and split3, whose q lies
// less than 0.0005 below the planted one's and prints one unit below it
// (0.2928 and 0.2924, printed 0.293 and 0.292), and a factor of noise. The
// report named planted and alike3 the largest and split3 "within 0.005 of
// it as printed", and the feature figure named alike3 first where Table 1
// lists planted first.
void straddlingCopiesRun() {
  const auto printed = [](double v) { return morvex_fixed3(v); };
  for (std::uint64_t seed = 16401;; ++seed) {
    std::mt19937_64 draw(seed);
    std::normal_distribution<double> noise(0.0, 2.2);
    const int n = 2000;
    std::vector<int> planted(n), noiseCodes(n);
    std::vector<double> y(n);
    char buf[64];
    for (int i = 0; i < n; ++i) {
      planted[i] = static_cast<int>(draw() % 5);
      noiseCodes[i] = static_cast<int>(draw() % 10);
      std::snprintf(buf, sizeof buf, "%.9f", planted[i] + noise(draw));
      y[i] = std::stod(buf);
    }
    const double q0 = qOfCodes(planted, y);
    const auto copy = [&](std::size_t k, auto&& wanted) -> std::optional<std::vector<int>> {
      for (int t = 0; t < 4000; ++t) {
        std::vector<int> g = planted;
        for (std::size_t j = 0; j < k; ++j) g[draw() % n] = static_cast<int>(draw() % 5);
        if (wanted(qOfCodes(g, y))) return g;
      }
      return std::nullopt;
    };
    const auto alike = copy(3, [&](double q) { return q > q0 && printed(q) == printed(q0); });
    const auto split = copy(6, [&](double q) {
      return std::fabs(q - q0) < 0.0005 && std::fabs(std::stod(printed(q0)) - std::stod(printed(q)) - 0.001) < 1e-9;
    });
    if (!alike || !split) continue;
    std::string csv = "x,y,resp,planted,alike3,split3,noise\n";
    for (int i = 0; i < n; ++i) {
      std::snprintf(buf, sizeof buf, "%.9f", y[i]);
      csv += std::to_string(181000 + 13 * (i * 37 % n)) + "," + std::to_string(333000 + 11 * (i * 53 % n)) + "," + buf +
             ",p" + std::to_string(planted[i]) + ",a" + std::to_string((*alike)[i]) + ",s" +
             std::to_string((*split)[i]) + ",z" + std::to_string(noiseCodes[i]) + "\n";
    }
    const fs::path file = testFolder("straddling-copies") / "copies.csv";
    writeFile(file, csv);
    opgdOn(csvOnMap(file, "x", "y", "EPSG:28992"), "resp", {}, {"planted", "alike3", "split3", "noise"});
    return;
  }
}

TEST(KestrowChartReadingHostTest, CopiesWhoseQStraddleAPrintedDigitLeadTogetherInTableOneOrderEverywhere) {
  straddlingCopiesRun();
  const fs::path run = runFolders("opgd").back();
  std::map<std::string, double> q;
  for (const auto& f : namedRows(run / "outputs/factor.csv")) q[f.at("variable")] = std::stod(f.at("qv"));
  ASSERT_EQ(q.size(), 4u);
  ASSERT_GT(q["alike3"], q["planted"]);
  ASSERT_EQ(morvex_fixed3(q["alike3"]), morvex_fixed3(q["planted"]));
  ASSERT_LT(std::fabs(q["planted"] - q["split3"]), 0.0005);
  ASSERT_NE(morvex_fixed3(q["split3"]), morvex_fixed3(q["planted"]));
  const ReportRead report = opgdReport("straddling-copies-report");
  std::string text;
  for (const auto& p : report.paragraphs) text += p + "\n";
  EXPECT_EQ(text.find("of it as printed: split3"), std::string::npos) << text;
  // Their q print apart, so they stand out together, as the figure's
  // caption says, each beyond the q chance alone gives its 5 strata on
  // 2,000 rows: (5 - 1) / (2000 - 1) = 0.0020.
  EXPECT_NE(text.find("planted, alike3 and split3 stand out together with the largest q ("), std::string::npos) << text;
  EXPECT_EQ(text.find("have the largest q"), std::string::npos) << text;
  EXPECT_NE(text.find("each beyond the q that chance alone gives its strata on its rows (0.0020): together they "
                      "explain the most of the spatial variation of resp."),
            std::string::npos)
      << text;
  // Each leader's q as Table 1 prints it, split3's one unit below.
  const std::string each =
      morvex_fixed3(q["planted"]) + ", " + morvex_fixed3(q["alike3"]) + " and " + morvex_fixed3(q["split3"]) + ", ";
  EXPECT_NE(text.find("with the largest q (" + each), std::string::npos) << text;
  std::vector<std::string> table;
  for (const auto& t : report.tables)
    if (!t.empty() && t[0].size() == 6 && t[0][1] == "q")
      for (std::size_t r = 1; r < t.size(); ++r) table.push_back(t[r][0]);
  EXPECT_EQ(table, (std::vector<std::string>{"planted", "alike3", "split3", "noise"}));
  // The factor panel draws the significant factors, in the table's order.
  EXPECT_EQ(factorPanelOrder(run), (std::vector<std::string>{"planted", "alike3", "split3"}));
  // split3's q prints apart from the others': the three stand out
  // together, not "alike", each with its own q.
  const std::string caption = featureCaption(run);
  EXPECT_NE(caption.find("Factors that stand out together: planted (q = "), std::string::npos) << caption;
  EXPECT_EQ(caption.find("alike:"), std::string::npos) << caption;
  const std::string zh = featureCaption(run, "zh");
  EXPECT_NE(zh.find("并列突出的因子：planted（q = "), std::string::npos) << zh;
  EXPECT_EQ(zh.find("同样突出"), std::string::npos) << zh;
  const std::size_t a = caption.find("alike3 (q = "), b = caption.find("split3 (q = ");
  EXPECT_TRUE(a != std::string::npos && b != std::string::npos && a < b) << caption;
  EXPECT_EQ(caption.find("as printed"), std::string::npos) << caption;
  // What the caption calls alike it prints as Table 1 does, not 15 units of
  // a fourth decimal apart.
  for (const char* name : {"planted", "alike3", "split3"})
    EXPECT_NE(caption.find(std::string(name) + " (q = " + morvex_fixed3(q[name]) + ", "), std::string::npos)
        << name << ": " << caption;
}

// A factor's row of the report's Table 1 (factor, q, p, p for the
// classings tried, method, intervals); empty where it has none.
std::vector<std::string> tableOneRow(const ReportRead& report, const std::string& factor) {
  for (const auto& t : report.tables)
    if (!t.empty() && t[0].size() == 6 && t[0][1] == "q")
      for (std::size_t r = 1; r < t.size(); ++r)
        if (t[r][0] == factor) return t[r];
  return {};
}

// Columbus, CRIME against HOVAL and INC: INC leads, its chosen classing's
// own p below 0.001, counted for the classings tried 0.002 in Table 1 and
// 0.0024 in the figure's caption. The report's sentence gave the first, "INC
// has the largest q (0.553, p < 0.001)"; it gives the p Table 1 shows for
// the classings tried, the one the caption gives.
TEST(KestrowChartReadingHostTest, TheLeadersPInTheReportIsTheOneTable1AndTheFigureGive) {
  const fs::path data = fs::path(KESTROW_SOURCE_DIR) / "bridge/data/testdata";
  opgdOn(fileOnMap(data / "columbus.gpkg"), "CRIME", {"HOVAL", "INC"}, {});
  const fs::path run = runFolders("opgd").back();
  const ReportRead report = opgdReport("columbus-leader-p");
  const std::vector<std::string> inc = tableOneRow(report, "INC");
  ASSERT_EQ(inc.size(), 6u);
  ASSERT_NE(inc[2], inc[3]);
  std::string text;
  for (const auto& p : report.paragraphs) text += p + "\n";
  const std::string tried = inc[3].rfind("<", 0) == 0 ? inc[3] : "= " + inc[3];
  EXPECT_NE(text.find("INC has the largest q (" + inc[1] + ", p " + tried + ")"), std::string::npos) << text;
  // The caption gives the same p, printed as Table 1 prints it.
  const std::string caption = featureCaption(run);
  EXPECT_NE(caption.find("INC (q = " + inc[1] + ", p " + tried + ")"), std::string::npos) << caption;
}

// A factor that sets the response beside one of noise: its p is far below
// 0.001. Table 1 and the report's sentence print it "< 0.001"; the feature
// figure's caption printed "p < 0.0001" in both languages, a second
// printing of the one p.
TEST(KestrowChartReadingHostTest, TheFeatureCaptionPrintsThePAsTable1AndTheSentenceDo) {
  std::mt19937_64 draw(16471);
  std::normal_distribution<double> noise(0.0, 1.0);
  std::string csv = "x,y,v,planted,other\n";
  for (int i = 0; i < 600; ++i) {
    const int level = static_cast<int>(draw() % 4);
    csv += std::to_string(181000 + 13 * (i * 37 % 600)) + "," + std::to_string(333000 + 11 * (i * 53 % 600)) + "," +
           std::to_string(level + noise(draw)) + ",a" + std::to_string(level) + ",w" + std::to_string(draw() % 3) +
           "\n";
  }
  const fs::path file = testFolder("caption-p") / "planted.csv";
  writeFile(file, csv);
  opgdOn(csvOnMap(file, "x", "y", "EPSG:28992"), "v", {}, {"planted", "other"});
  const fs::path run = runFolders("opgd").back();
  const ReportRead report = opgdReport("caption-p-report");
  const std::vector<std::string> planted = tableOneRow(report, "planted");
  ASSERT_EQ(planted.size(), 6u);
  ASSERT_EQ(planted[3], "< 0.001");
  std::string text;
  for (const auto& p : report.paragraphs) text += p + "\n";
  ASSERT_NE(text.find("planted has the largest q (" + planted[1] + ", p < 0.001)"), std::string::npos) << text;
  const std::string en = featureCaption(run), zh = featureCaption(run, "zh");
  EXPECT_NE(en.find("planted (q = " + planted[1] + ", p < 0.001)."), std::string::npos) << en;
  EXPECT_NE(zh.find("planted（q = " + planted[1] + "，p < 0.001）"), std::string::npos) << zh;
  EXPECT_EQ(en.find("0.0001"), std::string::npos) << en;
  EXPECT_EQ(zh.find("0.0001"), std::string::npos) << zh;
}

// Noise on 400 points: a factor of two levels whose q lies below the
// 1/399 = 0.0025 that chance alone gives it. The report's note printed that
// level "0.003" where the feature figure's caption, like every q of the
// report, prints "0.0025": one printing for both.
TEST(KestrowChartReadingHostTest, TheChanceLevelOfALeaderWithinChanceIsPrintedAsTheFigurePrintsIt) {
  std::string csv;
  for (std::uint64_t seed = 16480;; ++seed) {
    std::mt19937_64 draw(seed);
    std::vector<int> codes(400);
    std::vector<double> y(400);
    csv = "x,y,v,two\n";
    for (int i = 0; i < 400; ++i) {
      codes[i] = static_cast<int>(draw() % 2);
      y[i] = static_cast<double>(draw() % 100000) / 1000.0;
      csv += std::to_string(181000 + 13 * (i * 37 % 400)) + "," + std::to_string(333000 + 11 * (i * 53 % 400)) + "," +
             std::to_string(y[i]) + ",t" + std::to_string(codes[i]) + "\n";
    }
    if (qOfCodes(codes, y) < 0.8 / 399) break;
  }
  const fs::path file = testFolder("chance-printed") / "noise.csv";
  writeFile(file, csv);
  opgdOn(csvOnMap(file, "x", "y", "EPSG:28992"), "v", {}, {"two"});
  const fs::path run = runFolders("opgd").back();
  const std::string chance = morvex::cmp::printed(1.0 / 399, morvex::cmp::kQPrinting);
  ASSERT_EQ(chance, "0.0025");
  const std::string caption = featureCaption(run);
  ASSERT_NE(caption.find("at or below the q of " + chance + " that chance alone gives"), std::string::npos) << caption;
  std::string text;
  for (const auto& p : opgdReport("chance-printed-report").paragraphs) text += p + "\n";
  EXPECT_NE(text.find("two leads the table with q = "), std::string::npos) << text;
  EXPECT_NE(text.find("at or below the q of " + chance + " that chance alone gives its 2 strata on 400 rows"),
            std::string::npos)
      << text;
  EXPECT_EQ(text.find("at or below the q of 0.003 "), std::string::npos) << text;
}

// Noise on 45 points: f1 of 13 categories, three of them a single row, so
// that its q rests on 42 rows, at or below the q chance gives its 10 kept
// strata, beside f2 of 2 categories on all 45. The two q rest on different
// rows and are not ranked, yet the run's note, the figure's caption and the
// report's note under Table 1 said "f1 leads": the first given taken for
// the first ranked.
TEST(KestrowChartReadingHostTest, AFactorOnOtherRowsThanTheOthersIsSaidToLeadNothing) {
  std::string csv;
  for (std::uint64_t seed = 4500;; ++seed) {
    std::mt19937_64 draw(seed);
    std::vector<int> kept;
    std::vector<double> keptY;
    csv = "x,y,v,f1,f2\n";
    for (int i = 0; i < 45; ++i) {
      const int f1 = i < 42 ? i % 10 : 10 + (i - 42);
      const double y = static_cast<double>(draw() % 100000) / 1000.0;
      if (i < 42) {
        kept.push_back(f1);
        keptY.push_back(y);
      }
      csv += std::to_string(181000 + 13 * (i * 37 % 45)) + "," + std::to_string(333000 + 11 * (i * 53 % 45)) + "," +
             std::to_string(y) + ",a" + std::to_string(f1) + ",b" + std::to_string(i % 2) + "\n";
    }
    if (qOfCodes(kept, keptY) < 0.8 * 9.0 / 41.0) break;
  }
  const fs::path file = testFolder("lead-on-other-rows") / "noise.csv";
  writeFile(file, csv);
  opgdOn(csvOnMap(file, "x", "y", "EPSG:28992"), "v", {}, {"f1", "f2"});
  const fs::path run = runFolders("opgd").back();
  std::string text;
  for (const auto& p : opgdReport("lead-on-other-rows-report").paragraphs) text += p + "\n";
  ASSERT_NE(text.find("rest on 42 to 45 rows and cannot be ranked against each other"), std::string::npos) << text;
  EXPECT_EQ(text.find("leads the table"), std::string::npos) << text;
  EXPECT_EQ(text.find("leads its factor detector"), std::string::npos) << text;
  for (const char* language : {"en", "zh"}) {
    const std::string caption = featureCaption(run, language);
    EXPECT_EQ(caption.find("leads the factor detector"), std::string::npos) << caption;
    EXPECT_EQ(caption.find("在因子探测中居首"), std::string::npos) << caption;
  }
  const std::string log = readText(run / readJSON(run / "run.json")["log"].get<std::string>());
  EXPECT_EQ(log.find("leads the factor detector"), std::string::npos) << log;
  // Each factor's own note still weighs its q against its chance level.
  EXPECT_NE(log.find("Factor \u2018f1\u2019: its 10 categories on 42 rows give q about"), std::string::npos) << log;
}

// Noise on 400 points: a factor of two levels, its q below 0.0095, beside
// its relabelled copy. Table 2 printed the pair's q(X1∩X2) and the q chance
// alone gives its cells at three decimals ("0.009", "0.003") beside q(X1)
// and q(X2) printed as every q is ("0.0095"): one number two ways in a row,
// and again in the sentence on the largest pair.
TEST(KestrowChartReadingHostTest, Table2PrintsEveryQOfAPairAsTable1PrintsAQ) {
  std::string csv;
  double q = 0;
  for (std::uint64_t seed = 16490;; ++seed) {
    std::mt19937_64 draw(seed);
    std::vector<int> codes(400);
    std::vector<double> y(400);
    csv = "x,y,v,two,copy\n";
    for (int i = 0; i < 400; ++i) {
      codes[i] = static_cast<int>(draw() % 2);
      y[i] = static_cast<double>(draw() % 100000) / 1000.0;
      csv += std::to_string(181000 + 13 * (i * 37 % 400)) + "," + std::to_string(333000 + 11 * (i * 53 % 400)) + "," +
             std::to_string(y[i]) + ",t" + std::to_string(codes[i]) + ",c" + std::to_string(1 - codes[i]) + "\n";
    }
    q = qOfCodes(codes, y);
    if (q > 0.003 && q < 0.009 && morvex_fixed3(q) != morvex::cmp::printed(q, morvex::cmp::kQPrinting)) break;
  }
  const fs::path file = testFolder("pair-q-printed") / "noise.csv";
  writeFile(file, csv);
  opgdOn(csvOnMap(file, "x", "y", "EPSG:28992"), "v", {}, {"two", "copy"});
  const std::string printedQ = morvex::cmp::printed(q, morvex::cmp::kQPrinting);
  const std::string chance = morvex::cmp::printed(1.0 / 399, morvex::cmp::kQPrinting);
  const ReportRead report = opgdReport("pair-q-printed-report");
  std::vector<std::string> header, pair;
  for (const auto& t : report.tables)
    if (!t.empty() && t[0].size() >= 7 && t[0][4] == "q(X1\u2229X2)")
      for (std::size_t r = 1; r < t.size(); ++r)
        if (t[r][0] == "two" && t[r][1] == "copy") header = t[0], pair = t[r];
  ASSERT_GE(pair.size(), 7u);
  ASSERT_EQ(header[6], "q by chance alone");
  EXPECT_EQ(pair[2], printedQ);
  EXPECT_EQ(pair[3], printedQ);
  EXPECT_EQ(pair[4], printedQ);
  EXPECT_EQ(pair[6], chance);
  std::string text;
  for (const auto& p : report.paragraphs) text += p + "\n";
  EXPECT_NE(text.find("the largest q of a pair, " + printedQ + " for two \u2229 copy"), std::string::npos) << text;
  EXPECT_EQ(text.find("the largest q of a pair, " + morvex_fixed3(q)), std::string::npos) << text;
  EXPECT_EQ(text.find("chance alone gives its cells " + morvex_fixed3(1.0 / 399)), std::string::npos) << text;
}

// A factor that sets the response, its relabelled copy and a factor drawn
// apart from both. The copy adds nothing to its factor, its q(X1∩X2) far
// below p 0.001 taken alone: Table 2 reads it "Adds nothing, within chance",
// yet the note that names the pairs so labelled whose q(X1∩X2) is
// significant alone left it out, and the interaction chart drew it in a
// colour of its own, "Adds nothing", where Table 2 says within chance.
TEST(KestrowChartReadingHostTest, APairThatAddsNothingIsWithinChanceInTheNoteAndTheChartAsInTable2) {
  std::mt19937_64 draw(16495);
  std::normal_distribution<double> noise(0.0, 1.0);
  std::string csv = "x,y,v,planted,twin,apart\n";
  for (int i = 0; i < 400; ++i) {
    const int level = static_cast<int>(draw() % 4);
    csv += std::to_string(181000 + 13 * (i * 37 % 400)) + "," + std::to_string(333000 + 11 * (i * 53 % 400)) + "," +
           std::to_string(level + noise(draw)) + ",p" + std::to_string(level) + ",w" + std::to_string(3 - level) +
           ",a" + std::to_string(draw() % 3) + "\n";
  }
  const fs::path file = testFolder("adds-nothing-within-chance") / "planted.csv";
  writeFile(file, csv);
  opgdOn(csvOnMap(file, "x", "y", "EPSG:28992"), "v", {}, {"planted", "twin", "apart"});
  const fs::path run = runFolders("opgd").back();
  std::string p12;
  for (const auto& pair : namedRows(run / "outputs/interaction.csv"))
    if (pair.at("var1") == "planted" && pair.at("var2") == "twin") p12 = pair.at("p12");
  ASSERT_FALSE(p12.empty());
  ASSERT_LT(std::stod(p12), 0.001);
  const ReportRead report = opgdReport("adds-nothing-within-chance-report");
  std::string type;
  for (const auto& t : report.tables)
    for (std::size_t r = 1; r < t.size(); ++r)
      if (t[r].size() >= 6 && t[r][0] == "planted" && t[r][1] == "twin") type = t[r][5];
  ASSERT_EQ(type, "Adds nothing, within chance");
  std::string text;
  for (const auto& p : report.paragraphs) text += p + "\n";
  const std::size_t note = text.find("Pairs so labelled whose q(X1\u2229X2) is significant taken alone: ");
  ASSERT_NE(note, std::string::npos) << text;
  EXPECT_NE(text.find("planted \u2229 twin", note), std::string::npos) << text.substr(note);
  // The chart keys the pair as Table 2 reads it: within chance.
  const auto chartOutput = recordedOutputs(readJSON(run / "run.json"), "interactionplot");
  ASSERT_EQ(chartOutput.size(), 1u);
  const nlohmann::json chart = readJSON(run / chartOutput[0]["path"].get<std::string>());
  const nlohmann::json* columns = nullptr;
  for (const auto& c : chart.at("data").at("columns"))
    if (c.value("name", "") == "interaction") columns = &c;
  ASSERT_NE(columns, nullptr);
  std::vector<std::string> var1, var2;
  for (const auto& c : chart.at("data").at("columns")) {
    if (c.value("name", "") == "var1") var1 = c.at("strings").get<std::vector<std::string>>();
    if (c.value("name", "") == "var2") var2 = c.at("strings").get<std::vector<std::string>>();
  }
  ASSERT_EQ(var1.size(), 3u);
  for (std::size_t k = 0; k < var1.size(); ++k)
    if (var1[k] == "planted" && var2[k] == "twin") {
      EXPECT_EQ(columns->at("strings")[k], "Within chance");
    }
  for (const auto& level : chart.at("palette").at("levels")) EXPECT_NE(level, "Adds nothing");
}

// Noise on 1,500 points: a factor of eight levels whose q lies a hair above
// the 7/1499 that chance alone gives it, both printed "0.0047". The report
// and the feature figure gave no at-chance note, where a q printed "0.0046"
// got one: at or below is read off the printed values, within rounding
// being equal.
TEST(KestrowChartReadingHostTest, ALeaderPrintedAsItsChanceLevelIsAtChance) {
  const double level = 7.0 / 1499;
  const std::string chance = morvex::cmp::printed(level, morvex::cmp::kQPrinting);
  ASSERT_EQ(chance, "0.0047");
  std::string csv;
  for (std::uint64_t seed = 16500;; ++seed) {
    std::mt19937_64 draw(seed);
    std::vector<int> codes(1500);
    std::vector<double> y(1500);
    csv = "x,y,v,eight\n";
    for (int i = 0; i < 1500; ++i) {
      codes[i] = static_cast<int>(draw() % 8);
      y[i] = static_cast<double>(draw() % 100000) / 1000.0;
      csv += std::to_string(181000 + 13 * (i * 37 % 1500)) + "," + std::to_string(333000 + 11 * (i * 53 % 1500)) +
             "," + std::to_string(y[i]) + ",e" + std::to_string(codes[i]) + "\n";
    }
    const double q = qOfCodes(codes, y);
    if (q > level + 1e-6 && morvex::cmp::printed(q, morvex::cmp::kQPrinting) == chance) break;
    ASSERT_LT(seed, 16500u + 5000u);
  }
  const fs::path file = testFolder("at-chance-printed") / "noise.csv";
  writeFile(file, csv);
  opgdOn(csvOnMap(file, "x", "y", "EPSG:28992"), "v", {}, {"eight"});
  const fs::path run = runFolders("opgd").back();
  const std::string caption = featureCaption(run);
  EXPECT_NE(caption.find("at or below the q of " + chance + " that chance alone gives"), std::string::npos) << caption;
  std::string text;
  for (const auto& p : opgdReport("at-chance-printed-report").paragraphs) text += p + "\n";
  EXPECT_NE(text.find("at or below the q of " + chance + " that chance alone gives its 8 strata on 1500 rows"),
            std::string::npos)
      << text;
}

// North Carolina, SID79 against AREA, BIR74, NWBIR74 and BIR79: BIR74 ∩
// BIR79 on its 98 rows gave q(X1∩X2) 0.8628 over BIR74's 0.8624, printed
// "0.863" beside "0.862", and was typed "Adds nothing" by its gain of
// 0.00042, "0.000" at three decimals. A pair adds nothing where Table 2
// prints its q(X1∩X2) as its stronger factor's, and only there.
TEST(KestrowChartReadingHostTest, APairAddsNothingWhereTable2PrintsItsQAsItsStrongerFactors) {
  const fs::path data = fs::path(KESTROW_SOURCE_DIR) / "bridge/data/testdata";
  opgdOn(fileOnMap(data / "nc.gpkg"), "SID79", {"AREA", "BIR74", "NWBIR74", "BIR79"}, {});
  const ReportRead report = opgdReport("adds-nothing-printed-nc");
  std::size_t rows = 0;
  bool births = false;
  for (const auto& t : report.tables)
    if (!t.empty() && t[0].size() >= 6 && t[0][4] == "q(X1\u2229X2)")
      for (std::size_t r = 1; r < t.size(); ++r) {
        if (t[r][4] == "\u2013") continue;
        ++rows;
        SCOPED_TRACE(t[r][0] + " \u2229 " + t[r][1] + ": " + t[r][5]);
        const std::string& stronger = std::stod(t[r][2]) < std::stod(t[r][3]) ? t[r][3] : t[r][2];
        EXPECT_EQ(t[r][5].starts_with("Adds nothing"), t[r][4] == stronger);
        if (t[r][0] == "BIR74" && t[r][1] == "BIR79") {
          births = true;
          EXPECT_NE(t[r][4], stronger);
        }
      }
  EXPECT_GT(rows, 0u);
  EXPECT_TRUE(births);
}

// The same North Carolina run: the feature figure's risk panels drew BIR74's
// strata "[248,1.78e+03]" beside "(1780,3350]", the one bound 1780 printed
// two ways side by side, in both languages. Each bound reads one way within
// the drawn figure.
TEST(KestrowChartReadingHostTest, EachIntervalBoundReadsOneWayInTheFeatureFigure) {
  const fs::path data = fs::path(KESTROW_SOURCE_DIR) / "bridge/data/testdata";
  opgdOn(fileOnMap(data / "nc.gpkg"), "SID79", {"AREA", "BIR74", "NWBIR74", "BIR79"}, {});
  const fs::path run = runFolders("opgd").back();
  const auto outputs = recordedOutputs(readJSON(run / "run.json"), "feature");
  ASSERT_EQ(outputs.size(), 1u);
  for (const char* language : {"en", "zh"}) {
    SCOPED_TRACE(language);
    const Reply drawn = send({{"op", "chart_svg"}, {"path", (run / outputs[0]["path"].get<std::string>()).string()},
                              {"lang", language}});
    const charts::testing::InkReader reader(drawn.value("svg", ""));
    ASSERT_TRUE(reader.ok()) << reader.message();
    std::map<double, std::set<std::string>> printings;
    const std::regex interval(R"(^[\[(]([-0-9.e+]+),([-0-9.e+]+)[\])]$)");
    std::size_t intervals = 0;
    for (const charts::testing::DrawnText& t : charts::testing::drawnTexts(reader)) {
      std::smatch m;
      if (!std::regex_match(t.text, m, interval)) continue;
      ++intervals;
      for (const std::string& bound : {m[1].str(), m[2].str()}) printings[std::stod(bound)].insert(bound);
    }
    EXPECT_GT(intervals, 6u);
    for (const auto& [value, shown] : printings)
      EXPECT_EQ(shown.size(), 1u) << value << ": " << ::testing::PrintToString(shown);
  }
}

// A factor that sets the response and a copy with two rows of level 0
// moved to level 1, the two whose response lies nearest level 1's mean: the
// pair's cells split those two rows off, which gains far less than the
// printed digits show over the stronger factor. As in planted ∩ alike3 of
// a 7,000-point trial ("gain 0.000", typed "Enhance, bi-, within chance"),
// a gain that prints as zero adds nothing: the run's table, the report's
// and its notes say so.
// The run's points: y set by planted, moved its copy, and where asked a
// factor of three levels drawn apart from both.
std::string movedCopyCsv(bool withNoise) {
  std::mt19937_64 draw(16430), other(16432);
  std::normal_distribution<double> noise(0.0, 2.2);
  const int n = 2000;
  std::vector<int> planted(n);
  std::vector<double> y(n);
  double sum1 = 0, count1 = 0;
  for (int i = 0; i < n; ++i) {
    planted[i] = static_cast<int>(draw() % 5);
    y[i] = std::round((planted[i] + noise(draw)) * 1e6) / 1e6;
    if (planted[i] == 1) sum1 += y[i], count1 += 1;
  }
  std::vector<int> zeros;
  for (int i = 0; i < n; ++i)
    if (planted[i] == 0) zeros.push_back(i);
  std::sort(zeros.begin(), zeros.end(), [&](int a, int b) {
    return std::fabs(y[a] - sum1 / count1) < std::fabs(y[b] - sum1 / count1);
  });
  std::vector<int> moved = planted;
  moved[zeros[0]] = moved[zeros[1]] = 1;
  std::string csv = withNoise ? "x,y,v,planted,moved,apart\n" : "x,y,v,planted,moved\n";
  char buf[32];
  for (int i = 0; i < n; ++i) {
    std::snprintf(buf, sizeof buf, "%.6f", y[i]);
    csv += std::to_string(181000 + 13 * (i * 37 % n)) + "," + std::to_string(333000 + 11 * (i * 53 % n)) + "," + buf +
           ",p" + std::to_string(planted[i]) + ",m" + std::to_string(moved[i]) +
           (withNoise ? ",a" + std::to_string(other() % 3) : std::string()) + "\n";
  }
  return csv;
}

TEST(KestrowChartReadingHostTest, AGainThatPrintsAsZeroAddsNothingEverywhere) {
  const std::string csv = movedCopyCsv(false);
  const fs::path file = testFolder("adds-nothing-as-printed") / "moved.csv";
  writeFile(file, csv);
  opgdOn(csvOnMap(file, "x", "y", "EPSG:28992"), "v", {}, {"planted", "moved"});
  const fs::path run = runFolders("opgd").back();
  std::vector<std::string> zero;
  for (const auto& pair : namedRows(run / "outputs/interaction.csv")) {
    if (morvex_fixed3(std::fabs(std::stod(pair.at("gain12")))) != "0.000") continue;
    zero.push_back(pair.at("var1") + " \u2229 " + pair.at("var2"));
    EXPECT_EQ(pair.at("interaction"), "Adds nothing") << zero.back() << " gain " << pair.at("gain12");
  }
  ASSERT_EQ(zero, std::vector<std::string>{"planted \u2229 moved"});
  const NamedRows pairs = namedRows(run / "outputs/interaction.csv");
  ASSERT_GT(std::fabs(std::stod(pairs[0].at("gain12"))), 1e-9);
  const ReportRead report = opgdReport("adds-nothing-as-printed");
  for (const auto& t : report.tables)
    for (const auto& row : t)
      if (row.size() >= 6 && std::find(zero.begin(), zero.end(), row[0] + " \u2229 " + row[1]) != zero.end()) {
        EXPECT_EQ(row[5], "Adds nothing, within chance") << row[0] << " " << row[1];
      }
  std::string text;
  for (const auto& p : report.paragraphs) text += p + "\n";
  for (const std::string& pair : zero) EXPECT_EQ(text.find(pair + " (gain 0.000"), std::string::npos) << text;
}

// Beside planted ∩ moved, whose gain prints as zero, the pairs of a factor
// drawn apart from both, whose gains print above zero: none of them stands
// out by its gain's test. Table 2 typed the first "Adds nothing" by its
// printed gain alone and the others "…, within chance", as on the North
// Carolina counties (BIR74 ∩ BIR79 "Adds nothing" at a gain p of 0.60, the
// next row within chance). Every pair whose gain is within chance reads so.
TEST(KestrowChartReadingHostTest, PairsWhoseGainIsWithinChanceReadSoWhateverTheirGainPrints) {
  const fs::path file = testFolder("gain-within-chance") / "moved.csv";
  writeFile(file, movedCopyCsv(true));
  opgdOn(csvOnMap(file, "x", "y", "EPSG:28992"), "v", {}, {"planted", "moved", "apart"});
  const fs::path run = runFolders("opgd").back();
  std::map<std::string, std::pair<std::string, double>> gains;  // pair: printed gain, its p
  for (const auto& pair : namedRows(run / "outputs/interaction.csv"))
    gains[pair.at("var1") + " \u2229 " + pair.at("var2")] = {morvex_fixed3(std::stod(pair.at("gain12"))),
                                                              std::stod(pair.at("gain_p12"))};
  ASSERT_EQ(gains.size(), 3u);
  ASSERT_EQ(gains["planted \u2229 moved"].first, "0.000");
  std::size_t apart = 0;
  for (const auto& [pair, gain] : gains) {
    ASSERT_GE(gain.second, 0.05) << pair;
    apart += gain.first != "0.000" ? 1 : 0;
  }
  ASSERT_GE(apart, 1u);
  std::size_t rows = 0;
  for (const auto& t : opgdReport("gain-within-chance").tables)
    for (std::size_t r = 1; r < t.size(); ++r)
      if (t[r].size() >= 6 && gains.count(t[r][0] + " \u2229 " + t[r][1])) {
        ++rows;
        EXPECT_TRUE(t[r][5].ends_with(", within chance")) << t[r][0] << " " << t[r][1] << ": " << t[r][5];
      }
  EXPECT_EQ(rows, 3u);
}

// Noise on 2,000 points: a factor of 2 levels and one of 8 whose q print
// alike at 3 decimals, so both lead, with p far apart (8 levels take 7 times
// the q by chance). The report gave the first one's p for both: "The largest
// q is that of a and b (0.003, p = 0.008)". It gives each one's.
TEST(KestrowChartReadingHostTest, TiedLeadersWithDifferentPAreEachGivenTheirOwn) {
  std::string csv;
  for (std::uint64_t seed = 16420;; ++seed) {
    std::mt19937_64 draw(seed);
    const int n = 2000;
    std::vector<int> a(n), b(n);
    std::vector<double> y(n);
    csv = "x,y,v,two,eight\n";
    for (int i = 0; i < n; ++i) {
      a[i] = static_cast<int>(draw() % 2);
      b[i] = i < 8 ? i : static_cast<int>(draw() % 8);
      y[i] = static_cast<double>(draw() % 100000) / 1000.0;
      csv += std::to_string(181000 + 13 * (i * 37 % n)) + "," + std::to_string(333000 + 11 * (i * 53 % n)) + "," +
             std::to_string(y[i]) + ",t" + std::to_string(a[i]) + ",e" + std::to_string(b[i]) + "\n";
    }
    const double qa = qOfCodes(a, y), qb = qOfCodes(b, y);
    // Both print alike, well above 0, and the two-level one is significant.
    if (morvex_fixed3(qa) == morvex_fixed3(qb) && qa > 0.0025 && qb > 0.0025) break;
  }
  const fs::path file = testFolder("tied-p") / "tied.csv";
  writeFile(file, csv);
  opgdOn(csvOnMap(file, "x", "y", "EPSG:28992"), "v", {}, {"two", "eight"});
  const fs::path run = runFolders("opgd").back();
  std::map<std::string, std::string> p;
  for (const auto& f : namedRows(run / "outputs/factor.csv")) p[f.at("variable")] = f.at("sig");
  ASSERT_EQ(p.size(), 2u);
  const auto clause = [](const std::string& sig) {
    const double v = std::stod(sig);
    return v < 0.001 ? std::string("p < 0.001") : "p = " + morvex_fixed3(v);
  };
  ASSERT_NE(clause(p["two"]), clause(p["eight"]));
  const ReportRead report = opgdReport("tied-p-report");
  std::string text;
  for (const auto& para : report.paragraphs) text += para + "\n";
  const std::size_t at = text.find("The largest q is that of ");
  ASSERT_NE(at, std::string::npos) << text;
  const std::string sentence = text.substr(at, text.find('\n', at) - at);
  const bool twoFirst = sentence.starts_with("The largest q is that of two and eight");
  ASSERT_TRUE(twoFirst || sentence.starts_with("The largest q is that of eight and two")) << sentence;
  const std::string each = twoFirst ? clause(p["two"]) + " and " + clause(p["eight"])
                                    : clause(p["eight"]) + " and " + clause(p["two"]);
  EXPECT_NE(sentence.find(", " + each + " in that order)"), std::string::npos) << sentence;
  // The lead is shared: the sentence says no p of them all, and names the
  // one that stands out by its own.
  EXPECT_EQ(sentence.find("not significant at the 0.05 level"), std::string::npos) << sentence;
  EXPECT_NE(sentence.find("none of them is said to explain the most"), std::string::npos) << sentence;
  EXPECT_NE(sentence.find("Of the 2 factors, two (q = "), std::string::npos) << sentence;
  EXPECT_NE(sentence.find(") alone stands out"), std::string::npos) << sentence;
}

// Noise on 400 points: u beside r1 and two relabellings of it, r2 and r3.
// The pairs of u with each hold the same cells, so their q12 are one value
// but for their last bits, the largest of the run. The report named one of
// them, u ∩ r1, "the largest q of a pair"; it names all three together.
void tiedPairsRun() {
  std::mt19937_64 draw(16492);
  std::string csv = "x,y,v,u,r1,r2,r3,w\n";
  for (int i = 0; i < 400; ++i) {
    const int r = static_cast<int>(draw() % 5);
    csv += std::to_string(181000 + 13 * (i * 37 % 400)) + "," + std::to_string(333000 + 11 * (i * 53 % 400)) + "," +
           std::to_string(static_cast<double>(draw() % 100000) / 1000.0) + ",u" + std::to_string(draw() % 4) + ",a" +
           std::to_string(r) + ",b" + std::to_string((r + 2) % 5) + ",c" + std::to_string(4 - r) + ",w" +
           std::to_string(draw() % 2) + "\n";
  }
  const fs::path file = testFolder("tied-pairs") / "tied.csv";
  writeFile(file, csv);
  opgdOn(csvOnMap(file, "x", "y", "EPSG:28992"), "v", {}, {"u", "r1", "r2", "r3", "w"});
}

TEST(KestrowChartReadingHostTest, PairsWhoseQ12AreEqualWithinRoundingAreNamedTogetherAsTheLargest) {
  tiedPairsRun();
  const fs::path run = runFolders("opgd").back();
  const NamedRows pairs = namedRows(run / "outputs/interaction.csv");
  ASSERT_EQ(pairs.size(), 10u);
  double largest = -1;
  std::vector<std::string> tied;
  for (const auto& row : pairs) largest = std::max(largest, std::stod(row.at("qv12")));
  for (const auto& row : pairs)
    if (std::fabs(std::stod(row.at("qv12")) - largest) < 1e-12) tied.push_back(row.at("var1") + " \u2229 " + row.at("var2"));
  ASSERT_EQ(tied, (std::vector<std::string>{"u \u2229 r1", "u \u2229 r2", "u \u2229 r3"}));
  const ReportRead report = opgdReport("tied-pairs-report");
  std::string text;
  for (const auto& p : report.paragraphs) text += p + "\n";
  for (const std::string& pair : tied)
    EXPECT_EQ(text.find("the largest q of a pair, " + morvex_fixed3(largest) + " for " + pair), std::string::npos) << text;
  const bool together = text.find("is shared within rounding by 3 pairs, u \u2229 r1 (") != std::string::npos ||
                        std::regex_search(text, std::regex(" for each of the 3 pairs alike within rounding, u \u2229 r1 "
                                                           "\\([^)]*\\), u \u2229 r2 \\([^)]*\\) and u \u2229 r3 \\("));
  EXPECT_TRUE(together) << text;
}

// The same run's pairs of a factor and its relabelling add nothing to it:
// the table read "None beyond its factors", and the interaction chart's key
// "Adds nothing" for the same state, its room too narrow in the feature
// figure for the table's words; "Within chance" was cut there too. The
// table reads such a pair within chance by its gain, and the chart keys it
// so, drawn whole inside its page, alone and in the feature figure.
TEST(KestrowChartReadingHostTest, TheInteractionKeyNamesEachStateInTheTablesWordsDrawnWhole) {
  tiedPairsRun();
  const fs::path run = runFolders("opgd").back();
  const NamedRows pairs = namedRows(run / "outputs/interaction.csv");
  ASSERT_EQ(pairs.size(), 10u);
  std::string state;
  for (const auto& row : pairs)
    if (row.at("var1") == "r1" && row.at("var2") == "r2") state = row.at("interaction");
  ASSERT_FALSE(state.empty());
  const ReportRead report = opgdReport("adds-nothing-report");
  for (const auto& t : report.tables)
    for (const auto& row : t)
      if (row.size() >= 6 && row[0] == "r1" && row[1] == "r2") {
        EXPECT_EQ(row[5], state + ", within chance");
      }
  for (const char* chart : {"interactionplot", "feature"}) {
    SCOPED_TRACE(chart);
    const auto outputs = recordedOutputs(readJSON(run / "run.json"), chart);
    ASSERT_EQ(outputs.size(), 1u);
    const Reply drawn = send({{"op", "chart_svg"}, {"path", (run / outputs[0]["path"].get<std::string>()).string()},
                              {"lang", "en"}});
    const charts::testing::InkReader reader(drawn.value("svg", ""));
    ASSERT_TRUE(reader.ok()) << reader.message();
    std::set<std::string> keyed;
    for (const charts::testing::DrawnText& t : charts::testing::drawnTexts(reader))
      if (!charts::testing::groupOf(t.node, "legend").empty()) keyed.insert(t.text);
    EXPECT_FALSE(keyed.contains(state)) << ::testing::PrintToString(keyed);
    EXPECT_TRUE(keyed.contains("Within chance")) << ::testing::PrintToString(keyed);
    // The key's sizes are all there: no entry left out for want of room.
    for (const std::string& t : keyed) EXPECT_EQ(t.find("not shown"), std::string::npos) << t;
  }
  expectNewestKeysInsideTheirPages("opgd");
}

// The same run's pairs of the weak factor with noise: q(X1∩X2) is beyond its
// chance level with p below 0.05 taken alone, and Table 2 labels the pair
// "within chance" for its gain over the weak factor, counted for the 6 pairs,
// a test the table did not show. The note beneath it shows that test and
// the count.
TEST(KestrowChartReadingHostTest, APairLabelledWithinChanceShowsTheTestItIsLabelledBy) {
  weakFactorRun("labelled");
  const NamedRows pairs = namedRows(runFolders("opgd").back() / "outputs/interaction.csv");
  ASSERT_EQ(pairs.size(), 6u);
  std::vector<std::string> owed;
  for (const auto& pair : pairs)
    if (std::stod(pair.at("p12")) < 0.05 && std::stod(pair.at("qv12")) > std::stod(pair.at("chance12")) &&
        !(std::stod(pair.at("gain_p12")) * 6 < 0.05 && std::stod(pair.at("gain12")) > std::stod(pair.at("gain_chance12"))))
      owed.push_back(pair.at("var1") + " \u2229 " + pair.at("var2"));
  ASSERT_FALSE(owed.empty());
  const ReportRead report = opgdReport("labelled-report");
  std::string text;
  for (const auto& p : report.paragraphs) text += p + "\n";
  ASSERT_NE(text.find(", within chance"), std::string::npos) << text;
  EXPECT_NE(text.find("counted for the 6 pairs (p times 6)"), std::string::npos) << text;
  for (const std::string& pair : owed) EXPECT_NE(text.find(pair + " (gain "), std::string::npos) << pair << "\n" << text;
}

// A factor that sets the response and its near copy, 6 of 1,500 rows
// relabelled: both stand out and their q differ in the third decimal, by
// more than one printed unit. The report set the copy apart "within 0.005
// of it as printed" and said no factor explains the most, where factors one
// unit apart lead together and "explain the most": two tie rules. By the
// one rule a reader can tell the two apart, so the larger is named alone,
// by the report and the caption alike.
TEST(KestrowChartReadingHostTest, ACopyWhoseQPrintsApartFromTheLargestIsTiedByTheOneRuleEverywhere) {
  std::mt19937_64 draw(16464);
  std::normal_distribution<double> noise(0.0, 1.0);
  std::string csv = "x,y,v,p1,p1n,w1\n";
  for (int i = 0; i < 1500; ++i) {
    const int level = static_cast<int>(draw() % 5);
    const int copy = i % 250 == 0 ? (level + 2) % 5 : level;
    csv += std::to_string(181000 + 13 * (i * 37 % 1500)) + "," + std::to_string(333000 + 11 * (i * 53 % 1500)) + "," +
           std::to_string(0.6 * level + noise(draw)) + ",a" + std::to_string(level) + ",a" + std::to_string(copy) +
           ",w" + std::to_string(draw() % 3) + "\n";
  }
  const fs::path file = testFolder("near") / "near.csv";
  writeFile(file, csv);
  opgdOn(csvOnMap(file, "x", "y", "EPSG:28992"), "v", {}, {"p1", "p1n", "w1"});
  const fs::path run = runFolders("opgd").back();
  const NamedRows factors = namedRows(run / "outputs/factor.csv");
  ASSERT_EQ(factors.size(), 3u);
  const double q1 = std::stod(factors[0].at("qv")), q1n = std::stod(factors[1].at("qv"));
  const bool copyLarger = q1n > q1;
  const std::string top = copyLarger ? "p1n" : "p1", other = copyLarger ? "p1" : "p1n";
  ASSERT_LT(std::fabs(q1 - q1n), 0.005);
  ASSERT_FALSE(morvex::cmp::indistinct_as_printed(q1, q1n, morvex::cmp::kQDecimals, morvex::cmp::kRatioScale));
  const ReportRead report = opgdReport("near-report");
  std::string text;
  for (const auto& p : report.paragraphs) text += p + "\n";
  EXPECT_EQ(text.find("as printed: "), std::string::npos) << text;
  EXPECT_NE(text.find(top + " has the largest q (" + morvex_fixed3(copyLarger ? q1n : q1) + ", p < 0.001): it explains the most"),
            std::string::npos)
      << text;
  const std::string caption = featureCaption(run);
  EXPECT_EQ(caption.rfind("Factor with the largest q: " + top + " (q = ", 0), 0u) << caption;
  EXPECT_EQ(caption.find("as printed: "), std::string::npos) << caption;
}

// Pure noise on 82 points, one factor of 60 levels among them: q leaves its
// single-row strata out, so the factors' q rest on different rows and the
// report lists them in the order given, unranked. The figure's panel of q
// drew them sorted by q, the 60-level factor first below its own chance
// level, and the caption showed that factor's panels. On 400 points, where
// every factor rests on all rows, a factor and its relabelled copy (q a few
// ulps apart) keep their order too. One order serves table and figure.
TEST(KestrowChartReadingHostTest, TheFigureOrdersTheFactorsAsTheReportsTableDoes) {
  struct Shape {
    const char* name;
    int rows;
    bool ranked;
  };
  for (const Shape shape : {Shape{"unranked", 82, false}, Shape{"ranked", 400, true}}) {
    SCOPED_TRACE(shape.name);
    std::mt19937_64 draw(16441 + static_cast<unsigned>(shape.rows));
    std::string csv = "x,y,v,w1,w2,c2,c60,ta,tb\n";
    for (int i = 0; i < shape.rows; ++i) {
      const int t = static_cast<int>(draw() % 5);
      csv += std::to_string(181000 + 13 * (i * 37 % shape.rows)) + "," + std::to_string(333000 + 11 * (i * 53 % shape.rows)) +
             "," + std::to_string(static_cast<double>(draw() % 100000) / 1000.0) + "," +
             std::to_string(static_cast<double>(draw() % 10000) / 100.0) + "," +
             std::to_string(static_cast<double>(draw() % 10000) / 100.0) + ",c" + std::to_string(draw() % 2) + ",k" +
             std::to_string(shape.ranked ? draw() % 4 : draw() % 60) + ",a" + std::to_string(t) + ",t" +
             std::to_string(t * 3 % 5) + "\n";
    }
    const fs::path file = testFolder(std::string("order-") + shape.name) / "order.csv";
    writeFile(file, csv);
    opgdOn(csvOnMap(file, "x", "y", "EPSG:28992"), "v", {"w1", "w2"}, {"c2", "c60", "ta", "tb"});
    const fs::path run = runFolders("opgd").back();
    const ReportRead report = opgdReport(std::string("order-report-") + shape.name);
    const std::vector<std::string> drawn = factorPanelOrder(run);
    // The table's first column, below its header, is the order the report lists.
    std::vector<std::string> table;
    for (const auto& t : report.tables)
      if (!t.empty() && t[0].size() == 6 && t[0][1] == "q") {
        for (std::size_t r = 1; r < t.size(); ++r) table.push_back(t[r][0]);
        break;
      }
    ASSERT_EQ(table.size(), 6u);
    EXPECT_EQ(drawn, table);
    const std::string unranked = "cannot be ranked against each other";
    const bool saysUnranked = std::any_of(report.paragraphs.begin(), report.paragraphs.end(),
                                          [&](const std::string& p) { return p.find(unranked) != std::string::npos; });
    ASSERT_EQ(saysUnranked, !shape.ranked);
    const NamedRows factors = namedRows(run / "outputs/factor.csv");
    if (!shape.ranked) {
      std::vector<std::string> given;
      for (const auto& f : factors) given.push_back(f.at("variable"));
      EXPECT_EQ(drawn, given);
      // No factor stands out on rows it shares with none: the panels show the
      // first given, and the caption says why.
      const std::string caption = featureCaption(run);
      EXPECT_NE(caption.find("cannot be ranked against each other; the panels of one factor show the first given, w1 ("),
                std::string::npos)
          << caption;
    } else {
      const auto at = [&](const char* name) { return std::find(drawn.begin(), drawn.end(), name) - drawn.begin(); };
      EXPECT_LT(at("ta"), at("tb"));
    }
  }
}

// Pure noise: five factors of 2 to 8 levels on 500 points, apart from a
// uniform response. Some of its 10 pairs pass the gain rule at 0.05 taken
// alone: tested 10 times, one passes by chance far more often than 0.05.
// Their tests counted for the 10 pairs, none is drawn as a finding or
// labelled, in either language.
constexpr std::uint64_t kNoiseSeed = 10;
TEST(KestrowChartReadingHostTest, PairsOfNoiseTestedTogetherAreNoneDrawnAsAFinding) {
  std::mt19937_64 draw(kNoiseSeed);
  std::string csv = "x,y,resp,k1,k2,k3,k4,k5\n";
  const int levels[] = {2, 3, 4, 6, 8};
  for (int i = 0; i < 500; ++i) {
    csv += std::to_string(181000 + 7 * (i * 37 % 500)) + "," + std::to_string(333000 + 5 * (i * 53 % 500)) + "," +
           std::to_string(static_cast<double>(draw() % 100000) / 1000.0);
    for (const int l : levels) csv += ",c" + std::to_string(i < l ? i : static_cast<int>(draw() % static_cast<unsigned>(l)));
    csv += "\n";
  }
  const fs::path file = testFolder("tested") / "tested.csv";
  writeFile(file, csv);
  opgdOn(csvOnMap(file, "x", "y", "EPSG:28992"), "resp", {}, {"k1", "k2", "k3", "k4", "k5"});
  const fs::path run = runFolders("opgd").back();
  const NamedRows pairs = namedRows(run / "outputs/interaction.csv");
  ASSERT_EQ(pairs.size(), 10u);
  // A pair passes the rule with each test alone at 0.05.
  ASSERT_TRUE(std::any_of(pairs.begin(), pairs.end(), [](const auto& row) {
    return std::stod(row.at("p12")) < 0.05 && std::stod(row.at("qv12")) > std::stod(row.at("chance12")) &&
           std::stod(row.at("gain_p12")) < 0.05 && std::stod(row.at("gain12")) > std::stod(row.at("gain_chance12"));
  }));
  expectEveryPairTipWithinChance(10);
  EXPECT_EQ(readText(run / "outputs/interactionplot.json").find("\"annotations\""), std::string::npos);
}

// Two factors of 20 levels, each level on two rows, paired so that their
// overlay holds one cell of two rows and 38 of one: q leaves the single-row
// cells out, and one cell has no q to compare. The pair's q12, its test,
// type and the factors' q on its rows are NA in the table, "Cannot be
// computed" in the chart's data and key, counted and named in the log and
// the report, never "0 and 0".
TEST(KestrowChartReadingHostTest, APairOfOneCellIsCannotBeComputedInEveryPlace) {
  std::mt19937_64 draw(1645);
  std::string csv = "x,y,resp,a,b,c\n";
  for (int i = 0; i < 40; ++i) {
    const int b = i < 2 ? 0 : i == 2 || i == 39 ? 1 : 2 + (i - 3) / 2;
    csv += std::to_string(181000 + 13 * (i * 7 % 40)) + "," + std::to_string(333000 + 11 * (i * 11 % 40)) + "," +
           std::to_string(static_cast<double>(draw() % 100000) / 1000.0) + ",a" + std::to_string(i / 2) + ",b" +
           std::to_string(b) + ",c" + std::to_string(draw() % 2) + "\n";
  }
  const fs::path file = testFolder("onecell") / "onecell.csv";
  writeFile(file, csv);
  opgdOn(csvOnMap(file, "x", "y", "EPSG:28992"), "resp", {}, {"a", "b", "c"});
  const fs::path run = runFolders("opgd").back();
  const NamedRows pairs = namedRows(run / "outputs/interaction.csv");
  ASSERT_EQ(pairs.size(), 3u);
  const auto& one = pairs[0];
  ASSERT_EQ(one.at("var1"), "a");
  ASSERT_EQ(one.at("var2"), "b");
  ASSERT_EQ(one.at("n12"), "2");
  for (const char* column : {"qv12", "interaction", "p12", "chance12", "qv1_n12", "qv2_n12", "gain12"})
    EXPECT_EQ(one.at(column), "NA") << column;
  const std::string log = readText(run / "log.txt");
  EXPECT_NE(log.find("q(X1\u2229X2) cannot be computed for 1 of the 3 pairs (a \u2229 b)"), std::string::npos) << log;
  EXPECT_EQ(log.find("(0 and 0)"), std::string::npos) << log;
  {
    const ReportRead report =
        readReport(send({{"op", "state"}}), "Kestrow-report-OPGD.docx", testFolder("onecell") / "r.docx");
    std::string all;
    for (const std::string& p : report.paragraphs) all += p + "\n";
    for (const auto& table : report.tables)
      for (const auto& row : table)
        for (const std::string& cell : row) all += cell + "\n";
    EXPECT_NE(all.find("q(X1\u2229X2) cannot be computed for 1 of the 3 pairs"), std::string::npos) << all;
    EXPECT_NE(all.find(": a \u2229 b."), std::string::npos) << all;
    EXPECT_EQ(all.find("(0 and 0)"), std::string::npos) << all;
  }
  // The chart draws no mark without a q12 to size it; its data and key give
  // the pair's state, in both languages.
  ASSERT_TRUE(fs::exists(run / "outputs/interactionplot.chart.json"));
  const nlohmann::json chart = nlohmann::json::parse(readText(run / "outputs/interactionplot.chart.json"));
  std::vector<std::string> states;
  for (const auto& column : chart["data"]["columns"])
    if (column["name"] == "interaction")
      for (const auto& v : column["strings"]) states.push_back(v.is_string() ? v.get<std::string>() : "null");
  ASSERT_EQ(states.size(), 3u);
  EXPECT_EQ(states[0], "Cannot be computed");
  // The key's words are the data's: one state, one wording.
  EXPECT_EQ(chart["legend"]["labels"]["Cannot be computed"]["en"], "Cannot be computed");
  EXPECT_EQ(chart["legend"]["labels"]["Cannot be computed"]["zh"], "\u65e0\u6cd5\u8ba1\u7b97");
}

// A box of the world in degrees as a GeoJSON feature, with a response, a
// continuous and a categorical factor made from its number.
std::string worldBox(int id, double west, double south, double east, double north) {
  return R"({"type":"Feature","properties":{"value":)" + std::to_string((id * 7) % 11 + id % 3) + R"(,"x":)" +
         std::to_string((id * 13) % 17) + R"(,"kind":"k)" + std::to_string(id % 3) +
         R"("},"geometry":{"type":"Polygon","coordinates":[)" + worldBoxRing(west, south, east, north) + "]}}";
}

// The world in longitude and latitude: Antarctica in six strips, Greenland,
// a band across the date line and boxes of 30° between 60°S and 60°N.
fs::path worldPolygons() {
  std::string features;
  int id = 0;
  const auto add = [&](double w, double s, double e, double n) {
    features += (features.empty() ? "" : ",") + worldBox(id++, w, s, e, n);
  };
  for (int k = 0; k < 6; ++k) add(-180 + 60 * k, -90, -120 + 60 * k, -65);
  add(-73, 60, -12, 83);
  add(170, 61, 190, 66);
  for (int lat = -60; lat < 60; lat += 30) {
    for (int lon = -180; lon < 180; lon += 30) add(lon, lat, lon + 30, lat + 30);
  }
  const fs::path file = testFolder("world") / "world.geojson";
  writeFile(file, R"({"type":"FeatureCollection","features":[)" + features + "]}");
  return file;
}

// opgd's risk-mean maps of polygons in degrees, shown on the map's Web
// Mercator and on the Pacific's Mercator (EPSG:3832, whose sides meet at
// 30°W): no ring is drawn as a band across its panel, where Greenland and
// the date line's band crossed the seam and Antarctica reached towards the
// pole at infinity; each panel's rings stand inside it.
TEST(KestrowChartReadingHostTest, RiskMeanMapsOfWorldPolygonsEndWhereTheMercatorMapsEnd) {
  const std::string layer = fileOnMap(worldPolygons());
  ASSERT_NO_FATAL_FAILURE(opgdOn(layer, "value", {"x"}, {"kind"}));
  const std::string title = "opgd \u00B7 " + wording("tools.opgd.riskmeanmaps.3e09dc");
  for (const std::string shown : {"EPSG:3857", "EPSG:3832"}) {
    SCOPED_TRACE(shown);
    ASSERT_EQ(send({{"op", "display_crs"}, {"crs", shown}})["ok"], true);
    Reply s = send({{"op", "page"}, {"page", 3}});
    const Reply* list = withID(s["chart"]["bar"], "chart-list");
    ASSERT_NE(list, nullptr);
    s = act(action(list), indexOf(list, title));
    const std::string svg = s["chart"].value("svg", "");
    ASSERT_FALSE(svg.empty()) << s["chart"].dump().substr(0, 400);
    const charts::testing::InkReader reader(svg);
    ASSERT_TRUE(reader.ok()) << reader.message();
    std::size_t rings = 0;
    for (const auto& x : reader.document().select_nodes("//path")) {
      const pugi::xml_node path = x.node();
      if (ringInteriors(path).empty()) continue;
      const std::optional<charts::testing::InkBox> panel = reader.clip(path);
      if (!panel) continue;
      const double width = panel->x1 - panel->x0;
      for (const auto& ring : charts::testing::svgcheck::pathRings(path)) {
        ++rings;
        for (std::size_t i = 0; i < ring.size(); ++i) {
          if (i > 0) {
            EXPECT_LE(std::fabs(ring[i][0] - ring[i - 1][0]), width / 2) << "a band across the panel";
          }
          const charts::testing::InkBox point{ring[i][0], ring[i][1], ring[i][0], ring[i][1]};
          EXPECT_TRUE(point.x0 >= panel->x0 - 1 && point.x1 <= panel->x1 + 1 && point.y0 >= panel->y0 - 1 &&
                      point.y1 <= panel->y1 + 1)
              << "outside its panel " << charts::testing::describe(*panel) << ": " << ring[i][0] << " " << ring[i][1];
        }
      }
    }
    EXPECT_GT(rings, 0u);
    if (const char* keep = std::getenv("KESTROW_KEEP_CHARTS")) {
      std::ofstream(fs::path(keep) / ("world." + shown.substr(5) + ".svg"), std::ios::binary) << svg;
    }
  }
  send({{"op", "display_crs"}, {"crs", ""}});
}

// The charts whose categories no map layer carries answer hover as the
// linked ones do: each bar of the factor detector and each cell of the risk
// and ecological detectors names what it shows.
TEST(KestrowChartReadingHostTest, EveryBarAndCellOfAnOpgdRunAnswersAHoverTip) {
  ASSERT_NO_FATAL_FAILURE(opgdOnColumbus());
  send({{"op", "set_language"}, {"lang", "en"}});
  // The factor chart, the three risk-mean plots, the risk plots as one figure
  // and each of the three alone, and the ecological plot.
  EXPECT_EQ(expectMarksHover({"Factor detector", "Risk detector", "Risk mean:", "Ecological detector"}), 9u);
}

// A mark's tip names each value as the reader knows it: the columns a chart
// makes for its own drawing (a map's ".x" and ".y") never reach a tip by
// those names, in either language, on any chart of the run.
TEST(KestrowChartReadingHostTest, NoMarkTipNamesAColumnTheChartMadeForItsDrawing) {
  const fs::path data = fs::path(KESTROW_SOURCE_DIR) / "bridge/data/testdata";
  const std::string tracts = csvOnMap(data / "boston.csv", "LON", "LAT", "EPSG:4267");
  struct Case {
    std::string tool, list;
    std::vector<std::string> ticked;
  };
  const std::vector<Case> cases = {
      {"sie", "pred", {"RM", "LSTAT"}},
      {"lisp", "x", {"RM", "LSTAT", "DIS"}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.tool);
    send({{"op", "set_language"}, {"lang", "en"}});
    const std::size_t before = runFolders(c.tool).size();
    toolFormOn(c.tool, tracts, "CMEDV");
    const nlohmann::json manifest = readJSON(fs::path(KESTROW_SOURCE_DIR) / "tools" / c.tool / "tool.json");
    for (const auto& p : manifest["params"]) {
      if (p["id"] == c.list) tick(wording(p["label"]["id"]), c.ticked);
    }
    const Reply done = runShownTool();
    ASSERT_EQ(runFolders(c.tool).size(), before + 1) << nodes(done).dump().substr(0, 600);
    for (const std::string language : {"en", "zh-Hans"}) {
      send({{"op", "set_language"}, {"lang", language}});
      std::size_t tips = 0;
      const std::size_t charts = expectMarksHover({}, [&](const std::string& title, const std::string& tip) {
        ++tips;
        std::istringstream lines(tip);
        for (std::string line; std::getline(lines, line);) {
          EXPECT_FALSE(line.starts_with(".")) << language << " \"" << title << "\": " << tip;
        }
      });
      EXPECT_GT(charts, 0u) << language;
      EXPECT_GT(tips, 0u) << language;
    }
  }
}

// The figures `id` of every run of `step` once the example of `tool` has run
// every step, as the host draws them in both languages: the language and the
// SVG of each, after `read` has seen the figure's specification.
struct DrawnFigure {
  std::string lang, svg;
};
std::vector<DrawnFigure> exampleFigures(const std::string& tool, const std::string& step, const std::string& id,
                                        const std::function<void(const nlohmann::json&)>& read = {}) {
  send({{"op", "set_language"}, {"lang", "en"}});
  Reply s = send({{"op", "tutorial"}, {"tool", tool}});
  EXPECT_TRUE(withID(nodes(s), "load-example")) << s.dump().substr(0, 3000);
  if (!withID(nodes(s), "load-example")) return {};
  s = act(action(withID(nodes(s), "load-example")));
  runEveryStep(s);
  std::vector<DrawnFigure> out;
  for (const fs::path& run : runFolders(step)) {
    const nlohmann::json record = readJSON(run / "run.json");
    for (const auto& o : record["outputs"]) {
      if (o["id"] != id) continue;
      const fs::path file = run / o["path"].get<std::string>();
      if (read) read(readJSON(file));
      for (const std::string lang : {"en", "zh-Hans"}) {
        const Reply drawn = send({{"op", "chart_svg"}, {"path", file.string()}, {"lang", lang}});
        EXPECT_FALSE(drawn.value("svg", "").empty()) << drawn.dump().substr(0, 400);
        out.push_back({lang, drawn.value("svg", "")});
      }
    }
  }
  return out;
}

// The sdo example's selection figure as a host draws it from its run, in
// both languages and as librsvg sets it: every text inside the figure, the
// key's entries whole and never said empty beside the marks they stand
// for, no variable's name over the key, and a covariate row only for a
// covariate some drawn variable derives from.
TEST(KestrowChartReadingHostTest, TheSdoSelectionFigureKeepsItsNamesInsideAndItsKeyWhole) {
  const auto figures = exampleFigures("sdo", "sdo.select", "selectedplot", [](const nlohmann::json& spec) {
    std::set<std::string> kept;
    for (const auto& c : spec["data"]["columns"])
      if (c["name"] == "covariate") kept.insert(c["strings"].begin(), c["strings"].end());
    for (const auto& label : spec["y"]["labels"]) EXPECT_TRUE(kept.contains(label)) << label << " has no kept form";
  });
  for (const DrawnFigure& f : figures) {
    SCOPED_TRACE(f.lang);
    const charts::testing::InkReader reader(f.svg);
    ASSERT_TRUE(reader.ok()) << reader.message();
    std::vector<std::string> problems = charts::testing::textsOutside(reader, 1);
    for (std::string& p : charts::testing::inkOutsidePage(reader, 1)) problems.push_back(std::move(p));
    const std::string empty =
        wording("chartspeccore.svgrenderer.listed_class_holds_no_mark.7c2e19", {{"label", ""}}, f.lang);
    for (std::string& p : charts::testing::keyAndNameProblems(reader, empty)) problems.push_back(std::move(p));
    EXPECT_TRUE(problems.empty()) << nlohmann::json(problems).dump();
  }
  EXPECT_GE(figures.size(), 2u);
}

// The numbers of each axis of a drawing, where librsvg sets them, that do
// not step evenly once sorted, as a message: the numbers of one axes group in
// one row (one ink top) or one column (one ink right edge), three or more. A
// scale thinned to fit keeps every n-th tick, never drops one between two.
std::vector<std::string> ticksUneven(const charts::testing::InkReader& reader) {
  std::map<std::string, std::vector<double>> lines;
  for (const charts::testing::DrawnText& t : charts::testing::drawnTexts(reader)) {
    if (t.ink.empty()) continue;
    const std::string axes = charts::testing::groupOf(t.node, "axes");
    if (axes.empty()) continue;
    const auto v = charts::testing::svgcheck::tickNumber(charts::testing::svgcheck::trimmed(t.text));
    if (!v) continue;
    lines[axes + " row " + std::to_string(std::lround(t.ink.y0 * 2))].push_back(*v);
    lines[axes + " column " + std::to_string(std::lround(t.ink.x1 * 2))].push_back(*v);
  }
  std::vector<std::string> out;
  for (auto& [line, values] : lines) {
    if (values.size() < 3) continue;
    std::sort(values.begin(), values.end());
    const double step = values[1] - values[0];
    for (std::size_t i = 2; i < values.size(); ++i) {
      if (std::fabs(values[i] - values[i - 1] - step) > 1e-9 * std::max(1.0, std::fabs(step))) {
        std::string shown;
        for (double v : values) shown += (shown.empty() ? "" : ", ") + charts::testing::svgcheck::trimmed(std::to_string(v));
        out.push_back(line + ": " + shown);
        break;
      }
    }
  }
  return out;
}

// The gcf example's summary figure as a host draws it from its run, in both
// languages and as librsvg sets it: panel a names each variant whole beside
// its dots, and panel d's axes, thinned to fit, keep evenly stepped ticks
// (a reader saw 1000 missing between 800 and 1200 in English, 1200 in
// Chinese); every text stands inside the figure.
TEST(KestrowChartReadingHostTest, TheGcfSummaryFigureNamesItsVariantsWholeAndStepsItsTicksEvenly) {
  const auto figures = exampleFigures("gcf", "gcf.predict", "feature");
  for (const DrawnFigure& f : figures) {
    SCOPED_TRACE(f.lang);
    const charts::testing::InkReader reader(f.svg);
    ASSERT_TRUE(reader.ok()) << reader.message();
    std::vector<std::string> problems = charts::testing::textsOutside(reader, 1);
    for (const charts::testing::DrawnText& t : charts::testing::drawnTexts(reader))
      if (std::string_view(t.text).ends_with("\u2026")) problems.push_back("cut: " + t.text);
    for (std::string& p : ticksUneven(reader)) problems.push_back("ticks " + p);
    EXPECT_TRUE(problems.empty()) << nlohmann::json(problems).dump();
  }
  EXPECT_EQ(figures.size(), 2u);
}

// A new user's runs of the tutorials of sdo, dsi, sie and opgd, and of opgd
// on strata where one factor's q is 0, every mark of every chart hovered in
// both languages: each tip names what it shows as the reader knows it, its
// numbers as the panel shows them (four significant digits), never a place
// along an axis for a value. dsi's triangles and intervals answer too, each
// tip giving every θ of its model, and a grey ecological cell says what the
// key says of its F.
TEST(KestrowChartReadingHostTest, EveryMarkTipNamesWhatItShowsWithNumbersAsShown) {
  const auto tutorial = [](const std::string& tool) {
    return [tool] {
      Reply s = send({{"op", "tutorial"}, {"tool", tool}});
      s = act(action(withID(nodes(s), "load-example")));
      runEveryStep(s);
    };
  };
  struct Case {
    std::string tool, what;
    std::function<void()> run;
  };
  const std::vector<Case> cases = {
      {"sdo", "tutorial", tutorial("sdo")},
      {"dsi", "tutorial", tutorial("dsi")},
      {"sie", "tutorial", tutorial("sie")},
      {"opgd", "tutorial", tutorial("opgd")},
      {"opgd", "a factor whose q is 0",
       [] {
         pointsOnMap(strataCSV(), "EPSG:28992");
         toolFormOn("opgd", "strata_points", "value");
         tick("Categorical factors", {"one", "three", "parity"});
         runShownTool();
         // The key's words for the grey cells stand whole inside the page,
         // on the ecological chart and in the summary figure: no text of
         // either is cut.
         expectNewestChartsReadable();
         const fs::path run = runFolders("opgd").back();
         std::size_t drawings = 0;
         const nlohmann::json record = readJSON(run / "run.json");
         for (const auto& o : record["outputs"]) {
           if (o["id"] != "ecologicalplot" && o["id"] != "feature") continue;
           for (const std::string lang : {"en", "zh"}) {
             const Reply drawn = send({{"op", "chart_svg"}, {"path", (run / o["path"].get<std::string>()).string()},
                                       {"lang", lang}});
             pugi::xml_document x;
             ASSERT_TRUE(x.load_string(drawn.value("svg", "").c_str()));
             ++drawings;
             for (const pugi::xpath_node& t : x.select_nodes("//text")) {
               EXPECT_FALSE(std::string_view(t.node().child_value()).ends_with("\u2026"))
                   << o["id"] << " (" << lang << "): " << t.node().child_value();
             }
           }
         }
         EXPECT_EQ(drawings, 4u);
       }},
  };
  struct Words {
    std::string language, thetaRange, accuracy, selected, covariate, ecological, grey;
  };
  const std::vector<Words> languages = {
      {"en", "θ range by model", "DSI and accuracy metrics", "Selected variables", "Covariate", "Ecological detector",
       "F infinite, or n/a"},
      {"zh-Hans", "各模型的 θ 范围", "DSI 与精度指标", "入选变量", "协变量", "生态探测", "F 为无穷大，或不适用"},
  };
  const std::regex pointerForm("(\u2212)?[0-9]+\\.([0-9]|[0-9]{5})");
  const std::set<std::string> coordinateNames = {"Longitude", "Latitude",     "X coordinate", "Y coordinate",
                                                 "经度",      "纬度",         "X 坐标",       "Y 坐标"};
  // Each example opens a project of its own: its charts are hovered before the next.
  std::map<std::string, std::map<std::string, std::vector<std::string>>> tipsIn;
  for (const Case& c : cases) {
    SCOPED_TRACE(c.tool + ", " + c.what);
    send({{"op", "set_language"}, {"lang", "en"}});
    c.run();
    for (const Words& w : languages) {
      SCOPED_TRACE(w.language);
      send({{"op", "set_language"}, {"lang", w.language}});
      expectMarksHover({}, [&](const std::string& title, const std::string& tip) {
        tipsIn[w.language][title].push_back(tip);
        // A category of a chart linked by its categories answers with the
        // category itself first, as it is named, then its cells.
        bool category = joinAt(tip.substr(0, tip.find('\n'))).first == std::string::npos;
        std::istringstream lines(tip);
        for (std::string line; std::getline(lines, line);) {
          EXPECT_FALSE(line.starts_with(".")) << "\"" << title << "\": " << tip;
          if (std::exchange(category, false)) continue;
          // A map's coordinates as its pointer writes them: five decimals of
          // a degree, a tenth of a metre.
          const auto [colon, width] = joinAt(line);
          if (colon != std::string::npos && coordinateNames.contains(line.substr(0, colon))) {
            EXPECT_TRUE(std::regex_match(line.substr(colon + width), pointerForm))
                << "\"" << title << "\": " << tip;
            continue;
          }
          for (const auto& [number, digits] : writtenNumbers(line)) {
            EXPECT_LE(digits, 4u) << number << " in \"" << title << "\": " << tip;
          }
        }
      });
    }
  }
  // Every θ of each model of the dsi example (its run matches the
  // tutorial's table), as the panel writes numbers.
  std::vector<std::vector<std::string>> thetas;
  for (const auto& row : referenceTable("dsi", "dsi.csv")) {
    std::vector<std::string> of;
    for (const char* theta : {"theta_min", "theta_probable", "theta_max"}) {
      char text[32];
      std::snprintf(text, sizeof text, "%.4g", std::stod(row.at(theta)));
      of.push_back(text);
    }
    thetas.push_back(of);
  }
  ASSERT_EQ(thetas.size(), 2u);
  for (const Words& w : languages) {
    SCOPED_TRACE(w.language);
    const auto& tips = tipsIn[w.language];
    const auto titled = [&](const std::string& start) {
      std::vector<std::string> out;
      for (const auto& [title, said] : tips) {
        if (title.starts_with(start)) out.insert(out.end(), said.begin(), said.end());
      }
      return out;
    };
    // A selected variable's tip names its covariate, never the place the
    // chart drew it at.
    const std::vector<std::string> selected = titled(w.selected);
    EXPECT_FALSE(selected.empty());
    for (const std::string& tip : selected) {
      std::istringstream lines(tip);
      for (std::string line; std::getline(lines, line);) {
        if (!line.starts_with(w.covariate + joinIn(w.language))) continue;
        const std::string value = line.substr(w.covariate.size() + joinIn(w.language).size());
        EXPECT_FALSE(std::isdigit(static_cast<unsigned char>(value.front()))) << tip;
      }
    }
    // Each model's triangle and each interval of the accuracy chart answers
    // with all three θ of its model.
    for (const std::string& chart : {w.thetaRange, w.accuracy}) {
      const std::vector<std::string> said = titled(chart);
      EXPECT_FALSE(said.empty()) << chart;
      for (const std::string& tip : said) {
        const bool all = std::any_of(thetas.begin(), thetas.end(), [&](const std::vector<std::string>& of) {
          return std::all_of(of.begin(), of.end(), [&](const std::string& t) { return tip.find(t) != std::string::npos; });
        });
        EXPECT_TRUE(all) << chart << ": " << tip;
      }
    }
    EXPECT_GE(titled(w.thetaRange).size(), 2u);
    // The grey cells of the pairs with the factor of q 0, and of one whose
    // finite F holds a factor of no finding, say so, as the key does.
    const std::vector<std::string> cells = titled(w.ecological);
    EXPECT_TRUE(std::any_of(cells.begin(), cells.end(),
                            [&](const std::string& tip) { return tip.find("\n" + w.grey) != std::string::npos; }))
        << nlohmann::json(cells).dump();
  }
  send({{"op", "set_language"}, {"lang", "en"}});
}

// Every data mark of every chart of the run answers its tip, the
// composed figures' panels as the charts drawn alone: the summary figure's
// bars, cells and points, the intervals histogram, the risk-mean charts of
// every variable as one figure and the risk-mean maps.
TEST(KestrowChartReadingHostTest, EveryMarkOfEveryChartAndFigureOfAnOpgdRunAnswersAHoverTip) {
  ASSERT_NO_FATAL_FAILURE(opgdOnColumbus());
  send({{"op", "set_language"}, {"lang", "en"}});
  // The q curves, the intervals, factor, risk-mean, risk, interaction and
  // ecological charts, the risk-mean maps and the summary figure, with the
  // families' members alone.
  EXPECT_GE(expectMarksHover({}), 17u);
  // The summary figure's six panels each answer with their own values.
  const auto shown = [](const std::string& title) {
    const Reply state = send({{"op", "page"}, {"page", 3}});
    const Reply* list = withID(state["chart"]["bar"], "chart-list");
    if (list == nullptr) return Reply();
    const Reply& items = (*list)["items"];
    for (std::size_t i = 0; i < items.size(); ++i) {
      if (items[i].get<std::string>().ends_with(title)) return act(action(list), static_cast<std::int64_t>(i));
    }
    ADD_FAILURE() << "no " << title << " in " << items.dump();
    return Reply();
  };
  Reply s = shown("Summary figure");
  std::set<std::string> tips;
  for (const auto& [x, y] : expectMarksInFrame(s["chart"].value("svg", ""), "summary")) {
    tips.insert(send({{"op", "chart_hover"}, {"at", {x, y}}}).value("tip", ""));
  }
  const auto named = [&](const std::string& part) {
    return std::any_of(tips.begin(), tips.end(),
                       [&](const std::string& t) { return t.find(part) != std::string::npos; });
  };
  // A factor bar's q, a risk-mean bar's mean of CRIME and an interaction point.
  for (const std::string part : {"Q: ", "Mean of CRIME", "Interaction"}) {
    EXPECT_TRUE(named(part)) << part << " in no tip of " << nlohmann::json(tips).dump();
  }
  // The risk-mean maps' neighbourhoods are polygons: a point inside each
  // names its unit and its stratum.
  s = shown("Risk mean maps");
  pugi::xml_document x;
  ASSERT_TRUE(x.load_string(s["chart"].value("svg", "").c_str()));
  std::size_t inside = 0;
  for (const pugi::xpath_node& p : x.select_nodes("//g[starts-with(@id, 'marks')]/path")) {
    for (const auto& [px, py] : ringInteriors(p.node())) {
      ++inside;
      const std::string tip = send({{"op", "chart_hover"}, {"at", {px, py}}}).value("tip", "");
      EXPECT_TRUE(tip.starts_with("Unit: ") && tip.find("\nStratum: ") != std::string::npos)
          << px << ", " << py << ": " << tip;
    }
  }
  // 49 neighbourhoods on each of the three factors' maps.
  EXPECT_GE(inside, 3u * 49u);
}

// A point beyond its axes' range, as a model whose most probable θ lies
// above its θ range reaches past the DSI axis, stands at the edge of the
// frame as a triangle pointing toward it: never drawn past the frame, never
// lost to the clip.
TEST(KestrowChartReadingHostTest, APointBeyondItsAxisRangeStandsAtTheFrameEdge) {
  struct Case {
    std::string what;
    nlohmann::json chart;
    std::size_t points;
  };
  const auto column = [](const std::string& name, const std::string& label, const nlohmann::json& values) {
    return nlohmann::json{{"name", name},
                          {"label", {{"en", label}, {"zh", label}}},
                          {values.front().is_string() ? "strings" : "numbers", values}};
  };
  const auto scatter = [&](const nlohmann::json& xs, const nlohmann::json& ys, const nlohmann::json& x,
                           const nlohmann::json& y) {
    return nlohmann::json{{"schema", "kestrow.chart/1"},
                          {"kind", "scatter"},
                          {"id", "beyond"},
                          {"title", {{"en", "Beyond"}, {"zh", "超出"}}},
                          {"size", {{"width", 90}, {"height", 70}}},
                          {"data", {{"columns", {column("value", "Value", xs), column("theta", "θ", ys)}}}},
                          {"x", x},
                          {"y", y},
                          {"series", {{{"mark", "point"}, {"x", "value"}, {"y", "theta"}}}}};
  };
  // The DSI chart of three models as dsi draws it (the Boston tracts, the
  // models m_neg, m_good and m_flat): m_neg's θ₂ 1.306 lies above its θ₃
  // 1.002, and the axis, made from the θ ranges alone, ends at 1.147.
  nlohmann::json dsi = nlohmann::json::parse(R"j({"schema":"kestrow.chart/1","kind":"scatter","id":"dsi-accuracy",
    "title":{"en":"DSI and accuracy metrics","zh":"DSI 与精度指标"},"size":{"width":190,"height":75},
    "palette":{"name":"Dark2","classes":8},"legend":{"position":"right","title":{"en":"Model","zh":"模型"}},
    "data":{"columns":[
      {"name":"metric","label":{"en":"Metric","zh":"指标"},"strings":["R2","R2","R2","R2","R2","R2","R2","R2","R2"]},
      {"name":"model","label":{"en":"Model","zh":"模型"},"strings":["m_neg","m_neg","m_neg","m_good","m_good","m_good","m_flat","m_flat","m_flat"]},
      {"name":"value","label":{"en":"Accuracy","zh":"精度"},"numbers":[0.893,0.893,null,0.593,0.593,null,0.0151,0.0151,null]},
      {"name":"theta_range","label":{"en":"θ₁–θ₃","zh":"θ₁–θ₃"},"numbers":[0.9926,1.0023,null,0.4087,0.9592,null,0.01158,0.02332,null]},
      {"name":"theta_probable","label":{"en":"θ₂","zh":"θ₂"},"numbers":[1.3064,null,null,0.9310,null,null,0.01188,null,null]}]},
    "y":{"min":-0.0938,"max":1.1473,"title":{"en":"DSI (θ)","zh":"DSI(θ)"}},
    "facet":{"by":"metric","order":["R2"],"scales":"free_x","label":"x","tags":"a",
      "panels":{"R2":{"x":{"min":-0.04,"max":0.95}}}},
    "series":[{"mark":"line","x":"value","y":"theta_range","color":7,"caps":true,"label":{"en":"θ₁–θ₃ range","zh":"θ₁–θ₃ 范围"}},
      {"mark":"point","x":"value","y":"theta_probable","group":"model"}],"annotations":[]})j");
  const std::vector<Case> cases{
      {"a model's θ₂ above the DSI axis", dsi, 3},
      {"a point below the y range",
       scatter({1, 2, 3}, {5, 6, -4}, {{"min", 0}, {"max", 4}}, {{"min", 0}, {"max", 10}}), 3},
      {"points left and right of the x range",
       scatter({-3, 2, 9}, {5, 6, 7}, {{"min", 0}, {"max", 4}}, {{"min", 0}, {"max", 10}}), 3},
      {"a point past a corner", scatter({1, 20}, {5, 30}, {{"min", 0}, {"max", 4}}, {{"min", 0}, {"max", 10}}), 2},
  };
  const fs::path folder = testFolder("beyond");
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    for (const std::string lang : {"en", "zh"}) {
      const fs::path file = folder / ("beyond_" + lang + ".chart.json");
      writeFile(file, c.chart.dump());
      const Reply drawn = send({{"op", "chart_svg"}, {"path", file.string()}, {"lang", lang}});
      ASSERT_EQ(drawn.value("ok", false), true) << drawn.dump().substr(0, 400);
      // Every point is drawn, each inside its frame.
      const std::string svg = drawn.value("svg", "");
      std::size_t points = 0;
      pugi::xml_document x;
      ASSERT_TRUE(x.load_string(svg.c_str()));
      for (const pugi::xpath_node& n : x.select_nodes("//g[starts-with(@id, 'marks')]/*")) {
        const std::string_view name = n.node().name();
        if (name == "circle" || (name == "path" && markBox(n.node()))) ++points;
      }
      EXPECT_EQ(points, c.points);
      expectMarksInFrame(svg, c.what);
    }
  }
}

// Values from 1e-9 to 1e9: the Boston tracts with a crime rate in billionths
// and home values in hundreds of millions.
TEST(KestrowChartReadingHostTest, EveryChartOfAnOpgdRunOnValuesFromABillionthToABillionReads) {
  const std::vector<std::string> rows = lines(readText(kBoston));
  ASSERT_GT(rows.size(), 500u);
  std::string out = rows[0] + ",\"TINY\",\"HUGE\"\n";
  for (std::size_t i = 1; i < rows.size(); ++i) {
    if (rows[i].empty()) continue;
    std::vector<std::string> cells;
    std::stringstream row(rows[i]);
    for (std::string c; std::getline(row, c, ',');) cells.push_back(c);
    // CRIM is the 8th column, CMEDV the 7th.
    const auto text = [](double v) {
      char buffer[32];
      return std::string(buffer, std::to_chars(buffer, buffer + sizeof buffer, v).ptr);
    };
    out += rows[i] + "," + text(std::stod(cells[7]) * 1e-9) + "," + text(std::stod(cells[6]) * 1e7) + "\n";
  }
  const fs::path file = testFolder("scaled") / "boston_scaled.csv";
  writeFile(file, out);
  opgdOn(csvOnMap(file, "LON", "LAT", "EPSG:4267"), "HUGE", {"TINY", "RM"}, {"CHAS"});
  expectNewestChartsReadable();
}

// A strong planted structure: y steps by 100 between three zones and varies
// by thousandths inside each, so every Welch test of the risk detector gives
// a p that underflows to 0. The risk plot's key reaches the −log10 p its
// cells are drawn with and says "≥" there, never 0 to 1 under cells that read
// p < 1e-300.
TEST(KestrowChartReadingHostTest, ARiskPlotWhosePValuesUnderflowHasAKeyReachingItsCells) {
  std::string csv = "x,y,zone,slope,value\n";
  for (int i = 0; i < 300; ++i) {
    const int zone = i % 3;
    csv += std::to_string(155000 + 37 * (i % 20)) + "," + std::to_string(331000 + 53 * (i / 20)) + "," +
           std::string(1, static_cast<char>('A' + zone)) + "," + std::to_string(i % 13) + "," +
           std::to_string(100 * zone) + "." + std::to_string(100 + (i * 7) % 89) + "\n";
  }
  const fs::path file = testFolder("planted") / "planted.csv";
  writeFile(file, csv);
  opgdOn(csvOnMap(file, "x", "y", "EPSG:28992"), "value", {"slope"}, {"zone"});
  const fs::path run = runFolders("opgd").back();
  std::size_t found = 0;
  const nlohmann::json record = readJSON(run / "run.json");
  for (const auto& o : record["outputs"]) {
    if (o["type"] != "chart" || !o.contains("path") || o["id"].get<std::string>().rfind("riskplot_", 0) != 0) continue;
    const fs::path chart = run / o["path"].get<std::string>();
    const nlohmann::json spec = readJSON(chart);
    bool zones = false;
    for (const auto& c : spec["data"]["columns"]) {
      if (c["name"] == "stratum1") zones = c["strings"].get<std::vector<std::string>>() == std::vector<std::string>{"A", "A", "B"};
    }
    if (!zones) continue;
    ++found;
    for (const std::string lang : {"en", "zh"}) {
      SCOPED_TRACE(lang);
      const Reply drawn = send({{"op", "chart_svg"}, {"path", chart.string()}, {"lang", lang}});
      ASSERT_EQ(drawn.value("ok", false), true) << drawn.dump().substr(0, 400);
      pugi::xml_document x;
      ASSERT_TRUE(x.load_string(drawn.value("svg", "").c_str()));
      std::vector<std::string> key;
      for (const auto& t : x.child("svg").find_child_by_attribute("g", "id", "legend").children("text")) {
        key.emplace_back(t.child_value());
      }
      EXPECT_NE(std::find(key.begin(), key.end(), "\u226516"), key.end()) << ::testing::PrintToString(key);
      EXPECT_EQ(std::find(key.begin(), key.end(), "1.0"), key.end()) << ::testing::PrintToString(key);
      std::set<std::string> fills;
      for (const auto& r : x.child("svg").find_child_by_attribute("g", "id", "marks").children("rect")) {
        fills.insert(r.attribute("fill").value());
      }
      EXPECT_EQ(fills, (std::set<std::string>{charts::ChartPalette::ramp("YlOrRd", 1, false)}));
      for (const std::string& problem : charts::testing::readerProblems(drawn.value("svg", ""), 1)) ADD_FAILURE() << problem;
    }
  }
  EXPECT_EQ(found, 1u);
}

// A factor with strata of one row: their pairs cannot be tested. The risk
// table holds NA for them, not t 0 and p 1, and the risk plot paints them
// in the grey its key names "NA: not testable", not as "no difference".
TEST(KestrowChartReadingHostTest, PairsWithASingleRowStratumAreNotTestableInTheTableAndThePlot) {
  std::string csv = "x,y,zone,slope,value\n";
  for (int i = 0; i < 60; ++i) {
    // Zones A and B of 29 rows, C and D of one.
    const char zone = i == 58 ? 'C' : i == 59 ? 'D' : static_cast<char>('A' + i % 2);
    csv += std::to_string(155000 + 37 * i) + "," + std::to_string(331000 + 53 * (i % 7)) + "," + std::string(1, zone) +
           "," + std::to_string(i % 13) + "," + std::to_string(10 + i % 11 + (zone == 'B' ? 5 : 0)) + "\n";
  }
  const fs::path file = testFolder("single") / "single.csv";
  writeFile(file, csv);
  opgdOn(csvOnMap(file, "x", "y", "EPSG:28992"), "value", {"slope"}, {"zone"});
  const fs::path run = runFolders("opgd").back();
  // The pairs of zone: A-B tested; A-C, A-D, B-C, B-D and C-D not.
  std::size_t untested = 0, tested = 0;
  for (const std::string& row : lines(readText(run / "outputs/risk.csv"))) {
    if (row.rfind("\"zone\"", 0) != 0 && row.rfind("zone,", 0) != 0) continue;
    const bool na = row.find(",NA,NA,NA,") != std::string::npos;
    (row.find("A\",\"B") != std::string::npos || row.find("A,B") != std::string::npos ? tested : untested) += 1;
    EXPECT_EQ(na, !(row.find("A\",\"B") != std::string::npos || row.find("A,B") != std::string::npos)) << row;
  }
  EXPECT_EQ(untested, 5u);
  EXPECT_EQ(tested, 1u);
  const nlohmann::json record = readJSON(run / "run.json");
  std::size_t found = 0;
  for (const auto& o : record["outputs"]) {
    if (o["type"] != "chart" || !o.contains("path") || o["id"].get<std::string>().rfind("riskplot_", 0) != 0) continue;
    const fs::path chart = run / o["path"].get<std::string>();
    if (readText(chart).find("\"C\"") == std::string::npos) continue;
    ++found;
    for (const std::string lang : {"en", "zh"}) {
      SCOPED_TRACE(lang);
      const Reply drawn = send({{"op", "chart_svg"}, {"path", chart.string()}, {"lang", lang}});
      ASSERT_EQ(drawn.value("ok", false), true) << drawn.dump().substr(0, 400);
      const std::string svg = drawn.value("svg", "");
      pugi::xml_document x;
      ASSERT_TRUE(x.load_string(svg.c_str()));
      std::map<std::string, std::size_t> fills;
      for (const auto& r : x.child("svg").find_child_by_attribute("g", "id", "marks").children("rect")) {
        ++fills[r.attribute("fill").value()];
      }
      EXPECT_EQ(fills["#D9D9D9"], 5u) << ::testing::PrintToString(fills);
      EXPECT_NE(svg.find(lang == "en" ? ">NA: not testable</text>" : ">NA：无法检验</text>"), std::string::npos);
      for (const std::string& problem : charts::testing::readerProblems(svg, 1)) ADD_FAILURE() << problem;
    }
  }
  EXPECT_EQ(found, 1u);
}

// gos predicting at the 63 Meuse samples held out of the 155 from the other
// 92: the prediction points form no grid, and every chart of the run, its
// prediction figure included, is drawn with marks a reader sees.
TEST(KestrowChartReadingHostTest, GosPredictingAtScatteredPointsDrawsThemVisibly) {
  const std::vector<std::string> rows = lines(readText(KESTROW_SOURCE_DIR "/examples/data/meuse.csv"));
  ASSERT_GE(rows.size(), 156u);
  std::string samples = rows[0] + "\n", held = rows[0] + "\n";
  for (std::size_t i = 1; i < 156; ++i) (i <= 92 ? samples : held) += rows[i] + "\n";
  const fs::path folder = testFolder("gos");
  writeFile(folder / "samples92.csv", samples);
  writeFile(folder / "heldout63.csv", held);
  const std::string sampleLayer = csvOnMap(folder / "samples92.csv", "x", "y", "EPSG:28992");
  const std::string pointLayer = csvOnMap(folder / "heldout63.csv", "x", "y", "EPSG:28992");

  Reply s = send({{"op", "tool"}, {"tool", "gos"}});
  const Reply* samplesBox = withID(nodes(s), "param:samples");
  s = act(action(samplesBox), indexOf(samplesBox, sampleLayer));
  const Reply* y = withID(nodes(s), "param:y");
  act(action(y), indexOf(y, "zinc"));
  const nlohmann::json manifest = readJSON(fs::path(KESTROW_SOURCE_DIR) / "tools/gos/tool.json");
  for (const auto& p : manifest["params"]) {
    if (p["id"] == "x") tick(wording(p["label"]["id"]), {"dist", "elev"});
  }
  s = send({{"op", "state"}});
  const Reply* grid = withID(nodes(s), "param:grid");
  s = act(action(grid), indexOf(grid, pointLayer));
  if (!withID(nodes(s), "param:kappas")) s = act(action(withID(nodes(s), "advanced")));
  s = act(action(withID(nodes(s), "param:kappas")), "0.05, 0.1, 0.2, 0.5, 1");
  s = act(action(withID(nodes(s), "param:nrepeat")), "3");
  runFrom(act(action(withID(nodes(s), "param:nsplit")), "0.5"));
  ASSERT_FALSE(runFolders("gos").empty());
  expectNewestChartsReadable("gos");
}

// The meuse example's feature figure: its risk-mean panel writes every
// stratum's label under its bar, as the same chart drawn alone does, smaller
// where the panel's bars stand closer than a line.
TEST(KestrowChartReadingHostTest, TheFeatureFiguresRiskMeanPanelLabelsEveryBar) {
  meuseOnMap();
  opgdFilled();
  runShownTool();
  const fs::path run = runFolders("opgd").back();
  const nlohmann::json record = readJSON(run / "run.json");
  for (const auto& o : record["outputs"]) {
    if (o.value("id", "") != "feature" || !o.contains("path")) continue;
    const fs::path file = run / o["path"].get<std::string>();
    std::vector<std::string> strata;
    const nlohmann::json figure = readJSON(file);
    for (const auto& panel : figure.at("panels")) {
      if (panel.value("id", "") == "opgd-riskmean") strata = panel.at("x").at("order").get<std::vector<std::string>>();
    }
    ASSERT_GE(strata.size(), 5u);
    for (const std::string lang : {"en", "zh"}) {
      SCOPED_TRACE(lang);
      const Reply drawn = send({{"op", "chart_svg"}, {"path", file.string()}, {"lang", lang}});
      ASSERT_EQ(drawn.value("ok", false), true);
      pugi::xml_document x;
      ASSERT_TRUE(x.load_string(drawn.value("svg", "").c_str()));
      std::size_t mostShown = 0;
      for (const pugi::xpath_node& g : x.select_nodes("//g[starts-with(@id, 'axes')]")) {
        std::set<std::string> shown;
        for (const pugi::xml_node& t : g.node().children("text")) {
          if (std::string_view(t.attribute("transform").value()).starts_with("rotate(-45")) shown.insert(t.child_value());
        }
        std::size_t n = 0;
        for (const std::string& s : strata) n += shown.contains(s);
        mostShown = std::max(mostShown, n);
      }
      EXPECT_EQ(mostShown, strata.size());
      for (const std::string& problem : charts::testing::readerProblems(drawn.value("svg", ""), 1)) ADD_FAILURE() << problem;
    }
    return;
  }
  ADD_FAILURE() << "the run has no feature figure";
}

// A bar chart of a field of long names, as a user's own chart file, through
// "chart_svg": names that differ only in the middle (86 characters) or near
// their end (Chinese) are drawn, never refused, each label keeping its number.
TEST(KestrowChartReadingHostTest, LongNamesThatDifferInTheMiddleAreDrawnAndKeepTheirNumbers) {
  const auto numbered = [](const std::string& before, const std::string& after, int n) {
    std::vector<std::string> out;
    for (int k = 1; k <= n; ++k) out.push_back(before + std::to_string(k) + after);
    return out;
  };
  const std::vector<std::vector<std::string>> fields = {
      numbered("Province of the northern region, district ", " of the national land survey, first edition", 12),
      numbered("中华人民共和国自然资源部第三次全国国土调查土地利用分类第", "类用地", 30)};
  for (std::size_t f = 0; f < fields.size(); ++f) {
    std::vector<double> counts;
    for (std::size_t i = 0; i < fields[f].size(); ++i) counts.push_back(static_cast<double>(i % 5 + 1));
    const nlohmann::json chart = {
        {"schema", "kestrow.chart/1"},
        {"kind", "bar"},
        {"id", "names"},
        {"title", {{"en", "Counts"}, {"zh", "计数"}}},
        {"size", {{"width", 90}, {"height", 70}}},
        {"data", {{"columns", {{{"name", "c"}, {"strings", fields[f]}}, {{"name", "v"}, {"numbers", counts}}}}}},
        {"series", {{{"mark", "bar"}, {"x", "c"}, {"y", "v"}}}}};
    const fs::path file = testFolder("names") / ("field" + std::to_string(f) + ".chart.json");
    std::ofstream(file) << chart.dump();
    for (const std::string lang : {"en", "zh"}) {
      SCOPED_TRACE(file.filename().string() + " " + lang);
      const Reply drawn = send({{"op", "chart_svg"}, {"path", file.string()}, {"lang", lang}});
      ASSERT_EQ(drawn.value("ok", false), true) << drawn.dump().substr(0, 400);
      const std::string svg = drawn.value("svg", "");
      for (const std::string& problem : charts::testing::readerProblems(svg, 1)) ADD_FAILURE() << problem;
      // Every other Latin label and every third Chinese one is written at
      // least (the Chinese labels, cut with a full-em ellipsis, stand closer).
      for (std::size_t k = 1; k <= fields[f].size(); k += f == 0 ? 2 : 3) {
        const std::string number = std::to_string(k);
        const std::string mark = f == 0 ? "…" + number + " of" : "…" + number + "类用地";
        EXPECT_NE(svg.find(mark), std::string::npos) << mark;
      }
    }
  }
}

// A user's bar chart of many categories, drawn through "chart_svg": its
// labels, turned by 45°, stand at least their size and a gap apart across
// their slant, and no two of their glyphs touch as librsvg sets them (at 24
// accented Latin names a label stood 7.73 pt from the next for a 7.79 pt
// font; Chinese names 6.57 pt for 6.52).
TEST(KestrowChartReadingHostTest, TurnedCategoryLabelsStandTheirSizeApartAcrossTheirSlant) {
  const std::vector<std::string> latin = {"Évora_jgy_", "Åland_Qpq_", "Çanakkale_gy_"};
  const std::vector<std::string> chinese = {"第区域类别郁", "邕宁区类别", "鬱林州第"};
  std::size_t turned = 0;
  for (int count = 14; count <= 44; count += 3) {
    for (const auto* names : {&latin, &chinese}) {
      std::vector<std::string> cats;
      std::vector<double> v;
      for (int k = 0; k < count; ++k) {
        cats.push_back((*names)[static_cast<std::size_t>(k) % names->size()] + std::to_string(k));
        v.push_back(1 + k % 4);
      }
      const nlohmann::json chart = {
          {"schema", "kestrow.chart/1"},
          {"kind", "bar"},
          {"id", "turned"},
          {"size", {{"width", 120}, {"height", 80}}},
          {"data", {{"columns", {{{"name", "c"}, {"strings", cats}}, {{"name", "v"}, {"numbers", v}}}}}},
          {"series", {{{"mark", "bar"}, {"x", "c"}, {"y", "v"}}}}};
      const fs::path file = testFolder("turned") / ("c" + std::to_string(count) + ".chart.json");
      std::ofstream(file) << chart.dump();
      for (const std::string lang : {"en", "zh"}) {
        SCOPED_TRACE(std::to_string(count) + " " + cats.front() + " " + lang);
        const Reply drawn = send({{"op", "chart_svg"}, {"path", file.string()}, {"lang", lang}});
        ASSERT_EQ(drawn.value("ok", false), true) << drawn.dump().substr(0, 400);
        const std::string svg = drawn.value("svg", "");
        pugi::xml_document x;
        ASSERT_TRUE(x.load_string(svg.c_str()));
        std::vector<std::pair<double, double>> at;  // anchor, size
        for (const pugi::xpath_node& t :
             x.select_nodes("//g[starts-with(@id, 'axes')]/text[starts-with(@transform, 'rotate(-45')]")) {
          at.push_back({t.node().attribute("x").as_double(), t.node().attribute("font-size").as_double()});
        }
        std::sort(at.begin(), at.end());
        turned += at.size();
        for (std::size_t i = 1; i < at.size(); ++i) {
          EXPECT_GE((at[i].first - at[i - 1].first) * std::sqrt(0.5), at[i].second + 0.6)
              << "labels at " << at[i - 1].first << " and " << at[i].first;
        }
        const charts::testing::InkReader reader(svg);
        ASSERT_TRUE(reader.ok());
        for (const std::string& p : charts::testing::turnedTextsOverlapping(reader, 0)) ADD_FAILURE() << p;
      }
    }
  }
  EXPECT_GT(turned, 200u);
}

// Every bar and box of a layer chart of 200 names that differ only in their
// middle, or of 200 Chinese names of 30 characters, answers its own name on
// "chart_hover" and selects its own features on "chart_click", however its
// label was cut or left out among the many.
TEST(KestrowChartReadingHostTest, EveryBarAndBoxOfTwoHundredLongNamesHoversAndSelectsItsOwnCategory) {
  const auto latin = [](int k) {
    return "Census tract " + std::to_string(1000 + k) + " of Kings County, New York, 1978-1982";
  };
  const auto chinese = [](int k) {
    const char* digits[] = {"零", "一", "二", "三", "四", "五", "六", "七", "八", "九"};
    return std::string("中华人民共和国第三次全国国土调查") + digits[k / 100] + digits[k / 10 % 10] + digits[k % 10] +
           "号图斑土地利用现状分类";
  };
  for (const auto& [what, nameOf] : std::vector<std::pair<std::string, std::function<std::string(int)>>>{
           {"latin", latin}, {"chinese", chinese}}) {
    std::vector<std::string> names;
    std::string csv = "x,y,name,value\n";
    for (int k = 0; k < 200; ++k) {
      names.push_back(nameOf(k));
      // Two features a name, so each has a box.
      for (int j = 0; j < 2; ++j) {
        csv += std::to_string(155000 + 40 * k) + "," + std::to_string(331000 + 90 * j) + ",\"" + names.back() + "\"," +
               std::to_string(k % 17 + 3 * j) + "\n";
      }
    }
    const fs::path file = testFolder("names200") / (what + ".csv");
    writeFile(file, csv);
    const std::string layer = csvOnMap(file, "x", "y", "EPSG:28992");
    Reply s = send({{"op", "page"}, {"page", 3}});
    const Reply* list = withID(s["chart"]["bar"], "chart-list");
    ASSERT_NE(list, nullptr);
    s = act(action(list), static_cast<std::int64_t>((*list)["items"].size()) - 1);
    Reply bar = s["chart"]["bar"];
    s = act(action(&bar[1]), indexOf(&bar[1], layer));
    for (const std::int64_t kind : {3, 2}) {  // bar counts, box plot
      SCOPED_TRACE(what + (kind == 3 ? " bars" : " boxes"));
      bar = s["chart"]["bar"];
      s = act(action(&bar[2]), kind);
      bar = s["chart"]["bar"];
      s = act(action(&bar[4]), indexOf(&bar[4], "name"));
      if (kind == 2) {
        bar = s["chart"]["bar"];
        s = act(action(&bar[6]), indexOf(&bar[6], "value"));
      }
      ASSERT_TRUE(s["chart"].contains("svg")) << s["chart"].dump().substr(0, 400);
      ASSERT_EQ(s["chart"]["linked"], true);
      // Each mark, hovered and clicked at its middle, names one name and
      // selects that name's two features; every name is named once.
      pugi::xml_document x;
      ASSERT_TRUE(x.load_string(s["chart"]["svg"].get<std::string>().c_str()));
      std::map<double, double> centres;  // x: the y of a point inside the mark
      for (const auto& r : x.child("svg").find_child_by_attribute("g", "id", "marks").children("rect")) {
        const double cx = r.attribute("x").as_double() + r.attribute("width").as_double() / 2;
        const double cy = r.attribute("y").as_double() + r.attribute("height").as_double() / 2;
        centres.emplace(std::round(cx * 100) / 100, cy);
      }
      ASSERT_EQ(centres.size(), names.size());
      std::set<std::string> tipped;
      std::size_t selected = 0;
      for (const auto& [cx, cy] : centres) {
        const std::string tip = send({{"op", "chart_hover"}, {"at", {cx, cy}}})["tip"];
        const std::string named = tip.substr(0, tip.find('\n'));
        const auto k = std::find(names.begin(), names.end(), named) - names.begin();
        if (k == static_cast<std::ptrdiff_t>(names.size())) {
          ADD_FAILURE() << "the mark at " << cx << " names no name: \"" << tip << "\"";
          continue;
        }
        tipped.insert(named);
        const Reply after = send({{"op", "chart_click"}, {"at", {cx, cy}}});
        for (const Reply& l : after["layers"]) {
          if (l.value("name", "") == layer && l.contains("selection")) {
            selected += l["selection"] == Reply::array({2 * k, 2 * k + 1});
          }
        }
      }
      EXPECT_EQ(tipped.size(), names.size());
      EXPECT_EQ(selected, names.size());
      for (const std::string& problem : charts::testing::readerProblems(s["chart"]["svg"], 1)) ADD_FAILURE() << problem;
    }
  }
}

}  // namespace
}  // namespace kestrow::host_testing

namespace kestrow::host_testing {
namespace {

// lisp on the North Carolina counties for SID74: some windows hold one
// stratum, so ω0 has a class of values that could not be computed, and the
// p value map of BIR74 leaves "\u22650.05" empty. Every figure draws in both
// languages; the NA counties are drawn in the grey of a missing value, keyed
// with that grey, where they took the palette's darkest red, the colour of the
// strongest power, and shifted the other classes' colours; the empty class is
// still listed with the shared key, and its entry says no window falls in it
// here, where only the caption's general sentence said one might.
TEST(KestrowChartReadingHostTest, LispClassesWithoutAValueAreGreyAndTheirKeySaysSo) {
  send({{"op", "add_data"}, {"paths", {KESTROW_SOURCE_DIR "/bridge/data/testdata/nc.gpkg"}}});
  send({{"op", "add_done"}});
  toolFormOn("lisp", "nc", "SID74");
  const nlohmann::json manifest = readJSON(fs::path(KESTROW_SOURCE_DIR) / "tools/lisp/tool.json");
  for (const auto& p : manifest["params"]) {
    if (p["id"] == "x") tick(wording(p["label"]["id"]), {"BIR74", "NWBIR74"});
  }
  const Reply done = runShownTool();
  ASSERT_NE(withID(nodes(done), "status")->value("style", ""), "red") << nodes(done).dump().substr(0, 600);
  const fs::path run = runFolders("lisp").back();
  const nlohmann::json record = readJSON(run / "run.json");
  const std::string grey = charts::Ink::greys()[2];
  std::size_t keyedNA = 0;
  for (const std::string lang : {"en", "zh"}) {
    SCOPED_TRACE(lang);
    const std::string none = lang == "en" ? " (none here)" : "（此处无）";
    std::size_t saidEmpty = 0;
    for (const auto& o : record["outputs"]) {
      if (o["type"] != "chart" || !o.contains("path")) continue;
      const std::string id = o["id"];
      const Reply drawn =
          send({{"op", "chart_svg"}, {"path", (run / o["path"].get<std::string>()).string()}, {"lang", lang}});
      ASSERT_EQ(drawn.value("ok", false), true) << id << ": " << drawn.dump().substr(0, 400);
      const std::string svg = drawn.value("svg", "");
      if (const char* keep = std::getenv("KESTROW_KEEP_CHARTS")) {
        std::ofstream(fs::path(keep) / ("lisp-nc." + id + "." + lang + ".svg")) << svg;
      }
      const charts::testing::InkReader reader(svg);
      ASSERT_TRUE(reader.ok()) << reader.message();
      // Each "NA" entry's swatch, the shape just before its label, is the
      // grey, and a mark of that grey is drawn.
      std::set<std::string> markFills;
      for (const auto& x : reader.document().select_nodes("//*[starts-with(@id, 'marks')]//*[@fill]")) {
        markFills.insert(x.node().attribute("fill").value());
      }
      // An entry whose swatch no mark shows says that its class is empty here.
      for (const auto& x : reader.document().select_nodes("//*[starts-with(@id, 'legend')]/text")) {
        const std::string label = x.node().child_value();
        const pugi::xml_node swatch = x.node().previous_sibling();
        const std::string fill = swatch.attribute("fill").value();
        if (std::string_view(swatch.name()) == "text" || fill.empty() || fill == grey || markFills.contains(fill)) {
          EXPECT_EQ(label.find(none), std::string::npos) << id << ": \"" << label << "\"";
        } else {
          ++saidEmpty;
          EXPECT_TRUE(label.size() > none.size() && label.ends_with(none)) << id << ": \"" << label << "\"";
        }
      }
      for (const auto& x : reader.document().select_nodes("//*[starts-with(@id, 'legend')]/text")) {
        if (std::string_view(x.node().child_value()) != "NA") continue;
        ++keyedNA;
        const pugi::xml_node swatch = x.node().previous_sibling();
        EXPECT_EQ(std::string(swatch.attribute("fill").value()), grey) << id;
        EXPECT_EQ(reader.colour(swatch), grey) << id;
        EXPECT_TRUE(markFills.contains(grey)) << id;
      }
      for (const std::string& p : charts::testing::readingProblems(svg)) ADD_FAILURE() << id << ": " << p;
    }
    EXPECT_GE(saidEmpty, 1u);
  }
  EXPECT_GE(keyedNA, 2u);
}

}  // namespace
}  // namespace kestrow::host_testing
