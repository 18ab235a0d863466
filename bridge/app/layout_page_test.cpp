/*
 * Tests the layout page: the drawn page, pan and zoom of its map panels, the settings form, the
 * exports and the layout file in the project. The tests drive the controller held by app_ and
 * compare the layout in memory, the JSON file read back from disk and the nodes returned by
 * settings(). Controls are found by their localized label and operated with fire(), which runs the
 * action registered for the node, so settings() has to come first. A stamp of -1 or an unchanged
 * stamp shows that an operation stored nothing.
 */
#include "app/layout_page.h"

#include <sys/stat.h>

#include <array>
#include <cmath>
#include <set>
#include <numbers>

#include <gtest/gtest.h>

#include "app/bridge.h"
#include "app/testing_layers.h"
#include "app/windows_fonts.h"
#include "charts/chart_spec.h"
#include "map/layout.h"
#include "project/document.h"

namespace kestrow::app {
namespace {

namespace fs = std::filesystem;
using map::Layout;
using project::testing::readBytes;
using project::testing::writeBytes;
using testing::findNode;
using testing::formControl;
using testing::items;
using testing::nodeWithText;
using testing::text;

// A bar chart whose title shows where it is drawn.
std::string barChart(const std::string& title) {
  // Two categories with two values are enough for a chart that can be drawn; the tests search the
  // page's SVG for the title alone.
  charts::ChartSpec spec("bar", charts::ChartSize::single,
                         charts::ChartData({charts::Column("c", std::vector<std::optional<std::string>>{"a", "b"}),
                                            charts::Column("v", std::vector<double>{1.5, 2.5})}),
                         {charts::Series(charts::Series::Mark::bar, "c", "v")});
  spec.title = toolkit::LocalizedText::same(title);
  return spec.encode();
}

// Adds no state of its own. The helpers ask app_ and the disk anew on each call, so a value taken
// before an operation can be compared with one taken after it.
class LayoutPageTest : public testing::LayerViewTest {
 protected:
  LayoutController& layout() { return *app_->layout; }
  fs::path project() const { return app_->workspace.bundle().url(); }
  // The file need not exist: a new project has none until a change to the layout is stored.
  fs::path file() const { return project() / "layouts" / "layout1.json"; }
  std::vector<Node> settings() {
    // Drops the actions of the previous description, so nodes from an earlier call should not be
    // fired after this. Tests that change one setting after another take fresh nodes each time.
    actions.removeAll();
    return layout().settings(UI{actions});
  }
  // The file's modification time in nanoseconds; -1 when there is none.
  std::int64_t stamp() const {
    struct stat st {};
    if (::stat(file().c_str(), &st) != 0) return -1;
    // The cast comes first so that the product is computed in 64 bits: 1.7e9 seconds become
    // 1.7e18, below the limit of about 9.2e18. The nanoseconds matter because two writes can fall
    // within the same second.
    return static_cast<std::int64_t>(st.st_mtim.tv_sec) * 1000000000 + st.st_mtim.tv_nsec;
  }
  // Parses the file afresh instead of looking at the controller, so it also serves as a check that
  // what was written can still be read.
  Layout stored() const { return Layout::fromJSON(project::readDocument(file())); }
  // Corners in the order in which a panel stores its extent: min x, min y, max x, max y. A
  // data::Rect holds an origin and a size instead.
  std::vector<double> fullExtent() const {
    const data::Rect r = app_->document.fullExtent();
    return {r.minX(), r.minY(), r.maxX(), r.maxY()};
  }
  // Returns a reference into nodes. With a temporary, as in control(settings(), ...), the result
  // may be used within that one expression and not kept.
  const Node& control(const std::vector<Node>& nodes, const std::string& key) {
    const Node* c = formControl(nodes, text(key));
    EXPECT_NE(c, nullptr) << key;
    // A failed search is recorded as a test failure, but the function must still return a
    // reference, so it needs a node that outlives the call.
    static const Node none;
    return c ? *c : none;
  }
  // The two number fields of the size row.
  std::pair<Node, Node> sizeFields(const std::vector<Node>& nodes) {
    const Node& row = control(nodes, "morvex.layoutpage.size_mm.6ca74f");
    // Item 1 is the × label between the two fields. The pair holds copies, so it does not depend
    // on nodes staying alive.
    return {row["items"][0], row["items"][2]};
  }
};

TEST_F(LayoutPageTest, TheDefaultPageIsA4LandscapeInPointsWithOneFrameMeasuredFromTheTop) {
  addMeuse();
  const toolkit::Json page = layout().page();
  // The five members are width, height, selected, panels and svg, so an added or dropped one shows
  // up here.
  ASSERT_EQ(page.size(), 5u) << page.dump().substr(0, 200);
  // 297 × 210 mm at 72 / 25.4 points per millimetre.
  EXPECT_NEAR(page["width"].get<double>(), 297 * 72 / 25.4, 1e-9);
  // The sides come to about 841.89 by 595.28 points.
  EXPECT_NEAR(page["height"].get<double>(), 210 * 72 / 25.4, 1e-9);
  EXPECT_EQ(page["selected"], 0);
  ASSERT_EQ(page["panels"].size(), 1u);
  EXPECT_NE(page["svg"].get<std::string>().find("<svg"), std::string::npos);

  // A frame at the bottom of a four-panel page has its top edge far down.
  layout().updateLayout([](Layout& l) { l.templ = Layout::Template::twoByTwo; });
  const double height = layout().layout.pageSize().height;
  // The frames are computed apart from page(), with y growing upward from the bottom of the page,
  // whereas the page reports tops measured downward. A frame whose upper edge is at y = 280 on a
  // page 595.28 high therefore starts 315.28 from the top.
  const auto frames = layout().renderer.frames(layout().layout, app_->document, data::Rect{0, 0, 841.9, height});
  const toolkit::Json four = layout().page();
  ASSERT_EQ(four["panels"].size(), 4u);
  for (std::size_t i = 0; i < 4; ++i) {
    EXPECT_DOUBLE_EQ(four["panels"][i][1].get<double>(), height - frames.panels[i].maxY()) << i;
  }
  // Index 2 lies in the lower row and index 0 in the upper one; without the turn of the y axis
  // these two checks would fail.
  EXPECT_GT(four["panels"][2][1].get<double>(), height / 2);
  EXPECT_LT(four["panels"][0][1].get<double>(), height / 2);
}

TEST_F(LayoutPageTest, ZoomStoresTheFullExtentAndComesBackButRefusesWhatTheFileCannotHold) {
  EXPECT_FALSE(layout().extent(0));
  // With no layers there is no extent to scale, so even a valid panel index leaves the project
  // without a layout file.
  layout().zoom(0, 0);
  EXPECT_EQ(stamp(), -1) << "an empty map has no extent to store";

  addMeuse();
  // The single-map template shows one panel, so 1 is the first index past the end.
  for (const std::int64_t panel : {-1, 1, 9}) layout().zoom(panel, 1);
  EXPECT_EQ(stamp(), -1);

  // Zero steps move no edge, yet the call stores the extent that the panel had only taken over
  // from the layers until now.
  layout().zoom(0, 0);
  ASSERT_TRUE(stored().panels[0].extent);
  EXPECT_EQ(*stored().panels[0].extent, fullExtent());
  const std::vector<double> start = *layout().layout.panels[0].extent;
  // A step in multiplies the width by 0.9 and a step out divides by it, so a width of 1000 becomes
  // 900 and then 1000 again.
  layout().zoom(0, 1);
  const std::vector<double> in = *layout().layout.panels[0].extent;
  EXPECT_NEAR(in[2] - in[0], 0.9 * (start[2] - start[0]), 1e-6);
  // The sum of the two x edges is twice the centre, so equal sums mean an equal centre.
  EXPECT_NEAR(in[0] + in[2], start[0] + start[2], 1e-6) << "the centre stays";
  layout().zoom(0, -1);
  for (std::size_t i = 0; i < 4; ++i) EXPECT_NEAR((*layout().layout.panels[0].extent)[i], start[i], 1e-9);

  const std::string before = readBytes(file());
  // As powers of 0.9 these steps give 0, infinity, NaN and about 3e-92. The last is still a
  // positive number, but edges that close to the centre round to the same double. In each case the
  // extent must stay as it was, in memory and in the file.
  for (const double steps : {1e308, -1e308, std::nan(""), 2000.0}) {
    layout().zoom(0, steps);
    EXPECT_EQ(*layout().layout.panels[0].extent, start) << steps;
  }
  EXPECT_EQ(readBytes(file()), before);
  EXPECT_NO_THROW(stored());

  // A chart panel does not zoom.
  layout().updateLayout([](Layout& l) { l.panels[0].kind = Layout::Panel::Kind::chart; });
  // Taken after updateLayout, which writes the file itself; an earlier stamp would differ for that
  // reason alone.
  const std::int64_t written = stamp();
  layout().zoom(0, 1);
  EXPECT_EQ(stamp(), written);
}

TEST_F(LayoutPageTest, DragByNothingStoresTheFullExtent) {
  addMeuse();
  // Like a zoom by zero steps, a drag by zero points still fixes the extent in the file.
  layout().drag(0, 0);
  EXPECT_EQ(*stored().panels[0].extent, fullExtent());
}

TEST_F(LayoutPageTest, DragOnAGeographicMapMovesByItsAspect) {
  addGeoJSON("lonlat", R"({"type":"Feature","properties":{},"geometry":{"type":"Point","coordinates":[5.7,50.9]}},)"
                       R"({"type":"Feature","properties":{},"geometry":{"type":"Point","coordinates":[5.8,51.0]}})");
  // The aspect is applied for a geographic display system, so the test stops here if the points in
  // degrees did not lead to one.
  ASSERT_TRUE(app_->document.displayCRS() && app_->document.displayCRS()->isGeographic);
  // Read before the drag, while the panel has no extent of its own; this is the window the drag
  // starts from.
  const data::Rect r = *layout().extent(0);
  layout().drag(10, 10);
  ASSERT_TRUE(layout().layout.panels[0].extent);
  const std::vector<double> e = *layout().layout.panels[0].extent;
  // A positive drag lowers both minimum edges, hence before minus after. The assertion that
  // follows also keeps my from being zero where it is used as a divisor.
  const double mx = r.minX() - e[0], my = r.minY() - e[1];
  ASSERT_GT(my, 0);
  // Near 50.95° north a point of x covers 1 / cos(latitude) more degrees than of y.
  const double aspect = std::cos(r.midY() * std::numbers::pi / 180);
  // At 50.95° the cosine is about 0.63, so the same ten points move the window about 1.587 times
  // as many degrees in x as in y.
  EXPECT_NEAR(mx / my, 1 / aspect, 1e-9);
  EXPECT_NEAR(e[2] - e[0], r.width, 1e-12);

  const std::vector<double> kept = e;
  // Moved this far, the edges would be so large that the width of the window is lost in rounding.
  // Such a drag is dropped whole and the previous extent stays.
  layout().drag(1e308, 0);
  layout().drag(0, -1e308);
  EXPECT_EQ(*layout().layout.panels[0].extent, kept);
  EXPECT_NO_THROW(stored());
}

TEST_F(LayoutPageTest, ADisplaySystemChangeWritesOnlyWhenAnExtentIsStored) {
  addMeuse();
  // Puts a file on disk that has a template but no extent, so that there is something an unneeded
  // write could touch.
  layout().updateLayout([](Layout& l) { l.templ = Layout::Template::oneByTwo; });
  const std::string before = readBytes(file());
  const std::int64_t written = stamp();
  layout().displayCRSChanged();
  // The stamp is checked as well as the bytes, because writing the same content again would leave
  // the bytes equal.
  EXPECT_EQ(stamp(), written);
  EXPECT_EQ(readBytes(file()), before);

  layout().zoom(1, 2);
  layout().displayCRSChanged();
  // Extents are numbers in the display system, so they lose their meaning when it changes and are
  // cleared. The range binds to a member of the temporary layout, which keeps that layout alive
  // for the whole loop.
  for (const auto& p : stored().panels) EXPECT_FALSE(p.extent);
  EXPECT_NE(stamp(), written);
}

TEST_F(LayoutPageTest, StoredChartPathsOutsideTheProjectNameNoFileAndThreeNumbersAreNoExtent) {
  addMeuse();
  const fs::path outside = home_.path() / "outside.json";
  // A valid chart that does exist, so its absence from the page shows that the path was refused
  // and not that the file was missing.
  writeBytes(outside, barChart("Outside bars"));
  const fs::path inside = project() / "runs" / "r" / "outputs" / "c.json";
  fs::create_directories(inside.parent_path());
  writeBytes(inside, barChart("Inside bars"));
  fs::create_directories(project() / "layouts");
  // The panels hold a relative path that climbs out of the project, an absolute path outside it, a
  // path inside it and an extent with one number too few.
  writeBytes(file(), R"({"template": "twoByTwo", "panels": [
      {"kind": "chart", "chart": "../../x.json"},
      {"kind": "chart", "chart": ")" + outside.string() + R"("},
      {"kind": "chart", "chart": "runs/r/outputs/c.json"},
      {"kind": "map", "extent": [1, 2, 3]}]})");
  // The file was written without the controller's knowledge, so it has to be told to read it.
  layout().reload();
  ASSERT_EQ(layout().layout.panels.size(), 4u);
  EXPECT_TRUE(layout().chartFile("../../x.json").empty());
  EXPECT_TRUE(layout().chartFile(outside.string()).empty());
  EXPECT_EQ(layout().chartFile("runs/r/outputs/c.json"), inside);
  const std::string svg = layout().page()["svg"];
  EXPECT_EQ(svg.find("Outside bars"), std::string::npos);
  EXPECT_NE(svg.find("Inside bars"), std::string::npos);
  const data::Rect full = app_->document.fullExtent();
  // The three numbers are not completed or guessed at: the panel falls back to the full extent, as
  // if none were stored.
  const data::Rect shown = *layout().extent(3);
  EXPECT_EQ(shown.x, full.x);
  EXPECT_EQ(shown.width, full.width);
  EXPECT_FALSE(layout().largeMapNote());

  // A file that is no layout keeps the default.
  writeBytes(file(), "{\"template\": 7}");
  // The controller still holds the four panels here, so the equality shows that a failed read
  // replaces them with a default layout.
  layout().reload();
  EXPECT_EQ(layout().layout, Layout());
}

TEST_F(LayoutPageTest, ExportsWriteSVGOrHandTheOtherFormatsToTheHost) {
  addMeuse();
  std::vector<toolkit::Json> effects;
  // The callback refers to a local vector while the controller outlives this body, so it is taken
  // off again before the test ends.
  layout().onEffect = [&](const toolkit::Json& e) { effects.push_back(e); };
  // The folder does not exist, so the write fails, and the failure reaches the host as an alert
  // instead of an exception.
  layout().export_("svg", 300, (home_.path() / "missing" / "page.svg").string());
  ASSERT_EQ(effects.size(), 1u);
  EXPECT_EQ(effects[0]["alert"]["title"], text("kestrowbridge.layoutpage.the_layout_could_not_be.8945a1"));

  effects.clear();
  const fs::path png = home_.path() / "page.png";
  // Other formats are not written here: the effect carries the SVG, the size in points, the
  // resolution and the target path, and no file exists afterwards.
  layout().export_("png", 600, png.string());
  ASSERT_EQ(effects.size(), 1u);
  const toolkit::Json& r = effects[0]["renderSVG"];
  EXPECT_EQ(r["kind"], "png");
  EXPECT_EQ(r["dpi"], 600.0);
  EXPECT_EQ(r["path"], png.string());
  EXPECT_NEAR(r["widthPt"].get<double>(), 841.8897637795276, 1e-9);
  EXPECT_NEAR(r["heightPt"].get<double>(), 595.2755905511812, 1e-9);
  EXPECT_EQ(r["svg"], layout().page()["svg"]);
  EXPECT_FALSE(fs::exists(png));

  effects.clear();
  const fs::path svg = home_.path() / "page.svg";
  layout().export_("svg", 300, svg.string());
  // A successful SVG export is silent; the file itself is the result.
  EXPECT_TRUE(effects.empty());
  EXPECT_NE(readBytes(svg).find(WindowsFonts::font("en")), std::string::npos);

  // With no receiver, neither the alert for the failed write nor the hand-over of the PDF can be
  // delivered, and both calls must still return normally.
  layout().onEffect = nullptr;
  layout().export_("svg", 300, (home_.path() / "missing" / "page.svg").string());
  layout().export_("pdf", 300, (home_.path() / "page.pdf").string());
  EXPECT_TRUE(effects.empty());
}

TEST_F(LayoutPageTest, TheDefaultSettingsShowTheirItemsAndTheSizeAndFontFieldsClamp) {
  addMeuse();
  std::vector<Node> nodes = settings();
  EXPECT_EQ(control(nodes, "morvex.layoutpage.page.7a8f22")["selected"], 0);
  EXPECT_EQ(items(control(nodes, "morvex.layoutpage.template.78398a")),
            (std::vector<std::string>{text("morvex.layoutpage.single_map.afe6d2"), "1 \u00D7 2", "2 \u00D7 2"}));
  EXPECT_EQ(control(nodes, "morvex.layoutpage.title.321fa9")["text"], "");
  EXPECT_EQ(control(nodes, "morvex.layoutpage.font_size.bfdc2b")["items"][0]["text"], "8");
  EXPECT_EQ(sizeFields(nodes).first["text"], "297");
  EXPECT_EQ(sizeFields(nodes).first["width"], 60.0);
  // The page elements come first among the check boxes.
  std::vector<bool> flags;
  for (const Node& n : nodes) {
    const Node* box = findNode(n, [](const Node& c) { return c.value("k", "") == "checkbox"; });
    if (box && flags.size() < 5) flags.push_back((*box)["on"]);
  }
  // In order: panel labels, legend, scale bar, north arrow and graticule, the last being off by
  // default.
  EXPECT_EQ(flags, (std::vector<bool>{true, true, true, true, false}));
  EXPECT_TRUE(nodeWithText(nodes, "label", text("morvex.layoutpage.panel.43b592", {{"i", "a"}})));
  EXPECT_TRUE(nodeWithText(nodes, "button", text("morvex.layoutpage.use_current_map_view.3bf440")));
  // The application offers its display menu.
  EXPECT_EQ(control(nodes, "morvex.layoutpage.coordinates.b81745")["items"][0]["k"], "crsmenu");
  EXPECT_FALSE(formControl(nodes, text("morvex.datatoolpanel.layer.ae5e58"))) << "one layer, no layer menu";
  std::vector<std::string> names;
  for (const Node& n : nodes) {
    if (n["k"] != "row") continue;
    for (const Node& b : n["items"]) {
      // Searching backwards from position 0 can match at the start alone, so this is a prefix
      // test.
      if (b.value("name", "").rfind("figure.", 0) == 0) {
        names.push_back(b["name"]);
        EXPECT_FALSE(b.contains("message"));
      }
    }
  }
  // The png and tif names appear twice because each format has a button for 300 and one for 600
  // dpi.
  EXPECT_EQ(names, (std::vector<std::string>{"figure.pdf", "figure.svg", "figure.png", "figure.png", "figure.tif",
                                             "figure.tif"}));

  struct Case {
    const char* typed;
    bool width;  // else the font size
    double expected;
  };
  // The cases build on one another. Widths are clamped to 30 to 1000 and font sizes to 5 to 24,
  // while text that is no finite number, or starts with a space, leaves the value of the case
  // before: " 297" keeps the 30 that "10" was clamped to.
  const Case cases[] = {{"2000", true, 1000}, {"10", true, 30},  {" 297", true, 30}, {"abc", true, 30},
                        {"inf", true, 30},    {"1e3", true, 1000}, {"4", false, 5},   {"30", false, 24},
                        {"12.5", false, 12.5}, {"nan", false, 12.5}};
  for (const Case& c : cases) {
    nodes = settings();
    const Node& field = c.width ? sizeFields(nodes).first : control(nodes, "morvex.layoutpage.font_size.bfdc2b")["items"][0];
    fire(field, std::string(c.typed));
    EXPECT_EQ(c.width ? layout().layout.widthMM : layout().layout.fontSize, c.expected) << c.typed;
    EXPECT_EQ(c.width ? stored().widthMM : stored().fontSize, c.expected) << c.typed;
  }
  nodes = settings();
  // After the refused "nan" the field is described with the value that was kept, not with the text
  // typed.
  EXPECT_EQ(control(nodes, "morvex.layoutpage.font_size.bfdc2b")["items"][0]["text"], "12.5");
}

// A 2 × 2 page of 140 × 100 mm at 18 pt whose panels show a tall land, a
// wide one, the whole Earth and a strip, as a reviewer found a page telling
// only the first kind of lines a panel left out: the settings tell each
// panel's, by its letter, once, in both languages, and no page-wide note.
// The frames take the first land's shape, so it is only somewhat taller
// than wide on paper (110° by 110° from 45° S to 65° N), on a page where a
// panel keeps its meridians: a land of 55° by 110° on 90 × 60 mm narrowed
// every frame until no panel had room for its meridians' labels.
TEST_F(LayoutPageTest, EachPanelsHalfGraticuleIsToldByItsLetter) {
  addGeoJSON("lonlat", R"({"type":"Feature","properties":{},"geometry":{"type":"Point","coordinates":[5.7,50.9]}},)"
                       R"({"type":"Feature","properties":{},"geometry":{"type":"Point","coordinates":[5.8,51.0]}})");
  layout().updateLayout([](Layout& l) {
    l.templ = Layout::Template::twoByTwo;
    l.widthMM = 140;
    l.heightMM = 100;
    l.fontSize = 18;
    l.graticule = true;
    // Corners in degrees, min x, min y, max x, max y: the windows measure 110 by 110, 220 by 110,
    // 360 by 180 and 10 by 120.
    const std::array<std::vector<double>, 4> extents{
        {{-55, -45, 55, 65}, {-110, -45, 110, 65}, {-180, -90, 180, 90}, {-5, -60, 5, 60}}};
    // Choosing the template above does not add entries to panels, and the loop below needs four.
    l.panels.resize(4);
    for (std::size_t i = 0; i < 4; ++i) l.panels[i].extent = extents[i];
  });
  for (const toolkit::Language& language : {toolkit::Language::en(), toolkit::Language::zhHans()}) {
    // Must come before settings(): the labels are made in the current language, and the texts they
    // are compared with are looked up in it too.
    toolkit::Language::setCurrent(language);
    const std::vector<Node> nodes = settings();
    const auto count = [&](const std::string& told) {
      std::size_t n = 0;
      for (const Node& node : nodes) {
        // Counts top-level nodes that contain the label, so a note repeated in a second row would
        // give 2.
        if (findNode(node, [&](const Node& c) { return c.value("k", "") == "label" && c.value("text", "") == told; })) ++n;
      }
      return n;
    };
    // Asked after settings(), so it describes the drawing those notes came from. The expectations
    // follow the renderer's result instead of fixing an outcome for each letter.
    const auto leftOut = layout().renderer.graticuleLeftOutByPanel();
    ASSERT_EQ(leftOut.size(), 4u);
    using Left = map::LayoutRenderer::GraticuleLeftOut;
    std::set<Left> kinds;
    for (std::size_t i = 0; i < 4; ++i) {
      const std::string letter(1, static_cast<char>('a' + i));
      SCOPED_TRACE(letter);
      const std::size_t meridians = count(text("morvex.layoutpage.panel_meridians_left_out.6d1e08", {{"panel", letter}}));
      const std::size_t parallels = count(text("morvex.layoutpage.panel_parallels_left_out.f2a93c", {{"panel", letter}}));
      EXPECT_EQ(meridians, leftOut[i] == Left::meridians ? 1u : 0u);
      EXPECT_EQ(parallels, leftOut[i] == Left::parallels ? 1u : 0u);
      kinds.insert(leftOut[i]);
    }
    // Without this the loop would also pass on a page where no panel leaves anything out.
    EXPECT_TRUE(kinds.contains(Left::meridians) && kinds.contains(Left::parallels)) << "the page leaves out one kind only";
    EXPECT_EQ(count(text("morvex.layoutpage.meridians_left_out.3e9a51")), 0u);
    EXPECT_EQ(count(text("morvex.layoutpage.parallels_left_out.b74c02")), 0u);
  }
}

// The settings described after the page is drawn for a reply say what that
// drawing found, as a reviewer found them drawing every page once more (a
// cost on layers of tens of thousands of points); described again without
// a drawing, they draw it.
TEST_F(LayoutPageTest, SettingsDescribedAfterThePageIsDrawnDoNotDrawItAgain) {
  addMeuse();
  layout().page();
  const std::int64_t drawn = layout().renderer.drawings();
  // A drawing serves one description: with n drawings after page(), this call leaves n and the
  // next one makes it n + 1.
  settings();
  EXPECT_EQ(layout().renderer.drawings(), drawn);
  settings();
  EXPECT_EQ(layout().renderer.drawings(), drawn + 1);
}

TEST_F(LayoutPageTest, PageItemsFollowTheWidthAndCustomChangesNothing) {
  struct Case {
    double width, height;
    std::int64_t item;
  };
  // The item follows the width: 190 by 100 is still the 190 mm item, 3, while 210 by 297 matches
  // no listed width and shows Custom, 4.
  for (const Case& c : {Case{297, 210, 0}, Case{210, 297, 4}, Case{190, 100, 3}, Case{90, 297, 1}}) {
    layout().updateLayout([&](Layout& l) {
      l.widthMM = c.width;
      l.heightMM = c.height;
    });
    EXPECT_EQ(control(settings(), "morvex.layoutpage.page.7a8f22")["selected"], c.item) << c.width;
  }
  // The last case left 90 by 297. Item 2 sets the width to 140 and keeps that height, whereas A4
  // landscape, chosen at the end, sets both sides.
  fire(control(settings(), "morvex.layoutpage.page.7a8f22"), 2);
  EXPECT_EQ(layout().layout.widthMM, 140);
  EXPECT_EQ(layout().layout.heightMM, 297);
  const std::string before = readBytes(file());
  const std::int64_t written = stamp();
  fire(control(settings(), "morvex.layoutpage.page.7a8f22"), 4);
  EXPECT_EQ(stamp(), written);
  EXPECT_EQ(readBytes(file()), before);
  fire(control(settings(), "morvex.layoutpage.page.7a8f22"), 0);
  EXPECT_EQ(stored().widthMM, 297);
  EXPECT_EQ(stored().heightMM, 210);
}

TEST_F(LayoutPageTest, TemplatesKeepTheirPanelsAndClampTheSelection) {
  addMeuse();
  fire(control(settings(), "morvex.layoutpage.template.78398a"), 2);
  ASSERT_EQ(layout().layout.panels.size(), 4u);
  layout().selected = 3;
  std::vector<Node> nodes = settings();
  EXPECT_TRUE(nodeWithText(nodes, "label", text("morvex.layoutpage.panel.43b592", {{"i", "d"}})));
  // The control acts on the selected panel, here index 3 with the letter d.
  fire(control(nodes, "morvex.layoutpage.shows.608b6b"), 1);
  EXPECT_EQ(layout().layout.panels[3].kind, Layout::Panel::Kind::chart);
  // One panel is shown now, so a selection of 3 would point past it and goes back to 0. The other
  // three stay in the layout, which is why the chart is there again once 2 × 2 returns.
  fire(control(settings(), "morvex.layoutpage.template.78398a"), 0);
  EXPECT_EQ(layout().selected, 0);
  EXPECT_EQ(layout().layout.panels.size(), 4u);
  EXPECT_EQ(layout().page()["panels"].size(), 1u);
  fire(control(settings(), "morvex.layoutpage.template.78398a"), 2);
  EXPECT_EQ(stored().panels[3].kind, Layout::Panel::Kind::chart);
  EXPECT_EQ(layout().layout.templ, Layout::Template::twoByTwo);
}

TEST_F(LayoutPageTest, AChartNoLongerListedShowsTheFirstItemWhichRemovesIt) {
  layout().updateLayout([](Layout& l) {
    l.panels[0].kind = Layout::Panel::Kind::chart;
    l.panels[0].chart = "runs/gone/outputs/chart.json";
  });
  const std::vector<Node> nodes = settings();
  const Node& menu = control(nodes, "morvex.layoutpage.chart.0bd112");
  EXPECT_EQ(items(menu), std::vector<std::string>{text("morvex.datatoolpanel.choose.9d0be9")});
  EXPECT_EQ(menu["selected"], 0);
  EXPECT_TRUE(nodeWithText(nodes, "label", text("morvex.layoutpage.drag_inside_a_map_panel.4a161e")));
  // The item is already selected, yet firing it has an effect: the path is removed while the panel
  // remains a chart panel.
  fire(menu, 0);
  EXPECT_FALSE(stored().panels[0].chart);
  EXPECT_EQ(stored().panels[0].kind, Layout::Panel::Kind::chart);
}

TEST_F(LayoutPageTest, TheCurrentViewButtonStoresTheViewOfTheMainMap) {
  addMeuse();
  const std::vector<Node> nodes = settings();
  const Node* button = nodeWithText(nodes, "button", text("morvex.layoutpage.use_current_map_view.3bf440"));
  ASSERT_TRUE(button);
  const Node kept = *button;
  fire(kept, nullptr);
  EXPECT_EQ(stamp(), -1) << "no view yet";
  layout().currentMapExtent = data::Rect{180000, 330000, 2000, 3000};
  // The same node is fired again without a new settings() call, so the action must read the view
  // when it runs and not when it was described.
  fire(kept, nullptr);
  // Origin plus size gives the far corner: 180000 + 2000 = 182000 and 330000 + 3000 = 333000.
  EXPECT_EQ(*stored().panels[0].extent, (std::vector<double>{180000, 330000, 182000, 333000}));
}

TEST_F(LayoutPageTest, TheDisplayRowAndTheLayerMenuAppearWhenThereIsSomethingToChoose) {
  auto first = addMeuse("first");
  addMeuse("second");
  // When set, this callback supplies the control of the coordinates row in place of the built-in
  // menu.
  layout().displayControl = [](const UI&) { return Node{{"k", "popup"}, {"id", "display"}}; };
  std::vector<Node> nodes = settings();
  const Node* coordinates = formControl(nodes, text("morvex.layoutpage.coordinates.b81745"));
  ASSERT_TRUE(coordinates);
  EXPECT_EQ((*coordinates)["items"][0]["id"], "display");
  // A new layer goes on top.
  const Node& menu = control(nodes, "morvex.datatoolpanel.layer.ae5e58");
  EXPECT_EQ(items(menu), (std::vector<std::string>{"second", "first"}));
  EXPECT_EQ(menu["selected"], 0);
  EXPECT_TRUE(nodeWithText(nodes, "label", text("morvex.layoutpage.symbology.80b7c1")));
  const std::int64_t written = stamp();
  fire(menu, 1);
  // Menu index 1 is the layer added first, because the menu runs from the top layer down.
  EXPECT_EQ(layout().styleLayerID, first->id());
  EXPECT_EQ(stamp(), written) << "the layer choice is not part of the layout";
  EXPECT_EQ(control(settings(), "morvex.datatoolpanel.layer.ae5e58")["selected"], 1);
}

TEST_F(LayoutPageTest, ActionsAndTheChartLookupOfAGoneControllerDoNothing) {
  addMeuse();
  Workspace& workspace = app_->workspace;
  // A second controller over the same document and workspace, with its own actions, so that it can
  // be destroyed while the application lives on.
  std::shared_ptr<LayoutController> controller = LayoutController::make(app_->document, workspace);
  UIActions own;
  const std::vector<Node> nodes = controller->settings(UI{own});
  const Node* title = formControl(nodes, text("morvex.layoutpage.title.321fa9"));
  ASSERT_TRUE(title);
  const auto lookup = controller->renderer.chartURL;
  // The actions and the copied lookup outlive the controller from here on, so they must not keep
  // it alive or touch it. Firing still returns true because the action is registered, but nothing
  // is written and the lookup answers with an empty path.
  controller.reset();
  EXPECT_TRUE(own.fire((*title)["action"].get<std::string>(), std::string("gone")));
  EXPECT_EQ(stamp(), -1);
  EXPECT_TRUE(lookup("runs/r/outputs/c.json").empty());
}

// A plain TEST, since the question is answered from the command's name and needs no application.
TEST(LayoutCommands, AreRefusedWhileAToolComputes) {
  for (const char* name : {"layout_panel", "layout_drag", "layout_zoom"}) {
    EXPECT_FALSE(Bridge::servedWhileComputing(name)) << name;
  }
}

// The settings of a new project's layout over an empty map, as the host
// receives them: every node shape, item and action in order.
TEST_F(LayoutPageTest, TheDefaultSettingsOfAnEmptyMapAreTheseNodes) {
  // Action ids run from a1 to a20 in the order the controls are described, so a control added in
  // the middle renumbers those after it. The json delimiter is needed because some labels end in a
  // parenthesis followed by a quote, which would close a plain raw string.
  const std::string golden = "["
      R"json({"k":"column","items":[{"k":"label","text":"Page","style":"note"},{"k":"row","items":[{"k":"popup","items":["A4 landscape","90 mm","140 mm","190 mm","Custom"],"selected":0,"enabled":true,"tips":[],"action":"a1"},{"k":"spacer"}],"spacing":8.0}],"spacing":3.0},)json"
      R"json({"k":"column","items":[{"k":"label","text":"Size (mm)","style":"note"},{"k":"row","items":[{"k":"row","items":[{"k":"text","text":"297","width":60.0,"action":"a2"},{"k":"label","text":"×","style":"body"},{"k":"text","text":"210","width":60.0,"action":"a3"},{"k":"spacer"}],"spacing":8.0},{"k":"spacer"}],"spacing":8.0}],"spacing":3.0},)json"
      R"json({"k":"column","items":[{"k":"label","text":"Template","style":"note"},{"k":"row","items":[{"k":"popup","items":["Single map","1 × 2","2 × 2"],"selected":0,"enabled":true,"tips":[],"action":"a4"},{"k":"spacer"}],"spacing":8.0}],"spacing":3.0},)json"
      R"json({"k":"column","items":[{"k":"label","text":"Title","style":"note"},{"k":"text","text":"","width":0.0,"action":"a5"}],"spacing":3.0},)json"
      R"json({"k":"column","items":[{"k":"label","text":"Font size","style":"note"},{"k":"row","items":[{"k":"row","items":[{"k":"text","text":"8","width":60.0,"action":"a6"},{"k":"spacer"}],"spacing":8.0},{"k":"spacer"}],"spacing":8.0}],"spacing":3.0},)json"
      R"json({"k":"row","items":[{"k":"checkbox","text":"Panel labels (a, b, c…)","on":true,"enabled":true,"action":"a7"},{"k":"spacer"}],"spacing":8.0},)json"
      R"json({"k":"row","items":[{"k":"checkbox","text":"Legend","on":true,"enabled":true,"action":"a8"},{"k":"spacer"}],"spacing":8.0},)json"
      R"json({"k":"row","items":[{"k":"checkbox","text":"Scale bar","on":true,"enabled":true,"action":"a9"},{"k":"spacer"}],"spacing":8.0},)json"
      R"json({"k":"row","items":[{"k":"checkbox","text":"North arrow","on":true,"enabled":true,"action":"a10"},{"k":"spacer"}],"spacing":8.0},)json"
      R"json({"k":"row","items":[{"k":"checkbox","text":"Graticule (longitude/latitude maps)","on":false,"enabled":true,"action":"a11"},{"k":"spacer"}],"spacing":8.0},)json"
      R"json({"k":"column","items":[{"k":"label","text":"Coordinates","style":"note"},{"k":"row","items":[{"k":"row","items":[{"k":"crsmenu","text":"No coordinate system","enabled":false,"tip":"These data have no coordinate system","items":["No coordinate system"],"itemEnabled":[false],"on":-1,"action":"a12","chooser":0},{"k":"spacer"}],"spacing":8.0},{"k":"spacer"}],"spacing":8.0}],"spacing":3.0},)json"
      R"json({"k":"label","text":"Panel a","style":"group"},)json"
      R"json({"k":"column","items":[{"k":"label","text":"Shows","style":"note"},{"k":"row","items":[{"k":"popup","items":["Map","Chart"],"selected":0,"enabled":true,"tips":[],"action":"a13"},{"k":"spacer"}],"spacing":8.0}],"spacing":3.0},)json"
      R"json({"k":"row","items":[{"k":"row","items":[{"k":"button","text":"Use current map view","style":"small","enabled":true,"action":"a14"},{"k":"spacer"}],"spacing":8.0},{"k":"spacer"}],"spacing":8.0},)json"
      R"json({"k":"label","text":"Drag inside a map panel to pan it; scroll to zoom.","style":"tertiary"},)json"
      R"json({"k":"label","text":"Export","style":"group"},)json"
      R"json({"k":"row","items":[{"k":"button","text":"PDF","style":"small","enabled":true,"dialog":"save","filters":[],"action":"a15","name":"figure.pdf"},{"k":"button","text":"SVG","style":"small","enabled":true,"dialog":"save","filters":[],"action":"a16","name":"figure.svg"},{"k":"spacer"}],"spacing":8.0},)json"
      R"json({"k":"row","items":[{"k":"button","text":"PNG 300 dpi","style":"small","enabled":true,"dialog":"save","filters":[],"action":"a17","name":"figure.png"},{"k":"button","text":"PNG 600 dpi","style":"small","enabled":true,"dialog":"save","filters":[],"action":"a18","name":"figure.png"},{"k":"spacer"}],"spacing":8.0},)json"
      R"json({"k":"row","items":[{"k":"button","text":"TIFF 300 dpi","style":"small","enabled":true,"dialog":"save","filters":[],"action":"a19","name":"figure.tif"},{"k":"button","text":"TIFF 600 dpi","style":"small","enabled":true,"dialog":"save","filters":[],"action":"a20","name":"figure.tif"},{"k":"spacer"}],"spacing":8.0})json"
      "]";
  // Parsing and dumping the expected text gives both sides the same formatting, so what is
  // compared is the content and the order of the items.
  EXPECT_EQ(toolkit::Json(settings()).dump(), toolkit::Json::parse(golden).dump());
}

}  // namespace
}  // namespace kestrow::app
