// A host on the print layout page: meuse on the map through the CSV-points
// data tool, a copy reprojected to longitude and latitude, an opgd run through
// the real worker, then the page, its settings, panning, zooming and exports,
// all through `kestrow_call`, with the layout file read back after each step;
// and meuse and Boston's tracts alone on narrow and small pages, read back as
// a reader sees the page.
#include <sys/stat.h>

#include <algorithm>
#include <array>
#include <charconv>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <iomanip>
#include <map>
#include <numbers>
#include <optional>
#include <regex>
#include <sstream>
#include <set>
#include <string>
#include <vector>

#include <gdal.h>
#include <ogr_api.h>
#include <ogr_srs_api.h>
#include <proj.h>
#include <gtest/gtest.h>
#include <nlohmann/json.hpp>
#include <pugixml.hpp>

#include "app/host/testing_chart_reader_host.h"
#include "app/host/testing_features_counted.h"
#include "app/host/testing_geodesic_host.h"
#include "app/host/testing_run_host.h"
#include "app/host/testing_world_host.h"
#include "charts/distinct_cut.h"
#include "charts/svg_check_testing.h"
#include "charts/svg_document.h"
#include "charts/number_cut_testing.h"
#include "charts/svg_ink_testing.h"
#include "property.h"
#include "toolkit/echoed.h"
#include "toolkit/number_shown.h"
#include "toolkit/unicode.h"

namespace kestrow::host_testing {

// opgd is all these tests run.
void writeHostTools(const fs::path&) {}

namespace {


// The control beside a field's label (a row's first item when wrapped), in
// the session's language.
const Reply* control(const Reply& s, const std::string& key, const std::string& language = "en") {
  const Reply* column = field(nodes(s), wording(key, {}, language));
  EXPECT_NE(column, nullptr) << key;
  if (!column) return nullptr;
  const Reply* c = &(*column)["items"][1];
  if ((*c)["k"] == "row" && (*c)["items"].size() == 2 && (*c)["items"][1]["k"] == "spacer") c = &(*c)["items"][0];
  return c;
}

// The project's layout file, found under the test's folders.
std::int64_t stamp(const fs::path& file) {
  struct stat st {};
  if (file.empty() || ::stat(file.c_str(), &st) != 0) return -1;
  return static_cast<std::int64_t>(st.st_mtim.tv_sec) * 1000000000 + st.st_mtim.tv_nsec;
}

// The layout file as Python's json reads it: the bytes must be Python's own
// pretty form with sorted keys.
nlohmann::json checkedLayout(const fs::path& file) {
  const ProgramRun run = runProgram(
      {"/usr/bin/python3", "-c",
       "import json, sys\n"
       "raw = open(sys.argv[1], encoding='utf-8').read()\n"
       "j = json.loads(raw)\n"
       "again = json.dumps(j, indent=2, sort_keys=True, ensure_ascii=False) + '\\n'\n"
       "print('same' if again == raw else 'different')\n",
       file.string()});
  EXPECT_EQ(run.status, 0);
  EXPECT_EQ(run.out, "same\n") << readText(file);
  return readJSON(file);
}

Reply layoutPage() { return send({{"op", "page"}, {"page", 1}}); }

// A one-panel page showing the map, zoomed in once so that its layout file
// holds an extent.
Reply zoomedOnce() {
  Reply s = layoutPage();
  s = act(action(control(s, "morvex.layoutpage.template.78398a")), 0);
  s = act(action(control(s, "morvex.layoutpage.shows.608b6b")), 0);
  return send({{"op", "layout_zoom"}, {"panel", 0}, {"steps", 1}});
}

// The first item of the chart chooser that offers a chart titled by the
// wording of `titleKey`, after its tool's name; -1 where none does.
std::int64_t chartItem(const Reply* chooser, const std::string& titleKey, const std::string& language = "en") {
  if (!chooser) return -1;
  const std::string ending = "\u00B7 " + wording(titleKey, {}, language);
  const Reply& items = (*chooser)["items"];
  for (std::size_t i = 0; i < items.size(); ++i) {
    if (items[i].get<std::string>().ends_with(ending)) return static_cast<std::int64_t>(i);
  }
  return -1;
}

// The four-panel page with panel b set to show a chart, chosen as a user
// does in `language`: the state.
Reply chartInPanelB(const std::string& language) {
  Reply s = layoutPage();
  s = act(action(control(s, "morvex.layoutpage.template.78398a", language)), 2);
  s = send({{"op", "layout_panel"}, {"panel", 1}});
  return act(action(control(s, "morvex.layoutpage.shows.608b6b", language)), 1);
}

class KestrowLayoutHostTest : public ::testing::Test {
 protected:
  void SetUp() override {
    meuseOnMap();
    Reply s = send({{"op", "tool"}, {"tool", "data.reproject"}});
    const Reply* layer = find(nodes(s), [](const Reply& n) { return n.value("k", "") == "popup"; });
    s = act(action(layer), indexOf(layer, "meuse_points"));
    s = act(action(withID(nodes(s), "data:crs")), "EPSG:4326");
    act(action(withID(nodes(s), "run")));
    const Reply ran = opgdRun();
    ASSERT_EQ(ran["page"], 3);
  }
};

// A chart panel's chooser named opgd's charts by their file ids
// ("opgd · factorplot"): it names each by its tool and its title, as the
// chart page does, in the session's language, no two alike.
TEST_F(KestrowLayoutHostTest, TheChartChooserNamesChartsByTheirTitles) {
  for (const std::string language : {"en", "zh-Hans"}) {
    SCOPED_TRACE(language);
    send({{"op", "set_language"}, {"lang", language}});
    const Reply s = chartInPanelB(language);
    const Reply* chooser = control(s, "morvex.layoutpage.chart.0bd112", language);
    ASSERT_TRUE(chooser);
    EXPECT_GT(chartItem(chooser, "tools.opgd.factorplot.86e499", language), 0) << (*chooser)["items"].dump();
    EXPECT_GT(chartItem(chooser, "tools.opgd.feature.1bb3fa", language), 0) << (*chooser)["items"].dump();
    const std::vector<std::string> items = (*chooser)["items"].get<std::vector<std::string>>();
    ASSERT_GT(items.size(), 2u);
    EXPECT_EQ(std::set<std::string>(items.begin(), items.end()).size(), items.size()) << (*chooser)["items"].dump();
    for (std::size_t i = 1; i < items.size(); ++i) {
      for (const char* id : {"factorplot", "feature", "riskmean", "interaction", "ecological"})
        EXPECT_EQ(items[i].find(std::string("\u00B7 ") + id), std::string::npos) << items[i];
    }
  }
  send({{"op", "set_language"}, {"lang", "en"}});
}

// A title met again (opgd run twice) was numbered " (2)" in every
// language, with ASCII brackets in Chinese: the number is the session's
// words, "（2）" there.
TEST_F(KestrowLayoutHostTest, AChartTitleMetAgainIsNumberedInTheSessionsWords) {
  opgdRun();
  for (const std::string language : {"en", "zh-Hans"}) {
    SCOPED_TRACE(language);
    send({{"op", "set_language"}, {"lang", language}});
    const Reply s = chartInPanelB(language);
    const Reply* chooser = control(s, "morvex.layoutpage.chart.0bd112", language);
    ASSERT_TRUE(chooser);
    const std::string again = wording("morvex.layoutpage.title_met_again.7c4e19", {{"n", "2"}}, language);
    const std::string first = wording("tools.opgd.factorplot.86e499", {}, language);
    const std::vector<std::string> items = (*chooser)["items"].get<std::vector<std::string>>();
    EXPECT_EQ(std::count_if(items.begin(), items.end(),
                            [&](const std::string& item) { return item.ends_with("\u00B7 " + first + again); }),
              1)
        << (*chooser)["items"].dump();
    if (language != "en") {
      for (const std::string& item : items) EXPECT_EQ(item.find("(2)"), std::string::npos) << item;
    }
  }
  send({{"op", "set_language"}, {"lang", "en"}});
}

TEST_F(KestrowLayoutHostTest, APageOfMapAndChartPanelsKeptInTheProjectsLayoutFile) {
  Reply s = layoutPage();
  ASSERT_EQ(s["page"], 1);
  ASSERT_TRUE(s.contains("layout"));
  const Reply& page = s["layout"];
  EXPECT_EQ(page.size(), 6u);
  EXPECT_NEAR(page["width"].get<double>(), 841.8897637795276, 1e-9);
  EXPECT_NEAR(page["height"].get<double>(), 595.2755905511812, 1e-9);
  EXPECT_EQ(page["panels"].size(), 1u);
  EXPECT_EQ(page["selected"], 0);
  EXPECT_EQ(s["inspector"]["kind"], "layout");
  EXPECT_EQ(s["inspector"]["title"], wording("morvex.main.layout.07fa8c"));
  EXPECT_EQ(control(s, "morvex.layoutpage.page.7a8f22")->value("selected", -1), 0);
  EXPECT_TRUE(withText(nodes(s), "button", wording("morvex.layoutpage.use_current_map_view.3bf440")));
  // Two layers: the symbology section offers both.
  const Reply* layers = control(s, "morvex.datatoolpanel.layer.ae5e58");
  ASSERT_TRUE(layers);
  EXPECT_GE((*layers)["items"].size(), 2u);

  // Page item 1 is 90 mm wide; item 4 changes nothing and writes nothing.
  s = act(action(control(s, "morvex.layoutpage.page.7a8f22")), 1);
  const fs::path file = layoutFile(RunHost::shared().root);
  ASSERT_FALSE(file.empty());
  EXPECT_EQ(checkedLayout(file)["widthMM"], 90);
  EXPECT_EQ(control(s, "morvex.layoutpage.page.7a8f22")->value("selected", -1), 1);
  const std::string bytes = readText(file);
  const std::int64_t written = stamp(file);
  s = act(action(control(s, "morvex.layoutpage.page.7a8f22")), 4);
  EXPECT_EQ(readText(file), bytes);
  EXPECT_EQ(stamp(file), written);

  // The width field clamps; blanks, words and infinities are no numbers.
  for (const auto& [typed, width] : std::vector<std::pair<std::string, double>>{
           {"2000", 1000}, {"10", 30}, {" 297", 30}, {"abc", 30}, {"inf", 30}}) {
    const Reply* size = control(s, "morvex.layoutpage.size_mm.6ca74f");
    ASSERT_TRUE(size);
    s = act((*size)["items"][0].value("action", ""), typed);
    EXPECT_EQ(checkedLayout(file)["widthMM"].get<double>(), width) << typed;
    EXPECT_EQ(control(s, "morvex.layoutpage.size_mm.6ca74f")->at("items")[0]["text"],
              width == 1000 ? "1000" : "30");
  }
  for (const auto& [typed, size] : std::vector<std::pair<std::string, double>>{{"4", 5}, {"30", 24}}) {
    s = act(control(s, "morvex.layoutpage.font_size.bfdc2b")->at("items")[0].value("action", ""), typed);
    EXPECT_EQ(checkedLayout(file)["fontSize"].get<double>(), size) << typed;
  }
  s = act(action(control(s, "morvex.layoutpage.page.7a8f22")), 0);

  // Four panels with d selected, then one: a is selected; back to four, the
  // panels come back as they were.
  s = act(action(control(s, "morvex.layoutpage.template.78398a")), 2);
  EXPECT_EQ(s["layout"]["panels"].size(), 4u);
  s = send({{"op", "layout_panel"}, {"panel", 3}});
  EXPECT_EQ(s["layout"]["selected"], 3);
  // A frame in the bottom row has its top edge in the lower half of the page.
  EXPECT_GT(s["layout"]["panels"][3][1].get<double>(), s["layout"]["height"].get<double>() / 2);
  s = act(action(control(s, "morvex.layoutpage.shows.608b6b")), 1);
  EXPECT_EQ(checkedLayout(file)["panels"][3]["kind"], "chart");

  // The run's main chart in panel d shows inside the page.
  const Reply* charts = control(s, "morvex.layoutpage.chart.0bd112");
  ASSERT_TRUE(charts);
  const std::int64_t factorplot = chartItem(charts, "tools.opgd.factorplot.86e499");
  ASSERT_GT(factorplot, 0) << (*charts)["items"].dump();
  const std::string before = s["layout"]["svg"];
  s = act(action(charts), factorplot);
  EXPECT_EQ(control(s, "morvex.layoutpage.chart.0bd112")->value("selected", -1), factorplot);
  const std::string stored = checkedLayout(file)["panels"][3]["chart"];
  EXPECT_EQ(stored.rfind("runs/", 0), 0u) << stored;
  const std::string withChart = s["layout"]["svg"];
  EXPECT_GT(withChart.size(), before.size() + 1000);

  s = act(action(control(s, "morvex.layoutpage.template.78398a")), 0);
  EXPECT_EQ(s["layout"]["selected"], 0);
  EXPECT_EQ(s["layout"]["panels"].size(), 1u);
  s = act(action(control(s, "morvex.layoutpage.template.78398a")), 2);
  EXPECT_EQ(checkedLayout(file)["panels"][3]["chart"], stored);
  EXPECT_EQ(s["layout"]["svg"], withChart);

  // A restyled layer changes the page. Choosing a panel leaves the SVG as it
  // was, so the host keeps showing the one it has.
  s = send({{"op", "layout_panel"}, {"panel", 0}});
  const std::string page0 = s["layout"].value("svg", withChart);
  const Reply* renderer = find(nodes(s), [](const Reply& n) {
    return n.value("k", "") == "popup" && n.contains("items") && n["items"].size() > 2 &&
           n["items"][0].is_string() && n["items"][0].get<std::string>() == "Single symbol";
  });
  ASSERT_TRUE(renderer) << nodes(s).dump().substr(0, 2000);
  s = act(action(renderer), 1);
  EXPECT_NE(s["layout"]["svg"], page0);
}

// The page's SVG travels when it differs from the one the host shows.
// The x of every point the layout's first map panel draws within its frame
// (path corners, circle centres), sorted, and the frame's left and right.
struct FramedMarks {
  std::vector<double> x;
  double left = 0, right = 0;
};
FramedMarks framedMarks(const std::string& svg) {
  FramedMarks out;
  pugi::xml_document doc;
  EXPECT_TRUE(doc.load_string(svg.c_str()));
  const pugi::xml_node clip = doc.select_node("//clipPath/rect").node();
  out.left = clip.attribute("x").as_double();
  out.right = out.left + clip.attribute("width").as_double();
  const std::string id = std::string("url(#") + doc.select_node("//clipPath").node().attribute("id").value() + ")";
  const pugi::xml_node map = doc.find_node(
      [&](const pugi::xml_node& n) { return std::string_view(n.attribute("clip-path").value()) == id; });
  static const std::regex corner(R"([ML]([-0-9.]+) [-0-9.]+)");
  const auto keep = [&](double x) {
    if (x >= out.left && x <= out.right) out.x.push_back(x);
  };
  for (const pugi::xpath_node& n : map.select_nodes(".//path | .//circle")) {
    const std::string d = n.node().attribute("d").value();
    for (auto m = std::sregex_iterator(d.begin(), d.end(), corner); m != std::sregex_iterator(); ++m)
      keep(std::stod((*m)[1]));
    if (std::string_view(n.node().name()) == "circle") keep(n.node().attribute("cx").as_double());
  }
  std::sort(out.x.begin(), out.x.end());
  return out;
}

// Each bar on the page: its whole outline's width in points, the km its
// label stands for, and the latitude the label says it is true at, if any
// ("200 km at 57° N", "200 km（北纬 57°处）").
struct LayoutBar {
  double width = 0, km = 0;
  std::optional<double> trueAt;
};
std::vector<LayoutBar> layoutBars(const std::string& svg) {
  static const std::regex bar(
      R"re(<rect[^>]*height="2.5" fill="#000000"/>\s*<rect[^>]*width="([0-9.]+)"[^>]*fill="none"[^>]*/>\s*<text[^>]*>([0-9]+(?:\.[0-9]+)?) (km|m)(?: at ([0-9]+)° ([NS])|（(北|南)纬 ([0-9]+)°处）)?</text>)re");
  std::vector<LayoutBar> out;
  for (auto m = std::sregex_iterator(svg.begin(), svg.end(), bar); m != std::sregex_iterator(); ++m) {
    LayoutBar b{std::stod((*m)[1]), std::stod((*m)[2]) / ((*m)[3] == "m" ? 1000 : 1), std::nullopt};
    if ((*m)[4].matched) b.trueAt = std::stod((*m)[4]) * ((*m)[5] == "S" ? -1 : 1);
    if ((*m)[7].matched) b.trueAt = std::stod((*m)[7]) * ((*m)[6] == "南" ? -1 : 1);
    out.push_back(b);
  }
  return out;
}

// Kilometres per point of each bar on the page: its label stands for the
// bar's whole outline.
std::vector<double> layoutBarKmPerPoint(const std::string& svg) {
  std::vector<double> out;
  for (const LayoutBar& b : layoutBars(svg)) out.push_back(b.km / b.width);
  return out;
}

// A CSV of antimeridianCSV's points with x and y in EPSG:3857 (x = lon ×
// 20037508.342789244 / 180, y = R ln tan(45° + lat/2), as `cs2cs` has it),
// beside it as "<stem>_3857.csv".
fs::path inWebMercator(const fs::path& csv) {
  std::istringstream in(readText(csv));
  std::string line, text;
  std::getline(in, line);
  text = line + "\n";
  while (std::getline(in, line)) {
    const std::size_t a = line.find(','), b = line.find(',', a + 1);
    const double lon = std::stod(line.substr(0, a)), lat = std::stod(line.substr(a + 1, b - a - 1));
    char xy[100];
    std::snprintf(xy, sizeof xy, "%.17g,%.17g", lon * 20037508.342789244 / 180,
                  6378137 * std::log(std::tan(std::numbers::pi / 4 + lat * std::numbers::pi / 360)));
    text += xy + line.substr(b) + "\n";
  }
  const fs::path out = csv.parent_path() / (csv.stem().string() + "_3857.csv");
  writeFile(out, text);
  return out;
}

// The longitudes of a CSV's points in degrees, carried east past 180°.
std::vector<double> carriedLongitudes(const fs::path& csv) {
  std::istringstream in(readText(csv));
  std::string line;
  std::getline(in, line);
  std::vector<double> out;
  while (std::getline(in, line)) {
    const double lon = std::stod(line.substr(0, line.find(',')));
    out.push_back(lon < 0 ? lon + 360 : lon);
  }
  return out;
}

// The layout page as a single map of the map as it stands, its controls
// found in the session's language.
Reply oneMapPage(const std::string& language) {
  Reply s = layoutPage();
  s = act(action(control(s, "morvex.layoutpage.template.78398a", language)), 0);
  return act(action(control(s, "morvex.layoutpage.shows.608b6b", language)), 0);
}

// The host's session in `language` while it lives, English after, even
// when a case stops early.
struct SessionLanguage {
  explicit SessionLanguage(const std::string& language) { send({{"op", "set_language"}, {"lang", language}}); }
  ~SessionLanguage() { send({{"op", "set_language"}, {"lang", "en"}}); }
  SessionLanguage(const SessionLanguage&) = delete;
  SessionLanguage& operator=(const SessionLanguage&) = delete;
};

// Cells of a degree 170° E to 170° W, as polygons and as points, stored in
// EPSG:3857 and in degrees, in English and Chinese sessions: a one-map print layout showed the whole
// world, the set as two clusters at the frame's edges under a "20000 km" bar,
// and a zoom landed on the world's middle where there is no data. The frame
// holds the set carried whole across the seam (no gap a tenth of it wide, the
// frame's width filled), its bar true to the ground it spans (`geod`), and a
// zoom stays on it.
TEST(KestrowLayoutSeamHostTest, ASetAcrossTheAntimeridianIsFramedWhole) {
  struct Case {
    PolygonStrip strip;
    bool points;
  };
  std::vector<Case> cases;
  for (const PolygonStrip& c : polygonStrips()) cases.push_back({c, false});
  for (const PolygonStrip& c : polygonStrips()) cases.push_back({c, true});
  for (const std::string language : {"en", "zh-Hans"}) {
    const SessionLanguage session(language);
    for (const Case& c : cases) {
      SCOPED_TRACE(language + " " + polygonStripName(c.strip) + (c.points ? " points" : " polygons"));
      if (c.points) {
        send({{"op", "new_project"}});
        send({{"op", "display_crs"}, {"crs", ""}});
        const fs::path csv = antimeridianCSV(c.strip.strip);
        pointsOnMap(c.strip.epsg == 3857 ? inWebMercator(csv) : csv, "EPSG:" + std::to_string(c.strip.epsg));
      } else {
        polygonStripOnMap(c.strip);
      }
      Reply s = oneMapPage(language);
      const std::string svg = s["layout"].value("svg", "");
      const FramedMarks marks = framedMarks(svg);
      ASSERT_GT(marks.x.size(), 10u) << svg.substr(0, 400);
      const double span = marks.x.back() - marks.x.front();
      double gap = 0;
      for (std::size_t i = 1; i < marks.x.size(); ++i) gap = std::max(gap, marks.x[i] - marks.x[i - 1]);
      EXPECT_LT(gap, span / 10) << gap << " of " << span;
      EXPECT_GT(span, 0.9 * (marks.right - marks.left));
      // Points stand half a cell and less inside the strip's ends.
      const std::vector<double> bars = layoutBarKmPerPoint(svg);
      ASSERT_EQ(bars.size(), 1u);
      EXPECT_NEAR(span * bars[0] / c.strip.strip.groundKm, 1, 0.05);

      s = send({{"op", "layout_zoom"}, {"panel", 0}, {"steps", 3}});
      const FramedMarks zoomed = framedMarks(s["layout"].value("svg", ""));
      ASSERT_FALSE(zoomed.x.empty());
      EXPECT_GT(zoomed.x.back() - zoomed.x.front(), 0.9 * (zoomed.right - zoomed.left));
    }
  }
}

// Cells of a degree and points 170° E to 170° W from 52° to 62° N, stored
// in Web Mercator and in degrees, on a one-map page: the map's scale along
// its parallels runs from 0.47 to 0.62 of the equator's, a third apart, and
// the page drew no bar, in either language. It draws one true at the whole
// degree nearest the map's middle (within a fifth of every latitude's
// scale), says where, and measures there what `geod` measures; a set from
// 10° to 70° N, whose scale no one length holds, gets no bar and the page
// says why.
TEST(KestrowLayoutSeamHostTest, ABarOfAMapWhoseScaleVariesAcrossItIsTrueWhereItSays) {
  struct Case {
    int epsg;
    bool points;
  };
  const std::vector<Case> cases{{3857, false}, {4326, false}, {3857, true}, {4326, true}};
  // The map and the degrees of longitude its marks span.
  const auto onMap = [](const Case& c, double south, double height) {
    const std::string stem = "bering_" + std::to_string(c.epsg) + "_" + std::to_string(static_cast<int>(south));
    send({{"op", "new_project"}});
    send({{"op", "display_crs"}, {"crs", ""}});
    if (!c.points) {
      fileOnMap(antimeridianPolygons("cells_" + stem, c.epsg, south, height));
      return 20.0;
    }
    const fs::path csv = antimeridianCSV(stem, 3857, 170, 20, south, height);
    pointsOnMap(c.epsg == 3857 ? inWebMercator(csv) : csv, "EPSG:" + std::to_string(c.epsg));
    const std::vector<double> lons = carriedLongitudes(csv);
    const auto [west, east] = std::minmax_element(lons.begin(), lons.end());
    return *east - *west;
  };
  for (const std::string language : {"en", "zh-Hans"}) {
    const SessionLanguage session(language);
    for (const Case& c : cases) {
      SCOPED_TRACE(language + " " + std::to_string(c.epsg) + (c.points ? " points" : " polygons"));
      const double degrees = onMap(c, 52, 10);
      Reply s = oneMapPage(language);
      const std::string svg = s["layout"].value("svg", "");
      const std::vector<LayoutBar> bars = layoutBars(svg);
      ASSERT_EQ(bars.size(), 1u) << svg.substr(0, 400);
      ASSERT_TRUE(bars[0].trueAt.has_value());
      // The middle of 52° to 62°: 57° in degrees, Mercator's middle row at 57.4°.
      EXPECT_NEAR(*bars[0].trueAt, 57, 1);
      const FramedMarks marks = framedMarks(svg);
      ASSERT_GT(marks.x.size(), 10u);
      const double pointsPerDegree = (marks.x.back() - marks.x.front()) / degrees;
      EXPECT_NEAR(bars[0].km / geodKmAlongParallel(*bars[0].trueAt, bars[0].width / pointsPerDegree), 1, 0.02);
      EXPECT_EQ(s.dump().find(wording("morvex.layoutpage.scale_bar_left_out.7b3d42", {}, language)), std::string::npos);

      onMap(c, 10, 60);
      s = layoutPage();
      ASSERT_TRUE(s.contains("layout"));
      EXPECT_TRUE(layoutBars(s["layout"].value("svg", "")).empty());
      EXPECT_NE(s.dump().find(wording("morvex.layoutpage.scale_bar_left_out.7b3d42", {}, language)), std::string::npos);
    }
  }
}

// A file of one ring from x0 to x1 m in Web Mercator, 10° to 12° N, stored
// as the file gives it, past the plane's edge where x1 lies beyond it.
fs::path mercatorRing(const std::string& name, double x0, double x1) {
  const auto y = [](double lat) { return 6378137 * std::log(std::tan(std::numbers::pi / 4 + lat * std::numbers::pi / 360)); };
  char ring[400];
  std::snprintf(ring, sizeof ring, "[[%.17g,%.17g],[%.17g,%.17g],[%.17g,%.17g],[%.17g,%.17g],[%.17g,%.17g]]", x0, y(10), x1,
                y(10), x1, y(12), x0, y(12), x0, y(10));
  const fs::path file = testFolder("data") / name;
  writeFile(file, std::string(R"({"type":"FeatureCollection","crs":{"type":"name","properties":{"name":"EPSG:3857"}},)") +
                      R"("features":[{"type":"Feature","properties":{"v":1},"geometry":{"type":"Polygon","coordinates":[)" +
                      ring + "]}}]}");
  return file;
}

// The group the page's first map panel draws within its frame, and the
// filled paths in it.
pugi::xml_node framedMap(const pugi::xml_document& document) {
  const pugi::xml_node clip = document.select_node("//clipPath").node();
  const std::string url = std::string("url(#") + clip.attribute("id").value() + ")";
  return document.find_node([&](const pugi::xml_node& n) { return std::string_view(n.attribute("clip-path").value()) == url; });
}
std::vector<pugi::xml_node> filledPaths(const pugi::xml_node& map) {
  std::vector<pugi::xml_node> out;
  for (const pugi::xpath_node& n : map.select_nodes(".//path")) {
    const std::string fill = n.node().attribute("fill").value();
    if (!fill.empty() && fill != "none") out.push_back(n.node());
  }
  return out;
}

// The one-map page of a new project showing the file in `display`.
std::string onePageOf(const fs::path& file, const char* display, const std::string& language) {
  send({{"op", "new_project"}});
  send({{"op", "display_crs"}, {"crs", display}});
  fileOnMap(file);
  return oneMapPage(language)["layout"].value("svg", "");
}

// One cell 179° E to 179° W from 10° to 12° N, stored in Web Mercator as a
// single ring whose east edge lies past the plane's edge (x 20148827 m):
// shown in degrees it came back a band round the world, PROJ giving its
// east corners -179°. Shown in degrees and in its own plane, in both
// languages, the page frames it as one piece two degrees wide, the bar true
// to `geod` there.
TEST(KestrowLayoutSeamHostTest, ARingStoredPastThePlanesEdgeIsOnePiece) {
  const double x0 = 179 * 20037508.342789244 / 180, x1 = 181 * 20037508.342789244 / 180;
  const fs::path file = mercatorRing("edge_ring.geojson", x0, x1);
  for (const std::string language : {"en", "zh-Hans"}) {
    const SessionLanguage session(language);
    for (const char* display : {"EPSG:4326", ""}) {
      SCOPED_TRACE(language + " " + display);
      const std::string svg = onePageOf(file, display, language);
      const FramedMarks marks = framedMarks(svg);
      ASSERT_GE(marks.x.size(), 4u) << svg.substr(0, 400);
      // The cell fills the frame, painted across its middle as librsvg draws
      // it, and the frame's width is two degrees of ground.
      const double span = marks.x.back() - marks.x.front();
      EXPECT_GT(span, 0.9 * (marks.right - marks.left));
      const charts::testing::InkReader reader(svg);
      ASSERT_TRUE(reader.ok()) << reader.message();
      const pugi::xml_node clip = reader.document().select_node("//clipPath/rect").node();
      const double middle = clip.attribute("y").as_double() + clip.attribute("height").as_double() / 2;
      const auto pixels = reader.pixels(1);
      for (const double across : {0.1, 0.3, 0.5, 0.7, 0.9})
        EXPECT_TRUE(pixels.inked(marks.left + across * (marks.right - marks.left), middle)) << across;
      const std::vector<double> bars = layoutBarKmPerPoint(svg);
      ASSERT_EQ(bars.size(), 1u);
      // The cell's middle parallel, at the bar's tolerance of the cell's two edges.
      EXPECT_NEAR(span * bars[0] / geodKmAlongParallel(11, 2), 1, 0.03);
    }
  }
}

// A ring from x = 19.6e6 to 20.4e6 m in Web Mercator, past the plane's
// edge at 20037508 m, as a user's file stores one across 180°: shown in its
// own plane and in degrees, the page drew it as two shapes, each with its
// white outline, so that a line crossed it at 180°, and drew every feature
// a second time a turn away, some 13,000 pt off the page. One shape, no line
// at 180°, and nothing the page cannot show.
TEST(KestrowLayoutSeamHostTest, ARingAcrossThePlanesEdgeIsOneShapeAndNothingIsDrawnOffThePage) {
  constexpr double kEdge = 20037508.342789244;
  const double x0 = 19.6e6, x1 = 20.4e6;
  const fs::path file = mercatorRing("across_edge_ring.geojson", x0, x1);
  for (const std::string language : {"en", "zh-Hans"}) {
    const SessionLanguage session(language);
    for (const char* display : {"EPSG:3857", "EPSG:4326"}) {
      SCOPED_TRACE(language + " " + display);
      const std::string svg = onePageOf(file, display, language);
      if (const char* keep = std::getenv("KESTROW_KEEP_PAGES"))
        std::ofstream(fs::path(keep) / ("across_edge_" + language + "_" + std::string(display).substr(5) + ".svg")) << svg;
      const charts::testing::InkReader reader(svg);
      ASSERT_TRUE(reader.ok()) << reader.message();
      const pugi::xml_node clip = reader.document().select_node("//clipPath").node();
      const pugi::xml_node map = framedMap(reader.document());
      ASSERT_TRUE(map);
      // One shape: one filled path of one piece.
      const std::vector<pugi::xml_node> shapes = filledPaths(map);
      ASSERT_EQ(shapes.size(), 1u) << svg.substr(0, 2000);
      const std::string d = shapes[0].attribute("d").value();
      EXPECT_EQ(std::count(d.begin(), d.end(), 'M'), 1) << d;
      // Nothing off the page, by librsvg's boxes of what each element paints
      // before its clip, and by the SVG's own coordinates.
      const charts::testing::InkBox page = reader.page();
      for (const pugi::xpath_node& n : map.select_nodes(".//*")) {
        const charts::testing::InkBox ink = reader.ink(n.node());
        if (!ink.empty()) {
          EXPECT_TRUE(ink.within(page, 1)) << n.node().name() << " " << charts::testing::describe(ink);
        }
      }
      static const std::regex number(R"([ML](-?[0-9.]+) (-?[0-9.]+))");
      for (auto m = std::sregex_iterator(d.begin(), d.end(), number); m != std::sregex_iterator(); ++m) {
        EXPECT_GE(std::stod((*m)[1]), page.x0);
        EXPECT_LE(std::stod((*m)[1]), page.x1);
      }
      // No line across the shape at 180°: the pixel there is the shape's
      // colour, as it is either side of it.
      const FramedMarks marks = framedMarks(svg);
      ASSERT_GE(marks.x.size(), 4u);
      const double left = marks.x.front(), right = marks.x.back();
      const double seam = left + (kEdge - x0) / (x1 - x0) * (right - left);
      const double middle = clip.child("rect").attribute("y").as_double() + clip.child("rect").attribute("height").as_double() / 2;
      const auto pixels = reader.pixels(4);
      const std::string inside = charts::testing::pixelColour(pixels, left + 0.25 * (right - left), middle);
      for (const double dx : {-0.3, -0.1, 0.0, 0.1, 0.3}) {
        EXPECT_TRUE(charts::testing::nearColour(charts::testing::pixelColour(pixels, seam + dx, middle), inside, 8))
            << dx << " " << charts::testing::pixelColour(pixels, seam + dx, middle) << " against " << inside;
      }
    }
  }
}


// A file of one ring given in degrees, stored in `epsg` (4326, or 3857 with
// x = lon × 20037508.342789244 / 180 and Mercator's y, as `cs2cs` has them).
fs::path storedRing(const std::string& name, int epsg, const std::vector<std::array<double, 2>>& degrees) {
  std::string ring;
  for (const auto& [lon, lat] : degrees) {
    double x = lon, y = lat;
    if (epsg == 3857) {
      x = lon * 20037508.342789244 / 180;
      y = 6378137 * std::log(std::tan(std::numbers::pi / 4 + lat * std::numbers::pi / 360));
    }
    char xy[100];
    std::snprintf(xy, sizeof xy, "%s[%.17g,%.17g]", ring.empty() ? "" : ",", x, y);
    ring += xy;
  }
  const fs::path file = testFolder("data") / name;
  writeFile(file, R"({"type":"FeatureCollection","crs":{"type":"name","properties":{"name":"EPSG:)" +
                      std::to_string(epsg) + R"("}},"features":[{"type":"Feature","properties":{"v":1},)" +
                      R"("geometry":{"type":"Polygon","coordinates":[[)" + ring + "]]}}]}");
  return file;
}

// Fiji's ring stored the ordinary way across 180°, its east points written
// -179.6° and -178.2° (or their x in Web Mercator), and a band from 170° E
// to 170° W the same way: shown in degrees, Web Mercator and 3832, the page
// framed the ring but drew its complement, one path of two pieces reaching
// 39,000 pt off an 842 pt page, with wedges in the frame's corners. One
// piece on the page, the shape's middle painted and the frame's corners
// left blank, in both languages.
TEST(KestrowLayoutSeamHostTest, ARingStoredWrappedAcrossTheAntimeridianIsDrawnTheShortWay) {
  const std::vector<std::array<double, 2>> fiji{{177, -18},   {178.5, -16.2}, {180, -16.4}, {-179.6, -16.5},
                                                {-178.2, -17.5}, {-179, -19},  {180, -18.8}, {179.2, -18.6},
                                                {178, -19.2},  {177, -18}};
  const std::vector<std::array<double, 2>> band{{170, 10}, {-170, 10}, {-170, 12}, {170, 12}, {170, 10}};
  struct Case {
    const char* name;
    const std::vector<std::array<double, 2>>& ring;
    // Whether the frame's corners lie outside the shape (Fiji's), not on it
    // (the band fills its frame).
    bool cornersBlank;
  };
  const std::vector<Case> shapes{{"fiji", fiji, true}, {"band", band, false}};
  for (const std::string language : {"en", "zh-Hans"}) {
    const SessionLanguage session(language);
    for (const Case& shape : shapes) {
      for (const int epsg : {4326, 3857}) {
        const fs::path file = storedRing(std::string(shape.name) + "_wrapped_" + std::to_string(epsg) + ".geojson", epsg, shape.ring);
        for (const char* display : {"EPSG:4326", "EPSG:3857", "EPSG:3832"}) {
          SCOPED_TRACE(language + " " + shape.name + " stored in " + std::to_string(epsg) + " shown in " + display);
          const std::string svg = onePageOf(file, display, language);
          const charts::testing::InkReader reader(svg);
          ASSERT_TRUE(reader.ok()) << reader.message();
          const pugi::xml_node clip = reader.document().select_node("//clipPath").node();
          const pugi::xml_node map = framedMap(reader.document());
          ASSERT_TRUE(map);
          const std::vector<pugi::xml_node> filled = filledPaths(map);
          ASSERT_EQ(filled.size(), 1u) << svg.substr(0, 2000);
          const std::string d = filled[0].attribute("d").value();
          EXPECT_EQ(std::count(d.begin(), d.end(), 'M'), 1) << d.substr(0, 400);
          const charts::testing::InkBox page = reader.page();
          static const std::regex number(R"([ML](-?[0-9.]+) (-?[0-9.]+))");
          for (auto m = std::sregex_iterator(d.begin(), d.end(), number); m != std::sregex_iterator(); ++m) {
            EXPECT_GE(std::stod((*m)[1]), page.x0);
            EXPECT_LE(std::stod((*m)[1]), page.x1);
          }
          const pugi::xml_node frame = clip.child("rect");
          const double x = frame.attribute("x").as_double(), y = frame.attribute("y").as_double();
          const double w = frame.attribute("width").as_double(), h = frame.attribute("height").as_double();
          const FramedMarks marks = framedMarks(svg);
          ASSERT_GE(marks.x.size(), 4u);
          EXPECT_GT(marks.x.back() - marks.x.front(), 0.8 * w);
          const auto pixels = reader.pixels(1);
          EXPECT_TRUE(pixels.inked(x + 0.5 * w, y + 0.5 * h));
          for (const double cx : {0.02, 0.98})
            for (const double cy : {0.02, 0.98})
              EXPECT_NE(pixels.inked(x + cx * w, y + cy * h), shape.cornersBlank) << cx << " " << cy;
        }
      }
    }
  }
}

// A ring given in degrees as GeoJSON coordinates in `crs`, placed by PROJ
// as `cs2cs` places them, to the micrometre, as files write them: an edge's
// x may then lie a hair past the edge, where PROJ cannot take it back to
// degrees.
std::string ringPlacedIn(const char* crs, const std::vector<std::array<double, 2>>& degrees) {
  PJ_CONTEXT* context = proj_context_create();
  PJ* raw = proj_create_crs_to_crs(context, "EPSG:4326", crs, nullptr);
  PJ* to = proj_normalize_for_visualization(context, raw);
  std::string ring;
  for (const auto& [lon, lat] : degrees) {
    const PJ_COORD xy = proj_trans(to, PJ_FWD, proj_coord(lon, lat, 0, 0));
    char text[100];
    std::snprintf(text, sizeof text, "%s[%.6f,%.6f]", ring.empty() ? "" : ",", xy.xy.x, xy.xy.y);
    ring += text;
  }
  proj_destroy(to);
  proj_destroy(raw);
  proj_context_destroy(context);
  return ring;
}

// A cap's band as a world plane's file stores it: the coast along `coast`
// from -180° to 180° every 5°, down the plane's east edge to the rim at
// `rim`, and the rim in one step from the east edge to the west (x = +9730737.8
// to -9730737.8 m at 85° S in Robinson), placed by PROJ as `cs2cs` places
// them.
fs::path rimStoredEdgeToEdge(const std::string& name, const char* crs, double coast, double rim) {
  std::vector<std::array<double, 2>> degrees;
  for (int lon = -180; lon <= 180; lon += 5) degrees.push_back({static_cast<double>(lon), coast});
  degrees.push_back({180, rim});
  degrees.push_back({-180, rim});
  degrees.push_back(degrees.front());
  const std::string ring = ringPlacedIn(crs, degrees);
  const fs::path file = testFolder("data") / name;
  writeFile(file, std::string(R"({"type":"FeatureCollection","crs":{"type":"name","properties":{"name":")") + crs +
                      R"("}},"features":[{"type":"Feature","properties":{"v":1},"geometry":{"type":"Polygon","coordinates":[[)" +
                      ring + "]]}}]}");
  return file;
}

// The box of a path's corners.
charts::testing::InkBox cornersOf(const std::string& d) {
  charts::testing::InkBox box;
  static const std::regex number(R"([ML](-?[0-9.]+) (-?[0-9.]+))");
  for (auto m = std::sregex_iterator(d.begin(), d.end(), number); m != std::sregex_iterator(); ++m) {
    const double x = std::stod((*m)[1]), y = std::stod((*m)[2]);
    box.x0 = std::min(box.x0, x);
    box.x1 = std::max(box.x1, x);
    box.y0 = std::min(box.y0, y);
    box.y1 = std::max(box.y1, y);
  }
  return box;
}

// The centre and size of the corners' box of the one filled shape a
// page's map draws; none, with the failure said, where it draws none or
// more.
struct ShapesBox {
  double cx = 0, cy = 0, w = 0, h = 0;
};
std::optional<ShapesBox> oneShapesBox(const charts::testing::InkReader& reader, const std::string& svg,
                                      std::size_t features = 1) {
  EXPECT_TRUE(reader.ok()) << reader.message();
  const pugi::xml_node map = reader.ok() ? framedMap(reader.document()) : pugi::xml_node();
  EXPECT_TRUE(map);
  const std::vector<pugi::xml_node> filled = map ? filledPaths(map) : std::vector<pugi::xml_node>{};
  // Each feature is filled on its own.
  EXPECT_EQ(filled.size(), features) << svg.substr(0, 2000);
  if (filled.size() != features) return std::nullopt;
  charts::testing::InkBox box;
  for (const pugi::xml_node& path : filled) {
    box.add(cornersOf(path.attribute("d").value()));
  }
  return ShapesBox{(box.x0 + box.x1) / 2, (box.y0 + box.y1) / 2, box.x1 - box.x0, box.y1 - box.y0};
}

// Antarctica's band from 66° S to 85° S stored edge to edge in Robinson
// (ESRI:54030): in 3031 the hole south of 85° was filled, in degrees the
// band came out a sliver; the Arctic's copy in 3995 the same. In Robinson,
// Mollweide and Web Mercator alike, shown round its pole the band is a ring
// round an empty pole, and in degrees it fills the frame's width, in both
// languages.
TEST(KestrowLayoutSeamHostTest, ARimStoredEdgeToEdgeInAWorldPlaneKeepsItsHole) {
  for (const std::string language : {"en", "zh-Hans"}) {
    const SessionLanguage session(language);
    for (const char* crs : {"ESRI:54030", "ESRI:54009", "EPSG:3857"}) {
      for (const bool south : {true, false}) {
        const double sign = south ? -1 : 1;
        std::string stem = std::string(crs).substr(5) + (south ? "_ant" : "_arc");
        const fs::path file = rimStoredEdgeToEdge(stem + ".geojson", crs, 66 * sign, 85 * sign);
        for (const char* display : {south ? "EPSG:3031" : "EPSG:3995", "EPSG:4326"}) {
          SCOPED_TRACE(language + " " + stem + " shown in " + display);
          const std::string svg = onePageOf(file, display, language);
          const charts::testing::InkReader reader(svg);
          const std::optional<ShapesBox> shape = oneShapesBox(reader, svg);
          if (!shape) continue;
          const auto [cx, cy, w, h] = *shape;
          const auto pixels = reader.pixels(1);
          if (std::string_view(display) != "EPSG:4326") {
            // 85° lies a fifth of 66°'s distance from the pole in a polar
            // stereographic plane: the pole blank, the band between inked.
            EXPECT_FALSE(pixels.inked(cx, cy));
            for (const double f : {-0.3, 0.3}) {
              EXPECT_TRUE(pixels.inked(cx + f * w, cy)) << f;
              EXPECT_TRUE(pixels.inked(cx, cy + f * h)) << f;
            }
          } else {
            const FramedMarks marks = framedMarks(svg);
            EXPECT_GT(w, 0.9 * (marks.right - marks.left));
            for (const double f : {0.1, 0.3, 0.5, 0.7, 0.9}) EXPECT_TRUE(pixels.inked(cx + (f - 0.5) * w, cy)) << f;
          }
        }
      }
    }
  }
}
// A cap stored as files store Antarctica, cut at 180°: the coast at 70° S
// from 180° W to 180° E every 5°, down the 180° meridian to the pole, along
// it and back up from 180° W; and the Arctic's copy. Shown round its pole
// the ring goes down the meridian and straight back up it, and its white
// outline drew a line from the coast to the pole across the fill. Every
// pixel along that meridian inside the cap is the cap's colour, as librsvg
// paints it, in both languages.
TEST(KestrowLayoutSeamHostTest, ACapStoredCutAt180DegreesHasNoLineAlongTheCutRoundItsPole) {
  for (const std::string language : {"en", "zh-Hans"}) {
    const SessionLanguage session(language);
    for (const bool south : {true, false}) {
      const double sign = south ? -1 : 1;
      std::vector<std::array<double, 2>> ring;
      for (int lon = -180; lon <= 180; lon += 5) ring.push_back({static_cast<double>(lon), 70 * sign});
      ring.push_back({180, 90 * sign});
      ring.push_back({-180, 90 * sign});
      ring.push_back(ring.front());
      const fs::path file = storedRing(std::string(south ? "antarctic" : "arctic") + "_cut.geojson", 4326, ring);
      for (const char* display : south ? std::vector<const char*>{"EPSG:3031"}
                                       : std::vector<const char*>{"EPSG:3995", "EPSG:3413"}) {
        SCOPED_TRACE(language + (south ? " antarctic" : " arctic") + " shown in " + display);
        const std::string svg = onePageOf(file, display, language);
        if (const char* keep = std::getenv("KESTROW_KEEP_PAGES"))
          std::ofstream(fs::path(keep) / ("cut_cap_" + language + "_" + std::string(display).substr(5) + ".svg")) << svg;
        const charts::testing::InkReader reader(svg);
        const std::optional<ShapesBox> shape = oneShapesBox(reader, svg);
        if (!shape) continue;
        const auto [cx, cy, w, h] = *shape;
        const auto pixels = reader.pixels(4);
        const std::string inside = charts::testing::pixelColour(pixels, cx + 0.25 * w, cy + 0.05 * h);
        ASSERT_TRUE(pixels.inked(cx + 0.25 * w, cy + 0.05 * h));
        // The meridian runs from the pole, the cap's centre, straight up or
        // down the page (3413's centre meridian is 45° W: at 45° to it);
        // each of the four ways from the centre is looked along, a quarter
        // point apart across it.
        for (const auto& [ux, uy] : std::vector<std::pair<double, double>>{
                 {0, 1}, {0, -1}, {1, 0}, {-1, 0}, {std::numbers::sqrt2 / 2, std::numbers::sqrt2 / 2}, {std::numbers::sqrt2 / 2, -std::numbers::sqrt2 / 2},
                 {-std::numbers::sqrt2 / 2, std::numbers::sqrt2 / 2}, {-std::numbers::sqrt2 / 2, -std::numbers::sqrt2 / 2}}) {
          for (const double along : {0.05, 0.15, 0.25, 0.35, 0.42}) {
            for (const double across : {-0.25, 0.0, 0.25}) {
              const double px = cx + along * w * ux - across * uy, py = cy + along * h * uy + across * ux;
              const std::string colour = charts::testing::pixelColour(pixels, px, py);
              EXPECT_TRUE(charts::testing::nearColour(colour, inside, 8))
                  << ux << "," << uy << " at " << along << " across " << across << ": " << colour << " against "
                  << inside;
            }
          }
        }
      }
    }
  }
}

// A feature stored in halves either side of 180°, as files store
// Antarctica (a multipolygon whose pieces each close along the meridian):
// here a wedge from 170° E to 170° W, from 70° to the pole, in pieces
// meeting along 180°. A polar plane has no edge there, yet the halves'
// outlines drew a line along the meridian from the coast to the pole.
// Every pixel along the 180° ray inside the wedge is the wedge's colour, as
// librsvg paints it, in 3031 and 3413, in both languages.
TEST(KestrowLayoutSeamHostTest, AFeatureStoredInHalvesMeetingAt180DegreesIsOneAreaRoundItsPole) {
  for (const std::string language : {"en", "zh-Hans"}) {
    const SessionLanguage session(language);
    for (const auto& [display, sign] : std::vector<std::pair<const char*, double>>{{"EPSG:3031", -1}, {"EPSG:3413", 1}}) {
      SCOPED_TRACE(language + " shown in " + display);
      const auto ring = [sign](double side, double off) {
        std::string text;
        for (const auto& [lon, lat] : std::vector<std::pair<double, double>>{
                 {off, 70}, {(off + side) / 2, 70}, {side, 70}, {side, 80}, {side, 90}, {off, 90}, {off, 70}}) {
          char xy[80];
          std::snprintf(xy, sizeof xy, "%s[%.17g,%.17g]", text.empty() ? "" : ",", lon, lat * sign);
          text += xy;
        }
        return "[[" + text + "]]";
      };
      const fs::path file = testFolder("data") / (std::string("halves_") + std::string(display).substr(5) + ".geojson");
      writeFile(file, R"({"type":"FeatureCollection","features":[{"type":"Feature","properties":{"v":1},)"
                      R"("geometry":{"type":"MultiPolygon","coordinates":[)" +
                          ring(180, 170) + "," + ring(-180, -170) + "]}}]}");
      const std::string svg = onePageOf(file, display, language);
      if (const char* keep = std::getenv("KESTROW_KEEP_PAGES"))
        std::ofstream(fs::path(keep) / ("halves_" + language + "_" + std::string(display).substr(5) + ".svg")) << svg;
      const charts::testing::InkReader reader(svg);
      const std::optional<ShapesBox> shape = oneShapesBox(reader, svg);
      ASSERT_TRUE(shape);
      const auto [cx, cy, w, h] = *shape;
      const auto pixels = reader.pixels(4);
      // On the page the 180° ray runs from the pole straight down in 3031
      // (its centre meridian 0°) and up to the left in 3413 (45° W): the
      // pole a corner of the wedge's box, the wedge 20° wide about the ray.
      const bool south = sign < 0;
      const double poleX = south ? cx : cx + w / 2, poleY = south ? cy - h / 2 : cy + h / 2;
      const double ux = south ? 0 : -std::numbers::sqrt2 / 2, uy = south ? 1 : -std::numbers::sqrt2 / 2;
      const double reach = south ? h : w / std::cos(35 * std::numbers::pi / 180);
      const std::string inside = charts::testing::pixelColour(pixels, poleX + 0.5 * reach * ux - 0.03 * reach * uy,
                                                              poleY + 0.5 * reach * uy + 0.03 * reach * ux);
      ASSERT_TRUE(pixels.inked(poleX + 0.5 * reach * ux - 0.03 * reach * uy, poleY + 0.5 * reach * uy + 0.03 * reach * ux));
      for (const double along : {0.15, 0.3, 0.45, 0.6, 0.75, 0.85}) {
        for (const double across : {-0.25, 0.0, 0.25}) {
          const double px = poleX + along * reach * ux - across * uy, py = poleY + along * reach * uy + across * ux;
          const std::string colour = charts::testing::pixelColour(pixels, px, py);
          EXPECT_TRUE(charts::testing::nearColour(colour, inside, 8))
              << "at " << along << " across " << across << ": " << colour << " against " << inside;
        }
      }
    }
  }
}

// Boxes from 168° E to 180° and from 180° to 168° W, 60° to 70° N, a point
// every degree, stored in `crs` as PROJ places them: two features (two
// countries either side of the antimeridian) or one of two pieces (as files
// store Russia).
fs::path boxesMeetingAt180(const std::string& name, const char* crs, bool oneFeature) {
  const auto ring = [&](double side, double off) {
    std::vector<std::array<double, 2>> degrees;
    for (int k = 0; k < 12; ++k) degrees.push_back({off + (side - off) * k / 12, 60});
    for (int lat = 60; lat < 70; ++lat) degrees.push_back({side, static_cast<double>(lat)});
    for (int k = 0; k < 12; ++k) degrees.push_back({side + (off - side) * k / 12, 70});
    for (int lat = 70; lat > 60; --lat) degrees.push_back({off, static_cast<double>(lat)});
    degrees.push_back(degrees.front());
    return "[" + ringPlacedIn(crs, degrees) + "]";
  };
  const std::string east = ring(180, 168), west = ring(-180, -168);
  const std::string features =
      oneFeature ? R"({"type":"Feature","properties":{"v":1},"geometry":{"type":"MultiPolygon","coordinates":[[)" + east +
                       "],[" + west + "]]}}"
                 : R"({"type":"Feature","properties":{"v":1},"geometry":{"type":"Polygon","coordinates":[)" + east +
                       R"(]}},{"type":"Feature","properties":{"v":2},"geometry":{"type":"Polygon","coordinates":[)" + west + "]}}";
  const fs::path file = testFolder("data") / name;
  writeFile(file, std::string(R"({"type":"FeatureCollection","crs":{"type":"name","properties":{"name":")") + crs +
                      R"("}},"features":[)" + features + "]}");
  return file;
}

// The longest step across the page between neighbouring points of a
// path's pieces (closing ones included), as its "M", "L" and "Z" give it.
double longestStepAcross(const std::string& d) {
  static const std::regex command(R"(([MLZ])\s*(?:(-?[0-9.eE+-]+)[ ,]+(-?[0-9.eE+-]+))?)");
  double longest = 0, startX = 0, lastX = 0;
  for (auto m = std::sregex_iterator(d.begin(), d.end(), command); m != std::sregex_iterator(); ++m) {
    const char c = (*m)[1].str()[0];
    if (c == 'Z') {
      longest = std::max(longest, std::fabs(startX - lastX));
      lastX = startX;
      continue;
    }
    const double x = std::stod((*m)[2]);
    if (c == 'M') {
      startX = x;
    } else {
      longest = std::max(longest, std::fabs(x - lastX));
    }
    lastX = x;
  }
  return longest;
}

// Two countries either side of the antimeridian, and a country stored in
// pieces either side of it, shown where the map draws both sides of 180°
// (3832 has it in its middle; a page of 3857 or degrees frames the set
// across it): the pieces' outlines drew their shared side, a line along
// 180° across the land, whatever system the file was stored in. Every
// pixel along 180° inside the boxes is their colour, as librsvg paints the
// page, no drawn step spans half the frame, in both languages.
TEST(KestrowLayoutSeamHostTest, AreasMeetingAt180DegreesHaveNoLineAlongIt) {
  for (const std::string language : {"en", "zh-Hans"}) {
    const SessionLanguage session(language);
    for (const char* stored : {"EPSG:4326", "EPSG:3857", "ESRI:54030"}) {
      for (const bool oneFeature : {false, true}) {
        const std::string stem = std::string(oneFeature ? "pieces_" : "countries_") + std::string(stored).substr(5);
        const fs::path file = boxesMeetingAt180(stem + ".geojson", stored, oneFeature);
        for (const char* display : {"EPSG:3832", "EPSG:3857", "EPSG:4326"}) {
          SCOPED_TRACE(language + " " + stem + " shown in " + display);
          const std::string svg = onePageOf(file, display, language);
          if (const char* keep = std::getenv("KESTROW_KEEP_PAGES"))
            std::ofstream(fs::path(keep) / (stem + "_" + language + "_" + std::string(display).substr(5) + ".svg")) << svg;
          const charts::testing::InkReader reader(svg);
          const std::optional<ShapesBox> shape = oneShapesBox(reader, svg, oneFeature ? 1 : 2);
          if (!shape) continue;
          const auto [cx, cy, w, h] = *shape;
          const pugi::xml_node frame = reader.document().select_node("//clipPath/rect").node();
          const double frameWidth = frame.attribute("width").as_double();
          for (const pugi::xpath_node& n : framedMap(reader.document()).select_nodes(".//path")) {
            EXPECT_LE(longestStepAcross(n.node().attribute("d").value()), frameWidth / 2) << n.node().attribute("d").value();
          }
          // Each display is a cylinder: 180° is the boxes' middle.
          const auto pixels = reader.pixels(4);
          const std::string inside = charts::testing::pixelColour(pixels, cx - 0.25 * w, cy);
          ASSERT_TRUE(pixels.inked(cx - 0.25 * w, cy));
          for (const double along : {-0.35, -0.2, 0.0, 0.2, 0.35}) {
            for (const double across : {-0.25, 0.0, 0.25}) {
              const std::string colour = charts::testing::pixelColour(pixels, cx + across, cy + along * h);
              EXPECT_TRUE(charts::testing::nearColour(colour, inside, 8))
                  << "at " << along << " across " << across << ": " << colour << " against " << inside;
            }
          }
        }
      }
    }
  }
}

// A box stored from 170° E to 190° (Fiji's islands as a file in degrees may
// keep them) beside a band from 175° W to 175° E, on a one-map page in the
// layer's own degrees: the map took the box as stored, past 180°, so the
// page framed 376° of longitude and painted the box's ground west of 170° W
// twice, at its east edge as stored and at its west edge a turn on. As
// librsvg paints the exported page, the box is painted at both of the
// world's edges and its ground once, nothing beyond them, in both languages.
TEST(KestrowLayoutSeamHostTest, ABoxPast180DegreesInAMapInDegreesIsDrawnAtBothEdges) {
  // The band a point every 10°, so that no stretch of longitude is empty.
  std::string band;
  for (int lon = -175; lon <= 175; lon += 10) band += "[" + std::to_string(lon) + ",40],";
  for (int lon = 175; lon >= -175; lon -= 10) band += "[" + std::to_string(lon) + ",50],";
  band += "[-175,40]";
  const fs::path file = testFolder("data") / "past180.geojson";
  writeFile(file, R"({"type":"FeatureCollection","features":[)"
                  R"({"type":"Feature","properties":{"name":"band"},"geometry":{"type":"Polygon","coordinates":[[)" +
                      band + R"(]]}},)"
                  R"({"type":"Feature","properties":{"name":"Fiji"},"geometry":{"type":"Polygon","coordinates":)"
                  R"([[[170,-20],[190,-20],[190,-10],[170,-10],[170,-20]]]}}]})");
  for (const std::string language : {"en", "zh-Hans"}) {
    const SessionLanguage session(language);
    SCOPED_TRACE(language);
    const std::string svg = onePageOf(file, "EPSG:4326", language);
    if (const char* keep = std::getenv("KESTROW_KEEP_PAGES"))
      std::ofstream(fs::path(keep) / ("past180_" + language + ".svg")) << svg;
    const charts::testing::InkReader reader(svg);
    ASSERT_TRUE(reader.ok()) << reader.message();
    const pugi::xml_node map = framedMap(reader.document());
    ASSERT_TRUE(map);
    const std::vector<pugi::xml_node> filled = filledPaths(map);
    ASSERT_EQ(filled.size(), 2u) << svg.substr(0, 2000);
    // The band's own piece is its path's first: the page may draw it again
    // a turn on.
    const std::string bandPath = filled[0].attribute("d").value();
    const charts::testing::InkBox own = cornersOf(bandPath.substr(0, bandPath.find('Z')));
    const charts::testing::InkBox box = cornersOf(filled[1].attribute("d").value());
    ASSERT_FALSE(own.empty());
    ASSERT_LT(own.y1, box.y0);
    const double perDegree = (own.x1 - own.x0) / 350;
    const auto xOf = [&](double lon) { return own.x0 + (lon + 175) * perDegree; };
    const pugi::xml_node frame = reader.document().select_node("//clipPath/rect").node();
    const double left = frame.attribute("x").as_double(), width = frame.attribute("width").as_double();
    const double middle = (box.y0 + box.y1) / 2;
    const auto pixels = reader.pixels(4);
    for (const double lon : {-177.5, -172.5, 172.5, 177.5})
      EXPECT_TRUE(pixels.inked(xOf(lon), middle)) << lon << " at x " << xOf(lon);
    // Nothing past the world's edges, in the frame's margins.
    for (const double lon : {-182.0, 182.0}) {
      ASSERT_GT(xOf(lon), left);
      ASSERT_LT(xOf(lon), left + width);
      EXPECT_FALSE(pixels.inked(xOf(lon), middle)) << lon << " at x " << xOf(lon);
    }
    // The box's 20° of ground, painted once along its middle, give or take
    // its edges' strokes.
    double painted = 0;
    for (double x = left + 0.125; x < left + width; x += 0.25) painted += pixels.inked(x, middle) ? 0.25 : 0;
    EXPECT_NEAR(painted / perDegree, 20, 2);
  }
}

// Two countries overlapping, as the trial's "Unsplit" lies over "Russland"'s
// east (moved west of 180° so that no seam comes into it), and a country
// with a lake, exported from a one-map page as SVG, in the layer's own
// degrees and in Web Mercator: the layer was one even-odd path, so the
// overlap was painted as a hole in both. As librsvg paints the exported
// file, the overlap has the layer's colour and only the lake is left blank.
// The one-map page as its "SVG" button exports it to a file `name`, read
// back; empty where the export fails.
std::string exportedOnePage(const std::string& language, const std::string& name) {
  const Reply s = oneMapPage(language);
  const Reply* svgButton =
      find(nodes(s), [](const Reply& n) { return n.value("k", "") == "button" && n.value("text", "") == "SVG"; });
  EXPECT_TRUE(svgButton);
  if (!svgButton) return "";
  const fs::path exported = testFolder("exports") / name;
  const Reply done = act(action(svgButton), exported.string());
  EXPECT_TRUE(done["effects"].empty()) << done["effects"].dump();
  return readText(exported);
}

// Files in degrees near 180°: "dateline.geojson", a box stored
// from 170° E to 190°, a feature in two pieces either side of 180° and a cap
// near the North Pole; "mpts.geojson", one multipoint at 175° E, at 185°
// (stored past 180°), at 179° W and near both poles.
std::pair<fs::path, fs::path> datelineFiles() {
  const fs::path areas = testFolder("data") / "dateline.geojson";
  writeFile(areas, R"({"type":"FeatureCollection","features":[)"
                   R"({"type":"Feature","properties":{"name":"wide"},"geometry":{"type":"Polygon","coordinates":)"
                   R"([[[170,-20],[190,-20],[190,10],[170,10],[170,-20]]]}},)"
                   R"({"type":"Feature","properties":{"name":"split"},"geometry":{"type":"MultiPolygon","coordinates":)"
                   R"([[[[170,20],[180,20],[180,40],[170,40],[170,20]]],[[[-180,20],[-170,20],[-170,40],[-180,40],[-180,20]]]]}},)"
                   R"({"type":"Feature","properties":{"name":"polar"},"geometry":{"type":"Polygon","coordinates":)"
                   R"([[[10,80],[40,80],[40,89.9],[10,89.9],[10,80]]]}}]})");
  const fs::path points = testFolder("data") / "mpts.geojson";
  writeFile(points, R"({"type":"FeatureCollection","features":[{"type":"Feature","properties":{"name":"m"},)"
                    R"("geometry":{"type":"MultiPoint","coordinates":[[175,0],[185,5],[-179,-5],[0,89.99],[0,-89.5]]}}]})");
  return {areas, points};
}

// Those files shown in their own degrees: the page framed the set's stored
// extent as the world one turn on, so each point and piece near 180° was
// drawn again in the frame's margins: eight dots where the live map draws
// five; then the point stored at 185° was painted past the east edge, away
// from the box's piece west of 170° W. As librsvg paints the exported page,
// in both languages, each point is painted once, inside the frame, where it
// is on the Earth (the one stored at 185° at 175° W, beside that piece), and
// the box's piece west of 170° W is painted at the world's west edge only.
TEST(KestrowLayoutSeamHostTest, AFeatureStoredPast180DegreesIsDrawnOnceInAMapInDegrees) {
  const auto [areas, points] = datelineFiles();
  // Where each point is on the Earth, from -180° to 180°.
  const std::vector<double> lons{175, -175, -179, 0, 0};
  for (const std::string language : {"en", "zh-Hans"}) {
    const SessionLanguage session(language);
    SCOPED_TRACE(language);
    send({{"op", "new_project"}});
    send({{"op", "display_crs"}, {"crs", "EPSG:4326"}});
    fileOnMap(areas);
    fileOnMap(points);
    const std::string svg = exportedOnePage(language, "dateline_" + language + ".svg");
    const charts::testing::InkReader reader(svg);
    ASSERT_TRUE(reader.ok()) << reader.message();
    const pugi::xml_node map = framedMap(reader.document());
    const std::optional<charts::testing::InkBox> framed = reader.clip(map);
    ASSERT_TRUE(framed);
    const charts::testing::InkBox frame = *framed;
    std::vector<charts::testing::InkBox> dots;
    // librsvg's box of a circle reaches back to the page's origin: its own
    // centre and radius give the dot.
    for (const pugi::xpath_node& n : map.select_nodes(".//circle")) {
      const double x = n.node().attribute("cx").as_double(), y = n.node().attribute("cy").as_double();
      const double r = n.node().attribute("r").as_double() + n.node().attribute("stroke-width").as_double() / 2;
      const charts::testing::InkBox dot{x - r, y - r, x + r, y + r};
      if (dot.overlaps(frame, 0)) dots.push_back(dot);
    }
    ASSERT_EQ(dots.size(), lons.size()) << svg.substr(0, 3000);
    for (const auto& dot : dots) EXPECT_TRUE(dot.within(frame, 0.01)) << describe(dot) << " past " << describe(frame);
    // From west to east as their longitudes run, one degree as wide everywhere.
    std::vector<double> xs;
    for (const auto& dot : dots) xs.push_back((dot.x0 + dot.x1) / 2);
    std::sort(xs.begin(), xs.end());
    const double perDegree = (xs[4] - xs[0]) / (175 + 179);
    ASSERT_GT(perDegree, 0);
    const auto xOf = [&](double lon) { return xs[0] + (lon + 179) * perDegree; };
    std::vector<double> sorted = lons;
    std::sort(sorted.begin(), sorted.end());
    for (std::size_t i = 0; i < xs.size(); ++i) EXPECT_NEAR(xs[i], xOf(sorted[i]), 0.5) << sorted[i];
    // Along 15° S, inside the box: painted from 170° E to 180° and from 180°
    // W to 170° W, nothing east of 180° where the page would show the box's
    // west piece again.
    std::vector<double> poles;
    for (const auto& dot : dots)
      if (std::fabs((dot.x0 + dot.x1) / 2 - xOf(0)) < 0.5) poles.push_back((dot.y0 + dot.y1) / 2);
    ASSERT_EQ(poles.size(), 2u);
    const double north = std::min(poles[0], poles[1]), south = std::max(poles[0], poles[1]);
    const double y = north + (89.99 + 15) * (south - north) / (89.99 + 89.5);
    const auto pixels = reader.pixels(4);
    for (const double lon : {-177.5, -172.5, 172.5, 177.5}) EXPECT_TRUE(pixels.inked(xOf(lon), y)) << lon;
    for (const double lon : {182.5, 187.5}) {
      if (xOf(lon) < frame.x1) {
        EXPECT_FALSE(pixels.inked(xOf(lon), y)) << lon;
      }
    }
  }
}

// Those files, which both carry notes in Web Mercator and in the Pacific
// Mercator (a cap near the pole left out or cut, points near the poles not
// drawn), each layer in one colour, so listed by its name alone: the second
// layer's note was wrapped to the width of that name, a word or two to a
// line down the page, where the first's filled the legend. As librsvg lays
// out the exported page, in both languages, every note's lines stay within
// the legend's clip and fill it: a layer's notes take at most two lines more
// than their text needs at the legend's width, and their widest line reaches
// across most of it.
TEST(KestrowLayoutLegendHostTest, EveryLayersNoteWrapsToTheLegendsWidth) {
  const auto [areas, points] = datelineFiles();
  for (const char* display : {"EPSG:3857", "EPSG:3832"}) {
    for (const std::string language : {"en", "zh-Hans"}) {
      const SessionLanguage session(language);
      SCOPED_TRACE(std::string(display) + " " + language);
      send({{"op", "new_project"}});
      send({{"op", "display_crs"}, {"crs", display}});
      fileOnMap(areas);
      fileOnMap(points);
      const std::string svg = exportedOnePage(language, std::string("notes_") + display + "_" + language + ".svg");
      const charts::testing::InkReader reader(svg);
      ASSERT_TRUE(reader.ok()) << reader.message();
      const pugi::xpath_node_set clipped = reader.document().select_nodes("//*[@clip-path]");
      ASSERT_FALSE(clipped.empty());
      const pugi::xml_node legend = clipped[clipped.size() - 1].node();
      const std::optional<charts::testing::InkBox> room = reader.clip(legend);
      ASSERT_TRUE(room);
      // Each layer's name, then its notes' lines.
      std::vector<std::vector<charts::testing::InkBox>> notes;
      for (const pugi::xpath_node& n : legend.select_nodes(".//text")) {
        if (std::string_view(n.node().attribute("font-weight").value()) == "bold") {
          notes.emplace_back();
        } else if (!notes.empty()) {
          notes.back().push_back(reader.ink(n.node()));
        }
      }
      ASSERT_EQ(notes.size(), 2u) << svg.substr(svg.size() - std::min<std::size_t>(svg.size(), 4000));
      const double width = room->x1 - room->x0;
      for (std::size_t i = 0; i < notes.size(); ++i) {
        SCOPED_TRACE("layer " + std::to_string(i + 1));
        ASSERT_FALSE(notes[i].empty());
        double sum = 0, widest = 0;
        for (const auto& line : notes[i]) {
          EXPECT_TRUE(line.within(*room, 0.5)) << describe(line) << " past " << describe(*room);
          sum += line.x1 - line.x0;
          widest = std::max(widest, line.x1 - line.x0);
        }
        EXPECT_LE(notes[i].size(), std::ceil(sum / width) + 2) << sum << " wrapped to " << width;
        EXPECT_GE(widest, std::min(0.6 * width, sum - 0.01));
      }
    }
  }
}

TEST(KestrowLayoutFillsHostTest, OverlappingFeaturesArePaintedInTheExportAndOnlyAFeaturesOwnHoleStaysEmpty) {
  const auto square = [](double west, double south, double east, double north) {
    char text[200];
    std::snprintf(text, sizeof text, "[[%g,%g],[%g,%g],[%g,%g],[%g,%g],[%g,%g]]", west, south, east, south, east, north,
                  west, north, west, south);
    return std::string(text);
  };
  const auto feature = [](const std::string& name, const std::string& rings) {
    return R"({"type":"Feature","properties":{"name":")" + name +
           R"("},"geometry":{"type":"Polygon","coordinates":[)" + rings + "]}}";
  };
  const fs::path file = testFolder("data") / "overlapping_countries.geojson";
  writeFile(file, R"({"type":"FeatureCollection","features":[)" + feature("Russland", square(30, 50, 170, 75)) + "," +
                      feature("Unsplit", square(150, 45, 175, 60)) + "," +
                      feature("Lakeland", square(100, 20, 130, 40) + "," + square(105, 25, 125, 35)) + "]}");
  // Page points of longitude and latitude: the corners drawn span 30° to
  // 175° E and 20° to 75° N.
  const auto northing = [](double lat, bool mercator) {
    return mercator ? std::log(std::tan(std::numbers::pi / 4 + lat * std::numbers::pi / 360)) : lat;
  };
  for (const char* display : {"", "EPSG:3857"}) {
    SCOPED_TRACE(std::string("shown in ") + (*display ? display : "its own degrees"));
    const bool mercator = *display != '\0';
    send({{"op", "new_project"}});
    send({{"op", "display_crs"}, {"crs", display}});
    fileOnMap(file);
    const std::string svg = exportedOnePage("en", "overlapping.svg");
    ASSERT_FALSE(svg.empty());
    if (const char* keep = std::getenv("KESTROW_KEEP_PAGES"))
      std::ofstream(fs::path(keep) / (std::string("overlapping_") + (mercator ? "3857" : "4326") + ".svg")) << svg;
    const charts::testing::InkReader reader(svg);
    ASSERT_TRUE(reader.ok()) << reader.message();
    const pugi::xml_node map = framedMap(reader.document());
    ASSERT_TRUE(map);
    charts::testing::InkBox corners;
    for (const pugi::xml_node& path : filledPaths(map)) corners.add(cornersOf(path.attribute("d").value()));
    ASSERT_FALSE(corners.empty());
    const auto at = [&](double lon, double lat) {
      const double north = northing(75, mercator), south = northing(20, mercator);
      return std::pair{corners.x0 + (lon - 30) / (175 - 30) * (corners.x1 - corners.x0),
                       corners.y0 + (north - northing(lat, mercator)) / (north - south) * (corners.y1 - corners.y0)};
    };
    const auto pixels = reader.pixels(4);
    const auto [rx, ry] = at(60.3, 65.3);
    const std::string fill = charts::testing::pixelColour(pixels, rx, ry);
    ASSERT_TRUE(pixels.inked(rx, ry)) << "Russland alone";
    struct Place {
      const char* what;
      double lon, lat;
      bool painted;
    };
    for (const Place& p : std::vector<Place>{{"the overlap", 162.3, 55.3, true},
                                             {"the overlap's west", 152.3, 51.3, true},
                                             {"Unsplit alone", 162.3, 47.3, true},
                                             {"Lakeland's shore", 102.3, 30.3, true},
                                             {"Lakeland's lake", 115.3, 30.3, false},
                                             {"between them", 140.3, 30.3, false}}) {
      const auto [x, y] = at(p.lon, p.lat);
      const std::string colour = charts::testing::pixelColour(pixels, x, y);
      if (p.painted) {
        EXPECT_TRUE(charts::testing::nearColour(colour, fill, 8)) << p.what << ": " << colour << " against " << fill;
      } else {
        EXPECT_FALSE(pixels.inked(x, y)) << p.what << ": " << colour;
      }
    }
  }
}

using charts::testing::inEmbeddedDrawing;

// The four-panel page with opgd's summary figure in panel b, in the
// language given: the state, and the figure as its chart file stores it.
std::pair<Reply, nlohmann::json> summaryInPanelB(const std::string& language) {
  Reply s = chartInPanelB(language);
  const Reply* chooser = control(s, "morvex.layoutpage.chart.0bd112", language);
  EXPECT_TRUE(chooser);
  if (!chooser) return {s, nlohmann::json()};
  s = act(action(chooser), chartItem(chooser, "tools.opgd.feature.1bb3fa", language));
  const fs::path file = layoutFile(RunHost::shared().root);
  const std::string stored = checkedLayout(file)["panels"][1]["chart"];
  return {s, readJSON(file.parent_path().parent_path() / stored)};
}

// Panel i's frame in the state's page, as SVG places it.
charts::testing::InkBox panelBox(const Reply& s, std::size_t i) {
  const Reply& frame = s["layout"]["panels"][i];
  return {frame[0].get<double>(), frame[1].get<double>(), frame[0].get<double>() + frame[2].get<double>(),
          frame[1].get<double>() + frame[3].get<double>()};
}

// The summary figure in panel b of a four-panel page kept its own "a"–"d"
// inside the page's "a"–"d", and its note, scaled down with the figure, was
// too small to read. The figure's panels now read "b1", "b2"…, and its note
// is the page's own text under it, at the page's size and inside the panel,
// as librsvg draws the page.
TEST_F(KestrowLayoutHostTest, AFigureInAPanelNumbersItsPanelsUnderThePanelsLetterAndKeepsItsNoteReadable) {
  for (const std::string language : {"en", "zh"}) {
    SCOPED_TRACE(language);
    SessionLanguage session(language);
    const auto [s, figure] = summaryInPanelB(language);
    ASSERT_TRUE(figure.contains("panels"));
    ASSERT_TRUE(figure.contains("caption"));
    const std::string caption = figure["caption"][language == "en" ? "en" : "zh"];
    const std::string svg = s["layout"]["svg"];
    const charts::testing::InkReader reader(svg);
    ASSERT_TRUE(reader.ok()) << reader.message();
    const charts::testing::InkBox panel = panelBox(s, 1);
    std::set<std::string> tags;
    std::string note;
    // Texts of the figure that name one of its panels by its tag (its key's title).
    int namedByTag = 0;
    for (const auto& t : charts::testing::drawnTexts(reader)) {
      if (inEmbeddedDrawing(t.node)) {
        // No panel of the figure reads as one of the page's.
        EXPECT_FALSE(t.text.size() == 1 && t.text[0] >= 'a' && t.text[0] <= 'd') << t.text;
        if (t.text.size() == 2 && t.text[0] == 'b' && std::isdigit(static_cast<unsigned char>(t.text[1])))
          tags.insert(t.text);
        // Nor does the figure still write its note inside itself, or name
        // one of its panels by the letter it no longer carries.
        EXPECT_NE(t.text, caption);
        std::istringstream words(t.text);
        for (std::string word; words >> word;) {
          EXPECT_FALSE(word.size() == 1 && word[0] >= 'a' && word[0] <= 'h') << t.text;
          if (word.size() == 2 && word[0] == 'b' && std::isdigit(static_cast<unsigned char>(word[1])) && word != t.text)
            ++namedByTag;
        }
        continue;
      }
      if (t.ink.empty() || !t.ink.within(panel, 0.5) || t.text == "b") continue;
      // A line of the note: at the page's size, at least the smallest a page writes.
      EXPECT_GE(std::stod(charts::testing::inheritedAttribute(t.node, "font-size", "0")), 5.0) << t.text;
      EXPECT_GE(t.ink.y1 - t.ink.y0, 0.55 * 5.0) << t.text;
      note += t.text;
    }
    EXPECT_GE(tags.size(), 2u);
    EXPECT_TRUE(tags.contains("b1"));
    EXPECT_GE(namedByTag, 1);
    // The note's words, all of them or up to the cut that ends its last line.
    ASSERT_FALSE(note.empty());
    std::string words;
    for (const char c : caption) if (c != ' ') words += c;
    std::string drawn;
    for (const char c : note) if (c != ' ') drawn += c;
    const std::string ellipsis = "\u2026";
    if (drawn.ends_with(ellipsis)) drawn.resize(drawn.size() - ellipsis.size());
    EXPECT_EQ(words.substr(0, drawn.size()), drawn);
  }
}

// A figure whose factors have long names (meuse with its distance and
// elevation renamed) under panel b of a four-panel page: its note was
// wrapped as a label, a name too long for the panel kept whole, so lines
// ran to x = 307 past the panel's edge at 158, and its last line was cut by
// another measure. Every line of the note now lies inside the panel as
// librsvg draws the page, the lines read as the figure's caption, and a
// note cut short is said, in either language.
TEST(KestrowLayoutNoteHostTest, AChartsNoteOfLongNamesStaysInsideItsPanel) {
  const std::string distance =
      "distance_to_the_river_Meuse_normalised_between_zero_and_one_as_measured_along_the_floodplain_from_its_main_channel";
  const std::string elevation = "\u9AD8\u7A0B_relative_elevation_above_the_local_river_bed_in_metres";
  std::string csv = readText(KESTROW_SOURCE_DIR "/examples/data/meuse.csv");
  const std::size_t header = csv.find('\n');
  std::string head = csv.substr(0, header);
  head.replace(head.find("\"elev\""), 6, "\"" + elevation + "\"");
  head.replace(head.find("\"dist\""), 6, "\"" + distance + "\"");
  csv = head + csv.substr(header);
  const fs::path file = testFolder("data") / "meuse.csv";
  writeFile(file, csv);
  pointsOnMap(file, "EPSG:28992");
  opgdFilled({"om (2 missing)"});
  // A long name's box is titled short, its tip naming the field (up to a "…").
  for (const std::string& name : {distance, elevation}) {
    const Reply now = send({{"op", "state"}});
    const Reply* column = field(nodes(now), "Continuous factors");
    ASSERT_NE(column, nullptr);
    const Reply* box = find(*column, [&](const Reply& n) {
      const std::string tip = n.value("tip", ""), cut = "\u2026";
      return n.value("k", "") == "checkbox" &&
             (tip == name || (tip.ends_with(cut) && name.starts_with(tip.substr(0, tip.size() - cut.size()))));
    });
    ASSERT_NE(box, nullptr) << name;
    act(action(box), true);
  }
  ASSERT_EQ(runShownTool()["page"], 3);
  for (const std::string language : {"en", "zh"}) {
    SCOPED_TRACE(language);
    SessionLanguage session(language);
    const auto [s, figure] = summaryInPanelB(language);
    ASSERT_TRUE(figure.contains("caption"));
    const std::string caption = figure["caption"][language];
    ASSERT_NE(caption.find(distance), std::string::npos) << caption;
    const std::string svg = s["layout"]["svg"];
    if (const char* keep = std::getenv("KESTROW_KEEP_PAGES")) std::ofstream(fs::path(keep) / ("long_note_" + language + ".svg")) << svg;
    const charts::testing::InkReader reader(svg);
    ASSERT_TRUE(reader.ok()) << reader.message();
    const charts::testing::InkBox panel = panelBox(s, 1);
    // The note's lines: the page's own texts that start inside the panel, but its letter.
    std::string note;
    int lines = 0;
    for (const auto& t : charts::testing::drawnTexts(reader)) {
      if (inEmbeddedDrawing(t.node) || t.text == "b") continue;
      const double x = t.node.attribute("x").as_double(), y = t.node.attribute("y").as_double();
      if (x < panel.x0 || x > panel.x1 || y < panel.y0 || y > panel.y1) continue;
      ++lines;
      EXPECT_TRUE(t.ink.within(panel, 0)) << t.text << " inks " << charts::testing::describe(t.ink) << " in "
                                          << charts::testing::describe(panel);
      note += t.text;
    }
    EXPECT_GE(lines, 2);
    std::string words;
    for (const char c : caption) if (c != ' ') words += c;
    std::string drawn;
    for (const char c : note) if (c != ' ') drawn += c;
    const std::string ellipsis = "\u2026";
    const bool cut = drawn.ends_with(ellipsis);
    if (cut) drawn.resize(drawn.size() - ellipsis.size());
    ASSERT_FALSE(drawn.empty());
    EXPECT_EQ(words.substr(0, drawn.size()), drawn);
    EXPECT_EQ(cut, drawn != words);
    // A note cut short is said by the panel's letter, and only then.
    const std::string said = wording("morvex.layoutpage.chart_note_cut.41d4d8", {{"panel", "b"}}, language);
    EXPECT_EQ(withText(nodes(s), "label", said) != nullptr, cut) << said;
  }
}

// Every reply that shows the page carries all of it, its drawing too, as
// the host draws it from the drawing it keeps by key: a reader found state
// replies of an unchanged page without "svg" and without a key to show.
TEST_F(KestrowLayoutHostTest, EveryReplyShowingThePageCarriesItWhole) {
  send({{"op", "page"}, {"page", 0}});
  Reply s = layoutPage();
  ASSERT_TRUE(s["layout"].contains("svg"));
  const std::string first = s["layout"]["svg"];
  const Reply requests[] = {{{"op", "state"}}, {{"op", "state"}}, {{"op", "page"}, {"page", 1}},
                            {{"op", "layout_zoom"}, {"panel", 0}, {"steps", 0}}};
  for (const Reply& request : requests) {
    s = send(request);
    SCOPED_TRACE(request.dump());
    std::set<std::string> members;
    for (const auto& [key, value] : s["layout"].items()) members.insert(key);
    EXPECT_EQ(members, (std::set<std::string>{"drawing", "svg", "width", "height", "panels", "selected"}));
    EXPECT_EQ(s["layout"].value("svg", ""), first);
  }
  s = act(action(control(s, "morvex.layoutpage.template.78398a")), 1);
  ASSERT_TRUE(s["layout"].contains("svg"));
  EXPECT_NE(s["layout"]["svg"], first);
  s = act(action(control(s, "morvex.layoutpage.template.78398a")), 0);
  EXPECT_EQ(s["layout"]["svg"], first);
  // Another page in between: the host gets the whole page again.
  send({{"op", "page"}, {"page", 0}});
  s = layoutPage();
  EXPECT_EQ(s["layout"]["svg"], first);
}

// A poll of the page costs what changed: the drawing (a page of many
// features is megabytes) travels to a host that does not hold it, and the
// page names it by its key in every reply. A host that lost it says so.
TEST_F(KestrowLayoutHostTest, ThePagesDrawingTravelsOnlyWhenTheHostDoesNotHoldIt) {
  // The reply as sent, also kept as the host keeps it.
  const auto asSent = [](const Reply& request) {
    const Reply sent = parsedReplyAsSent(RunHost::shared().sendText(request.dump()));
    Reply kept = sent;
    showKeptDrawing(kept);
    return sent["layout"];
  };
  for (const std::string language : {"en", "zh-Hans"}) {
    SCOPED_TRACE(language);
    send({{"op", "set_language"}, {"lang", language}});
    send({{"op", "page"}, {"page", 0}});
    const Reply first = asSent({{"op", "page"}, {"page", 1}});
    ASSERT_TRUE(first.contains("svg")) << first.dump().substr(0, 300);
    const std::string key = first.value("drawing", "");
    ASSERT_FALSE(key.empty());
    for (int poll = 0; poll < 2; ++poll) {
      const Reply again = asSent({{"op", "state"}});
      EXPECT_FALSE(again.contains("svg")) << poll;
      EXPECT_EQ(again.value("drawing", ""), key) << poll;
      EXPECT_EQ(again["panels"], first["panels"]) << poll;
    }
    // A host that holds no drawing, or another one, gets the page's.
    for (const Reply& held : {Reply(), Reply("0-0"), Reply(7)}) {
      SCOPED_TRACE(held.dump());
      const Reply told = asSent({{"op", "state"}, {"drawing", held}});
      EXPECT_EQ(told.value("svg", ""), first["svg"]);
      EXPECT_EQ(told.value("drawing", ""), key);
      EXPECT_FALSE(asSent({{"op", "state"}}).contains("svg"));
    }
    EXPECT_FALSE(asSent({{"op", "state"}, {"drawing", key}}).contains("svg"));

    // Another template is another drawing, sent at once; the next poll
    // holds it.
    const std::string choice = "morvex.layoutpage.template.78398a";
    const Reply changed =
        asSent({{"op", "act"}, {"action", action(control(send({{"op", "state"}}), choice, language))}, {"value", 1}});
    ASSERT_TRUE(changed.contains("svg"));
    EXPECT_NE(changed.value("drawing", ""), key);
    EXPECT_NE(changed["svg"], first["svg"]);
    EXPECT_FALSE(asSent({{"op", "state"}}).contains("svg"));
    const Reply back =
        asSent({{"op", "act"}, {"action", action(control(send({{"op", "state"}}), choice, language))}, {"value", 0}});
    EXPECT_EQ(back.value("drawing", ""), key);
    EXPECT_EQ(back.value("svg", ""), first["svg"]);
  }
  send({{"op", "set_language"}, {"lang", "en"}});
}

TEST_F(KestrowLayoutHostTest, ZoomAndDragStoreExtentsAndRefuseWhatTheFileCannotHold) {
  Reply s = layoutPage();
  s = act(action(control(s, "morvex.layoutpage.template.78398a")), 0);
  s = act(action(control(s, "morvex.layoutpage.shows.608b6b")), 0);
  const fs::path file = layoutFile(RunHost::shared().root);
  ASSERT_FALSE(file.empty());
  const auto extent = [&] { return checkedLayout(file)["panels"][0]["extent"]; };

  s = send({{"op", "layout_zoom"}, {"panel", 0}, {"steps", 0}});
  const nlohmann::json full = extent();
  ASSERT_EQ(full.size(), 4u) << full.dump();
  s = send({{"op", "layout_zoom"}, {"panel", 0}, {"steps", 1}});
  EXPECT_NEAR(extent()[2].get<double>() - extent()[0].get<double>(),
              0.9 * (full[2].get<double>() - full[0].get<double>()), 1e-6);
  s = send({{"op", "layout_zoom"}, {"panel", 0}, {"steps", -1}});
  for (std::size_t i = 0; i < 4; ++i) EXPECT_NEAR(extent()[i].get<double>(), full[i].get<double>(), 1e-9);

  const std::string bytes = readText(file);
  for (const nlohmann::json& request : std::vector<nlohmann::json>{
           {{"op", "layout_zoom"}, {"panel", -1}, {"steps", 1}},
           {{"op", "layout_zoom"}, {"panel", 9}, {"steps", 1}},
           {{"op", "layout_zoom"}, {"panel", 0}, {"steps", 1e308}},
           {{"op", "layout_zoom"}, {"panel", 0}, {"steps", -1e308}},
           {{"op", "layout_drag"}, {"dx", 1e308}, {"dy", 0}},
       }) {
    s = send(request);
    EXPECT_EQ(readText(file), bytes) << request.dump();
  }
  // A chart panel does not zoom.
  s = send({{"op", "layout_panel"}, {"panel", 0}});
  s = act(action(control(s, "morvex.layoutpage.shows.608b6b")), 1);
  const std::string chartBytes = readText(file);
  s = send({{"op", "layout_zoom"}, {"panel", 0}, {"steps", 1}});
  EXPECT_EQ(readText(file), chartBytes);
  s = act(action(control(s, "morvex.layoutpage.shows.608b6b")), 0);

  // A drag by nothing stores the extent as it is; a stored extent moves.
  const nlohmann::json kept = extent();
  s = send({{"op", "layout_drag"}});
  EXPECT_EQ(extent(), kept);
  s = send({{"op", "layout_drag"}, {"dx", 20}, {"dy", -5}});
  EXPECT_LT(extent()[0].get<double>(), full[0].get<double>()) << "the map follows the pointer to the right";
  EXPECT_GT(extent()[1].get<double>(), full[1].get<double>());
}

TEST_F(KestrowLayoutHostTest, APanelBeyondTheTemplateKeepsTheChoiceAndStillShowsTheSettings) {
  Reply s = layoutPage();
  s = act(action(control(s, "morvex.layoutpage.template.78398a")), 1);
  ASSERT_EQ(s["layout"]["panels"].size(), 2u);
  s = send({{"op", "layout_panel"}, {"panel", 1}});
  EXPECT_EQ(s["layout"]["selected"], 1);
  send({{"op", "page"}, {"page", 0}});
  send({{"op", "page"}, {"page", 1}});
  s = send({{"op", "layout_panel"}, {"panel", 3}});
  EXPECT_EQ(s["layout"]["selected"], 1);
  EXPECT_EQ(s["inspector"]["kind"], "layout");
  s = send({{"op", "layout_panel"}, {"panel", "1"}});
  EXPECT_EQ(s["layout"]["selected"], 1) << "a mistyped panel keeps the choice";
  s = send({{"op", "layout_panel"}});
  EXPECT_EQ(s["layout"]["selected"], 0) << "no panel is the first";
  EXPECT_EQ(s["inspector"]["kind"], "layout");
}

TEST_F(KestrowLayoutHostTest, StepsOrOffsetsThatWouldBreakTheExtentChangeNothing) {
  Reply s = zoomedOnce();
  const fs::path file = layoutFile(RunHost::shared().root);
  ASSERT_FALSE(file.empty());
  const std::string bytes = readText(file);
  // 0.9 to the power 1e300 is 0, to the power -1e300 infinite.
  for (const nlohmann::json& request : std::vector<nlohmann::json>{
           {{"op", "layout_zoom"}, {"panel", 0}, {"steps", 1e300}},
           {{"op", "layout_zoom"}, {"panel", 0}, {"steps", -1e300}},
           {{"op", "layout_zoom"}, {"panel", -1}, {"steps", 1}},
           {{"op", "layout_drag"}, {"dx", -1e300}, {"dy", 0}},
           {{"op", "layout_drag"}, {"dx", 0}, {"dy", 1e300}},
       }) {
    s = send(request);
    EXPECT_EQ(s.value("ok", false), true);
    EXPECT_EQ(readText(file), bytes) << request.dump();
  }
  s = send({{"op", "layout_zoom"}, {"panel", 0}, {"steps", -1}});
  EXPECT_NE(readText(file), bytes);
}

// A zoom scales the panel's extent by 0.9 to the power of its steps, so no
// steps scale it by 1: a zoomed panel keeps its zoom, its page and its file,
// and the reply says nothing, in either language.
TEST_F(KestrowLayoutHostTest, AZoomOfNoStepsKeepsAZoomedPanelAsItIs) {
  zoomedOnce();
  Reply s = send({{"op", "layout_zoom"}, {"panel", 0}, {"steps", 2}});
  const fs::path file = layoutFile(RunHost::shared().root);
  ASSERT_FALSE(file.empty());
  const std::string bytes = readText(file);
  const auto frames = s["layout"]["panels"];
  ASSERT_FALSE(frames.empty());
  for (const std::string language : {"en", "zh-Hans"}) {
    SCOPED_TRACE(language);
    send({{"op", "set_language"}, {"lang", language}});
    s = send({{"op", "layout_zoom"}, {"panel", 0}, {"steps", 0}});
    EXPECT_EQ(readText(file), bytes);
    EXPECT_FALSE(s.contains("note")) << s.value("note", "");
    EXPECT_EQ(s["layout"]["panels"], frames);
  }
  send({{"op", "set_language"}, {"lang", "en"}});
}

TEST_F(KestrowLayoutHostTest, ZoomsAndDragsBeyondWhatThePageShowsOrLackingAMemberSaySoAndKeepTheMap) {
  Reply s = zoomedOnce();
  const fs::path file = layoutFile(RunHost::shared().root);
  ASSERT_FALSE(file.empty());
  const std::string bytes = readText(file);
  const std::string width = std::to_string(std::llround(s["layout"]["width"].get<double>()));
  const std::string height = std::to_string(std::llround(s["layout"]["height"].get<double>()));
  for (const std::string language : {"en", "zh-Hans"}) {
    SCOPED_TRACE(language);
    send({{"op", "set_language"}, {"lang", language}});
    const auto beyond = [&](const std::string& key, const std::string& value, const std::string& bound) {
      return wording("kestrowbridge.layoutcommands.beyond_the_page.7c31d8",
                     {{"key", key}, {"value", value}, {"bound", bound}}, language);
    };
    const auto lacking = [&](const std::string& key) {
      return wording("kestrowbridge.bridge.the_request_has_no.95bc22", {{"key", key}}, language);
    };
    const std::vector<std::pair<Reply, std::string>> cases{
        {{{"op", "layout_zoom"}, {"panel", 0}, {"steps", 200}}, beyond("steps", "200", "50")},
        {{{"op", "layout_zoom"}, {"panel", 0}, {"steps", -1000}}, beyond("steps", "-1000", "50")},
        // Each quoted as the request's text writes it.
        {{{"op", "layout_zoom"}, {"panel", 0}, {"steps", 1e6}}, beyond("steps", "1000000.0", "50")},
        {{{"op", "layout_zoom"}, {"panel", 0}, {"steps", -1e5}}, beyond("steps", "-100000.0", "50")},
        {{{"op", "layout_zoom"}, {"panel", 0}}, lacking("steps")},
        {{{"op", "layout_drag"}, {"dx", 1e300}, {"dy", 0}}, beyond("dx", "1e+300", width)},
        {{{"op", "layout_drag"}, {"dx", 0}, {"dy", -1e4}}, beyond("dy", "-10000.0", height)},
        {{{"op", "layout_drag"}, {"dx", 20}}, lacking("dy")},
        // Two sentences: a Chinese pair was joined by an ASCII space.
        {{{"op", "layout_drag"}, {"dx", 1e300}},
         beyond("dx", "1e+300", width) + (language == "en" ? " " : "") + lacking("dy")},
    };
    for (const auto& [request, note] : cases) {
      SCOPED_TRACE(request.dump());
      const Reply r = send(request);
      EXPECT_EQ(r.value("note", ""), note);
      EXPECT_EQ(readText(file), bytes);
    }
  }
  send({{"op", "set_language"}, {"lang", "en"}});
  // The range's own ends still move the map.
  s = send({{"op", "layout_zoom"}, {"panel", 0}, {"steps", 50}});
  EXPECT_FALSE(s.contains("note"));
  EXPECT_NE(readText(file), bytes);
}

TEST_F(KestrowLayoutHostTest, ExportsAlertOnAMissingFolderAndHandRasterFormatsToTheHost) {
  Reply s = layoutPage();
  const auto button = [&](const std::string& label) {
    return find(nodes(s), [&](const Reply& n) { return n.value("k", "") == "button" && n.value("text", "") == label; });
  };
  const fs::path missing = RunHost::shared().root / "no-such-folder" / "page.svg";
  s = act(action(button("SVG")), missing.string());
  ASSERT_EQ(s["effects"].size(), 1u) << s["effects"].dump();
  EXPECT_EQ(s["effects"][0]["alert"]["title"], wording("kestrowbridge.layoutpage.the_layout_could_not_be.8945a1"));
  EXPECT_EQ(s["effects"][0]["alert"]["text"],
            wording("toolkit.filefailure.cannot_be_written_no_folder.72bbf8", {{"file", "page.svg"}}));

  const fs::path png = RunHost::shared().root / "page.png";
  s = act(action(button("PNG 600 dpi")), png.string());
  ASSERT_EQ(s["effects"].size(), 1u) << s["effects"].dump().substr(0, 300);
  const Reply& render = s["effects"][0]["renderSVG"];
  EXPECT_EQ(render["kind"], "png");
  EXPECT_EQ(render["dpi"], 600.0);
  EXPECT_EQ(render["path"], png.string());
  EXPECT_EQ(render["widthPt"], s["layout"]["width"]);
  EXPECT_EQ(render["heightPt"], s["layout"]["height"]);
  EXPECT_FALSE(fs::exists(png));

  const fs::path svg = RunHost::shared().root / "page.svg";
  s = act(action(button("SVG")), svg.string());
  EXPECT_TRUE(s["effects"].empty());
  EXPECT_NE(readText(svg).find("<svg"), std::string::npos);
}

TEST_F(KestrowLayoutHostTest, TheViewOfTheMainMapBecomesAPanelsExtent) {
  Reply s = layoutPage();
  s = act(action(control(s, "morvex.layoutpage.template.78398a")), 0);
  s = act(action(control(s, "morvex.layoutpage.shows.608b6b")), 0);
  const Reply* use = withText(nodes(s), "button", wording("morvex.layoutpage.use_current_map_view.3bf440"));
  ASSERT_TRUE(use);
  // The state of this request stores the view before the button acts in the next.
  s = send({{"op", "state"}, {"view", {{"cx", 180000}, {"cy", 331000}, {"upp", 10.0}, {"width", 200}, {"height", 100}}}});
  s = act(action(withText(nodes(s), "button", wording("morvex.layoutpage.use_current_map_view.3bf440"))));
  const nlohmann::json extent = checkedLayout(layoutFile(RunHost::shared().root))["panels"][0]["extent"];
  // The view's corners mapped back: 100 points of 10 m each side of x, 50 of y.
  const std::vector<double> expected{179000, 330500, 181000, 331500};
  ASSERT_EQ(extent.size(), 4u);
  for (std::size_t i = 0; i < 4; ++i) EXPECT_NEAR(extent[i].get<double>(), expected[i], 1e-6) << i;
}


// The control of the layer's style labelled `key` in the inspector of `state`.
const Reply* styleControl(const Reply& state, const std::string& key, const std::string& language) {
  const Reply* column = field(nodes(state), wording(key, {}, language));
  EXPECT_NE(column, nullptr) << key;
  return column ? find((*column)["items"], [](const Reply& n) { return n.contains("action"); }) : nullptr;
}

// The layer the inspector of `s` shows drawn by the renderer `rendererKey`
// names, chosen as a user does; answers the state it leaves.
Reply renderedBy(const Reply& s, const std::string& rendererKey, const std::string& language = "en") {
  const Reply* renderer = styleControl(s, "morvex.styleeditor.renderer.602716", language);
  if (renderer == nullptr) return s;
  return act(action(renderer), indexOf(renderer, wording(rendererKey, {}, language)));
}

// The layer the inspector shows drawn in categories of `by`, chosen as a
// user does.
void inCategories(Reply s, const std::string& by, const std::string& language = "en") {
  s = renderedBy(s, "morvex.styleeditor.categories.f137ec", language);
  const Reply* fields = styleControl(s, "morvex.styleeditor.field.febc4e", language);
  ASSERT_NE(fields, nullptr);
  act(action(fields), indexOf(fields, by));
}

// Points of a CSV file alone on the map of a new project, in categories of
// `by` chosen as a user does in the layer's inspector.
void pointsInCategories(const fs::path& csv, const std::string& x, const std::string& y, const std::string& crs,
                        const std::string& by) {
  send({{"op", "new_project"}});
  // A new project keeps the system a previous case showed, which may show
  // none of these points.
  send({{"op", "display_crs"}, {"crs", crs}});
  const Reply plan = send({{"op", "add_data"}, {"paths", Reply::array({csv.string()})}});
  ASSERT_EQ(plan["plan"].size(), 1u) << plan.dump();
  send({{"op", "add_csv"}, {"path", plan["plan"][0]["path"]}, {"x", x}, {"y", y}, {"crs", crs}});
  inCategories(send({{"op", "add_done"}}), by);
}

// The page as a reader sees it: the map frame (the first frame line) takes
// at least `frameShare` of the printable width and the points fill it, every
// point symbol paints inside it, the page is not left mostly empty, and every
// text stands inside the page, large enough to read and clear of the map,
// and the reader's check finds nothing.
void expectPageReadable(const Reply& page, const std::string& name, double frameShare) {
  using namespace charts::testing::svgcheck;
  const std::string svg = page.value("svg", "");
  if (const char* keep = std::getenv("KESTROW_KEEP_CHARTS")) std::ofstream(fs::path(keep) / (name + ".svg")) << svg;
  pugi::xml_document doc;
  ASSERT_TRUE(doc.load_string(svg.c_str())) << name;
  // What the reader's check of charts finds on a chart finds on a page too.
  for (const std::string& problem : charts::testing::readerProblems(svg, 1)) ADD_FAILURE() << name << ": " << problem;
  const double width = page["width"].get<double>(), height = page["height"].get<double>();
  // The page margin: 5 % of the shorter side, 4 to 10 mm.
  const double margin = std::clamp(0.05 * std::min(width, height), 4 * 72 / 25.4, 10 * 72 / 25.4);
  const double printableW = width - 2 * margin, printableH = height - 2 * margin;
  const std::vector<Drawn> drawn = drawnElements(doc.child("svg"));
  const auto frameLine = std::find_if(drawn.begin(), drawn.end(), [](const Drawn& d) {
    return d.name == "rect" && d.fill == "none" && d.strokeWidth == 0.5;
  });
  ASSERT_NE(frameLine, drawn.end()) << name;
  const std::array<double, 4> frame = frameLine->box;
  const double frameW = frame[2] - frame[0], frameH = frame[3] - frame[1];
  EXPECT_GE(frameW, frameShare * printableW)
      << name << ": a map of " << frameW << " x " << frameH << " on a page of " << printableW << " x " << printableH;
  // What the page draws, the white sheet aside, spans most of its printable area.
  std::array<double, 4> ink{1e300, 1e300, -1e300, -1e300};
  for (const Drawn& d : drawn) {
    if (d.name == "rect" && d.fill == "#FFFFFF" && d.box[2] - d.box[0] >= width - 0.01) continue;
    ink = {std::max(0.0, std::min(ink[0], d.box[0])), std::max(0.0, std::min(ink[1], d.box[1])),
           std::min(width, std::max(ink[2], d.box[2])), std::min(height, std::max(ink[3], d.box[3]))};
  }
  EXPECT_GE((ink[2] - ink[0]) * (ink[3] - ink[1]), 0.7 * printableW * printableH)
      << name << ": ink over " << ink[0] << " " << ink[1] << " " << ink[2] << " " << ink[3];

  std::array<double, 4> spread{1e300, 1e300, -1e300, -1e300};
  std::size_t points = 0;
  for (const Drawn& d : drawn) {
    if (d.name != "circle" || !meets(d.box, frame)) continue;
    ++points;
    const double h = d.strokeWidth / 2;
    EXPECT_TRUE(d.box[0] - h >= frame[0] && d.box[1] - h >= frame[1] && d.box[2] + h <= frame[2] &&
                d.box[3] + h <= frame[3])
        << name << ": a point at " << d.box[0] << " " << d.box[1] << " past the frame " << frame[0] << " "
        << frame[1] << " " << frame[2] << " " << frame[3];
    spread = {std::min(spread[0], d.box[0]), std::min(spread[1], d.box[1]), std::max(spread[2], d.box[2]),
              std::max(spread[3], d.box[3])};
  }
  ASSERT_GT(points, 0u) << name;
  // The points reach across the frame in its tighter direction.
  EXPECT_GT(std::max((spread[2] - spread[0]) / frameW, (spread[3] - spread[1]) / frameH), 0.9) << name;

  for (const Drawn& d : drawn) {
    if (d.name != "text") continue;
    const std::string text = d.node.child_value();
    EXPECT_TRUE(d.box[0] >= 0 && d.box[1] >= 0 && d.box[2] <= width && d.box[3] <= height)
        << name << ": \"" << text << "\" past the page";
    EXPECT_GE(d.fontSize, 4) << name << ": " << text;
    if (text.ends_with(" m") || text.ends_with(" km")) continue;  // a bar of the map's own scale may stand inside
    EXPECT_FALSE(meets(d.box, {frame[0] + 0.5, frame[1] + 0.5, frame[2] - 0.5, frame[3] - 0.5}))
        << name << ": \"" << text << "\" over the map";
  }
}

// The legend as a reader sees it in the strip, whose clip is the page's last:
// every text and swatch inside that clip, the texts even as a fallback sans
// such as DejaVu draws them (its glyphs run up to 15 % wider than the
// estimate, its "…" a full em); every point swatch at least half the legend
// text's size across, so its colour shows; the layer's note whole, in
// lines, ending with `noteEnd`; and every label one of `categories`, whole or
// cut to distinct labels that still read, with those not drawn counted true.
void expectLegendInStrip(const Reply& page, const std::string& name, const std::string& noteEnd,
                         const std::vector<std::string>& categories) {
  using namespace charts::testing::svgcheck;
  const std::string svg = page.value("svg", "");
  pugi::xml_document doc;
  ASSERT_TRUE(doc.load_string(svg.c_str())) << name;
  const pugi::xml_node root = doc.child("svg");
  pugi::xml_node legend;
  for (const pugi::xpath_node& g : root.select_nodes("//g[@clip-path]")) legend = g.node();
  ASSERT_TRUE(legend) << name;
  std::string id = legend.attribute("clip-path").value();  // url(#clipN)
  id = id.substr(5, id.size() - 6);
  const pugi::xml_node rect = root.select_node(("//clipPath[@id='" + id + "']/rect").c_str()).node();
  ASSERT_TRUE(rect) << name;
  Affine above;
  for (pugi::xml_node p = legend.parent(); p; p = p.parent()) above = above.then(ownTransform(p.attribute("transform").value()));
  const double x = attribute(rect, "x"), y = attribute(rect, "y");
  const auto p0 = above(x, y), p1 = above(x + attribute(rect, "width"), y + attribute(rect, "height"));
  const std::array<double, 4> clip{std::min(p0[0], p1[0]) - 0.01, std::min(p0[1], p1[1]) - 0.01,
                                   std::max(p0[0], p1[0]) + 0.01, std::max(p0[1], p1[1]) + 0.01};
  const auto inside = [&](const std::array<double, 4>& b) {
    return b[0] >= clip[0] && b[1] >= clip[1] && b[2] <= clip[2] && b[3] <= clip[3];
  };
  const auto inLegend = [&](const pugi::xml_node& n) {
    for (pugi::xml_node p = n.parent(); p; p = p.parent()) {
      if (p == legend) return true;
    }
    return false;
  };
  std::string said;
  double textSize = 0;
  std::size_t swatches = 0;
  const std::vector<Drawn> drawn = drawnElements(root);
  for (const Drawn& d : drawn) {
    if (!inLegend(d.node) || d.name != "text") continue;
    const std::string text = d.node.child_value();
    said += text + " ";
    textSize = std::max(textSize, d.fontSize);
    std::size_t ellipses = 0;
    for (std::size_t at = text.find("\xE2\x80\xA6"); at != std::string::npos; at = text.find("\xE2\x80\xA6", at + 1)) {
      ++ellipses;
    }
    const double size = attribute(d.node, "font-size", 16);
    // The box already reaches as far as the face a reader's engine puts in
    // place of the named ones draws the text; beyond that the page's own
    // font may set it up to 15 % wider than estimated, its ellipses wider.
    const double estimate = charts::TextMetrics::width(text, size);
    const double wide = 1.15 * (estimate + 0.4 * size * static_cast<double>(ellipses));
    std::array<double, 4> box = d.box;
    box[2] = box[0] + std::max(box[2] - box[0], wide);
    EXPECT_TRUE(inside(box)) << name << ": \"" << text << "\" reaches " << box[2] << " past the legend's clip "
                             << clip[2];
  }
  for (const Drawn& d : drawn) {
    if (!inLegend(d.node) || d.name == "text") continue;
    EXPECT_TRUE(inside(d.box)) << name << ": a " << d.name << " swatch at " << d.box[0] << " " << d.box[1]
                               << " past the legend's clip";
    if (d.name != "circle") continue;
    ++swatches;
    EXPECT_GE(d.box[2] - d.box[0], 0.5 * textSize) << name << ": a point swatch beside " << textSize << " pt text";
  }
  EXPECT_GT(swatches, 0u) << name;
  EXPECT_NE(said.find(noteEnd), std::string::npos) << name << ": the note reads " << said.substr(0, 200);

  // Each point swatch's label, the text that starts just right of it on its row.
  std::vector<std::string> labels;
  for (const Drawn& dot : drawn) {
    if (!inLegend(dot.node) || dot.name != "circle") continue;
    const double mid = (dot.box[1] + dot.box[3]) / 2;
    const Drawn* label = nullptr;
    for (const Drawn& d : drawn) {
      if (!inLegend(d.node) || d.name != "text") continue;
      if (d.box[0] < dot.box[2] || d.box[0] > dot.box[2] + 2 * textSize) continue;
      if (std::abs((d.box[1] + d.box[3]) / 2 - mid) > 0.6 * textSize) continue;
      if (!label || d.box[0] < label->box[0]) label = &d;
    }
    EXPECT_NE(label, nullptr) << name << ": a swatch at " << dot.box[0] << " " << dot.box[1] << " with no label";
    if (label) labels.push_back(label->node.child_value());
  }
  const std::string ellipsis = "\xE2\x80\xA6";
  for (const std::string& label : labels) {
    if (std::find(categories.begin(), categories.end(), label) != categories.end()) continue;
    // A cut label: its pieces between ellipses stand in this order in one
    // category, the first at its start, and keep enough characters to read.
    std::vector<std::string> pieces;
    for (std::size_t from = 0;;) {
      const std::size_t at = label.find(ellipsis, from);
      pieces.push_back(label.substr(from, at - from));
      if (at == std::string::npos) break;
      from = at + ellipsis.size();
    }
    std::size_t characters = 0;
    for (const std::string& piece : pieces) {
      characters += static_cast<std::size_t>(std::count_if(piece.begin(), piece.end(), [](char ch) {
        return (static_cast<unsigned char>(ch) & 0xC0) != 0x80;
      }));
    }
    // Whether the cut's pieces stand in that order in `c`; with `words`,
    // each as whole words of it.
    const auto piecesIn = [&](const std::string& c, bool words) {
      const auto edge = [&](std::size_t b) { return b == 0 || b == c.size() || c[b - 1] == ' ' || c[b] == ' '; };
      if (!c.starts_with(pieces.front()) || (words && !edge(pieces.front().size()))) return false;
      std::size_t at = pieces.front().size();
      for (std::size_t i = 1; i < pieces.size(); ++i) {
        at = i + 1 == pieces.size() && c.ends_with(pieces[i]) ? c.size() - pieces[i].size() : c.find(pieces[i], at);
        if (at == std::string::npos || (words && !pieces[i].empty() && (!edge(at) || !edge(at + pieces[i].size()))))
          return false;
        at += pieces[i].size();
      }
      return true;
    };
    const auto cutFrom = [&](const std::string& c) { return piecesIn(c, false); };
    // Six characters read as a name, or fewer where they are its whole words ("…Park").
    const bool wholeWords =
        characters > 0 && std::any_of(categories.begin(), categories.end(), [&](const std::string& c) { return piecesIn(c, true); });
    EXPECT_TRUE(characters >= 6u || wholeWords) << name << ": \"" << label << "\" cannot be read";
    const bool fromCategory = pieces.size() > 1 && std::any_of(categories.begin(), categories.end(), cutFrom);
    EXPECT_TRUE(fromCategory) << name << ": \"" << label << "\" is no category cut";
  }
  std::vector<std::string> sorted = labels;
  std::sort(sorted.begin(), sorted.end());
  const auto twice = std::adjacent_find(sorted.begin(), sorted.end());
  EXPECT_EQ(twice, sorted.end()) << name << ": two labels read alike: " << (twice == sorted.end() ? "" : *twice);
  // The categories left out are counted, and the count is true.
  const std::string more = wording("mapcanvas.maprenderer.and_more_the_page_cannot.bd6552");
  const std::string before = more.substr(0, more.find("{n}"));
  const std::size_t at = said.find(before);
  const std::size_t left = categories.size() - std::min(categories.size(), labels.size());
  if (left == 0) {
    EXPECT_EQ(at, std::string::npos) << name << ": every category is drawn, yet " << said;
  } else {
    ASSERT_NE(at, std::string::npos) << name << ": " << left << " categories left out without a word";
    EXPECT_EQ(std::strtoul(said.c_str() + at + before.size(), nullptr, 10), left) << name << ": " << said;
  }
}

// Points in categories of interval labels, as the strata of a run read, on
// the layout page as this platform draws it (rsvg-convert, whose sans is
// DejaVu on Debian): the same pixels with the legend's clip and without it,
// so the clip cuts none of the legend's texts.
TEST(KestrowLayoutLegendHostTest, TheLegendsClipCutsNoneOfItsTexts) {
  const fs::path folder = RunHost::shared().root / "legend-clip";
  fs::create_directories(folder);
  const std::vector<std::string> bands = {"[248,855]", "(855,1.55e+03]", "(1.55e+03,2.72e+03]", "(2.72e+03,4.45e+03]",
                                          "(4.45e+03,2.16e+04]"};
  std::string csv = "x,y,births_strata\n";
  for (std::size_t i = 0; i < bands.size(); ++i) {
    csv += std::to_string(180000 + 100 * i) + "," + std::to_string(331000 + 70 * i) + ",\"" + bands[i] + "\"\n";
  }
  std::ofstream(folder / "strata.csv", std::ios::binary) << csv;
  pointsInCategories(folder / "strata.csv", "x", "y", "EPSG:28992", "births_strata");
  const Reply s = layoutPage();
  const std::string svg = s["layout"].value("svg", "");
  const std::string attr = "clip-path=\"url(#clip";
  const std::size_t at = svg.rfind(attr);
  ASSERT_NE(at, std::string::npos);
  for (const auto& band : bands) ASSERT_NE(svg.find(">" + band + "<", at), std::string::npos) << band;
  std::string open = svg;
  open.erase(at, svg.find('"', at + attr.size()) + 1 - at);
  std::vector<std::string> pngs;
  for (const auto& [name, text] : {std::pair{"clipped", svg}, std::pair{"open", open}}) {
    const fs::path file = folder / (std::string(name) + ".svg");
    std::ofstream(file, std::ios::binary) << text;
    const fs::path png = folder / (std::string(name) + ".png");
    const ProgramRun run = runProgram({"/usr/bin/rsvg-convert", "-w", "1400", "-o", png.string(), file.string()});
    ASSERT_EQ(run.status, 0) << run.out;
    pngs.push_back(readText(png));
  }
  ASSERT_FALSE(pngs[0].empty());
  EXPECT_TRUE(pngs[0] == pngs[1]) << "the legend's clip cuts its texts; the pages are in " << folder;
}

// The size row's width and height fields, as typed.
Reply pageSized(const std::string& widthMM, const std::string& heightMM) {
  Reply s = send({{"op", "state"}});
  const Reply* size = control(s, "morvex.layoutpage.size_mm.6ca74f");
  s = act((*size)["items"][0].value("action", ""), widthMM);
  size = control(s, "morvex.layoutpage.size_mm.6ca74f");
  return act((*size)["items"][2].value("action", ""), heightMM);
}

TEST(KestrowLayoutSmallPageHostTest, MeuseAndBostonPointsFillNarrowAndSmallPages) {
  const fs::path source = fs::path(KESTROW_SOURCE_DIR);
  const struct Case {
    const char* name;
    fs::path csv;
    const char* x;
    const char* y;
    const char* crs;
    const char* by;
    // More values than the palette has colours: the end of the note that says so.
    std::string noteEnd;
  } cases[] = {{"meuse", source / "examples/data/meuse.csv", "x", "y", "EPSG:28992", "landuse", "so the map repeats its colours."},
               {"boston", source / "bridge/data/testdata/boston.csv", "LON", "LAT", "EPSG:4267", "TOWN",
                "so the map repeats its colours."}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    pointsInCategories(c.csv, c.x, c.y, c.crs, c.by);
    const auto rows = csvRows(c.csv);
    const auto column = std::find(rows[0].begin(), rows[0].end(), c.by) - rows[0].begin();
    std::vector<std::string> categories;
    for (std::size_t r = 1; r < rows.size(); ++r) categories.push_back(rows[r][static_cast<std::size_t>(column)]);
    std::sort(categories.begin(), categories.end());
    categories.erase(std::unique(categories.begin(), categories.end()), categories.end());
    Reply s = layoutPage();
    // The page's first preset width keeps the A4 height: a narrow, tall sheet.
    s = act(action(control(s, "morvex.layoutpage.page.7a8f22")), 1);
    ASSERT_NEAR(s["layout"]["width"].get<double>(), 90 * 72 / 25.4, 1e-9);
    expectPageReadable(s["layout"], std::string(c.name) + "_90x210", 0.9);
    expectLegendInStrip(s["layout"], std::string(c.name) + "_90x210", c.noteEnd, categories);
    s = pageSized("90", "60");
    ASSERT_NEAR(s["layout"]["height"].get<double>(), 60 * 72 / 25.4, 1e-9);
    // Beside a legend strip that may take 60 % of the width left by the margins.
    expectPageReadable(s["layout"], std::string(c.name) + "_90x60", 0.35);
    expectLegendInStrip(s["layout"], std::string(c.name) + "_90x60", c.noteEnd, categories);
    // The smallest text a user may set on so small a page.
    s = act(control(s, "morvex.layoutpage.font_size.bfdc2b")->at("items")[0].value("action", ""), "6");
    ASSERT_NE(s["layout"].value("svg", "").find("font-size=\"6\""), std::string::npos);
    expectPageReadable(s["layout"], std::string(c.name) + "_90x60_6pt", 0.35);
    expectLegendInStrip(s["layout"], std::string(c.name) + "_90x60_6pt", c.noteEnd, categories);
    // The host's panel frame is the one drawn.
    const Reply& panel = s["layout"]["panels"][0];
    const std::string svg = s["layout"]["svg"];
    EXPECT_NE(svg.find("width=\"" + *charts::SVGDocument::coordinate(panel[2].get<double>()) + "\""),
              std::string::npos);
  }
}

// The layout page of the meuse points by land use under the 40-character
// Chinese title a reader set.
Reply meuseUnderAChineseTitle() {
  const fs::path csv = fs::path(KESTROW_SOURCE_DIR) / "examples/data/meuse.csv";
  pointsInCategories(csv, "x", "y", "EPSG:28992", "landuse");
  const Reply s = layoutPage();
  return act(action(control(s, "morvex.layoutpage.title.321fa9")),
             "中国东部地区多尺度空间分层异质性与地理探测器分析结果图（二零二六年版，含港澳台地区）");
}

// The page `s` shows set to each font size in turn, `smaller` where its
// text `drawn` (as the SVG writes it) is drawn smaller than asked and the
// font size field says so with `key`, in both languages, each at the size
// its own page settles at (a language's texts may need more room or less);
// at the other sizes it is drawn as asked and the field says nothing of it.
// A size in points as the page's notes say it, to a tenth of a point.
std::string tenths(double pt) {
  std::ostringstream out;
  out << std::fixed << std::setprecision(1) << pt;
  std::string text = out.str();
  if (text.ends_with(".0")) text.resize(text.size() - 2);
  return text;
}

void expectSmallerSaid(Reply s, const std::string& drawn, const char* key, std::initializer_list<const char*> sizes,
                       const std::set<std::string>& smaller) {
  for (const char* size : sizes) {
    SCOPED_TRACE(size);
    s = act(control(s, "morvex.layoutpage.font_size.bfdc2b")->at("items")[0].value("action", ""), size);
    for (const std::string language : {"en", "zh-Hans"}) {
      SCOPED_TRACE(language);
      send({{"op", "set_language"}, {"lang", language}});
      const Reply shown = send({{"op", "state"}});
      const std::string svg = shown["layout"].value("svg", "");
      const charts::testing::InkReader reader(svg);
      ASSERT_TRUE(reader.ok()) << reader.message();
      std::string at;
      for (const auto& t : reader.document().select_nodes("//text")) {
        if (std::string_view(t.node().child_value()) == drawn) at = t.node().attribute("font-size").value();
      }
      ASSERT_FALSE(at.empty()) << svg.substr(0, 400);
      const std::string reply = shown.dump();
      const std::string told = wording(key, {{"size", tenths(std::stod(at))}, {"asked", size}}, language);
      if (smaller.contains(size)) {
        EXPECT_LT(std::stod(at), std::stod(size));
        EXPECT_NE(reply.find(told), std::string::npos) << at;
      } else {
        EXPECT_EQ(at, size);
        EXPECT_EQ(reply.find(told.substr(0, 12)), std::string::npos);
      }
    }
    send({{"op", "set_language"}, {"lang", "en"}});
    s = send({{"op", "state"}});
  }
}

// A 24 pt font on a 200 × 60 mm page, as a reader set it: the page draws its
// texts smaller to hold them, and the font size field says at what size, in
// both languages; at 8 pt, which the page holds, it says nothing.
TEST(KestrowLayoutFitHostTest, APageThatShrinksItsFontSaysToWhatSize) {
  meuseUnderAChineseTitle();
  // The legend's title, drawn in the page's body size.
  expectSmallerSaid(pageSized("200", "60"), "landuse", "morvex.layoutpage.texts_drawn_smaller.7e41c2", {"24", "8"}, {"24"});
}

// The A4 page in the 2 × 2 template at 24 pt: the panel letters
// are drawn smaller than asked, to keep to a corner of their panel, and the
// font size field says at what size, in both languages; at 12 pt, which
// they keep, it says nothing of them. (In the reader's 1 × 2 template they
// are no longer drawn smaller: the legend no longer takes the panels' width
// for columns.)
TEST(KestrowLayoutFitHostTest, PanelLettersDrawnSmallerSayToWhatSize) {
  const Reply s = meuseUnderAChineseTitle();
  expectSmallerSaid(act(action(control(s, "morvex.layoutpage.template.78398a")), 2), "b",
                    "morvex.layoutpage.letters_drawn_smaller.3c9e5a", {"24", "12"}, {"24"});
}

// Whether the state the host gives in `language` holds `told`.
bool saidIn(const std::string& language, const std::string& told) {
  send({{"op", "set_language"}, {"lang", language}});
  const bool said = send({{"op", "state"}}).dump().find(told) != std::string::npos;
  send({{"op", "set_language"}, {"lang", "en"}});
  return said;
}

// A long Chinese title on a 140 × 100 mm page at 18 pt, as a reader set it:
// the page draws its texts at a smaller size and cuts the title even at that
// size. The font size field says both, each once, in both languages: the
// texts' size, and that the title is cut (not that it is smaller, which the
// texts' note already tells); a short title on an A4 page, drawn at 22.5 pt,
// it says nothing of.
TEST(KestrowLayoutFitHostTest, ATitleDrawnSmallerOrCutSaysSoOnce) {
  meuseUnderAChineseTitle();
  Reply s = pageSized("140", "100");
  s = act(control(s, "morvex.layoutpage.font_size.bfdc2b")->at("items")[0].value("action", ""), "18");
  const auto titleSize = [](const Reply& page) {
    const charts::testing::InkReader reader(page["layout"].value("svg", ""));
    EXPECT_TRUE(reader.ok()) << reader.message();
    std::string size;
    for (const auto& t : reader.document().select_nodes("//text")) {
      if (std::string_view(t.node().child_value()).starts_with("中国")) size = t.node().attribute("font-size").value();
    }
    return size;
  };
  for (const std::string language : {"en", "zh-Hans"}) {
    SCOPED_TRACE(language);
    // Each language's legend takes its own room, so the page may settle at
    // another size in each.
    std::string at = titleSize(s);
    if (language != "en") {
      const SessionLanguage session(language);
      at = titleSize(send({{"op", "state"}}));
    }
    ASSERT_FALSE(at.empty());
    ASSERT_LT(std::stod(at), 22.5);
    EXPECT_TRUE(saidIn(language, wording("morvex.layoutpage.title_cut.6a2f5c", {{"size", tenths(std::stod(at))}}, language)));
    EXPECT_TRUE(saidIn(language, wording("morvex.layoutpage.texts_drawn_smaller.7e41c2", {{"size", tenths(std::stod(at))}, {"asked", "18"}}, language)));
    const std::string smaller = wording("morvex.layoutpage.title_drawn_smaller.8b1f04", {{"size", "1"}, {"asked", "2"}}, language);
    EXPECT_FALSE(saidIn(language, smaller.substr(0, smaller.find('1'))));
  }
  s = act(action(control(s, "morvex.layoutpage.title.321fa9")), "中国");
  s = pageSized("297", "210");
  EXPECT_EQ(titleSize(s), "22.5");
  const std::string told = wording("morvex.layoutpage.title_drawn_smaller.8b1f04", {{"size", "1"}, {"asked", "2"}});
  EXPECT_FALSE(saidIn("en", told.substr(0, told.find('1'))));
  const std::string cut = wording("morvex.layoutpage.title_cut.6a2f5c", {{"size", "1"}});
  EXPECT_FALSE(saidIn("en", cut.substr(0, cut.find('1'))));
}

// The long Chinese title on a 260 × 120 mm page at 18 pt: the page holds its
// texts at 18 pt but its title only below 22.5 pt, and draws it whole. The
// font size field says at what size the title is drawn, in both languages,
// and nothing of a cut or of smaller texts. (At 297 mm the strip beside
// Meuse's frame, as narrow as the set it shows, holds the title whole at
// 22.5 pt.)
TEST(KestrowLayoutFitHostTest, ATitleDrawnSmallerButWholeSaysItsSizeAndNoCut) {
  const std::string title = "中国东部地区多尺度空间分层异质性与地理探测器分析结果图（二零二六年版，含港澳台地区）";
  meuseUnderAChineseTitle();
  Reply s = pageSized("260", "120");
  s = act(control(s, "morvex.layoutpage.font_size.bfdc2b")->at("items")[0].value("action", ""), "18");
  const charts::testing::InkReader reader(s["layout"].value("svg", ""));
  ASSERT_TRUE(reader.ok()) << reader.message();
  std::string drawn, at;
  for (const auto& t : reader.document().select_nodes("/svg/text")) {
    const std::string text = t.node().child_value();
    if (!title.starts_with(drawn + text) || text.empty()) continue;
    drawn += text;
    at = t.node().attribute("font-size").value();
  }
  ASSERT_EQ(drawn, title) << "the title is not drawn whole";
  ASSERT_LT(std::stod(at), 22.5);
  for (const std::string language : {"en", "zh-Hans"}) {
    SCOPED_TRACE(language);
    EXPECT_TRUE(saidIn(language, wording("morvex.layoutpage.title_drawn_smaller.8b1f04", {{"size", tenths(std::stod(at))}, {"asked", "22.5"}}, language)));
    const std::string cut = wording("morvex.layoutpage.title_cut.6a2f5c", {{"size", "1"}}, language);
    EXPECT_FALSE(saidIn(language, cut.substr(0, cut.find('1'))));
    const std::string texts = wording("morvex.layoutpage.texts_drawn_smaller.7e41c2", {{"size", "1"}, {"asked", "2"}}, language);
    EXPECT_FALSE(saidIn(language, texts.substr(0, texts.find('1'))));
  }
}

// 300 wards of one stem that part in their middle words ("…Mill Ward 25…"):
// where no cut that fits the legend's room tells its rows apart (a 60 mm
// page at 12 pt) the page says so, in both languages; on an A3 page at 8 pt,
// whose rows read apart, it says nothing of it.
TEST(KestrowLayoutLegendHostTest, RowsThatReadAlikeAreSaidToReadAlike) {
  static const std::array<const char*, 8> kMills{"Upper", "Lower", "Market", "Church", "Mill", "Bridge", "Green", "Heath"};
  const fs::path folder = testFolder("wards-alike");
  std::string csv = "x,y,ward\n";
  for (int i = 0; i < 300; ++i) {
    csv += std::to_string(180000 + 37 * (i % 20)) + "," + std::to_string(330000 + 41 * (i / 20)) +
           ",Greater Manchester Combined Authority Salford " + kMills[static_cast<std::size_t>(i % 8)] + " Ward " +
           std::to_string(i / 8 + 1) + " Polling District\n";
  }
  std::ofstream(folder / "wards.csv", std::ios::binary) << csv;
  pointsInCategories(folder / "wards.csv", "x", "y", "EPSG:28992", "ward");
  layoutPage();
  const auto alikeSaid = [](const std::string& language) {
    return saidIn(language, wording("morvex.layoutpage.legend_rows_read_alike.5d2e81", {}, language));
  };
  Reply s = pageSized("60", "40");
  s = act(control(s, "morvex.layoutpage.font_size.bfdc2b")->at("items")[0].value("action", ""), "12");
  ASSERT_NE(s["layout"].value("svg", "").find("Greater"), std::string::npos);
  EXPECT_TRUE(alikeSaid("en"));
  EXPECT_TRUE(alikeSaid("zh-Hans"));
  s = pageSized("420", "297");
  s = act(action(control(s, "morvex.layoutpage.template.78398a")), 2);
  s = act(control(s, "morvex.layoutpage.font_size.bfdc2b")->at("items")[0].value("action", ""), "8");
  EXPECT_FALSE(alikeSaid("en"));
}

// Panels chosen on the 2 × 2 page as a reader sent them: one it has shows
// the page with its drawing; one it does not have (7, −1) keeps the choice,
// and the reply says so, naming the panels it has, in both languages.
TEST(KestrowLayoutFitHostTest, ChoosingAPanelShowsThePageAndRefusesOneItDoesNotHave) {
  Reply s = meuseUnderAChineseTitle();
  act(action(control(s, "morvex.layoutpage.template.78398a")), 2);
  const Reply chosen = send({{"op", "layout_panel"}, {"panel", 1}});
  ASSERT_TRUE(chosen.contains("layout")) << chosen.dump().substr(0, 300);
  EXPECT_NE(chosen["layout"].value("svg", "").find("<svg"), std::string::npos);
  EXPECT_FALSE(chosen.contains("note"));
  for (const int panel : {7, -1}) {
    for (const std::string language : {"en", "zh-Hans"}) {
      SCOPED_TRACE(std::to_string(panel) + " " + language);
      send({{"op", "set_language"}, {"lang", language}});
      const Reply refused = send({{"op", "layout_panel"}, {"panel", panel}});
      EXPECT_EQ(refused.value("note", ""), wording("kestrowbridge.requestmembers.outside_its_range.6c14d3",
                                                   {{"member", "panel"}, {"value", std::to_string(panel)}, {"low", "0"}, {"high", "3"}},
                                                   language));
      EXPECT_EQ(refused["layout"]["selected"], 1);
    }
  }
}

// Panels and moves named as a reader sent them on the 2 × 2 page: a panel as
// a text ("3"), with a fraction (1.5), not at all, or beyond the page (1e12,
// 4, −1) keeps the choice; a zoom of panel 9 or −3 and a drag by "x" change
// nothing. Each reply says why in the note, in both languages: a member
// missing or of another kind in the words every command uses, a panel the
// page does not have in the range note.
TEST(KestrowLayoutFitHostTest, APanelOrMoveTheRequestDoesNotGiveSaysWhyNothingChanged) {
  Reply s = meuseUnderAChineseTitle();
  act(action(control(s, "morvex.layoutpage.template.78398a")), 2);
  send({{"op", "layout_panel"}, {"panel", 1}});
  const auto anotherKind = [](const std::string& key, const std::string& value, const char* kind,
                               const std::string& language) { return anotherKindWording(key, value, kind, language); };
  const auto range = [](const std::string& panel, const std::string& language) {
    return wording("kestrowbridge.requestmembers.outside_its_range.6c14d3",
                   {{"member", "panel"}, {"value", panel}, {"low", "0"}, {"high", "3"}}, language);
  };
  for (const std::string language : {"en", "zh-Hans"}) {
    SCOPED_TRACE(language);
    send({{"op", "set_language"}, {"lang", language}});
    const std::string whole = "kestrowbridge.bridge.kind_integer.7d20e4";
    const std::vector<std::pair<Reply, std::string>> cases{
        {{{"op", "layout_panel"}, {"panel", "3"}}, anotherKind("panel", "“3”", whole.c_str(), language)},
        // Not whole, in the words every command uses for a position.
        {{{"op", "layout_panel"}, {"panel", 1.5}},
         wording("kestrowbridge.requestmembers.not_a_whole_position.4d2f61", {{"member", "panel"}, {"value", "1.5"}}, language)},
        {{{"op", "layout_panel"}, {"panel", 1e12}}, range("1000000000000.0", language)},
        {{{"op", "layout_panel"}, {"panel", 4}}, range("4", language)},
        {{{"op", "layout_panel"}, {"panel", -1}}, range("-1", language)},
        {{{"op", "layout_zoom"}, {"panel", 9}, {"steps", 1}}, range("9", language)},
        {{{"op", "layout_zoom"}, {"panel", -3}, {"steps", 1}}, range("-3", language)},
        {{{"op", "layout_drag"}, {"dx", "x"}, {"dy", 0}},
         anotherKind("dx", "“x”", "kestrowbridge.bridge.kind_number.b4c615", language)},
    };
    expectEachAnsweredWithItsNote(cases, [](const Reply& r) { EXPECT_EQ(r["layout"]["selected"], 1); });
  }
  send({{"op", "set_language"}, {"lang", "en"}});
  // A whole number written with a fraction's point is a panel still.
  EXPECT_EQ(send({{"op", "layout_panel"}, {"panel", 2.0}})["layout"]["selected"], 2);
}

// A trial's repro: in the "1 × 2" template with panel 1 chosen, a request
// without "panel" kept panel 1 and said the request had none; it selects the
// first panel, as a panel's default 0 does, with no note, in both languages.
TEST(KestrowLayoutFitHostTest, APanelLeftOutSelectsTheFirst) {
  Reply s = meuseUnderAChineseTitle();
  s = act(action(control(s, "morvex.layoutpage.template.78398a")), 1);
  ASSERT_EQ(s["layout"]["panels"].size(), 2u);
  for (const std::string language : {"en", "zh-Hans"}) {
    SCOPED_TRACE(language);
    send({{"op", "set_language"}, {"lang", language}});
    ASSERT_EQ(send({{"op", "layout_panel"}, {"panel", 1}})["layout"]["selected"], 1);
    const Reply chosen = send({{"op", "layout_panel"}});
    EXPECT_EQ(chosen["layout"]["selected"], 0);
    EXPECT_EQ(chosen.value("ok", false), true);
    EXPECT_FALSE(chosen.contains("note")) << chosen.value("note", "");
  }
  send({{"op", "set_language"}, {"lang", "en"}});
}

// A font size of 30 and a page 5000 mm wide, as a reader typed them: the
// page takes 24 pt and 1000 mm, and its settings say so, naming the field,
// in both languages, until the next change.
TEST(KestrowLayoutFitHostTest, AValueBeyondItsFieldsRangeIsSaidToBeTakenAsItsEnd) {
  Reply s = meuseUnderAChineseTitle();
  const auto told = [](const char* field, const char* value, const char* low, const char* high, const char* used,
                       const std::string& language) {
    return wording("morvex.layoutpage.value_clamped.3f8a61",
                   {{"field", wording(field, {}, language)}, {"value", value}, {"low", low}, {"high", high}, {"used", used}},
                   language);
  };
  s = act(control(s, "morvex.layoutpage.font_size.bfdc2b")->at("items")[0].value("action", ""), "30");
  for (const std::string language : {"en", "zh-Hans"}) {
    SCOPED_TRACE(language);
    EXPECT_TRUE(saidIn(language, told("morvex.layoutpage.font_size_pt.51fa3d", "30", "5", "24", "24", language)));
  }
  s = send({{"op", "state"}});
  s = act(control(s, "morvex.layoutpage.font_size.bfdc2b")->at("items")[0].value("action", ""), "12");
  EXPECT_FALSE(saidIn("en", told("morvex.layoutpage.font_size_pt.51fa3d", "30", "5", "24", "24", "en")));
  s = act((*control(s, "morvex.layoutpage.size_mm.6ca74f"))["items"][0].value("action", ""), "5000");
  EXPECT_TRUE(saidIn("zh-Hans", told("morvex.layoutpage.width_mm.2c7d90", "5000", "30", "1000", "1000", "zh-Hans")));
  s = pageSized("297", "210");
  EXPECT_FALSE(saidIn("en", told("morvex.layoutpage.width_mm.2c7d90", "5000", "30", "1000", "1000", "en")));
}

// Width, height and font size typed one after another as a reader did: a
// width of 5000, then "abc" for the height and "12pt" for the font size.
// Each note names its own field with its unit; a text that is no number is
// said to be none and the field keeps its value; a field's note stays while
// the others change and goes when its own field does; in both languages.
TEST(KestrowLayoutFitHostTest, EachNumberFieldSaysOfItsOwnValueUnderItsOwnName) {
  Reply s = meuseUnderAChineseTitle();
  const auto sizeField = [](const Reply& r, std::size_t item) {
    return (*control(r, "morvex.layoutpage.size_mm.6ca74f"))["items"][item];
  };
  const auto fontField = [](const Reply& r) { return control(r, "morvex.layoutpage.font_size.bfdc2b")->at("items")[0]; };
  const std::string height = sizeField(s, 2).value("text", ""), font = fontField(s).value("text", "");
  ASSERT_FALSE(height.empty());
  ASSERT_FALSE(font.empty());
  const auto clampedTold = [](const char* field, const std::string& language) {
    return wording("morvex.layoutpage.value_clamped.3f8a61",
                   {{"field", wording(field, {}, language)}, {"value", "5000"}, {"low", "30"}, {"high", "1000"}, {"used", "1000"}},
                   language);
  };
  const auto noNumberTold = [](const char* field, const char* typed, const std::string& kept, const std::string& language) {
    return wording("morvex.layoutpage.value_not_a_number.b05e27",
                   {{"field", wording(field, {}, language)}, {"value", typed}, {"kept", kept}}, language);
  };
  const auto widthNote = [&](const std::string& l) { return clampedTold("morvex.layoutpage.width_mm.2c7d90", l); };
  const auto heightNote = [&](const std::string& l) {
    return noNumberTold("morvex.layoutpage.height_mm.9e13b6", "abc", height, l);
  };
  const auto fontNote = [&](const std::string& l) {
    return noNumberTold("morvex.layoutpage.font_size_pt.51fa3d", "12pt", font, l);
  };

  s = act(sizeField(s, 0).value("action", ""), "5000");
  s = act(sizeField(s, 2).value("action", ""), "abc");
  EXPECT_EQ(sizeField(s, 2).value("text", ""), height);
  s = act(fontField(s).value("action", ""), "12pt");
  EXPECT_EQ(fontField(s).value("text", ""), font);
  for (const std::string language : {"en", "zh-Hans"}) {
    SCOPED_TRACE(language);
    EXPECT_TRUE(saidIn(language, heightNote(language)));
    EXPECT_TRUE(saidIn(language, fontNote(language)));
    EXPECT_TRUE(saidIn(language, widthNote(language))) << "the height's note took the width's away";
    EXPECT_FALSE(saidIn(language, clampedTold("morvex.layoutpage.size_mm.6ca74f", language)));
  }
  // The template changes none of the three fields: every note stays.
  s = act(action(control(s, "morvex.layoutpage.template.78398a")), 1);
  EXPECT_TRUE(saidIn("en", widthNote("en")));
  EXPECT_TRUE(saidIn("en", heightNote("en")));
  EXPECT_TRUE(saidIn("en", fontNote("en")));

  s = act(sizeField(s, 2).value("action", ""), "250");
  EXPECT_FALSE(saidIn("en", heightNote("en")));
  EXPECT_TRUE(saidIn("zh-Hans", widthNote("zh-Hans")));
  EXPECT_TRUE(saidIn("zh-Hans", fontNote("zh-Hans")));
  s = act(sizeField(s, 0).value("action", ""), "300");
  EXPECT_FALSE(saidIn("zh-Hans", widthNote("zh-Hans")));
  EXPECT_TRUE(saidIn("en", fontNote("en")));
  s = act(fontField(s).value("action", ""), "10");
  EXPECT_FALSE(saidIn("en", fontNote("en")));
}

// The font size set to the size it has, as a reader did: the reply to the
// action shows the page it leaves, drawing and all, as every reply does.
TEST(KestrowLayoutFitHostTest, TheFontSizeSetToItsOwnSizeShowsThePage) {
  Reply s = meuseUnderAChineseTitle();
  s = act(control(s, "morvex.layoutpage.font_size.bfdc2b")->at("items")[0].value("action", ""), "12");
  const std::string svg = s["layout"].value("svg", "");
  ASSERT_FALSE(svg.empty());
  const Reply again = act(control(s, "morvex.layoutpage.font_size.bfdc2b")->at("items")[0].value("action", ""), "12");
  ASSERT_TRUE(again.contains("layout"));
  EXPECT_EQ(again["layout"].value("svg", ""), svg) << again["layout"].dump().substr(0, 300);
  EXPECT_EQ(send({{"op", "state"}})["layout"].value("svg", ""), svg);
}

// A Chinese title on the A4 landscape page at 24 pt, as a reader set it: no
// line of it holds one character alone with its closing bracket ("区）").
TEST(KestrowLayoutFitHostTest, AChineseTitleLeavesNoCharacterAloneOnALine) {
  Reply s = meuseUnderAChineseTitle();
  for (const char* size : {"24", "8"}) {
    SCOPED_TRACE(size);
    s = act(control(s, "morvex.layoutpage.font_size.bfdc2b")->at("items")[0].value("action", ""), size);
    const std::string svg = s["layout"].value("svg", "");
    ASSERT_FALSE(svg.empty());
    const charts::testing::InkReader reader(svg);
    ASSERT_TRUE(reader.ok()) << reader.message();
    std::size_t lines = 0;
    for (const auto& t : reader.document().select_nodes("/svg/text")) {
      const std::string text = t.node().child_value();
      if (text.find("\u4E2D\u56FD") == std::string::npos && text.find("\uFF09") == std::string::npos) continue;
      ++lines;
      EXPECT_NE(text, "\u533A\uFF09") << "a character alone with its bracket";
    }
    EXPECT_GE(lines, 1U);
  }
}

// The 2 × 2 template on a 300 × 80 mm page under a 40-character Chinese
// title at 24 pt, as a reader set it: each panel's letter, as librsvg sets
// it, stands in a small corner of its 110 pt panel (no wider or taller than a
// tenth of its shorter side), not over a large share of it.
TEST(KestrowLayoutFitHostTest, PanelLettersStandInASmallCornerOfSmallPanels) {
  Reply s = meuseUnderAChineseTitle();
  s = act(action(control(s, "morvex.layoutpage.template.78398a")), 2);
  s = pageSized("300", "80");
  s = act(control(s, "morvex.layoutpage.font_size.bfdc2b")->at("items")[0].value("action", ""), "24");
  const std::string svg = s["layout"].value("svg", "");
  ASSERT_FALSE(svg.empty());
  const charts::testing::InkReader reader(svg);
  ASSERT_TRUE(reader.ok()) << reader.message();
  std::vector<pugi::xml_node> top;
  for (pugi::xml_node n : reader.document().child("svg").children()) top.push_back(n);
  std::size_t letters = 0;
  for (std::size_t i = 0; i + 1 < top.size(); ++i) {
    const pugi::xml_node frame = top[i], next = top[i + 1];
    if (std::string_view(frame.name()) != "rect" || std::string_view(frame.attribute("fill").value()) != "none" ||
        std::string_view(next.name()) != "text" || std::string_view(next.child_value()).size() != 1)
      continue;
    const charts::testing::InkBox panel = reader.ink(frame), letter = reader.ink(next);
    const double side = std::min(panel.x1 - panel.x0, panel.y1 - panel.y0);
    ++letters;
    SCOPED_TRACE(std::string(next.child_value()) + " in " + charts::testing::describe(panel));
    EXPECT_LE(letter.y1 - letter.y0, 0.1 * side + 0.6) << charts::testing::describe(letter);
    EXPECT_LE(letter.x1 - letter.x0, 0.1 * side + 0.6) << charts::testing::describe(letter);
    EXPECT_TRUE(letter.within(panel, 0.6)) << charts::testing::describe(letter);
  }
  EXPECT_EQ(letters, 4u);
}

// The portrait pages a closing note left open, as a user makes them: a long
// title and a large font on the "140 mm" and "190 mm" pages at the A4
// height, and the small page at 24 pt. As librsvg draws each page, every
// text lies inside its clip and the page, and so does every element; the
// legend lists its classes or says in a line how many it leaves out.
TEST(KestrowLayoutFitHostTest, LongTitlesAndLargeFontsStayOnThePortraitPages) {
  const fs::path csv = fs::path(KESTROW_SOURCE_DIR) / "examples/data/meuse.csv";
  pointsInCategories(csv, "x", "y", "EPSG:28992", "landuse");
  Reply s = layoutPage();
  const std::string title =
      "Land use of the topsoil samples of the Meuse floodplain near Stein, sampled in 1989 and classed by the "
      "surveyors' own categories of grassland, arable land, orchards, woodland and built-up ground";
  s = act(action(control(s, "morvex.layoutpage.title.321fa9")), title);
  struct Case {
    int page;
    const char* widthMM;
    const char* heightMM;
    const char* size;
  };
  const Case cases[] = {{2, nullptr, nullptr, "16"}, {2, nullptr, nullptr, "20"}, {3, nullptr, nullptr, "16"},
                        {3, nullptr, nullptr, "20"}, {0, "90", "60", "24"}};
  for (const Case& c : cases) {
    const std::string name = std::string("page ") + std::to_string(c.page) + (c.widthMM ? " 90 x 60" : "") + " " + c.size + " pt";
    SCOPED_TRACE(name);
    s = act(action(control(s, "morvex.layoutpage.page.7a8f22")), c.page);
    if (c.widthMM) s = pageSized(c.widthMM, c.heightMM);
    s = act(control(s, "morvex.layoutpage.font_size.bfdc2b")->at("items")[0].value("action", ""), c.size);
    const std::string svg = s["layout"].value("svg", "");
    ASSERT_FALSE(svg.empty());
    const charts::testing::InkReader reader(svg);
    ASSERT_TRUE(reader.ok()) << reader.message();
    for (const auto& p : charts::testing::textsOutside(reader, 0.6)) ADD_FAILURE() << p;
    for (const auto& p : charts::testing::inkOutsidePage(reader, 0.6)) ADD_FAILURE() << p;
    // The legend is the page's last clip group.
    const auto groups = reader.document().select_nodes("/svg/g");
    ASSERT_GE(groups.size(), 2u);
    std::string legend;
    for (const auto& t : groups[groups.size() - 1].node().select_nodes(".//text")) legend += std::string(" ") + t.node().child_value();
    EXPECT_FALSE(legend.empty()) << "no legend";
    // Every class listed ends with the last of them, "W".
    const bool all = legend.ends_with(" W");
    EXPECT_TRUE(all || legend.find("\xE2\x80\xA6 and ") != std::string::npos) << legend;
    if (const char* keep = std::getenv("KESTROW_KEEP_PAGES")) {
      std::ofstream(fs::path(keep) / (name + ".svg"), std::ios::binary) << svg;
    }
  }
}

// 150 categories on the small pages a user tried, at 24 pt: the legend in the
// strip's last clip group shows its title and as many rows as its room
// holds, then says in the one short line how many it leaves out, the count
// true; every text lies inside its clip and the page as librsvg sets it, and
// the legend leaves no more than a row and a margin free below it.
TEST(KestrowLayoutLegendHostTest, ALegendOfManyClassesShowsTheRowsItsRoomHoldsAndCountsTheRest) {
  const fs::path folder = RunHost::shared().root / "legend-rows";
  fs::create_directories(folder);
  constexpr int kClasses = 150;
  std::string csv = "x,y,cls\n";
  for (int i = 0; i < kClasses; ++i) {
    char name[32];
    std::snprintf(name, sizeof name, i % 3 == 0 ? "\xE5\x8C\xBA%03d" : "class %03d", i);
    csv += std::to_string(180000 + 37 * (i % 15)) + "," + std::to_string(330000 + 41 * (i / 15)) + "," + name + "\n";
  }
  std::ofstream(folder / "many.csv", std::ios::binary) << csv;
  pointsInCategories(folder / "many.csv", "x", "y", "EPSG:28992", "cls");
  const std::string longTitle =
      "Spatially stratified heterogeneity of the synthetic response across one hundred and eighty square cells, "
      "with twelve long Chinese region names and one hundred and fifty categories, drawn to check wrapping";
  const std::string chineseTitle = "中国东部地区多尺度空间分层异质性与地理探测器分析结果图（二零二六年版，含港澳台地区）";
  struct Case {
    const char* name;
    int page;
    const char* widthMM;
    const char* heightMM;
    int templ;
    std::string title;
    // The rows the room holds beside the title, the note that the 150
    // classes repeat the palette's colours (kept before any row) and the count.
    std::size_t rows;
  };
  const Case cases[] = {{"60x200", 4, "60", "200", 0, "", 3},
                        {"90mm_long_title", 1, nullptr, nullptr, 0, longTitle, 1},
                        // One column beside maps that keep their width.
                        {"a4", 0, nullptr, nullptr, 0, "", 5},
                        {"300x80_2x2_zh", 4, "300", "80", 2, chineseTitle, 0},
                        // A long title on the 140 and 190 mm pages of an A4 sheet's height takes
                        // its room from the map frame, not the legend's only row.
                        {"140mm_long_title", 4, "140", "210", 0, longTitle, 1},
                        {"140mm_2x2_zh", 4, "140", "210", 2, chineseTitle, 1},
                        {"190mm_long_title", 4, "190", "210", 0, longTitle, 1},
                        {"190mm_2x2_zh", 4, "190", "210", 2, chineseTitle, 1},
                        // Beside the arrow the count would wrap over the legend's title.
                        {"90x60", 4, "90", "60", 0, "", 0}};
  const std::string more = wording("mapcanvas.maprenderer.and_more.80b63f");
  const std::string before = more.substr(0, more.find("{n}"));
  const std::string after = more.substr(more.find("{n}") + 3);
  Reply s = layoutPage();
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    s = act(action(control(s, "morvex.layoutpage.page.7a8f22")), c.page);
    if (c.widthMM) s = pageSized(c.widthMM, c.heightMM);
    s = act(action(control(s, "morvex.layoutpage.template.78398a")), c.templ);
    s = act(action(control(s, "morvex.layoutpage.title.321fa9")), c.title);
    s = act(control(s, "morvex.layoutpage.font_size.bfdc2b")->at("items")[0].value("action", ""), "24");
    // The whole page, as the host gets it on coming back to it.
    send({{"op", "page"}, {"page", 0}});
    s = layoutPage();
    const std::string svg = s["layout"].value("svg", "");
    ASSERT_FALSE(svg.empty());
    const char* keep = std::getenv("KESTROW_KEEP_PAGES");
    const fs::path shown = keep ? fs::path(keep) : folder;
    const fs::path file = shown / (std::string(c.name) + ".svg");
    std::ofstream(file, std::ios::binary) << svg;
    const ProgramRun run = runProgram(
        {"/usr/bin/rsvg-convert", "-w", "1200", "-o", (shown / (std::string(c.name) + ".png")).string(), file.string()});
    ASSERT_EQ(run.status, 0) << run.out;
    const charts::testing::InkReader reader(svg);
    ASSERT_TRUE(reader.ok()) << reader.message();
    for (const auto& p : charts::testing::textsOutside(reader, 0.6)) ADD_FAILURE() << p;
    for (const auto& p : charts::testing::inkOutsidePage(reader, 0.6)) ADD_FAILURE() << p;
    for (const auto& p : charts::testing::textsOverlapping(reader, 0.6)) ADD_FAILURE() << p;
    const auto groups = reader.document().select_nodes("/svg/g");
    ASSERT_GE(groups.size(), 2u);
    const pugi::xml_node legend = groups[groups.size() - 1].node();
    // Nothing else the page draws, the sheet aside, lies over the legend.
    const charts::testing::InkBox legendInk = reader.ink(legend);
    for (pugi::xml_node n : reader.document().child("svg").children()) {
      if (n == legend || (std::string_view(n.name()) == "rect" && std::string_view(n.attribute("fill").value()) == "#FFFFFF")) {
        continue;
      }
      const charts::testing::InkBox ink = reader.ink(n);
      EXPECT_FALSE(!ink.empty() && legendInk.overlaps(ink, 0.6))
          << "<" << n.name() << "> " << charts::testing::describe(ink) << " over the legend "
          << charts::testing::describe(legendInk);
    }
    std::vector<std::string> texts;
    charts::testing::InkBox inked;
    double size = 0;
    for (const auto& t : legend.select_nodes(".//text")) {
      texts.emplace_back(t.node().child_value());
      inked.add(reader.ink(t.node()));
      size = std::max(size, t.node().attribute("font-size").as_double());
    }
    const std::size_t rows = legend.select_nodes(".//rect | .//circle").size();
    ASSERT_GE(texts.size(), 2u) << "no legend";
    EXPECT_EQ(texts.front(), "cls") << "the legend's title is dropped";
    EXPECT_GE(rows, c.rows) << "fewer rows than the legend has room for";
    // The last line, or the lines it wraps into, is the short count.
    std::string joined;
    for (const std::string& t : texts) joined += " " + t;
    const std::string count = " " + before + std::to_string(kClasses - static_cast<int>(rows)) + after;
    std::string tail = count;
    for (std::size_t at = 0; (at = tail.find(' ', at)) != std::string::npos;) tail.erase(at, 1);
    std::string end = joined.substr(joined.size() - std::min(joined.size(), count.size() + 8));
    for (std::size_t at = 0; (at = end.find(' ', at)) != std::string::npos;) end.erase(at, 1);
    EXPECT_TRUE(end.ends_with(tail)) << joined;
    // Below the legend no room is left that would hold another row.
    const double page = s["layout"]["height"].get<double>(), width = s["layout"]["width"].get<double>();
    const double margin = std::clamp(0.05 * std::min(width, page), 4 * 72 / 25.4, 10 * 72 / 25.4);
    EXPECT_LE(page - margin - inked.y1, 2 * 16.0 / 11 * size + 1) << "the legend ends at " << inked.y1;
  }
}

// Points in classes of billionths, as a run's strata of a tiny field name
// them, on the narrow page at a large font: a legend label cut to its room
// keeps each number it shows whole with its exponent ("(−1.58e−09,…"), never
// "(−1.58e−09,1.11e−…", unless no other cut keeps the labels apart.
TEST(KestrowLayoutLegendHostTest, ClassesOfBillionthsCutToTheLegendKeepTheirExponentsWhole) {
  const fs::path folder = RunHost::shared().root / "legend-billionths";
  fs::create_directories(folder);
  std::vector<std::string> names;
  std::string csv = "x,y,tiny_strata\n";
  for (int k = 0; k < 8; ++k) {
    const auto limit = [](int n) {
      char buffer[32];
      return std::string(buffer, std::to_chars(buffer, buffer + sizeof buffer, -1.58e-9 + 1.37e-9 * n,
                                                std::chars_format::general, 3).ptr);
    };
    names.push_back((k == 0 ? "[" : "(") + limit(k) + "," + limit(k + 1) + "]");
    csv += std::to_string(180000 + 100 * k) + "," + std::to_string(331000 + 70 * k) + ",\"" + names.back() + "\"\n";
  }
  std::ofstream(folder / "strata.csv", std::ios::binary) << csv;
  pointsInCategories(folder / "strata.csv", "x", "y", "EPSG:28992", "tiny_strata");
  // The legend writes its limits' minus signs as the minus sign.
  for (std::string& name : names) name = toolkit::numberShown(name);
  Reply s = layoutPage();
  s = act(action(control(s, "morvex.layoutpage.page.7a8f22")), 4);
  std::size_t cut = 0;
  // Rooms where a reader found limits cut inside their exponents ("(−2.1e…",
  // "[−1.58e−09,−2.…") though a cut before them keeps the labels apart.
  for (const auto& [width, size] : {std::pair{"120", "24"}, {"80", "16"}}) {
    SCOPED_TRACE(std::string(width) + " mm, " + size + " pt");
    s = pageSized(width, "200");
    s = act(control(s, "morvex.layoutpage.font_size.bfdc2b")->at("items")[0].value("action", ""), size);
    send({{"op", "page"}, {"page", 0}});
    s = layoutPage();
    const charts::testing::InkReader reader(s["layout"].value("svg", ""));
    ASSERT_TRUE(reader.ok()) << reader.message();
    const auto groups = reader.document().select_nodes("/svg/g");
    ASSERT_GE(groups.size(), 2u);
    for (const auto& t : groups[groups.size() - 1].node().select_nodes(".//text")) {
      const std::string text = t.node().child_value();
      const std::size_t at = text.find("\xE2\x80\xA6");
      if (at == std::string::npos) continue;
      // The names this text is a cut of; it keeps its numbers whole for one of them.
      bool fromName = false, whole = false;
      for (const std::string& name : names) {
        if (!name.starts_with(text.substr(0, at))) continue;
        fromName = true;
        whole = whole || charts::testing::exponentsCut(name, text).empty();
      }
      if (!fromName) continue;
      ++cut;
      EXPECT_TRUE(whole) << "\"" << text << "\" is cut inside a number";
    }
  }
  EXPECT_GT(cut, 0u) << "no label is cut";
}

}  // namespace
}  // namespace kestrow::host_testing

namespace kestrow::host_testing {
namespace {

// The texts of a page as librsvg reads it.
std::vector<std::string> pageTexts(const std::string& svg) {
  const charts::testing::InkReader reader(svg);
  EXPECT_TRUE(reader.ok()) << reader.message();
  std::vector<std::string> out;
  for (const auto& t : reader.document().select_nodes("//text")) out.emplace_back(t.node().child_value());
  return out;
}

// The whole page, as the host gets it on coming to the page.
std::string wholePage() {
  send({{"op", "page"}, {"page", 0}});
  return layoutPage()["layout"].value("svg", "");
}

bool isBarLabel(const std::string& text) { return text.ends_with(" km") || text.ends_with(" m"); }

// A world map's scale runs from the equator's to none at the poles, so no
// bar holds across it in longitude and latitude, Web Mercator or Equal Earth:
// the page draws none, and never a length in exponent form. North Carolina's
// counties, whose scale varies by a few percent, keep a bar in plain digits.
TEST(KestrowLayoutScaleBarHostTest, WorldMapsGetNoScaleBarAndRegionalOnesARoundFigure) {
  send({{"op", "new_project"}});
  const fs::path world = RunHost::shared().root / "in" / "continents.geojson";
  fs::create_directories(world.parent_path());
  std::string features;
  for (const auto& [west, south, east, north] : {std::array{-170.0, 10.0, -50.0, 75.0}, {-80.0, -55.0, -35.0, 10.0},
                                                 {-15.0, -35.0, 50.0, 35.0}, {60.0, 0.0, 150.0, 75.0},
                                                 {110.0, -45.0, 155.0, -10.0}}) {
    if (!features.empty()) features += ",";
    features += R"({"type":"Feature","properties":{},"geometry":{"type":"Polygon","coordinates":[[)";
    features += "[" + std::to_string(west) + "," + std::to_string(south) + "],[" + std::to_string(east) + "," +
                std::to_string(south) + "],[" + std::to_string(east) + "," + std::to_string(north) + "],[" +
                std::to_string(west) + "," + std::to_string(north) + "],[" + std::to_string(west) + "," +
                std::to_string(south) + "]]]}}";
  }
  writeFile(world, R"({"type":"FeatureCollection","features":[)" + features + "]}");
  send({{"op", "add_data"}, {"paths", Reply::array({world.string()})}});
  for (const char* crs : {"EPSG:4326", "EPSG:3857", "EPSG:8857"}) {
    SCOPED_TRACE(crs);
    send({{"op", "display_crs"}, {"crs", crs}});
    const std::string svg = wholePage();
    ASSERT_FALSE(svg.empty());
    if (const char* keep = std::getenv("KESTROW_KEEP_PAGES")) {
      std::string name = std::string("world ") + crs;
      std::replace(name.begin(), name.end(), ':', '_');
      std::ofstream(fs::path(keep) / (name + ".svg"), std::ios::binary) << svg;
    }
    for (const std::string& t : pageTexts(svg)) {
      EXPECT_FALSE(isBarLabel(t)) << "a scale bar on a world map: " << t;
      EXPECT_EQ(t.find("e+"), std::string::npos) << t;
    }
  }
  send({{"op", "new_project"}});
  const fs::path nc = RunHost::shared().root / "in" / "nc.gpkg";
  fs::copy_file(fs::path(KESTROW_SOURCE_DIR) / "bridge/data/testdata/nc.gpkg", nc, fs::copy_options::overwrite_existing);
  send({{"op", "add_data"}, {"paths", Reply::array({nc.string()})}});
  send({{"op", "display_crs"}, {"crs", "EPSG:4326"}});
  const std::vector<std::string> texts = pageTexts(wholePage());
  const auto bar = std::find_if(texts.begin(), texts.end(), isBarLabel);
  ASSERT_NE(bar, texts.end()) << "North Carolina keeps its bar";
  EXPECT_EQ(bar->find_first_not_of("0123456789"), bar->find(' ')) << *bar;
}

// The graticule ticked as a user does on the layout page.
void tickGraticule() {
  const Reply page = layoutPage();
  const std::string graticule = wording("morvex.layoutpage.graticule_lon_lat_maps.1f287c");
  const Reply* box = find(nodes(page), [&](const Reply& n) {
    return n.value("k", "") == "checkbox" && n.value("text", "") == graticule;
  });
  ASSERT_NE(box, nullptr);
  if (!box->value("on", false)) act(action(box), true);
}

// North Carolina in longitude and latitude on a 90 × 40 mm page in the
// 2 × 2 template at 24 pt, as a reader found graticule lines drawn with no
// label on such small pages: the page draws no line without its label, and where it draws none
// the font size field says why, in both languages; on an A4 page at 12 pt
// the graticule is drawn labelled and nothing is said of it.
TEST(KestrowLayoutWorldHostTest, AGraticuleWithNoRoomForItsLabelsIsLeftOutAndSaidToBe) {
  send({{"op", "new_project"}});
  const fs::path nc = RunHost::shared().root / "in" / "nc.gpkg";
  fs::create_directories(nc.parent_path());
  fs::copy_file(fs::path(KESTROW_SOURCE_DIR) / "bridge/data/testdata/nc.gpkg", nc, fs::copy_options::overwrite_existing);
  send({{"op", "add_data"}, {"paths", Reply::array({nc.string()})}});
  send({{"op", "display_crs"}, {"crs", "EPSG:4326"}});
  tickGraticule();
  Reply s = act(action(control(layoutPage(), "morvex.layoutpage.template.78398a")), 2);
  const auto lines = [](const Reply& page) {
    return page["layout"].value("svg", "").find("stroke=\"#BDBDBD\"") != std::string::npos;
  };
  s = pageSized("90", "40");
  s = act(control(s, "morvex.layoutpage.font_size.bfdc2b")->at("items")[0].value("action", ""), "24");
  const auto said = [](const std::string& language) {
    return saidIn(language, wording("morvex.layoutpage.graticule_left_out.4d9b27", {}, language));
  };
  ASSERT_FALSE(s["layout"].value("svg", "").empty());
  EXPECT_FALSE(lines(s));
  EXPECT_TRUE(said("en"));
  EXPECT_TRUE(said("zh-Hans"));
  s = pageSized("297", "210");
  s = act(control(s, "morvex.layoutpage.font_size.bfdc2b")->at("items")[0].value("action", ""), "12");
  EXPECT_TRUE(lines(s));
  EXPECT_FALSE(said("en"));
}

// The world in longitude and latitude with Antarctica filled to the map's
// foot, as a user draws it: each graticule label stands on a clear band, so
// no pixel of the land's colour lies between its letters.
std::vector<std::pair<std::string, charts::testing::InkBox>> filledShapes(const std::string& svg);

TEST(KestrowLayoutWorldHostTest, GraticuleLabelsStandOnAClearBandOverLand) {
  send({{"op", "new_project"}});
  const fs::path world = RunHost::shared().root / "in" / "antarctica.geojson";
  fs::create_directories(world.parent_path());
  writeFile(world, R"({"type":"FeatureCollection","features":[{"type":"Feature","properties":{},"geometry":{"type":"Polygon","coordinates":[)" +
                       worldBoxRing(-180, -90, 180, -60) + "]}}," +
                       R"({"type":"Feature","properties":{},"geometry":{"type":"Polygon","coordinates":[)" +
                       worldBoxRing(-170, 10, -50, 75) + "]}}]}");
  send({{"op", "add_data"}, {"paths", Reply::array({world.string()})}});
  send({{"op", "display_crs"}, {"crs", "EPSG:4326"}});
  tickGraticule();
  const std::string svg = wholePage();
  ASSERT_FALSE(svg.empty());
  if (const char* keep = std::getenv("KESTROW_KEEP_PAGES"))
    std::ofstream(fs::path(keep) / "world graticule.svg", std::ios::binary) << svg;
  const auto shapes = filledShapes(svg);
  ASSERT_FALSE(shapes.empty());
  const charts::testing::InkReader reader(svg);
  ASSERT_TRUE(reader.ok()) << reader.message();
  std::string land;
  for (const auto& x : reader.document().select_nodes("//path[starts-with(@fill, '#')]")) {
    if (x.node().attribute("d").value() == shapes.front().first) land = reader.colour(x.node());
  }
  ASSERT_FALSE(land.empty());
  const auto pixels = reader.pixels(4);
  std::size_t labels = 0;
  for (const auto& t : charts::testing::drawnTexts(reader)) {
    if (!t.text.ends_with("\xC2\xB0W") && !t.text.ends_with("\xC2\xB0" "E") && !t.text.ends_with("\xC2\xB0S") &&
        !t.text.ends_with("\xC2\xB0N"))
      continue;
    ++labels;
    std::size_t onLand = 0;
    for (double y = t.ink.y0; y < t.ink.y1; y += 0.25)
      for (double x = t.ink.x0; x < t.ink.x1; x += 0.25)
        onLand += charts::testing::nearColour(charts::testing::pixelColour(pixels, x, y), land, 3);
    EXPECT_EQ(onLand, 0u) << t.text << " " << charts::testing::describe(t.ink) << " over the land's " << land;
  }
  EXPECT_GE(labels, 4u);
}

// A world of 10° × 20° tiles from 60°S to 80°N, in six bands of 60° of
// longitude, on the Pacific's Mercator (EPSG:3832), whose area of use
// PROJ states as 98.69°E eastwards to 68°W and 60°S to 66.67°N: the 105
// tiles from 60°W to 90°E lie wholly outside it, and with them every tile of
// the bands from 60°W to 60°E. The alert of the change, the page's legend and
// the map's own say how many features are not drawn, in the session's
// language, and the legend lists only the bands drawn.
TEST(KestrowLayoutWorldHostTest, AMapOfPartOfTheEarthSaysHowManyFeaturesLieBeyondIt) {
  struct Tile {
    double west, south;
  };
  std::vector<Tile> tiles;
  std::string features;
  for (double west = -180; west < 180; west += 10) {
    for (double south = -60; south < 80; south += 20) {
      tiles.push_back({west, south});
      if (!features.empty()) features += ",";
      features += R"({"type":"Feature","properties":{"band":"b)" + std::to_string(static_cast<int>((west + 180) / 60)) +
                  R"("},"geometry":{"type":"Polygon","coordinates":[)" +
                  worldBoxRing(west, south, west + 10, south + 20) + "]}}";
    }
  }
  // A tile is drawn where it shares more than an edge with the area of use.
  std::size_t outside = 0;
  for (const Tile& t : tiles) {
    const bool inLongitude = t.west + 10 > 98.69 || t.west < -68;
    const bool inLatitude = t.south < 66.67 && t.south + 20 > -60;
    if (!(inLongitude && inLatitude)) ++outside;
  }
  ASSERT_EQ(outside, 105u);
  for (const std::string language : {"en", "zh-Hans"}) {
    SCOPED_TRACE(language);
    send({{"op", "set_language"}, {"lang", language}});
    send({{"op", "new_project"}});
    const fs::path world = RunHost::shared().root / "in" / "tiles.geojson";
    fs::create_directories(world.parent_path());
    writeFile(world, R"({"type":"FeatureCollection","features":[)" + features + "]}");
    inCategories(send({{"op", "add_data"}, {"paths", Reply::array({world.string()})}}), "band", language);
    send({{"op", "display_crs"}, {"crs", "EPSG:4326"}});
    const Reply changed = send({{"op", "display_crs"}, {"crs", "EPSG:3832"}});
    const std::string told = featuresAlert("tiles", "outside", outside, tiles.size(), language);
    EXPECT_NE(changed["effects"].dump().find(told), std::string::npos) << changed["effects"].dump();
    const std::string said = featuresNote("outside", outside, tiles.size(), language);
    const std::string svg = wholePage();
    ASSERT_FALSE(svg.empty());
    if (const char* keep = std::getenv("KESTROW_KEEP_PAGES"))
      std::ofstream(fs::path(keep) / ("world 3832 " + language + ".svg"), std::ios::binary) << svg;
    // A wrapped note is its lines joined as they were broken: at spaces,
    // or in Chinese anywhere, a space at the break dropped.
    const std::vector<std::string> texts = pageTexts(svg);
    const auto unspaced = [&language](std::string t) {
      if (language != "en") std::erase(t, ' ');
      return t;
    };
    std::string joined;
    for (const std::string& t : texts) joined += (joined.empty() || language != "en" ? "" : " ") + unspaced(t);
    EXPECT_NE(joined.find(unspaced(said)), std::string::npos) << joined;
    EXPECT_NE(joined.find(unspaced(wording("mapcanvas.maprenderer.classes_have_no_feature_on.9e7a30", {{"n", "2"}}, language))),
              std::string::npos)
        << joined;
    std::vector<std::string> bands;
    for (const std::string& t : texts)
      if (t.size() == 2 && t[0] == 'b') bands.push_back(t);
    EXPECT_EQ(bands, (std::vector<std::string>{"b0", "b1", "b4", "b5"}));
    const std::vector<std::string> problems = charts::testing::inkProblems(svg, 1);
    EXPECT_TRUE(problems.empty()) << nlohmann::json(problems).dump();
    // A new project keeps the system shown, and the layer read straight
    // into it is said to leave its features out as it is added.
    send({{"op", "new_project"}});
    const Reply added = send({{"op", "add_data"}, {"paths", Reply::array({world.string()})}});
    EXPECT_NE(added.dump().find(told), std::string::npos) << added.dump().substr(0, 2000);
  }
  send({{"op", "set_language"}, {"lang", "en"}});
}

// The northern half of the Earth in 10° tiles, on the Antarctic polar
// stereographic (EPSG:3031), whose area of use PROJ states as south of 60°S:
// not one tile is drawn, and the page says so in its legend rather than
// showing an empty frame alone, in the session's language.
TEST(KestrowLayoutWorldHostTest, APageOfWhichNoFeatureLiesOnTheMapSaysWhy) {
  std::string features;
  std::size_t total = 0;
  for (double west = -180; west < 180; west += 10) {
    for (double south = 0; south < 60; south += 10) {
      if (!features.empty()) features += ",";
      features += R"({"type":"Feature","properties":{"band":"b)" + std::to_string(static_cast<int>((west + 180) / 60)) +
                  R"("},"geometry":{"type":"Polygon","coordinates":[)" +
                  worldBoxRing(west, south, west + 10, south + 10) + "]}}";
      ++total;
    }
  }
  for (const std::string language : {"en", "zh-Hans"}) {
    SCOPED_TRACE(language);
    send({{"op", "set_language"}, {"lang", language}});
    send({{"op", "new_project"}});
    send({{"op", "display_crs"}, {"crs", "EPSG:4326"}});
    const fs::path north = RunHost::shared().root / "in" / "north.geojson";
    fs::create_directories(north.parent_path());
    writeFile(north, R"({"type":"FeatureCollection","features":[)" + features + "]}");
    inCategories(send({{"op", "add_data"}, {"paths", Reply::array({north.string()})}}), "band", language);
    send({{"op", "display_crs"}, {"crs", "EPSG:3031"}});
    const std::string svg = wholePage();
    ASSERT_FALSE(svg.empty());
    if (const char* keep = std::getenv("KESTROW_KEEP_PAGES"))
      std::ofstream(fs::path(keep) / ("north 3031 " + language + ".svg"), std::ios::binary) << svg;
    const std::string said = featuresNote("outside", total, total, language);
    const auto unspaced = [&language](std::string t) {
      if (language != "en") std::erase(t, ' ');
      return t;
    };
    std::string joined;
    for (const std::string& t : pageTexts(svg)) joined += (joined.empty() || language != "en" ? "" : " ") + unspaced(t);
    EXPECT_NE(joined.find(unspaced(said)), std::string::npos) << joined;
    // No class is listed, for none is drawn.
    EXPECT_EQ(joined.find("b0"), std::string::npos) << joined;
    const std::vector<std::string> problems = charts::testing::inkProblems(svg, 1);
    EXPECT_TRUE(problems.empty()) << nlohmann::json(problems).dump();
  }
  send({{"op", "set_language"}, {"lang", "en"}});
}

// A page's or legend's texts as read: a wrapped note is its lines joined as
// they were broken, at spaces, or in Chinese anywhere with spaces dropped.
std::string joinedTexts(const std::string& svg, const std::string& language) {
  std::string joined;
  for (std::string t : pageTexts(svg)) {
    if (language != "en") std::erase(t, ' ');
    joined += (joined.empty() || language != "en" ? "" : " ") + t;
  }
  return joined;
}

// A box from 170°E to 190° (a file's five corners) shown in a world system
// whose edge is 180° is drawn as two pieces, one at each edge, whatever the
// projection (Robinson and Mollweide bend their edges, a cylinder does not,
// and a map in the file's own degrees ends at 180° too):
// never a band across the whole map. Where the edge lies elsewhere (3832's
// at 30°W) it stays one piece.
TEST(KestrowLayoutWorldHostTest, ABoxAcross180IsDrawnCutAtEveryWorldSystemsEdge) {
  const fs::path file = RunHost::shared().root / "in" / "across180.geojson";
  fs::create_directories(file.parent_path());
  writeFile(file, R"({"type":"FeatureCollection","features":[{"type":"Feature","properties":{"name":"Fiji"},)"
                  R"("geometry":{"type":"Polygon","coordinates":[[[170,-20],[190,-20],[190,-10],[170,-10],[170,-20]]]}}]})");
  struct Case {
    std::string display;
    std::size_t pieces;
  };
  const std::vector<Case> cases{{"ESRI:54030", 2}, {"ESRI:54009", 2}, {"EPSG:3857", 2},
                                {"ESRI:54001", 2}, {"EPSG:4326", 2}, {"EPSG:3832", 1}};
  PJ_CONTEXT* context = proj_context_create();
  for (const Case& c : cases) {
    SCOPED_TRACE(c.display);
    send({{"op", "new_project"}});
    send({{"op", "display_crs"}, {"crs", "EPSG:4326"}});
    const Reply added = send({{"op", "add_data"}, {"paths", Reply::array({file.string()})}});
    send({{"op", "display_crs"}, {"crs", c.display}});
    const Reply drawn = send({{"op", "layer_draw"}, {"layer", layerID(added, "across180")}});
    ASSERT_EQ(drawn["features"].size(), 1u) << drawn.dump().substr(0, 500);
    // Half the map's width at the box's latitudes: from its centre to its edge.
    PJ* operation = proj_create_crs_to_crs(context, "EPSG:4326", c.display.c_str(), nullptr);
    PJ* to = proj_normalize_for_visualization(context, operation);
    proj_destroy(operation);
    const auto xAt = [&](double lon, double lat) { return proj_trans(to, PJ_FWD, proj_coord(lon, lat, 0, 0)).xy.x; };
    const double half = std::fabs(xAt(179.999999, -15) - xAt(-0.000001, -15));
    std::size_t pieces = 0;
    for (const Reply& part : drawn["features"][0]) {
      double x0 = INFINITY, x1 = -INFINITY;
      for (std::size_t k = 0; k + 1 < part.size(); k += 2) {
        x0 = std::min(x0, part[k].get<double>());
        x1 = std::max(x1, part[k].get<double>());
      }
      if (!(x0 <= x1)) continue;
      ++pieces;
      EXPECT_LT(x1 - x0, half) << x0 << " " << x1;
    }
    EXPECT_EQ(pieces, c.pieces) << drawn.dump().substr(0, 500);
    proj_destroy(to);
  }
  proj_context_destroy(context);
}

// A polygon in degrees whose edges run 340° (-170° to 170° at 50° and 60°
// N), and a box stored with edges from 175° to -175°, are read, as GDAL's date-line wrapping reads it, as the 20° strip
// across 180°, not the long way round: drawn so in degrees and in
// Robinson, and said so, counted once, by the layer's Info and the
// page's legend, in both languages. Before, nothing said it.
TEST(KestrowLayoutWorldHostTest, AnEdgeLongerThan180DegreesIsDrawnAcross180AndSaidSo) {
  const fs::path file = testFolder("long_edges") / "long_edges.geojson";
  writeFile(file, R"({"type":"FeatureCollection","features":[)"
                  R"({"type":"Feature","properties":{"name":"strip"},"geometry":{"type":"Polygon","coordinates":)"
                  R"([[[-170,50],[170,50],[170,60],[-170,60],[-170,50]]]}},)"
                  R"({"type":"Feature","properties":{"name":"fiji"},"geometry":{"type":"Polygon","coordinates":)"
                  R"([[[175,-20],[-175,-20],[-175,-10],[175,-10],[175,-20]]]}},)"
                  R"({"type":"Feature","properties":{"name":"plain"},"geometry":{"type":"Polygon","coordinates":)"
                  R"([[[10,10],[20,10],[20,20],[10,20],[10,10]]]}}]})");
  for (const std::string display : {"EPSG:4326", "ESRI:54030"}) {
    for (const std::string language : {"en", "zh-Hans"}) {
      SCOPED_TRACE(display + " " + language);
      const SessionLanguage session(language);
      send({{"op", "new_project"}});
      send({{"op", "display_crs"}, {"crs", display}});
      const Reply added = send({{"op", "add_data"}, {"paths", Reply::array({file.string()})}});
      const Reply done = send({{"op", "add_done"}});
      const std::string note = featuresNote("across", 2, 3, language);
      EXPECT_EQ(infoRow(added, wording("morvex.inspector.across_180.5b9e0c", {}, language), language), note);
      std::string unspaced = note;
      if (language != "en") std::erase(unspaced, ' ');
      const std::string legend = joinedTexts(wholePage(), language);
      EXPECT_NE(legend.find(unspaced), std::string::npos) << legend;
      // The reading kept: the strip is two pieces either side of 180°,
      // each some 10° wide, never one band across the map.
      const Reply drawn = send({{"op", "layer_draw"}, {"layer", layerID(added, "long_edges")}});
      ASSERT_EQ(drawn["features"].size(), 3u) << drawn.dump().substr(0, 500);
      EXPECT_EQ(drawn["features"][0].size(), 2u) << drawn["features"][0].dump();
    }
  }
}

// "+proj=utm +zone=60 +south" typed in the menu is EPSG:32760, as PROJ
// identifies it (at 70 %): named, counted and cut as the code is, by its
// stated area (PROJ's, as projinfo gives it) widened by 3° on every side,
// one rule for the count and the area, so that a save, which keeps the
// code, reopens the map that was shown: 120 points every 2° from 166° E
// and every 10° from 86° S.
TEST(KestrowLayoutWorldHostTest, ATypedZoneIsCountedAndCutAsItsCodeIs) {
  const fs::path file = testFolder("typed_zone") / "zone_points.geojson";
  std::string features;
  std::vector<std::pair<double, double>> points;
  for (int i = 0; i < 12; ++i) {
    for (int j = 0; j < 10; ++j) {
      const double lon = std::remainder(166.0 + 2 * i, 360.0), lat = -86.0 + 10 * j;
      points.emplace_back(lon, lat);
      features += std::string(features.empty() ? "" : ",") +
                  R"({"type":"Feature","properties":{},"geometry":{"type":"Point","coordinates":[)" + std::to_string(lon) +
                  "," + std::to_string(lat) + "]}}";
    }
  }
  writeFile(file, R"({"type":"FeatureCollection","features":[)" + features + "]}");
  PJ_CONTEXT* context = proj_context_create();
  PJ* entry = proj_create(context, "EPSG:32760");
  double west = 0, south = 0, east = 0, north = 0;
  ASSERT_TRUE(proj_get_area_of_use(context, entry, &west, &south, &east, &north, nullptr));
  proj_destroy(entry);
  constexpr double kMargin = 3;
  const auto inWidened = [&](double lon, double lat) {
    const double w = west - kMargin, e = east + kMargin;
    const bool inLon = (lon >= w && lon <= e) || (lon + 360 >= w && lon + 360 <= e);
    return inLon && lat >= south - kMargin && lat <= north + kMargin;
  };
  std::size_t byTheArea = 0;
  for (const auto& [lon, lat] : points) byTheArea += inWidened(lon, lat) ? 0 : 1;
  proj_context_destroy(context);
  ASSERT_GT(byTheArea, 0u);
  const struct {
    const char* display;
    std::size_t outside;
  } cases[] = {{"+proj=utm +zone=60 +south", byTheArea}, {"EPSG:32760", byTheArea}};
  for (const auto& c : cases) {
    for (const std::string language : {"en", "zh-Hans"}) {
      SCOPED_TRACE(std::string(c.display) + " " + language);
      const SessionLanguage session(language);
      send({{"op", "new_project"}});
      send({{"op", "display_crs"}, {"crs", c.display}});
      const Reply added = send({{"op", "add_data"}, {"paths", Reply::array({file.string()})}});
      const Reply done = send({{"op", "add_done"}});
      const std::string told = added["effects"].dump() + done["effects"].dump();
      if (c.outside == 0) {
        EXPECT_TRUE(alerts(added).empty() && alerts(done).empty()) << told;
      } else {
        EXPECT_NE(told.find(featuresAlert("zone_points", "outside", c.outside, points.size(), language)), std::string::npos)
            << told;
      }
      // The label, and what the recent list and a save keep, stay the code's.
      const std::string title = send({{"op", "state"}})["crs"].value("text", "");
      EXPECT_EQ(title.rfind("EPSG:32760 ", 0), 0u) << title;
    }
  }
}

// A GeoPackage `name` of one layer `layerName` in `crs` holding the named shapes,
// written in degrees (WKT) and each corner converted on its own, as
// ogr2ogr converts them: in a world system a ring across 180° becomes one
// whose x jumps from one edge of the map to the other.
fs::path storedIn(const std::string& name, const char* layerName, const char* crs, OGRwkbGeometryType kind,
                  const std::vector<std::pair<const char*, const char*>>& shapes) {
  GDALAllRegister();
  const fs::path file = testFolder("data") / name;
  fs::remove(file);
  OGRSpatialReferenceH degrees = OSRNewSpatialReference(nullptr), target = OSRNewSpatialReference(nullptr);
  OSRSetFromUserInput(degrees, "EPSG:4326");
  OSRSetFromUserInput(target, crs);
  OSRSetAxisMappingStrategy(degrees, OAMS_TRADITIONAL_GIS_ORDER);
  OSRSetAxisMappingStrategy(target, OAMS_TRADITIONAL_GIS_ORDER);
  OGRCoordinateTransformationH toTarget = OCTNewCoordinateTransformation(degrees, target);
  GDALDatasetH ds = GDALCreate(GDALGetDriverByName("GPKG"), file.c_str(), 0, 0, 0, GDT_Unknown, nullptr);
  EXPECT_TRUE(ds && toTarget);
  OGRLayerH layer = ds ? GDALDatasetCreateLayer(ds, layerName, target, kind, nullptr) : nullptr;
  if (layer) {
    OGRFieldDefnH field = OGR_Fld_Create("name", OFTString);
    OGR_L_CreateField(layer, field, TRUE);
    OGR_Fld_Destroy(field);
    for (const auto& [shapeName, wkt] : shapes) {
      OGRGeometryH geometry = nullptr;
      char* text = const_cast<char*>(wkt);
      OGR_G_CreateFromWkt(&text, degrees, &geometry);
      if (std::string(crs) != "EPSG:4326") {
        EXPECT_EQ(OGR_G_Transform(geometry, toTarget), OGRERR_NONE);
      }
      OGRFeatureH feature = OGR_F_Create(OGR_L_GetLayerDefn(layer));
      OGR_F_SetFieldString(feature, 0, shapeName);
      OGR_F_SetGeometryDirectly(feature, geometry);
      EXPECT_EQ(OGR_L_CreateFeature(layer, feature), OGRERR_NONE);
      OGR_F_Destroy(feature);
    }
  }
  if (ds) GDALClose(ds);
  if (toTarget) OCTDestroyCoordinateTransformation(toTarget);
  OSRDestroySpatialReference(degrees);
  OSRDestroySpatialReference(target);
  return file;
}

// The new user's dateline file in degrees ("wide" from 170° E to 190°,
// "split" in two pieces either side of 180°, "polar" up to 89.9° N) as a
// GeoPackage in `crs`, as ogr2ogr converts it: in a world system "wide"
// becomes a ring whose x jumps from one edge to the other (x = ±18924313 m
// in Web Mercator), and "polar" lies past Mercator's parallels
// (y = 44927335 m).
fs::path datelineStoredIn(const std::string& name, const char* crs) {
  return storedIn(name, "dateline", crs, wkbMultiPolygon,
                  {{"wide", "MULTIPOLYGON (((170 -20,190 -20,190 10,170 10,170 -20)))"},
                   {"split", "MULTIPOLYGON (((170 20,180 20,180 40,170 40,170 20)),((-180 20,-170 20,-170 40,-180 40,-180 20)))"},
                   {"polar", "MULTIPOLYGON (((10 80,40 80,40 89.9,10 89.9,10 80)))"}});
}

// Each feature's pieces as `layer_draw` gives them, as boxes west to east.
std::vector<std::vector<charts::testing::InkBox>> drawnPieces(const Reply& drawn) {
  std::vector<std::vector<charts::testing::InkBox>> out;
  for (const Reply& feature : drawn["features"]) {
    std::vector<charts::testing::InkBox>& pieces = out.emplace_back();
    for (const Reply& part : feature) {
      charts::testing::InkBox box;
      for (std::size_t k = 0; k + 1 < part.size(); k += 2) {
        const double x = part[k].get<double>(), y = part[k + 1].get<double>();
        box.x0 = std::min(box.x0, x), box.x1 = std::max(box.x1, x);
        box.y0 = std::min(box.y0, y), box.y1 = std::max(box.y1, y);
      }
      if (box.x0 <= box.x1) pieces.push_back(box);
    }
    std::sort(pieces.begin(), pieces.end(), [](const auto& a, const auto& b) { return a.x0 < b.x0; });
  }
  return out;
}

// Two pages as librsvg paints them: their map frames in one place, and
// their ground painted alike where the frame is sampled `across` times each
// way, give or take the samples an edge's stroke falls on; more than the
// share `inked` of the second's samples painted.
void expectPagesPaintedAlike(const std::string& first, const std::string& second, int across, double inked) {
  std::vector<charts::testing::InkReader::Pixels> painted;
  std::vector<charts::testing::InkBox> frames;
  for (const std::string* svg : {&first, &second}) {
    const charts::testing::InkReader reader(*svg);
    ASSERT_TRUE(reader.ok()) << reader.message();
    const pugi::xml_node frame = reader.document().select_node("//clipPath/rect").node();
    const double x = frame.attribute("x").as_double(), y = frame.attribute("y").as_double();
    frames.push_back({x, y, x + frame.attribute("width").as_double(), y + frame.attribute("height").as_double()});
    painted.push_back(reader.pixels(2));
  }
  ASSERT_NEAR(frames[0].x0, frames[1].x0, 0.5);
  ASSERT_NEAR(frames[0].x1, frames[1].x1, 0.5);
  ASSERT_NEAR(frames[0].y0, frames[1].y0, 0.5);
  ASSERT_NEAR(frames[0].y1, frames[1].y1, 0.5);
  std::size_t differ = 0, ink = 0, samples = 0;
  const charts::testing::InkBox& frame = frames[0];
  for (int i = 0; i < across; ++i) {
    for (int j = 0; j < across; ++j) {
      const double u = (i + 0.5) / across, v = (j + 0.5) / across;
      const double x = frame.x0 + u * (frame.x1 - frame.x0), y = frame.y0 + v * (frame.y1 - frame.y0);
      const bool a = painted[0].inked(x, y), b = painted[1].inked(x, y);
      differ += a != b;
      ink += b;
      ++samples;
    }
  }
  EXPECT_GT(static_cast<double>(ink), inked * static_cast<double>(samples));
  EXPECT_LE(differ, samples / 100) << differ << " of " << samples << " differ; " << ink << " inked";
}

// One layer, one shape: the dateline file stored in a world system
// (converted there as ogr2ogr converts it) and the same file in degrees,
// each alone in a new project: on a map that takes the stored file's own
// system, as a new project's map does from its first layer, or shown in
// that system, in degrees, in Robinson or Web Mercator. Added to a new
// project's map in its own Web Mercator, the stored file's "wide" was one
// ring across the whole world, a band 340° wide, where every other display
// drew it as the degrees' two pieces at 180°; and its "polar" was drawn up
// to 89.9° N, past the square, with no note. The two files draw
// the same pieces, each less than half the map wide, the alert on adding
// them says the same of both (one feature cut at Mercator's edge, in both
// languages), and the one-map page paints the same ground for both.
TEST(KestrowLayoutWorldHostTest, ALayerStoredInAWorldSystemIsOneShapeInEveryDisplay) {
  const fs::path inDegrees = datelineStoredIn("dateline_4326.gpkg", "EPSG:4326");
  PJ_CONTEXT* context = proj_context_create();
  for (const char* stored : {"EPSG:3857", "ESRI:54030"}) {
    const std::string code = std::string(stored).substr(5);
    const fs::path file = datelineStoredIn("dateline_" + code + ".gpkg", stored);
    // "" is a new project's map, which takes its first layer's system.
    std::vector<const char*> displays{"", stored, "EPSG:4326"};
    displays.push_back(std::string(stored) == "EPSG:3857" ? "ESRI:54030" : "EPSG:3857");
    for (const char* given : displays) {
      const char* display = *given ? given : stored;
      // Half the map's width at the equator: from its centre to its edge.
      PJ* operation = proj_create_crs_to_crs(context, "EPSG:4326", display, nullptr);
      PJ* to = proj_normalize_for_visualization(context, operation);
      proj_destroy(operation);
      const double half =
          std::fabs(proj_trans(to, PJ_FWD, proj_coord(179.999999, 0, 0, 0)).xy.x - proj_trans(to, PJ_FWD, proj_coord(0, 0, 0, 0)).xy.x);
      proj_destroy(to);
      const bool mercator = std::string(display) == "EPSG:3857";
      for (const std::string language : {"en", "zh-Hans"}) {
        const SessionLanguage session(language);
        SCOPED_TRACE(std::string(stored) + " shown in " + (*given ? display : "its own system") + " " + language);
        std::vector<std::vector<std::vector<charts::testing::InkBox>>> shapes;
        std::vector<std::string> pages;
        for (const fs::path& source : {inDegrees, file}) {
          send({{"op", "new_project"}});
          if (*given || source == inDegrees) send({{"op", "display_crs"}, {"crs", display}});
          const Reply added = send({{"op", "add_data"}, {"paths", Reply::array({source.string()})}});
          const Reply done = send({{"op", "add_done"}});
          std::string name;
          for (const Reply& layer : done["layers"]) {
            if (layer.value("selected", false)) name = layer.value("name", "");
          }
          ASSERT_FALSE(name.empty()) << done["layers"].dump();
          const std::string said = added.dump() + done.dump();
          // "polar" reaches past Mercator's parallels: cut there, and said.
          const std::string cutNote =
              featuresAlert(name, "cut", 1, 3, language);
          EXPECT_EQ(said.find(cutNote) != std::string::npos, mercator) << cutNote << " in " << said.substr(0, 1500);
          const Reply drawn = send({{"op", "layer_draw"}, {"layer", layerID(done, name)}});
          shapes.push_back(drawnPieces(drawn));
          pages.push_back(oneMapPage(language)["layout"].value("svg", ""));
          if (const char* keep = std::getenv("KESTROW_KEEP_PAGES")) {
            std::ofstream(fs::path(keep) / (source.stem().string() + "_in_" + (*given ? std::string(display).substr(5) : "itself") +
                                             "_" + language + ".svg"))
                << pages.back();
          }
        }
        const auto& degreesPieces = shapes[0];
        const auto& storedPieces = shapes[1];
        ASSERT_EQ(storedPieces.size(), 3u);
        ASSERT_EQ(degreesPieces.size(), 3u);
        for (std::size_t f = 0; f < 3; ++f) {
          SCOPED_TRACE(f);
          ASSERT_EQ(storedPieces[f].size(), degreesPieces[f].size());
          for (std::size_t k = 0; k < storedPieces[f].size(); ++k) {
            const charts::testing::InkBox& a = storedPieces[f][k];
            const charts::testing::InkBox& b = degreesPieces[f][k];
            EXPECT_LT(a.x1 - a.x0, half) << charts::testing::describe(a);
            // Within the few hundred metres a cut keeps inside a world
            // plane's seam, where its inverse finds a place.
            const double slack = 3e-5 * half;
            EXPECT_NEAR(a.x0, b.x0, slack);
            EXPECT_NEAR(a.x1, b.x1, slack);
            EXPECT_NEAR(a.y0, b.y0, slack);
            EXPECT_NEAR(a.y1, b.y1, slack);
          }
        }
        // Both pages as librsvg paints them: their map frames' filled ground
        // alike, sampled across the frame.
        expectPagesPaintedAlike(pages[0], pages[1], 50, 0);
      }
    }
  }
  proj_context_destroy(context);
}

// The new user's box from 170° E to 190° (10° S to 10° N, a point every 2°)
// and six points from 175° E to 185° E, as GeoPackages "box_<name>.gpkg" and
// "pts_<name>.gpkg" in `crs`, stored past the map's edge as the user stored
// them: in degrees past 180°, in a world plane each point past the plane's
// edge by the turns of its parallel its longitude is past 180° (Robinson's
// box from x = 15987184 m to 17868029 m). With `onTheMap`, every longitude
// is written from -180° to 180° instead, as ogr2ogr converts one, in a
// folder of their own, so that the layers are named alike.
std::pair<fs::path, fs::path> pastTheEdgeStoredIn(const std::string& name, const char* crs, bool onTheMap = false) {
  GDALAllRegister();
  OGRSpatialReferenceH degrees = OSRNewSpatialReference(nullptr), target = OSRNewSpatialReference(nullptr);
  OSRSetFromUserInput(degrees, "EPSG:4326");
  OSRSetFromUserInput(target, crs);
  OSRSetAxisMappingStrategy(degrees, OAMS_TRADITIONAL_GIS_ORDER);
  OSRSetAxisMappingStrategy(target, OAMS_TRADITIONAL_GIS_ORDER);
  const bool inDegrees = std::string(crs) == "EPSG:4326";
  OGRCoordinateTransformationH toTarget = inDegrees ? nullptr : OCTNewCoordinateTransformation(degrees, target);
  EXPECT_TRUE(inDegrees || toTarget);
  // Along a parallel of these planes x runs evenly with longitude: a turn is
  // twice the step from 90° W to 90° E.
  const auto stored = [&](double lon, double lat) {
    const double wrapped = std::remainder(lon, 360.0), turns = onTheMap ? 0 : std::round((lon - wrapped) / 360);
    if (inDegrees) return std::pair{wrapped + 360 * turns, lat};
    double x[3] = {wrapped, -90, 90}, y[3] = {lat, lat, lat};
    EXPECT_TRUE(toTarget && OCTTransform(toTarget, 3, x, y, nullptr));
    return std::pair{x[0] + turns * 2 * (x[2] - x[1]), y[0]};
  };
  const auto write = [&](const fs::path& file, OGRwkbGeometryType type, const std::vector<OGRGeometryH>& shapes) {
    fs::remove(file);
    GDALDatasetH ds = GDALCreate(GDALGetDriverByName("GPKG"), file.c_str(), 0, 0, 0, GDT_Unknown, nullptr);
    OGRLayerH layer = ds ? GDALDatasetCreateLayer(ds, file.stem().c_str(), target, type, nullptr) : nullptr;
    EXPECT_TRUE(layer);
    for (OGRGeometryH shape : shapes) {
      OGRFeatureH feature = layer ? OGR_F_Create(OGR_L_GetLayerDefn(layer)) : nullptr;
      if (feature) {
        OGR_F_SetGeometryDirectly(feature, shape);
        EXPECT_EQ(OGR_L_CreateFeature(layer, feature), OGRERR_NONE);
        OGR_F_Destroy(feature);
      } else {
        OGR_G_DestroyGeometry(shape);
      }
    }
    if (ds) GDALClose(ds);
  };
  OGRGeometryH ring = OGR_G_CreateGeometry(wkbLinearRing);
  const auto edge = [&](double lon0, double lat0, double lon1, double lat1) {
    for (int k = 0; k < 10; ++k) {
      const auto [x, y] = stored(lon0 + (lon1 - lon0) * k / 10, lat0 + (lat1 - lat0) * k / 10);
      OGR_G_AddPoint_2D(ring, x, y);
    }
  };
  edge(170, -10, 190, -10);
  edge(190, -10, 190, 10);
  edge(190, 10, 170, 10);
  edge(170, 10, 170, -10);
  OGR_G_AddPoint_2D(ring, OGR_G_GetX(ring, 0), OGR_G_GetY(ring, 0));
  OGRGeometryH box = OGR_G_CreateGeometry(wkbPolygon);
  OGR_G_AddGeometryDirectly(box, ring);
  std::vector<OGRGeometryH> points;
  for (int k = 0; k < 6; ++k) {
    const auto [x, y] = stored(175 + 2 * k, k);
    points.push_back(OGR_G_CreateGeometry(wkbPoint));
    OGR_G_SetPoint_2D(points.back(), 0, x, y);
  }
  const fs::path folder = testFolder("data") / (onTheMap ? "on_the_map" : "past_the_edge");
  fs::create_directories(folder);
  const fs::path boxFile = folder / ("box_" + name + ".gpkg");
  const fs::path pointsFile = folder / ("pts_" + name + ".gpkg");
  write(boxFile, wkbPolygon, {box});
  write(pointsFile, wkbPoint, points);
  if (toTarget) OCTDestroyCoordinateTransformation(toTarget);
  OSRDestroySpatialReference(degrees);
  OSRDestroySpatialReference(target);
  return {boxFile, pointsFile};
}

// The new user's box and points stored past the map's edge in degrees, in
// Web Mercator and in Robinson, each pair alone on a map in degrees, Web
// Mercator, Robinson, Mollweide and the Pacific Mercator. In degrees shown
// in themselves the points at 181° to 185° E were drawn past the east edge,
// away from the box's piece at the west edge; those stored in Web Mercator
// past its edge were drawn there; the Robinson box was said to lie outside
// every other display and drawn in Robinson as one piece past the edge, its
// points past 180° said to lie outside. In a Robinson centred on 180°,
// typed as its text, the Robinson box lost its part past 180° and was drawn
// as a triangle, its points past 180° not at all, and nothing was said; so
// they were in a transverse Mercator, an Albers and a polar stereographic
// typed as their text, which are no world planes. In both languages every
// point is
// drawn where the same place written from -180° to 180° in degrees is drawn,
// inside a piece of its box, on the display's map; a click there identifies
// it; nothing is said to lie outside; and the one-map page, as librsvg
// paints it, paints what it paints for those places.
TEST(KestrowLayoutWorldHostTest, PointsAndShapesStoredPastTheMapsEdgeAreDrawnWhereTheyAreOnTheEarth) {
  PJ_CONTEXT* context = proj_context_create();
  for (const char* crs : {"EPSG:4326", "EPSG:3857", "ESRI:54030"}) {
    const std::string code = std::string(crs).substr(5);
    const auto reference = pastTheEdgeStoredIn(code, "EPSG:4326", true);
    const auto [box, points] = pastTheEdgeStoredIn(code, crs);
    // With the meridian each is centred on, and whether it is a world map
    // with an edge; the Pacific Robinson, a transverse Mercator, an Albers
    // and a polar stereographic given by their text alone, as a user types
    // them, which state no area of use.
    struct Shown {
      const char* display;
      double centre;
      bool world;
    };
    for (const auto& [display, centre, world] :
         {Shown{"EPSG:4326", 0, true}, Shown{"EPSG:3857", 0, true}, Shown{"ESRI:54030", 0, true},
          Shown{"ESRI:54009", 0, true}, Shown{"EPSG:3832", 150, true}, Shown{"+proj=robin +lon_0=180", 180, true},
          Shown{"+proj=tmerc +lon_0=178", 178, false}, Shown{"+proj=aea +lat_1=-25 +lat_2=-10 +lon_0=180", 180, false},
          Shown{"+proj=stere +lat_0=-90 +lon_0=180", 180, false}}) {
      // Half the map's width at the equator: from its centre to its edge; a
      // map with no edge is measured by the Earth's radius.
      PJ* operation = proj_create_crs_to_crs(context, "EPSG:4326", display, nullptr);
      PJ* to = proj_normalize_for_visualization(context, operation);
      proj_destroy(operation);
      const double middle = proj_trans(to, PJ_FWD, proj_coord(centre, 0, 0, 0)).xy.x;
      const double half = world ? std::fabs(proj_trans(to, PJ_FWD, proj_coord(centre + 179.999999, 0, 0, 0)).xy.x - middle)
                                : 6378137.0;
      proj_destroy(to);
      for (const std::string language : {"en", "zh-Hans"}) {
        const SessionLanguage session(language);
        SCOPED_TRACE(std::string(crs) + " shown in " + display + " " + language);
        std::vector<Reply> drawnPoints, drawnBoxes;
        std::vector<std::string> pages;
        std::string said, pointsLayer;
        for (const auto& [boxFile, pointsFile] : {reference, std::pair{box, points}}) {
          send({{"op", "new_project"}});
          send({{"op", "display_crs"}, {"crs", display}});
          const Reply added = send({{"op", "add_data"}, {"paths", Reply::array({boxFile.string(), pointsFile.string()})}});
          const Reply done = send({{"op", "add_done"}});
          said = added.dump() + done.dump();
          drawnBoxes.push_back(send({{"op", "layer_draw"}, {"layer", layerID(done, boxFile.stem().string())}}));
          pointsLayer = layerID(done, pointsFile.stem().string());
          drawnPoints.push_back(send({{"op", "layer_draw"}, {"layer", pointsLayer}}));
          pages.push_back(oneMapPage(language)["layout"].value("svg", ""));
          if (const char* keep = std::getenv("KESTROW_KEEP_PAGES")) {
            std::ofstream(fs::path(keep) / (boxFile.parent_path().filename().string() + "_" + code + "_in_" +
                                             std::string(display).substr(5) + "_" + language + ".svg"))
                << pages.back();
          }
        }
        for (const char* name : {"box_", "pts_"}) {
          const std::string layer = name + code;
          for (const std::string& outside :
               {featuresAlert(layer, "none", 1, 1, language), featuresAlert(layer, "none", 6, 6, language),
                featuresAlert(layer, "outside", 3, 6, language)})
            EXPECT_EQ(said.find(outside), std::string::npos) << outside;
        }
        const Reply& got = drawnPoints[1]["features"];
        const Reply& want = drawnPoints[0]["features"];
        ASSERT_EQ(got.size(), 6u) << drawnPoints[1].dump().substr(0, 600);
        ASSERT_EQ(want.size(), 6u);
        const auto pieces = drawnPieces(drawnBoxes[1]);
        ASSERT_EQ(pieces.size(), 1u);
        ASSERT_FALSE(pieces[0].empty()) << drawnBoxes[1].dump().substr(0, 600);
        for (std::size_t i = 0; i < 6; ++i) {
          SCOPED_TRACE(i);
          ASSERT_EQ(got[i].size(), 1u);
          ASSERT_EQ(want[i].size(), 1u);
          const double x = got[i][0][0].get<double>(), y = got[i][0][1].get<double>();
          EXPECT_NEAR(x, want[i][0][0].get<double>(), 1e-6 * half);
          EXPECT_NEAR(y, want[i][0][1].get<double>(), 1e-6 * half);
          EXPECT_LE(std::fabs(x - middle), half);
          EXPECT_TRUE(std::any_of(pieces[0].begin(), pieces[0].end(), [&](const charts::testing::InkBox& p) {
            return x > p.x0 && x < p.x1 && y > p.y0 && y < p.y1;
          })) << x << ", " << y;
          // A click on the point, at the middle of a view of 200 by 100
          // points, each a ten-thousandth of the map's half-width.
          const Reply view{{"cx", x}, {"cy", y}, {"upp", half / 10000}, {"width", 200}, {"height", 100}};
          const Reply clicked = send({{"op", "identify"}, {"view", view}, {"at", Reply::array({100.0, 50.0})}});
          ASSERT_TRUE(clicked.contains("identified")) << clicked.dump().substr(0, 400);
          EXPECT_EQ(clicked["identified"]["layer"], pointsLayer);
          EXPECT_EQ(clicked["identified"]["feature"], static_cast<std::int64_t>(i));
        }
        expectPagesPaintedAlike(pages[0], pages[1], 100, 0.05);
      }
    }
  }
  proj_context_destroy(context);
}

// A user's box from 24° E to 36°, 28° N to 36° (a point every 1.5° and
// every degree along its edges, as their GIS wrote it) with six points in
// it, stored in Robinson and shown in an Equal Earth centred on 150° W,
// whose seam is 30° E: the piece at the east edge took the seam's points at
// 30° N and 35° N from the west edge (Robinson's inverse misses there by
// 5e-7°), a spike across the map that cut a wedge out of the framed part,
// with two points outside it and nothing said. Each piece stays on its side
// of the map, and the page paints what the same box stored in degrees paints.
TEST(KestrowLayoutWorldHostTest, ABoxStoredInAPlaneIsCutAtTheDisplaysSeamWithEachPieceOnItsSide) {
  std::ostringstream ring;
  ring << "POLYGON ((";
  for (double lon = 24; lon < 36; lon += 1.5) ring << lon << " 28,";
  for (double lat = 28; lat < 36; lat += 1) ring << "36 " << lat << ",";
  for (double lon = 36; lon > 24; lon -= 1.5) ring << lon << " 36,";
  for (double lat = 36; lat > 28; lat -= 1) ring << "24 " << lat << ",";
  ring << "24 28))";
  const std::string box = ring.str();
  const char* display = "+proj=eqearth +lon_0=-150";
  PJ_CONTEXT* context = proj_context_create();
  PJ* operation = proj_create_crs_to_crs(context, "EPSG:4326", display, nullptr);
  PJ* to = proj_normalize_for_visualization(context, operation);
  const double half = std::fabs(proj_trans(to, PJ_FWD, proj_coord(29.999999, 0, 0, 0)).xy.x -
                                proj_trans(to, PJ_FWD, proj_coord(-150, 0, 0, 0)).xy.x);
  proj_destroy(to);
  proj_destroy(operation);
  proj_context_destroy(context);
  std::vector<std::vector<std::vector<charts::testing::InkBox>>> boxes;
  std::vector<Reply> points;
  std::vector<std::string> pages;
  for (const char* crs : {"EPSG:4326", "ESRI:54030"}) {
    SCOPED_TRACE(crs);
    const std::string code = std::string(crs).substr(5);
    const fs::path boxFile = storedIn("lev_box_" + code + ".gpkg", "lev_box", crs, wkbPolygon, {{"box", box.c_str()}});
    const fs::path pointsFile =
        storedIn("lev_pts_" + code + ".gpkg", "lev_pts", crs, wkbPoint,
                 {{"1", "POINT (25 29)"}, {"2", "POINT (27.71 34.04)"}, {"3", "POINT (29.54 35.21)"},
                  {"4", "POINT (31 30)"}, {"5", "POINT (33 33)"}, {"6", "POINT (35.5 35.5)"}});
    send({{"op", "new_project"}});
    send({{"op", "display_crs"}, {"crs", display}});
    send({{"op", "add_data"}, {"paths", Reply::array({boxFile.string(), pointsFile.string()})}});
    const Reply done = send({{"op", "add_done"}});
    const Reply drawn = send({{"op", "layer_draw"}, {"layer", layerID(done, boxFile.stem().string())}});
    ASSERT_EQ(drawn["features"].size(), 1u) << drawn.dump().substr(0, 600);
    for (const Reply& part : drawn["features"][0]) {
      for (std::size_t k = 2; k + 1 < part.size(); k += 2) {
        EXPECT_LE(std::fabs(part[k].get<double>() - part[k - 2].get<double>()), half) << "a step across the map";
      }
    }
    boxes.push_back(drawnPieces(drawn));
    points.push_back(send({{"op", "layer_draw"}, {"layer", layerID(done, pointsFile.stem().string())}})["features"]);
    pages.push_back(oneMapPage("en")["layout"].value("svg", ""));
  }
  ASSERT_EQ(boxes[0].size(), 1u);
  ASSERT_EQ(boxes[0][0].size(), 2u) << "the box lies across the seam";
  ASSERT_EQ(boxes[1][0].size(), boxes[0][0].size());
  const double rounding = 1e-6 * half;
  for (std::size_t k = 0; k < boxes[0][0].size(); ++k) {
    EXPECT_NEAR(boxes[1][0][k].x0, boxes[0][0][k].x0, rounding);
    EXPECT_NEAR(boxes[1][0][k].x1, boxes[0][0][k].x1, rounding);
    EXPECT_NEAR(boxes[1][0][k].y0, boxes[0][0][k].y0, rounding);
    EXPECT_NEAR(boxes[1][0][k].y1, boxes[0][0][k].y1, rounding);
  }
  ASSERT_EQ(points[1].size(), 6u);
  for (const Reply& point : points[1]) {
    const double x = point[0][0].get<double>(), y = point[0][1].get<double>();
    EXPECT_TRUE(std::any_of(boxes[1][0].begin(), boxes[1][0].end(), [&](const charts::testing::InkBox& p) {
      return x > p.x0 && x < p.x1 && y > p.y0 && y < p.y1;
    })) << x << ", " << y;
  }
  expectPagesPaintedAlike(pages[0], pages[1], 100, 0.05);
}

// A user typed "+proj=robin +over" for a Pacific map: PROJ then draws
// longitudes past 180° past the map's edge, so a box stored from 170° E to
// 190° was drawn past the east edge while its points east of 180° were drawn
// at the west edge, outside it, and nothing was said. Such a text is refused
// with its reason, in the language shown, and the map stays as it was.
TEST(KestrowLayoutWorldHostTest, ADisplaySystemDrawingPastItsEdgeIsRefusedAndTheMapStays) {
  const auto [box, points] = pastTheEdgeStoredIn("4326", "EPSG:4326");
  for (const std::string language : {"en", "zh-Hans"}) {
    SCOPED_TRACE(language);
    send({{"op", "new_project"}});
    send({{"op", "set_language"}, {"lang", language}});
    send({{"op", "display_crs"}, {"crs", "ESRI:54030"}});
    send({{"op", "add_data"}, {"paths", Reply::array({box.string(), points.string()})}});
    const Reply done = send({{"op", "add_done"}});
    const std::string layer = layerID(done, points.stem().string());
    const Reply before = send({{"op", "layer_draw"}, {"layer", layer}});
    for (const char* text : {"+proj=robin +over", "+proj=robin +lon_0=180 +over +datum=WGS84"}) {
      SCOPED_TRACE(text);
      const Reply refused = send({{"op", "display_crs"}, {"crs", text}});
      const std::vector<Reply> told = alerts(refused);
      ASSERT_EQ(told.size(), 1u) << refused["effects"].dump();
      EXPECT_EQ(told[0]["title"], wording("morvex.mainwindow.the_coordinate_system_was_not.e4b4e3", {}, language));
      const std::string said = told[0]["text"];
      const std::string pattern = wording("morvex.displaycrsmenu.draws_past_the_map_s_edge.a3f0c7", {{"crs", "\x01"}}, language);
      const std::size_t hole = pattern.find('\x01');
      ASSERT_NE(hole, std::string::npos);
      // After a name ending in a full-width bracket the Chinese text drops its space.
      const std::string reason = pattern.substr(pattern.find_first_not_of(' ', hole + 1));
      EXPECT_NE(said.find(reason), std::string::npos) << said;
      EXPECT_EQ(send({{"op", "layer_draw"}, {"layer", layer}}), before);
    }
    const Reply without = send({{"op", "display_crs"}, {"crs", "+proj=robin +lon_0=180 +datum=WGS84"}});
    EXPECT_TRUE(alerts(without).empty()) << without["effects"].dump();
  }
  send({{"op", "set_language"}, {"lang", "en"}});
}

// The trial's six points from 175° E to 185° E, stored in degrees past
// 180° on a map in degrees, clipped by "Use the layer’s extent": the extent
// the button gave was the drawn one (-179° to 179°, the points past 180°
// drawn at the west edge) while the clip reads the file, and 3 of the 6
// were written under a plain "Done". In both languages all 6 are written,
// and the form states the extent in the layer's own system.
TEST(KestrowLayoutWorldHostTest, AClipByTheLayersExtentKeepsPointsStoredPastTheMapsEdge) {
  const auto [box, points] = pastTheEdgeStoredIn("4326", "EPSG:4326");
  for (const std::string language : {"en", "zh-Hans"}) {
    SCOPED_TRACE(language);
    send({{"op", "set_language"}, {"lang", language}});
    send({{"op", "new_project"}});
    send({{"op", "display_crs"}, {"crs", "EPSG:4326"}});
    send({{"op", "add_data"}, {"paths", Reply::array({points.string()})}});
    send({{"op", "add_done"}});
    Reply s = send({{"op", "tool"}, {"tool", "data.clip"}});
    const Reply* layer = find(nodes(s), [](const Reply& n) { return n.value("k", "") == "popup"; });
    s = act(action(layer), indexOf(layer, "pts_4326"));
    s = act(action(withText(nodes(s), "button",
                            wording("morvex.datatoolpanel.use_the_layer_s_extent.1516e0", {}, language))));
    const Reply* xmin = withID(nodes(s), "data:xmin");
    const Reply* xmax = withID(nodes(s), "data:xmax");
    ASSERT_TRUE(xmin && xmax) << s.dump().substr(0, 2000);
    EXPECT_EQ((*xmin)["text"], "175");
    EXPECT_EQ((*xmax)["text"], "185");
    s = act(action(withID(nodes(s), "run")));
    const Reply* status = withID(nodes(s), "status");
    ASSERT_NE(status, nullptr);
    EXPECT_EQ((*status)["text"], wording("morvex.datatoolpanel.done_features_data.eb8ce4",
                                         {{"featureCount", "6"}, {"lastPathComponent", "pts_4326_clip.gpkg"}}, language));
    const Reply drawn = send({{"op", "layer_draw"}, {"layer", layerID(s, "pts_4326_clip")}});
    EXPECT_EQ(drawn["features"].size(), 6u) << drawn.dump().substr(0, 600);
  }
  send({{"op", "set_language"}, {"lang", "en"}});
}

// Regular grids of points in degrees, stored past 180° as climate data
// come: a whole turn from 0° to 360° every 10°, one wholly past 180° (190°
// to 260°) and four across it (152.5° to 207.5° every 5°, 176° to 184°,
// 170° to 190° every degree, and 150° to 210° every 2°), each shown on a
// map in degrees, where a grid is drawn as cells. The cells were found among
// the points as stored, drawn at 180° to 360° while the points, the
// layer's extent and the page's home had moved a turn west. In both
// languages each cell holds its point where the layer's extent puts it (a
// grid that is still one moved onto the map; one the move would part at
// the map's edges, as stored, points and cells alike, however few cells of
// the world between its parts it would fill: 170° to 190° was moved and
// drawn in two blocks where 176° to 184° was not), a click at a cell's
// centre identifies its point, and the style's note counts the grid's own
// columns (it said "180 × 11" of the 31 columns every 2°).
TEST(KestrowLayoutWorldHostTest, AGridOfPointsPast180DegreesIsDrawnAsCellsWhereItsPointsAre) {
  struct Grid {
    const char* name;
    double west;
    int columns;
    double step;
    bool onTheMap;
  };
  for (const Grid& g : {Grid{"grid_0_360", 5, 36, 10, true}, Grid{"grid_past", 190, 8, 10, true},
                        Grid{"grid_parted", 152.5, 12, 5, false}, Grid{"grid_across", 176, 9, 1, false},
                        Grid{"grid_170_190", 170, 21, 1, false}, Grid{"grid_31", 150, 31, 2, false}}) {
    std::string features;
    std::vector<std::pair<double, double>> stored;
    const int rows = static_cast<int>(120 / g.step) + 1;
    for (int r = 0; r < rows; ++r) {
      for (int c = 0; c < g.columns; ++c) {
        const double lon = g.west + c * g.step, lat = -60 + r * g.step;
        stored.emplace_back(lon, lat);
        features += (features.empty() ? "" : ",") +
                    std::string(R"({"type":"Feature","properties":{"v":)") + std::to_string(stored.size()) +
                    R"(},"geometry":{"type":"Point","coordinates":[)" + std::to_string(lon) + "," +
                    std::to_string(lat) + "]}}";
      }
    }
    const fs::path file = testFolder("grids") / (std::string(g.name) + ".geojson");
    writeFile(file, R"({"type":"FeatureCollection","features":[)" + features + "]}");
    for (const std::string language : {"en", "zh-Hans"}) {
      const SessionLanguage session(language);
      SCOPED_TRACE(std::string(g.name) + " " + language);
      send({{"op", "new_project"}});
      send({{"op", "display_crs"}, {"crs", "EPSG:4326"}});
      send({{"op", "add_data"}, {"paths", Reply::array({file.string()})}});
      const Reply done = send({{"op", "add_done"}});
      const std::string layer = layerID(done, g.name);
      const Reply drawn = send({{"op", "layer_draw"}, {"layer", layer}});
      ASSERT_EQ(drawn.value("cells", false), true) << drawn.dump().substr(0, 600);
      const std::string note =
          wording("morvex.styleeditor.recognised_as_a_regular_grid.3014f5",
                  {{"cols", std::to_string(g.columns)}, {"rows", std::to_string(rows)},
                   {"dx", std::to_string(static_cast<int>(g.step))}, {"dy", std::to_string(static_cast<int>(g.step))}},
                  language);
      const Reply s = send({{"op", "state"}});
      EXPECT_NE(s.dump().find(note), std::string::npos) << note;
      const Reply& extent = drawn["extent"];
      ASSERT_EQ(extent.size(), 4u) << drawn.dump().substr(0, 600);
      const double half = g.step / 2.0;
      // Each feature's cell: its four corners, flat.
      const Reply& cells = drawn["features"];
      ASSERT_EQ(cells.size(), stored.size());
      charts::testing::InkBox all;
      for (std::size_t i = 0; i < cells.size(); ++i) {
        SCOPED_TRACE(i);
        ASSERT_EQ(cells[i].size(), 8u) << cells[i].dump();
        charts::testing::InkBox cell;
        for (std::size_t k = 0; k < 8; k += 2) {
          const double x = cells[i][k].get<double>(), y = cells[i][k + 1].get<double>();
          cell.x0 = std::min(cell.x0, x), cell.x1 = std::max(cell.x1, x);
          cell.y0 = std::min(cell.y0, y), cell.y1 = std::max(cell.y1, y);
        }
        all.x0 = std::min(all.x0, cell.x0), all.x1 = std::max(all.x1, cell.x1);
        all.y0 = std::min(all.y0, cell.y0), all.y1 = std::max(all.y1, cell.y1);
        // Where its point lies: on the map, or as stored.
        const double lon = g.onTheMap ? std::remainder(stored[i].first, 360.0) : stored[i].first;
        EXPECT_NEAR((cell.x0 + cell.x1) / 2, lon, 1e-9);
        EXPECT_NEAR((cell.y0 + cell.y1) / 2, stored[i].second, 1e-9);
        if (i % 7 != 0) continue;
        const Reply view{{"cx", lon}, {"cy", stored[i].second}, {"upp", g.step / 100.0}, {"width", 200}, {"height", 100}};
        const Reply clicked = send({{"op", "identify"}, {"view", view}, {"at", Reply::array({100.0, 50.0})}});
        ASSERT_TRUE(clicked.contains("identified")) << clicked.dump().substr(0, 400);
        EXPECT_EQ(clicked["identified"]["layer"], layer);
        EXPECT_EQ(clicked["identified"]["feature"], static_cast<std::int64_t>(i));
      }
      // The points' extent is the cells' less half a cell each side.
      EXPECT_NEAR(extent[0].get<double>(), all.x0 + half, 1e-9);
      EXPECT_NEAR(extent[1].get<double>(), all.y0 + half, 1e-9);
      EXPECT_NEAR(extent[2].get<double>(), all.x1 - half, 1e-9);
      EXPECT_NEAR(extent[3].get<double>(), all.y1 - half, 1e-9);
      if (g.onTheMap) {
        EXPECT_GE(all.x0, -180 - 1e-9);
        EXPECT_LE(all.x1, 180 + 1e-9);
      }
    }
  }
}

// A grid of points over the world every 10°, its edge column at 180°, in
// degrees: shown in a world plane, each edge cell came back as a band across
// the whole map whose reversed fill cancelled every other cell's, and the
// exported page was blank. Each cell is drawn as pieces on the map, none
// wider than a cell's share of it, and the page's map is painted.
fs::path worldGridFile(const std::string& name, double south, double north) {
  std::string features;
  std::size_t n = 0;
  for (double lat = south; lat <= north + 1e-9; lat += 10) {
    for (double lon = -180; lon < 180; lon += 10) {
      features += (features.empty() ? "" : ",") + std::string(R"({"type":"Feature","properties":{"v":)") +
                  std::to_string(++n) + R"(},"geometry":{"type":"Point","coordinates":[)" + std::to_string(lon) +
                  "," + std::to_string(lat) + "]}}";
    }
  }
  const fs::path file = testFolder("world_grids") / (name + ".geojson");
  writeFile(file, R"({"type":"FeatureCollection","features":[)" + features + "]}");
  return file;
}

// Each drawn cell's rings as `layer_draw` gives them: its pieces where it has
// them, else its corners.
std::vector<std::vector<charts::testing::InkBox>> drawnCells(const Reply& drawn) {
  std::vector<std::vector<charts::testing::InkBox>> out;
  const Reply& corners = drawn["features"];
  for (std::size_t i = 0; i < corners.size(); ++i) {
    std::vector<const Reply*> rings;
    if (!corners[i].is_null()) rings.push_back(&corners[i]);
    if (drawn.contains("pieces") && corners[i].is_null()) {
      for (const Reply& ring : drawn["pieces"][i]) rings.push_back(&ring);
    }
    auto& boxes = out.emplace_back();
    for (const Reply* ring : rings) {
      charts::testing::InkBox box;
      for (std::size_t k = 0; k + 1 < ring->size(); k += 2) {
        const double x = (*ring)[k].get<double>(), y = (*ring)[k + 1].get<double>();
        box.x0 = std::min(box.x0, x), box.x1 = std::max(box.x1, x);
        box.y0 = std::min(box.y0, y), box.y1 = std::max(box.y1, y);
      }
      if (box.x0 <= box.x1) boxes.push_back(box);
    }
  }
  return out;
}

TEST(KestrowLayoutWorldHostTest, AWorldGridTouchingTheSeamIsDrawnAsCellsOnEachSideOfIt) {
  const fs::path file = worldGridFile("world_grid", -60, 60);
  for (const char* display : {"EPSG:3857", "ESRI:54030", "EPSG:8857", "+proj=robin", "+proj=moll"}) {
    SCOPED_TRACE(display);
    send({{"op", "new_project"}});
    send({{"op", "display_crs"}, {"crs", "EPSG:4326"}});
    send({{"op", "add_data"}, {"paths", Reply::array({file.string()})}});
    const Reply done = send({{"op", "add_done"}});
    send({{"op", "display_crs"}, {"crs", display}});
    const Reply drawn = send({{"op", "layer_draw"}, {"layer", layerID(done, "world_grid")}});
    ASSERT_EQ(drawn.value("cells", false), true) << drawn.dump().substr(0, 600);
    const std::vector<std::vector<charts::testing::InkBox>> cells = drawnCells(drawn);
    ASSERT_EQ(cells.size(), 36u * 13u);
    double west = INFINITY, east = -INFINITY;
    for (const auto& cell : cells) {
      for (const auto& piece : cell) west = std::min(west, piece.x0), east = std::max(east, piece.x1);
    }
    const double width = east - west;
    ASSERT_GT(width, 0);
    std::size_t parted = 0;
    for (std::size_t i = 0; i < cells.size(); ++i) {
      SCOPED_TRACE(i);
      ASSERT_FALSE(cells[i].empty()) << "every cell lies on the map";
      // A cell is a 36th of the world wide; at the map's edge its sheared
      // box is some twice that, a band the whole of it.
      for (const auto& piece : cells[i]) EXPECT_LT(piece.x1 - piece.x0, width / 8) << "a band across the map";
      if (i % 36 == 0) {
        EXPECT_EQ(cells[i].size(), 2u) << "the edge column's cells lie either side of the seam";
        parted += cells[i].size() == 2;
      }
    }
    EXPECT_EQ(parted, 13u);
    // The page's map: painted across the grid's rows, not blank.
    const std::string svg = oneMapPage("en")["layout"].value("svg", "");
    const charts::testing::InkReader reader(svg);
    ASSERT_TRUE(reader.ok()) << reader.message();
    const pugi::xml_node frame = reader.document().select_node("//clipPath/rect").node();
    const double x0 = frame.attribute("x").as_double(), y0 = frame.attribute("y").as_double();
    const double w = frame.attribute("width").as_double(), h = frame.attribute("height").as_double();
    const auto pixels = reader.pixels(2);
    // Along the equator's row of the frame, from edge to edge.
    std::size_t inked = 0, samples = 0;
    for (int k = 0; k < 100; ++k) {
      inked += pixels.inked(x0 + (k + 0.5) / 100 * w, y0 + h / 2);
      ++samples;
    }
    EXPECT_GE(inked, samples * 9 / 10) << inked << " of " << samples;
  }
}

// That the one-map page's texts say `said`: a wrapped note is its lines
// joined, in Chinese without the spaces.
void expectOnePageMapsLegendSays(const std::string& said, const std::string& language) {
  const auto unspaced = [&language](std::string t) {
    if (language != "en") std::erase(t, ' ');
    return t;
  };
  std::string joined;
  for (const std::string& t : pageTexts(oneMapPage(language)["layout"].value("svg", "")))
    joined += (joined.empty() || language != "en" ? "" : " ") + unspaced(t);
  EXPECT_NE(joined.find(unspaced(said)), std::string::npos) << said << "\n" << joined;
}

// Grids of points in degrees stored either side of 180°, as a file cut at
// the antimeridian holds them: 31 columns every 2° from 150° (those past
// 180° at -178° to -150°) and 100 every 0.01° from 179.505°. The style's
// note counted the columns the stored longitudes span round the world
// ("180 × 61" of the 31), and the 0.01° grid, sparse over that span, was no
// grid at all. In both languages, on a map in degrees and in world planes,
// each is one grid of its own columns, drawn as cells each holding its point.
TEST(KestrowLayoutWorldHostTest, AGridStoredEitherSideOf180IsOneGridOfItsOwnColumns) {
  struct Grid {
    const char* name;
    double west, south, step;
    int columns, rows;
    const char* spacing;
  };
  for (const Grid& g : {Grid{"either_side_2", 150, -60, 2, 31, 61, "2"},
                        Grid{"either_side_001", 179.505, -10, 0.01, 100, 100, "0.01"}}) {
    std::string features;
    std::vector<std::pair<double, double>> stored;
    for (int r = 0; r < g.rows; ++r) {
      for (int c = 0; c < g.columns; ++c) {
        const double east = g.west + c * g.step;
        stored.emplace_back(east > 180 ? east - 360 : east, g.south + r * g.step);
        char at[64];
        std::snprintf(at, sizeof at, "[%.3f,%.3f]", stored.back().first, stored.back().second);
        features += (features.empty() ? "" : ",") +
                    std::string(R"({"type":"Feature","properties":{"v":)") + std::to_string(stored.size()) +
                    R"(},"geometry":{"type":"Point","coordinates":)" + at + "}}";
      }
    }
    const fs::path file = testFolder("either_side") / (std::string(g.name) + ".geojson");
    writeFile(file, R"({"type":"FeatureCollection","features":[)" + features + "]}");
    for (const char* display : {"EPSG:4326", "+proj=robin", "EPSG:3857"}) {
      // Where PROJ itself puts each point.
      std::vector<std::pair<double, double>> shown = stored;
      if (std::string(display) != "EPSG:4326") {
        PJ_CONTEXT* context = proj_context_create();
        PJ* operation = proj_create_crs_to_crs(context, "EPSG:4326", display, nullptr);
        PJ* to = proj_normalize_for_visualization(context, operation);
        for (auto& [x, y] : shown) {
          const PJ_COORD c = proj_trans(to, PJ_FWD, proj_coord(x, y, 0, 0));
          x = c.xy.x, y = c.xy.y;
        }
        proj_destroy(to);
        proj_destroy(operation);
        proj_context_destroy(context);
      }
      for (const std::string language : {"en", "zh-Hans"}) {
        const SessionLanguage session(language);
        SCOPED_TRACE(std::string(g.name) + " " + display + " " + language);
        send({{"op", "new_project"}});
        send({{"op", "display_crs"}, {"crs", "EPSG:4326"}});
        send({{"op", "add_data"}, {"paths", Reply::array({file.string()})}});
        const Reply done = send({{"op", "add_done"}});
        send({{"op", "display_crs"}, {"crs", display}});
        const std::string note =
            wording("morvex.styleeditor.recognised_as_a_regular_grid.3014f5",
                    {{"cols", std::to_string(g.columns)}, {"rows", std::to_string(g.rows)},
                     {"dx", g.spacing}, {"dy", g.spacing}},
                    language);
        EXPECT_NE(send({{"op", "state"}}).dump().find(note), std::string::npos) << note;
        const Reply drawn = send({{"op", "layer_draw"}, {"layer", layerID(done, g.name)}});
        ASSERT_EQ(drawn.value("cells", false), true) << drawn.dump().substr(0, 600);
        const std::vector<std::vector<charts::testing::InkBox>> cells = drawnCells(drawn);
        ASSERT_EQ(cells.size(), stored.size());
        for (std::size_t i = 0; i < cells.size(); i += 7) {
          SCOPED_TRACE(i);
          const auto [x, y] = shown[i];
          charts::testing::InkBox all;
          for (const auto& piece : cells[i]) all.add(piece);
          ASSERT_FALSE(all.empty());
          const double slack = 1e-6 * std::max(all.x1 - all.x0, all.y1 - all.y0);
          EXPECT_TRUE(std::any_of(cells[i].begin(), cells[i].end(), [&](const charts::testing::InkBox& piece) {
            return x >= piece.x0 - slack && x <= piece.x1 + slack && y >= piece.y0 - slack && y <= piece.y1 + slack;
          })) << x << ", " << y << " not in " << charts::testing::describe(all);
        }
      }
    }
  }
}

// A grid of points over the world in hemisphere displays centred on 180°:
// in a Lambert azimuthal one the cell at the antipode rang the map, and a
// transverse Mercator dropped the points a quarter turn from its meridian
// with no word, and drew each cell across its back equator, where y jumps
// from the bottom of the plane to its top, as a band the height of the map.
// The points such a display cannot place, and those whose cells it tears
// so, are left out, cells and all, and counted in the alert and the page's
// legend as points outside the map are, in both languages; no drawn cell is
// wider or taller than half the map.
TEST(KestrowLayoutWorldHostTest, PointsAHemisphereDisplayCannotPlaceAreLeftOutWithTheirCellsAndCounted) {
  const fs::path file = worldGridFile("hemisphere_grid", -50, 50);
  std::vector<std::pair<double, double>> stored;
  for (double lat = -50; lat <= 50; lat += 10) {
    for (double lon = -180; lon < 180; lon += 10) stored.emplace_back(lon, lat);
  }
  ASSERT_EQ(stored.size(), 396u);
  for (const char* display : {"+proj=laea +lon_0=180", "+proj=tmerc +lon_0=180"}) {
    SCOPED_TRACE(display);
    // What PROJ itself cannot place.
    PJ_CONTEXT* context = proj_context_create();
    PJ* operation = proj_create_crs_to_crs(context, "EPSG:4326", display, nullptr);
    PJ* to = proj_normalize_for_visualization(context, operation);
    const auto placedAt = [to](double lon, double lat) -> std::optional<std::pair<double, double>> {
      const PJ_COORD c = proj_trans(to, PJ_FWD, proj_coord(lon, lat, 0, 0));
      if (!(std::isfinite(c.xy.x) && std::isfinite(c.xy.y) && std::fabs(c.xy.x) < 1e15)) return std::nullopt;
      return std::pair{c.xy.x, c.xy.y};
    };
    // Where PROJ puts each cell's corners, and how tall the plane is.
    std::vector<bool> placeable;
    std::vector<double> cellHeight;
    double south = INFINITY, north = -INFINITY;
    for (const auto& [lon, lat] : stored) {
      placeable.push_back(placedAt(lon, lat).has_value());
      double low = INFINITY, high = -INFINITY;
      for (const auto& [x, y] : {std::pair{lon - 5, lat - 5}, {lon + 5, lat - 5}, {lon + 5, lat + 5}, {lon - 5, lat + 5}}) {
        if (const auto at = placedAt(x, y)) low = std::min(low, at->second), high = std::max(high, at->second);
      }
      cellHeight.push_back(high - low);
      if (placeable.back()) south = std::min(south, low), north = std::max(north, high);
    }
    proj_destroy(to);
    proj_destroy(operation);
    proj_context_destroy(context);
    // Left out: what PROJ cannot place, and in the transverse Mercator a
    // cell it puts across half the plane's height, though it is 10° tall (the
    // azimuthal display's cells beside its antipode are tall arcs along its
    // rim, drawn whole).
    const bool tears = std::string(display) == "+proj=tmerc +lon_0=180";
    for (std::size_t i = 0; i < stored.size(); ++i)
      placeable[i] = placeable[i] && !(tears && cellHeight[i] > (north - south) / 2);
    const auto unplaced = static_cast<std::size_t>(std::count(placeable.begin(), placeable.end(), false));
    ASSERT_GT(unplaced, 0u);
    for (const std::string language : {"en", "zh-Hans"}) {
      const SessionLanguage session(language);
      SCOPED_TRACE(language);
      send({{"op", "new_project"}});
      send({{"op", "display_crs"}, {"crs", "EPSG:4326"}});
      send({{"op", "add_data"}, {"paths", Reply::array({file.string()})}});
      const Reply done = send({{"op", "add_done"}});
      const Reply changed = send({{"op", "display_crs"}, {"crs", display}});
      const std::string told = featuresAlert("hemisphere_grid", "outside", unplaced, stored.size(), language);
      EXPECT_NE(changed["effects"].dump().find(told), std::string::npos) << told << "\n" << changed["effects"].dump();
      // The page's legend says it as it says it of features outside a map.
      expectOnePageMapsLegendSays(featuresNote("outside", unplaced, stored.size(), language), language);
      const Reply drawn = send({{"op", "layer_draw"}, {"layer", layerID(done, "hemisphere_grid")}});
      ASSERT_EQ(drawn.value("cells", false), true) << drawn.dump().substr(0, 600);
      const std::vector<std::vector<charts::testing::InkBox>> cells = drawnCells(drawn);
      ASSERT_EQ(cells.size(), stored.size());
      charts::testing::InkBox map;
      for (const auto& cell : cells) {
        for (const auto& piece : cell) map.add(piece);
      }
      for (std::size_t i = 0; i < cells.size(); ++i) {
        SCOPED_TRACE(i);
        EXPECT_EQ(cells[i].empty(), !placeable[i]);
        // Beside the antipode a cell is an arc some way along the rim (some
        // 37 % of the map); the one round it rang the whole map.
        for (const auto& piece : cells[i]) {
          EXPECT_LT(piece.x1 - piece.x0, (map.x1 - map.x0) / 2) << "a cell ringing the map";
          if (tears) {
            EXPECT_LT(piece.y1 - piece.y0, (map.y1 - map.y0) / 2) << "a band up the map";
          }
        }
      }
    }
  }
}

// Areas in a transverse Mercator centred on 180°: one across its back
// equator, where y jumps from the bottom of the plane to its top, was drawn
// as a band the height of the map. It is left out and counted as an area
// the display has no place for, in the alert and the page's legend, in both
// languages; the areas beside it, in front and in the back hemisphere clear
// of its equator, are drawn, none taller than half the map.
TEST(KestrowLayoutWorldHostTest, AnAreaAcrossATransverseMercatorsBackEquatorIsLeftOutAndCounted) {
  const fs::path file = testFolder("torn_areas") / "torn_areas.geojson";
  const std::vector<std::array<double, 4>> boxes = {{10, -5, 20, 5}, {160, -5, 170, 5}, {10, 10, 20, 20}};
  std::string features;
  for (const auto& [west, south, east, north] : boxes) {
    char ring[256];
    std::snprintf(ring, sizeof ring, "[[[%g,%g],[%g,%g],[%g,%g],[%g,%g],[%g,%g]]]", west, south, east, south, east,
                  north, west, north, west, south);
    features += (features.empty() ? "" : ",") +
                std::string(R"({"type":"Feature","properties":{},"geometry":{"type":"Polygon","coordinates":)") + ring +
                "}}";
  }
  writeFile(file, R"({"type":"FeatureCollection","features":[)" + features + "]}");
  for (const std::string language : {"en", "zh-Hans"}) {
    const SessionLanguage session(language);
    SCOPED_TRACE(language);
    send({{"op", "new_project"}});
    send({{"op", "display_crs"}, {"crs", "EPSG:4326"}});
    send({{"op", "add_data"}, {"paths", Reply::array({file.string()})}});
    const Reply done = send({{"op", "add_done"}});
    const Reply changed = send({{"op", "display_crs"}, {"crs", "+proj=tmerc +lon_0=180"}});
    const std::string told = featuresAlert("torn_areas", "outside", 1, boxes.size(), language);
    EXPECT_NE(changed["effects"].dump().find(told), std::string::npos) << told << "\n" << changed["effects"].dump();
    expectOnePageMapsLegendSays(featuresNote("outside", 1, boxes.size(), language), language);
    const Reply drawn = send({{"op", "layer_draw"}, {"layer", layerID(done, "torn_areas")}});
    const Reply& shapes = drawn["features"];
    ASSERT_EQ(shapes.size(), boxes.size()) << drawn.dump().substr(0, 600);
    EXPECT_TRUE(shapes[0].empty()) << shapes[0].dump();
    // Half the height of the plane, as PROJ puts the poles.
    const double plane = 2 * 10001965.7;
    for (std::size_t i = 1; i < shapes.size(); ++i) {
      SCOPED_TRACE(i);
      ASSERT_FALSE(shapes[i].empty());
      for (const Reply& part : shapes[i]) {
        double low = INFINITY, high = -INFINITY;
        for (std::size_t k = 1; k < part.size(); k += 2) {
          low = std::min(low, part[k].get<double>());
          high = std::max(high, part[k].get<double>());
        }
        EXPECT_LT(high - low, plane / 2) << "a band up the map";
      }
    }
  }
}

// Local metres in a GeoJSON that names no system, which GDAL reads as
// degrees: rows with y up to 90 and x past 180 were moved by whole turns
// (250, 50 drawn at -110, 50) and the others kept, one layer drawn torn. A
// point past a pole says the layer is not in degrees: every point is drawn
// as stored.
TEST(KestrowLayoutWorldHostTest, ALayerOfMetresReadAsDegreesIsDrawnWholeAsStored) {
  const fs::path file = testFolder("metres") / "site_metres.geojson";
  const std::vector<std::pair<double, double>> stored = {{250, 50}, {300, 120}, {100, 40}, {420, 80}};
  std::string features;
  for (const auto& [x, y] : stored) {
    features += (features.empty() ? "" : ",") +
                std::string(R"({"type":"Feature","properties":{},"geometry":{"type":"Point","coordinates":[)") +
                std::to_string(x) + "," + std::to_string(y) + "]}}";
  }
  writeFile(file, R"({"type":"FeatureCollection","features":[)" + features + "]}");
  send({{"op", "new_project"}});
  send({{"op", "display_crs"}, {"crs", "EPSG:4326"}});
  send({{"op", "add_data"}, {"paths", Reply::array({file.string()})}});
  const Reply done = send({{"op", "add_done"}});
  const Reply drawn = send({{"op", "layer_draw"}, {"layer", layerID(done, "site_metres")}});
  const Reply& got = drawn["features"];
  ASSERT_EQ(got.size(), stored.size()) << drawn.dump().substr(0, 600);
  for (std::size_t i = 0; i < stored.size(); ++i) {
    SCOPED_TRACE(i);
    ASSERT_EQ(got[i].size(), 1u) << drawn.dump().substr(0, 600);
    EXPECT_EQ(got[i][0][0].get<double>(), stored[i].first);
    EXPECT_EQ(got[i][0][1].get<double>(), stored[i].second);
  }
}

// The trial's box from 170° E to 190° and 10° S to 10° N, stored in
// degrees, in Web Mercator and in Robinson as ogr2ogr stores it, with its
// six points 175° E to 185° on the equator, stored in degrees past 180°,
// shown in Robinson, Mollweide and Equal Earth: their edge at 180° parts
// the set, and no turn of one width carries a part round, as their width
// changes with latitude. The one-map page framed the world between the
// parts, a strip with a sliver of the box and half the points at each
// end. As librsvg paints the exported page, in both languages, the map is
// framed on the part at the map's east edge, filling the frame with no gap,
// its three points whole inside; and the page says why, and that a system
// centred near 180° shows the set whole. In Web Mercator, which carries the
// set round, the frame holds it all and the page says nothing of it.
TEST(KestrowLayoutWorldHostTest, DataAWorldMapsEdgePartsAreFramedOnOnePartAndSaidWhy) {
  const char* kBox = "POLYGON ((170 -10,190 -10,190 10,170 10,170 -10))";
  const fs::path points = storedIn("pts_4326.gpkg", "pts_4326", "EPSG:4326", wkbPoint,
                                   {{"a", "POINT (175 0)"}, {"b", "POINT (177 0)"}, {"c", "POINT (179 0)"},
                                    {"d", "POINT (181 0)"}, {"e", "POINT (183 0)"}, {"f", "POINT (185 0)"}});
  std::vector<fs::path> boxes;
  for (const char* stored : {"EPSG:4326", "EPSG:3857", "ESRI:54030"}) {
    const std::string code = std::string(stored).substr(5);
    boxes.push_back(storedIn("box_" + code + ".gpkg", ("box_" + code).c_str(), stored, wkbPolygon, {{"box", kBox}}));
  }
  struct Case {
    const char* display;
    bool split;
  };
  for (const Case& c : {Case{"ESRI:54030", true}, Case{"ESRI:54009", true}, Case{"EPSG:8857", true}, Case{"EPSG:3857", false}}) {
    for (const std::string language : {"en", "zh-Hans"}) {
      const SessionLanguage session(language);
      for (const fs::path& box : boxes) {
        SCOPED_TRACE(std::string(c.display) + " " + box.filename().string() + " " + language);
        send({{"op", "new_project"}});
        send({{"op", "add_data"}, {"paths", Reply::array({box.string(), points.string()})}});
        send({{"op", "add_done"}});
        send({{"op", "display_crs"}, {"crs", c.display}});
        const std::string svg = exportedOnePage(language, "split.svg");
        const Reply s = layoutPage();
        if (const char* keep = std::getenv("KESTROW_KEEP_PAGES")) {
          std::string name = std::string(c.display) + "_" + box.stem().string() + "_" + language + ".svg";
          std::replace(name.begin(), name.end(), ':', '_');
          std::ofstream(fs::path(keep) / name) << svg;
        }
        const charts::testing::InkReader reader(svg);
        ASSERT_TRUE(reader.ok()) << reader.message();
        const pugi::xml_node map = framedMap(reader.document());
        const charts::testing::InkBox frame = reader.clip(map).value_or(charts::testing::InkBox{});
        ASSERT_FALSE(frame.empty()) << svg.substr(0, 2000);
        // The painted columns inside the frame, clear of its line.
        const auto pixels = reader.pixels(2);
        const double step = 0.5;
        std::vector<double> inked;
        charts::testing::InkBox ink;
        for (double x = frame.x0 + 1.5; x < frame.x1 - 1.5; x += step) {
          bool any = false;
          for (double y = frame.y0 + 1.5; y < frame.y1 - 1.5; y += step) {
            if (!pixels.inked(x, y)) continue;
            any = true;
            ink.x0 = std::min(ink.x0, x), ink.x1 = std::max(ink.x1, x);
            ink.y0 = std::min(ink.y0, y), ink.y1 = std::max(ink.y1, y);
          }
          if (any) inked.push_back(x);
        }
        ASSERT_FALSE(inked.empty()) << svg.substr(0, 2000);
        double gap = 0;
        for (std::size_t i = 1; i < inked.size(); ++i) gap = std::max(gap, inked[i] - inked[i - 1]);
        const double width = frame.x1 - frame.x0, height = frame.y1 - frame.y0;
        EXPECT_LT(gap, width / 10) << gap << " blank between parts in a frame " << width << " wide";
        EXPECT_TRUE(ink.x1 - ink.x0 > 0.85 * width || ink.y1 - ink.y0 > 0.85 * height)
            << describe(ink) << " in " << describe(frame);
        std::size_t dots = 0;
        double west = INFINITY, east = -INFINITY;
        for (const pugi::xpath_node& n : map.select_nodes(".//circle")) {
          const double x = n.node().attribute("cx").as_double(), y = n.node().attribute("cy").as_double();
          const double r = n.node().attribute("r").as_double() + n.node().attribute("stroke-width").as_double() / 2;
          const charts::testing::InkBox dot{x - r, y - r, x + r, y + r};
          if (!dot.overlaps(frame, 0)) continue;
          ++dots;
          west = std::min(west, x), east = std::max(east, x);
          EXPECT_TRUE(dot.within(frame, 0.01)) << describe(dot) << " past " << describe(frame);
        }
        EXPECT_EQ(dots, c.split ? 3u : 6u);
        // One bar, true along the equator, the points' row (175° E to 179°
        // E framed, or on to 185°): the map's scale varies little across
        // the part framed, off the Earth at its corners though the frame is.
        const std::vector<double> bars = layoutBarKmPerPoint(svg);
        ASSERT_EQ(bars.size(), 1u) << "no scale bar";
        EXPECT_NEAR((east - west) * bars[0] / ((c.split ? 4 : 10) * 111.3195), 1, 0.02);
        // The box and points reach 10° and 5° from the edge on each side: a
        // tie, framed at the east edge by rule, and said so, not “farther”.
        const auto note = [&](const char* key) {
          return wording(key, {{"centre", wording("morvex.importer.degrees.6f3c92", {{"d", "180"}}, language)}}, language);
        };
        const std::string tie = note("morvex.layoutpage.data_split_at_the_edge.e94b1d");
        const std::string farther = note("morvex.layoutpage.data_split_at_the_edge.c41e7a");
        EXPECT_EQ(s.dump().find(tie) != std::string::npos, c.split) << tie;
        EXPECT_EQ(s.dump().find(farther), std::string::npos) << farther;
        // Dragged, the panel shows what the user framed, which the note
        // does not speak of.
        send({{"op", "layout_drag"}, {"dx", 20}, {"dy", -5}});
        const std::string dragged = layoutPage().dump();
        EXPECT_EQ(dragged.find(tie), std::string::npos) << tie;
        EXPECT_EQ(dragged.find(farther), std::string::npos) << farther;
      }
    }
  }
}

// Points from 170° E to 185° and two boxes, one from 172° E to 188°, one
// from 182° to 184°, stored in degrees and in Robinson: in a world map no
// turn carries round (Robinson, Mollweide, Equal Earth) the page frames the
// part at the east edge, which reaches farther from it, and its exported
// legend counts, in the words of its other notes, what each layer leaves at
// the other edge (the points and the box wholly there) and what it draws
// only in part (the box across the edge). Counted from the data, not
// written out. A map that carries the set whole (Web Mercator) and a panel
// framed by hand say nothing of it.
TEST(KestrowLayoutWorldHostTest, APageFramedOnOnePartOfTheDataCountsWhatLiesInTheOther) {
  const std::vector<double> longitudes{170, 174, 177, 179, 181, 183, 185};
  std::vector<std::string> pointShapes;
  for (const double lon : longitudes) pointShapes.push_back("POINT (" + std::to_string(lon) + " 0)");
  std::vector<std::pair<const char*, const char*>> points;
  for (const std::string& shape : pointShapes) points.emplace_back("p", shape.c_str());
  const std::vector<std::array<double, 2>> boxSpans{{172, 188}, {182, 184}};
  std::vector<std::string> boxShapes;
  for (const auto& [west, east] : boxSpans) {
    const std::string w = std::to_string(west), e = std::to_string(east);
    boxShapes.push_back("POLYGON ((" + w + " -5," + e + " -5," + e + " 5," + w + " 5," + w + " -5))");
  }
  const std::vector<std::pair<const char*, const char*>> boxes{{"across", boxShapes[0].c_str()},
                                                                {"beyond", boxShapes[1].c_str()}};
  // The east edge's part holds the longitudes short of 180°; it reaches 10°
  // from the edge, the west part 5°, so it is the part framed.
  const auto atTheOtherEdge = [](double lon) { return lon > 180; };
  struct Count {
    std::size_t wholly = 0, partly = 0, total = 0;
  };
  const auto count = [&](const std::vector<std::vector<double>>& features) {
    Count c;
    for (const auto& lons : features) {
      const auto off = std::count_if(lons.begin(), lons.end(), atTheOtherEdge);
      c.wholly += off == static_cast<std::ptrdiff_t>(lons.size());
      c.partly += off > 0 && off < static_cast<std::ptrdiff_t>(lons.size());
      ++c.total;
    }
    return c;
  };
  std::vector<std::vector<double>> pointLons, boxLons;
  for (const double lon : longitudes) pointLons.push_back({lon});
  for (const auto& [west, east] : boxSpans) boxLons.push_back({west, east});
  const Count pointsOff = count(pointLons), boxesOff = count(boxLons);
  ASSERT_EQ(pointsOff.wholly, 3u);
  ASSERT_EQ(boxesOff.wholly, 1u);
  ASSERT_EQ(boxesOff.partly, 1u);
  struct Case {
    const char* display;
    const char* stored;
    bool split;
  };
  for (const Case& c : {Case{"ESRI:54030", "EPSG:4326", true}, Case{"ESRI:54030", "ESRI:54030", true},
                        Case{"ESRI:54009", "EPSG:4326", true}, Case{"EPSG:8857", "ESRI:54030", true},
                        Case{"EPSG:3857", "EPSG:4326", false}}) {
    const std::string code = std::string(c.stored).substr(5);
    const fs::path pts = storedIn("parted_pts_" + code + ".gpkg", "parted_pts", c.stored, wkbPoint, points);
    const fs::path box = storedIn("parted_boxes_" + code + ".gpkg", "parted_boxes", c.stored, wkbPolygon, boxes);
    for (const std::string language : {"en", "zh-Hans"}) {
      SCOPED_TRACE(std::string(c.display) + " " + c.stored + " " + language);
      const SessionLanguage session(language);
      send({{"op", "new_project"}});
      send({{"op", "add_data"}, {"paths", Reply::array({box.string(), pts.string()})}});
      send({{"op", "add_done"}});
      send({{"op", "display_crs"}, {"crs", c.display}});
      const auto unspaced = [&language](std::string t) {
        if (language != "en") std::erase(t, ' ');
        return t;
      };
      const std::vector<std::string> said{
          unspaced(featuresNote("other", pointsOff.wholly, pointsOff.total, language)),
          unspaced(featuresNote("other", boxesOff.wholly, boxesOff.total, language)),
          unspaced(featuresNote("partly", boxesOff.partly, boxesOff.total, language))};
      const std::string exported = joinedTexts(exportedOnePage(language, "parted.svg"), language);
      for (const std::string& note : said) EXPECT_EQ(exported.find(note) != std::string::npos, c.split) << note << "\n" << exported;
      // No other count of the page speaks of the parts.
      const std::string other = unspaced(wording("mapcanvas.maprenderer.at_the_other_edge.5b7d1e", {{"features", ""}}, language));
      if (!c.split) {
        EXPECT_EQ(exported.find(other), std::string::npos) << exported;
      }
      // Framed by hand, the panel shows what the user chose.
      send({{"op", "layout_drag"}, {"dx", 20}, {"dy", -5}});
      const std::string dragged = joinedTexts(wholePage(), language);
      for (const std::string& note : said) EXPECT_EQ(dragged.find(note), std::string::npos) << note;
    }
  }
}

// Points from 170° E to 183°, in classes of their names, in Robinson: the
// page frames the part at the east edge, so the classes only the two points
// past 180° take are no class it draws, and its legend lists only the others
// and says how many it leaves out, beside the note of what lies at the other
// edge. That note and that choice speak for every map of the page: once one
// panel of a 1 × 2 page is zoomed out to the whole world, which draws those
// points, the page lists every class and says nothing of the other edge.
TEST(KestrowLayoutWorldHostTest, APageSplitAtTheSeamListsOnlyTheClassesItDraws) {
  struct Spot {
    double lon;
    const char* name;
  };
  const std::vector<Spot> spots{{170, "keptA"}, {174, "keptB"}, {177, "keptA"},
                                {179, "keptB"}, {181, "goneC"}, {183, "goneD"}};
  std::vector<std::string> shapes;
  // Latitudes apart, so that the frame has a height a zoom can change.
  for (const Spot& s : spots) shapes.push_back("POINT (" + std::to_string(s.lon) + " " + std::to_string(s.lon - 175) + ")");
  std::vector<std::pair<const char*, const char*>> points;
  for (std::size_t i = 0; i < spots.size(); ++i) points.emplace_back(spots[i].name, shapes[i].c_str());
  const fs::path file = storedIn("split_classes.gpkg", "split_classes", "EPSG:4326", wkbPoint, points);
  const std::size_t beyond = std::count_if(spots.begin(), spots.end(), [](const Spot& s) { return s.lon > 180; });
  for (const std::string language : {"en", "zh-Hans"}) {
    SCOPED_TRACE(language);
    const SessionLanguage session(language);
    send({{"op", "new_project"}});
    send({{"op", "display_crs"}, {"crs", "ESRI:54030"}});
    const Reply added = send({{"op", "add_data"}, {"paths", Reply::array({file.string()})}});
    inCategories(send({{"op", "add_done"}}), "name", language);
    const auto unspaced = [&language](std::string t) {
      if (language != "en") std::erase(t, ' ');
      return t;
    };
    const std::string other = unspaced(featuresNote("other", beyond, spots.size(), language));
    const std::string unlisted =
        unspaced(wording("mapcanvas.maprenderer.classes_have_no_feature_on.9e7a30", {{"n", "2"}}, language));
    const auto listed = [](const std::vector<std::string>& texts, const std::string& name) {
      return std::count(texts.begin(), texts.end(), name) > 0;
    };
    {
      const std::string svg = exportedOnePage(language, "split_classes.svg");
      const std::vector<std::string> texts = pageTexts(svg);
      const std::string joined = joinedTexts(svg, language);
      EXPECT_NE(joined.find(other), std::string::npos) << joined;
      EXPECT_NE(joined.find(unlisted), std::string::npos) << joined;
      for (const Spot& s : spots) EXPECT_EQ(listed(texts, s.name), s.lon < 180) << s.name << "\n" << joined;
    }
    // Two panels at home: the same.
    Reply page = layoutPage();
    page = act(action(control(page, "morvex.layoutpage.template.78398a", language)), 1);
    {
      const std::vector<std::string> texts = pageTexts(wholePage());
      const std::string joined = joinedTexts(wholePage(), language);
      EXPECT_NE(joined.find(other), std::string::npos) << joined;
      for (const Spot& s : spots) EXPECT_EQ(listed(texts, s.name), s.lon < 180) << s.name << "\n" << joined;
    }
    // The second zoomed out to the world draws all six.
    send({{"op", "layout_zoom"}, {"panel", 1}, {"steps", -30}});
    {
      const std::vector<std::string> texts = pageTexts(wholePage());
      const std::string joined = joinedTexts(wholePage(), language);
      EXPECT_EQ(joined.find(other), std::string::npos) << joined;
      EXPECT_EQ(joined.find(unlisted), std::string::npos) << joined;
      for (const Spot& s : spots) EXPECT_TRUE(listed(texts, s.name)) << s.name << "\n" << joined;
    }
  }
}

// Points and boxes near 180° in Robinson, each layer in classes, on a 140 mm
// page: the legend's columns under the map set the second layer's notes of
// what lies at the map's other edge a few words to a line, down and across
// three narrow columns.
// As librsvg sets the exported page, each note reads as lines one under
// another, each but its last as wide as the map's width lets it be, inside
// the page.
TEST(KestrowLayoutWorldHostTest, TheNotesOfASplitWorldMapReadAsLines) {
  std::vector<std::pair<const char*, const char*>> points;
  const std::vector<std::string> pointShapes{"POINT (170 0)", "POINT (175 1)", "POINT (179 2)", "POINT (182 3)"};
  for (const std::string& shape : pointShapes) points.emplace_back("p", shape.c_str());
  const fs::path pts = storedIn("lined_pts.gpkg", "lined_pts", "EPSG:4326", wkbPoint, points);
  const fs::path box = storedIn("lined_boxes.gpkg", "lined_boxes", "EPSG:4326", wkbPolygon,
                                {{"across", "POLYGON ((172 -5,188 -5,188 5,172 5,172 -5))"},
                                 {"beyond", "POLYGON ((182 -5,184 -5,184 5,182 5,182 -5))"}});
  for (const std::string language : {"en", "zh-Hans"}) {
    SCOPED_TRACE(language);
    const SessionLanguage session(language);
    send({{"op", "new_project"}});
    send({{"op", "add_data"}, {"paths", Reply::array({box.string(), pts.string()})}});
    const Reply done = send({{"op", "add_done"}});
    for (const char* name : {"lined_pts", "lined_boxes"})
      inCategories(send({{"op", "select_layer"}, {"layer", layerID(done, name)}}), "name", language);
    send({{"op", "display_crs"}, {"crs", "ESRI:54030"}});
    // A 140 mm page, whose legend under the map has room for a few rows.
    act(action(control(layoutPage(), "morvex.layoutpage.page.7a8f22", language)), 2);
    const std::string svg = exportedOnePage(language, "lined.svg");
    if (const char* keep = std::getenv("KESTROW_KEEP_PAGES"))
      std::ofstream(fs::path(keep) / ("lined notes " + language + ".svg"), std::ios::binary) << svg;
    const double panelWidth = layoutPage()["layout"]["panels"][0][2].get<double>();
    const charts::testing::InkReader reader(svg);
    ASSERT_TRUE(reader.ok()) << reader.message();
    const std::vector<charts::testing::DrawnText> texts = charts::testing::drawnTexts(reader);
    // Lines break at spaces, or in Chinese anywhere, spaces dropped.
    const std::string gap = language == "en" ? " " : "";
    const auto unspaced = [&language](std::string t) {
      if (language != "en") std::erase(t, ' ');
      return t;
    };
    for (const std::string& note :
         {unspaced(featuresNote("other", 1, 4, language)), unspaced(featuresNote("other", 1, 2, language)),
          unspaced(featuresNote("partly", 1, 2, language))}) {
      SCOPED_TRACE(note);
      // The run of texts that spells the note.
      std::vector<const charts::testing::DrawnText*> lines;
      for (std::size_t i = 0; i < texts.size() && lines.empty(); ++i) {
        std::string joined;
        for (std::size_t j = i; j < texts.size(); ++j) {
          joined += (j == i ? "" : gap) + unspaced(texts[j].text);
          if (note.rfind(joined, 0) != 0) break;
          if (joined == note) {
            for (std::size_t m = i; m <= j; ++m) lines.push_back(&texts[m]);
            break;
          }
        }
      }
      ASSERT_FALSE(lines.empty()) << svg.substr(0, 300);
      double inked = 0;
      for (std::size_t i = 0; i < lines.size(); ++i) {
        const charts::testing::InkBox& ink = lines[i]->ink;
        ASSERT_FALSE(ink.empty()) << lines[i]->text;
        inked += ink.x1 - ink.x0;
        if (i == 0) continue;
        const charts::testing::InkBox& above = lines[i - 1]->ink;
        EXPECT_NEAR(ink.x0, above.x0, 1.5) << lines[i]->text << " beside " << lines[i - 1]->text;
        EXPECT_GT(ink.y0, above.y0 + 1) << lines[i]->text << " beside " << lines[i - 1]->text;
      }
      // Lines of at least half the map's width hold it.
      EXPECT_LE(static_cast<double>(lines.size()), std::ceil(inked / (panelWidth / 2))) << inked << " " << panelWidth;
    }
    const std::vector<std::string> outside = charts::testing::textsOutside(reader, 0.5);
    EXPECT_TRUE(outside.empty()) << nlohmann::json(outside).dump();
  }
}

// A reader's Pacific page: points from 170° E to 190° in named classes,
// under a layer whose one feature lies on the edge the Robinson map centred
// on 150° E cannot show, on the A4 page in the 1 × 2 template. As librsvg
// sets the exported page, no class stands on a bold title's line and no text
// is cut by the legend's clip; six classes take one column down the room the
// page has below the maps' strip, and sixty, which need columns, reach the
// page's margin before a column is added.
TEST(KestrowLayoutLegendHostTest, AClassNeverStandsOnATitlesLineAndTheLegendTakesThePagesRoom) {
  std::map<std::string, std::string> letterSizes;
  for (const int classes : {6, 60}) {
    std::vector<std::string> names, shapes;
    for (int i = 0; i < classes; ++i) names.push_back("Isle " + std::to_string(i + 1));
    // Across 180° and four times as wide as tall, as the reader's were.
    for (int i = 0; i < 120; ++i)
      shapes.push_back("POINT (" + std::to_string(170 + (i * 37 % 120) / 6.0) + " " +
                       std::to_string(-25 + (i * 53 % 120) / 24.0) + ")");
    std::vector<std::pair<const char*, const char*>> points;
    for (int i = 0; i < 120; ++i)
      points.emplace_back(names[static_cast<std::size_t>(i % classes)].c_str(), shapes[static_cast<std::size_t>(i)].c_str());
    const std::string stem = "pacific_pts" + std::to_string(classes);
    const fs::path pts = storedIn(stem + ".gpkg", stem.c_str(), "EPSG:4326", wkbPoint, points);
    const fs::path edge = storedIn("pacific_edge.gpkg", "pacific_edge", "EPSG:4326", wkbPolygon,
                                   {{"onedge", "POLYGON ((-30 10,-30 20,-30 20,-30 10))"}});
    for (const std::string language : {"en", "zh-Hans"}) {
      SCOPED_TRACE(language + ", " + std::to_string(classes) + " classes");
      const SessionLanguage session(language);
      send({{"op", "new_project"}});
      send({{"op", "add_data"}, {"paths", Reply::array({pts.string(), edge.string()})}});
      const Reply done = send({{"op", "add_done"}});
      inCategories(send({{"op", "select_layer"}, {"layer", layerID(done, stem)}}), "name", language);
      send({{"op", "display_crs"}, {"crs", "+proj=robin +lon_0=150"}});
      const Reply page = act(action(control(layoutPage(), "morvex.layoutpage.template.78398a", language)), 1);
      const Reply* svgButton =
          find(nodes(page), [](const Reply& n) { return n.value("k", "") == "button" && n.value("text", "") == "SVG"; });
      ASSERT_TRUE(svgButton);
      const fs::path exported = testFolder("exports") / "pacific_two.svg";
      EXPECT_TRUE(act(action(svgButton), exported.string())["effects"].empty());
      const std::string svg = readText(exported);
      if (const char* keep = std::getenv("KESTROW_KEEP_PAGES"))
        std::ofstream(fs::path(keep) / ("pacific " + std::to_string(classes) + " " + language + ".svg"), std::ios::binary) << svg;
      const charts::testing::InkReader reader(svg);
      ASSERT_TRUE(reader.ok()) << reader.message();
      std::vector<charts::testing::InkBox> titles, rows;
      std::vector<std::string> cut;
      std::optional<charts::testing::InkBox> legendClip;
      for (const charts::testing::DrawnText& t : charts::testing::drawnTexts(reader)) {
        if (t.ink.empty()) continue;
        const bool row = std::find(names.begin(), names.end(), t.text) != names.end();
        if (row) rows.push_back(t.ink);
        if (t.text == "name" || t.text == "pacific_edge") titles.push_back(t.ink);
        const auto clip = reader.clip(t.node);
        if (row) legendClip = clip;
        if (clip && (t.ink.x0 < clip->x0 - 0.5 || t.ink.x1 > clip->x1 + 0.5 || t.ink.y0 < clip->y0 - 0.5 ||
                     t.ink.y1 > clip->y1 + 0.5))
          cut.push_back(t.text + " in " + charts::testing::describe(*clip));
      }
      ASSERT_EQ(titles.size(), 2u) << svg.substr(0, 400);
      ASSERT_FALSE(rows.empty());
      for (const charts::testing::InkBox& row : rows) {
        for (const charts::testing::InkBox& title : titles)
          EXPECT_TRUE(row.y1 <= title.y0 || row.y0 >= title.y1)
              << charts::testing::describe(row) << " beside the title at " << charts::testing::describe(title);
      }
      EXPECT_TRUE(cut.empty()) << nlohmann::json(cut).dump();
      const bool oneColumn =
          std::all_of(rows.begin(), rows.end(), [&](const auto& r) { return std::abs(r.x0 - rows.front().x0) < 0.5; });
      if (classes == 6) {
        EXPECT_TRUE(oneColumn);
        // Its panel letters, kept to a corner, are said at the size drawn,
        // to a tenth of a point, the same in both languages.
        const pugi::xml_node letter = reader.document().select_node("//text[@font-weight='bold' and text()='a']").node();
        ASSERT_TRUE(letter);
        const double size = letter.attribute("font-size").as_double();
        ASSERT_LT(size, 7.95);
        const std::string said = tenths(size);
        EXPECT_NE(send({{"op", "state"}}).dump().find(
                      wording("morvex.layoutpage.letters_drawn_smaller.3c9e5a", {{"size", said}, {"asked", "8"}}, language)),
                  std::string::npos)
            << said;
        letterSizes[language] = said;
      } else {
        // The A4 page's margin, 5 % of its height.
        ASSERT_TRUE(legendClip);
        EXPECT_GT(legendClip->y1, 595.28 - 0.05 * 595.28 - 16) << charts::testing::describe(*legendClip);
      }
    }
  }
  EXPECT_EQ(letterSizes["en"], letterSizes["zh-Hans"]);
}

// The frame a one-map page gives the map as it stands, unzoomed: its panel's
// extent as the layout file keeps it once zoomed by no step, in the project
// saved as `name`.
std::vector<double> pagesHomeFrame(const std::string& name) {
  const fs::path bundle = testFolder("home_frames") / (name + ".kestrow");
  fs::remove_all(bundle);
  EXPECT_EQ(send({{"op", "save_project_as"}, {"path", bundle.string()}})["saved"], true);
  oneMapPage("en");
  send({{"op", "layout_zoom"}, {"panel", 0}, {"steps", 0}});
  const nlohmann::json stored = readJSON(bundle / "layouts" / "layout1.json");
  fs::remove_all(bundle);
  // A page with nothing drawn keeps no extent: none is read from a member
  // the file lacks.
  std::vector<double> out;
  const auto panels = stored.find("panels");
  if (panels == stored.end() || !panels->is_array() || panels->empty()) return out;
  const auto extent = panels->front().find("extent");
  if (extent == panels->front().end() || !extent->is_array()) return out;
  for (const auto& v : *extent) {
    if (v.is_number()) out.push_back(v.get<double>());
  }
  return out;
}

// The rectangle a reply's "zoom" effect asks the host's map to show.
std::vector<double> zoomAsked(const Reply& reply) {
  std::vector<double> out;
  for (const Reply& e : reply["effects"]) {
    if (e.contains("zoom"))
      for (const Reply& v : e["zoom"]) out.push_back(v.get<double>());
  }
  return out;
}

// The trial's box from 176° E to 182° and its eight points, three past
// 180°, shown in degrees, in Web Mercator, in Robinson and in a Robinson
// centred on 180°: "Zoom to layer", and the map on the layer's add, frame
// each layer as a one-map page frames it alone, across the seam where the map carries it, on the part
// farther from the edge where no turn does, and whole where no seam parts
// it, never as a strip the width of the world.
TEST(KestrowLayoutWorldHostTest, ZoomToLayerFramesTheLayerAsThePageDoes) {
  std::vector<std::pair<const char*, const char*>> points;
  const std::vector<std::string> pointShapes{"POINT (176.5 -19.5)", "POINT (177 -18)",    "POINT (177.5 -16)",
                                             "POINT (178.5 -15.5)", "POINT (179.5 -17)",  "POINT (180.5 -18.5)",
                                             "POINT (181 -16.5)",   "POINT (181.5 -19)"};
  for (const std::string& shape : pointShapes) points.emplace_back("p", shape.c_str());
  const fs::path pts = storedIn("fj_pts_4326.gpkg", "fj_pts_4326", "EPSG:4326", wkbPoint, points);
  const fs::path box = storedIn("fj_box_4326.gpkg", "fj_box_4326", "EPSG:4326", wkbPolygon,
                                {{"box", "POLYGON ((176 -20,182 -20,182 -15,176 -15,176 -20))"}});
  int k = 0;
  for (const char* display : {"EPSG:4326", "EPSG:3857", "ESRI:54030", "+proj=robin +lon_0=180"}) {
    for (const fs::path& file : {pts, box}) {
      SCOPED_TRACE(std::string(display) + " " + file.filename().string());
      send({{"op", "new_project"}});
      send({{"op", "display_crs"}, {"crs", display}});
      const Reply added = send({{"op", "add_data"}, {"paths", Reply::array({file.string()})}});
      const Reply done = send({{"op", "add_done"}});
      const std::vector<double> imported = zoomAsked(added).empty() ? zoomAsked(done) : zoomAsked(added);
      const std::string id = layerID(added, file.stem().string());
      const Reply drawn = send({{"op", "layer_draw"}, {"layer", id}});
      double west = INFINITY, east = -INFINITY;
      for (const Reply& feature : drawn["features"]) {
        for (const Reply& part : feature) {
          for (std::size_t i = 0; i + 1 < part.size(); i += 2) {
            west = std::min(west, part[i].get<double>());
            east = std::max(east, part[i].get<double>());
          }
        }
      }
      ASSERT_LT(west, east) << drawn.dump().substr(0, 500);
      const std::vector<double> zoom = zoomAsked(send({{"op", "layer_zoom"}, {"layer", id}}));
      ASSERT_EQ(zoom.size(), 4u);
      // The layer is 6° wide on the Earth: where its drawn pieces lie at both
      // edges of the map, no zoom of a fifth of their span shows a strip of
      // the world between them.
      const bool parted = east - west > 180 * (std::string(display) == "EPSG:4326" ? 1 : 1e5);
      if (parted) {
        EXPECT_LT(zoom[2] - zoom[0], (east - west) / 5) << zoom[0] << " " << zoom[2];
      }
      // The map shows a layer just added as it zooms to it.
      EXPECT_EQ(imported, zoom);
      const std::vector<double> home = pagesHomeFrame("zoomed" + std::to_string(k++));
      ASSERT_EQ(home.size(), 4u);
      for (std::size_t i = 0; i < 4; ++i)
        EXPECT_NEAR(zoom[i], home[i], 1e-9 * std::max(1.0, std::fabs(home[i]))) << i;
    }
  }
}

// A box or points along its middle, in degrees from `west` (past 180° or
// short of −180° where it reaches across), shown in `display`.
struct ZoomCase {
  double west = 0, width = 0, south = 0, height = 0;
  std::string where;
  bool points = false;
  std::string display;
};

std::ostream& operator<<(std::ostream& out, const ZoomCase& c) {
  return out << c.display << (c.points ? " points " : " box ") << c.west << "+" << c.width << " × " << c.south << "+"
             << c.height << " " << c.where;
}

rc::Gen<ZoomCase> zoomCases() {
  return rc::gen::exec([] {
    ZoomCase c;
    const int tenths = *rc::gen::inRange(10, 401);
    c.width = tenths / 10.0;
    c.where = *rc::gen::element<std::string>("across", "near", "away");
    if (c.where == "across") {
      c.west = 180 - *rc::gen::inRange(5, tenths - 4) / 10.0;
      if (*rc::gen::arbitrary<bool>()) c.west -= 360;
    } else if (c.where == "near") {
      // Up to three degrees short of the seam, on either side.
      const double gap = *rc::gen::inRange(1, 31) / 10.0;
      c.west = *rc::gen::arbitrary<bool>() ? 180 - gap - c.width : -180 + gap;
    } else {
      c.west = *rc::gen::inRange(-1700, 1700 - tenths) / 10.0;
    }
    const int high = *rc::gen::inRange(5, 201);
    c.height = high / 10.0;
    c.south = *rc::gen::inRange(-600, 601 - high) / 10.0;
    c.points = *rc::gen::arbitrary<bool>();
    c.display = *rc::gen::element<std::string>("EPSG:4326", "EPSG:3857", "ESRI:54030", "ESRI:54009", "EPSG:8857",
                                               "EPSG:3832", "+proj=robin +lon_0=180", "+proj=moll +lon_0=150");
    return c;
  });
}

// "Zoom to layer" and the one-map page frame a layer alike, whatever the
// display system and wherever the layer lies against its seam: across it
// (carried whole by degrees and cylinders, parted by Robinson and kin),
// near it, or away from it.
KESTROW_PROPERTY(KestrowLayoutWorldProperty, ZoomToLayerFramesTheLayerAsThePageDoes, 12, ()) {
  static int made = 0;
  const ZoomCase c = *zoomCases();
  RC_TAG(c.display, c.where);
  const std::string name = "zoomcase" + std::to_string(++made);
  const fs::path file = testFolder("zoom_cases") / (name + ".geojson");
  const double east = c.west + c.width, north = c.south + c.height;
  const auto at = [](double lon, double lat) { return "[" + std::to_string(lon) + "," + std::to_string(lat) + "]"; };
  std::string features;
  if (c.points) {
    for (int k = 0; k <= 6; ++k) {
      features += std::string(k > 0 ? "," : "") + R"({"type":"Feature","properties":{},"geometry":{"type":"Point","coordinates":)" +
                  at(c.west + c.width * k / 6, c.south + c.height * k / 6) + "}}";
    }
  } else {
    features = R"({"type":"Feature","properties":{},"geometry":{"type":"Polygon","coordinates":[[)" + at(c.west, c.south) +
               "," + at(east, c.south) + "," + at(east, north) + "," + at(c.west, north) + "," + at(c.west, c.south) + "]]}}";
  }
  writeFile(file, R"({"type":"FeatureCollection","features":[)" + features + "]}");
  send({{"op", "new_project"}});
  send({{"op", "display_crs"}, {"crs", c.display}});
  const Reply added = send({{"op", "add_data"}, {"paths", Reply::array({file.string()})}});
  send({{"op", "add_done"}});
  const Reply zoomed = send({{"op", "layer_zoom"}, {"layer", layerID(added, name)}});
  const std::vector<double> zoom = zoomAsked(zoomed);
  const std::vector<double> home = pagesHomeFrame(name);
  fs::remove(file);
  // A layer the display has no place for is said to be, not zoomed to.
  if (zoom.empty()) {
    RC_ASSERT(!alerts(zoomed).empty());
    return;
  }
  RC_ASSERT(zoom.size() == 4u);
  RC_ASSERT(home.size() == 4u);
  for (std::size_t i = 0; i < 4; ++i) RC_ASSERT(std::fabs(zoom[i] - home[i]) <= 1e-9 * std::max(1.0, std::fabs(home[i])));
}

// A box touching 3832's edge at 68° W from beyond it, cut to nothing there
// (the shrunk case of the zoom property's seed 2029): the add says none of
// it is drawn, and "Zoom to layer" says so too rather than answer nothing,
// as it does for a layer kept wholly outside; the page keeps its frame.
TEST(KestrowLayoutWorldHostTest, ALayerCutToNothingAtItsDisplaysEdgeIsSaidAsOneOutsideIs) {
  const fs::path file = testFolder("cut_to_nothing") / "edge_box.geojson";
  writeFile(file, R"({"type":"FeatureCollection","features":[{"type":"Feature","properties":{},"geometry":)"
                  R"({"type":"Polygon","coordinates":[[[-68,-60],[-64.6,-60],[-64.6,-59.5],[-68,-59.5],[-68,-60]]]}}]})");
  for (const std::string language : {"en", "zh-Hans"}) {
    SCOPED_TRACE(language);
    const SessionLanguage session(language);
    send({{"op", "new_project"}});
    send({{"op", "display_crs"}, {"crs", "EPSG:3832"}});
    const Reply added = send({{"op", "add_data"}, {"paths", Reply::array({file.string()})}});
    const Reply done = send({{"op", "add_done"}});
    const std::string none = featuresAlert("edge_box", "none", 1, 1, language);
    const std::string told = added.dump() + done.dump();
    ASSERT_NE(told.find(none), std::string::npos) << told.substr(0, 2000);
    const Reply zoomed = send({{"op", "layer_zoom"}, {"layer", layerID(added, "edge_box")}});
    const std::vector<Reply> said = alerts(zoomed);
    ASSERT_EQ(said.size(), 1u) << zoomed["effects"].dump();
    EXPECT_EQ(said[0]["text"], none);
    EXPECT_TRUE(zoomAsked(zoomed).empty()) << zoomed["effects"].dump();
    // The page's frame stays a number a saved layout can hold (the helper
    // finds the page's menus by their English names).
    if (language == "en") {
      for (const double v : pagesHomeFrame("cut_to_nothing")) EXPECT_TRUE(std::isfinite(v)) << v;
    }
  }
}

// A file added to a new project on a map in degrees, then the map shown in
// `display`, in `language`: the add's reply and the change's.
std::pair<Reply, Reply> addedInDegreesThenShownIn(const fs::path& file, const std::string& display, const std::string& language) {
  send({{"op", "set_language"}, {"lang", language}});
  send({{"op", "new_project"}});
  send({{"op", "display_crs"}, {"crs", "EPSG:4326"}});
  Reply added = send({{"op", "add_data"}, {"paths", Reply::array({file.string()})}});
  Reply changed = send({{"op", "display_crs"}, {"crs", display}});
  return {std::move(added), std::move(changed)};
}

// Six points and a box near the equator, and a box from 50°N to 70°N, shown
// in the Arctic polar stereographic (EPSG:3413), whose area of use PROJ
// states as north of 60°N: the points and the first box are wholly beyond
// it, the second box reaches past its edge. The alert of the change and the
// page's legend word each count alike, "all 6 of its features" or "its one
// feature", never "6 of 6 features" or "1 of 1 features".
TEST(KestrowLayoutWorldHostTest, TheAlertAndTheLegendWordACountOfFeaturesAlike) {
  struct Case {
    std::string name, what;
    std::vector<std::string> geometries;
    std::size_t drawn;
  };
  const auto box = [](double west, double south, double east, double north) {
    return R"({"type":"Polygon","coordinates":[)" + worldBoxRing(west, south, east, north) + "]}";
  };
  std::vector<std::string> points;
  for (int i = 0; i < 6; ++i)
    points.push_back(R"({"type":"Point","coordinates":[)" + std::to_string(5 * i) + "," + std::to_string(i) + "]}");
  const std::vector<Case> cases = {
      {"pts_4326", "none", points, 0},
      {"box_4326", "none", {box(10, 0, 20, 10)}, 0},
      {"reach_4326", "cut", {box(10, 50, 20, 70)}, 1},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    std::string features;
    for (const std::string& g : c.geometries)
      features += (features.empty() ? "" : ",") + std::string(R"({"type":"Feature","properties":{},"geometry":)") + g + "}";
    const fs::path file = RunHost::shared().root / "in" / (c.name + ".geojson");
    fs::create_directories(file.parent_path());
    writeFile(file, R"({"type":"FeatureCollection","features":[)" + features + "]}");
    const std::size_t total = c.geometries.size();
    for (const std::string language : {"en", "zh-Hans"}) {
      SCOPED_TRACE(language);
      const auto [added, changed] = addedInDegreesThenShownIn(file, "EPSG:3413", language);
      const std::string effects = changed["effects"].dump();
      const std::string joined = joinedTexts(wholePage(), language);
      const auto unspaced = [&language](std::string t) {
        if (language != "en") std::erase(t, ' ');
        return t;
      };
      // The count in the same words in both, all of the features or the
      // only one, and never as a part of them.
      EXPECT_NE(effects.find(featuresCounted(total, total, false, language)), std::string::npos) << effects;
      EXPECT_NE(joined.find(unspaced(featuresCounted(total, total, true, language))), std::string::npos) << joined;
      const std::string n = std::to_string(total);
      for (const std::string& part : {n + " of " + n + " features", n + " 个要素中有 " + n + " 个"}) {
        EXPECT_EQ(effects.find(part), std::string::npos) << effects;
        EXPECT_EQ(joined.find(unspaced(part)), std::string::npos) << joined;
      }
      EXPECT_NE(effects.find(featuresAlert(c.name, c.what, total, total, language)), std::string::npos) << effects;
      EXPECT_NE(joined.find(unspaced(featuresNote(c.what == "none" ? "outside" : c.what, total, total, language))),
                std::string::npos)
          << joined;
      // `layer_draw` bears the counts out.
      const Reply drawn = send({{"op", "layer_draw"}, {"layer", layerID(added, c.name)}});
      ASSERT_EQ(drawn["features"].size(), total) << drawn.dump().substr(0, 500);
      std::size_t shown = 0;
      for (const Reply& feature : drawn["features"]) shown += feature.empty() ? 0 : 1;
      EXPECT_EQ(shown, c.drawn) << drawn.dump().substr(0, 500);
    }
  }
  send({{"op", "set_language"}, {"lang", "en"}});
}

// The trial's world of seven areas on the Pacific Mercator (EPSG:3832),
// whose area of use PROJ states as 98.69°E eastwards to 68°W and 60°S to
// 66.67°N (projinfo): the map draws what lies within it, leaves out the
// three areas wholly beyond it (Equatoria among them, though the projection
// itself would show it well) and cuts Russland at 98.69°E and 66.67°N. The
// alert of the change and the page's legend say both, in counts
// `layer_draw`'s features bear out.
TEST(KestrowLayoutWorldHostTest, AMapOfPartOfTheEarthSaysWhatItLeavesOutAndWhatItCuts) {
  struct Area {
    std::string name;
    double west, south, east, north;
    enum class Drawn { whole, cut, not_at_all } drawn;
  };
  using D = Area::Drawn;
  const std::vector<Area> world{
      {"Equatoria", -10, -5, 20, 5, D::not_at_all}, {"Atlantis", -40, 0, -20, 10, D::not_at_all},
      {"Indica", 60, 10, 90, 30, D::not_at_all},    {"Russland", 30, 50, 180, 70, D::cut},
      {"Unsplit", 170, 50, 190, 60, D::whole},      {"Fiji", 177, -18, 183, -16, D::whole},
      {"Pacifica", -150, -20, -120, 0, D::whole},
  };
  std::string features;
  for (const Area& a : world) {
    if (!features.empty()) features += ",";
    features += R"({"type":"Feature","properties":{"name":")" + a.name +
                R"("},"geometry":{"type":"Polygon","coordinates":[)" + worldBoxRing(a.west, a.south, a.east, a.north) +
                "]}}";
  }
  const fs::path file = RunHost::shared().root / "in" / "world7.geojson";
  fs::create_directories(file.parent_path());
  writeFile(file, R"({"type":"FeatureCollection","features":[)" + features + "]}");
  // Where PROJ places a position in the display, as cs2cs does.
  PJ_CONTEXT* context = proj_context_create();
  PJ* raw = proj_create_crs_to_crs(context, "EPSG:4326", "EPSG:3832", nullptr);
  PJ* to = proj_normalize_for_visualization(context, raw);
  const auto placed = [&](double lon, double lat) {
    const PJ_COORD xy = proj_trans(to, PJ_FWD, proj_coord(lon, lat, 0, 0));
    return std::array<double, 2>{xy.xy.x, xy.xy.y};
  };
  for (const std::string language : {"en", "zh-Hans"}) {
    SCOPED_TRACE(language);
    const auto [added, changed] = addedInDegreesThenShownIn(file, "EPSG:3832", language);
    const Reply drawn = send({{"op", "layer_draw"}, {"layer", layerID(added, "world7")}});
    ASSERT_EQ(drawn["features"].size(), world.size()) << drawn.dump().substr(0, 500);
    std::size_t notDrawn = 0, cut = 0;
    for (std::size_t i = 0; i < world.size(); ++i) {
      const Area& a = world[i];
      SCOPED_TRACE(a.name);
      double x0 = INFINITY, y0 = INFINITY, x1 = -INFINITY, y1 = -INFINITY;
      // Each part a flat list, x and y by turns.
      for (const Reply& part : drawn["features"][i]) {
        for (std::size_t k = 0; k + 1 < part.size(); k += 2) {
          x0 = std::min(x0, part[k].get<double>());
          x1 = std::max(x1, part[k].get<double>());
          y0 = std::min(y0, part[k + 1].get<double>());
          y1 = std::max(y1, part[k + 1].get<double>());
        }
      }
      if (drawn["features"][i].empty()) {
        ++notDrawn;
        EXPECT_EQ(a.drawn, D::not_at_all);
        continue;
      }
      const auto [west, south] = placed(a.west, a.south);
      const auto [east, north] = placed(a.east, a.north);
      const bool whole = std::fabs(x0 - west) < 1 && std::fabs(x1 - east) < 1 && std::fabs(y0 - south) < 1 &&
                         std::fabs(y1 - north) < 1;
      cut += !whole;
      EXPECT_EQ(a.drawn, whole ? D::whole : D::cut) << x0 << " " << y0 << " " << x1 << " " << y1;
      if (a.drawn == D::cut) {
        EXPECT_NEAR(x0, placed(98.69, 60)[0], 1);
        EXPECT_NEAR(y1, placed(150, 66.67)[1], 1);
      }
    }
    ASSERT_EQ(notDrawn, 3u);
    ASSERT_EQ(cut, 1u);
    const std::string told =
        featuresAlert("world7", "outside", notDrawn, world.size(), language) +
        (language == "en" ? " " : "") +
        wording("morvex.importer.one_more_drawn_cut.2182c7", {{"n", std::to_string(cut)}}, language);
    EXPECT_NE(changed["effects"].dump().find(told), std::string::npos) << changed["effects"].dump();
    const std::string joined = joinedTexts(wholePage(), language);
    for (const std::string& said :
         {featuresNote("outside", notDrawn, world.size(), language), featuresNote("cut", 1, world.size(), language)}) {
      std::string unspaced = said;
      if (language != "en") std::erase(unspaced, ' ');
      EXPECT_NE(joined.find(unspaced), std::string::npos) << joined;
    }
  }
  proj_destroy(to);
  proj_destroy(raw);
  proj_context_destroy(context);
  send({{"op", "set_language"}, {"lang", "en"}});
}

// A multipoint is not cut at the edge of a system's area: its points beyond
// it are left out and the rest drawn. On the Pacific Mercator (EPSG:3832,
// 98.69°E eastwards to 68°W, 60°S to 66.67°N by projinfo) a feature of
// three points keeps two, one of two keeps none; the alert and the page's
// legend say so in those counts, alone or after the features left out, in
// the singular and the plural, never that a feature is drawn cut.
TEST(KestrowLayoutWorldHostTest, AMultipointPartlyOutsideTheAreaIsSaidToLoseItsPointsThereNotToBeCut) {
  struct Spots {
    std::string name, geometry;
    std::size_t drawn, stored;
  };
  const Spots inside{"Inside", R"({"type":"MultiPoint","coordinates":[[150,0],[160,10]]})", 2, 2};
  const Spots partly{"Partly", R"({"type":"MultiPoint","coordinates":[[150,0],[0,0],[170,20]]})", 2, 3};
  const Spots partlyToo{"PartlyToo", R"({"type":"MultiPoint","coordinates":[[20,40],[-150,10]]})", 1, 2};
  const Spots outside{"Outside", R"({"type":"MultiPoint","coordinates":[[0,0],[10,5]]})", 0, 2};
  const Spots lone{"Lone", R"({"type":"MultiPoint","coordinates":[[-150,10]]})", 1, 1};
  struct Case {
    std::string name;
    std::vector<Spots> spots;
  };
  const std::vector<Case> cases{{"multi4", {inside, partly, outside, lone}},
                                {"multi2", {inside, partly}},
                                {"multi3", {partly, partlyToo, outside}},
                                {"multi5", {partly, partlyToo, outside, outside, lone}}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    std::string features;
    std::size_t off = 0, cut = 0;
    for (const Spots& s : c.spots) {
      if (!features.empty()) features += ",";
      features += R"({"type":"Feature","properties":{"name":")" + s.name + R"("},"geometry":)" + s.geometry + "}";
      off += s.drawn == 0 ? 1 : 0;
      cut += s.drawn > 0 && s.drawn < s.stored ? 1 : 0;
    }
    const fs::path file = RunHost::shared().root / "in" / (c.name + ".geojson");
    fs::create_directories(file.parent_path());
    writeFile(file, R"({"type":"FeatureCollection","features":[)" + features + "]}");
    const std::string total = std::to_string(c.spots.size());
    const std::vector<std::pair<std::string, std::string>> counted2{
        {"name", c.name}, {"total", total}, {"n", std::to_string(cut)}};
    for (const std::string language : {"en", "zh-Hans"}) {
      SCOPED_TRACE(language);
      const auto [added, changed] = addedInDegreesThenShownIn(file, "EPSG:3832", language);
      const std::string effects = changed["effects"].dump();
      const std::string partlyText =
          off == 0 ? featuresAlert(c.name, "points", cut, c.spots.size(), language)
                   : featuresAlert(c.name, "outside", off, c.spots.size(), language) +
                         (language == "en" ? " " : "") +
                         wording(cut == 1 ? "morvex.importer.one_more_some_points_outside.e47323"
                                          : "morvex.importer.more_some_points_outside.208470",
                                 counted2, language);
      EXPECT_NE(effects.find(partlyText), std::string::npos) << effects;
      for (const char* key : {"morvex.importer.one_more_drawn_cut.2182c7", "morvex.importer.more_drawn_cut.94f359"}) {
        EXPECT_EQ(effects.find(wording(key, counted2, language)), std::string::npos) << effects;
      }
      const Reply drawn = send({{"op", "layer_draw"}, {"layer", layerID(added, c.name)}});
      ASSERT_EQ(drawn["features"].size(), c.spots.size()) << drawn.dump().substr(0, 500);
      for (std::size_t i = 0; i < c.spots.size(); ++i) {
        std::size_t points = 0;
        for (const Reply& part : drawn["features"][i]) points += part.size() / 2;
        EXPECT_EQ(points, c.spots[i].drawn) << c.spots[i].name;
      }
      const std::string joined = joinedTexts(wholePage(), language);
      const auto unspaced = [&language](std::string t) {
        if (language != "en") std::erase(t, ' ');
        return t;
      };
      std::vector<std::string> said{featuresNote("points", cut, c.spots.size(), language)};
      if (off > 0) said.push_back(featuresNote("outside", off, c.spots.size(), language));
      for (const std::string& line : said) EXPECT_NE(joined.find(unspaced(line)), std::string::npos) << joined;
      EXPECT_EQ(joined.find(unspaced(featuresNote("cut", cut, c.spots.size(), language))), std::string::npos) << joined;
    }
  }
  send({{"op", "set_language"}, {"lang", "en"}});
}

// A world of six areas under Robinson: its page's legend held nothing, as
// though the system's cut dropped the layer. A layer in classes keeps its
// heading and a row for each class a drawn feature takes in every display
// system, a world plane named by its ESRI code as much as an EPSG one; what
// the map leaves out or cuts is said beside it where it does. A layer in a
// single colour is on the legend only for such a note (the layer list gives
// its swatch), so its heading comes and goes with the notes alone.
TEST(KestrowLayoutWorldHostTest, EveryDisplaySystemsPageListsTheClassesItDraws) {
  struct Area {
    std::string name, kind;
    double west, south, east, north;
  };
  const std::vector<Area> world{{"Across", "beta", 170, -20, 190, -10}, {"Middle", "alpha", -10, 0, 10, 10},
                                {"Asia", "beta", 100, 30, 120, 50},     {"Prairie", "alpha", -100, 30, -80, 40},
                                {"Arctic", "beta", 0, 70, 20, 88},      {"Antarctic", "alpha", -60, -89, -40, -70}};
  std::string features;
  for (const Area& a : world) {
    if (!features.empty()) features += ",";
    features += R"({"type":"Feature","properties":{"name":")" + a.name + R"(","kind":")" + a.kind +
                R"("},"geometry":{"type":"Polygon","coordinates":[)" + worldBoxRing(a.west, a.south, a.east, a.north) +
                "]}}";
  }
  const fs::path file = RunHost::shared().root / "in" / "world6.geojson";
  fs::create_directories(file.parent_path());
  writeFile(file, R"({"type":"FeatureCollection","features":[)" + features + "]}");
  struct Case {
    std::string display;
    bool noted;  // whether the map leaves out or cuts a feature
  };
  for (const std::string language : {"en", "zh-Hans"}) {
    SCOPED_TRACE(language);
    send({{"op", "set_language"}, {"lang", language}});
    for (const Case& c : std::vector<Case>{
             {"EPSG:4326", false}, {"EPSG:3857", true}, {"ESRI:54030", false}, {"ESRI:54009", false}, {"EPSG:3832", true}}) {
      SCOPED_TRACE(c.display);
      for (const bool classes : {true, false}) {
        SCOPED_TRACE(classes ? "in classes" : "in one colour");
        send({{"op", "new_project"}});
        send({{"op", "display_crs"}, {"crs", "EPSG:4326"}});
        const Reply added = send({{"op", "add_data"}, {"paths", Reply::array({file.string()})}});
        if (classes) inCategories(added, "kind", language);
        send({{"op", "display_crs"}, {"crs", c.display}});
        const Reply drawn = send({{"op", "layer_draw"}, {"layer", layerID(added, "world6")}});
        ASSERT_EQ(drawn["features"].size(), world.size()) << drawn.dump().substr(0, 500);
        std::set<std::string> kindsDrawn;
        for (std::size_t i = 0; i < world.size(); ++i)
          if (!drawn["features"][i].empty()) kindsDrawn.insert(world[i].kind);
        ASSERT_FALSE(kindsDrawn.empty());
        const std::string svg = exportedOnePage(language, "world6.svg");
        ASSERT_FALSE(svg.empty());
        const std::vector<std::string> texts = pageTexts(svg);
        const auto drawnText = [&](const std::string& t) { return std::find(texts.begin(), texts.end(), t) != texts.end(); };
        const std::string all = nlohmann::json(texts).dump();
        if (classes) {
          EXPECT_TRUE(drawnText("kind")) << all;
          for (const std::string kind : {"alpha", "beta"}) EXPECT_EQ(drawnText(kind), kindsDrawn.contains(kind)) << kind << all;
        } else {
          EXPECT_EQ(drawnText("world6"), c.noted) << all;
        }
        const std::vector<std::string> problems = charts::testing::inkProblems(svg, 1);
        EXPECT_TRUE(problems.empty()) << nlohmann::json(problems).dump();
      }
    }
  }
  send({{"op", "set_language"}, {"lang", "en"}});
}

// Points are left out beyond a system's Earth as lines and areas are: 50
// points from 20.5°N to 69.5°N, one a degree, in three classes, counted
// against the areas of use PROJ states (projinfo: EPSG:3031 south of 60°S,
// EPSG:3413 north of 60°N, EPSG:32633 12°E to 18°E from the equator to
// 84°N, a zone drawn 3° beyond it on every side, as a zone is used). The
// page draws only those inside, says how many lie outside and lists only
// the classes drawn, as the map's own legend does.
TEST(KestrowLayoutWorldHostTest, PointsBeyondTheSystemsEarthAreCountedAndTheirClassesLeftOut) {
  struct Spot {
    double lon, lat;
    std::string cls;
  };
  std::vector<Spot> spots;
  std::string features;
  const std::array<std::string, 3> names{"alpha", "beta", "gamma"};
  for (int k = 0; k < 50; ++k) {
    std::array<char, 32> lon{}, lat{};
    std::snprintf(lon.data(), lon.size(), "%.1f", -170.5 + 6.9 * k);
    std::snprintf(lat.data(), lat.size(), "%.1f", 20.5 + k);
    const Spot s{std::stod(lon.data()), std::stod(lat.data()), names[static_cast<std::size_t>(k % 3)]};
    spots.push_back(s);
    if (!features.empty()) features += ",";
    features += R"({"type":"Feature","properties":{"k":")" + s.cls + R"("},"geometry":{"type":"Point","coordinates":[)" +
                lon.data() + "," + lat.data() + "]}}";
  }
  struct Area {
    std::string crs;
    double west, south, east, north;
    Reply view;
  };
  const std::vector<Area> areas{
      {"EPSG:3031", -180, -90, 180, -60, {{"cx", 0}, {"cy", 0}, {"upp", 12000}, {"width", 800}, {"height", 600}}},
      {"EPSG:3413", -180, 60, 180, 90, {{"cx", 0}, {"cy", 0}, {"upp", 12000}, {"width", 800}, {"height", 600}}},
      {"EPSG:32633", 12 - 3, 0 - 3, 18 + 3, 84 + 3, {{"cx", 500000}, {"cy", 5000000}, {"upp", 12000}, {"width", 800}, {"height", 600}}},
  };
  const fs::path file = RunHost::shared().root / "in" / "npts.geojson";
  fs::create_directories(file.parent_path());
  writeFile(file, R"({"type":"FeatureCollection","features":[)" + features + "]}");
  for (const Area& area : areas) {
    std::size_t outside = 0;
    std::set<std::string> drawn;
    for (const Spot& s : spots) {
      if (s.lon > area.west && s.lon < area.east && s.lat > area.south && s.lat < area.north) drawn.insert(s.cls);
      else ++outside;
    }
    ASSERT_GT(outside, 0u) << area.crs;
    for (const std::string language : {"en", "zh-Hans"}) {
      SCOPED_TRACE(area.crs + " " + language);
      send({{"op", "set_language"}, {"lang", language}});
      send({{"op", "new_project"}});
      send({{"op", "display_crs"}, {"crs", "EPSG:4326"}});
      inCategories(send({{"op", "add_data"}, {"paths", Reply::array({file.string()})}}), "k", language);
      send({{"op", "display_crs"}, {"crs", area.crs}});
      const std::string said =
          featuresNote("outside", outside, spots.size(), language);
      const std::string unsaid = language == "en" ? said : [s = said]() mutable {
        std::erase(s, ' ');
        return s;
      }();
      const std::string svg = wholePage();
      ASSERT_FALSE(svg.empty());
      const std::string legend = send({{"op", "state"}, {"view", area.view}}).value("legend", "");
      for (const auto& [where, drawing] : {std::pair{"page", svg}, std::pair{"map", legend}}) {
        SCOPED_TRACE(where);
        const std::string joined = joinedTexts(drawing, language);
        EXPECT_NE(joined.find(unsaid), std::string::npos) << joined;
        for (const std::string& name : names)
          EXPECT_EQ(joined.find(name) != std::string::npos, drawn.contains(name)) << name << ": " << joined;
      }
      // A drawn point is a mark of the map; none stands for a point beyond it.
      const charts::testing::InkReader reader(svg);
      ASSERT_TRUE(reader.ok()) << reader.message();
      EXPECT_LE(reader.document().select_nodes("//circle").size(), spots.size() - outside + drawn.size());
      const std::vector<std::string> problems = charts::testing::inkProblems(svg, 1);
      EXPECT_TRUE(problems.empty()) << nlohmann::json(problems).dump();
    }
  }
}

// The map's filled shapes on a page, largest first.
std::vector<std::pair<std::string, charts::testing::InkBox>> filledShapes(const std::string& svg) {
  const charts::testing::InkReader reader(svg);
  EXPECT_TRUE(reader.ok()) << reader.message();
  std::vector<std::pair<std::string, charts::testing::InkBox>> out;
  for (const auto& x : reader.document().select_nodes("//path[starts-with(@fill, '#')]")) {
    const std::string d = x.node().attribute("d").value();
    // Not the north arrow's few points.
    if (std::count(d.begin(), d.end(), 'L') < 8) continue;
    out.emplace_back(d, reader.ink(x.node()));
  }
  std::sort(out.begin(), out.end(), [](const auto& a, const auto& b) {
    return (a.second.x1 - a.second.x0) * (a.second.y1 - a.second.y0) > (b.second.x1 - b.second.x0) * (b.second.y1 - b.second.y0);
  });
  return out;
}

// A globe of 30° tiles in longitude and latitude with its graticule, as
// laid out and zoomed out on the page: however far the frame reaches past
// the poles and ±180°, every graticule line and label lies on the Earth
// the tiles cover, and no label names a longitude or latitude beyond it.
TEST(KestrowLayoutWorldHostTest, TheGraticuleStaysOnTheEarthTheMapShows) {
  send({{"op", "new_project"}});
  send({{"op", "display_crs"}, {"crs", "EPSG:4326"}});
  std::string features;
  for (double west = -180; west < 180; west += 30) {
    for (double south = -90; south < 90; south += 30) {
      if (!features.empty()) features += ",";
      features += R"({"type":"Feature","properties":{},"geometry":{"type":"Polygon","coordinates":[)" +
                  worldBoxRing(west, south, west + 30, south + 30) + "]}}";
    }
  }
  const fs::path world = RunHost::shared().root / "in" / "globe.geojson";
  fs::create_directories(world.parent_path());
  writeFile(world, R"({"type":"FeatureCollection","features":[)" + features + "]}");
  send({{"op", "add_data"}, {"paths", Reply::array({world.string()})}});
  tickGraticule();
  for (const int steps : {0, -3, -3}) {
    SCOPED_TRACE(steps);
    if (steps != 0) send({{"op", "layout_zoom"}, {"panel", 0}, {"steps", steps}});
    const std::string svg = wholePage();
    ASSERT_FALSE(svg.empty());
    charts::testing::InkBox earth;
    for (const auto& shape : filledShapes(svg)) earth.add(shape.second);
    ASSERT_FALSE(earth.empty());
    const charts::testing::InkReader reader(svg);
    ASSERT_TRUE(reader.ok()) << reader.message();
    std::size_t lines = 0;
    for (const auto& x : reader.document().select_nodes("//path[@stroke='#BDBDBD']")) {
      ++lines;
      // A straight line's ends, as its path gives them (librsvg's box of a
      // hairline stroke reaches back to the origin).
      double x0 = 0, y0 = 0, x1 = 0, y1 = 0;
      ASSERT_EQ(std::sscanf(x.node().attribute("d").value(), "M%lf %lfL%lf %lf", &x0, &y0, &x1, &y1), 4)
          << x.node().attribute("d").value();
      const charts::testing::InkBox ink{std::min(x0, x1), std::min(y0, y1), std::max(x0, x1), std::max(y0, y1)};
      EXPECT_TRUE(ink.within(earth, 0.5)) << charts::testing::describe(ink) << " beyond the Earth's "
                                          << charts::testing::describe(earth);
    }
    EXPECT_GE(lines, 4u);
    for (const auto& t : charts::testing::drawnTexts(reader)) {
      const std::size_t degree = t.text.find("\xC2\xB0");
      if (degree == std::string::npos) continue;
      const double value = std::strtod(t.text.substr(0, degree).c_str(), nullptr);
      const std::string side = t.text.substr(degree + 2);
      EXPECT_LE(value, side == "N" || side == "S" ? 90 : 180) << t.text;
      EXPECT_TRUE(t.ink.within(earth, 0.5)) << t.text << " " << charts::testing::describe(t.ink) << " beyond the Earth's "
                                            << charts::testing::describe(earth);
    }
  }
}

// `count` square wards of `step` degrees, `columns` a row from (west,
// north), drawn in categories with a graticule in the 2 × 2 template on a
// page of `w` × `h` mm at `size` pt, panel a zoomed in `steps` steps: the
// page it draws.
std::string wardsPage(int columns, int count, double west, double north, double step, const char* w, const char* h,
                      const char* size, int steps) {
  send({{"op", "new_project"}});
  send({{"op", "display_crs"}, {"crs", "EPSG:4326"}});
  std::string features;
  for (int i = 0; i < count; ++i) {
    const double x = west + step * (i % columns), y = north - step * (i / columns);
    if (!features.empty()) features += ",";
    features += R"({"type":"Feature","properties":{"ward":"Ward )" + std::to_string(i + 1) +
                R"("},"geometry":{"type":"Polygon","coordinates":[)" + worldBoxRing(x, y - step, x + step, y) + "]}}";
  }
  const fs::path wards = RunHost::shared().root / "in" / ("wards" + std::to_string(count) + "x" + std::to_string(columns) + ".geojson");
  fs::create_directories(wards.parent_path());
  writeFile(wards, R"({"type":"FeatureCollection","features":[)" + features + "]}");
  inCategories(send({{"op", "add_data"}, {"paths", Reply::array({wards.string()})}}), "ward");
  tickGraticule();
  act(action(control(layoutPage(), "morvex.layoutpage.template.78398a")), 2);
  Reply s = pageSized(w, h);
  act(control(s, "morvex.layoutpage.font_size.bfdc2b")->at("items")[0].value("action", ""), size);
  s = send({{"op", "layout_zoom"}, {"panel", 0}, {"steps", steps}});
  return s["layout"].value("svg", "");
}

// 250 wards of 1.5° on a 140 × 100 mm page in the 2 × 2 template at 12 pt
// with a graticule, panel a zoomed in six steps: the page it draws. A block
// about as wide as tall on paper (18 by 14 wards near 35° N), so the panels
// stay about square.
std::string zoomedWardsPage() { return wardsPage(18, 250, 95, 45, 1.5, "140", "100", "12", 6); }

// The whole page as the host draws it in `language` (the session back in
// English after), kept as `name`.svg where KESTROW_KEEP_PAGES names a folder.
std::string wholePageIn(const std::string& language, const std::string& name) {
  send({{"op", "set_language"}, {"lang", language}});
  const std::string svg = wholePage();
  send({{"op", "set_language"}, {"lang", "en"}});
  if (const char* keep = std::getenv("KESTROW_KEEP_PAGES")) std::ofstream(fs::path(keep) / (name + ".svg")) << svg;
  return svg;
}

// The rectangles of the page's clips, in order: its panels' frames first.
std::vector<charts::testing::InkBox> clipFrames(const charts::testing::InkReader& reader) {
  std::vector<charts::testing::InkBox> frames;
  for (const auto& x : reader.document().select_nodes("//clipPath/rect")) {
    const pugi::xml_node r = x.node();
    const double fx = r.attribute("x").as_double(), fy = r.attribute("y").as_double();
    frames.push_back({fx, fy, fx + r.attribute("width").as_double(), fy + r.attribute("height").as_double()});
  }
  return frames;
}

// The reader's page: 250 wards of 1.5°, 25 a row, on a 140 × 100 mm page of
// four panels at 12 pt with a graticule, panel a zoomed in six steps. The
// legend's two columns widened the strip beside the maps to 0.6 of the page
// and left panels of 67 × 34 points, panel a with no parallel. In both
// languages the legend gives the maps no more than a quarter of the width
// they have beside its one column: each panel is at least a hundred points
// wide, panel a draws a parallel, and the legend's rows read apart and say
// how many more there are.
TEST(KestrowLayoutWorldHostTest, AWideLegendLeavesTheMapsBesideItReadable) {
  ASSERT_FALSE(wardsPage(25, 250, 95, 45, 1.5, "140", "100", "12", 6).empty());
  for (const std::string language : {"en", "zh-Hans"}) {
    SCOPED_TRACE(language);
    const charts::testing::InkReader reader(wholePageIn(language, "wide_legend_" + language));
    ASSERT_TRUE(reader.ok()) << reader.message();
    const std::vector<charts::testing::InkBox> frames = clipFrames(reader);
    ASSERT_GE(frames.size(), 4u);
    for (std::size_t p = 0; p < 4; ++p)
      EXPECT_GE(frames[p].x1 - frames[p].x0, 100) << "panel " << p << " " << charts::testing::describe(frames[p]);
    std::size_t parallels = 0;
    for (const auto& x : reader.document().select_nodes("//path[@stroke='#BDBDBD']")) {
      double x0 = 0, y0 = 0, x1 = 0, y1 = 0;
      if (std::sscanf(x.node().attribute("d").value(), "M%lf %lfL%lf %lf", &x0, &y0, &x1, &y1) != 4) continue;
      const auto& a = frames[0];
      if (std::fabs(y0 - y1) < 0.01 && y0 > a.y0 && y0 < a.y1 && std::min(x0, x1) >= a.x0 - 0.1 && std::max(x0, x1) <= a.x1 + 0.1)
        ++parallels;
    }
    EXPECT_GE(parallels, 1u) << "panel a draws no parallel";
    std::set<std::string> rows;
    bool more = false;
    for (const auto& t : charts::testing::drawnTexts(reader)) {
      more = more || t.text.starts_with(language == "en" ? "\xE2\x80\xA6 and " : "\xE2\x80\xA6\xE2\x80\xA6\xE5\x8F\xA6\xE6\x9C\x89");
      if (!t.text.starts_with("Ward")) continue;
      EXPECT_TRUE(rows.insert(t.text).second) << "two rows read \"" << t.text << "\"";
    }
    EXPECT_GE(rows.size(), 4u);
    EXPECT_TRUE(more) << "the legend does not say how many rows it leaves out";
  }
}

// 240 wards of 1° from 70° E 52° N, 30 a row, on A4 in the 2 × 2 template at
// 18 pt with a graticule, panel a zoomed far in (sixteen steps), as a
// reader drew them: panel a's own bar ("200 km" in 18 pt over a panel 59
// points high) stood over most of its map. A panel's bar keeps to the lower half of its
// panel, inside it and clear of its letter and graticule labels, or is left
// out and the page says so, in both languages.
TEST(KestrowLayoutWorldHostTest, AZoomedPanelsBarKeepsToItsCornerOrIsSaidLeftOut) {
  ASSERT_FALSE(wardsPage(30, 240, 70, 52, 1, "297", "210", "18", 16).empty());
  for (const std::string language : {"en", "zh-Hans"}) {
    SCOPED_TRACE(language);
    const charts::testing::InkReader reader(wholePageIn(language, "zoomed_bar_" + language));
    ASSERT_TRUE(reader.ok()) << reader.message();
    const pugi::xml_node clip = reader.document().select_node("//clipPath/rect").node();
    const charts::testing::InkBox a{clip.attribute("x").as_double(), clip.attribute("y").as_double(),
                                    clip.attribute("x").as_double() + clip.attribute("width").as_double(),
                                    clip.attribute("y").as_double() + clip.attribute("height").as_double()};
    std::size_t bars = 0;
    const auto texts = charts::testing::drawnTexts(reader);
    for (const auto& t : texts) {
      if (!isBarLabel(t.text)) continue;
      if (!t.ink.overlaps(a, 0)) continue;
      ++bars;
      EXPECT_GE(t.ink.y0, (a.y0 + a.y1) / 2 - 0.5) << "\"" << t.text << "\" " << charts::testing::describe(t.ink)
                                                   << " stands over panel a " << charts::testing::describe(a);
      EXPECT_TRUE(t.ink.within(a, 0.5)) << t.text;
      for (const auto& o : texts) {
        if (&o == &t) continue;
        EXPECT_FALSE(o.ink.overlaps(t.ink, 0.5)) << t.text << " meets " << o.text;
      }
    }
    if (bars == 0) {
      EXPECT_TRUE(saidIn(language, wording("morvex.layoutpage.scale_bar_left_out.5b7d3e", {}, language))) << "panel a's bar is left out unsaid";
    }
  }
}

// 250 wards of 1.5° cells from 95°E 45°N, as a reader's continental layer
// held them (in a block about as wide as tall on paper, so that the panels,
// which take the block's shape, are about square), on a 140 × 100 mm page
// of four panels at 12 pt, the first zoomed in six steps: that panel draws
// its parallels and says nothing of leaving them out, its parallel's label
// taking the right edge where the letter and the meridian's label hold the
// left.
TEST(KestrowLayoutWorldHostTest, AZoomedPanelDrawsTheParallelsItsOwnLinesHaveRoomFor) {
  const std::string svg = zoomedWardsPage();
  ASSERT_FALSE(svg.empty());
  if (const char* keep = std::getenv("KESTROW_KEEP_PAGES")) std::ofstream(fs::path(keep) / "zoomed.svg") << svg;
  // Panel a's frame is the first clip of the page.
  double fx = 0, fy = 0, fw = 0, fh = 0;
  const std::size_t clip = svg.find("<clipPath");
  ASSERT_NE(clip, std::string::npos);
  ASSERT_EQ(std::sscanf(svg.c_str() + svg.find("<rect", clip), R"(<rect x="%lf" y="%lf" width="%lf" height="%lf")", &fx, &fy,
                        &fw, &fh),
            4);
  const charts::testing::InkReader reader(svg);
  ASSERT_TRUE(reader.ok()) << reader.message();
  std::size_t parallels = 0, meridians = 0;
  for (const auto& x : reader.document().select_nodes("//path[@stroke='#BDBDBD']")) {
    double x0 = 0, y0 = 0, x1 = 0, y1 = 0;
    ASSERT_EQ(std::sscanf(x.node().attribute("d").value(), "M%lf %lfL%lf %lf", &x0, &y0, &x1, &y1), 4);
    if (std::min(x0, x1) < fx - 0.1 || std::max(x0, x1) > fx + fw + 0.1 || std::min(y0, y1) < fy - 0.1 || std::max(y0, y1) > fy + fh + 0.1)
      continue;
    ++(std::fabs(y0 - y1) < 0.01 ? parallels : meridians);
  }
  EXPECT_GE(parallels, 1u) << "panel a draws no parallel";
  EXPECT_GE(meridians, 1u);
  for (const std::string language : {"en", "zh-Hans"}) {
    EXPECT_FALSE(saidIn(language, wording("morvex.layoutpage.panel_parallels_left_out.f2a93c", {{"panel", "a"}}, language)))
        << language;
  }
}

// The same page: where the letter holds the top left corner of a panel and
// a parallel's label has no clear side at the left edge, it stands at the
// right edge, ending where its line does, rather than being dropped. Each
// panel draws its parallels, each with its label inside the panel.
TEST(KestrowLayoutWorldHostTest, AParallelWithNoClearSideAtTheLeftEdgeIsLabelledAtTheRight) {
  const std::string svg = zoomedWardsPage();
  ASSERT_FALSE(svg.empty());
  const charts::testing::InkReader reader(svg);
  ASSERT_TRUE(reader.ok()) << reader.message();
  const std::vector<charts::testing::InkBox> frames = clipFrames(reader);
  ASSERT_GE(frames.size(), 4u);
  std::vector<std::set<std::string>> labels(4);
  for (const auto& t : charts::testing::drawnTexts(reader)) {
    if (!t.text.ends_with("\xC2\xB0N")) continue;
    for (std::size_t p = 0; p < 4; ++p) {
      if (t.ink.overlaps(frames[p], 0)) {
        EXPECT_TRUE(t.ink.within(frames[p], 0.6)) << t.text << " runs out of panel " << p;
        labels[p].insert(t.text);
      }
    }
  }
  // Panels b to d show the whole block, 24° N to 45° N, at a 5° step in the
  // width the legend leaves them.
  for (std::size_t p = 1; p < 4; ++p)
    EXPECT_EQ(labels[p], (std::set<std::string>{"30\xC2\xB0N", "35\xC2\xB0N", "40\xC2\xB0N", "45\xC2\xB0N"}))
        << "panel " << static_cast<char>('a' + p);
  EXPECT_EQ(labels[0], (std::set<std::string>{"30\xC2\xB0N", "35\xC2\xB0N", "40\xC2\xB0N"})) << "panel a";
}

// Categorical grids as readers drew them on the layout page, in both
// languages: 6 × 4 points in 4 classes, and 40 × 30 and 80 × 55 points in
// 12 classes of Paired (whose palest class is near white): every pixel
// librsvg paints over its cells is one of the classes' colours (the
// legend's swatches) or the white page. Stretched as one small picture the
// grid was smoothed into colours of no class; in 12 classes a grey line went
// round every cell (a lattice over the whole grid), where a pale cell needs
// one only where it meets the page, at the grid's edge.
TEST(KestrowLayoutGridHostTest, ACategoricalGridIsDrawnInItsClassesColoursOnly) {
  struct Grid {
    int cols, rows, classes;
    const char* crs;
    double x0, y0, step;
  };
  for (const Grid& g : {Grid{6, 4, 4, "EPSG:28992", 180000, 330000, 100}, Grid{40, 30, 12, "EPSG:32650", 500000, 4000000, 250},
                        Grid{80, 55, 12, "EPSG:32650", 500000, 4000000, 250}}) {
  SCOPED_TRACE(std::to_string(g.cols) + " x " + std::to_string(g.rows) + " in " + std::to_string(g.classes) + " classes");
  const std::string name = "grid" + std::to_string(g.cols) + "x" + std::to_string(g.rows);
  const fs::path csv = RunHost::shared().root / "in" / (name + ".csv");
  fs::create_directories(csv.parent_path());
  std::string rows = "x,y,cls\n";
  for (int r = 0; r < g.rows; ++r) {
    for (int c = 0; c < g.cols; ++c) {
      const int k = g.classes == 4 ? (c + 2 * r) % 4 : (c * 3 + r * 7 + (c * r) % 5) % g.classes;
      rows += std::to_string(static_cast<long>(g.x0 + g.step * c)) + "," + std::to_string(static_cast<long>(g.y0 + g.step * r)) + ",k" +
              (k < 10 ? "0" : "") + std::to_string(k) + "\n";
    }
  }
  writeFile(csv, rows);
  pointsInCategories(csv, "x", "y", g.crs, "cls");
  layoutPage();
  for (const std::string language : {"en", "zh-Hans"}) {
    SCOPED_TRACE(language);
    send({{"op", "set_language"}, {"lang", language}});
    const std::string svg = wholePage();
    send({{"op", "set_language"}, {"lang", "en"}});
    if (const char* keep = std::getenv("KESTROW_KEEP_PAGES")) std::ofstream(fs::path(keep) / (name + "_" + language + ".svg")) << svg;
    const charts::testing::InkReader reader(svg);
    ASSERT_TRUE(reader.ok()) << reader.message();
    // The classes' colours, as the legend shows them.
    std::set<std::uint32_t> classes{0xFFFFFF};
    for (const auto& x : reader.document().select_nodes("//rect[@fill]")) {
      const std::string fill = x.node().attribute("fill").value();
      if (fill.size() == 7 && fill[0] == '#') classes.insert(static_cast<std::uint32_t>(std::stoul(fill.substr(1), nullptr, 16)));
    }
    ASSERT_GE(classes.size(), static_cast<std::size_t>(g.classes) + 1) << "a swatch of each class and the page";
    // Paired's palest class is among them.
    if (g.classes == 12) {
      ASSERT_TRUE(classes.contains(0xFFFF99));
    }
    charts::testing::InkBox cells;
    for (const auto& x : reader.document().select_nodes("//image | //path[@shape-rendering='crispEdges']"))
      cells.add(reader.ink(x.node()));
    ASSERT_FALSE(cells.empty());
    std::vector<charts::testing::InkBox> texts;
    for (const auto& t : charts::testing::drawnTexts(reader)) texts.push_back(t.ink);
    const double zoom = 3;
    const charts::testing::InkReader::Pixels px = reader.pixels(zoom);
    std::map<std::uint32_t, std::size_t> foreign;
    std::size_t seen = 0;
    for (int py = static_cast<int>(std::ceil(cells.y0 * zoom)); py < static_cast<int>(std::floor(cells.y1 * zoom)); ++py) {
      for (int pxl = static_cast<int>(std::ceil(cells.x0 * zoom)); pxl < static_cast<int>(std::floor(cells.x1 * zoom)); ++pxl) {
        const double x = (pxl + 0.5) / zoom, y = (py + 0.5) / zoom;
        // A pale cell's line where it meets the page lies on the grid's edge.
        if (x < cells.x0 + 1 || x > cells.x1 - 1 || y < cells.y0 + 1 || y > cells.y1 - 1) continue;
        // The panel's letter stands over the grid's corner.
        if (std::any_of(texts.begin(), texts.end(), [&](const auto& b) { return x >= b.x0 - 1 && x <= b.x1 + 1 && y >= b.y0 - 1 && y <= b.y1 + 1; }))
          continue;
        const std::uint32_t v = px.argb[static_cast<std::size_t>(py) * static_cast<std::size_t>(px.width) + static_cast<std::size_t>(pxl)];
        if ((v >> 24) != 0xFF) continue;
        ++seen;
        if (!classes.contains(v & 0xFFFFFF)) ++foreign[v & 0xFFFFFF];
      }
    }
    EXPECT_GT(seen, 1000u);
    std::size_t off = 0;
    for (const auto& [colour, n] : foreign) off += n;
    EXPECT_EQ(off, 0u) << foreign.size() << " colours of no class over " << off << " of " << seen << " pixels, e.g. #" << std::hex
                       << (foreign.empty() ? 0u : foreign.begin()->first);
  }
  }
}

// Sets of one shape on paper on the pages readers tried, every map panel's
// frame taking that shape: a set 2.5 times as wide as tall (25° by 10° at
// the equator) in the 1 × 2 template on a 60 × 45 mm page (an 8 mm square
// holding a thin band before), in the 2 × 2 on A4 and alone on a 90 × 60 mm
// page; a set four times as tall as wide (5° by 20°), alone, in 1 × 2 and
// 2 × 2 on landscape and portrait pages, also in categories of long names
// whose legend takes a wide column beside the panels. A tall set was framed
// in a square as wide as the cell was high, three quarters of it blank.
TEST(KestrowLayoutFitHostTest, MapFramesTakeTheShapeOfTheSetTheyShow) {
  struct Page {
    int templ;
    const char* w;
    const char* h;
    std::size_t panels;
  };
  const struct Set {
    const char* name;
    int count;
    double west, south, dx, dy, w, h;
    double shape;  // width over height on paper
    bool longNames;
    std::vector<Page> pages;
  } sets[] = {
      {"band", 5, -12.5, -5, 5, 0, 5, 10, 2.5, false, {{1, "60", "45", 2}, {2, "297", "210", 4}, {0, "90", "60", 1}, {1, "297", "210", 2}}},
      {"column", 4, -2.5, -10, 0, 5, 5, 5, 0.25, false,
       {{0, "297", "210", 1}, {1, "297", "210", 2}, {2, "297", "210", 4}, {0, "210", "297", 1}, {2, "90", "60", 4}}},
      {"named_column", 4, -2.5, -10, 0, 5, 5, 5, 0.25, true, {{0, "297", "210", 1}, {1, "140", "100", 2}, {0, "210", "297", 1}}},
  };
  for (const Set& set : sets) {
    send({{"op", "new_project"}});
    const std::string file = set.name;
    const fs::path path = RunHost::shared().root / "in" / (file + ".geojson");
    fs::create_directories(path.parent_path());
    std::string features;
    for (int i = 0; i < set.count; ++i) {
      if (!features.empty()) features += ",";
      const double west = set.west + set.dx * i, south = set.south + set.dy * i;
      const std::string name = "District " + std::to_string(i + 1) + " of the eastern province with a long official name";
      features += R"({"type":"Feature","properties":{"v":)" + std::to_string(i) + R"(,"name":")" + name +
                  R"("},"geometry":{"type":"Polygon","coordinates":[)" + worldBoxRing(west, south, west + set.w, south + set.h) + "]}}";
    }
    writeFile(path, R"({"type":"FeatureCollection","features":[)" + features + "]}");
    const Reply added = send({{"op", "add_data"}, {"paths", Reply::array({path.string()})}});
    if (set.longNames) inCategories(added, "name");
    const double shape = set.shape;
    for (const Page& c : set.pages) {
      SCOPED_TRACE(std::string(set.name) + ": " + std::to_string(c.templ) + " on " + c.w + " x " + c.h);
      act(action(control(layoutPage(), "morvex.layoutpage.template.78398a")), c.templ);
      pageSized(c.w, c.h);
      const std::string svg = wholePage();
      if (const char* keep = std::getenv("KESTROW_KEEP_PAGES"))
        std::ofstream(fs::path(keep) / (file + "_" + std::to_string(c.templ) + "_" + c.w + "x" + c.h + ".svg")) << svg;
      const charts::testing::InkReader reader(svg);
      ASSERT_TRUE(reader.ok()) << reader.message();
      std::size_t frames = 0;
      for (const auto& x : reader.document().select_nodes("//clipPath/rect")) {
        if (frames == c.panels) break;
        const double w = x.node().attribute("width").as_double(), h = x.node().attribute("height").as_double();
        ASSERT_GT(h, 0);
        EXPECT_NEAR(w / h, shape, 0.02 * shape + 0.02) << "panel " << static_cast<char>('a' + frames) << " is " << w << " x " << h;
        ++frames;
      }
      EXPECT_EQ(frames, c.panels);
    }
  }
}

// Twelve villages of one township as a reader drew them ("河北省保定市清苑区
// 大王庄乡小王村1" to "…12"), on pages and font sizes whose legends cut them, in
// both languages: no row keeps a bare number after its "…" ("河北省保定市…12"
// read as a place of its own); a row that keeps the number keeps its
// village with it ("…小王村12").
TEST(KestrowLayoutLegendHostTest, AVillagesNumberIsCutWithItsVillage) {
  const fs::path folder = testFolder("villages");
  std::string csv = "x,y,village\n";
  for (int i = 0; i < 12; ++i)
    csv += std::to_string(180000 + 100 * (i % 4)) + "," + std::to_string(330000 + 100 * (i / 4)) + ",河北省保定市清苑区大王庄乡小王村" +
           std::to_string(i + 1) + "\n";
  std::ofstream(folder / "villages.csv", std::ios::binary) << csv;
  pointsInCategories(folder / "villages.csv", "x", "y", "EPSG:28992", "village");
  layoutPage();
  const std::string ellipsis = "\xE2\x80\xA6";
  std::size_t cut = 0;
  for (const auto& [w, h, size] : {std::tuple{"90", "60", "8"}, std::tuple{"140", "100", "12"}, std::tuple{"60", "45", "8"},
                                    std::tuple{"190", "140", "18"}, std::tuple{"297", "210", "24"}}) {
    Reply s = pageSized(w, h);
    act(control(s, "morvex.layoutpage.font_size.bfdc2b")->at("items")[0].value("action", ""), size);
    for (const std::string language : {"en", "zh-Hans"}) {
      SCOPED_TRACE(std::string(w) + " x " + h + " at " + size + " in " + language);
      send({{"op", "set_language"}, {"lang", language}});
      const std::string svg = wholePage();
      if (const char* keep = std::getenv("KESTROW_KEEP_PAGES"))
        std::ofstream(fs::path(keep) / ("villages_" + std::string(w) + "x" + h + "_" + language + ".svg")) << svg;
      for (const std::string& t : pageTexts(svg)) {
        const std::size_t at = t.rfind(ellipsis);
        if (at == std::string::npos || (t.find("小王村") == std::string::npos && !t.starts_with("河北"))) continue;
        ++cut;
        const std::string after = t.substr(at + ellipsis.size());
        EXPECT_FALSE(!after.empty() && std::all_of(after.begin(), after.end(), [](char c) { return std::isdigit(static_cast<unsigned char>(c)) != 0; }))
            << t;
      }
    }
    send({{"op", "set_language"}, {"lang", "en"}});
  }
  EXPECT_GT(cut, 0u) << "no page cuts the villages' names";
}

// The first `characters` characters of `base` repeated.
std::string stemOf(const std::string& base, std::size_t characters) {
  std::string stem;
  for (std::size_t n = 0; n < characters;)
    for (const std::string_view c : toolkit::graphemeClusters(base))
      if (n++ < characters) stem += c;
  return stem;
}

// Twelve villages named after a stem of hundreds of characters, as a reader
// drew them on the default A4 page ("河北省保定市清苑区大王庄乡" repeated to
// 320 and 500 characters, then "小王村1" to "小王村12"; "Lower Riverside
// Township Mill " repeated to 400, then "Hamlet 1" to "Hamlet 12"): each row
// has one "…", its start and end whole units or words, its village's name
// with its number, and no two rows read alike, so the page says nothing of
// rows that read alike. A name of more than 320 characters reached the
// legend already cut around a "…" at its 160th characters, which it then
// cut again ("河北省…保……清苑小王村1").
TEST(KestrowLayoutLegendHostTest, VillagesOfALongStemAreCutOnceAtWholeUnits) {
  const fs::path folder = testFolder("long_stem");
  const std::string ellipsis = "\xE2\x80\xA6";
  for (const auto& [base, characters, village, ends] :
       {std::tuple{std::string("河北省保定市清苑区大王庄乡"), std::size_t{320}, std::string("小王村"), std::string("省市区乡村")},
        std::tuple{std::string("河北省保定市清苑区大王庄乡"), std::size_t{500}, std::string("小王村"), std::string("省市区乡村")},
        std::tuple{std::string("Lower Riverside Township Mill "), std::size_t{400}, std::string("Hamlet "), std::string()}}) {
    SCOPED_TRACE(std::to_string(characters) + " characters of " + base);
    const std::string stem = stemOf(base, characters);
    std::vector<std::string> names;
    std::string csv = "x,y,village\n";
    for (int i = 0; i < 12; ++i) {
      names.push_back(stem + village + std::to_string(i + 1));
      csv += std::to_string(180000 + 100 * (i % 4)) + "," + std::to_string(330000 + 100 * (i / 4)) + ",\"" + names.back() + "\"\n";
    }
    const fs::path file = folder / ("villages" + std::to_string(characters) + ".csv");
    std::ofstream(file, std::ios::binary) << csv;
    pointsInCategories(file, "x", "y", "EPSG:28992", "village");
    layoutPage();
    for (const std::string language : {"en", "zh-Hans"}) {
      SCOPED_TRACE(language);
      send({{"op", "set_language"}, {"lang", language}});
      std::set<std::string> rows;
      for (const std::string& t : pageTexts(wholePage())) {
        if (!t.starts_with(stem.substr(0, 9)) && !(t.starts_with(ellipsis) && t.find(village) != std::string::npos)) continue;
        const std::size_t at = t.find(ellipsis);
        ASSERT_NE(at, std::string::npos) << t;
        EXPECT_EQ(t.rfind(ellipsis), at) << t;
        const std::string start = t.substr(0, at), end = t.substr(at + ellipsis.size());
        const auto owner = std::find_if(names.begin(), names.end(), [&](const std::string& n) {
          return n.starts_with(start) && n.ends_with(end);
        });
        ASSERT_NE(owner, names.end()) << t;
        EXPECT_EQ(std::count_if(names.begin(), names.end(), [&](const std::string& n) { return n.starts_with(start) && n.ends_with(end); }), 1)
            << t;
        EXPECT_NE(end.find(village), std::string::npos) << t;
        // Whole units: the start ends after a unit's end, or at a blank.
        if (ends.empty()) {
          EXPECT_TRUE(start.empty() || (*owner)[start.size()] == ' ') << t;
        } else {
          const auto head = toolkit::graphemeClusters(start);
          EXPECT_TRUE(head.empty() || ends.find(head.back()) != std::string::npos) << t;
        }
        rows.insert(t);
      }
      EXPECT_EQ(rows.size(), 12u);
      EXPECT_FALSE(saidIn(language, wording("morvex.layoutpage.legend_rows_read_alike.5d2e81", {}, language)));
    }
    send({{"op", "set_language"}, {"lang", "en"}});
  }
}

// Two classes of 200 "X", then "a" or "b" and three blanks, each blank
// shown by its sign, on the default page whose legend has room for some
// thirty characters: each row keeps the letter where the names part with
// the blanks after it ("XX…a␣␣␣"), so the rows read apart and the page says
// nothing of rows that read alike. Both rows read "…␣": the signs of the
// closing blanks stood as a word of their own in the letter's place.
TEST(KestrowLayoutLegendHostTest, NamesPartingBeforeTheirClosingBlanksKeepTheLetterThatTellsThemApart) {
  const fs::path folder = testFolder("closing_blanks");
  const std::string ellipsis = "\xE2\x80\xA6", shownBlanks = "\u2423\u2423\u2423";
  std::string csv = "x,y,same\n";
  for (const char* letter : {"a", "b"})
    for (int i = 0; i < 3; ++i)
      csv += std::to_string(180000 + 100 * i) + "," + std::to_string(330000 + (letter[0] == 'a' ? 0 : 100)) + ",\"" +
             std::string(200, 'X') + letter + "   \"\n";
  std::ofstream(folder / "same.csv", std::ios::binary) << csv;
  pointsInCategories(folder / "same.csv", "x", "y", "EPSG:28992", "same");
  layoutPage();
  for (const std::string language : {"en", "zh-Hans"}) {
    SCOPED_TRACE(language);
    send({{"op", "set_language"}, {"lang", language}});
    EXPECT_FALSE(saidIn(language, wording("morvex.layoutpage.legend_rows_read_alike.5d2e81", {}, language)));
    std::set<std::string> rows;
    for (const std::string& t : pageTexts(wholePage())) {
      if (t.find(ellipsis) == std::string::npos || t.find("\u2423") == std::string::npos) continue;
      const std::size_t at = t.rfind(ellipsis);
      const std::string start = t.substr(0, t.find(ellipsis)), end = t.substr(at + ellipsis.size());
      EXPECT_TRUE(end == "a" + shownBlanks || end == "b" + shownBlanks) << t;
      EXPECT_EQ(start, std::string(start.size(), 'X')) << t;
      rows.insert(end);
    }
    EXPECT_EQ(rows, (std::set<std::string>{"a" + shownBlanks, "b" + shownBlanks}));
  }
  send({{"op", "set_language"}, {"lang", "en"}});
}

// Points of the names as a "landuse" field drawn in its categories, on the
// print page.
void landUseOnLayoutPage(const std::string& folderName, const std::vector<std::string>& names) {
  const fs::path folder = testFolder(folderName);
  std::string csv = "x,y,landuse\n";
  for (std::size_t i = 0; i < names.size(); ++i)
    csv += std::to_string(180000 + 100 * i) + ",330000,\"" + names[i] + "\"\n";
  std::ofstream(folder / "land.csv", std::ios::binary) << csv;
  pointsInCategories(folder / "land.csv", "x", "y", "EPSG:28992", "landuse");
  layoutPage();
}

// A reader's categories "Forest  x" (two blanks) and "Forest x" on a print
// page: the legend listed both rows, but SVG folds a run of blanks, so they
// were drawn alike and the page said nothing. Drawn by librsvg, the two rows
// end apart by a blank's width, in either language.
TEST(KestrowLayoutLegendHostTest, RowsDifferingInARunOfBlanksAreDrawnApart) {
  const std::vector<std::string> names = {"Forest  x", "Forest x", "Forest    x"};
  landUseOnLayoutPage("blank_runs", names);
  for (const std::string language : {"en", "zh-Hans"}) {
    SCOPED_TRACE(language);
    send({{"op", "set_language"}, {"lang", language}});
    const charts::testing::InkReader reader(wholePage());
    ASSERT_TRUE(reader.ok()) << reader.message();
    std::map<std::string, double> ends;
    for (const charts::testing::DrawnText& t : charts::testing::drawnTexts(reader))
      if (std::find(names.begin(), names.end(), t.text) != names.end()) ends[t.text] = t.ink.x1;
    ASSERT_EQ(ends.size(), names.size());
    EXPECT_GT(ends["Forest  x"] - ends["Forest x"], 1.0);
    EXPECT_GT(ends["Forest    x"] - ends["Forest  x"], 2.0);
  }
  send({{"op", "set_language"}, {"lang", "en"}});
}

// A reader's categories "Forest " and "Forest\t" on a print page: their
// legend rows showed the closing blank by its Control Picture ("␠", "␉"),
// which no font the page names has, so librsvg drew a box of its code where
// the sign stood. Each row now draws its sign ("Forest␣", "Forest⇥"), ink
// past "Forest" lower than its letters, in either language.
TEST(KestrowLayoutLegendHostTest, ClosingBlanksAreDrawnAsSignsNotAsBoxes) {
  landUseOnLayoutPage("blank_signs", {"Forest", "Forest ", "Forest\t"});
  for (const std::string language : {"en", "zh-Hans"}) {
    SCOPED_TRACE(language);
    send({{"op", "set_language"}, {"lang", language}});
    const charts::testing::InkReader reader(wholePage());
    ASSERT_TRUE(reader.ok()) << reader.message();
    EXPECT_EQ(charts::testing::signsNotDrawn(reader, "Forest", {"Forest" + std::string(toolkit::kSpaceSign), "Forest" + std::string(toolkit::kTabSign)}, 8),
              std::vector<std::string>{});
  }
  send({{"op", "set_language"}, {"lang", "en"}});
}

// A reader's categories holding control characters ("Forest\u0001",
// "林地\u001B", a DEL) on a print page: their legend rows showed them by
// their Control Pictures, which no font the page names has, and librsvg drew
// a box of each code. Each row now draws only glyphs, in either language.
TEST(KestrowLayoutLegendHostTest, ControlCharactersInCategoriesDrawNoBox) {
  landUseOnLayoutPage("control_signs", {"Forest", "Forest\x01", "\xE6\x9E\x97\xE5\x9C\xB0\x1B", "a\x7F"});
  for (const std::string language : {"en", "zh-Hans"}) {
    SCOPED_TRACE(language);
    send({{"op", "set_language"}, {"lang", language}});
    const charts::testing::InkReader reader(wholePage());
    ASSERT_TRUE(reader.ok()) << reader.message();
    EXPECT_EQ(charts::testing::boxesDrawn(reader), std::vector<std::string>{});
    const std::vector<charts::testing::DrawnText> texts = charts::testing::drawnTexts(reader);
    EXPECT_TRUE(std::any_of(texts.begin(), texts.end(), [](const auto& t) { return t.text == "Forest\\u0001"; }));
  }
  send({{"op", "set_language"}, {"lang", "en"}});
}

// The layout page's legend box ticked or not, as the user leaves it.
void legendOn(bool on) {
  const Reply page = layoutPage();
  const Reply* box = find(nodes(page), [&](const Reply& n) {
    return n.value("k", "") == "checkbox" && n.value("text", "") == wording("morvex.layoutpage.legend.8c8c99");
  });
  ASSERT_NE(box, nullptr);
  if (box->value("on", false) != on) act(action(box), on);
}

// 300 points, each of a category of its own of about 470 characters in
// Chinese and English ("区域000 Watershed management unit …"), on A4
// landscape in the single and 1 × 2 templates, as a reader drew them: the
// legend took 456 points in four columns and left maps 303 points wide (147
// each in 1 × 2) against 546 without it, though it cut every name anyway.
// In both languages the maps keep three quarters of the width they have
// with the legend off, and the legend counts the categories it leaves out,
// true, in its last line.
TEST(KestrowLayoutLegendHostTest, ALegendOfLongNamesLeavesTheMapsThreeQuartersOfTheirWidth) {
  const fs::path folder = testFolder("long_names");
  constexpr int kClasses = 300;
  std::string unit = " Watershed management unit with mixed agricultural and forest land use \xE6\xB5\x81\xE5\x9F\x9F\xE7\xAE\xA1\xE7\x90\x86\xE5\x8D\x95\xE5\x85\x83";
  std::string csv = "x,y,wl\n";
  for (int i = 0; i < kClasses; ++i) {
    char number[8];
    std::snprintf(number, sizeof number, "%03d", i);
    std::string name = "\xE5\x8C\xBA\xE5\x9F\x9F" + std::string(number);  // 区域
    for (int k = 0; k < 6; ++k) name += unit;
    csv += std::to_string(180000 + 37 * (i % 20)) + "," + std::to_string(330000 + 41 * (i / 20)) + "," + name + " " +
           number + "\n";
  }
  std::ofstream(folder / "wl.csv", std::ios::binary) << csv;
  pointsInCategories(folder / "wl.csv", "x", "y", "EPSG:28992", "wl");
  const auto panelWidths = [](const std::string& svg, std::size_t panels) {
    const charts::testing::InkReader reader(svg);
    EXPECT_TRUE(reader.ok()) << reader.message();
    std::vector<double> widths;
    for (const auto& f : clipFrames(reader)) {
      if (widths.size() < panels) widths.push_back(f.x1 - f.x0);
    }
    EXPECT_EQ(widths.size(), panels);
    return widths;
  };
  for (const int templ : {0, 1}) {
    const std::size_t panels = templ == 0 ? 1 : 2;
    act(action(control(layoutPage(), "morvex.layoutpage.template.78398a")), templ);
    for (const std::string language : {"en", "zh-Hans"}) {
      SCOPED_TRACE(testing::Message() << "template " << templ << ", " << language);
      legendOn(false);
      const std::vector<double> bare = panelWidths(wholePageIn(language, "long_names_bare"), panels);
      legendOn(true);
      const std::string svg = wholePageIn(language, "long_names_" + std::to_string(templ) + "_" + language);
      const std::vector<double> shown = panelWidths(svg, panels);
      ASSERT_EQ(shown.size(), bare.size());
      for (std::size_t p = 0; p < shown.size(); ++p)
        EXPECT_GE(shown[p], 0.75 * bare[p] - 0.02) << "panel " << p << " beside the legend, " << bare[p] << " without it";
      // The legend: its rows, one swatch each, and the count of the rest as its last line.
      const charts::testing::InkReader reader(svg);
      ASSERT_TRUE(reader.ok()) << reader.message();
      const auto groups = reader.document().select_nodes("/svg/g");
      ASSERT_GE(groups.size(), 2u);
      const pugi::xml_node legend = groups[groups.size() - 1].node();
      const auto rows = static_cast<int>(legend.select_nodes(".//rect | .//circle").size());
      std::string flat;
      for (const auto& t : legend.select_nodes(".//text"))
        for (const char ch : std::string(t.node().child_value()))
          if (ch != ' ') flat += ch;
      EXPECT_GT(rows, 0) << flat.substr(0, 300);
      ASSERT_LT(rows, kClasses);
      std::string count = wording("mapcanvas.maprenderer.and_more.80b63f", {{"n", std::to_string(kClasses - rows)}}, language);
      std::erase(count, ' ');
      EXPECT_TRUE(flat.ends_with(count)) << rows << " rows, the legend ending " << flat.substr(flat.size() - std::min<std::size_t>(flat.size(), 80));
    }
  }
}

// 300 districts of one long official name that differ only in their number
// ("Administrative district number 003 of the eastern province with a very
// long official name"), as a reader drew them on A4 landscape, A3 landscape
// and the 90 × 60 mm page: every row the legend draws keeps the part that
// tells it from the others, so no two rows read alike and the page says
// nothing of rows that read alike, in both languages. A4 landscape chose six
// columns too narrow for any number, every row reading "…name".
TEST(KestrowLayoutLegendHostTest, DistrictsOfOneLongNameKeepTheNumberThatTellsThemApart) {
  const fs::path folder = testFolder("districts");
  const std::string ellipsis = "\xE2\x80\xA6";
  std::vector<std::string> names;
  std::string csv = "x,y,district\n";
  for (int i = 0; i < 300; ++i) {
    char number[8];
    std::snprintf(number, sizeof number, "%03d", i + 1);
    names.push_back(std::string("Administrative district number ") + number +
                    " of the eastern province with a very long official name");
    csv += std::to_string(180000 + 37 * (i % 20)) + "," + std::to_string(330000 + 41 * (i / 20)) + "," + names.back() + "\n";
  }
  std::ofstream(folder / "districts.csv", std::ios::binary) << csv;
  pointsInCategories(folder / "districts.csv", "x", "y", "EPSG:28992", "district");
  layoutPage();
  for (const auto& [w, h] : {std::pair{"297", "210"}, std::pair{"420", "297"}, std::pair{"90", "60"}}) {
    pageSized(w, h);
    for (const std::string language : {"en", "zh-Hans"}) {
      SCOPED_TRACE(std::string(w) + " x " + h + " in " + language);
      send({{"op", "set_language"}, {"lang", language}});
      const std::string svg = wholePage();
      if (const char* keep = std::getenv("KESTROW_KEEP_PAGES"))
        std::ofstream(fs::path(keep) / ("districts_" + std::string(w) + "x" + h + "_" + language + ".svg")) << svg;
      std::vector<std::string> rows;
      for (const std::string& t : pageTexts(svg))
        if (t.starts_with("Admin") || (t.starts_with(ellipsis) && std::regex_search(t, std::regex("number|district|province|official|name"))))
          rows.push_back(t);
      ASSERT_FALSE(rows.empty());
      for (const std::string& row : rows) {
        const auto owners = std::count_if(names.begin(), names.end(), [&](const std::string& n) {
          return row == n || charts::readsAs(row, n);
        });
        EXPECT_EQ(owners, 1) << row;
      }
      EXPECT_FALSE(saidIn(language, wording("morvex.layoutpage.legend_rows_read_alike.5d2e81", {}, language)));
    }
    send({{"op", "set_language"}, {"lang", "en"}});
  }
}

// How wide librsvg inks `text` in the page's bold at `size` points.
double boldInkWidth(const std::string& page, const std::string& text, const std::string& size) {
  const std::size_t at = page.find("font-family=\"");
  const std::string family = at == std::string::npos ? "" : page.substr(at, page.find('"', at + 13) + 1 - at);
  const charts::testing::InkReader reader(R"(<svg xmlns="http://www.w3.org/2000/svg" width="4000" height="100" )" + family +
                                          R"(><text x="10" y="50" font-size=")" + size + R"(" font-weight="bold">)" + text +
                                          "</text></svg>");
  const auto node = reader.document().select_node("//text").node();
  const charts::testing::InkBox ink = reader.ink(node);
  return ink.x1 - ink.x0;
}

using PageSettings = std::vector<std::tuple<std::string, std::string, std::string>>;

// The name at [from, to) of `title` with the brackets that hold on to it,
// which no line parts from it.
std::string withBrackets(const std::string& title, std::size_t from, std::size_t to) {
  const std::string opening = "（", closing = "）";
  if (from >= opening.size() && title.compare(from - opening.size(), opening.size(), opening) == 0) from -= opening.size();
  if (title.compare(to, closing.size(), closing) == 0) to += closing.size();
  return title.substr(from, to - from);
}

// A layer `layer` of twelve points in three classes of `field`, opened on
// the project, in a folder of its own.
void pointsOfThreeClasses(const std::string& folderName, const std::string& layer, const std::string& field) {
  const fs::path folder = testFolder(folderName);
  std::string csv = "x,y," + field + "\n";
  for (int i = 0; i < 12; ++i)
    csv += std::to_string(180000 + 100 * (i % 4)) + "," + std::to_string(330000 + 100 * (i / 4)) + ",等级" + std::to_string(i % 3 + 1) + "\n";
  std::ofstream(folder / (layer + ".csv"), std::ios::binary) << csv;
  pointsInCategories(folder / (layer + ".csv"), "x", "y", "EPSG:28992", field);
}

// Pages (width and height in mm) and font sizes that parted names of titles.
const PageSettings kTitlePartingPages{{"140", "100", "14"}, {"90", "60", "12"},  {"90", "60", "24"},  {"140", "100", "8"},
                                      {"190", "140", "18"}, {"297", "210", "24"}, {"120", "90", "16"}, {"120", "90", "14"},
                                      {"60", "45", "10"},   {"210", "297", "14"}, {"100", "200", "12"}, {"90", "140", "10"},
                                      {"297", "210", "12"}};

// Where the page's title, set to `title` on a layer `layer` of a field
// `field`, parts inside either name that a line of the title's strip holds
// (from the title's left to the page's right margin, 5 % of its shorter
// side within 4 to 10 mm; the name inked at the title's size in at most 0.85
// of it, or, `asInked`, the name with the brackets glued to it in all of it
// less a fifth of an em for the bearings of its first and last glyph), on
// `settings`, in both languages of the page:
// "a | b" for each such part. Lines of a Latin title rejoin with a blank.
std::vector<std::string> titlePartsInsideNames(const std::string& folderName, const std::string& layer, const std::string& field,
                                               const std::string& title, const PageSettings& settings = kTitlePartingPages,
                                               bool asInked = false) {
  pointsOfThreeClasses(folderName, layer, field);
  Reply s = layoutPage();
  s = act(action(control(s, "morvex.layoutpage.title.321fa9")), title);
  const bool latin = title.find(' ') != std::string::npos;
  // Where each name stands in the title: a line may part at its ends only.
  std::vector<std::pair<std::size_t, std::size_t>> names;
  for (const std::string& n : {layer, field}) names.emplace_back(title.find(n), title.find(n) + n.size());
  std::vector<std::string> parted;
  std::size_t pages = 0;
  for (const auto& [w, h, size] : settings) {
    pageSized(w, h);
    act(control(send({{"op", "state"}}), "morvex.layoutpage.font_size.bfdc2b")->at("items")[0].value("action", ""), size);
    for (const std::string language : {"en", "zh-Hans"}) {
      const std::string setting = std::string(w) + " x " + h + " at " + size + " in " + language + ": ";
      send({{"op", "set_language"}, {"lang", language}});
      const std::string svg = wholePage();
      if (const char* keep = std::getenv("KESTROW_KEEP_PAGES"))
        std::ofstream(fs::path(keep) / (folderName + "_" + std::string(w) + "x" + h + "_" + size + "_" + language + ".svg")) << svg;
      const charts::testing::InkReader reader(svg);
      if (!reader.ok()) {
        parted.push_back(setting + reader.message());
        continue;
      }
      // The title's lines, in order, as the page draws them at its top.
      std::string joined, size;
      std::vector<std::size_t> parts;
      double left = 0;
      for (const auto& t : reader.document().select_nodes("/svg/text")) {
        const std::string line = t.node().child_value();
        const std::string before = joined.empty() || !latin ? joined : joined + " ";
        if (line.empty() || title.find(line, before.size()) != before.size()) continue;
        if (!joined.empty()) parts.push_back(before.size());
        joined = before + line;
        size = t.node().attribute("font-size").value();
        left = t.node().attribute("x").as_double();
      }
      if (joined.empty()) continue;
      ++pages;
      const double pageW = std::stod(w) * 72 / 25.4, pageH = std::stod(h) * 72 / 25.4;
      const double margin = std::clamp(0.05 * std::min(pageW, pageH), 4 * 72 / 25.4, 10 * 72 / 25.4);
      const double strip = pageW - margin - left;
      for (const std::size_t at : parts)
        for (const auto& [from, to] : names)
          if (at > from && at < to &&
              (asInked ? boldInkWidth(svg, withBrackets(title, from, to), size) + 0.2 * std::stod(size) <= strip
                       : boldInkWidth(svg, title.substr(from, to - from), size) <= 0.85 * strip))
            parted.push_back(setting + title.substr(0, at) + " | " + title.substr(at));
    }
    send({{"op", "set_language"}, {"lang", "en"}});
  }
  if (pages == 0) parted.push_back("no page drew the title");
  return parted;
}

// The page's texts that one of `names` reads as, each with how many do.
std::vector<std::pair<std::string, std::size_t>> legendRowsOf(const std::string& svg, const std::vector<std::string>& names) {
  const std::string ellipsis = "\xE2\x80\xA6";
  std::vector<std::pair<std::string, std::size_t>> rows;
  for (const std::string& t : pageTexts(svg)) {
    const auto owners = std::count_if(names.begin(), names.end(), [&](const std::string& n) {
      return t == n || (t.find(ellipsis) != std::string::npos && t != ellipsis && charts::readsAs(t, n));
    });
    if (owners > 0) rows.emplace_back(t, static_cast<std::size_t>(owners));
  }
  return rows;
}

// Names that differ in two places or only deep in their middle, as a reader
// drew them on pages from 90 × 60 mm to A4 at 8 and 24 pt, in both
// languages: 100 stations of four provinces ("河北省第1监测站（…）"), 75
// series of three stations ("Station Bravo … series 12") and five names of
// 200, 4,000 and 32,000 characters that part only in their middle. A row
// the legend draws reads as one name only, or the page says that rows read
// alike; on the 140 × 100 mm page at 8 pt, where 25 rows read "河北省…",
// the rows read apart.
TEST(KestrowLayoutLegendHostTest, NamesThatDifferInSeveralPlacesReadApartOrAreSaidToReadAlike) {
  const fs::path folder = testFolder("several_places");
  std::vector<std::vector<std::string>> sets(2);
  for (const char* province : {"河北省", "山西省", "河南省", "湖北省"})
    for (int i = 1; i <= 25; ++i)
      sets[0].push_back(std::string(province) + "第" + std::to_string(i) + "监测站（由生态环境厅运营的长期空气质量观测网络）");
  for (const char* station : {"Alpha", "Bravo", "Delta"})
    for (int i = 1; i <= 25; ++i)
      sets[1].push_back(std::string("Station ") + station + " of the regional long-term air quality monitoring network series " +
                        std::to_string(i));
  // Five names of one length that share their start and their end, each
  // half the name, and part only in the reach's number between them.
  for (const std::size_t characters : {200, 4000, 32000}) {
    sets.emplace_back();
    const std::string start = stemOf("长江流域 monitoring 监测 network ", characters / 2);
    const std::string end = stemOf("干流 main stem 水文站 gauging station ", characters / 2) + " official name";
    for (int reach = 1; reach <= 5; ++reach) sets.back().push_back(start + " reach " + std::to_string(reach) + " " + end);
  }
  for (std::size_t set = 0; set < sets.size(); ++set) {
    const std::vector<std::string>& names = sets[set];
    std::string csv = "x,y,name\n";
    for (std::size_t i = 0; i < names.size(); ++i)
      csv += std::to_string(180000 + 37 * (i % 10)) + "," + std::to_string(330000 + 41 * (i / 10)) + ",\"" + names[i] + "\"\n";
    const fs::path file = folder / ("names" + std::to_string(set) + ".csv");
    std::ofstream(file, std::ios::binary) << csv;
    pointsInCategories(file, "x", "y", "EPSG:28992", "name");
    layoutPage();
    for (const auto& [w, h] : {std::pair{"90", "60"}, std::pair{"140", "100"}, std::pair{"297", "210"}}) {
      // The long names on the page the trial drew them on.
      if (set >= 2 && std::string(w) != "140") continue;
      pageSized(w, h);
      for (const char* size : {"8", "24"}) {
        act(control(send({{"op", "state"}}), "morvex.layoutpage.font_size.bfdc2b")->at("items")[0].value("action", ""), size);
        for (const std::string language : {"en", "zh-Hans"}) {
          SCOPED_TRACE("set " + std::to_string(set) + " on " + w + " x " + h + " at " + size + " in " + language);
          send({{"op", "set_language"}, {"lang", language}});
          const std::string svg = wholePage();
          if (const char* keep = std::getenv("KESTROW_KEEP_PAGES"))
            std::ofstream(fs::path(keep) / ("places" + std::to_string(set) + "_" + w + "x" + h + "_" + size + "_" + language + ".svg"))
                << svg;
          // A row is a text of the legend that one of the names reads as.
          const std::vector<std::pair<std::string, std::size_t>> rows = legendRowsOf(svg, names);
          const bool alike = std::any_of(rows.begin(), rows.end(), [](const auto& r) { return r.second > 1; });
          // Where the trial found them alike, the rows have the room to read apart.
          if ((set == 0 || set >= 2) && std::string(w) == "140" && std::string(size) == "8") {
            EXPECT_FALSE(rows.empty());
            EXPECT_FALSE(alike);
          }
          const bool said = saidIn(language, wording("morvex.layoutpage.legend_rows_read_alike.5d2e81", {}, language));
          if (alike && !said) {
            const auto row = std::find_if(rows.begin(), rows.end(), [](const auto& r) { return r.second > 1; });
            ADD_FAILURE() << "\"" << row->first.substr(0, 300) << "\" reads as " << row->second
                          << " names and the page does not say so";
          }
        }
        send({{"op", "set_language"}, {"lang", "en"}});
      }
    }
  }
}

// The reader's legends that gave up: eight Chinese names that part only
// between a 72-character start and an 87-character end, on 90 × 60 mm at
// 12 pt, drew "…赤水河…" and then "长江流域…" three times, where a middle
// cut as narrow tells each apart; and 100 English stations of four
// provinces, on 140 × 100 mm at 12 pt, drew twelve rows of "Eastern…". Each
// row drawn reads as one name only, or the page says that rows read alike;
// the middle names, which a cut of their reach tells apart, read apart.
TEST(KestrowLayoutLegendHostTest, ALegendThatCannotCutRowsApartSaysSoAndAMiddleCutThatFitsIsKept) {
  const fs::path folder = testFolder("gave_up");
  struct Case {
    std::vector<std::string> names;
    const char *w, *h, *size;
    bool apart;
  };
  std::vector<Case> cases(2);
  std::string start, end;
  for (int i = 0; i < 3; ++i) {
    start += "长江流域上游干流及其主要支流水文水质综合监测网络";
    end += "由流域管理机构与地方生态环境部门联合运营维护的长期观测断面";
  }
  for (const char* reach : {"金沙江段", "岷江段", "嘉陵江段", "乌江段", "沱江段", "赤水河段", "雅砻江段", "大渡河段"})
    cases[0].names.push_back(start + reach + end);
  cases[0].w = "90", cases[0].h = "60", cases[0].size = "12", cases[0].apart = true;
  for (const char* province : {"Northern", "Southern", "Eastern", "Western"})
    for (int i = 1; i <= 25; ++i)
      cases[1].names.push_back(std::string(province) + " Province air quality monitoring station number " + std::to_string(i) +
                               " operated by the environment bureau");
  cases[1].w = "140", cases[1].h = "100", cases[1].size = "12", cases[1].apart = false;
  for (std::size_t c = 0; c < cases.size(); ++c) {
    const Case& k = cases[c];
    std::string csv = "x,y,name\n";
    for (std::size_t i = 0; i < k.names.size(); ++i)
      csv += std::to_string(180000 + 37 * (i % 10)) + "," + std::to_string(330000 + 41 * (i / 10)) + ",\"" + k.names[i] + "\"\n";
    const fs::path file = folder / ("names" + std::to_string(c) + ".csv");
    std::ofstream(file, std::ios::binary) << csv;
    pointsInCategories(file, "x", "y", "EPSG:28992", "name");
    layoutPage();
    pageSized(k.w, k.h);
    act(control(send({{"op", "state"}}), "morvex.layoutpage.font_size.bfdc2b")->at("items")[0].value("action", ""), k.size);
    for (const std::string language : {"en", "zh-Hans"}) {
      SCOPED_TRACE("case " + std::to_string(c) + " in " + language);
      send({{"op", "set_language"}, {"lang", language}});
      const std::string svg = wholePage();
      const std::vector<std::pair<std::string, std::size_t>> rows = legendRowsOf(svg, k.names);
      ASSERT_GE(rows.size(), 2u);
      const auto alike = std::find_if(rows.begin(), rows.end(), [](const auto& r) { return r.second > 1; });
      if (k.apart) {
        EXPECT_TRUE(alike == rows.end()) << "\"" << alike->first << "\" reads as " << alike->second << " names";
      }
      const bool said = saidIn(language, wording("morvex.layoutpage.legend_rows_read_alike.5d2e81", {}, language));
      EXPECT_TRUE(alike == rows.end() || said) << "\"" << alike->first << "\" reads as " << alike->second
                                               << " names and the page does not say so";
    }
    send({{"op", "set_language"}, {"lang", "en"}});
  }
}

// The reader's legends that gave up where a cut that fits tells every row
// apart: eight squares near 10–13° E, 45–46° N, one for each name, in
// categories of their names, on the pages and sizes the reader drew them
// on. Eight river reaches of a Chinese name of 30 characters drew "黄河中…"
// twice in a Chinese session, with the note, where "…大汶河…" fits (the
// place lies in a run longer than any unit of a place name) and the English
// session read them apart. In both, each row drawn reads as one name only,
// and the page says nothing of rows read alike.
TEST(KestrowLayoutLegendHostTest, RowsThatACutAroundWhereTheyPartTellsApartReadApart) {
  const fs::path folder = testFolder("parting_places");
  struct Case {
    std::string set;
    std::vector<std::string> names;
    // Page width, height, font size, language, and the rows there is room
    // for beside maps that keep three quarters of their width.
    std::vector<std::tuple<const char*, const char*, const char*, const char*, std::size_t>> pages;
  };
  std::vector<Case> cases(1);
  cases[0].set = "reaches";
  for (const char* river : {"渭河", "汾河", "洛河", "沁河", "伊河", "大汶河", "金堤河", "湟水"})
    cases[0].names.push_back(std::string("黄河中下游流域各县市水资源监测站") + river + "段长期观测年均径流量统计区");
  cases[0].pages = {{"60", "120", "16", "zh-Hans", 2}, {"90", "60", "16", "zh-Hans", 1}, {"60", "120", "16", "en", 2}};
  for (const Case& c : cases) {
    std::string features;
    for (std::size_t i = 0; i < c.names.size(); ++i) {
      const double west = 10 + static_cast<double>(i % 4), south = 45 + static_cast<double>(i / 4);
      if (!features.empty()) features += ",";
      features += R"({"type":"Feature","properties":{"name":")" + c.names[i] +
                  R"("},"geometry":{"type":"Polygon","coordinates":[)" +
                  host_testing::worldBoxRing(west, south, west + 0.9, south + 0.9) + "]}}";
    }
    const fs::path file = folder / (c.set + ".geojson");
    writeFile(file, R"({"type":"FeatureCollection","features":[)" + features + "]}");
    for (const auto& [w, h, size, language, least] : c.pages) {
      SCOPED_TRACE(c.set + " on " + w + " x " + h + " at " + size + " in " + language);
      send({{"op", "set_language"}, {"lang", "en"}});
      send({{"op", "new_project"}});
      inCategories(send({{"op", "add_data"}, {"paths", Reply::array({file.string()})}}), "name");
      layoutPage();
      pageSized(w, h);
      act(action(control(send({{"op", "state"}}), "morvex.layoutpage.title.321fa9")), "Legend");
      act(control(send({{"op", "state"}}), "morvex.layoutpage.font_size.bfdc2b")->at("items")[0].value("action", ""), size);
      send({{"op", "set_language"}, {"lang", language}});
      const std::string svg = wholePage();
      if (const char* keep = std::getenv("KESTROW_KEEP_PAGES"))
        std::ofstream(fs::path(keep) / (c.set + "_" + w + "x" + h + "_" + size + "_" + language + ".svg")) << svg;
      const std::vector<std::pair<std::string, std::size_t>> rows = legendRowsOf(svg, c.names);
      ASSERT_GE(rows.size(), least);
      for (const auto& [row, owners] : rows) EXPECT_EQ(owners, 1u) << "\"" << row << "\" reads as " << owners << " names";
      EXPECT_FALSE(saidIn(language, wording("morvex.layoutpage.legend_rows_read_alike.5d2e81", {}, language)));
    }
  }
  send({{"op", "set_language"}, {"lang", "en"}});
}

// A Chinese title naming its layer ("内蒙古自治区呼伦贝尔市") and its field
// ("空气质量指数PM2.5"), as a reader set it, on pages from 90 × 60 mm to A4
// at 8 to 24 pt, in both languages: its lines part only outside those
// names, which the dictionary alone split ("…呼伦 | 贝尔市…" at 140 × 100 mm
// and 14 pt, "…空气 | 质量指数PM2.5"), but where a strip too narrow for the
// whole layer name at the smallest size parts it after a place's unit
// ("内蒙古自治区 | 呼伦贝尔市").
TEST(KestrowLayoutFitHostTest, AChineseTitleKeepsTheNamesOfItsDataWhole) {
  const std::string layer = "内蒙古自治区呼伦贝尔市", field = "空气质量指数PM2.5";
  EXPECT_EQ(titlePartsInsideNames("hulunbuir", layer, field, layer + field + "的空间分层异质性与地理探测器分析结果"),
            std::vector<std::string>{});
}

// The reader's titles that parted inside names a line could hold: a measure
// in marks ("（细颗粒 | 物浓度PM2.5年均值）") and an English title whose names
// are of several words ("…of PM2.5 / annual mean across Eastern / Province
// districts"): on the same pages and sizes, in both languages, no line parts
// inside either name.
TEST(KestrowLayoutFitHostTest, TitlesKeepNamesOfSeveralWordsAndNamesInMarksWhole) {
  EXPECT_EQ(titlePartsInsideNames("pm25_zh", "河北省保定市", "细颗粒物浓度PM2.5年均值",
                                  "河北省保定市（细颗粒物浓度PM2.5年均值）的空间分层异质性与地理探测器分析结果"),
            std::vector<std::string>{});
  EXPECT_EQ(titlePartsInsideNames("pm25_en", "Eastern Province districts", "PM2.5 annual mean",
                                  "Spatial stratified heterogeneity of PM2.5 annual mean across Eastern Province districts"),
            std::vector<std::string>{});
}

// The reader's Chinese title naming its layer ("东部省各区县") and field
// ("细颗粒物浓度PM2.5年均值"), bare and in brackets, on the pages and sizes
// that parted the field's name where, as drawn, a line held it (12.34 em
// inked against a strip of 12.8 em at 90 × 297 mm and 18 pt): in both
// languages no line parts inside a name that librsvg inks within the strip.
TEST(KestrowLayoutFitHostTest, AChineseTitleKeepsWholeANameThatFitsAsDrawn) {
  const PageSettings pages{{"90", "297", "18"}, {"120", "90", "14"},  {"90", "140", "18"}, {"140", "100", "18"},
                           {"100", "200", "24"}, {"60", "120", "12"}, {"60", "120", "14"}};
  const std::string layer = "东部省各区县", field = "细颗粒物浓度PM2.5年均值";
  EXPECT_EQ(titlePartsInsideNames("east", layer, field, layer + field + "分布图", pages, true), std::vector<std::string>{});
  EXPECT_EQ(titlePartsInsideNames("east_marks", layer, field, layer + "（" + field + "）分布图", pages, true),
            std::vector<std::string>{});
}

// The lines of the page's title, in order: the first run of bold texts of
// one size, each a line (1.15 × that size) under the one before.
std::vector<std::pair<std::string, charts::testing::InkBox>> titleLines(const charts::testing::InkReader& reader) {
  std::vector<std::pair<std::string, charts::testing::InkBox>> out;
  double size = 0, y = 0;
  for (const auto& t : reader.document().select_nodes("/svg/text")) {
    const bool bold = std::string_view(t.node().attribute("font-weight").value()) == "bold";
    const double at = t.node().attribute("y").as_double(), fs = t.node().attribute("font-size").as_double();
    if (!out.empty() && (!bold || fs != size || std::abs(at - y - 1.15 * size) > 0.05)) break;
    if (!bold) continue;
    size = fs;
    y = at;
    out.emplace_back(t.node().child_value(), reader.ink(t.node()));
  }
  return out;
}

// The reader's title of two bracketed parts ("东部省各区县（细颗粒物浓度
// PM2.5年均值）分布图（二零二六年版，含港澳台地区）"), which lost
// "年均值）" from its middle and went on at 140 × 100 mm and 12 pt, and the
// same title three times over, on the seven pages and sizes of the reader
// and at 90 × 60 mm and 6 pt, in both languages: each title line is inked
// inside the page's margin, what the title shows is its start, its only "…" ends
// it, followed by no more than the closing marks of what it opened, and its
// brackets are balanced.
TEST(KestrowLayoutFitHostTest, ACutTitleEndsAtItsCutWithItsBracketsClosed) {
  const std::string ellipsis = "\xE2\x80\xA6";
  const std::string layer = "东部省各区县", field = "细颗粒物浓度PM2.5年均值";
  pointsOfThreeClasses("cut_title", layer, field);
  const std::string once = layer + "（" + field + "）分布图（二零二六年版，含港澳台地区）";
  std::size_t cuts = 0;
  for (const std::string& title : {once, once + once + once}) {
    Reply s = layoutPage();
    act(action(control(s, "morvex.layoutpage.title.321fa9")), title);
    for (const auto& [w, h, size] : PageSettings{{"140", "100", "12"}, {"140", "100", "14"}, {"120", "90", "10"}, {"120", "90", "12"},
                                                 {"100", "200", "18"}, {"60", "120", "10"}, {"90", "60", "8"}, {"90", "60", "6"}}) {
      pageSized(w, h);
      act(control(send({{"op", "state"}}), "morvex.layoutpage.font_size.bfdc2b")->at("items")[0].value("action", ""), size);
      for (const std::string language : {"en", "zh-Hans"}) {
        SCOPED_TRACE(std::to_string(title.size()) + " bytes on " + w + " x " + h + " at " + size + " in " + language);
        send({{"op", "set_language"}, {"lang", language}});
        const std::string svg = wholePage();
        if (const char* keep = std::getenv("KESTROW_KEEP_PAGES"))
          std::ofstream(fs::path(keep) / ("cut" + std::to_string(title.size()) + "_" + w + "x" + h + "_" + size + "_" + language + ".svg"))
              << svg;
        const charts::testing::InkReader reader(svg);
        ASSERT_TRUE(reader.ok()) << reader.message();
        // The page's right margin, 5 % of its shorter side within 4 to 10 mm.
        const double pageW = std::stod(w) * 72 / 25.4, pageH = std::stod(h) * 72 / 25.4;
        const double right = pageW - std::clamp(0.05 * std::min(pageW, pageH), 4 * 72 / 25.4, 10 * 72 / 25.4);
        std::string shown;
        for (const auto& [line, ink] : titleLines(reader)) {
          shown += line;
          EXPECT_LE(ink.x1, right + 0.01) << line;
        }
        ASSERT_FALSE(shown.empty());
        if (shown == title) continue;
        ++cuts;
        const std::size_t at = shown.find(ellipsis);
        ASSERT_NE(at, std::string::npos) << shown;
        EXPECT_EQ(title.substr(0, at), shown.substr(0, at)) << shown;
        std::string closers = shown.substr(at + ellipsis.size());
        for (std::size_t c = closers.find("）"); c != std::string::npos; c = closers.find("）")) closers.erase(c, std::string("）").size());
        EXPECT_EQ(closers, "") << shown;
        const auto count = [&](const std::string& mark) {
          std::size_t n = 0;
          for (std::size_t c = shown.find(mark); c != std::string::npos; c = shown.find(mark, c + 1)) ++n;
          return n;
        };
        EXPECT_EQ(count("（"), count("）")) << shown;
      }
      send({{"op", "set_language"}, {"lang", "en"}});
    }
  }
  EXPECT_GT(cuts, 0U) << "no page cut the title";
}

// A page's title as it shows, its lines joined without blanks, and the
// page's texts, on one of the settings `titlesShown` tries.
struct TitleShown {
  std::string setting, shown;
  std::vector<std::string> texts;
};

// The page's title as it shows `title` over the map the project holds, on
// each of `settings` in both languages.
std::vector<TitleShown> titlesShown(const std::string& title, const PageSettings& settings) {
  Reply s = layoutPage();
  act(action(control(s, "morvex.layoutpage.title.321fa9")), title);
  std::vector<TitleShown> out;
  for (const auto& [w, h, size] : settings) {
    pageSized(w, h);
    act(control(send({{"op", "state"}}), "morvex.layoutpage.font_size.bfdc2b")->at("items")[0].value("action", ""), size);
    for (const std::string language : {"en", "zh-Hans"}) {
      send({{"op", "set_language"}, {"lang", language}});
      const std::string svg = wholePage();
      const charts::testing::InkReader reader(svg);
      std::string shown;
      for (const auto& [line, ink] : titleLines(reader))
        for (const char c : line)
          if (c != ' ') shown += c;
      out.push_back({std::string(w) + " x " + h + " at " + size + " in " + language, shown, pageTexts(svg)});
    }
    send({{"op", "set_language"}, {"lang", "en"}});
  }
  return out;
}

// Four counties, squares of 0.9° along 45° N from 10° E, as a GeoPackage
// layer `layer` in degrees whose first field is the text `textField` (long
// names of river stretches) and whose second, "值", holds 0 to 4.5; opened
// alone on a new project's map in degrees and drawn graduated as a user
// chooses it.
void countiesGraduated(const std::string& folderName, const std::string& layer, const std::string& textField) {
  const fs::path folder = testFolder(folderName);
  std::string features;
  const char* rivers[] = {"渭河", "汾河", "洛河", "沁河"};
  for (int i = 0; i < 4; ++i) {
    const std::string x0 = std::to_string(10 + i), x1 = x0 + ".9";
    features += std::string(i ? "," : "") + R"({"type":"Feature","properties":{")" + textField +
                R"(":"黄河中下游流域各县市水资源监测站)" + rivers[i] + R"(段长期观测年均径流量统计区","值":)" +
                std::to_string(1.5 * i) +
                R"(},"geometry":{"type":"Polygon","coordinates":[[[)" + x0 + ",45],[" + x1 + ",45],[" + x1 +
                ",45.9],[" + x0 + ",45.9],[" + x0 + ",45]]]}}";
  }
  const fs::path geojson = folder / "counties.geojson", package = folder / (layer + ".gpkg");
  writeFile(geojson, R"({"type":"FeatureCollection","features":[)" + features + "]}");
  fs::remove(package);
  const ProgramRun made = runProgram({"/usr/bin/ogr2ogr", "-q", "-f", "GPKG", "-a_srs", "EPSG:4326", "-nln", layer,
                                      package.string(), geojson.string()});
  ASSERT_EQ(made.status, 0) << made.out;
  send({{"op", "new_project"}});
  send({{"op", "display_crs"}, {"crs", "EPSG:4326"}});
  send({{"op", "add_data"}, {"paths", Reply::array({package.string()})}});
  renderedBy(send({{"op", "add_done"}}), "morvex.styleeditor.graduated.bf2e18");
}

// The reader's Chinese title that opens with a bracket ("【华北平原各县市】…",
// twice over) on the reader's page, the counties "华北平原各县市" of the
// field "二氧化氮柱浓度NO2季均值" drawn graduated, which 90 × 60 mm showed
// at 20 and 28 pt as "【…】" alone: in both languages the cut shows the
// title's own first characters.
TEST(KestrowLayoutFitHostTest, ACutTitleOpeningWithABracketShowsItsStart) {
  const std::string once = "【华北平原各县市】二氧化氮柱浓度NO2季均值《二零二六年冬季观测报告（初稿）》";
  countiesGraduated("bracket_title", "华北平原各县市", "二氧化氮柱浓度NO2季均值");
  for (const auto& [setting, shown, texts] :
       titlesShown(once + once, PageSettings{{"90", "60", "20"}, {"90", "60", "28"}, {"90", "60", "12"}})) {
    EXPECT_EQ(shown.rfind("【华", 0), 0U) << setting << ": " << shown;
  }
}

// The reader's English title naming a field and a layer written with
// underscores ("Annual_mean_NO2_column", here of the twenty characters a
// points layer keeps, wider than the strip at 6 pt on 90 × 60 mm), which showed "Winter map / (Annual_mean_NO…)" and dropped the
// rest: on that page and the others the reader tried, in both languages,
// the name parts and the title goes on after it.
TEST(KestrowLayoutFitHostTest, AnEnglishNameTooWideForTheStripPartsAndTheTitleGoesOn) {
  const std::string title = "Winter map (Annual_mean_NO2_vcd by North_China_Counties, 2026 [excluding mountain stations])";
  pointsOfThreeClasses("underscore_title", "North_China_Counties", "Annual_mean_NO2_vcd");
  for (const auto& [setting, shown, texts] :
       titlesShown(title, PageSettings{{"90", "60", "6"}, {"50", "50", "6"}, {"90", "60", "9"}, {"90", "297", "28"}})) {
    EXPECT_NE(shown.find("(Annual_mean_NO2_vcdby"), std::string::npos) << setting << ": " << shown;
  }
}

// The reader's titles holding a word that names no data, wider than the
// strip at every size (a run of 98 letters, a camel-case phrase of 98
// letters), over counties of the reader's field "zone_cn" on 90 mm pages,
// which showed "分布图 / zzz…zzz…" and dropped "各县" and "by county": in both
// languages the word parts between its characters, the camel-case one at
// its words, and the title is shown whole.
TEST(KestrowLayoutFitHostTest, AWordTooWideForTheStripThatNamesNoDataPartsAndTheTitleGoesOn) {
  const std::string camel = "NorthCarolinaCountySuddenInfantDeathStatisticsLayerNineteenSeventyFourToNineteenSeventyNine";
  countiesGraduated("wide_word_title", "north_carolina_county_sudden_infant_death_statistics_layer_1974_1979", "zone_cn");
  for (const std::string& title : {"分布图 " + std::string(98, 'z') + " 各县", "Map of " + camel + " by county"}) {
    std::string joined;
    for (const char c : title)
      if (c != ' ') joined += c;
    for (const auto& [setting, shown, texts] :
         titlesShown(title, PageSettings{{"90", "60", "8"}, {"90", "210", "8"}, {"140", "100", "12"}, {"90", "297", "24"}})) {
      EXPECT_EQ(shown, joined) << setting;
    }
  }
  // The camel-case word parts where one of its words meets the next.
  const charts::testing::InkReader reader(wholePage());
  ASSERT_TRUE(reader.ok()) << reader.message();
  const std::vector<std::string> words{"North", "Carolina", "County", "Sudden", "Infant", "Death", "Statistics", "Layer",
                                       "Nineteen", "Seventy", "Four", "To", "Nine"};
  const std::vector<std::string> plain{"Map", "of", "by", "county"};
  std::size_t lines = 0;
  for (const auto& [line, ink] : titleLines(reader)) {
    ++lines;
    std::istringstream tokens(line);
    for (std::string rest; tokens >> rest;) {
      if (std::find(plain.begin(), plain.end(), rest) != plain.end()) continue;
      for (bool more = true; more && !rest.empty();) {
        more = false;
        for (const std::string& w : words)
          if (rest.rfind(w, 0) == 0) {
            rest.erase(0, w.size());
            more = true;
            break;
          }
      }
      EXPECT_EQ(rest, "") << line;
    }
  }
  EXPECT_GT(lines, 2U);
}

// The same title beside a legend of three rows on 90 × 60 mm at 6 pt, which
// was cut to "…2026 [excluding…])" with the page's room below the legend
// left empty: where the whole legend still fits below the title, in both
// languages the title is shown whole, and so is the legend.
TEST(KestrowLayoutFitHostTest, ATitleBesideALegendThatStillFitsWholeIsShownWhole) {
  const std::string title = "Winter map (Annual_mean_NO2_vcd by North_China_Counties, 2026 [excluding mountain stations])";
  std::string joined;
  for (const char c : title)
    if (c != ' ') joined += c;
  pointsOfThreeClasses("title_beside_legend", "North_China_Counties", "Annual_mean_NO2_vcd");
  for (const auto& [setting, shown, texts] : titlesShown(title, PageSettings{{"90", "60", "6"}})) {
    EXPECT_EQ(shown, joined) << setting;
    for (const std::string row : {"等级1", "等级2", "等级3"})
      EXPECT_NE(std::find(texts.begin(), texts.end(), row), texts.end()) << setting << ": " << row;
  }
}

// The reader's Chinese title on the reader's 90 × 210 mm page at 8 pt, which
// wrapped 22, 19 and 13 characters, the second line ending "…各县" though
// "婴儿" fitted beside it, and on pages of other widths and sizes: in both
// languages each line but the last leaves no room for the first word of the
// next. Its characters are all of one width, so the widest line's count is
// a room every line has.
TEST(KestrowLayoutFitHostTest, AWrappedChineseTitleFillsEachLineBeforeItBreaks) {
  // The dictionary leaves "年", "均" and "径" of "观测年均径流量" alone, which
  // keep to their neighbours, so that stretch counts as one word here.
  const std::vector<std::string> words{"【黄河", "中下游", "流域", "各县市", "水资源", "监测站", "渭河段", "长期",
                                       "观测年均径流量统计区】", "北卡罗来纳州", "各县", "婴儿", "猝死",
                                       "综合征", "发生率", "分布图"};
  std::string title;
  std::vector<std::size_t> edges{0};
  for (const std::string& w : words) edges.push_back(edges.back() + toolkit::graphemeClusters(w).size());
  for (const std::string& w : words) title += w;
  countiesGraduated("filled_title", "north_carolina_county_sudden_infant_death_statistics_layer_1974_1979", "zone_cn");
  act(action(control(layoutPage(), "morvex.layoutpage.title.321fa9")), title);
  std::size_t pages = 0;
  for (const auto& [w, h, size] : PageSettings{{"90", "210", "8"}, {"90", "60", "6"}, {"140", "100", "12"}, {"190", "140", "14"},
                                              {"90", "297", "10"}}) {
    pageSized(w, h);
    act(control(send({{"op", "state"}}), "morvex.layoutpage.font_size.bfdc2b")->at("items")[0].value("action", ""), size);
    for (const std::string language : {"en", "zh-Hans"}) {
      SCOPED_TRACE(std::string(w) + " x " + h + " at " + size + " in " + language);
      send({{"op", "set_language"}, {"lang", language}});
      const charts::testing::InkReader reader(wholePage());
      ASSERT_TRUE(reader.ok()) << reader.message();
      std::vector<std::size_t> counts;
      std::string shown, lines;
      for (const auto& [line, ink] : titleLines(reader)) {
        counts.push_back(toolkit::graphemeClusters(line).size());
        shown += line;
        lines += (lines.empty() ? "" : " / ") + line;
      }
      SCOPED_TRACE(lines);
      if (shown != title) continue;  // cut, which another test judges
      ++pages;
      const std::size_t room = *std::max_element(counts.begin(), counts.end());
      for (std::size_t j = 0, at = 0; j + 1 < counts.size(); ++j) {
        at += counts[j];
        const std::size_t unitEnd = *std::upper_bound(edges.begin(), edges.end(), at);
        EXPECT_GT(counts[j] + (unitEnd - at), room) << "line " << j + 1 << " of " << counts[j] << " characters leaves room for "
                                                     << unitEnd - at << " more";
      }
    }
    send({{"op", "set_language"}, {"lang", "en"}});
  }
  EXPECT_GE(pages, 6U);
}

// Thirty classes in twelve colours, so that the legend says the colours
// repeat ("共有 30 个值，但只有 12 种颜色，…"), on pages from 60 × 45 mm to A3
// at 6 to 24 pt, in both languages: no line of the page holds a number
// alone, split from its unit and its sentence.
TEST(KestrowLayoutLegendHostTest, ANoteKeepsItsNumbersWithTheirWords) {
  const fs::path folder = testFolder("repeat_note");
  std::string csv = "x,y,zone\n";
  for (int i = 0; i < 30; ++i)
    csv += std::to_string(180000 + 100 * (i % 6)) + "," + std::to_string(330000 + 100 * (i / 6)) + ",区" + std::to_string(i + 1) + "\n";
  std::ofstream(folder / "zones.csv", std::ios::binary) << csv;
  pointsInCategories(folder / "zones.csv", "x", "y", "EPSG:28992", "zone");
  layoutPage();
  std::size_t notes = 0;
  for (const auto& [w, h] : {std::pair{"60", "45"}, std::pair{"90", "60"}, std::pair{"140", "100"}, std::pair{"190", "140"},
                             std::pair{"297", "210"}, std::pair{"420", "297"}, std::pair{"100", "200"}}) {
    pageSized(w, h);
    for (const char* size : {"6", "8", "10", "12", "14", "18", "24"}) {
      send({{"op", "set_language"}, {"lang", "en"}});
      act(control(send({{"op", "state"}}), "morvex.layoutpage.font_size.bfdc2b")->at("items")[0].value("action", ""), size);
      for (const std::string language : {"en", "zh-Hans"}) {
        SCOPED_TRACE(std::string(w) + " x " + h + " at " + size + " in " + language);
        send({{"op", "set_language"}, {"lang", language}});
        const std::vector<std::string> texts = pageTexts(wholePage());
        notes += static_cast<std::size_t>(std::count_if(texts.begin(), texts.end(), [](const std::string& t) {
          return t.find("12") != std::string::npos;
        }));
        for (const std::string& t : texts)
          EXPECT_FALSE(!t.empty() && std::all_of(t.begin(), t.end(), [](char c) { return std::isdigit(static_cast<unsigned char>(c)) != 0; }))
              << t;
      }
    }
    send({{"op", "set_language"}, {"lang", "en"}});
  }
  EXPECT_GT(notes, 0u);
}

// A map whose scale holds but whose page has no room for a bar as long as
// its label says that it leaves the bar out, in both languages, as the
// graticule's notes do; the A4 page, which draws its bar, says nothing.
TEST(KestrowLayoutScaleBarHostTest, AScaleBarLeftOutForWantOfRoomIsSaid) {
  pointsInCategories(fs::path(KESTROW_SOURCE_DIR) / "examples/data/meuse.csv", "x", "y", "EPSG:28992", "landuse");
  layoutPage();
  Reply s = pageSized("30", "30");
  act(control(s, "morvex.layoutpage.font_size.bfdc2b")->at("items")[0].value("action", ""), "5");
  const std::vector<std::string> texts = pageTexts(wholePage());
  ASSERT_TRUE(std::none_of(texts.begin(), texts.end(), isBarLabel)) << "the 30 × 30 mm page draws a bar";
  for (const std::string language : {"en", "zh-Hans"})
    EXPECT_TRUE(saidIn(language, wording("morvex.layoutpage.scale_bar_left_out.5b7d3e", {}, language))) << language;
  pageSized("297", "210");
  const std::vector<std::string> a4 = pageTexts(wholePage());
  ASSERT_TRUE(std::any_of(a4.begin(), a4.end(), isBarLabel)) << "the A4 page draws its bar";
  for (const std::string language : {"en", "zh-Hans"})
    EXPECT_FALSE(saidIn(language, wording("morvex.layoutpage.scale_bar_left_out.5b7d3e", {}, language))) << language;
}

// A polar map is whole around its pole: Antarctica written as its four
// corners (-180° to 180°, -90° to -60°) is the disc south of 60°S on the
// south-polar map, not the line its corners alone project to; and Chukotka,
// written from 170°E to 190°E, is one shape on the north-polar map, its
// parallels curves about the pole.
TEST(KestrowLayoutPolarHostTest, ACapIsDrawnAsTheCapAndAShapeAcross180IsOneShape) {
  send({{"op", "new_project"}});
  const fs::path world = RunHost::shared().root / "in" / "polar.geojson";
  fs::create_directories(world.parent_path());
  writeFile(world, R"({"type":"FeatureCollection","features":[)"
                   R"({"type":"Feature","properties":{"v":1},"geometry":{"type":"Polygon","coordinates":[[[-180,-90],[180,-90],[180,-60],[-180,-60],[-180,-90]]]}},)"
                   R"({"type":"Feature","properties":{"v":2},"geometry":{"type":"Polygon","coordinates":[[[170,60],[190,60],[190,72],[170,72],[170,60]]]}}]})");
  send({{"op", "add_data"}, {"paths", Reply::array({world.string()})}});

  send({{"op", "display_crs"}, {"crs", "EPSG:3031"}});
  const auto south = filledShapes(wholePage());
  ASSERT_FALSE(south.empty());
  const charts::testing::InkBox cap = south.front().second;
  const double w = cap.x1 - cap.x0, h = cap.y1 - cap.y0;
  EXPECT_GT(w, 100) << "Antarctica is drawn " << charts::testing::describe(cap);
  EXPECT_NEAR(w, h, 0.02 * w) << "Antarctica is a disc about the pole: " << charts::testing::describe(cap);

  send({{"op", "display_crs"}, {"crs", "EPSG:3413"}});
  const std::string northPage = wholePage();
  if (const char* keep = std::getenv("KESTROW_KEEP_PAGES")) std::ofstream(fs::path(keep) / "north.svg") << northPage;
  const auto north = filledShapes(northPage);
  ASSERT_FALSE(north.empty());
  std::size_t pieces = 0;
  for (const auto& [d, box] : north) pieces += static_cast<std::size_t>(std::count(d.begin(), d.end(), 'M'));
  EXPECT_EQ(pieces, 1U) << "Chukotka is one shape";
  // Its southern edge, 20° of the 60th parallel, is an arc of some 20 points.
  EXPECT_GE(std::count(north.front().first.begin(), north.front().first.end(), 'L'), 40);
}

// A reader titled a legend with a long Chinese title on the 90 mm and A4
// landscape pages: it was cut after its first place name ("黄河中下游流域各
// 县市…", 88 of 231 points). Cut, its ink reaches the end of its clip within
// a few of its words, as librsvg draws it, and never passes it; in English too.
TEST(KestrowLayoutLegendHostTest, ALongLegendTitleCutFillsItsRoom) {
  std::string chinese, english;
  for (int i = 0; i < 3; ++i) {
    chinese += "黄河中下游流域各县市水资源监测站长期观测年均径流量统计区";
    english += "Long term mean annual runoff at the water monitoring stations of the counties ";
  }
  const fs::path nc = RunHost::shared().root / "in" / "nc.gpkg";
  fs::create_directories(nc.parent_path());
  fs::copy_file(fs::path(KESTROW_SOURCE_DIR) / "bridge/data/testdata/nc.gpkg", nc, fs::copy_options::overwrite_existing);
  for (const std::string language : {"en", "zh-Hans"}) {
    const SessionLanguage session(language);
    send({{"op", "new_project"}});
    send({{"op", "add_data"}, {"paths", Reply::array({nc.string()})}});
    inCategories(send({{"op", "add_done"}}), "SID74", language);
    Reply s = layoutPage();
    for (const int page : {1, 0}) {
      s = act(action(control(s, "morvex.layoutpage.page.7a8f22", language)), page);
      for (const std::string& title : {chinese, english}) {
        SCOPED_TRACE(language + ", page item " + std::to_string(page) + ", " + title.substr(0, 12));
        s = act(action(styleControl(s, "morvex.styleeditor.legend_title.7ce173", language)), title);
        const charts::testing::InkReader reader(s["layout"].value("svg", ""));
        ASSERT_TRUE(reader.ok()) << reader.message();
        pugi::xml_node shown;
        for (const auto& n : reader.document().select_nodes("//text[@font-weight='bold']")) {
          if (std::string_view(n.node().child_value()).starts_with(title.substr(0, 12))) shown = n.node();
        }
        ASSERT_TRUE(shown);
        ASSERT_NE(std::string(shown.child_value()), title);
        const charts::testing::InkBox ink = reader.ink(shown);
        const std::optional<charts::testing::InkBox> clip = reader.clip(shown);
        ASSERT_TRUE(clip);
        const double size = shown.attribute("font-size").as_double();
        EXPECT_LE(ink.x1, clip->x1 + 0.5) << shown.child_value();
        EXPECT_GE(ink.x1, clip->x1 - 4 * size) << shown.child_value() << " in " << clip->x1 - clip->x0;
      }
    }
  }
}


// The trial's 120 points scattered from 170° E to 170° W, 25° S to 5° S,
// stored in degrees, as a layer in `display`, on a page of `templateItem` (0 one map, 1 two): the state.
Reply pacificPointsPage(const std::string& display, int templateItem) {
  send({{"op", "new_project"}});
  send({{"op", "display_crs"}, {"crs", display}});
  const fs::path points = [] {
    std::vector<std::string> shapes;
    for (int i = 0; i < 120; ++i) {
      // Scattered, not a lattice, which the map would draw as a grid's cells.
      const double lon = 170 + 20.0 * ((i * 37) % 120) / 119, lat = -25 + 20.0 * ((i * 53) % 120) / 119;
      shapes.push_back("POINT (" + std::to_string(lon) + " " + std::to_string(lat) + ")");
    }
    std::vector<std::pair<const char*, const char*>> named;
    for (const std::string& shape : shapes) named.emplace_back("p", shape.c_str());
    return storedIn("pacific_pts.gpkg", "pacific_pts", "EPSG:4326", wkbPoint, named);
  }();
  send({{"op", "add_data"}, {"paths", Reply::array({points.string()})}});
  send({{"op", "add_done"}});
  Reply s = layoutPage();
  s = act(action(control(s, "morvex.layoutpage.template.78398a")), templateItem);
  return s;
}

// Points at the edges of the data, drawn in degrees, Robinson about 150° E
// and the Pacific's Mercator, on one map and on two: at the frame a page
// gives them unzoomed, every point's symbol lies whole inside its panel's
// clip as librsvg draws it, in both languages.
TEST(KestrowLayoutWorldHostTest, PointsAtTheDatasEdgeAreDrawnWholeInTheirHomeFrame) {
  for (const char* display : {"EPSG:4326", "+proj=robin +lon_0=150", "EPSG:3832"}) {
    for (const int templateItem : {0, 1}) {
      SCOPED_TRACE(std::string(display) + " template " + std::to_string(templateItem));
      pacificPointsPage(display, templateItem);
      for (const std::string language : {"en", "zh-Hans"}) {
        SCOPED_TRACE(language);
        const charts::testing::InkReader reader(wholePageIn(language, "home_points_" + language));
        ASSERT_TRUE(reader.ok()) << reader.message();
        const std::vector<charts::testing::InkBox> frames = clipFrames(reader);
        ASSERT_GE(frames.size(), static_cast<std::size_t>(templateItem + 1));
        std::size_t inPanels = 0;
        for (const auto& x : reader.document().select_nodes("//circle")) {
          const std::optional<charts::testing::InkBox> clip = reader.clip(x.node());
          if (!clip) continue;
          bool panel = false;
          for (int p = 0; p <= templateItem; ++p) panel = panel || (clip->within(frames[p], 0.01) && frames[p].within(*clip, 0.01));
          if (!panel) continue;
          ++inPanels;
          // The symbol's circle and the outer half of its outline, which
          // librsvg paints: its pixels lie within that box.
          const pugi::xml_node c = x.node();
          const double reach = c.attribute("r").as_double() + 0.5 * c.attribute("stroke-width").as_double();
          const double cx = c.attribute("cx").as_double(), cy = c.attribute("cy").as_double();
          const charts::testing::InkBox box{cx - reach, cy - reach, cx + reach, cy + reach};
          const charts::testing::InkBox around{box.x0 - 2, box.y0 - 2, box.x1 + 2, box.y1 + 2};
          const charts::testing::InkBox ink = reader.painted(std::string("#") + x.node().attribute("id").value(), around, 4);
          ASSERT_FALSE(ink.empty()) << "a symbol paints nothing";
          EXPECT_TRUE(ink.within(box, 0.3)) << charts::testing::describe(ink) << " past " << charts::testing::describe(box);
          EXPECT_TRUE(box.within(*clip, 0.01)) << charts::testing::describe(box) << " cut by its panel "
                                               << charts::testing::describe(*clip);
        }
        EXPECT_GE(inPanels, 120u * static_cast<std::size_t>(templateItem + 1));
      }
    }
  }
}

// Robinson about 150° E, two panels, panel b zoomed in six steps, then the
// Pacific's Mercator, as the trial did: the zoom was dropped without a word.
// Panel b keeps the ground it showed, in the new system's units; the same
// zoom taken to a system that cannot show that ground (the globe seen over
// 30° W, whose far side holds the Pacific) goes back to the whole map and
// the page says so, in both languages.
TEST(KestrowLayoutWorldHostTest, APanelsZoomIsKeptAcrossADisplayChangeOrSaidToGoBack) {
  for (const std::string language : {"en", "zh-Hans"}) {
    SCOPED_TRACE(language);
    pacificPointsPage("+proj=robin +lon_0=150", 1);
    const fs::path bundle = testFolder("zoom_kept") / ("zoom_" + language + ".kestrow");
    fs::remove_all(bundle);
    ASSERT_EQ(send({{"op", "save_project_as"}, {"path", bundle.string()}})["saved"], true);
    layoutPage();
    send({{"op", "layout_zoom"}, {"panel", 1}, {"steps", 6}});
    const auto extentOf = [&](std::size_t panel) {
      const nlohmann::json stored = readJSON(bundle / "layouts" / "layout1.json");
      std::vector<double> out;
      if (stored.contains("panels") && stored["panels"].size() > panel && stored["panels"][panel].contains("extent"))
        for (const auto& v : stored["panels"][panel]["extent"]) out.push_back(v.get<double>());
      return out;
    };
    const std::vector<double> zoomed = extentOf(1);
    ASSERT_EQ(zoomed.size(), 4u) << readText(bundle / "layouts" / "layout1.json");
    // The ground panel b shows, in degrees, and in the Pacific's Mercator as PROJ has it.
    PJ_CONTEXT* context = proj_context_create();
    PJ* robinsonToMercator = proj_create_crs_to_crs(context, "+proj=robin +lon_0=150", "EPSG:3832", nullptr);
    ASSERT_NE(robinsonToMercator, nullptr);
    PJ* shown = proj_normalize_for_visualization(context, robinsonToMercator);
    double west = INFINITY, east = -INFINITY, south = INFINITY, north = -INFINITY;
    for (int i = 0; i <= 20; ++i) {
      for (int j = 0; j <= 20; ++j) {
        const PJ_COORD at = proj_trans(shown, PJ_FWD,
                                       proj_coord(zoomed[0] + (zoomed[2] - zoomed[0]) * i / 20,
                                                  zoomed[1] + (zoomed[3] - zoomed[1]) * j / 20, 0, 0));
        west = std::min(west, at.xy.x), east = std::max(east, at.xy.x);
        south = std::min(south, at.xy.y), north = std::max(north, at.xy.y);
      }
    }
    proj_destroy(shown);
    proj_destroy(robinsonToMercator);
    proj_context_destroy(context);

    send({{"op", "set_language"}, {"lang", language}});
    const Reply switched = send({{"op", "display_crs"}, {"crs", "EPSG:3832"}});
    const std::vector<double> kept = extentOf(1);
    ASSERT_EQ(kept.size(), 4u) << "panel b's zoom was dropped";
    // Within a thousandth of its width of the ground PROJ converts.
    const double slack = 1e-3 * (east - west);
    EXPECT_NEAR(kept[0], west, slack);
    EXPECT_NEAR(kept[2], east, slack);
    EXPECT_NEAR(kept[1], south, slack);
    EXPECT_NEAR(kept[3], north, slack);
    EXPECT_TRUE(extentOf(0).empty()) << "panel a, never zoomed, gained an extent";
    const std::string goneBack = wording("kestrowbridge.layoutpage.zoom_went_back_panel.9b2d53", {{"panel", "b"}}, language);
    for (const Reply& alert : alerts(switched)) EXPECT_EQ(alert.dump().find(goneBack), std::string::npos);

    const Reply polar = send({{"op", "display_crs"}, {"crs", "+proj=ortho +lat_0=0 +lon_0=-30"}});
    EXPECT_TRUE(extentOf(1).empty()) << "a zoom of ground beyond the globe's visible side is kept";
    bool told = false;
    for (const Reply& alert : alerts(polar)) told = told || alert["text"].get<std::string>().find(goneBack) != std::string::npos;
    EXPECT_TRUE(told) << polar["effects"].dump();
    send({{"op", "set_language"}, {"lang", "en"}});
    fs::remove_all(bundle);
  }
}


// Robinson about 150° E, two panels, panel b zoomed in six steps, as the
// trial drew it: panel b's "5000 km" bar stood in its bottom right corner
// over the points. A panel's bar stands where no symbol is drawn, and, in
// the Pacific's Mercator that keeps that zoom, each panel's bar does too;
// none stands in the legend's strip. Read as librsvg draws the page, in both
// languages.
TEST(KestrowLayoutWorldHostTest, APanelsBarStandsOverNoSymbolItMeasures) {
  for (const char* display : {"+proj=robin +lon_0=150", "EPSG:3832"}) {
    pacificPointsPage("+proj=robin +lon_0=150", 1);
    send({{"op", "layout_zoom"}, {"panel", 1}, {"steps", 6}});
    if (std::string(display) != "+proj=robin +lon_0=150") send({{"op", "display_crs"}, {"crs", display}});
    for (const std::string language : {"en", "zh-Hans"}) {
      SCOPED_TRACE(std::string(display) + " " + language);
      const charts::testing::InkReader reader(wholePageIn(language, "bar_over_points_" + language));
      ASSERT_TRUE(reader.ok()) << reader.message();
      const std::vector<charts::testing::InkBox> frames = clipFrames(reader);
      ASSERT_GE(frames.size(), 2u);
      std::vector<charts::testing::InkBox> symbols;
      for (const auto& x : reader.document().select_nodes("//circle")) {
        const pugi::xml_node c = x.node();
        const std::optional<charts::testing::InkBox> clip = reader.clip(c);
        if (!clip || !(clip->within(frames[1], 0.01) || clip->within(frames[0], 0.01))) continue;
        const double reach = c.attribute("r").as_double() + 0.5 * c.attribute("stroke-width").as_double();
        const double cx = c.attribute("cx").as_double(), cy = c.attribute("cy").as_double();
        const charts::testing::InkBox box{cx - reach, cy - reach, cx + reach, cy + reach};
        // Only what the panel shows of it.
        const charts::testing::InkBox shown = box.intersected(*clip);
        if (!shown.empty()) symbols.push_back(shown);
      }
      ASSERT_FALSE(symbols.empty());
      std::size_t bars = 0;
      for (const auto& t : charts::testing::drawnTexts(reader)) {
        // A length, and in Mercator the latitude it is true at after it.
        static const std::regex length("[0-9] k?m( |\xEF\xBC\x88|$)");
        if (!std::regex_search(t.text, length)) continue;
        const bool inPanel = t.ink.within(frames[0], 0.5) || t.ink.within(frames[1], 0.5);
        EXPECT_TRUE(inPanel) << "\"" << t.text << "\" " << charts::testing::describe(t.ink) << " stands outside the panels";
        if (!inPanel) continue;
        ++bars;
        for (const auto& symbol : symbols)
          EXPECT_FALSE(t.ink.overlaps(symbol, 0)) << "\"" << t.text << "\" " << charts::testing::describe(t.ink)
                                                  << " over a symbol " << charts::testing::describe(symbol);
      }
      // The bars' own rectangles, 2.5 points high.
      for (const auto& x : reader.document().select_nodes("//rect[@height='2.5']")) {
        const charts::testing::InkBox ink = reader.ink(x.node());
        if (ink.empty()) continue;
        for (const auto& symbol : symbols)
          EXPECT_FALSE(ink.overlaps(symbol, 0)) << "a bar " << charts::testing::describe(ink) << " over a symbol "
                                                << charts::testing::describe(symbol);
      }
      // A panel whose foot and head hold no clear room for its bar says it left it out.
      if (bars < 2) {
        EXPECT_TRUE(saidIn(language, wording("morvex.layoutpage.scale_bar_left_out.5b7d3e", {}, language)))
            << bars << " bars and nothing said";
      }
      EXPECT_GE(bars, 1u);
    }
  }
}


// 60 points, each of a category named at length ("Watershed management unit
// 007 …" in English and Chinese), on A4 landscape in the 1 × 2 template: a
// legend beside the row of two would leave them narrow, as an earlier trial
// found them, strips beside a long legend. The legend stands below the row,
// across the page, and each panel keeps three quarters of the width it has
// with the legend off, as librsvg draws the page, in both languages.
TEST(KestrowLayoutLegendHostTest, ALongLegendStandsBelowARowOfTwoMapsItWouldNarrow) {
  const fs::path folder = testFolder("below_two");
  const std::string unit = " Watershed management unit with mixed agricultural and forest land use \xE6\xB5\x81\xE5\x9F\x9F\xE7\xAE\xA1\xE7\x90\x86\xE5\x8D\x95\xE5\x85\x83";
  std::string csv = "x,y,wl\n";
  for (int i = 0; i < 60; ++i) {
    char number[8];
    std::snprintf(number, sizeof number, "%03d", i);
    csv += std::to_string(180000 + 53 * (i % 8)) + "," + std::to_string(330000 + 47 * (i / 8)) + "," + number + unit + unit + "\n";
  }
  std::ofstream(folder / "wl.csv", std::ios::binary) << csv;
  pointsInCategories(folder / "wl.csv", "x", "y", "EPSG:28992", "wl");
  act(action(control(layoutPage(), "morvex.layoutpage.template.78398a")), 1);
  for (const std::string language : {"en", "zh-Hans"}) {
    SCOPED_TRACE(language);
    legendOn(false);
    const charts::testing::InkReader bare(wholePageIn(language, "below_two_bare_" + language));
    legendOn(true);
    const charts::testing::InkReader reader(wholePageIn(language, "below_two_" + language));
    ASSERT_TRUE(bare.ok() && reader.ok()) << reader.message();
    const std::vector<charts::testing::InkBox> without = clipFrames(bare), with = clipFrames(reader);
    ASSERT_GE(without.size(), 2u);
    ASSERT_GE(with.size(), 2u);
    for (std::size_t p = 0; p < 2; ++p)
      EXPECT_GE(with[p].x1 - with[p].x0, 0.75 * (without[p].x1 - without[p].x0) - 0.02) << "panel " << p;
    // Every text of the legend, the rows' names above all, lies under the row.
    const double rowFoot = std::max(with[0].y1, with[1].y1);
    std::size_t rows = 0;
    for (const auto& t : charts::testing::drawnTexts(reader)) {
      if (t.text.find("Watershed") == std::string::npos) continue;
      ++rows;
      EXPECT_GE(t.ink.y0, rowFoot) << "\"" << t.text.substr(0, 20) << "\" " << charts::testing::describe(t.ink)
                                   << " beside the panels";
    }
    EXPECT_GE(rows, 3u);
    EXPECT_TRUE(charts::testing::textsOutside(reader, 0.5).empty());
  }
}

}  // namespace
}  // namespace kestrow::host_testing
