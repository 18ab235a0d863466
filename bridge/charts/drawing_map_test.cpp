// Map charts: quad and polygon marks, outlines, the scale bar and north
// arrow, occupancy counts and the placement of the marks; heatmaps and surfaces.
#include <gtest/gtest.h>

#include <pugixml.hpp>

#include <algorithm>
#include <cmath>
#include <limits>
#include <map>
#include <numbers>
#include <optional>
#include <string>
#include <tuple>
#include <vector>

#include "charts/map_shape_testing.h"
#include "charts/chart_palette.h"
#include "charts/drawing.h"
#include "charts/map_scale.h"
#include "charts/renderer_testing.h"
#include "charts/svg_check_testing.h"
#include "charts/svg_renderer.h"
#include "property.h"

namespace kestrow::charts {
namespace {

using testing::expectSoundSVG;
using testing::refusalOf;
using toolkit::Language;
using Numbers = std::vector<double>;
using Texts = std::vector<std::optional<std::string>>;
constexpr double nan = std::numeric_limits<double>::quiet_NaN();

const Placed kX{Scale::linear(0, 100), 0, 100};
const Placed kY{Scale::linear(0, 100), 100, 0};

ChartSpec quadChart(Numbers fill, std::vector<Numbers> corners) {
  std::vector<Column> columns{Column("f", std::move(fill))};
  std::vector<std::string> names;
  for (std::size_t i = 0; i < corners.size(); ++i) {
    names.push_back("c" + std::to_string(i));
    columns.push_back(Column(names.back(), std::move(corners[i])));
  }
  Series q(Series::Mark::quad);
  q.corners = names;
  q.fill = "f";
  return testing::scatter(std::move(columns), {q});
}

TEST(DrawQuadsTest, OrientationDegenerateQuadsStrokesAndColourGroups) {
  // Row 0 clockwise on the page, row 1 the same square counter-clockwise, row 2 a line.
  ChartSpec s = quadChart({1, 1, 1}, {{0, 0, 0}, {100, 90, 0},   {10, 10, 5}, {100, 90, 5},
                                      {10, 10, 10}, {90, 100, 10}, {0, 0, 20}, {90, 100, 20}});
  Drawing d = Drawing::init(s, Language::en());
  const auto bar = d.fillColorBar();
  d.drawQuads(s.series[0], {0, 1, 2}, bar, kX, kY);
  // The one class is the palest: its fill, then its grey edge where it meets the page.
  ASSERT_EQ(d.doc.body().size(), 2u);
  const std::string& line = d.doc.body()[0];
  EXPECT_NE(line.find("d=\"M0 0 10 0 10 10 0 10ZM0 0 10 0 10 10 0 10Z\""), std::string::npos) << line;
  // Side 10 points: the stroke stays at 0.25.
  EXPECT_NE(line.find("stroke-width=\"0.25\" stroke-linejoin=\"round\"/>"), std::string::npos) << line;

  // 100 quads of side 0.3: stroke 0.15.
  Numbers f, c[8];
  for (int i = 0; i < 100; ++i) {
    const double x = i % 10, y = i / 10;
    const double xs[4] = {x, x + 0.3, x + 0.3, x}, ys[4] = {y, y, y + 0.3, y + 0.3};
    for (int k = 0; k < 4; ++k) {
      c[2 * k].push_back(xs[k]);
      c[2 * k + 1].push_back(ys[k]);
    }
    f.push_back(1);
  }
  ChartSpec small = quadChart(f, {c[0], c[1], c[2], c[3], c[4], c[5], c[6], c[7]});
  Drawing e = Drawing::init(small, Language::en());
  std::vector<std::size_t> all(100);
  for (std::size_t i = 0; i < 100; ++i) all[i] = i;
  e.drawQuads(small.series[0], all, e.fillColorBar(), kX, kY);
  EXPECT_NE(e.doc.body()[0].find("stroke-width=\"0.15\""), std::string::npos);

  // Red, blue, red: two paths, red first with two sub-paths.
  ChartSpec three = quadChart({0, 1, 0}, {{0, 20, 40}, {0, 0, 0}, {10, 30, 50}, {0, 0, 0},
                                          {10, 30, 50}, {10, 10, 10}, {0, 20, 40}, {10, 10, 10}});
  Drawing t = Drawing::init(three, Language::en());
  t.drawQuads(three.series[0], {0, 1, 2}, t.fillColorBar(), kX, kY);
  ASSERT_EQ(t.doc.body().size(), 3u);
  EXPECT_NE(t.doc.body()[0].find("fill=\"" + ChartPalette::ramp("YlOrRd", 0, false) + "\""), std::string::npos);
  EXPECT_EQ(std::count(t.doc.body()[0].begin(), t.doc.body()[0].end(), 'Z'), 2);

  // Layout-only: no check at all.
  Series bare(Series::Mark::quad);
  t.layoutOnly = true;
  t.drawQuads(bare, {0}, std::nullopt, kX, kY);
  t.layoutOnly = false;
  EXPECT_EQ(refusalOf([&] { t.drawQuads(bare, {0}, std::nullopt, kX, kY); }).key,
            "chartspeccore.svgrenderer.tiles_need_a_fill_column.10d1da");
  bare.fill = "f";
  EXPECT_EQ(refusalOf([&] { t.drawQuads(bare, {0}, t.fillColorBar(), kX, kY); }).key,
            "chartspeccore.svgrenderer.a_quad_series_needs_8.a0f893");
}

TEST(DrawPolygonsTest, FillsOutlinesAndMissingValues) {
  ChartSpec s = testing::scatter({Column("r", Texts{"0 100,10 100,10 90", "20 100,30 100,30 90", "40 100,50 100,50 90"}),
                                  Column("f", Numbers{1, nan, 1})},
                                 {});
  Series p(Series::Mark::polygon);
  p.rings = "r";
  p.fill = "f";
  s.series = {p};
  Drawing d = Drawing::init(s, Language::en());
  d.drawFilledPolygons(p, {0, 1, 2}, d.fillColorBar(), kX, kY);
  // The polygon without a value first, beneath; then the valued ones (the
  // palest class, so with their grey edge after them).
  ASSERT_EQ(d.doc.body().size(), 3u);
  EXPECT_NE(d.doc.body()[0].find("fill=\"#D9D9D9\" stroke=\"#D9D9D9\" stroke-width=\"0.25\""), std::string::npos);
  EXPECT_NE(d.doc.body()[1].find("M0 0 10 0 10 10ZM40 0 50 0 50 10Z"), std::string::npos) << d.doc.body()[1];
  EXPECT_NE(d.doc.body()[2].find("fill=\"none\" stroke=\"" + Ink::paleOutline() + "\""), std::string::npos);

  // An outline draws every cell of its column whatever rows are drawn; its
  // column may be shorter than the data.
  ChartSpec o = testing::scatter({Column("x", Numbers{1, 2, 3}), Column("y", Numbers{1, 2, 3}),
                                  Column("box", Texts{"0 0,100 0,100 100,0 100"})},
                                 {Series(Series::Mark::point, "x", "y")});
  Series outline(Series::Mark::polygon);
  outline.outline = true;
  outline.rings = "box";
  o.series.push_back(outline);
  pugi::xml_document x;
  const std::string svg = SVGRenderer::render(o, Language::en());
  expectSoundSVG(svg, x);
  const auto marks = x.child("svg").find_child_by_attribute("g", "id", "marks");
  const auto path = marks.child("path");
  ASSERT_TRUE(path);
  EXPECT_STREQ(path.attribute("fill").value(), "none");
  EXPECT_STREQ(path.attribute("stroke-width").value(), "0.6");
}

// An area too pale for the white page (the palest class of a sequential
// scheme, a diverging one's white middle) is outlined in grey where it meets
// the page, whichever drawer draws it, and nowhere inside a region of pale
// cells; an area that shows by itself keeps its own colour as edge.
TEST(DrawPolygonsTest, APaleClassGetsAGreyOutlineOnQuadsAndPolygons) {
  const std::string pale = ChartPalette::ramp("YlOrRd", 0, false), dark = ChartPalette::ramp("YlOrRd", 1, false);
  ASSERT_FALSE(Ink::showsOnWhite(RGB::fromHex(pale))) << pale;
  ASSERT_TRUE(Ink::showsOnWhite(RGB::fromHex(dark))) << dark;
  const auto edgeOf = [](const std::string& line, const std::string& fill) {
    const std::string key = "fill=\"" + fill + "\" stroke=\"";
    const std::size_t at = line.find(key);
    return at == std::string::npos ? std::string("no path of ") + fill : line.substr(at + key.size(), 7);
  };
  ChartSpec quads = quadChart({0, 1}, {{0, 20}, {0, 0}, {10, 30}, {0, 0}, {10, 30}, {10, 10}, {0, 20}, {10, 10}});
  Drawing q = Drawing::init(quads, Language::en());
  q.drawQuads(quads.series[0], {0, 1}, q.fillColorBar(), kX, kY);
  ChartSpec polygons = testing::scatter({Column("r", Texts{"0 100,10 100,10 90", "20 100,30 100,30 90"}),
                                         Column("f", Numbers{0, 1})},
                                        {});
  Series p(Series::Mark::polygon);
  p.rings = "r";
  p.fill = "f";
  polygons.series = {p};
  Drawing f = Drawing::init(polygons, Language::en());
  f.drawFilledPolygons(p, {0, 1}, f.fillColorBar(), kX, kY);
  Drawing one = Drawing::init(polygons, Language::en());
  one.drawPolygons(p, {0}, pale, kX, kY);
  one.drawPolygons(p, {1}, dark, kX, kY);
  const struct {
    const char* what;
    const Drawing* drawing;
  } cases[] = {{"quads", &q}, {"polygons by value", &f}, {"polygons of one colour each", &one}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    const auto& body = c.drawing->doc.body();
    const bool grouped = c.drawing != &one;
    ASSERT_EQ(body.size(), grouped ? 3u : 2u);
    EXPECT_EQ(edgeOf(body[0], pale), grouped ? pale : Ink::paleOutline());
    EXPECT_EQ(edgeOf(body[1], dark), dark);
    // The pale area stands alone: its whole boundary is edged, three or four sides.
    if (grouped) {
      EXPECT_EQ(edgeOf(body[2], "none"), Ink::paleOutline());
    }
  }
  // Tiles of a lattice: the pale run alone gets the grey edge, and the
  // drawing reads as sound.
  Series t(Series::Mark::tile, "x", "y");
  t.fill = "v";
  const ChartSpec tiles = testing::scatter(
      {Column("x", Numbers{0, 1, 0, 1}), Column("y", Numbers{0, 0, 1, 1}), Column("v", Numbers{0, 0, 1, 1})}, {t});
  pugi::xml_document x;
  const std::string svg = SVGRenderer::render(tiles, Language::en());
  expectSoundSVG(svg, x);
  EXPECT_EQ(testing::readerProblems(svg, 1), std::vector<std::string>{});
  std::map<std::string, std::string> edges;
  const auto marks = x.child("svg").find_child_by_attribute("g", "id", "marks");
  for (const pugi::xml_node& r : marks.children("rect")) edges[r.attribute("fill").value()] = r.attribute("stroke").value();
  EXPECT_EQ(edges, (std::map<std::string, std::string>{{pale, ""}, {dark, ""}}));
  // The grey edge runs round the pale row where it meets the page (its
  // bottom and its two ends), not along the side it shares with the dark row.
  const auto outline = marks.child("path");
  ASSERT_TRUE(outline);
  EXPECT_STREQ(outline.attribute("stroke").value(), Ink::paleOutline().c_str());
  const std::string d = outline.attribute("d").value();
  EXPECT_EQ(std::count(d.begin(), d.end(), 'M'), 4) << d;
}

// A dense lattice of pale cells (sdo's cells without an outlier, white under
// "White: no outlier there") is one pale area edged at the page: no grey
// inside it, as rsvg-convert draws it.
TEST(DrawTilesTest, APaleLatticeIsNotStriped) {
  Series t(Series::Mark::tile, "x", "y");
  t.fill = "v";
  Numbers xs, ys, vs;
  for (int r = 0; r < 40; ++r) {
    for (int c = 0; c < 60; ++c) {
      xs.push_back(c);
      ys.push_back(r);
      vs.push_back(r == 20 && c == 30 ? 5 : 0);
    }
  }
  ChartSpec tiles = testing::scatter({Column("x", xs), Column("y", ys), Column("v", vs)}, {t});
  tiles.fillScale = FillScale();
  tiles.fillScale->palette = PaletteRef("Reds");
  tiles.fillScale->min = 0;
  const std::string svg = SVGRenderer::render(tiles, Language::en());
  pugi::xml_document x;
  expectSoundSVG(svg, x);
  const auto marks = x.child("svg").find_child_by_attribute("g", "id", "marks");
  std::size_t greyEdges = 0;
  for (const pugi::xml_node& n : marks.children()) {
    if (std::string(n.attribute("stroke").value()) == Ink::paleOutline()) {
      ++greyEdges;
      const std::string d = n.attribute("d").value();
      // Four sides of the whole lattice, one segment per cell along them.
      EXPECT_EQ(std::count(d.begin(), d.end(), 'M'), 2 * 40 + 2 * 60) << d.substr(0, 200);
    }
  }
  EXPECT_EQ(greyEdges, 1u);
}

TEST(MapMarksTest, ScaleBarLengthsAndLabels) {
  struct Case {
    double want, metres;
    std::string label;
  };
  for (const Case& c : std::vector<Case>{{730, 500, "500 m"}, {1000, 1000, "1 km"}, {2600, 2000, "2 km"},
                                         {99, 50, "50 m"}, {5000, 5000, "5 km"}, {0.05, 0.05, "0.05 m"},
                                         {5e6, 5e6, "5000 km"}, {1.2e7, 1e7, "10000 km"},
                                         {3.9e7, 2e7, "20000 km"}, {2e9, 2e9, "2000000 km"}}) {
    const auto [metres, label] = Drawing::scaleBar(c.want);
    EXPECT_EQ(metres, c.metres) << c.want;
    EXPECT_EQ(label, c.label) << c.want;
  }
}

TEST(MapMarksTest, GroundLengthsArrowAndBlockSizes) {
  const Drawing d = Drawing::init(testing::scatter(), Language::en());
  using U = MapStyle::Units;
  // 60 to 62 degrees: a degree of longitude is 111320 × cos 61° metres.
  auto m = d.mapMarks(U::degrees, true, true, 200, 0, 1, 60, 62, 50, std::nullopt, std::nullopt);
  ASSERT_TRUE(m.bar);
  const double q = 111320 * std::cos(61 * std::numbers::pi / 180) / 200;
  EXPECT_EQ(m.bar->metres, Drawing::scaleBar(50 * q).first);
  EXPECT_DOUBLE_EQ(m.bar->width, m.bar->metres / q);
  // A scale that varies by more than a fifth from the middle's somewhere
  // across the map: no bar. The world, the tropics to 60°N, 10° to 50° N;
  // 0° to 20° keeps its bar (cos 20° = 0.94), North America from 25° to
  // 50°N one true at 38° N (×1.15 and ×0.82 of its scale there).
  for (const auto& [lo, hi, label] :
       {std::tuple{-90.0, 90.0, ""}, {0.0, 60.0, ""}, {10.0, 50.0, ""}, {0.0, 20.0, "20 km"},
        {-20.0, 10.0, "20 km"}, {25.0, 50.0, "20 km at 38° N"}}) {
    const auto bar = d.mapMarks(U::degrees, true, true, 200, 0, 1, lo, hi, 50, std::nullopt, std::nullopt).bar;
    EXPECT_EQ(bar ? bar->label : "", label) << lo << " " << hi;
  }
  // A strip from 60 to 64° N whose plane was widened to 54 to 70° for the
  // least map height: the marks' own latitudes decide, so the bar stays
  // however far the plane was widened, and it is measured at their middle.
  for (const auto& [lo, hi] : {std::pair{54.0, 70.0}, {58.0, 66.0}, {60.0, 64.0}}) {
    m = d.mapMarks(U::degrees, true, true, 200, 0, 1, lo, hi, 50, std::nullopt, std::nullopt, std::pair{60.0, 64.0});
    ASSERT_TRUE(m.bar) << lo;
    EXPECT_DOUBLE_EQ(m.bar->width * 111320 * std::cos(62 * std::numbers::pi / 180) / 200, m.bar->metres) << lo;
  }
  EXPECT_FALSE(d.mapMarks(U::degrees, true, true, 200, 0, 1, 54, 70, 50, std::nullopt, std::nullopt).bar);
  // Marks from 20 to 40° N: the scale along their parallels changes by more
  // than a fifth, but every one lies within a fifth of that at 30° N, so the
  // bar is true there and says so, as a print layout's is; its length is
  // that of the parallel at 30° on WGS 84.
  m = d.mapMarks(U::degrees, true, true, 200, 0, 1, 60, 64, 50, std::nullopt, std::nullopt, std::pair{20.0, 40.0});
  ASSERT_TRUE(m.bar);
  EXPECT_TRUE(m.bar->label.ends_with(" at 30° N")) << m.bar->label;
  EXPECT_NEAR(m.bar->metres / m.bar->width * 200 / (testing::parallelKm(30, 1) * 1000), 1, 1e-12);
  // From 10 to 50° N no one latitude holds for all of them: no bar.
  EXPECT_FALSE(d.mapMarks(U::degrees, true, true, 200, 0, 1, 60, 64, 50, std::nullopt, std::nullopt, std::pair{10.0, 50.0}).bar);
  // Beyond ±90 degrees: no bar, the arrow stays.
  m = d.mapMarks(U::degrees, true, true, 200, 0, 1, 60, 95, 50, std::nullopt, std::nullopt);
  EXPECT_FALSE(m.bar);
  EXPECT_TRUE(m.arrow);
  EXPECT_EQ(d.mapMarks(U::metres, false, true, 100, 0, 4000, 0, 1, 25, std::nullopt, std::nullopt).bar->metres, 1000);
  EXPECT_EQ(d.mapMarks(U::km, false, true, 100, 0, 4, 0, 1, 25, std::nullopt, std::nullopt).bar->metres, 1000);
  // Ground factors of 0 or below and overflowing extents leave the bar out.
  for (const double g : {0.0, -1.0}) EXPECT_FALSE(d.mapMarks(U::metres, true, true, 100, 0, 10, 0, 1, 25, 0.0, g).bar);
  EXPECT_FALSE(d.mapMarks(U::metres, true, true, 100, -1e308, 1e308, 0, 1, 25, 0.0, std::nullopt).bar);

  // At 0 the tip points up and the letter stands above it; at 90 the tip points right.
  Drawing::MapMarks a;
  a.arrow = true;
  a.fs = 8;
  auto shape = a.arrowShape();
  EXPECT_DOUBLE_EQ(shape.corners[0].second, -7.2);
  EXPECT_LT(shape.n.second, shape.corners[0].second);
  a.angle = 90;
  shape = a.arrowShape();
  EXPECT_NEAR(shape.corners[0].first, 7.2, 1e-12);
  EXPECT_NEAR(shape.corners[0].second, 0, 1e-12);

  // Stacked with both marks: the arrow box's top is the block top, the bar's bottom the block bottom.
  a.angle = 0;
  a.bar = Drawing::MapMarks::Bar{500, "500 m", 40};
  const auto [w, h] = a.size(true);
  const auto box = a.arrowBox();
  EXPECT_DOUBLE_EQ(h, box.h + 0.6 * 8 + 0.8 * 8 + 5);
  EXPECT_DOUBLE_EQ(w, std::max(40.0, box.w));
  Drawing e = Drawing::init(testing::scatter(), Language::en());
  e.drawMarks(a, 10, 20, true);
  const auto& body = e.doc.body();
  ASSERT_EQ(body.size(), 5u);
  EXPECT_NE(body[0].find(">N</text>"), std::string::npos);
  EXPECT_NE(body[1].find("<path d=\"M"), std::string::npos);
  EXPECT_NE(body[2].find(">500 m</text>"), std::string::npos);
  const double bottom = 20 + h;
  EXPECT_NE(body[4].find("y=\"" + SVGDocument::n(bottom - 2.5) + "\""), std::string::npos) << body[4];
  EXPECT_EQ(Drawing::MapMarks{}.size(true), (std::pair<double, double>{0, 0}));
}

// A bar true at the whole degree nearest the middle holds where the scale
// of every latitude lies within a fifth of the scale there, either way: at
// 52° N from 42.37° (×1.2) to 60.49° N (×0.8). The 200 points of 45.02° to
// 59.79° N are within it (×1.148 and ×0.818), though their edges are 1.4
// times apart.
TEST(MapScaleTest, ABarTrueAtALatitudeHoldsWithinAFifthOfItsScaleThereEitherWay) {
  struct Case {
    double lo, mid, hi;
    std::optional<double> stated;
  };
  for (const Case& c : {Case{45.02, 52.405, 59.79, 52}, Case{52, 57.25, 62.5, 57}, Case{-62.5, -57.25, -52, -57},
                        Case{42.45, 52, 60.4, 52}, Case{42.3, 52, 60.4, std::nullopt},
                        Case{45, 52, 60.6, 53}, Case{-60.6, -52, -45, -53}, Case{44.41, 52.47, 60.54, 53},
                        Case{42.3, 53, 60.4, std::nullopt},
                        // The property's: a map narrower than a degree near the pole.
                        Case{-86.8, -86.5, -86.2, -86},
                        Case{40, 57.5, 75, std::nullopt}, Case{60, 75, 89.9, std::nullopt}}) {
    EXPECT_EQ(MapScale::statedLatitude(c.lo, c.mid, c.hi), c.stated) << c.lo << " " << c.mid << " " << c.hi;
  }
  // Stated in the language of the figure.
  EXPECT_EQ(MapScale::barLabel("200 km", 52, Language::en()), "200 km at 52° N");
  EXPECT_EQ(MapScale::barLabel("200 km", -52, Language::zhHans()), "200 km（南纬 52°处）");
}

// A bar's stated latitude, over maps of any span of latitude in either
// hemisphere: where one is stated, the scale at every latitude of the map
// lies within a fifth of the scale there, either way; and a map whose
// latitudes lie within those of a map that gets a bar gets one too.
KESTROW_PROPERTY(MapScaleProperty, AStatedLatitudeHoldsEverywhereAndForEveryMapWithin, 200, ()) {
  const auto hundredths = [](int from, int to) {
    return rc::gen::map(rc::gen::inRange(from, to), [](int t) { return t / 100.0; });
  };
  // Spans near the bound are where a whole degree holds or not by a
  // hundredth: of 10 to 20 degrees between 30° and 70° half the time.
  const bool nearTheBound = *rc::gen::arbitrary<bool>();
  const double lo = nearTheBound ? *hundredths(3000, 5500) : *hundredths(-8900, 8900);
  const double hi = std::min(89.9, lo + (nearTheBound ? *hundredths(1000, 2000) : *hundredths(1, 6000)));
  RC_PRE(lo < hi);
  // Within it: each end drawn in by up to a degree.
  const double innerLo = lo + *hundredths(0, 100), innerHi = hi - *hundredths(0, 100);
  RC_PRE(innerLo < innerHi);
  const std::optional<double> outer = MapScale::statedLatitude(lo, (lo + hi) / 2, hi);
  if (outer) {
    const double at = std::cos(*outer * std::numbers::pi / 180);
    for (int k = 0; k <= 100; ++k) {
      const double ratio = std::cos((lo + (hi - lo) * k / 100) * std::numbers::pi / 180) / at;
      RC_ASSERT(ratio >= 0.8 - 1e-12);
      RC_ASSERT(ratio <= 1.2 + 1e-12);
    }
    RC_ASSERT(MapScale::statedLatitude(innerLo, (innerLo + innerHi) / 2, innerHi).has_value());
  }
}

TEST(MapMarksTest, OccupancyCounts) {
  ChartSpec s = testing::scatter({Column("x", Numbers{10, 50}), Column("y", Numbers{90, 50}),
                                  Column("r", Texts{"0 0,100 0,100 100,0 100", std::nullopt})},
                                 {Series(Series::Mark::point, "x", "y")});
  Drawing d = Drawing::init(s, Language::en());
  XYData data = d.xyData();
  // A point counts by the disc it is drawn as (0.22 em and its edge): one
  // whose centre lies a point outside the box still reaches into it.
  const double disc = 0.22 * d.fs + 0.5;
  EXPECT_EQ(d.mapMarksInside(10, 10, 20, 20, data, kX, kY), 1);
  EXPECT_EQ(d.mapMarksInside(11, 10, 20, 20, data, kX, kY), 1);
  EXPECT_EQ(d.mapMarksInside(10 + disc - 0.01, 10, 20, 20, data, kX, kY), 1);
  EXPECT_EQ(d.mapMarksInside(10 + disc + 0.01, 10, 20, 20, data, kX, kY), 0);
  // A polygon holding the box counts its 25 samples though no vertex or edge touches it.
  Series p(Series::Mark::polygon);
  p.rings = "r";
  d.spec.series = {p};
  data.x = {{}};
  data.y = {{}};
  EXPECT_EQ(d.mapMarksInside(40, 40, 45, 45, data, kX, kY), 25);
  // A box over the corner at the page origin: the vertex, its two edges, and the
  // 9 samples with x, y in {0, 2.5, 5} that the rightward ray finds inside.
  EXPECT_EQ(d.mapMarksInside(-5, -5, 5, 5, data, kX, kY), 1 + 2 + 9);
}

ChartSpec bareMap(Numbers x, Numbers y) {
  ChartSpec s = testing::scatter({Column("lon", std::move(x)), Column("lat", std::move(y))},
                                 {Series(Series::Mark::point, "lon", "lat")});
  s.map = MapStyle(true, true, true, MapStyle::Units::metres, std::nullopt, std::nullopt, std::nullopt);
  return s;
}

TEST(MapMarksTest, PlacementTriesCornersInOrderThenBelowTheFrame) {
  // Points at the four corners of a square map, then without the bottom-right one.
  const auto planOf = [](const ChartSpec& s, Frame& plot) {
    Drawing d = Drawing::init(s, Language::en());
    d.draw();
    plot = *d.laidOut.frame;
    const XYData data = d.xyData();
    const Placed px{data.xScale, plot.x0, plot.x1}, py{data.yScale, plot.y1, plot.y0};
    return d.marksPlan(data, plot, px, py);
  };
  Frame plot;
  // A wide, low map: every corner holds a point, and the page has room below
  // the plot, so the side-by-side block goes there, right-aligned.
  auto plan = planOf(bareMap({0, 1000, 0, 1000, 500}, {0, 0, 200, 200, 100}), plot);
  ASSERT_TRUE(plan);
  ASSERT_GE(plan->cellRoom, 0);
  EXPECT_EQ(plan->score, 0);
  EXPECT_FALSE(plan->stacked);
  EXPECT_DOUBLE_EQ(plan->y, plot.y1 + 0.3 * 8);
  EXPECT_DOUBLE_EQ(plan->x, plot.x1 - plan->marks.size(false).first);
  plan = planOf(bareMap({0, 0, 1000, 500}, {0, 1000, 1000, 500}), plot);
  ASSERT_TRUE(plan);
  EXPECT_EQ(plan->score, 0);
  EXPECT_TRUE(plan->stacked);
  const auto [w, h] = plan->marks.size(true);
  EXPECT_DOUBLE_EQ(plan->x, plot.x1 - 0.3 * 8 - w);  // bottom right, the first tried
  EXPECT_DOUBLE_EQ(plan->y, plot.y1 - 0.3 * 8 - h);

  // Not a bare map without units: the frame box and no marks.
  ChartSpec s = bareMap({0, 1000}, {0, 1000});
  s.map->units = std::nullopt;
  pugi::xml_document x;
  std::string svg = SVGRenderer::render(s, Language::en());
  expectSoundSVG(svg, x);
  EXPECT_FALSE(x.child("svg").find_child_by_attribute("g", "id", "map-marks"));
  EXPECT_NE(svg.find("fill=\"none\" stroke=\"#000000\" stroke-width=\"0.6\""), std::string::npos);
  s.map->units = MapStyle::Units::metres;
  svg = SVGRenderer::render(s, Language::en());
  EXPECT_NE(svg.find("<g id=\"map-marks\">"), std::string::npos);

  // Hostile ground factors and extents write no NA or Inf.
  for (const double g : {0.0, -1.0}) {
    s.map->groundFactor = g;
    svg = SVGRenderer::render(s, Language::en());
    expectSoundSVG(svg);
    EXPECT_EQ(svg.find("Inf"), std::string::npos);
  }
  ChartSpec wide = bareMap({-1e308, 1e308}, {-1e308, 1e308});
  svg = SVGRenderer::render(wide, Language::en());
  expectSoundSVG(svg);
  EXPECT_EQ(svg.find("NA"), std::string::npos);
}

// A point whose centre lies just outside the corner the marks would take
// still reaches into it with its disc: the marks stand clear of it, on a
// band of their own or in another corner, as they do of a point under them.
TEST(MapMarksTest, MarksStandClearOfAPointsDisc) {
  const ChartSpec first = bareMap({0, 0, 1000, 500}, {0, 1000, 1000, 500});
  Drawing d = Drawing::init(first, Language::en());
  d.draw();
  const Frame plot = *d.laidOut.frame;
  XYData data = d.xyData();
  const Placed px{data.xScale, plot.x0, plot.x1}, py{data.yScale, plot.y1, plot.y0};
  const auto plan = d.marksPlan(data, plot, px, py);
  ASSERT_TRUE(plan);
  ASSERT_EQ(plan->score, 0);
  const double h = plan->marks.size(plan->stacked).second;
  // A page position back in data units, the axes being linear.
  const auto back = [](const Placed& p, double at) { return (at - p.pos(0)) / (p.pos(1000) - p.pos(0)) * 1000; };
  const double r = 0.22 * d.fs;
  const double cx = plan->x - 0.5 * r, cy = plan->y + h / 2;
  data.x[0].push_back(back(px, cx));
  data.y[0].push_back(back(py, cy));
  ASSERT_NEAR(px.pos(data.x[0].back()), cx, 1e-6);
  const auto moved = d.marksPlan(data, plot, px, py);
  ASSERT_TRUE(moved);
  const auto [w2, h2] = moved->marks.size(moved->stacked);
  const bool meets = cx + r >= moved->x && cx - r <= moved->x + w2 && cy + r >= moved->y && cy - r <= moved->y + h2;
  EXPECT_TRUE(moved->score > 0 || !meets) << "marks at " << moved->x << ", " << moved->y << " over a disc at " << cx
                                          << ", " << cy;
  EXPECT_FALSE(moved->score == 0 && moved->x == plan->x && moved->y == plan->y && moved->stacked == plan->stacked);
}

TEST(MapDataTest, PolygonChartsAndOutlinesWidenTheRanges) {
  // A polygon chart: the padded box of its rings.
  ChartSpec s = testing::scatter({Column("r", Texts{"0 0,10 0,10 5", "2 1,4 1,4 20"}), Column("f", Numbers{1, 2})}, {});
  Series p(Series::Mark::polygon);
  p.rings = "r";
  p.fill = "f";
  s.series = {p};
  XYData d = Drawing::init(s, Language::en()).xyData();
  EXPECT_DOUBLE_EQ(d.xScale.asLinear()->lo, 0 - 0.04 * 10);
  EXPECT_DOUBLE_EQ(d.yScale.asLinear()->hi, 20 + 0.04 * 20);
  // Tiles with an outline of one cell (the column may be shorter than the data):
  // the ranges take the outline's box in, then 2 % of the larger span on every side.
  ChartSpec t = testing::scatter({Column("x", Numbers{0, 1, 2}), Column("y", Numbers{0, 0, 0}), Column("v", Numbers{1, 2, 3}),
                                  Column("box", Texts{"-1 -1,5 -1,5 3"})},
                                 {Series(Series::Mark::tile, "x", "y")});
  t.series[0].fill = "v";
  Series outline(Series::Mark::polygon);
  outline.rings = "box";
  outline.outline = true;
  t.series.push_back(outline);
  d = Drawing::init(t, Language::en()).xyData();
  EXPECT_DOUBLE_EQ(d.xScale.asLinear()->lo, -1 - 0.02 * 6);
  EXPECT_DOUBLE_EQ(d.xScale.asLinear()->hi, 5 + 0.02 * 6);
  EXPECT_DOUBLE_EQ(d.yScale.asLinear()->lo, -1 - 0.02 * 6);
  const std::string svg = SVGRenderer::render(t, Language::en());
  expectSoundSVG(svg);
  EXPECT_NE(svg.find("fill=\"none\" stroke=\"#000000\" stroke-width=\"0.6\" stroke-linejoin=\"round\""), std::string::npos);
  // An outline with no vertex at all fails; so does a second fill series.
  t.data.columns[3] = Column("box", Texts{std::string()});
  EXPECT_EQ(refusalOf([&] { Drawing::init(t, Language::en()).xyData(); }).key,
            "chartspeccore.svgrenderer.the_chart_has_no_polygons.527f48");
  s.series.push_back(p);
  EXPECT_EQ(refusalOf([&] { Drawing::init(s, Language::en()).xyData(); }).key,
            "chartspeccore.svgrenderer.a_polygon_series_cannot_share.3d543d");
}

// ---- Heatmaps and surfaces ----

struct Cells {
  std::vector<std::string> fills;
  std::vector<std::pair<std::string, std::string>> labels;  // text, fill attribute
};
Cells cellsOf(const std::string& svg) {
  pugi::xml_document x;
  expectSoundSVG(svg, x);
  Cells c;
  const auto marks = x.child("svg").find_child_by_attribute("g", "id", "marks");
  for (const auto& r : marks.children("rect")) c.fills.emplace_back(r.attribute("fill").value());
  for (const auto& t : marks.children("text")) c.labels.emplace_back(t.child_value(), t.attribute("fill").value());
  return c;
}

ChartSpec heatmap(Numbers values) {
  const std::size_t n = values.size();
  Texts x, y;
  for (std::size_t i = 0; i < n; ++i) {
    x.emplace_back("c" + std::to_string(i % 2));
    y.emplace_back("r" + std::to_string(i / 2));
  }
  ChartSpec s("heatmap", ChartSize(120, 90), ChartData({Column("x", x), Column("y", y), Column("v", std::move(values))}), {});
  Series series(std::nullopt, "x", "y");
  series.fill = "v";
  s.series = {series};
  return s;
}

TEST(DrawHeatmapTest, RangesTransformsAndLabels) {
  const auto ramp = [](double t) { return ChartPalette::ramp("YlOrRd", t, false); };
  // One distinct value: the low end for every cell.
  EXPECT_EQ(cellsOf(SVGRenderer::render(heatmap({2, 2}), Language::en())).fills,
            (std::vector<std::string>{ramp(0), ramp(0)}));
  // −log10: 0 takes the top colour at the cap of 16; a negative value has
  // none and is grey, apart from the ramp and the page, named in the key.
  ChartSpec s = heatmap({1, 0.01, 0, -1});
  s.heatmap = HeatmapOptions(HeatmapOptions::Transform::neglog10);
  const std::string svg = SVGRenderer::render(s, Language::en());
  EXPECT_EQ(cellsOf(svg).fills, (std::vector<std::string>{ramp(0), ramp(2.0 / 16), ramp(1), "#D9D9D9"}));
  EXPECT_NE(svg.find(">No value</text>"), std::string::npos);
  // Named by the chart's legend labels where it says what no value means.
  s.legend = Legend(std::nullopt, std::nullopt);
  s.legend->labels = std::map<std::string, LocalizedText>{{"NA", LocalizedText::same("NA: not testable")}};
  EXPECT_NE(SVGRenderer::render(s, Language::en()).find(">NA: not testable</text>"), std::string::npos);
  // Every cell with a value: no such key entry.
  s = heatmap({1, 0.01});
  EXPECT_EQ(SVGRenderer::render(s, Language::en()).find(">No value</text>"), std::string::npos);
  s = heatmap({1, 0.01, 0, -1});
  s.heatmap = HeatmapOptions(HeatmapOptions::Transform::neglog10);
  EXPECT_NE(svg.find(">\u2212log10 p</text>"), std::string::npos);
  // Midpoint 0 over −1 … 3: −3 … 3, "RdBu".
  s = heatmap({-1, 3});
  s.heatmap = HeatmapOptions();
  s.heatmap->midpoint = 0;
  EXPECT_EQ(cellsOf(SVGRenderer::render(s, Language::en())).fills[0], ChartPalette::ramp("RdBu", 2.0 / 6, false));
  // min 0, max 1 with values up to 5: the top colour from 1 up.
  s = heatmap({0.5, 1, 5});
  s.heatmap = HeatmapOptions();
  s.heatmap->min = 0;
  s.heatmap->max = 1;
  EXPECT_EQ(cellsOf(SVGRenderer::render(s, Language::en())).fills, (std::vector<std::string>{ramp(0.5), ramp(1), ramp(1)}));

  // Number labels with digits, white on dark cells only.
  s = heatmap({0.5, 2});
  s.series[0].text = "v";
  s.heatmap = HeatmapOptions();
  s.heatmap->digits = 1;
  Cells c = cellsOf(SVGRenderer::render(s, Language::en()));
  ASSERT_EQ(c.labels.size(), 2u);
  EXPECT_EQ(c.labels[0], (std::pair<std::string, std::string>{"0.5", ""}));
  EXPECT_EQ(c.labels[1], (std::pair<std::string, std::string>{"2.0", "#FFFFFF"}));
  s.heatmap->digits = std::nullopt;
  c = cellsOf(SVGRenderer::render(s, Language::en()));
  EXPECT_EQ(c.labels[0].first, "0.50");

  // A band override without a category draws none of its cells.
  Drawing d = Drawing::init(heatmap({1, 2, 3, 4}), Language::en());
  d.bandOverride["x"] = {"c1"};
  EXPECT_EQ(cellsOf(d.draw()).fills.size(), 2u);

  ChartSpec none("heatmap", ChartSize(120, 90), ChartData(std::vector<Column>{}), {});
  EXPECT_EQ(refusalOf([&] { SVGRenderer::render(none, Language::en()); }).key,
            "chartspeccore.svgrenderer.a_heatmap_needs_a_series.364025");
}

// The ticks of a drawn chart's colour bar: the texts of the legend group.
std::vector<std::string> keyTexts(const std::string& svg) {
  pugi::xml_document x;
  expectSoundSVG(svg, x);
  std::vector<std::string> out;
  for (const auto& t : x.child("svg").find_child_by_attribute("g", "id", "legend").children("text")) out.emplace_back(t.child_value());
  return out;
}

// A key spans the values its cells are drawn with: a p that underflows to 0,
// or lies below what a double resolves, is drawn at −log10 p = 16 and the key
// ends there with "≥"; an end that values pass says so too.
TEST(DrawHeatmapTest, TheKeySpansEveryValueItsCellsAreDrawnWith) {
  const auto ramp = [](double t) { return ChartPalette::ramp("YlOrRd", t, false); };
  struct Case {
    const char* what;
    Numbers p;
    std::optional<double> min, max;
    std::vector<std::string> fills;
    std::string top;  // the key's text at its top end
    std::string bottom;
  };
  const std::vector<Case> cases{
      {"every p underflows, min 0 as the risk detector writes it", {0, 0, 0, 0}, 0, std::nullopt,
       {ramp(1), ramp(1), ramp(1), ramp(1)}, "\u226516", "0"},
      {"every p underflows, no min", {0, 0}, std::nullopt, std::nullopt, {ramp(1), ramp(1)}, "\u226516.0", "15.0"},
      {"p of 1e-300 beside 0.01", {1e-300, 0.01}, 0, std::nullopt, {ramp(1), ramp(2.0 / 16)}, "\u226516", "0"},
      {"p of 1e-10 needs no cap", {1e-10, 0.1}, 0, std::nullopt, {ramp(1), ramp(0.1)}, "10", "0"},
      {"a max short of the values", {1e-6, 0.1}, 0, 3, {ramp(1), ramp(1.0 / 3)}, "\u22653.0", "0.0"},
      {"a min above the values", {0.5, 1e-4}, 1, std::nullopt, {ramp(0), ramp(1)}, "4.0", "\u22641.0"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    ChartSpec s = heatmap(c.p);
    s.heatmap = HeatmapOptions(HeatmapOptions::Transform::neglog10);
    s.heatmap->min = c.min;
    s.heatmap->max = c.max;
    const std::string svg = SVGRenderer::render(s, Language::en());
    EXPECT_EQ(cellsOf(svg).fills, c.fills);
    const std::vector<std::string> key = keyTexts(svg);
    ASSERT_GE(key.size(), 3u);
    EXPECT_EQ(key[0], "\u2212log10 p");
    EXPECT_NE(std::find(key.begin(), key.end(), c.top), key.end()) << ::testing::PrintToString(key);
    EXPECT_NE(std::find(key.begin(), key.end(), c.bottom), key.end()) << ::testing::PrintToString(key);
    for (const std::string& problem : testing::readerProblems(svg, 1)) ADD_FAILURE() << problem;
  }
}

// A heatmap of 199 strata down its side under a title: its first label,
// taller than its band, stands clear of the title.
TEST(DrawHeatmapTest, ManyRowsKeepTheirFirstLabelClearOfTheTitle) {
  Texts x, y;
  Numbers p;
  for (int a = 0; a < 2; ++a) {
    for (int b = a + 1; b < 200; ++b) {
      x.emplace_back("Census Tract " + std::to_string(1000 + a) + ", Kings County, New York");
      y.emplace_back("Census Tract " + std::to_string(1000 + b) + ", Kings County, New York");
      p.push_back(0.001 * b);
    }
  }
  ChartSpec s("heatmap", ChartSize(90, 80), ChartData({Column("x", x), Column("y", y), Column("p", p)}), {});
  Series series(std::nullopt, "x", "y");
  series.fill = "p";
  s.series = {series};
  s.title = LocalizedText::same("Risk detector: tract");
  s.heatmap = HeatmapOptions(HeatmapOptions::Transform::neglog10);
  for (const Language& lang : {Language::en(), Language::zhHans()}) {
    SCOPED_TRACE(lang.code());
    for (const std::string& problem : testing::readerProblems(SVGRenderer::render(s, lang), 1)) ADD_FAILURE() << problem;
  }
}

ChartSpec surface(std::optional<SurfaceOptions::View> view) {
  ChartSpec s("surface", ChartSize(120, 90),
              ChartData({Column("a", Numbers{3, 1, 2, 1}), Column("b", Numbers{10, 20, 10, 20}, LocalizedText::same("Depth")),
                         Column("z", Numbers{0.1, 0.4, 0.3, 0.2}, LocalizedText::same("Moisture"))}),
              {});
  Series series(std::nullopt, "a", "b");
  series.fill = "z";
  s.series = {series};
  if (view) s.surface = SurfaceOptions(view);
  return s;
}

TEST(DrawSurfaceTest, TilesAndLinesViews) {
  // Tiles: x ascending, y descending, titled by the fill column's label.
  Drawing d = Drawing::init(surface(SurfaceOptions::View::tiles), Language::en());
  const std::string tiles = d.draw();
  expectSoundSVG(tiles);
  EXPECT_EQ(d.laidOut.x, Scale::band({"1", "2", "3"}));
  EXPECT_EQ(d.laidOut.y, Scale::band({"20", "10"}));
  EXPECT_NE(tiles.find(">Moisture</text>"), std::string::npos);
  EXPECT_NE(tiles.find(ChartPalette::ramp("YlGnBu", 0, false)), std::string::npos);

  // Lines: one line with points per y level, the legend titled by the y column's label.
  Drawing l = Drawing::init(surface(std::nullopt), Language::en());
  const std::string lines = l.draw();
  pugi::xml_document x;
  expectSoundSVG(lines, x);
  const auto marks = x.child("svg").find_child_by_attribute("g", "id", "marks");
  EXPECT_EQ(std::distance(marks.children("polyline").begin(), marks.children("polyline").end()), 2);
  EXPECT_EQ(std::distance(marks.children("circle").begin(), marks.children("circle").end()), 4);
  EXPECT_EQ(l.laidOutLegend.title, "Depth");
  EXPECT_EQ(l.laidOut.legend.size(), 2u);

  ChartSpec empty = surface(std::nullopt);
  empty.series.clear();
  EXPECT_EQ(refusalOf([&] { SVGRenderer::render(empty, Language::en()); }).key,
            "chartspeccore.svgrenderer.a_surface_needs_a_series.df15b3");
}

}  // namespace
}  // namespace kestrow::charts
