// The SVG surface: each operation's element byte for byte, clips, opacity,
// embedding, and sound SVG whatever numbers and texts arrive.
#include <gtest/gtest.h>

#include <pugixml.hpp>

#include <cmath>
#include <cstdint>
#include <limits>
#include <set>
#include <string>
#include <vector>

#include "charts/svg_check_testing.h"
#include "charts/svg_ink_testing.h"
#include "property.h"
#include "core/locale_testing.h"
#include "map/png_writer.h"
#include "map/svg_surface.h"
#include "toolkit/base64.h"
#include "toolkit/localized_text.h"

namespace kestrow::map {
namespace {

using charts::testing::expectSoundSVG;
using Lines = std::vector<std::string>;
constexpr double nan = std::numeric_limits<double>::quiet_NaN();
constexpr double inf = std::numeric_limits<double>::infinity();

CGColorRef red() { return CGColor::srgb(1, 0, 0, 1); }
CGColorRef blue() { return CGColor::srgb(0, 0, 1, 1); }

// The first point becomes the move and the others lines, so `{{0, 0}, {10, 0}}` is written as `M0
// 100L10 100` on a page 100 high.
CGPathRef polyline(std::vector<CGPoint> points, bool close = false) {
  auto p = CGMutablePath::make();
  p->addLines(points);
  if (close) p->closeSubpath();
  return p;
}

// Body lines without the document's own indentation.
Lines body(const SVGSurface& s) {
  Lines out;
  // Expects some visible character in every line: for one made of spaces alone the search gives
  // `npos` and `substr` throws.
  for (const std::string& l : s.document().body()) out.push_back(l.substr(l.find_first_not_of(' ')));
  return out;
}

class LanguageScope {
 public:
  explicit LanguageScope(const toolkit::Language& l) : saved_(toolkit::Language::current()) { toolkit::Language::setCurrent(l); }
  ~LanguageScope() { toolkit::Language::setCurrent(saved_); }

 private:
  toolkit::Language saved_;
};

// A4 in points must come out as whole millimetres, while the `viewBox` keeps the points so drawing
// coordinates need no scaling.
TEST(SVGSurfaceTest, PageSize) {
  const SVGSurface s({595.28, 841.89}, "Helvetica");
  const std::string svg = s.render(std::nullopt);
  EXPECT_NE(svg.find("width=\"210mm\" height=\"297mm\" viewBox=\"0 0 595.28 841.89\""), std::string::npos) << svg;
  expectSoundSVG(svg);
  // A second render giving the same text shows that rendering leaves the document as it was.
  EXPECT_EQ(svg, s.render(std::nullopt));
}

// Each case draws on a fresh page of 100 by 100, so a surface y is expected as 100 - y and the
// clip numbers start at 1 again.
TEST(SVGSurfaceTest, ElementsOfEachOperation) {
  // A single component, read as grey. Half of 255 is 127.5, which tells rounding up (80) from
  // cutting off (7F).
  const auto opaqueGreyHalf = std::make_shared<const CGColor>(std::vector<double>{0.5}, 1, nullptr);
  const auto halfRed = CGColor::srgb(1, 0, 0, 0.5);
  const auto regular = NSFont::systemFont(10);
  struct Case {
    const char* what;
    std::function<void(SVGSurface&)> draw;
    Lines want;
  } cases[] = {
      {"rect", [](SVGSurface& s) { s.rect({10, 20, 30, 40}, red(), nullptr, 1); },
       {R"~(<rect x="10" y="40" width="30" height="40" fill="#FF0000"/>)~"}},
      {"negative rect is standardised", [](SVGSurface& s) { s.rect({40, 60, -30, -40}, red(), nullptr, 1); },
       {R"~(<rect x="10" y="40" width="30" height="40" fill="#FF0000"/>)~"}},
      {"neither colour draws nothing", [](SVGSurface& s) {
         // All three shapes return before writing when both colours are null, even with the
         // even-odd flag set.
         s.rect({1, 1, 1, 1}, nullptr, nullptr, 1);
         s.ellipse({1, 1, 1, 1}, nullptr, nullptr, 1);
         s.draw(*polyline({{0, 0}, {1, 1}}), nullptr, true, nullptr, 1);
       },
       {}},
      {"surface alpha", [](SVGSurface& s) {
         s.setAlpha(0.5);
         s.rect({0, 0, 1, 1}, red(), nullptr, 1);
       },
       {R"~(<rect x="0" y="99" width="1" height="1" fill="#FF0000" fill-opacity="0.5"/>)~"}},
      {"colour alpha times surface alpha", [&](SVGSurface& s) {
         // The two alphas multiply, 0.5 · 0.5 = 0.25, rather than the later one replacing the
         // other.
         s.setAlpha(0.5);
         s.rect({0, 0, 1, 1}, halfRed, nullptr, 1);
       },
       {R"~(<rect x="0" y="99" width="1" height="1" fill="#FF0000" fill-opacity="0.25"/>)~"}},
      {"stroke only", [](SVGSurface& s) { s.draw(*polyline({{0, 0}, {10, 0}}), nullptr, false, blue(), 0.5); },
       {R"~(<path d="M0 100L10 100" fill="none" stroke="#0000FF" stroke-width="0.5" stroke-miterlimit="10"/>)~"}},
      {"stroke() is the same draw", [](SVGSurface& s) { s.stroke(*polyline({{0, 0}, {10, 0}}), blue(), 0.5); },
       {R"~(<path d="M0 100L10 100" fill="none" stroke="#0000FF" stroke-width="0.5" stroke-miterlimit="10"/>)~"}},
      {"half-transparent stroke", [&](SVGSurface& s) { s.stroke(*polyline({{0, 0}, {1, 0}}), halfRed, 2); },
       {R"~(<path d="M0 100L1 100" fill="none" stroke="#FF0000" stroke-width="2" stroke-opacity="0.5" stroke-miterlimit="10"/>)~"}},
      {"even-odd fill", [](SVGSurface& s) { s.draw(*polyline({{10, 80}, {30, 60}, {50, 80}}, true), red(), true, nullptr, 1); },
       {R"~(<path d="M10 20L30 40L50 20Z" fill="#FF0000" fill-rule="evenodd"/>)~"}},
      {"even-odd without fill has no effect", [](SVGSurface& s) { s.draw(*polyline({{0, 0}, {1, 0}}), nullptr, true, red(), 1); },
       {R"~(<path d="M0 100L1 100" fill="none" stroke="#FF0000" stroke-width="1" stroke-miterlimit="10"/>)~"}},
      {"lines rounding onto the move vanish", [](SVGSurface& s) { s.draw(*polyline({{1, 1}, {1.001, 1}, {1.004, 0.999}}), red(), false, nullptr, 1); },
       {R"~(<path d="M1 99" fill="#FF0000"/>)~"}},
      {"a line after Z to the same point is written again", [](SVGSurface& s) {
         // The line after the close ends where the last line before it ended. It must not be
         // dropped as a repeat, because closing moved the pen back to (0, 0).
         auto p = CGMutablePath::make();
         p->move({0, 0});
         p->addLine({5, 0});
         p->closeSubpath();
         p->addLine({5, 0});
         s.draw(*p, red(), false, nullptr, 1);
       },
       {R"~(<path d="M0 100L5 100ZL5 100" fill="#FF0000"/>)~"}},
      {"curves", [](SVGSurface& s) {
         auto p = CGMutablePath::make();
         // The end point is passed first and the control points after it, whereas SVG writes the
         // end last: `{2, 0}, {1, 1}` becomes `Q1 99 2 100`.
         p->move({0, 0});
         p->addQuadCurve({2, 0}, {1, 1});
         p->addCurve({5, 0}, {3, 1}, {4, 1});
         s.draw(*p, red(), false, nullptr, 1);
       },
       {R"~(<path d="M0 100Q1 99 2 100C3 99 4 99 5 100" fill="#FF0000"/>)~"}},
      {"an empty path draws nothing", [](SVGSurface& s) { s.draw(*CGPath::make(), red(), false, red(), 1); }, {}},
      {"circle", [](SVGSurface& s) { s.ellipse({0, 0, 10, 10}, red(), nullptr, 1); },
       {R"~(<circle cx="5" cy="95" r="5" fill="#FF0000"/>)~"}},
      {"ellipse", [](SVGSurface& s) { s.ellipse({0, 0, 10, 10.001}, red(), nullptr, 1); },
       {R"~(<ellipse cx="5" cy="95" rx="5" ry="5" fill="#FF0000"/>)~"}},
      {"grey from one component, rounding 127.5 up", [&](SVGSurface& s) { s.rect({0, 0, 1, 1}, opaqueGreyHalf, nullptr, 1); },
       {R"~(<rect x="0" y="99" width="1" height="1" fill="#808080"/>)~"}},
      {"components clamp", [](SVGSurface& s) { s.rect({0, 0, 1, 1}, CGColor::srgb(2, -1, 0, 1), nullptr, 1); },
       {R"~(<rect x="0" y="99" width="1" height="1" fill="#FF0000"/>)~"}},
      {"absent and empty component lists are black", [](SVGSurface& s) {
         // No list and an empty list take the same fallback to black, though only the first is a
         // null optional.
         s.rect({0, 0, 1, 1}, std::make_shared<const CGColor>(std::nullopt, 1, nullptr), nullptr, 1);
         s.rect({0, 0, 1, 1}, std::make_shared<const CGColor>(std::vector<double>{}, 1, nullptr), nullptr, 1);
       },
       {R"~(<rect x="0" y="99" width="1" height="1" fill="#000000"/>)~",
        R"~(<rect x="0" y="99" width="1" height="1" fill="#000000"/>)~"}},
      {"a NaN channel writes 00", [](SVGSurface& s) { s.rect({0, 0, 1, 1}, CGColor::srgb(nan, 0.5, 1, 1), nullptr, 1); },
       {R"~(<rect x="0" y="99" width="1" height="1" fill="#0080FF"/>)~"}},
      {"cells", [](SVGSurface& s) {
         // Two rectangles in one path become two subpaths of a single element. Lines repeat no
         // vertex, since each rectangle's last side is drawn by Z.
         auto p = CGPath::rect({0, 0, 2, 2});
         p->appendRect({2, 0, 2, 2});
         s.setAlpha(0.75);
         s.cells(*p, red());
         // The empty path adds no element, so the single expected line comes from the call before.
         s.cells(*CGPath::make(), red());
       },
       {R"~(<path d="M0 100L2 100L2 98L0 98ZM2 100L4 100L4 98L2 98Z" shape-rendering="crispEdges" fill="#FF0000" fill-opacity="0.75"/>)~"}},
      {"black text has no fill", [&](SVGSurface& s) { s.text("Ab & <c>", {10, 20}, *regular, *NSColor::black()); },
       {R"~(<text x="10" y="77.7" font-size="10">Ab &amp; &lt;c&gt;</text>)~"}},
      {"black text with alpha 0.4", [&](SVGSurface& s) {
         // Black is left out even when the text is translucent; just the opacity is written.
         s.text("a", {0, 0}, *regular, *NSColor::black()->withAlphaComponent(0.4));
       },
       {R"~(<text x="0" y="97.7" font-size="10" fill-opacity="0.4">a</text>)~"}},
      {"families: page, system, other; bold and colour", [](SVGSurface& s) {
         // Of the three fonts the page's own and the system one leave the family to the document.
         // The third gives the family `Noto Serif` and a bold weight from one name, and its
         // baseline is 100 - 0.23 · 12 = 97.24.
         s.text("p", {0, 0}, *NSFont::named("Helvetica", 10), *NSColor::black());
         s.text("s", {0, 0}, *NSFont::boldSystemFont(10), *NSColor::separatorColor());
         s.text("o", {0, 0}, *NSFont::named("Noto Serif-Bold", 12), *NSColor::black());
       },
       {R"~(<text x="0" y="97.7" font-size="10">p</text>)~",
        R"~(<text x="0" y="97.7" font-size="10" font-weight="bold" fill="#969696">s</text>)~",
        R"~(<text x="0" y="97.24" font-size="12" font-family="Noto Serif, Arial, &quot;PingFang SC&quot;, &quot;Hiragino Sans GB&quot;, &quot;Noto Sans CJK SC&quot;, sans-serif" font-weight="bold">o</text>)~"}},
      {"empty text", [&](SVGSurface& s) { s.text("", {0, 0}, *regular, *NSColor::black()); }, {}},
      {"clips nest and restore closes them", [](SVGSurface& s) {
         // One save covers two clips, so the first restore has to close two groups. The third clip
         // then stands outside any save and is closed by a restore with nothing on the stack.
         s.save();
         s.clip(*CGPath::rect({0, 0, 50, 50}));
         s.clip(*polyline({{0, 0}, {10, 0}, {0, 10}}, true));
         s.rect({0, 0, 1, 1}, red(), nullptr, 1);
         s.restore();
         s.clip(*CGPath::rect({0, 0, 1, 1}));
         s.restore();
       },
       {R"~(<g clip-path="url(#clip1)">)~", R"~(<g clip-path="url(#clip2)">)~",
        R"~(<rect x="0" y="99" width="1" height="1" fill="#FF0000"/>)~", "</g>", "</g>",
        R"~(<g clip-path="url(#clip3)">)~", "</g>"}},
      {"restore brings the opacity back", [](SVGSurface& s) {
         s.save();
         // The alpha set after the save must be gone again, so the rectangle is expected without
         // any opacity.
         s.setAlpha(0.2);
         s.restore();
         s.rect({0, 0, 1, 1}, red(), nullptr, 1);
       },
       {R"~(<rect x="0" y="99" width="1" height="1" fill="#FF0000"/>)~"}},
      {"unmatched restore closes the outer groups and keeps alpha", [](SVGSurface& s) {
         s.setAlpha(0.5);
         s.clip(*CGPath::rect({0, 0, 1, 1}));
         // With no save made, the first restore closes the clip's group and the second finds
         // nothing to close. An extra `</g>` from either would break the markup, and the 0.5 must
         // survive both.
         s.restore();
         s.restore();
         s.rect({0, 0, 1, 1}, red(), nullptr, 1);
       },
       {R"~(<g clip-path="url(#clip1)">)~", "</g>",
        R"~(<rect x="0" y="99" width="1" height="1" fill="#FF0000" fill-opacity="0.5"/>)~"}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    SVGSurface s({100, 100}, "Helvetica");
    c.draw(s);
    EXPECT_EQ(body(s), c.want);
    // Comparing lines can't show that the document as a whole is well formed, so the rendered text
    // is checked for every case too.
    expectSoundSVG(s.render(std::nullopt));
  }
}

// Clip shapes go to the definitions and not to the body. A rectangle is written as `rect` and any
// other outline as path data, numbered in the order of the calls.
TEST(SVGSurfaceTest, ClipShapesInTheDefs) {
  SVGSurface s({100, 100}, "Helvetica");
  s.save();
  s.clip(*CGPath::rect({10, 20, 30, 40}));
  s.clip(*polyline({{0, 0}, {10, 0}, {0, 10}}, true));
  s.restore();
  EXPECT_EQ(s.document().defs(), (Lines{R"~(<clipPath id="clip1"><rect x="10" y="40" width="30" height="40"/></clipPath>)~",
                                        R"~(<clipPath id="clip2"><path d="M0 100L10 100L0 90Z"/></clipPath>)~"}));
}

TEST(SVGSurfaceTest, ImagesAsInlinePNG) {
  const data::CGImage redPixel(1, 1, {0xFF, 0, 0, 0xFF});
  SVGSurface s({100, 100}, "Helvetica");
  s.image(redPixel, {10, 20, 30, 40});
  s.setAlpha(0.3);
  // The same pixel is drawn again under alpha 0.3. Both elements are expected with identical image
  // data, so the transparency has to be in the `opacity` attribute.
  s.image(redPixel, {0, 0, 1, 1});
  // Python: the signature, IHDR of 1 × 1 RGBA, IDAT zlib.compress(b"\x00\xff\x00\x00\xff", 1)
  // and IEND, each framed with struct and zlib.crc32, then base64.b64encode.
  const std::string href =
      "data:image/png;base64,iVBORw0KGgoAAAANSUhEUgAAAAEAAAABCAYAAAAfFcSJAAAADUlEQVR4AWP4z8DwHwAFAAH/e+m+7wAAAABJRU5ErkJggg==";
  EXPECT_EQ(body(s), (Lines{R"~(<image xmlns:xlink="http://www.w3.org/1999/xlink" x="10" y="40" width="30" height="40" preserveAspectRatio="none" image-rendering="optimizeSpeed" style="image-rendering:pixelated" xlink:href=")~" + href + "\"/>",
                            R"~(<image xmlns:xlink="http://www.w3.org/1999/xlink" x="0" y="99" width="1" height="1" preserveAspectRatio="none" image-rendering="optimizeSpeed" style="image-rendering:pixelated" opacity="0.3" xlink:href=")~" + href + "\"/>"}));
  // No pixels, or no file: no element, since decoders refuse a file of height 0.
  SVGSurface e({100, 100}, "Helvetica");
  e.image(data::CGImage(3, 0, {}), {0, 0, 1, 1});
  e.image(data::CGImage(0, 3, {}), {0, 0, 1, 1});
  // Two by two pixels need 16 bytes and get 3. The size check has to stop this before the encoder
  // would read past the end.
  e.image(data::CGImage(2, 2, {1, 2, 3}), {0, 0, 1, 1});
  EXPECT_TRUE(body(e).empty());
}

// For a printed page, a grid no finer than print resolution is drawn cell
// by cell in its own colours (runs of one colour along a row as one
// rectangle, a path per colour, transparent cells left out), so that no
// engine's smoothing mixes them; a finer one is sampled to print resolution
// and stays a picture.
TEST(SVGSurfaceTest, ImagesOnAPrintedPageAsCellsOfTheirOwnColours) {
  // 3 × 2: red red blue / transparent, half-opaque green (premultiplied), red.
  const data::CGImage grid(3, 2, {0xFF, 0, 0, 0xFF, 0xFF, 0, 0, 0xFF, 0, 0, 0xFF, 0xFF,
                                  0, 0, 0, 0, 0, 0x80, 0, 0x80, 0xFF, 0, 0, 0xFF});
  SVGSurface s({100, 100}, "Helvetica");
  s.setCellsAsRectangles(true);
  // Three columns over 30 points put the edges at 10, 20, 30 and 40; two rows over 40 points put
  // them at 40, 60 and 80 on the page. Both counts are far below print resolution, so nothing is
  // sampled.
  s.image(grid, {10, 20, 30, 40});
  // Paths come in the order of their packed colour and not of appearance: blue, green, then red.
  // The two red cells of the first row merge into one rectangle from 10 to 30, and the clear cell
  // leaves no trace.
  EXPECT_EQ(body(s), (Lines{R"~(<path d="M30 40H40V60H30Z" shape-rendering="crispEdges" fill="#0000FF"/>)~",
                            R"~(<path d="M20 60H30V80H20Z" shape-rendering="crispEdges" fill="#00FF00" fill-opacity="0.502"/>)~",
                            R"~(<path d="M10 40H30V60H10ZM30 60H40V80H30Z" shape-rendering="crispEdges" fill="#FF0000"/>)~"}));
  // Two red cells across a tenth of a point, which holds one dot at 300 dpi:
  // the picture is the one red pixel sampled from them (the PNG of
  // `ImagesAsInlinePNG`).
  SVGSurface f({100, 100}, "Helvetica");
  f.setCellsAsRectangles(true);
  // 0.1 points times 300 / 72 is 0.42 dots, rounded up to one, which is fewer than the two cells.
  // The top edge is 100 - 20.1 = 79.9.
  f.image(data::CGImage(2, 1, {0xFF, 0, 0, 0xFF, 0xFF, 0, 0, 0xFF}), {10, 20, 0.1, 0.1});
  const std::string href =
      "data:image/png;base64,iVBORw0KGgoAAAANSUhEUgAAAAEAAAABCAYAAAAfFcSJAAAADUlEQVR4AWP4z8DwHwAFAAH/e+m+7wAAAABJRU5ErkJggg==";
  EXPECT_EQ(body(f), (Lines{R"~(<image xmlns:xlink="http://www.w3.org/1999/xlink" x="10" y="79.9" width="0.1" height="0.1" preserveAspectRatio="none" image-rendering="optimizeSpeed" style="image-rendering:pixelated" xlink:href=")~" + href + "\"/>"}));
  // Non-finite or vast boxes draw nothing and never fail.
  for (const double bad : {std::numeric_limits<double>::quiet_NaN(), std::numeric_limits<double>::infinity(), 1e308}) {
    SVGSurface b({100, 100}, "Helvetica");
    b.setCellsAsRectangles(true);
    // The alpha is spoiled as well, so the opacity written for cells is exercised together with
    // the box.
    b.setAlpha(bad);
    b.image(grid, {0, 0, bad, 1});
    // A finite box whose edges overflow on the way: 1e308 times column 2 is infinite before the
    // division by 3, and the result has to be pinned like any other infinity.
    b.image(grid, {-1e308, 0, 1e308, 1e308});
    expectSoundSVG(b.render(std::nullopt));
  }
}

// Categorical grids of 1 to 80 cells a side in 1 to 12 classes, drawn on a
// printed page over a box of any place and size that holds them at print
// resolution: every pixel librsvg paints, at any zoom, is one of the
// classes' colours (no smoothing, no antialiased edge mixes them), and the
// cells cover the box.
KESTROW_PROPERTY(SVGSurfaceProperty, AGridOnAPrintedPageShowsOnlyItsClassesColours, 30, ()) {
  // The upper bound is exclusive, so sides run from 1 to 80 cells and classes from 1 to 12.
  const int cols = *rc::gen::inRange(1, 81), rows = *rc::gen::inRange(1, 81), classes = *rc::gen::inRange(1, 13);
  std::vector<std::uint32_t> colours;
  while (static_cast<int>(colours.size()) < classes) {
    const auto c = static_cast<std::uint32_t>(*rc::gen::inRange(0, 0xFFFFFF));
    // The loop goes on until the wanted number of distinct colours is found; white is never a
    // class.
    if (c != 0xFFFFFF && std::find(colours.begin(), colours.end(), c) == colours.end()) colours.push_back(c);
  }
  std::vector<std::uint8_t> px;
  for (int i = 0; i < cols * rows; ++i) {
    const std::uint32_t c = colours[static_cast<std::size_t>(*rc::gen::inRange(0, classes))];
    // Every pixel is opaque, so premultiplied and plain values are the same and the painted
    // colours can be compared directly.
    px.insert(px.end(), {static_cast<std::uint8_t>(c >> 16), static_cast<std::uint8_t>(c >> 8), static_cast<std::uint8_t>(c), 0xFF});
  }
  // One printed dot is 0.24 points. A box of at least that much per cell, 19.2 points for 80
  // cells, is never sampled, and 80 by 80 cells stay well below the limit on runs, so the
  // rectangles are what gets tested.
  const double least = 72.0 / 300.0;
  const double w = std::max(cols * least, *rc::gen::inRange(100, 40000) / 100.0);
  const double h = std::max(rows * least, *rc::gen::inRange(100, 40000) / 100.0);
  // The box starts below 100 and is shorter than 400 points, so it always lies inside the page of
  // 520 and no cell is cut off.
  const double x = *rc::gen::inRange(0, 1000) / 10.0, y = *rc::gen::inRange(0, 1000) / 10.0;
  const double zoom = *rc::gen::element(0.5, 1.0, 1.7, 3.0);
  RC_LOG() << cols << " x " << rows << " cells, " << classes << " classes, over " << w << " x " << h << " at " << x << ", " << y
           << ", zoom " << zoom << "\n";
  SVGSurface s({520, 520}, "Helvetica");
  s.setCellsAsRectangles(true);
  s.image(data::CGImage(cols, rows, std::move(px)), {x, y, w, h});
  const charts::testing::InkReader reader(s.render(std::nullopt));
  RC_ASSERT(reader.ok());
  const auto pixels = reader.pixels(zoom);
  const std::set<std::uint32_t> allowed(colours.begin(), colours.end());
  std::size_t painted = 0;
  for (const std::uint32_t v : pixels.argb) {
    // Fully clear pixels are the page around the box and don't count as painted.
    if ((v >> 24) == 0) continue;
    ++painted;
    // An antialiased edge would show up as partial alpha over the empty page, so anything between
    // clear and opaque fails here.
    RC_ASSERT((v >> 24) == 0xFFu);
    RC_ASSERT(allowed.contains(v & 0xFFFFFF));
  }
  // Every whole pixel inside the box is painted.
  const double inside = std::max(0.0, std::floor(w * zoom) - 1) * std::max(0.0, std::floor(h * zoom) - 1);
  // A side of length L at any offset covers at least floor(L) - 1 whole pixels: from 0.5 to 10.5
  // there are 9 for a length of 10. The lower bound is cut at 0 for tiny boxes.
  RC_ASSERT(static_cast<double>(painted) >= inside);
}

TEST(SVGSurfaceTest, Base64OfTheBridge) {
  // Lengths 0 to 6 go twice through the three endings: one byte left over takes two padding signs,
  // two bytes take one, and full groups of three take none.
  struct Case {
    std::string in, out;
  } cases[] = {{"", ""}, {"f", "Zg=="}, {"fo", "Zm8="}, {"foo", "Zm9v"}, {"foob", "Zm9vYg=="}, {"fooba", "Zm9vYmE="},
               {"foobar", "Zm9vYmFy"}};
  for (const Case& c : cases) {
    const std::vector<std::uint8_t> b(c.in.begin(), c.in.end());
    EXPECT_EQ(toolkit::base64(b), c.out);
  }
}

TEST(SVGSurfaceTest, Embedding) {
  // The sample mixes both kinds of line break, a blank line, a declaration and all three forms of
  // reference, each of which has its own step in `embed`.
  const std::string chart =
      "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\r\n"
      "<svg xmlns=\"http://www.w3.org/2000/svg\" width=\"120mm\" height=\"90mm\" viewBox=\"0 0 340 255\">\r\n"
      "  <defs><clipPath id=\"a\"><rect x=\"0\" y=\"0\" width=\"1\" height=\"1\"/></clipPath></defs>\n"
      "\n"
      "  <g clip-path=\"url(#a)\"><use xlink:href=\"#a\"/><use href=\"#a\"/></g>\n"
      "</svg>\n";
  SVGSurface s({100, 100}, "Helvetica");
  s.save();
  s.clip(*CGPath::rect({0, 0, 100, 100}));
  // Has no root tag, so it writes nothing but still takes number 2 after the clip's 1. That is why
  // the chart below gets the prefix `e3-`.
  s.embed("no picture here", {0, 0, 1, 1});
  s.embed(chart, {10, 20, 30, 40});
  s.restore();
  // The millimetre sizes give way to the box, the `viewBox` is kept, and the declaration and the
  // blank line are gone. Definition and references carry the same prefix, so they still meet.
  EXPECT_EQ(body(s), (Lines{
                         R"~(<g clip-path="url(#clip1)">)~",
                         R"~(<svg x="10" y="40" width="30" height="40" xmlns="http://www.w3.org/2000/svg" viewBox="0 0 340 255">)~",
                         R"~(<defs><clipPath id="e3-a"><rect x="0" y="0" width="1" height="1"/></clipPath></defs>)~",
                         R"~(<g clip-path="url(#e3-a)"><use xlink:href="#e3-a"/><use href="#e3-a"/></g>)~",
                         "</svg>",
                         "</g>",
                     }));
  // Lines keep their own indentation inside the surface's.
  EXPECT_EQ(s.document().body()[2], "    " R"~(  <defs><clipPath id="e3-a"><rect x="0" y="0" width="1" height="1"/></clipPath></defs>)~");
  // The counter went on through the empty embedding: the next clip is clip4.
  s.clip(*CGPath::rect({0, 0, 1, 1}));
  // Twenty characters reach exactly to the closing quote of the id, so `clip40` would not pass for
  // `clip4`.
  EXPECT_EQ(s.document().defs().back().substr(0, 20), R"~(<clipPath id="clip4")~");
  // Nothing is saved here, yet the call is needed: it closes the group of the last clip, and the
  // text rendered next would otherwise leave it open.
  s.restore();
  expectSoundSVG(s.render(std::nullopt));
}

// Numbers that are not finite never reach the markup.
TEST(SVGSurfaceTest, NonFiniteNumbersInEveryOperation) {
  const auto regular = NSFont::systemFont(10);
  const data::CGImage px(1, 1, {0xFF, 0, 0, 0xFF});
  // NaN and the infinities take different ways: NaN makes a call drop its element, while
  // infinities are pinned and still drawn. Only sound markup is asked for, not exact text.
  for (const double bad : {nan, inf, -inf}) {
    SCOPED_TRACE(bad);
    SVGSurface s({100, 100}, "Helvetica");
    s.save();
    s.setAlpha(bad);
    s.clip(*CGPath::rect({0, 0, bad, 10}));
    s.clip(*polyline({{0, 0}, {bad, 1}, {2, 2}}, true));
    // Path, both colours and line width are spoiled in one call, so a gap in the outline meets bad
    // opacities. With NaN the width alone is enough to drop the element.
    s.draw(*polyline({{bad, 0}, {1, 1}, {2, bad}, {3, 3}}), CGColor::srgb(bad, 0.5, 0, bad), true,
           CGColor::srgb(0, 0, 0, bad), bad);
    s.draw(*polyline({{0, 0}, {1, bad}}, true), red(), false, nullptr, 1);
    s.rect({bad, 0, 1, 1}, red(), red(), 1);
    s.rect({0, 0, 1, 1}, red(), red(), bad);
    s.ellipse({0, 0, bad, bad}, red(), nullptr, 1);
    s.ellipse({0, bad, 1, 2}, red(), nullptr, 1);
    s.cells(*CGPath::rect({0, 0, bad, 1}), CGColor::srgb(0, bad, 0, 1));
    s.text("x", {bad, 0}, *regular, *NSColor::black());
    s.text("x", {0, 0}, *NSFont::systemFont(bad), *NSColor::make(CGColor::srgb(bad, bad, bad, bad)));
    s.image(px, {0, 0, bad, 1});
    s.embed("<svg width=\"1\" height=\"1\">\n</svg>", {bad, 0, 1, 1});
    // One restore has to close both clips, including those whose shapes could not be written;
    // their groups were opened all the same.
    s.restore();
    expectSoundSVG(s.render(std::nullopt));
  }
}

TEST(SVGSurfaceTest, NaNVerticesLeaveTheRestOfTheOutline) {
  SVGSurface s({100, 100}, "Helvetica");
  auto ring = CGMutablePath::make();
  // The point after the NaN starts a new subpath at `M10 90` instead of being joined to (10, 0),
  // and the close then applies to that part.
  ring->addLines({{0, 0}, {10, 0}, {nan, 5}, {10, 10}, {0, 10}});
  ring->closeSubpath();
  // Here the move itself is lost, so the first line has to take its place: (20, 20) becomes `M20
  // 80`. Without that the line would hang on to the ring before.
  ring->addLines({{nan, nan}, {20, 20}, {30, 20}});
  ring->closeSubpath();
  s.draw(*ring, red(), false, nullptr, 1);
  // Infinite coordinates are pinned at ±10^6 points.
  s.draw(*polyline({{0, 0}, {inf, -inf}}), red(), false, nullptr, 1);
  EXPECT_EQ(body(s), (Lines{R"~(<path d="M0 100L10 100M10 90L0 90ZM20 80L30 80Z" fill="#FF0000"/>)~",
                            R"~(<path d="M0 100L1000000 1000000" fill="#FF0000"/>)~"}));
  // A clip whose rectangle holds a NaN clips to nothing rather than to everything.
  s.clip(*CGPath::rect({0, 0, nan, 1}));
  // The definition is present but empty, since the group refers to it by name.
  EXPECT_EQ(s.document().defs(), (Lines{R"~(<clipPath id="clip1"></clipPath>)~"}));
  s.restore();
}

TEST(SVGSurfaceTest, ControlsAndIllFormedBytesInTextsAndFonts) {
  SVGSurface s({100, 100}, "Helvetica");
  // The length is given because a byte could otherwise be miscounted unseen: 12 bytes hold control
  // characters, FF, a lead byte without its continuation, and U+FFFE, which XML forbids. The zero
  // byte is added apart, since a C string would end there.
  const std::string hostile = std::string("a\x01\x1F\x7F b\xFF\xC3 \xEF\xBF\xBE", 12) + std::string(1, '\0') + "z";
  s.text(hostile, {0, 0}, *NSFont::named(hostile, 9), *NSColor::black());
  // The family name ends in the middle of a three-byte character, so the cut must not swallow the
  // quote that follows in the attribute.
  s.text("ok", {0, 0}, *NSFont::make(std::string("Fam\x02\xE2\x82"), 9, false), *NSColor::black());
  // The same bytes serve as title, so every place that takes free text is covered: text, family
  // and title.
  const std::string svg = s.render(hostile);
  expectSoundSVG(svg);
  EXPECT_NE(svg.find(">ok</text>"), std::string::npos);
}

TEST(SVGSurfaceTest, SameBytesUnderACommaDecimalLocale) {
  auto draw = [] {
    SVGSurface s({595.28, 841.89}, "Helvetica");
    // An opacity with three decimals and lengths with one to three go through both number formats,
    // where a decimal comma could slip in.
    s.setAlpha(0.125);
    s.rect({10.5, 20.25, 30.125, 40}, red(), blue(), 0.75);
    s.text("1,5", {1.5, 2.5}, *NSFont::systemFont(7.5), *NSColor::separatorColor());
    return s.render("t");
  };
  const std::string plain = draw();
  morvex::testing::CommaDecimalLocale comma;
  // Without the comma locale in force the comparison below would pass without having tested
  // anything.
  ASSERT_TRUE(comma.active());
  EXPECT_EQ(draw(), plain);
  // Equal outputs could both be wrong, so one number is looked up with its decimal point.
  EXPECT_NE(plain.find("x=\"10.5\""), std::string::npos);
}

}  // namespace
}  // namespace kestrow::map
