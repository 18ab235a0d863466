// Figures as a run makes them, over generated categories, palettes and rows
// without a class: every figure draws (categories past a palette's colours
// take its colours again, and the key says so), and the grey class of rows
// outside the palette's levels lies beneath every other class. Pictures are
// read back from the SVG and, for what covers what, through rsvg-convert's
// pixels.
#include <gtest/gtest.h>
#include <png.h>

#include <pugixml.hpp>

#include <algorithm>
#include <array>
#include <bit>
#include <cmath>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <map>
#include <unistd.h>
#include <set>
#include <string>
#include <vector>

#include "charts/chart_palette.h"
#include "charts/classify.h"
#include "charts/chart_spec.h"
#include "charts/svg_ink_testing.h"
#include "charts/svg_renderer.h"
#include "property.h"
#include "toolkit/echoed.h"
#include "toolkit/localized_text.h"

namespace kestrow::charts {
namespace {

namespace fs = std::filesystem;
using toolkit::Language;

constexpr const char* kNoClass = "(no stratum)";
const std::string kGrey = "#D9D9D9";

struct Figure {
  int categories = 1;  // classes the palette lists as levels
  int missing = 0;     // rows outside the levels
  int perClass = 1;
  bool polygons = false;
  std::string palette = "Paired";
};

std::string inQuotes(const std::string& s) { return "\"" + s + "\""; }

// The chart a run writes for a map of classes: a group column, the classes as
// the palette's levels, "(no stratum)" for rows without a class. Rows of
// every class share places, so each class may cover another.
std::string figureJSON(const Figure& f) {
  std::vector<std::string> groups;
  std::string levels;
  for (int c = 0; c < f.categories; ++c) {
    const std::string name = "class " + std::to_string(c + 1);
    levels += (c ? "," : "") + inQuotes(name);
    for (int i = 0; i < f.perClass; ++i) groups.push_back(name);
  }
  // Rows without a class come first, as a layer's missing rows may: drawn in
  // row order they would lie beneath only by chance.
  for (int i = 0; i < f.missing; ++i) groups.insert(groups.begin(), kNoClass);
  std::string xs, ys, rings, gs;
  for (std::size_t r = 0; r < groups.size(); ++r) {
    const int x = static_cast<int>(r % 7), y = static_cast<int>(r % 5);
    const std::string sep = r ? "," : "";
    xs += sep + std::to_string(x);
    ys += sep + std::to_string(y);
    rings += sep + inQuotes(std::to_string(x) + " " + std::to_string(y) + "," + std::to_string(x + 1) + " " +
                          std::to_string(y) + "," + std::to_string(x + 1) + " " + std::to_string(y + 1) + "," +
                          std::to_string(x) + " " + std::to_string(y + 1));
    gs += sep + inQuotes(groups[r]);
  }
  std::string columns = R"j({"name":"g","strings":[)j" + gs + "]}";
  std::string series;
  if (f.polygons) {
    columns += R"j(,{"name":"rings","strings":[)j" + rings + "]}";
    series = R"j({"mark":"polygon","rings":"rings","group":"g"})j";
  } else {
    columns += R"j(,{"name":"x","numbers":[)j" + xs + R"j(]},{"name":"y","numbers":[)j" + ys + "]}";
    series = R"j({"mark":"point","x":"x","y":"y","group":"g"})j";
  }
  return R"j({"schema":"kestrow.chart/1","kind":"scatter","id":"classes","size":{"width":160,"height":110},)j"
         R"j("palette":{"name":")j" +
         f.palette + R"j(","levels":[)j" + levels + R"j(]},"data":{"columns":[)j" + columns + R"j(]},"series":[)j" + series +
         R"j(],"legend":{"position":"right","labels":{"(no stratum)":{"en":"No stratum","zh":"无分层"}}},)j"
         R"j("equalAxes":true})j";
}

// The fills of the marks, in drawing order.
std::vector<std::string> markFills(const std::string& svg) {
  pugi::xml_document doc;
  EXPECT_TRUE(doc.load_string(svg.c_str(), pugi::parse_default & ~pugi::parse_doctype));
  std::vector<std::string> fills;
  const pugi::xpath_node marks = doc.select_node("//*[local-name()='g'][starts-with(@id,'marks')]");
  if (!marks) return fills;
  for (const pugi::xml_node& n : marks.node().children()) {
    if (const auto fill = n.attribute("fill"); fill && std::string(fill.value()) != "none") fills.push_back(fill.value());
  }
  return fills;
}

// The grey notes under a legend, their wrapped lines joined again.
std::string noteText(const std::string& svg, const std::string& joint) {
  pugi::xml_document doc;
  doc.load_string(svg.c_str(), pugi::parse_default & ~pugi::parse_doctype);
  std::string out;
  for (const pugi::xpath_node& t : doc.select_nodes("//*[local-name()='text'][@fill='#737373']")) {
    out += (out.empty() ? "" : joint) + t.node().child_value();
  }
  return out;
}

// The plot's clip rectangle, in points.
std::array<double, 4> plotClip(const std::string& svg) {
  pugi::xml_document doc;
  doc.load_string(svg.c_str(), pugi::parse_default & ~pugi::parse_doctype);
  const pugi::xml_node r = doc.select_node("//*[local-name()='clipPath']/*[local-name()='rect']").node();
  const double x = r.attribute("x").as_double(), y = r.attribute("y").as_double();
  return {x, y, x + r.attribute("width").as_double(), y + r.attribute("height").as_double()};
}

const std::vector<std::string>& qualitativePalettes() {
  static const std::vector<std::string> names = {"Set1", "Set2", "Set3", "Paired", "Dark2", "Accent", "Pastel1"};
  return names;
}

KESTROW_PROPERTY(FigureRulesTest, EveryFigureDrawsAndItsNoClassLiesBeneath, 40,
                 (unsigned categorySeed, unsigned missingSeed, unsigned paletteSeed, bool polygons)) {
  Figure f;
  f.categories = 1 + static_cast<int>(categorySeed % 300);
  f.missing = static_cast<int>(missingSeed % 4 == 0 ? 0 : missingSeed % 40);
  f.polygons = polygons;
  f.palette = qualitativePalettes()[paletteSeed % qualitativePalettes().size()];
  const ChartSpec spec = ChartSpec::decode(figureJSON(f));
  for (const Language& language : {Language::en(), Language::zhHans()}) {
    std::string svg;
    try {
      svg = SVGRenderer::render(spec, language);
    } catch (const std::exception& e) {
      RC_FAIL(std::string("the figure is replaced by an error: ") + e.what());
    }
    const std::vector<std::string> fills = markFills(svg);
    RC_ASSERT(!fills.empty());
    // Read as librsvg draws it: every swatch of the key a colour some mark
    // has, and the axes' numbers in order.
    if (language != Language::en()) continue;
    const testing::InkReader reader(svg);
    RC_ASSERT(reader.ok());
    const std::vector<std::string> swatches = testing::swatchesWithoutMarks(reader);
    if (!swatches.empty()) RC_FAIL(swatches.front());
    RC_ASSERT(testing::ticksOutOfOrder(reader).empty());
    // The rows without a class are drawn first, grey: one circle each, or
    // one path for all their polygons; every class is drawn after them.
    const std::size_t beneath = f.missing == 0 ? 0 : f.polygons ? 1 : static_cast<std::size_t>(f.missing);
    RC_ASSERT(fills.size() >= beneath);
    for (std::size_t i = 0; i < beneath; ++i) RC_ASSERT(fills[i] == kGrey);
    // Categories past the palette's colours repeat them, and the key says so
    // (or says it lists only some).
    if (f.categories > ChartPalette::maxClasses(f.palette)) {
      const std::set<std::string> distinct(fills.begin(), fills.end());
      RC_ASSERT(static_cast<std::int64_t>(distinct.size()) <= ChartPalette::maxClasses(f.palette) + 1);
      const std::string notes = noteText(svg, language == Language::en() ? " " : "");
      const bool repeatSaid = notes.find(language == Language::en() ? "the colours repeat" : "颜色有重复") != std::string::npos;
      const bool partSaid = notes.find(language == Language::en() ? "more not shown" : "未列出") != std::string::npos;
      RC_ASSERT(repeatSaid || partSaid);
    }
  }
}

// A field of every sign and reach drawn with its colour bar, read as librsvg
// draws it: the bar's slices run along the palette's ramp, its labels and
// the axes' numbers in order.
KESTROW_PROPERTY(FigureRulesTest, AColourBarRunsInItsPalettesOrder, 20,
                 (unsigned countSeed, unsigned belowSeed, unsigned reachSeed)) {
  const int n = 3 + static_cast<int>(countSeed % 200);
  const int below = static_cast<int>(belowSeed % static_cast<unsigned>(n + 1));
  const double reach = std::pow(10.0, static_cast<double>(reachSeed % 13) - 6);
  std::string xs, ys, vs;
  for (int i = 0; i < n; ++i) {
    const std::string sep = i ? "," : "";
    xs += sep + std::to_string(i % 13);
    ys += sep + std::to_string(i / 13);
    const double v = (i < below ? -1.0 : 1.0) * reach * (1 + i);
    char text[40];
    std::snprintf(text, sizeof text, "%.17g", v);
    vs += sep + text;
  }
  const std::string json =
      R"j({"schema":"kestrow.chart/1","kind":"scatter","id":"field","size":{"width":160,"height":110},)j"
      R"j("data":{"columns":[{"name":"x","numbers":[)j" + xs + R"j(]},{"name":"y","numbers":[)j" + ys +
      R"j(]},{"name":"v","numbers":[)j" + vs + R"j(]}]},"series":[{"mark":"point","x":"x","y":"y","fill":"v"}]})j";
  const std::string svg = SVGRenderer::render(ChartSpec::decode(json), Language::en());
  const testing::InkReader reader(svg);
  RC_ASSERT(reader.ok());
  const std::vector<std::string> bars = testing::colourBarsOutOfOrder(reader, 2);
  if (!bars.empty()) RC_FAIL(bars.front());
  const std::vector<std::string> ticks = testing::ticksOutOfOrder(reader);
  if (!ticks.empty()) RC_FAIL(ticks.front());
}

// The pixels of an SVG as rsvg-convert draws it, RGBA, at 4 pixels a point.
struct Pixels {
  std::uint32_t width = 0, height = 0;
  std::vector<std::uint8_t> rgba;
  std::string at(std::uint32_t x, std::uint32_t y) const {
    const std::size_t i = (static_cast<std::size_t>(y) * width + x) * 4;
    char hex[8];
    std::snprintf(hex, sizeof hex, "#%02X%02X%02X", rgba[i], rgba[i + 1], rgba[i + 2]);
    return hex;
  }
};

Pixels drawn(const std::string& svg, const std::string& name) {
  const fs::path dir = fs::temp_directory_path() / ("kestrow-figure-rules-" + std::to_string(::getpid()));
  fs::create_directories(dir);
  const fs::path in = dir / (name + ".svg"), out = dir / (name + ".png");
  std::ofstream(in, std::ios::binary) << svg;
  const std::string command = "rsvg-convert -z 4 -o '" + out.string() + "' '" + in.string() + "'";
  EXPECT_EQ(std::system(command.c_str()), 0) << command;
  Pixels p;
  png_image image{};
  image.version = PNG_IMAGE_VERSION;
  if (!png_image_begin_read_from_file(&image, out.c_str())) {
    ADD_FAILURE() << "no rendering of " << in;
    return p;
  }
  image.format = PNG_FORMAT_RGBA;
  p.rgba.resize(PNG_IMAGE_SIZE(image));
  EXPECT_TRUE(png_image_finish_read(&image, nullptr, p.rgba.data(), 0, nullptr));
  p.width = image.width;
  p.height = image.height;
  if (!std::getenv("KESTROW_KEEP_PICTURES")) fs::remove_all(dir);
  return p;
}

// The opgd instance: 12 strata in Paired's 12 colours and rows without a
// response, the "(no stratum)" class among them. Drawn, not refused; and
// where a row of every class stands at every place, the classes show, not
// the grey of the rows without a class.
TEST(FigureRulesTest, TwelveStrataAndRowsWithoutAResponseDrawTheirClassesOverTheGrey) {
  for (const bool polygons : {false, true}) {
    Figure f;
    f.categories = 12;
    f.missing = 10;
    f.perClass = 35;
    f.polygons = polygons;
    const std::string svg = SVGRenderer::render(ChartSpec::decode(figureJSON(f)), Language::en());
    const Pixels p = drawn(svg, polygons ? "polygons" : "points");
    ASSERT_GT(p.width, 0u);
    std::size_t grey = 0, classes = 0;
    const auto paired = ChartPalette::classColors("Paired", 12, false);
    const std::set<std::string> palette(paired.begin(), paired.end());
    // Inside the frame, clear of its anti-aliased black edge.
    const auto [x0, y0, x1, y1] = plotClip(svg);
    for (auto y = static_cast<std::uint32_t>(4 * y0 + 4); y + 4 < std::min<double>(p.height, 4 * y1); ++y) {
      for (auto x = static_cast<std::uint32_t>(4 * x0 + 4); x + 4 < std::min<double>(p.width, 4 * x1); ++x) {
        const std::string c = p.at(x, y);
        // A grey mark shows as grey with grey all round; a lone grey pixel
        // is the anti-aliased edge of an outline.
        bool inside = c == kGrey;
        for (int dy = -1; dy <= 1 && inside; ++dy) {
          for (int dx = -1; dx <= 1 && inside; ++dx) inside = p.at(x + dx, y + dy) == kGrey;
        }
        grey += inside ? 1 : 0;
        classes += palette.contains(c) ? 1 : 0;
      }
    }
    EXPECT_GT(classes, 0u) << polygons;
    // Inside the plot the classes cover every grey mark.
    EXPECT_EQ(grey, 0u) << polygons;
  }
}


// Pale points carry a grey edge so they show on the white page; the edge
// thins as the points crowd and is left out where edges would be all one
// sees (25,357 sale points once made a city centre a grey mass).
TEST(FigureRulesTest, PalePointEdgesThinWithTheNumberOfPoints) {
  const struct {
    std::size_t points;
    const char* width;  // none: no edge
  } cases[] = {{500, "0.3"}, {4000, "0.15"}, {30000, nullptr}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.points);
    std::string xs, ys, vs;
    for (std::size_t i = 0; i < c.points; ++i) {
      const std::string sep = i ? "," : "";
      xs += sep + std::to_string(i % 173);
      ys += sep + std::to_string(i / 173);
      vs += sep + std::string(i == 0 ? "1" : "0");
    }
    const std::string json = R"j({"schema":"kestrow.chart/1","kind":"scatter","size":{"width":160,"height":110},)j"
                             R"j("data":{"columns":[{"name":"x","numbers":[)j" + xs + R"j(]},{"name":"y","numbers":[)j" + ys +
                             R"j(]},{"name":"v","numbers":[)j" + vs + R"j(]}]},)j"
                             R"j("series":[{"mark":"point","x":"x","y":"y","fill":"v"}],)j"
                             R"j("fillScale":{"palette":{"name":"YlGnBu"}}})j";
    const std::string svg = SVGRenderer::render(ChartSpec::decode(json), Language::en());
    pugi::xml_document doc;
    ASSERT_TRUE(doc.load_string(svg.c_str(), pugi::parse_default & ~pugi::parse_doctype));
    std::set<std::string> widths;
    std::size_t circles = 0;
    for (const pugi::xpath_node& n : doc.select_nodes("//*[local-name()='g'][starts-with(@id,'marks')]/*[local-name()='circle']")) {
      ++circles;
      if (std::string(n.node().attribute("fill").value()) == "#FFFFD9") widths.insert(n.node().attribute("stroke-width").value());
    }
    EXPECT_EQ(circles, c.points);
    EXPECT_EQ(widths, (std::set<std::string>{c.width ? c.width : ""}));
  }
}

}  // namespace
}  // namespace kestrow::charts

namespace kestrow::charts {
namespace {

// Of a legend's elements that `path` picks below it, in the order drawn,
// what `read` reads.
std::vector<std::string> keyParts(const std::string& svg, const std::string& path,
                                  std::string (*read)(const pugi::xml_node&)) {
  pugi::xml_document doc;
  doc.load_string(svg.c_str());
  std::vector<std::string> out;
  for (const pugi::xpath_node& x : doc.select_nodes(("//*[starts-with(@id, 'legend')]/" + path).c_str())) {
    out.push_back(read(x.node()));
  }
  return out;
}

// The fills of a legend's swatches, in the order drawn.
std::vector<std::string> keyFills(const std::string& svg) {
  return keyParts(svg, "*[@fill]", [](const pugi::xml_node& n) { return std::string(n.attribute("fill").value()); });
}

// Lists class c, named "c<c>", among a palette's levels and as a key's
// entry of colour c; answers its name as JSON.
std::string listClass(int c, std::string& levels, std::string& items) {
  const std::string name = "\"c" + std::to_string(c) + "\"";
  levels += std::string(c ? "," : "") + name;
  items += std::string(c ? "," : "") + R"({"label":{"en":)" + name + R"(,"zh":)" + name + R"(},"color":)" +
           std::to_string(c) + "}";
  return name;
}

// A key that lists every class of a palette's levels shows each in the
// colour its marks take, whichever classes hold marks, with or without a
// listed class the levels leave out ("NA", drawn grey): the swatches are
// the same as on a map whose every class is filled, each filled class's
// swatch is a colour its marks have, and the left-out class's is their
// grey. A class beyond the levels shifted the key's colours off the marks'
// and took the palette's next colour.
KESTROW_PROPERTY(FigureRulesTest, AKeyOfListedClassesShowsTheirColoursWhicheverHoldMarks, 30,
                 (unsigned countSeed, unsigned filledSeed, bool reverse, bool unlisted)) {
  const int k = 3 + static_cast<int>(countSeed % 7);
  const unsigned all = (1u << k) - 1;
  const unsigned filled = (filledSeed % all) + 1;
  const auto chart = [&](unsigned mask) {
    std::string xs, ys, cs, levels, items;
    int row = 0;
    for (int c = 0; c < k; ++c) {
      const std::string name = listClass(c, levels, items);
      if (!(mask & (1u << c))) continue;
      for (int i = 0; i < 3; ++i, ++row) {
        const std::string sep = row ? "," : "";
        xs += sep + std::to_string(row % 7);
        ys += sep + std::to_string(row / 7);
        cs += sep + name;
      }
    }
    if (unlisted) {
      items += R"(,{"label":{"en":"NA","zh":"NA"},"color":)" + std::to_string(k) + "}";
      for (int i = 0; i < 2; ++i, ++row) {
        const std::string sep = row ? "," : "";
        xs += sep + std::to_string(row % 7);
        ys += sep + std::to_string(row / 7);
        cs += sep + "\"NA\"";
      }
    }
    const std::string json =
        R"j({"schema":"kestrow.chart/1","kind":"scatter","id":"classes","size":{"width":120,"height":90},)j"
        R"j("palette":{"name":"YlOrRd","classes":)j" + std::to_string(k) + R"j(,"reverse":)j" +
        (reverse ? "true" : "false") + R"j(,"levels":[)j" + levels +
        R"j(]},"data":{"columns":[{"name":"x","numbers":[)j" + xs + R"j(]},{"name":"y","numbers":[)j" + ys +
        R"j(]},{"name":"class","strings":[)j" + cs + R"j(]}]},"legend":{"position":"right","sections":[{"items":[)j" +
        items + R"j(]}]},"series":[{"mark":"point","x":"x","y":"y","group":"class"}]})j";
    return SVGRenderer::render(ChartSpec::decode(json), Language::en());
  };
  const std::string svg = chart(filled);
  RC_ASSERT(keyFills(svg) == keyFills(chart(all)));
  const testing::InkReader reader(svg);
  RC_ASSERT(reader.ok());
  std::set<std::string> marks;
  for (const std::string& f : markFills(svg)) marks.insert(f);
  const std::vector<std::string> key = keyFills(svg);
  RC_ASSERT(key.size() == static_cast<std::size_t>(k + (unlisted ? 1 : 0)));
  for (int c = 0; c < k; ++c) {
    if (filled & (1u << c)) RC_ASSERT(marks.contains(key[static_cast<std::size_t>(c)]));
  }
  if (unlisted) {
    RC_ASSERT(key.back() == Ink::greys()[2]);
    RC_ASSERT(marks.contains(key.back()));
  }
}

}  // namespace
}  // namespace kestrow::charts

namespace kestrow::charts {
namespace {

// The texts of a legend's entries, in the order drawn.
std::vector<std::string> keyTexts(const std::string& svg) {
  return keyParts(svg, "*[local-name()='text']", [](const pugi::xml_node& n) { return std::string(n.text().get()); });
}

// A key lists what its marks show. Of series of points or lines, some with
// no row that holds both its values, and of classes a palette lists, some
// with no row at all: a series that draws nothing has no entry, a listed
// class that holds no mark keeps its entry and its colour and says it is
// empty here, and every other entry's swatch is a colour its marks have.
KESTROW_PROPERTY(FigureRulesTest, AKeyListsWhatItsMarksShowOrSaysWhyAnEntryHasNone, 30,
                 (unsigned seriesSeed, unsigned emptySeed, bool lines, bool listed, bool chinese)) {
  const int k = 2 + static_cast<int>(seriesSeed % 5);
  const unsigned empty = emptySeed % (1u << k);
  const Language lang = chinese ? Language::zh() : Language::en();
  std::string columns = R"({"name":"x","numbers":[0,1,2,3]})", series, levels, cs, items;
  if (listed) {
    // One series grouped by class, its key listing every class as a run's
    // class maps list them; the empty classes hold no row.
    std::string xs, ys;
    int row = 0;
    for (int c = 0; c < k; ++c) {
      const std::string name = listClass(c, levels, items);
      if (empty & (1u << c)) continue;
      for (int i = 0; i < 2; ++i, ++row) {
        xs += std::string(row ? "," : "") + std::to_string(row);
        ys += std::string(row ? "," : "") + std::to_string(c);
        cs += std::string(row ? "," : "") + name;
      }
    }
    if (row == 0) RC_DISCARD("every class empty");
    columns = R"({"name":"x","numbers":[)" + xs + R"(]},{"name":"y","numbers":[)" + ys +
              R"(]},{"name":"class","strings":[)" + cs + "]}";
    series = R"({"mark":"point","x":"x","y":"y","group":"class"})";
  } else {
    // One labelled series a column; an empty one has no value at all.
    for (int c = 0; c < k; ++c) {
      const std::string v = (empty & (1u << c)) ? "null,null,null,null" : std::to_string(c) + ",1,2," + std::to_string(c);
      columns += R"(,{"name":"y)" + std::to_string(c) + R"(","numbers":[)" + v + "]}";
      series += std::string(c ? "," : "") + R"({"mark":")" + (lines ? "line" : "point") + R"(","x":"x","y":"y)" +
                std::to_string(c) + R"(","label":{"en":"s)" + std::to_string(c) + R"(","zh":"s)" + std::to_string(c) +
                R"("}})";
    }
    if (empty == (1u << k) - 1) RC_DISCARD("every series empty");
  }
  const std::string json =
      R"j({"schema":"kestrow.chart/1","kind":"scatter","id":"key","size":{"width":120,"height":90},)j"
      R"j("palette":{"name":"Set1","classes":)j" + std::to_string(std::max(k, 3)) +
      (listed ? R"j(,"levels":[)j" + levels + "]" : std::string()) + R"j(},"data":{"columns":[)j" + columns +
      R"j(]},"legend":{"position":"right")j" +
      (listed ? R"j(,"sections":[{"items":[)j" + items + "]}]" : std::string()) + R"j(},"series":[)j" + series + "]}";
  const std::string svg = SVGRenderer::render(ChartSpec::decode(json), lang);
  const std::vector<std::string> texts = keyTexts(svg);
  const std::string none = LocalizedText::key("chartspeccore.svgrenderer.listed_class_holds_no_mark.7c2e19",
                                              {{"label", ""}})
                               .render(lang);
  std::set<std::string> marks;
  for (const std::string& f : markFills(svg)) marks.insert(f);
  const testing::InkReader reader(svg);
  RC_ASSERT(reader.ok());
  std::size_t said = 0;
  const int entries = listed ? k : k - std::popcount(empty);
  // A key of one entry is not drawn: its series is named by the axis.
  if (texts.empty()) RC_ASSERT(entries == 1);
  for (int c = 0; c < k && !texts.empty(); ++c) {
    const std::string name = (listed ? "c" : "s") + std::to_string(c);
    const bool isEmpty = empty & (1u << c);
    const auto at = std::find_if(texts.begin(), texts.end(), [&](const std::string& t) { return t.rfind(name, 0) == 0; });
    if (!listed && isEmpty) {
      RC_ASSERT(at == texts.end());
    } else {
      RC_ASSERT(at != texts.end());
      const bool saysNone = at->find(none) != std::string::npos;
      RC_ASSERT(saysNone == isEmpty);
      said += saysNone;
    }
  }
  // As the engine draws it: a swatch that no mark shows is an entry that says so.
  RC_ASSERT(testing::swatchesWithoutMarks(reader).size() <= said);
}

}  // namespace
}  // namespace kestrow::charts

namespace kestrow::charts {
namespace {

using toolkit::Language;

// Every text a drawing holds, its lines and runs joined.
std::vector<std::string> drawnTexts(const std::string& svg) {
  pugi::xml_document doc;
  doc.load_string(svg.c_str(), pugi::parse_default & ~pugi::parse_doctype);
  std::vector<std::string> out;
  for (const pugi::xpath_node& t : doc.select_nodes("//*[local-name()='text']")) out.push_back(t.node().text().get());
  for (const pugi::xpath_node& t : doc.select_nodes("//*[local-name()='tspan']")) out.push_back(t.node().text().get());
  return out;
}

// Numbers of one sign or both, from a millionth of a millionth to a million
// millions, none missing or a few.
rc::Gen<std::vector<double>> fieldValues(std::size_t n) {
  return rc::gen::exec([n] {
    const int sign = *rc::gen::inRange(0, 3);  // negative, both, positive
    const int low = *rc::gen::inRange(-12, 12);
    const int high = *rc::gen::inRange(low, 13);
    std::vector<double> v;
    for (std::size_t i = 0; i < n; ++i) {
      const double m = std::pow(10.0, *rc::gen::inRange(low, high + 1)) * (1 + *rc::gen::inRange(0, 900) / 100.0);
      const bool negative = sign == 0 || (sign == 1 && *rc::gen::arbitrary<bool>());
      v.push_back(negative ? -m : m);
    }
    return v;
  });
}

// Every number a chart prints (tick labels, keys, colour bars, category
// names, cell texts), in every family and in both languages, writes its
// minus as "−": no drawn text holds a hyphen-minus before a digit.
KESTROW_PROPERTY(FigureRulesTest, EveryNumberAChartPrintsWritesItsMinusAsTheMinusSign, 60, ()) {
  const std::size_t n = *rc::gen::inRange<std::size_t>(2, 14);
  const std::vector<double> x = *fieldValues(n), y = *fieldValues(n), v = *fieldValues(n);
  // A few whole negative numbers as categories, as a numeric stratum column gives them.
  std::vector<double> cats;
  for (std::size_t i = 0; i < n; ++i) cats.push_back(-static_cast<double>(i % 4) - (*rc::gen::arbitrary<bool>() ? 0.5 : 0));
  // Intervals of a discretized factor, as the class breaks name them ("[-1.77,-0.494]").
  std::vector<double> breaks = *fieldValues(*rc::gen::inRange<std::size_t>(3, 8));
  std::sort(breaks.begin(), breaks.end());
  breaks.erase(std::unique(breaks.begin(), breaks.end()), breaks.end());
  if (breaks.size() < 2) breaks = {-1.5, -0.25};
  const std::vector<std::string> intervals = Classify::labels(breaks);
  std::vector<std::optional<std::string>> named;
  for (std::size_t i = 0; i < n; ++i) named.emplace_back(intervals[i % intervals.size()]);
  const int family = *rc::gen::inRange(0, 9);
  RC_TAG(family);
  ChartSpec s("scatter", ChartSize(120, 90),
              ChartData({Column("x", x, LocalizedText::same("x")), Column("y", y, LocalizedText::same("y")),
                         Column("v", v, LocalizedText::same("v")), Column("c", cats, LocalizedText::same("c")),
                         Column("k", named, LocalizedText::same("k"))}),
              {});
  switch (family) {
    case 0:  // points coloured by a numeric group
      s.series = {Series(Series::Mark::point, "x", "y", "c")};
      break;
    case 1: {  // points sized by a field
      Series p(Series::Mark::point, "x", "y");
      p.size = "v";
      s.series = {p};
      break;
    }
    case 2: {  // points coloured along a colour bar
      Series p(Series::Mark::point, "x", "y");
      p.fill = "v";
      s.series = {p};
      break;
    }
    case 3:
      s.kind = "line";
      s.series = {Series(Series::Mark::line, "x", "y", "c")};
      break;
    case 4:
      s.kind = "bar";
      s.series = {Series(Series::Mark::bar, "c", "y")};
      break;
    case 5:
      s.kind = "box";
      s.series = {Series(std::nullopt, "c", "y")};
      break;
    case 7:  // bars of intervals along the axis
      s.kind = "bar";
      s.series = {Series(Series::Mark::bar, "k", "y")};
      break;
    case 8:  // points coloured by interval, named in the key
      s.series = {Series(Series::Mark::point, "x", "y", "k")};
      break;
    default: {
      s.kind = "heatmap";
      std::vector<double> rows;
      for (std::size_t i = 0; i < n; ++i) rows.push_back(-static_cast<double>(i / 4));
      s.data.columns.push_back(Column("r", rows));
      Series h(std::nullopt, "c", "r");
      h.fill = "v";
      h.text = "v";
      s.series = {h};
      s.heatmap = HeatmapOptions();
      s.heatmap->digits = *rc::gen::inRange(0, 4);
    }
  }
  for (const Language& language : {Language::en(), Language::zhHans()}) {
    std::string svg;
    try {
      svg = SVGRenderer::render(s, language);
    } catch (const ChartError& e) {
      RC_FAIL(std::string("the chart is refused: ") + e.what());
    }
    for (const std::string& t : drawnTexts(svg)) {
      for (std::size_t i = 0; i + 1 < t.size(); ++i) {
        if (t[i] == '-' && std::isdigit(static_cast<unsigned char>(t[i + 1]))) RC_FAIL("drawn with a hyphen-minus: " + t);
      }
    }
  }
}

}  // namespace
}  // namespace kestrow::charts

namespace kestrow::charts {
namespace {

// A run's categories "Forest", "Forest " and "Forest\t" reach a bar chart as
// the bridge shows them, each closing blank by its sign. The Control
// Pictures they were shown by ("␠", "␉") have no glyph in any font the
// chart names, and librsvg drew a box of their code on the axis. Each label
// now draws its sign ("Forest␣", "Forest⇥") lower than its letters.
TEST(FigureRulesTest, ACategoryLabelEndingInABlankDrawsItsSignNotABox) {
  std::vector<std::optional<std::string>> names;
  for (const char* name : {"Forest", "Forest ", "Forest\t"}) names.emplace_back(toolkit::shownName(name));
  ChartSpec s("bar", ChartSize(160, 100), ChartData({Column("c", names), Column("v", std::vector<double>{3, 1, 2})}), {});
  s.series.push_back(Series(Series::Mark::bar, "c", std::string("v")));
  const testing::InkReader reader(SVGRenderer::render(s, Language::en()));
  ASSERT_TRUE(reader.ok()) << reader.message();
  EXPECT_EQ(testing::signsNotDrawn(reader, "Forest", {"Forest" + std::string(toolkit::kSpaceSign), "Forest" + std::string(toolkit::kTabSign)}, 8), std::vector<std::string>{});
}

}  // namespace
}  // namespace kestrow::charts
