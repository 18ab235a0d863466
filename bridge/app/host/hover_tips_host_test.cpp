// The hover tips of opgd, gc and dsi runs as a new user reads them, every mark
// of every chart hovered through "chart_hover" on the real library, in English
// and Chinese: numbers as the panel writes them with the minus sign the axes
// write, a column and its values named as the chart's key names them, one
// value under one name, and map coordinates that tell neighbouring features
// apart.
#include <algorithm>
#include <cctype>
#include <cmath>
#include <functional>
#include <map>
#include <optional>
#include <regex>
#include <set>
#include <sstream>
#include <string>
#include <utility>
#include <vector>

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include "app/host/testing_chart_reader_host.h"
#include "app/host/testing_report_host.h"
#include "charts/svg_ink_testing.h"

namespace kestrow::host_testing {

void writeHostTools(const fs::path& tools) {
  for (const char* tool : {"gc", "dsi", "lisp"}) copyProjectTool(tools, tool);
}

namespace {

// The tool's form on the layer for y (none for a tool without one), the field
// lists of `ticked` ticked by their parameter ids, the pop-ups of `chosen` set
// to their items; the run through the real worker.
void runOn(const std::string& tool, const std::string& layer, const std::string& y,
           const std::map<std::string, std::vector<std::string>>& ticked,
           const std::map<std::string, std::string>& chosen = {}) {
  const std::size_t before = runFolders(tool).size();
  Reply s = send({{"op", "tool"}, {"tool", tool}});
  const Reply* layers = withID(nodes(s), "param:layer");
  s = act(action(layers), indexOf(layers, layer));
  if (!y.empty()) {
    const Reply* response = withID(nodes(s), "param:y");
    act(action(response), indexOf(response, y));
  }
  for (const auto& [param, names] : ticked) tick(paramLabel(tool, param), names);
  for (const auto& [param, item] : chosen) {
    const Reply now = send({{"op", "state"}});
    const Reply* control = withID(nodes(now), "param:" + param);
    act(action(control), indexOf(control, item));
  }
  const Reply done = runShownTool();
  ASSERT_EQ(runFolders(tool).size(), before + 1) << nodes(done).dump().substr(0, 600);
}

// Points whose factor "name" gives every row a stratum of its own: no factor
// has a defined q.
fs::path ownStrataCSV() {
  std::string csv = "x,y,value,name\n";
  for (int i = 0; i < 40; ++i) {
    csv += std::to_string(181000 + 10 * i) + "," + std::to_string(333000 + 7 * i) + "," + std::to_string(i % 5) +
           ",n" + std::to_string(i) + "\n";
  }
  const fs::path file = testFolder("own") / "own.csv";
  writeFile(file, csv);
  return file;
}

// The runs the tips are read from: opgd on meuse (q curves, factor,
// interaction and risk charts) and on points with a single-row stratum
// (untestable pairs); gc on meuse (curves);
// dsi on the Boston tracts (longitude and latitude, negative accuracies, the
// two-way key).
void runAll() {
  meuseOnMap();
  runOn("opgd", "meuse_points", "zinc", {{"cont", {"dist", "elev"}}, {"cat", {"ffreq", "soil"}}});
  pointsOnMap(strataCSV(), "EPSG:28992");
  runOn("opgd", "strata_points", "value", {{"cat", {"one", "three"}}});
  runOn("gc", "meuse_points", "", {{"vars", {"zinc", "dist"}}});
  const std::string tracts =
      csvOnMap(fs::path(KESTROW_SOURCE_DIR) / "bridge/data/testdata/boston.csv", "LON", "LAT", "EPSG:4267");
  runOn("dsi", tracts, "CMEDV", {{"models", {"MEDV", "LSTAT"}}}, {{"model_input", toolText("dsi", "errors")}});
}

// A tip's lines as (name, value), split at the first join; a line without one
// has an empty name.
std::vector<std::pair<std::string, std::string>> tipLines(const std::string& tip) {
  std::vector<std::pair<std::string, std::string>> out;
  std::istringstream in(tip);
  for (std::string line; std::getline(in, line);) {
    const auto [colon, width] = joinAt(line);
    out.emplace_back(colon == std::string::npos ? std::string() : line.substr(0, colon),
                     colon == std::string::npos ? line : line.substr(colon + width));
  }
  return out;
}

// The words a reader of each language meets on these charts.
struct Words {
  std::string language;
  // Titles the charts are drawn under (their starts).
  std::string qCurves, factor, interaction, risk, bivariate, accuracy, localMaps;
  // The keys' names and words.
  std::string method, wrongMethod, interactionKey, greyP, autocorrelation, heterogeneity, longitude;
  std::vector<std::string> methods, codes;
  std::string noQ;
};

const std::vector<Words>& languages() {
  static const std::vector<Words> words = {
      {"en", "Q by number of intervals", "Factor detector", "Interaction detector", "Risk detector",
       "Maps of the two local explained shares", "DSI and accuracy", "Maps of the local DSI", "Method",
       "Discretization", "Interaction", "p drawn where the means differ: N or NA",
       "Autocorrelation explained (local)", "Heterogeneity explained (local)", "Longitude",
       {"equal", "natural", "quantile"}, {}, "No factor has a defined q."},
      {"zh-Hans", "Q 值随区间数的变化", "因子探测", "交互探测", "风险探测", "两个局部解释度的地图", "DSI 与精度",
       "局部 DSI 地图", "方法", "离散化方法", "交互类型", "均值差异显著处绘出的 p：N 或 NA",
       "解释的空间自相关（局部）", "解释的空间异质性（局部）", "经度", {"等间距", "自然断点", "分位数"},
       {"equal", "natural", "quantile", "Enhance", "Weaken", "Independent"}, "没有因子的 q 有定义。"},
  };
  return words;
}

// Every mark's tip of every chart on the page, in each language, by the
// title its chart is drawn under.
std::map<std::string, std::map<std::string, std::vector<std::string>>> hoveredTips() {
  std::map<std::string, std::map<std::string, std::vector<std::string>>> tips;
  for (const Words& w : languages()) {
    send({{"op", "set_language"}, {"lang", w.language}});
    expectMarksHover({}, [&](const std::string& title, const std::string& tip) { tips[w.language][title].push_back(tip); });
  }
  send({{"op", "set_language"}, {"lang", "en"}});
  return tips;
}

// The tips of the charts drawn under a title that starts with `start`.
std::vector<std::string> titled(const std::map<std::string, std::vector<std::string>>& tips, const std::string& start) {
  std::vector<std::string> out;
  for (const auto& [title, said] : tips) {
    if (title.starts_with(start)) out.insert(out.end(), said.begin(), said.end());
  }
  return out;
}

// What a reader sees is stated per chart and language: each claim holds for
// every tip of its chart, and each chart answers tips.
TEST(KestrowHoverTipsHostTest, EveryTipNamesItsValuesAsTheChartShowsThem) {
  ASSERT_NO_FATAL_FAILURE(runAll());
  auto tips = hoveredTips();
  struct Claim {
    std::string what;
    std::function<std::string(const Words&)> chart;
    // The fault a tip shows, or the empty text.
    std::function<std::string(const Words&, const std::string&)> fault;
  };
  const std::regex classCode("(^|[^A-Za-z])a[1-3]h[1-3]([^0-9]|$)");
  const std::regex asciiMinus("(^|: |, |\u2013 )-[0-9]");
  const std::vector<Claim> claims = {
      {"a linked bar's q with the panel's four digits", [](const Words& w) { return w.factor; },
       [](const Words&, const std::string& tip) -> std::string {
         for (const auto& [name, value] : tipLines(tip)) {
           for (const auto& [number, digits] : writtenNumbers(value)) {
             if (digits > 4) return number + " has " + std::to_string(digits) + " digits";
           }
         }
         return "";
       }},
      {"a q curve's method named and worded as its key", [](const Words& w) { return w.qCurves; },
       [](const Words& w, const std::string& tip) -> std::string {
         for (const auto& [name, value] : tipLines(tip)) {
           if (name == w.wrongMethod) return "the method is named " + name;
           if (name == w.method && std::find(w.methods.begin(), w.methods.end(), value) == w.methods.end()) {
             return "the method is " + value;
           }
         }
         return tip.find(w.method + joinIn(w.language)) == std::string::npos ? "no method line" : "";
       }},
      {"an interaction point's type worded as its key", [](const Words& w) { return w.interaction; },
       [](const Words& w, const std::string& tip) -> std::string {
         for (const std::string& code : w.codes) {
           if (tip.find(code) != std::string::npos) return "the run's code " + code;
         }
         return tip.find("\n" + w.interactionKey + joinIn(w.language)) == std::string::npos ? "no line named as the key" : "";
       }},
      {"a risk cell names each value by its column", [](const Words& w) { return w.risk; },
       [](const Words&, const std::string& tip) -> std::string {
         for (const auto& [name, value] : tipLines(tip)) {
           if (name == "NA") return "a line named NA";
         }
         return "";
       }},
      {"a gc curve point gives one value under one name", [](const Words&) { return std::string("zinc"); },
       [](const Words&, const std::string& tip) -> std::string {
         std::set<std::string> names;
         for (const auto& [name, value] : tipLines(tip)) {
           if (!names.insert(name).second) return "two lines named " + name;
         }
         return "";
       }},
      {"a bivariate class in the key's words", [](const Words& w) { return w.bivariate; },
       [&](const Words& w, const std::string& tip) -> std::string {
         if (std::regex_search(tip, classCode)) return "the class code";
         const bool grey = tip.find(joinIn(w.language) + wording("chartspeccore.svgrenderer.no_value.4fd027", {}, w.language)) !=
                           std::string::npos;
         if (!grey && (tip.find(w.autocorrelation + joinIn(w.language)) == std::string::npos ||
                       tip.find(w.heterogeneity + joinIn(w.language)) == std::string::npos)) {
           return "no line of the key's axes";
         }
         return "";
       }},
      {"accuracies with the axes' minus sign", [](const Words& w) { return w.accuracy; },
       [&](const Words&, const std::string& tip) -> std::string {
         return std::regex_search(tip, asciiMinus) ? "a hyphen for minus" : "";
       }},
      {"longitudes to five decimals with the minus sign", [](const Words& w) { return w.localMaps; },
       [](const Words& w, const std::string& tip) -> std::string {
         std::size_t found = 0;
         for (const auto& [name, value] : tipLines(tip)) {
           if (name != w.longitude) continue;
           ++found;
           if (!std::regex_match(value, std::regex("\u2212[0-9]+\\.[0-9]{5}"))) return "the longitude " + value;
         }
         return found == 1 ? "" : "no longitude";
       }},
  };
  for (const Words& w : languages()) {
    SCOPED_TRACE(w.language);
    // A grey pair's drawn p is named as the column drawn and worded as the key words its grey:
    // untestable, or means not told apart.
    const std::vector<std::string> risk = titled(tips[w.language], w.risk);
    EXPECT_TRUE(std::any_of(risk.begin(), risk.end(),
                            [&](const std::string& tip) { return tip.find("\n" + w.greyP) != std::string::npos; }))
        << w.greyP << " in " << ::testing::PrintToString(risk);
    for (const Claim& c : claims) {
      const std::vector<std::string> said = titled(tips[w.language], c.chart(w));
      EXPECT_FALSE(said.empty()) << c.what << ": no chart drawn under " << c.chart(w);
      for (const std::string& tip : said) {
        const std::string fault = c.fault(w, tip);
        EXPECT_EQ(fault, "") << c.what << ": " << tip;
      }
    }
  }
}

// Every map's tip gives its feature's coordinates in the map's precision,
// whatever the map draws: points, polygons (whose positions stand beside
// their rings), a grid's cells, each panel of a figure; five decimals of a
// degree, a tenth of a metre, in both languages. A polygon map whose chart
// carries no positions gives none, and no trimmed ones either.
TEST(KestrowHoverTipsHostTest, EveryMapTipGivesItsFeaturesCoordinatesInTheMapsPrecision) {
  const fs::path data = fs::path(KESTROW_SOURCE_DIR) / "bridge/data/testdata";
  struct Case {
    std::string what, tool;
    std::function<std::string()> layer;
    std::string y;
    std::map<std::string, std::vector<std::string>> ticked;
    bool positioned;
    std::map<std::string, std::string> chosen = {};
  };
  const std::vector<Case> cases = {
      {"dsi on county polygons", "dsi", [&] { return fileOnMap(data / "nc.gpkg"); }, "SID74",
       {{"models", {"BIR74", "NWBIR74"}}}, true, {{"model_input", toolText("dsi", "errors")}}},
      {"lisp on county polygons", "lisp", [&] { return fileOnMap(data / "nc.gpkg"); }, "SID74",
       {{"x", {"BIR74", "NWBIR74"}}}, false},
      {"lisp on tract points", "lisp", [&] { return csvOnMap(data / "boston.csv", "LON", "LAT", "EPSG:4267"); },
       "CMEDV", {{"x", {"RM", "LSTAT"}}}, true},
      {"gc on the meuse points", "gc", [] { meuseOnMap(); return std::string("meuse_points"); }, "",
       {{"vars", {"zinc", "dist"}}}, true},
      {"gc on the meuse grid", "gc",
       [&] {
         const fs::path grid = testFolder("data") / "meuse_grid.csv";
         if (!fs::exists(grid)) fs::copy_file(data / "meuse_grid.csv", grid);
         pointsOnMap(grid, "EPSG:28992");
         return std::string("meuse_grid_points");
       },
       "", {{"vars", {"dist", "part.a"}}}, true},
  };
  // The decimals of each coordinate's name: the page shows every run's maps,
  // each in the map's system, in degrees or in metres.
  const std::map<std::string, std::map<std::string, int>> coordinateNames = {
      {"en", {{"Longitude", 5}, {"Latitude", 5}, {"X coordinate", 1}, {"Y coordinate", 1}}},
      {"zh-Hans", {{"经度", 5}, {"纬度", 5}, {"X 坐标", 1}, {"Y 坐标", 1}}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    send({{"op", "set_language"}, {"lang", "en"}});
    ASSERT_NO_FATAL_FAILURE(runOn(c.tool, c.layer(), c.y, c.ticked, c.chosen));
    for (const auto& [language, names] : coordinateNames) {
      SCOPED_TRACE(language);
      send({{"op", "set_language"}, {"lang", language}});
      std::size_t coordinates = 0;
      expectMarksHover({}, [&](const std::string& title, const std::string& tip) {
        for (const auto& [name, value] : tipLines(tip)) {
          const auto decimals = names.find(name);
          if (decimals == names.end()) continue;
          ++coordinates;
          const std::regex form("(\u2212)?[0-9]+\\.[0-9]{" + std::to_string(decimals->second) + "}");
          EXPECT_TRUE(std::regex_match(value, form)) << "\"" << title << "\": " << tip;
        }
      });
      if (c.positioned) {
        EXPECT_GT(coordinates, 0u);
      }
    }
    send({{"op", "set_language"}, {"lang", "en"}});
  }
}

// A map drawn in another system than its run's still gives each feature's
// coordinates in the run's own system, under that system's names: a value
// under "Longitude" is a longitude, to five decimals, whatever the map is
// drawn in, and one under "X coordinate" is metres to the tenth.
TEST(KestrowHoverTipsHostTest, AMapDrawnInAnotherSystemGivesItsRunsCoordinatesUnderTheirNames) {
  const fs::path data = fs::path(KESTROW_SOURCE_DIR) / "bridge/data/testdata";
  send({{"op", "set_language"}, {"lang", "en"}});
  ASSERT_NO_FATAL_FAILURE(
      runOn("lisp", csvOnMap(data / "boston.csv", "LON", "LAT", "EPSG:4267"), "CMEDV", {{"x", {"RM", "LSTAT"}}}));
  meuseOnMap();
  ASSERT_NO_FATAL_FAILURE(runOn("opgd", "meuse_points", "zinc", {{"cont", {"dist", "elev"}}, {"cat", {"ffreq"}}}));
  struct Name {
    std::string en, zh;
    double bound;  // the largest magnitude a longitude or latitude takes; 0 for metres
  };
  const std::vector<Name> names = {{"Longitude", "经度", 180},
                                   {"Latitude", "纬度", 90},
                                   {"X coordinate", "X 坐标", 0},
                                   {"Y coordinate", "Y 坐标", 0}};
  const auto number = [](std::string text) {
    if (text.starts_with("\u2212")) text = "-" + text.substr(3);
    return std::stod(text);
  };
  // A map of each run: lisp's in degrees, opgd's in metres, each drawn in
  // another system than its run's.
  const std::vector<std::string> maps = {"Maps of \u03C90", "OPGD feature figure", "\u03C90\uFF08", "OPGD \u4EE3\u8868\u6027\u56FE"};
  for (const std::string shown : {"EPSG:3857", "EPSG:4326"}) {
    SCOPED_TRACE(shown);
    ASSERT_EQ(send({{"op", "display_crs"}, {"crs", shown}})["ok"], true);
    for (const std::string language : {"en", "zh-Hans"}) {
      SCOPED_TRACE(language);
      send({{"op", "set_language"}, {"lang", language}});
      std::size_t inDegrees = 0, inMetres = 0;
      expectMarksHover(maps, [&](const std::string& title, const std::string& tip) {
        for (const auto& [name, value] : tipLines(tip)) {
          for (const Name& n : names) {
            if (name != (language == "en" ? n.en : n.zh)) continue;
            const bool degrees = n.bound > 0;
            ++(degrees ? inDegrees : inMetres);
            const std::regex form(degrees ? "(\u2212)?[0-9]+\\.[0-9]{5}" : "(\u2212)?[0-9]+\\.[0-9]");
            EXPECT_TRUE(std::regex_match(value, form)) << "\"" << title << "\": " << tip;
            if (degrees) {
              EXPECT_LE(std::fabs(number(value)), n.bound) << "\"" << title << "\": " << tip;
            } else {
              EXPECT_GT(std::fabs(number(value)), 1000.0) << "\"" << title << "\": " << tip;
            }
          }
        }
      });
      EXPECT_GT(inDegrees, 0u);
      EXPECT_GT(inMetres, 0u);
    }
  }
  send({{"op", "display_crs"}, {"crs", ""}});
  send({{"op", "set_language"}, {"lang", "en"}});
}

// The file of the chart output `id` of the last opgd run; empty, with a
// failure, when the run recorded none.
fs::path lastOpgdChart(const std::string& id) {
  const fs::path run = runFolders("opgd").back();
  const nlohmann::json record = readJSON(run / "run.json");
  for (const auto& o : record["outputs"]) {
    if (o.value("id", "") == id) return run / o["path"].get<std::string>();
  }
  ADD_FAILURE() << "no " << id << " in " << record["outputs"].dump();
  return {};
}

// The factor chart of a run where no factor has a q, drawn alone, says why
// its axis is empty, as the summary figure does.
TEST(KestrowHoverTipsHostTest, TheFactorChartWithoutAQSaysWhy) {
  pointsOnMap(ownStrataCSV(), "EPSG:28992");
  ASSERT_NO_FATAL_FAILURE(runOn("opgd", "own_points", "value", {{"cat", {"name"}}}));
  const fs::path chart = lastOpgdChart("factorplot");
  ASSERT_FALSE(chart.empty());
  for (const Words& w : languages()) {
    SCOPED_TRACE(w.language);
    const Reply drawn =
        send({{"op", "chart_svg"}, {"path", chart.string()}, {"lang", w.language == "en" ? "en" : "zh"}});
    ASSERT_EQ(drawn.value("ok", false), true) << drawn.dump().substr(0, 400);
    EXPECT_NE(drawn.value("svg", "").find(">" + w.noQ + "</text>"), std::string::npos) << drawn.value("svg", "");
  }
}


// opgd on points with a factor of 12 categories and 10 rows without a
// response: its risk-mean maps draw in both languages, 12 strata in Paired's
// 12 colours and the units without a stratum grey, where they used to stand
// as "The chart needs 13 colours, but its palette has fewer."; and a unit's
// tip gives the mean its colour stands for, beside its stratum.
TEST(KestrowHoverTipsHostTest, RiskMeanMapsOfTwelveStrataAndMissingResponsesDrawAndGiveTheMean) {
  std::string csv = "x,y,value,kind\n";
  for (int i = 0; i < 72; ++i) {
    csv += std::to_string(181000 + 37 * (i % 9)) + "," + std::to_string(333000 + 41 * (i / 9)) + "," +
           (i % 7 == 3 && i < 70 ? std::string() : std::to_string(3 * (i % 12) + i % 5)) + ",k" +
           std::to_string(i % 12 + 1) + "\n";
  }
  const fs::path file = testFolder("twelve") / "twelve.csv";
  writeFile(file, csv);
  pointsOnMap(file, "EPSG:28992");
  ASSERT_NO_FATAL_FAILURE(runOn("opgd", "twelve_points", "value (10 missing)", {{"cat", {"kind"}}}));
  const fs::path chart = lastOpgdChart("riskmeanmaps");
  ASSERT_FALSE(chart.empty());
  const nlohmann::json spec = readJSON(chart);
  ASSERT_EQ(spec["panels"][0]["palette"]["levels"].size(), 12u);
  for (const std::string lang : {"en", "zh"}) {
    SCOPED_TRACE(lang);
    const Reply drawn = send({{"op", "chart_svg"}, {"path", chart.string()}, {"lang", lang}});
    ASSERT_EQ(drawn.value("ok", false), true) << drawn.dump().substr(0, 400);
    const std::string svg = drawn.value("svg", "");
    EXPECT_EQ(svg.find("colours, but"), std::string::npos) << svg.substr(0, 400);
    EXPECT_EQ(svg.find("颜色不足"), std::string::npos) << svg.substr(0, 400);
    EXPECT_NE(svg.find("id=\"marks"), std::string::npos);
  }
  const std::vector<std::pair<std::string, std::vector<std::string>>> words = {
      {"en", {"Maps of the risk means", "Stratum", "No stratum", "Mean of value"}},
      {"zh-Hans", {"风险均值地图", "层", "无分层", "value 的均值"}}};
  for (const auto& [language, w] : words) {
    SCOPED_TRACE(language);
    send({{"op", "set_language"}, {"lang", language}});
    std::size_t withStratum = 0, withMean = 0;
    const std::size_t charts = expectMarksHover({w[0]}, [&](const std::string& title, const std::string& tip) {
      std::optional<std::string> stratum, mean;
      for (const auto& [name, value] : tipLines(tip)) {
        if (name == w[1]) stratum = value;
        if (name == w[3]) mean = value;
      }
      if (!stratum || *stratum == w[2]) return;
      ++withStratum;
      if (mean && std::regex_match(*mean, std::regex("[0-9]+(\\.[0-9]+)?"))) ++withMean;
      EXPECT_TRUE(mean) << "\"" << title << "\": " << tip;
    });
    EXPECT_GE(charts, 1u);
    EXPECT_GT(withStratum, 0u);
    EXPECT_EQ(withMean, withStratum);
  }
  send({{"op", "set_language"}, {"lang", "en"}});
}

// 600 points whose factor "zone" has 200 strata named as intervals are
// ("[178,2.47e+04]"), "district" 30 and "ward" 6, under means of six digits.
fs::path manyStrataCSV() {
  std::string csv = "x,y,value,zone,district,ward\n";
  for (int i = 0; i < 600; ++i) {
    csv += std::to_string(181000 + 23 * (i % 30)) + "," + std::to_string(333000 + 29 * (i / 30)) + "," +
           std::to_string(125000 + 1000 * (i % 200) + 70 * (i % 3)) + ",\"[" + std::to_string(178 + i % 200) +
           ",2.47e+04]\",d" + std::to_string(i % 30) + ",w" + std::to_string(i % 6) + "\n";
  }
  const fs::path file = testFolder("twohundred") / "twohundred.csv";
  writeFile(file, csv);
  return file;
}

// The risk means of a factor of 200 strata drawn as a chart of their own, in
// both languages: each stratum keeps the 0.8 mm across that tells its bar from
// its neighbours once the drawn axes have taken their room, and the bars have
// a plot tall enough to read their heights beside the turned labels.
TEST(KestrowHoverTipsHostTest, ARiskMeanChartOfTwoHundredStrataGivesEachItsRoom) {
  pointsOnMap(manyStrataCSV(), "EPSG:28992");
  ASSERT_NO_FATAL_FAILURE(runOn("opgd", "twohundred_points", "value", {{"cat", {"zone"}}}));
  const fs::path chart = lastOpgdChart("riskmeanplot_1");
  ASSERT_FALSE(chart.empty());
  for (const std::string lang : {"en", "zh"}) {
    SCOPED_TRACE(lang);
    const Reply drawn = send({{"op", "chart_svg"}, {"path", chart.string()}, {"lang", lang}});
    ASSERT_EQ(drawn.value("ok", false), true) << drawn.dump().substr(0, 400);
    const charts::testing::InkReader reader(drawn.value("svg", ""));
    ASSERT_TRUE(reader.ok()) << reader.message();
    const pugi::xml_node root = reader.document().child("svg");
    const double mm = std::strtod(root.attribute("width").value(), nullptr) / (reader.page().x1 - reader.page().x0);
    ASSERT_TRUE(std::string_view(root.attribute("width").value()).ends_with("mm")) << root.attribute("width").value();
    const pugi::xml_node marks = root.find_child_by_attribute("g", "id", "marks");
    std::vector<charts::testing::InkBox> bars;
    for (const pugi::xml_node& r : marks.children("rect")) bars.push_back(reader.ink(r));
    ASSERT_EQ(bars.size(), 200u);
    std::sort(bars.begin(), bars.end(), [](const auto& a, const auto& b) { return a.x0 < b.x0; });
    const double pitch = (bars.back().x0 - bars.front().x0) / 199 * mm;
    EXPECT_GE(pitch, 0.8 - 1e-6) << "mm a stratum";
    const std::optional<charts::testing::InkBox> plot = reader.clip(marks);
    ASSERT_TRUE(plot);
    // The chart is made 45 mm taller than the room its turned names, axis
    // title and caption are reckoned to take below the plot (and 70 mm at
    // least): those 45 mm are the plot's with the title above it, however
    // the names are drawn (turned, upright or in tiers, each its own), so
    // long as they take no more room than reckoned. The plot's bound is
    // therefore 45 mm less the title as drawn (8.2 mm here: 36.8 mm), not
    // a fixed 40 or 39.5 mm: a bound on the plot alone held only while the
    // names happened to take less than their reckoning.
    const double page = (reader.page().y1 - reader.page().y0) * mm;
    const double title = (plot->y0 - reader.page().y0) * mm, below = (reader.page().y1 - plot->y1) * mm;
    EXPECT_GE(page, 70 - 1e-6) << "mm of chart height";
    EXPECT_LE(below, page - 45 + 1e-6) << "mm under the plot";
    EXPECT_GE((plot->y1 - plot->y0) * mm, 45 - title - 1e-6) << "mm of plot height";
  }
}

// The risk detector's triangles of 200, 30 and 6 strata, drawn alone and in
// the feature figure in both languages: a caption or note explains the "Y"
// marks only where the triangle draws them, and the triangle of 6 does.
TEST(KestrowHoverTipsHostTest, ARiskTriangleExplainsOnlyTheMarksItDraws) {
  pointsOnMap(manyStrataCSV(), "EPSG:28992");
  ASSERT_NO_FATAL_FAILURE(runOn("opgd", "twohundred_points", "value", {{"cat", {"zone", "district", "ward"}}}));
  const std::regex explainsY("(^|\\s)Y( if|:|：| 表示)");
  std::map<std::string, bool> marked;
  for (const std::string id : {"riskplot_1", "riskplot_2", "riskplot_3", "feature"}) {
    const fs::path chart = lastOpgdChart(id);
    ASSERT_FALSE(chart.empty());
    for (const std::string lang : {"en", "zh"}) {
      SCOPED_TRACE(id + " " + lang);
      const Reply drawn = send({{"op", "chart_svg"}, {"path", chart.string()}, {"lang", lang}});
      ASSERT_EQ(drawn.value("ok", false), true) << drawn.dump().substr(0, 400);
      pugi::xml_document x;
      ASSERT_TRUE(x.load_string(drawn.value("svg", "").c_str()));
      std::size_t marks = 0;
      std::vector<std::string> explaining;
      for (const pugi::xpath_node& t : x.select_nodes("//text")) {
        const std::string said = t.node().child_value();
        if (std::regex_search(said, explainsY)) explaining.push_back(said);
        const pugi::xml_node g = t.node().parent();
        if (std::string_view(g.attribute("id").value()).starts_with("marks") && (said == "Y" || said == "N")) ++marks;
      }
      if (!explaining.empty()) {
        EXPECT_GT(marks, 0u) << "explained but not drawn: " << explaining.front();
      }
      marked[id] = marks > 0 && !explaining.empty();
    }
  }
  EXPECT_TRUE(marked["riskplot_3"]) << "the 6 strata's triangle marks and explains its pairs";
}

// opgd's risk-mean map of 225 sites, each holding one unit of each of three
// strata at one place, the file sorted by stratum: every stratum is seen on
// top at some sites (drawn one after another, the last stratum covered all
// the others), and the tip at a site names the stratum whose colour is seen
// there, in both languages.
TEST(KestrowHoverTipsHostTest, RiskMeanMapsShowEveryStratumAndTipWhatIsSeen) {
  std::string csv = "x,y,value,kind\n";
  for (int k = 0; k < 3; ++k) {
    for (int site = 0; site < 225; ++site) {
      csv += std::to_string(181000 + 40 * (site % 15)) + "." + std::to_string(k) + "," +
             std::to_string(333000 + 40 * (site / 15)) + "," + std::to_string(10 * (k + 1) + site % 4) + ",k" +
             std::to_string(k + 1) + "\n";
    }
  }
  const fs::path file = testFolder("sites") / "sites.csv";
  writeFile(file, csv);
  pointsOnMap(file, "EPSG:28992");
  ASSERT_NO_FATAL_FAILURE(runOn("opgd", "sites_points", "value", {{"cat", {"kind"}}}));
  for (const std::string language : {"en", "zh-Hans"}) {
    SCOPED_TRACE(language);
    send({{"op", "set_language"}, {"lang", language}});
    Reply s = send({{"op", "page"}, {"page", 3}});
    const Reply* list = withID(s["chart"]["bar"], "chart-list");
    ASSERT_NE(list, nullptr);
    s = act(action(list), indexOf(list, "opgd \u00B7 " + wording("tools.opgd.riskmeanmaps.3e09dc", {}, language)));
    const std::string svg = s["chart"].value("svg", "");
    const charts::testing::InkReader reader(svg);
    ASSERT_TRUE(reader.ok()) << reader.message();
    const auto pixels = reader.pixels(8);
    // The site centres: one per place, whichever circle lies there.
    std::vector<std::pair<double, double>> sites;
    for (const pugi::xpath_node& c : reader.document().select_nodes("//g[starts-with(@id, 'marks')]/circle")) {
      const double cx = c.node().attribute("cx").as_double(), cy = c.node().attribute("cy").as_double();
      const auto near = [&](const std::pair<double, double>& o) { return std::hypot(o.first - cx, o.second - cy) < 0.5; };
      if (std::none_of(sites.begin(), sites.end(), near)) sites.emplace_back(cx, cy);
    }
    ASSERT_EQ(sites.size(), 225u);
    const std::string stratumWord = language == "en" ? "Stratum" : "层";
    std::map<std::string, std::set<std::string>> strataByColour;
    std::map<std::string, std::size_t> seen;
    for (const auto& at : sites) {
      const std::string colour = charts::testing::pixelColour(pixels, at.first, at.second);
      ++seen[colour];
      const std::string tip = send({{"op", "chart_hover"}, {"at", {at.first, at.second}}}).value("tip", "");
      for (const auto& [name, value] : tipLines(tip)) {
        if (name == stratumWord) strataByColour[colour].insert(value);
      }
    }
    ASSERT_EQ(seen.size(), 3u) << "colours seen on top at the sites";
    for (const auto& [colour, count] : seen) EXPECT_GE(count, 30u) << colour;
    std::set<std::string> named;
    for (const auto& [colour, strata] : strataByColour) {
      EXPECT_EQ(strata.size(), 1u) << colour << " is tipped as " << strata.size() << " strata";
      named.insert(strata.begin(), strata.end());
    }
    EXPECT_EQ(named.size(), 3u);
  }
  send({{"op", "set_language"}, {"lang", "en"}});
}

}  // namespace
}  // namespace kestrow::host_testing
