// A host on the print layout page: meuse on the map through the CSV-points
// data tool, a copy reprojected to longitude and latitude, an opgd run through
// the real worker, then the page, its settings, panning, zooming and exports,
// all through `kestrow_call`, with the layout file read back after each step.
#include <sys/stat.h>

#include <string>
#include <vector>

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include "app/host/testing_run_host.h"

namespace kestrow::host_testing {

// opgd is all these tests run.
void writeHostTools(const fs::path&) {}

namespace {


// The control beside a field's label (a row's first item when wrapped).
const Reply* control(const Reply& s, const std::string& key) {
  const Reply* column = field(nodes(s), wording(key));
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

TEST_F(KestrowLayoutHostTest, APageOfMapAndChartPanelsKeptInTheProjectsLayoutFile) {
  Reply s = layoutPage();
  ASSERT_EQ(s["page"], 1);
  ASSERT_TRUE(s.contains("layout"));
  const Reply& page = s["layout"];
  EXPECT_EQ(page.size(), 5u);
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
  std::int64_t factorplot = -1;
  for (std::size_t i = 0; i < (*charts)["items"].size(); ++i) {
    if ((*charts)["items"][i].get<std::string>().rfind("opgd \u00B7 factorplot", 0) == 0) {
      factorplot = static_cast<std::int64_t>(i);
      break;
    }
  }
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
TEST_F(KestrowLayoutHostTest, TheSVGIsSentOnlyWhenItChanged) {
  send({{"op", "page"}, {"page", 0}});
  Reply s = layoutPage();
  ASSERT_TRUE(s["layout"].contains("svg"));
  const std::string first = s["layout"]["svg"];
  for (int i = 0; i < 2; ++i) {
    s = send({{"op", "state"}});
    EXPECT_FALSE(s["layout"].contains("svg")) << i;
    EXPECT_EQ(s["layout"].size(), 4u);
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
  EXPECT_EQ(s["layout"]["selected"], 0) << "a mistyped panel is the first";
  s = send({{"op", "layout_panel"}, {"panel", 1}});
  s = send({{"op", "layout_panel"}});
  EXPECT_EQ(s["layout"]["selected"], 0);
  EXPECT_EQ(s["inspector"]["kind"], "layout");
}

TEST_F(KestrowLayoutHostTest, StepsOrOffsetsThatWouldBreakTheExtentChangeNothing) {
  Reply s = layoutPage();
  s = act(action(control(s, "morvex.layoutpage.template.78398a")), 0);
  s = act(action(control(s, "morvex.layoutpage.shows.608b6b")), 0);
  s = send({{"op", "layout_zoom"}, {"panel", 0}, {"steps", 1}});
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

}  // namespace
}  // namespace kestrow::host_testing
