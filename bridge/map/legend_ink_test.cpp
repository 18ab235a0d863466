// The legend's texts as this platform's SVG renderer draws them: each legend
// is written to SVG, every text of it is drawn alone by rsvg-convert (which
// resolves the page's sans families to DejaVu Sans on Debian), and the right
// edge of its ink must stay inside the legend's clip and, for an entry label,
// left of the next column.
#include <gtest/gtest.h>
#include <png.h>

#include <pugixml.hpp>

#include <algorithm>
#include <cstdlib>
#include <fstream>
#include <limits>
#include <set>
#include <string>
#include <vector>

#include "charts/svg_document.h"
#include "data/map_document.h"
#include "data/testing_data.h"
#include "map/layout_renderer.h"
#include "map/svg_surface.h"
#include "toolkit/localized_text.h"

namespace kestrow::map {
namespace {

using data::Layer;
using data::LayerStyle;
using data::LegendEntry;
using data::RGB;

constexpr double kGreatest = std::numeric_limits<double>::max();
// Pixels per point of the renderings, and how far past its limit a glyph's
// anti-aliased edge may reach.
constexpr int kZoom = 4;
constexpr double kEdge = 0.5;

struct LayerOf {
  std::string title;
  std::vector<std::string> labels;
  std::optional<std::string> note = std::nullopt;
};

data::MapDocument documentOf(const std::vector<LayerOf>& layers) {
  data::MapDocument document;
  for (const auto& spec : layers) {
    std::vector<data::Feature> features(1);
    features[0].parts = {{CGPoint{0, 0}}};
    auto vd = std::make_shared<data::VectorData>(data::GeometryKind::polygon, std::vector<data::Field>{},
                                                 std::move(features), std::vector<std::vector<std::string>>(1),
                                                 std::vector<std::optional<std::vector<double>>>{});
    auto layer = Layer::make(spec.title, "/tmp/" + spec.title + ".csv", std::nullopt, "CSV", std::nullopt, vd,
                             CGRect{0, 0, 1, 1});
    document.add(layer, false);
    LayerStyle style;
    style.renderer = LayerStyle::Renderer::categories;
    style.field = spec.title;
    layer->setStyle(style);
    data::Rendering r;
    for (std::size_t i = 0; i < spec.labels.size(); ++i) {
      r.legend.push_back(LegendEntry{spec.labels[i], RGB{0.1 * static_cast<double>(i % 10), 0.5, 0.7}});
    }
    if (spec.note) r.legendNote = toolkit::LocalizedText::same(*spec.note);
    layer->setRendering(r);
  }
  return document;
}

// The right edge, in points, of the ink of each text, drawn one per row.
std::vector<double> inkRight(const std::vector<pugi::xml_node>& texts, const std::string& family, double width,
                             const data::testing::TempDir& dir) {
  const double rowH = 40;
  std::string svg = "<svg xmlns=\"http://www.w3.org/2000/svg\" width=\"" + std::to_string(width) + "\" height=\"" +
                    std::to_string(rowH * static_cast<double>(texts.size() + 1)) + "\" font-family=\"" +
                    charts::SVGDocument::escape(family) + "\">";
  for (std::size_t i = 0; i < texts.size(); ++i) {
    const auto& t = texts[i];
    svg += "<text x=\"" + std::string(t.attribute("x").value()) + "\" y=\"" +
           std::to_string(rowH * static_cast<double>(i + 1)) + "\" font-size=\"" + t.attribute("font-size").value() +
           "\"" + (t.attribute("font-weight") ? " font-weight=\"bold\"" : "") + ">" +
           charts::SVGDocument::escape(t.child_value()) + "</text>";
  }
  svg += "</svg>";
  const auto in = dir / "texts.svg";
  const auto out = dir / "texts.png";
  std::ofstream(in, std::ios::binary) << svg;
  const std::string command = "rsvg-convert -z " + std::to_string(kZoom) + " -o '" + out.string() + "' '" +
                              in.string() + "'";
  EXPECT_EQ(std::system(command.c_str()), 0) << command;
  png_image image{};
  image.version = PNG_IMAGE_VERSION;
  if (!png_image_begin_read_from_file(&image, out.c_str())) {
    ADD_FAILURE() << "no rendering of " << in;
    return {};
  }
  image.format = PNG_FORMAT_RGBA;
  std::vector<std::uint8_t> px(PNG_IMAGE_SIZE(image));
  EXPECT_TRUE(png_image_finish_read(&image, nullptr, px.data(), 0, nullptr));
  std::vector<double> right(texts.size(), 0);
  const double band = rowH * kZoom;
  for (std::uint32_t y = 0; y < image.height; ++y) {
    const auto row = static_cast<std::size_t>(std::max(0.0, (y + band / 2) / band - 1));
    if (row >= texts.size()) continue;
    for (std::uint32_t x = 0; x < image.width; ++x) {
      if (px[(static_cast<std::size_t>(y) * image.width + x) * 4 + 3] > 0) {
        right[row] = std::max(right[row], static_cast<double>(x + 1) / kZoom);
      }
    }
  }
  return right;
}

double number(const pugi::xml_node& n, const char* name) { return std::stod(n.attribute(name).value()); }

struct Case {
  std::string name;
  std::vector<LayerOf> layers;
  // Page mode: the strip the layout reserves (its columns' natural width) at
  // this height, or, with `capped`, a strip of that width.
  double height;
  std::optional<double> capped;
  // Overlay mode, in a clip of these points, when set.
  std::optional<CGSize> overlay;
  std::size_t columns = 1;
};

std::vector<std::string> labels(const std::string& prefix, int n) {
  std::vector<std::string> out;
  for (int i = 0; i < n; ++i) out.push_back(prefix + std::to_string(i + 1));
  return out;
}

const std::vector<std::string> kIntervals = {"[248,855]", "(855,1.55e+03]", "(1.55e+03,2.72e+03]",
                                             "(2.72e+03,4.45e+03]", "(4.45e+03,2.16e+04]"};
const std::vector<std::string> kWide = {"Mmm www %", "WWW mmm +", "Oxbow <= 100 m", "#1 @ 2"};
const std::vector<std::string> kChinese = {"低（≤ 10）", "中等（10–20）", "高（> 20）"};

TEST(LegendInkTest, NoTextRunsPastItsClipOrIntoTheNextColumn) {
  const std::vector<Case> cases = {
      {"long interval labels in one column", {{"births_strata", kIntervals}}, 200, {}, {}},
      {"short labels", {{"zinc", {"a", "b", "c"}}}, 200, {}, {}},
      {"a title longer than its labels", {{"Strata of the median household income", {"1", "2", "3"}}}, 200, {}, {}},
      {"wide glyphs", {{"mmmm", kWide}}, 200, {}, {}},
      {"Chinese labels and title", {{"出生数分层", kChinese}}, 200, {}, {}},
      {"several columns", {{"births_strata", kIntervals}, {"wide", kWide}}, 16 * 5, std::nullopt, std::nullopt, 3},
      {"notes of wide glyphs that wrap",
       {{"mmmm", kWide, "Mmm www mmm www +++ mmm www %%% mmm www ### mmm www"},
        {"second", kIntervals, "Www mmm www mmm <=> www mmm @@@ www mmm"}},
       16 * 5,
       std::nullopt,
       std::nullopt,
       4},
      {"notes of wide words beside narrow columns",
       {{"a", {"1", "2"}, "mmmmmmm wwwwwww mmmmmmm"}, {"b", {"1", "2"}, "mmmmmmm wwwwwww mmmmmmm"}},
       200,
       std::nullopt,
       std::nullopt,
       1},
      {"a capped strip", {{"births_strata", kIntervals}, {"wide", kWide}}, 16 * 5, 150, std::nullopt, 2},
      {"a capped strip with notes",
       {{"births_strata", kIntervals, "Mmm www mmm www +++ mmm www %%% mmm www ### mmm www"},
        {"wide", kWide, "Www mmm www mmm <=> www mmm @@@ www mmm"}},
       16 * 6,
       150,
       std::nullopt,
       2},
      {"an overlay box", {{"births_strata", kIntervals}}, 0, std::nullopt, CGSize{400, 300}},
      {"a short overlay box", {{"births_strata", labels("class ", 12)}}, 0, std::nullopt, CGSize{400, 80}},
      // A narrow map's box: a note cut there lost its "之外" (outside) and read the opposite way.
      {"a narrow overlay box with a Chinese note",
       {{"出生数分层", kChinese, "216 个要素中有 200 个位于该坐标系可显示的范围之外。"}},
       0,
       std::nullopt,
       CGSize{110, 300}},
      {"a narrow overlay box with a note",
       {{"births_strata", kIntervals, "200 of 216 features lie outside the area this coordinate system can show."}},
       0,
       std::nullopt,
       CGSize{140, 300}},
  };
  data::testing::TempDir dir;
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    const data::MapDocument document = documentOf(c.layers);
    MapRenderer renderer;
    renderer.forPrint = true;
    renderer.legendFontSize = 8;
    const CGSize page{600, 400};
    SVGSurface surface(page, "Helvetica");
    std::optional<CGRect> box;
    if (c.overlay) {
      renderer.clip = {0, 0, c.overlay->width, c.overlay->height};
      box = renderer.drawLegend(document, surface, std::nullopt, kGreatest, kGreatest);
    } else {
      const double width = c.capped ? *c.capped : *renderer.legendColumnsWidth(document, c.height);
      box = renderer.drawLegend(document, surface, CGPoint{20, 380}, width, c.height);
      EXPECT_EQ(renderer.pageLegendListing(document, width, c.height)->columns, static_cast<std::int64_t>(c.columns));
    }
    ASSERT_TRUE(box);
    const std::string svg = surface.render("legend");
    pugi::xml_document doc;
    ASSERT_TRUE(doc.load_string(svg.c_str()));
    const pugi::xml_node root = doc.child("svg");
    // The page's clip is a rectangle; the overlay clips to its box.
    const auto clip = root.select_node("//clipPath/rect").node();
    ASSERT_EQ(static_cast<bool>(clip), !c.overlay);
    const double clipRight = clip ? number(clip, "x") + number(clip, "width") : box->maxX();
    std::vector<pugi::xml_node> texts;
    for (const auto& n : root.select_nodes("//text")) texts.push_back(n.node());
    ASSERT_FALSE(texts.empty());
    // Each note of the map view's box is there whole, over as many lines as
    // it takes. (A note among a capped strip's columns is still cut to the cap.)
    const auto unspaced = [](std::string t) {
      std::erase(t, ' ');
      return t;
    };
    std::string joined;
    for (const auto& t : texts) joined += unspaced(t.child_value());
    for (const auto& layer : c.layers) {
      if (layer.note && c.overlay) {
        EXPECT_NE(joined.find(unspaced(*layer.note)), std::string::npos) << joined;
      }
    }
    // Columns start at their swatches.
    std::set<double> lefts;
    for (const auto& n : root.select_nodes("//g/rect")) lefts.insert(number(n.node(), "x"));
    const auto right = inkRight(texts, root.attribute("font-family").value(), page.width, dir);
    ASSERT_EQ(right.size(), texts.size());
    for (std::size_t i = 0; i < texts.size(); ++i) {
      const double x = number(texts[i], "x");
      double limit = clipRight;
      // An entry label (one right of a swatch) ends before the next column.
      const bool label = std::any_of(lefts.begin(), lefts.end(), [&](double l) { return l < x; });
      if (label) {
        if (const auto next = lefts.upper_bound(x); next != lefts.end()) limit = std::min(limit, *next);
      }
      EXPECT_LE(right[i], limit + kEdge) << '"' << texts[i].child_value() << "\" at x " << x;
      // Titles and notes wrap or fit whole (an and-more line starts with "…").
      const std::string text = texts[i].child_value();
      if (!label) {
        EXPECT_FALSE(text.ends_with("\xE2\x80\xA6")) << text;
      }
    }
  }
}

// The legend of `document` drawn in a strip of the given width at 8 pt, as a
// page draws it: its title's text element and the right edge of its clip.
struct TitleDrawn {
  pugi::xml_document doc;
  pugi::xml_node bold;
  double clipRight = 0;
  bool cut = false;

  TitleDrawn(const data::MapDocument& document, double strip) {
    MapRenderer renderer;
    renderer.forPrint = true;
    renderer.legendFontSize = 8;
    SVGSurface surface({600, 400}, "Helvetica");
    if (!renderer.drawLegend(document, surface, CGPoint{20, 380}, strip, 200)) return;
    cut = renderer.legendTitleCut();
    if (!doc.load_string(surface.render("legend").c_str())) return;
    const auto clip = doc.child("svg").select_node("//clipPath/rect").node();
    if (!clip) return;
    clipRight = number(clip, "x") + number(clip, "width");
    bold = doc.child("svg").select_node("//text[@font-weight='bold']").node();
  }
};

// A layer's title in a strip about as wide as it is drawn, in Chinese and in
// Latin letters, as librsvg draws it: it is whole wherever its ink fits the
// legend's clip with a point to spare, and cut only where it does not; and
// whole or cut, its ink stays inside the clip.
TEST(LegendInkTest, ATitleIsMeasuredAsItIsDrawn) {
  data::testing::TempDir dir;
  for (const std::string title : {"黄河中下游流域各县市水资源监测站", "Wettest month precipitation"}) {
    const data::MapDocument document = documentOf({{title, {"a", "b"}}});
    const double whole = NSFont::boldSystemFont(8 * 1.0)->laidOutWidth(title);
    for (double strip = whole - 6; strip <= whole + 30; strip += 3) {
      SCOPED_TRACE(title + " in a strip of " + std::to_string(strip));
      const TitleDrawn drawn(document, strip);
      ASSERT_TRUE(drawn.bold);
      const pugi::xml_node root = drawn.doc.child("svg");
      const pugi::xml_node bold = drawn.bold;
      const double clipRight = drawn.clipRight;
      const std::string shown = bold.child_value();
      // The whole title drawn where the legend draws its title.
      pugi::xml_document alone;
      pugi::xml_node text = alone.append_child("text");
      text.append_attribute("x") = bold.attribute("x").value();
      text.append_attribute("font-size") = bold.attribute("font-size").value();
      text.append_attribute("font-weight") = "bold";
      text.append_child(pugi::node_pcdata).set_value(title.c_str());
      const auto right = inkRight({bold, text}, root.attribute("font-family").value(), 600, dir);
      ASSERT_EQ(right.size(), 2u);
      EXPECT_LE(right[0], clipRight + kEdge) << shown;
      if (right[1] <= clipRight - 1) {
        EXPECT_EQ(shown, title);
      } else if (right[1] > clipRight + kEdge) {
        EXPECT_NE(shown, title);
      }
    }
  }
}

// A long title cut for want of room, as a reader named a layer on 90 mm and
// A4 landscape pages: its ink reaches the end of its room, within a few of
// its words, and never passes its clip. In Chinese it was cut after the
// first of its place names ("黄河中下游流域各县市…", 88 of 231 points).
TEST(LegendInkTest, ALongTitleCutFillsItsRoom) {
  data::testing::TempDir dir;
  std::string chinese, english;
  for (int i = 0; i < 3; ++i) {
    chinese += "黄河中下游流域各县市水资源监测站长期观测年均径流量统计区";
    english += "Long term mean annual runoff at the water monitoring stations of the counties ";
  }
  for (const std::string& title : {chinese, english, std::string(300, 'z') + " of the counties"}) {
    const data::MapDocument document = documentOf({{title, {"a", "b"}}});
    for (const double strip : {120.0, 231.0, 420.0}) {
      SCOPED_TRACE(title.substr(0, 30) + " in a strip of " + std::to_string(strip));
      const TitleDrawn drawn(document, strip);
      ASSERT_TRUE(drawn.bold);
      EXPECT_TRUE(drawn.cut);
      const pugi::xml_node root = drawn.doc.child("svg");
      const pugi::xml_node bold = drawn.bold;
      const double clipRight = drawn.clipRight;
      const auto right = inkRight({bold}, root.attribute("font-family").value(), 600, dir);
      ASSERT_EQ(right.size(), 1u);
      EXPECT_LE(right[0], clipRight + kEdge) << bold.child_value();
      // Within four ems, the most a word the dictionary finds of these takes.
      EXPECT_GE(right[0], clipRight - 4 * 8) << bold.child_value();
    }
  }
}

}  // namespace
}  // namespace kestrow::map
