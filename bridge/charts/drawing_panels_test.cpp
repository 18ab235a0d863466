// Panels of one figure: fit classes, the shared-margin search, drawing fitted
// panels into one document and the cell sizes around a square plot side.
#include <gtest/gtest.h>

#include <cmath>
#include <string>
#include <vector>

#include "charts/drawing.h"
#include "charts/plot_frames.h"
#include "charts/renderer_testing.h"
#include "charts/svg_check_testing.h"

namespace kestrow::charts {
namespace {

using testing::expectSoundSVG;
using testing::refusalOf;
using toolkit::Language;
using Numbers = std::vector<double>;
using Texts = std::vector<std::optional<std::string>>;
using Columns = std::optional<std::vector<std::int64_t>>;

// The font size every chart here is given. Layout lengths are written as multiples of it, so 5 *
// fs is 40 units and 3 * fs is 24.
constexpr double fs = 8;

ChartSpec scatterOf(Numbers xs, Numbers ys, std::string xName = "x", std::string yName = "y") {
  ChartSpec s = testing::scatter({Column(xName, std::move(xs)), Column(yName, std::move(ys))},
                                 {Series(std::nullopt, xName, yName)});
  s.font = ChartFont(std::nullopt, fs);
  return s;
}

// A y axis whose labels take `chars` letters, for a wide left margin.
ChartSpec wideLabels(std::size_t chars) {
  // The breaks are the two ends of the y data, so both lie on the axis; a break off the axis would
  // be dropped together with its label, and the wide margin with it.
  ChartSpec s = scatterOf({0, 1}, {0, 1});
  Axis a;
  a.breaks = std::vector<double>{0, 1};
  a.labels = std::vector<std::string>{std::string(chars, 'a'), "b"};
  s.y = a;
  return s;
}

ChartSpec mapOf(double xhi) {
  // The y span stays at 5, so in equal regions xhi alone decides the scale: the wider the x range,
  // the fewer units of length each data unit gets. Nothing here sets the spec's map, so a shared
  // scale in these tests comes from merging within a class, not from the step that compares maps
  // across the figure.
  ChartSpec s = scatterOf({0, xhi}, {0, 5});
  s.equalAxes = true;
  return s;
}

Drawing panelOf(const ChartSpec& s, Frame region = {0, 0, 300, 300}) {
  Drawing d = Drawing::init(s, Language::en());
  d.region = region;
  // The empty context matters: panelFits and drawPanels hand a fit only to a drawing that has one.
  d.panel = PanelContext{};
  return d;
}

// What a drawing asks for when laid out alone under a given fit.
PanelFit measured(Drawing d, std::optional<PanelFit> fit = std::nullopt) {
  // The same layout-only run that panelFits makes on its probes, so results can be compared for
  // equality. The drawing is taken by value and the caller's stays untouched; passing a fit
  // requires a panel context, since it is dereferenced unchecked.
  d.layoutOnly = true;
  if (fit) d.panel->fit = fit;
  d.drawKind();
  return d.laidOutFit;
}

TEST(PanelFits, OneChartGetsItsOwnMarginsAsAFixedPoint) {
  const Drawing d = panelOf(scatterOf({0, 1, 2}, {3, 4, 5}));
  const auto r = Drawing::panelFits({d}, std::nullopt);
  ASSERT_EQ(r.fits.size(), 1u);
  EXPECT_EQ(r.fitOf, std::vector<std::int64_t>{0});
  EXPECT_EQ(r.fits[0], measured(d));
  // Laid out under its own result, the chart asks for the same again, which is the condition that
  // ends the search.
  EXPECT_EQ(measured(d, r.fits[0]), r.fits[0]);
  EXPECT_FALSE(r.fits[0].mapScale);
  // The search measures copies: the caller's drawing is never laid out.
  EXPECT_FALSE(d.laidOut.frame);
  // With no drawings there are no classes, and the first pass already finds nothing changed.
  const auto none = Drawing::panelFits({}, std::nullopt);
  EXPECT_TRUE(none.fits.empty());
  EXPECT_TRUE(none.fitOf.empty());
}

TEST(PanelFits, MarginsAreSharedInAClassAndTopAndBottomAcrossClasses) {
  Drawing narrow = panelOf(scatterOf({0, 1}, {0, 1}));
  // The strip gives this panel the largest top, while the long labels give the other the largest
  // left, so each shared margin comes from a different member.
  narrow.panel->strip = "strip";
  const Drawing wide = panelOf(wideLabels(20));
  const Drawing map = panelOf(mapOf(10));
  const auto r = Drawing::panelFits({narrow, wide, map}, std::nullopt);
  ASSERT_EQ(r.fits.size(), 2u);
  // Drawings with equal axes are grouped first, so the map is class 0 although it stands last in
  // the list.
  EXPECT_EQ(r.fitOf, (std::vector<std::int64_t>{1, 1, 0}));
  EXPECT_GT(measured(wide).left, measured(narrow).left + 5 * fs);
  EXPECT_EQ(r.fits[1].left, measured(wide).left);
  EXPECT_GT(measured(narrow).top, measured(wide).top);
  EXPECT_EQ(r.fits[1].top, measured(narrow).top);
  EXPECT_EQ(r.fits[0].top, r.fits[1].top);
  EXPECT_EQ(r.fits[0].bottom, r.fits[1].bottom);
  // Left room is shared only inside a class: the map does not take on the wide labels' margin.
  EXPECT_LT(r.fits[0].left, r.fits[1].left);
}

TEST(PanelFits, ClassesByAxesAndColumns) {
  ChartSpec bar("bar", ChartSize(160, 100),
                ChartData({Column("c", Texts{"a", "b"}), Column("v", Numbers{1, 2})}), {Series(std::nullopt, "c", "v")});
  const auto r = Drawing::panelFits({panelOf(bar), panelOf(mapOf(10))}, std::nullopt);
  EXPECT_EQ(r.fitOf, (std::vector<std::int64_t>{1, 0}));
  const Drawing a = panelOf(scatterOf({0, 1}, {0, 1}));
  // Classes are numbered by ascending column, not by first appearance: the first drawing stands in
  // column 1 and gets class 1.
  const auto byColumn = Drawing::panelFits({a, a, a}, Columns(std::vector<std::int64_t>{1, 0, 1}));
  EXPECT_EQ(byColumn.fits.size(), 2u);
  EXPECT_EQ(byColumn.fitOf, (std::vector<std::int64_t>{1, 0, 1}));
}

TEST(PanelFits, MapsOfAClassShareTheSmallestScale) {
  const Drawing small = panelOf(mapOf(10)), large = panelOf(mapOf(14));
  const auto s1 = measured(small).mapScale, s2 = measured(large).mapScale;
  ASSERT_TRUE(s1 && s2);
  // Were the two scales equal, the last check would hold without any sharing.
  ASSERT_GT(*s1, *s2);
  const auto r = Drawing::panelFits({small, large}, std::nullopt);
  ASSERT_EQ(r.fits.size(), 1u);
  ASSERT_TRUE(r.fits[0].mapScale);
  EXPECT_EQ(*r.fits[0].mapScale, *s2);
}

TEST(PanelFits, LongitudeAndLatitudeNamesMakeEqualAxes) {
  ChartSpec s = scatterOf({0, 1}, {0, 1}, "Longitude", "LAT_dd");
  EXPECT_TRUE(Drawing::init(s, Language::en()).equalAxes());
  s.data.columns.push_back(Column("lon", Numbers{0, 1}));
  // One series that does not pair a longitude with a latitude is enough to lose equal axes, even
  // though the first still does.
  s.series.push_back(Series(std::nullopt, std::string("lon"), std::string("y")));
  s.data.columns.push_back(Column("y", Numbers{0, 1}));
  EXPECT_FALSE(Drawing::init(s, Language::en()).equalAxes());
}

TEST(PanelFits, DrawnPanelsLineUpAndReadBack) {
  std::vector<Drawing> panels;
  const std::vector<ChartSpec> specs = {scatterOf({0, 1}, {0, 1}), wideLabels(16), scatterOf({0, 9}, {0, 900})};
  for (std::size_t i = 0; i < specs.size(); ++i) {
    Drawing d = panelOf(specs[i], Frame{300.0 * static_cast<double>(i), 20, 300.0 * static_cast<double>(i + 1), 320});
    // The panels end up in one document, so each needs its own clip id and id suffix to keep
    // references apart.
    d.clipID = "plot-" + std::to_string(i + 1);
    d.idSuffix = "-" + std::to_string(i + 1);
    panels.push_back(std::move(d));
  }
  Drawing figure = Drawing::init(specs[0], Language::en());
  figure.region = Frame{0, 0, 900, 340};
  // The document is moved into each panel in turn and handed back after it, so figure.doc holds
  // all three panels once this returns.
  const auto frames = Drawing::drawPanels(panels, figure.doc, std::nullopt);
  ASSERT_EQ(frames.size(), 3u);
  for (std::size_t i = 0; i < frames.size(); ++i) {
    // Plot edges are compared relative to each region's own left edge, as the regions stand 300
    // apart.
    EXPECT_NEAR(frames[i].x0 - panels[i].region.x0, frames[0].x0 - panels[0].region.x0, 1e-9);
    EXPECT_NEAR(frames[i].y0, frames[0].y0, 1e-9);
    EXPECT_NEAR(frames[i].y1, frames[0].y1, 1e-9);
  }
  const std::string svg = figure.doc.render(std::nullopt, figure.family);
  expectSoundSVG(svg);
  const auto read = PlotFrames::parse(svg);
  ASSERT_EQ(read.size(), 3u);
  std::vector<PlotFrames::Rect> rects;
  for (std::size_t i = 0; i < 3; ++i) {
    // These numbers went through the SVG text, hence a wider tolerance than for the computed
    // frames.
    EXPECT_NEAR(read[i].x, frames[i].x0, 0.005);
    EXPECT_NEAR(read[i].width, frames[i].x1 - frames[i].x0, 0.005);
    EXPECT_NEAR(read[i].y, frames[i].y0, 0.005);
  }
  EXPECT_EQ(PlotFrames::problems(read, 3), std::vector<std::string>{});

  // Without panel contexts the drawings are drawn as they are and still give their frames.
  for (Drawing& d : panels) d.panel.reset();
  SVGDocument doc = Drawing::init(specs[0], Language::en()).doc;
  EXPECT_EQ(Drawing::drawPanels(panels, doc, std::nullopt).size(), 3u);
}

TEST(PanelFits, CellsAroundASquareSide) {
  // The first attempt starts from cells of 3 * 50 = 150; with no panels the next widths are 0 and
  // the height is the bare side, and the second attempt confirms them.
  const auto none = Drawing::fittedCells({}, {}, 2, 50);
  EXPECT_EQ(none.widths, (std::vector<double>{0, 0}));
  EXPECT_EQ(none.height, 50);

  // Margins so wide that cells of 3 and 6 sides leave too small a plot, 12 sides enough.
  const Drawing d = panelOf(wideLabels(40));
  const PanelFit m = measured(d);
  const double most = std::max(m.left + m.right, m.top + m.bottom);
  // Seven sides equal the widest margins plus 24. A cell of 6 sides thus leaves 24 - side for the
  // plot, which is below zero once side exceeds 24, as asserted next; 12 sides leave 24 + 5 *
  // side. The search starts at 3 and doubles after each refusal, so it must recover twice.
  const double side = (3 * fs + most) / 7;
  ASSERT_GT(side, 3 * fs);
  for (const double k : {3.0, 6.0}) {
    Drawing probe = d;
    probe.region = Frame{0, 0, k * side, k * side};
    EXPECT_EQ(refusalOf([&] { Drawing::panelFits({probe}, std::nullopt); }).key, Drawing::tooSmall().message().id());
  }
  const auto cells = Drawing::fittedCells({d, d}, {0, 1}, 3, side);
  ASSERT_EQ(cells.widths.size(), 3u);
  EXPECT_NEAR(cells.widths[0], side + m.left + m.right, 1e-9);
  EXPECT_NEAR(cells.widths[1], side + m.left + m.right, 1e-9);
  // The third column holds no panel, so nothing widens it from 0.
  EXPECT_EQ(cells.widths[2], 0);
  EXPECT_NEAR(cells.height, side + m.top + m.bottom, 1e-9);

  // A panel that fails however large its cell makes the search give up with its error.
  ChartSpec h("histogram", ChartSize(160, 100), ChartData({Column("t", Texts{"a", "b"})}),
              {Series(std::nullopt, std::string("t"))});
  // The refusal is about the column's type, not its room, so doubling the cells never helps and
  // the last attempt rethrows it.
  const auto r = refusalOf([&] { Drawing::fittedCells({panelOf(h)}, {0}, 1, 50); });
  EXPECT_EQ(r.key, "chartspeccore.svgrenderer.column_must_be_numeric.501b3b");
}

}  // namespace
}  // namespace kestrow::charts
