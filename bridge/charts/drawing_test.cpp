// The drawing state: its defaults, derived drawings, legends compared, tags,
// columns, colours for series, groups and levels, and the series data of x–y charts.
#include "charts/drawing.h"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>

#include "charts/chart_palette.h"
#include "charts/renderer_testing.h"

namespace kestrow::charts {
namespace {

using testing::refusalOf;
using toolkit::Language;
using Strings = std::vector<std::string>;
using Texts = std::vector<std::optional<std::string>>;
// Marks a missing number in the columns below. A result that should be NaN has to be tested with
// isnan, since it equals nothing.
constexpr double nan = std::numeric_limits<double>::quiet_NaN();

// Fixes the language to English; a test about another language calls Drawing::init itself.
Drawing drawing(const ChartSpec& s) { return Drawing::init(s, Language::en()); }

TEST(DrawingTest, DefaultsOfANewDrawing) {
  // A single column and no series: the row count of 3 can only come from the column's length.
  ChartSpec s = testing::scatter({Column("x", std::vector<double>{1, 2, 3})});
  const Drawing d = drawing(s);
  EXPECT_EQ(d.fs, 8);
  EXPECT_EQ(d.family, SVGDocument::fontFamily("Helvetica", Language::en()));
  EXPECT_EQ(d.rows, 3u);
  // The default figure is 160 by 100 mm, and 72 / 25.4 turns millimetres into points, giving about
  // 453.5 by 283.5.
  EXPECT_DOUBLE_EQ(d.region.x1, 160 * 72 / 25.4);
  EXPECT_DOUBLE_EQ(d.region.y1, 100 * 72 / 25.4);
  EXPECT_EQ(d.clipID, "plot");
  EXPECT_EQ(d.idSuffix, "");
  EXPECT_FALSE(d.laidOutLegend.shown);
  EXPECT_EQ(d.laidOutLegend.position, Legend::Position::right);
  // Without columns the row count is 0, not an error.
  EXPECT_EQ(drawing(testing::scatter()).rows, 0u);

  // Only the family is given, so the size must stay at the default of 8: each half of the font
  // falls back on its own.
  s.font = ChartFont("Noto Sans", std::nullopt);
  EXPECT_EQ(drawing(s).family, SVGDocument::fontFamily("Noto Sans", Language::en()));
  EXPECT_EQ(drawing(s).fs, 8);
}

TEST(DrawingTest, CopiesShareTheirPolygonCacheAndDerivedDrawingsContinueTheDocument) {
  Drawing d = drawing(testing::scatter());
  const Drawing copy = d;
  // A copy holds the very same cache, whereas a second drawing of an equal spec does not. The
  // comparison is therefore about which cache is held, not about what is in it.
  EXPECT_EQ(copy.polygonCache, d.polygonCache);
  EXPECT_NE(drawing(testing::scatter()).polygonCache, d.polygonCache);

  // Body, region and suffix are moved away from their defaults first; otherwise a derived drawing
  // that started afresh would pass as well.
  d.doc.line("<g id=\"first\"/>");
  d.region = {10, 20, 30, 40};
  d.idSuffix = "-2";
  ChartSpec other = testing::scatter();
  other.font = ChartFont(std::nullopt, 12.0);
  // The font size is read from the new spec, while the document so far, the region and the id
  // suffix come from d. That lets several drawings write into one figure.
  const Drawing e = d.derived(other);
  EXPECT_EQ(e.fs, 12);
  EXPECT_EQ(e.doc.body(), d.doc.body());
  EXPECT_EQ(e.region, d.region);
  EXPECT_EQ(e.idSuffix, "-2");
  other.size = ChartSize(1, 1);
  // derived() checks the new spec too, so a figure size of 1 by 1 is refused here and not only in
  // init.
  EXPECT_EQ(refusalOf([&] { d.derived(other); }).key, "chartspeccore.svgrenderer.the_figure_size_must_be.ceed5d");
}

TEST(DrawingTest, Tags) {
  using T = FacetOptions::Tags;
  // The index counts from 0: 0 is "a" and 25 is the last letter, "z".
  EXPECT_EQ(Drawing::tag(0, T::a), "a");
  EXPECT_EQ(Drawing::tag(25, T::parenA), "(z)");
  // Past the 26 letters the tag becomes the number counted from 1, so index 26 gives "27".
  EXPECT_EQ(Drawing::tag(26, T::upperA), "27");
  EXPECT_EQ(Drawing::tag(1, T::upperA), "B");
  // No tag is an empty optional, which a caller can tell from an empty text.
  EXPECT_EQ(Drawing::tag(3, T::none), std::nullopt);
}

TEST(DrawingTest, SameLegend) {
  Drawing a = drawing(testing::scatter());
  // Starting from a copy, each step changes one side and then brings the other level, so each
  // mismatch has a single cause.
  Drawing b = a;
  EXPECT_TRUE(Drawing::sameLegend(a, b));
  a.laidOutLegend.shown = true;
  EXPECT_FALSE(Drawing::sameLegend(a, b));
  b.laidOutLegend.shown = true;
  a.laidOut.legend = {LegendItem{"x", "#000000", LegendItem::Mark::line, false}};
  b.laidOut.legend = {LegendItem{"x", "#000000", LegendItem::Mark::line, true}};
  EXPECT_FALSE(Drawing::sameLegend(a, b));  // dash differs
  b.laidOut.legend = a.laidOut.legend;
  EXPECT_TRUE(Drawing::sameLegend(a, b));
  // Two functions cannot be compared directly, so colour bars are compared by sampling them. These
  // two differ only from 4 up to 5, and the sample at 4, the middle of 0 to 8, tells them apart.
  a.laidOut.colorBar = ColorBar{std::nullopt, 0, 8, [](double v) { return v < 4 ? "#000000" : "#FFFFFF"; }};
  b.laidOut.colorBar = ColorBar{std::nullopt, 0, 8, [](double v) { return v < 5 ? "#000000" : "#FFFFFF"; }};
  EXPECT_FALSE(Drawing::sameLegend(a, b));  // the samples at 4 differ
  // After the copy both bars give the same colours at the samples, so the legends match again.
  b.laidOut.colorBar = a.laidOut.colorBar;
  EXPECT_TRUE(Drawing::sameLegend(a, b));

  const LegendItem sizeNaN{"s", "#000000", LegendItem::Size{nan}, false};
  // Items compare their sizes as doubles, so a NaN size makes an item unequal even to itself.
  EXPECT_FALSE(sizeNaN == sizeNaN);
}

TEST(DrawingTest, ColumnsNumbersAndLabels) {
  // One text column without a label and one number column with a label in two languages, to cover
  // both the type check and the label lookup.
  ChartSpec s = testing::scatter({Column("t", Texts{"a"}), Column("n", std::vector<double>{1}, LocalizedText("Zinc", "锌"))});
  const Drawing d = Drawing::init(s, Language::zhHans());
  // The second argument is the role the column plays; it is what a refusal names when no column
  // was given at all.
  EXPECT_EQ(refusalOf([&] { d.numbers("t", "x"); }).key, "chartspeccore.svgrenderer.column_must_be_numeric.501b3b");
  const auto noName = refusalOf([&] { d.numbers(std::nullopt, "fill"); });
  EXPECT_EQ(noName.key, "chartspeccore.svgrenderer.the_chart_needs_a_column.2bbb32");
  EXPECT_EQ(noName.arguments.at("role"), "fill");
  // The refusal carries its English text even though this drawing is set in Chinese.
  EXPECT_EQ(noName.en, "The chart needs a column for “fill”.");
  EXPECT_EQ(refusalOf([&] { d.column("z", "x"); }).arguments.at("name"), "z");
  // The label in the drawing's language comes first, then the column's name. An unknown name is
  // returned as it is, without a refusal, and no name gives no label.
  EXPECT_EQ(d.label("n"), "锌");
  EXPECT_EQ(d.label("t"), "t");
  EXPECT_EQ(d.label("missing"), "missing");
  EXPECT_EQ(d.label(std::nullopt), std::nullopt);
}

TEST(DrawingTest, MapLikeCharts) {
  // The axis names alone make this a map, in whatever case they are written; no such columns exist
  // in the data.
  ChartSpec s = testing::scatter({}, {Series(Series::Mark::point, "Longitude", "LATITUDE")});
  EXPECT_TRUE(drawing(s).equalAxes());
  // One geographic name of the pair is not enough.
  s.series[0].y = "y";
  EXPECT_FALSE(drawing(s).equalAxes());
  // A polygon series asks for equal axes by itself, even though the first series no longer has
  // both names.
  s.series.push_back(Series(Series::Mark::polygon));
  EXPECT_TRUE(drawing(s).equalAxes());
  // An explicit setting overrides what the series suggest.
  s.equalAxes = false;
  EXPECT_FALSE(drawing(s).equalAxes());
  s.equalAxes = true;
  // From here the spec meets the three conditions of a bare map: equal axes, bare set and units
  // given. The checks below take away one at a time and restore it before the next.
  s.map = MapStyle(true, std::nullopt, std::nullopt, MapStyle::Units::degrees, std::nullopt, std::nullopt, std::nullopt);
  const Drawing d = drawing(s);
  EXPECT_TRUE(d.bareMap());
  // The drawing passes its own map units on, so in degrees the factor at latitude 60 is the
  // cosine, 0.5.
  EXPECT_NEAR(d.degreeStretch(60, 60), 0.5, 1e-15);
  EXPECT_EQ(d.degreeStretch(89, 90), 0.1);
  // One latitude beyond 90 is enough to leave the factor at 1.
  EXPECT_EQ(d.degreeStretch(0, 91), 1);
  s.map->units = MapStyle::Units::metres;
  EXPECT_TRUE(drawing(s).bareMap());  // any given units keep a bare map bare
  EXPECT_EQ(drawing(s).degreeStretch(60, 60), 1);
  s.map->units = std::nullopt;
  EXPECT_FALSE(drawing(s).bareMap());
  s.map->units = MapStyle::Units::metres;
  s.map->bare = false;
  EXPECT_FALSE(drawing(s).bareMap());
  s.map->bare = true;
  s.equalAxes = false;
  EXPECT_FALSE(drawing(s).bareMap());
}

// ---- Colours ----

ChartSpec paletted(std::optional<PaletteRef> p, const char* kind = "scatter") {
  ChartSpec s = testing::scatter();
  s.kind = kind;
  s.palette = std::move(p);
  return s;
}

TEST(DrawingColorsTest, SeriesColors) {
  // A qualitative scheme that runs out starts again, with or without
  // `cycle`: a figure never stands as an error line for want of colours.
  const auto eight = ChartPalette::classColors("Set2", 8, false);
  for (const bool cycle : {false, true}) {
    PaletteRef p("Set2");
    if (cycle) p.cycle = true;
    // Without a palette the scatter falls back to Set2, so the same eight colours are expected in
    // both rounds.
    for (const auto& given : {std::optional<PaletteRef>(p), std::optional<PaletteRef>()}) {
      const auto nine = drawing(paletted(given)).seriesColors(9);
      ASSERT_EQ(nine.size(), 9u);
      EXPECT_EQ(Strings(nine.begin(), nine.begin() + 8), eight);
      // The ninth colour wraps round to the first instead of being refused or interpolated.
      EXPECT_EQ(nine[8], eight[0]);
    }
  }
  const auto paired = ChartPalette::classColors("Paired", 12, false);
  const auto thirteen = drawing(paletted(PaletteRef("Paired"))).seriesColors(13);
  ASSERT_EQ(thirteen.size(), 13u);
  EXPECT_EQ(Strings(thirteen.begin(), thirteen.begin() + 12), paired);
  EXPECT_EQ(thirteen[12], paired[0]);

  PaletteRef skip("Blues");
  skip.skip = 2;
  const auto five = ChartPalette::classColors("Blues", 5, false);
  // Three colours after a skip of 2 need a five-class list, of which the first two are dropped.
  EXPECT_EQ(drawing(paletted(skip)).seriesColors(3), Strings(five.begin() + 2, five.end()));
  // Eight colours and a skip of 2 would need ten classes, more than Blues has, so the colours come
  // from the continuous ramp instead.
  const auto ramped = drawing(paletted(skip)).seriesColors(8);
  ASSERT_EQ(ramped.size(), 8u);
  for (int i = 0; i < 8; ++i) {
    // Blues offers 9 classes: t0 = 2 / 8, then seven equal steps to 1.
    EXPECT_EQ(ramped[static_cast<std::size_t>(i)], ChartPalette::ramp("Blues", 0.25 + i * 0.75 / 7, false)) << i;
  }
  skip.reverse = true;
  // The reversal comes after the skip: entries 2 to 4 are kept and then turned round. Reversing
  // first would have dropped the other end of the list.
  EXPECT_EQ(drawing(paletted(skip)).seriesColors(3), (Strings{five[4], five[3], five[2]}));

  PaletteRef classes("Blues", 7);
  // A fixed class count decides the length: asking for two colours returns the seven of the list,
  // so a caller must not take the size for its own request.
  EXPECT_EQ(drawing(paletted(classes)).seriesColors(2), ChartPalette::classColors("Blues", 7, false));

  EXPECT_EQ(drawing(paletted(std::nullopt, "heatmap")).paletteName(), "YlOrRd");
  ChartSpec heat = paletted(std::nullopt, "heatmap");
  heat.heatmap = HeatmapOptions(std::nullopt);
  // A midpoint turns the default heatmap scheme from a sequential one into a diverging one.
  heat.heatmap->midpoint = 0;
  EXPECT_EQ(drawing(heat).paletteName(), "RdBu");
}

TEST(DrawingColorsTest, ColourCountsAndIndicesAreBounded) {
  const Drawing d = drawing(paletted(PaletteRef("Blues")));
  const std::string tooMany = "chartspeccore.svgrenderer.the_chart_asks_for_too.e03d34";
  // The limit is 100000 colours, and that number itself is still accepted below.
  EXPECT_EQ(refusalOf([&] { d.seriesColors(100001); }).key, tooMany);
  // An index counts from 0, so index 100000 needs 100001 colours and is refused.
  EXPECT_EQ(refusalOf([&] { d.seriesColor(100000); }).key, tooMany);
  // Adding 1 to this index would overflow, so the bound has to be tested on the index itself.
  EXPECT_EQ(refusalOf([&] { d.seriesColor(std::numeric_limits<std::int64_t>::max()); }).key, tooMany);
  EXPECT_EQ(refusalOf([&] { d.seriesColors(100001); }).en, "The chart asks for too many colours.");
  EXPECT_EQ(d.seriesColors(100000).size(), 100000u);
  // A single colour is taken from the list for index + 1 colours. Sequential schemes differ from
  // one class count to the next, so index 2 here means the last of three.
  EXPECT_EQ(d.seriesColor(2), ChartPalette::classColors("Blues", 3, false)[2]);
  // The class count in the palette is bounded as well, even when only one colour is asked for.
  PaletteRef big("Blues", 100001);
  EXPECT_EQ(refusalOf([&] { drawing(paletted(big)).seriesColors(1); }).key, tooMany);
}

TEST(DrawingColorsTest, GroupAndLevelColours) {
  PaletteRef levels("Set1");
  // The repeated "b" must not move it: it stays at place 0 and "a" at place 1.
  levels.levels = Strings{"b", "a", "b"};
  const Drawing d = drawing(paletted(levels));
  const auto set1 = ChartPalette::classColors("Set1", 3, false);
  // "b" keeps its first place; groups outside the levels and missing ones are grey.
  EXPECT_EQ(d.groupColors(Texts{"a", "b", "z", std::nullopt}), (Strings{set1[1], set1[0], "#D9D9D9", "#D9D9D9"}));
  // With neither palette nor levels, groups take the default colours in the order given.
  EXPECT_EQ(drawing(paletted(std::nullopt)).groupColors(Texts{"x", "y"}),
            (Strings{ChartPalette::classColors("Set2", 2, false)}));

  PaletteRef cross("Blues");
  cross.cross = "Reds";
  // Four levels make a grid of two rows and two columns, filled row by row.
  const auto grid = drawing(paletted(cross)).levelColors(Strings{"1", "2", "3", "4"});
  // By hand: rows from Blues, columns from Reds (3-class lists, first two taken);
  // the first of each halfway to white in Lab; products per channel; the two
  // off-diagonal corners 12 % towards white.
  const auto blues = ChartPalette::classColors("Blues", 3, false);
  const auto reds = ChartPalette::classColors("Reds", 3, false);
  const auto white = RGB(1, 1, 1).lab();
  // With f = 0 the colour is unchanged and with f = 1 it is white. The mixing is done in Lab and
  // not in RGB, which would give other colours at the same f.
  const auto towards = [&](const RGB& c, double f) {
    auto l = c.lab();
    for (int i = 0; i < 3; ++i) l[i] = l[i] + f * (white[i] - l[i]);
    return RGB::fromLab(l);
  };
  const RGB r0 = towards(RGB::fromHex(blues[0]), 0.5), r1 = RGB::fromHex(blues[1]);
  const RGB c0 = towards(RGB::fromHex(reds[0]), 0.5), c1 = RGB::fromHex(reds[1]);
  const auto mul = [](const RGB& a, const RGB& b) { return RGB(a.r * b.r, a.g * b.g, a.b * b.b); };
  // The order is r0c0, r0c1, r1c0, r1c1; the second and third are the off-diagonal corners.
  // Results are compared as hex texts, so rounding below one step of a channel does not matter.
  EXPECT_EQ(grid, (Strings{mul(r0, c0).hex(), towards(mul(r0, c1), 0.12).hex(), towards(mul(r1, c0), 0.12).hex(),
                           mul(r1, c1).hex()}));
  // Five is not a square number. One is, but a grid of a single cell is refused too.
  for (std::size_t n : {5u, 1u}) {
    EXPECT_EQ(refusalOf([&] { drawing(paletted(cross)).levelColors(Strings(n, "x")); }).key,
              "chartspeccore.svgrenderer.palette_cross_needs_a_square.5b1d0e");
  }

  PaletteRef picks("Blues");
  // Places count from 0 in the scheme's longest list, so 8 is the last of the nine Blues.
  picks.picks = std::vector<std::int64_t>{8, 0};
  const auto nine = ChartPalette::classColors("Blues", 9, false);
  EXPECT_EQ(drawing(paletted(picks)).levelColors(Strings{"p", "q"}), (Strings{nine[8], nine[0]}));
  // The first list has three places for two levels; the second has the right length but a place
  // past the last, 8.
  for (const auto& bad : {std::vector<std::int64_t>{8, 0, 1}, std::vector<std::int64_t>{9, 0}}) {
    picks.picks = bad;
    const auto r = refusalOf([&] { drawing(paletted(picks)).levelColors(Strings{"p", "q"}); });
    EXPECT_EQ(r.key, "chartspeccore.svgrenderer.palette_picks_needs_one_place.cf87f4");
    // The count in the message is the highest valid place, 8, not the number of colours or of
    // levels. It is the same for both mistakes.
    EXPECT_EQ(r.arguments, (std::map<std::string, std::string>{{"count", "8"}, {"paletteName", "Blues"}}));
  }

  // Without a level list the groups themselves are the levels: the grid and
  // the picks are applied and checked all the same.
  EXPECT_EQ(drawing(paletted(cross)).groupColors(Texts{"1", "2", "3", "4"}), grid);
  // Three groups cannot fill a square, so the check applies to groups exactly as to levels.
  EXPECT_EQ(refusalOf([&] { drawing(paletted(cross)).groupColors(Texts{"1", "2", "3"}); }).key,
            "chartspeccore.svgrenderer.palette_cross_needs_a_square.5b1d0e");
  // Sets the valid places again, because the loop above left an out-of-range list behind.
  picks.picks = std::vector<std::int64_t>{8, 0};
  EXPECT_EQ(drawing(paletted(picks)).groupColors(Texts{"p", "q"}), (Strings{nine[8], nine[0]}));
}

TEST(DrawingColorsTest, GridsAndPicksReachTheDrawnGroups) {
  // Two groups under picks, in a scatter and in a bar chart; then picks and a
  // grid that do not fit the groups are refused instead of drawn plainly.
  const auto chart = [](const char* kind, PaletteRef palette) {
    // Two rows with one group each: every group is drawn once and needs a colour of its own.
    ChartSpec s = testing::scatter({Column("x", Texts{"a", "b"}), Column("y", std::vector<double>{1, 2}),
                                    Column("g", Texts{"p", "q"})},
                                   {Series(std::string(kind) == "bar" ? Series::Mark::bar : Series::Mark::point, "x", "y")});
    s.kind = kind;
    s.series[0].group = "g";
    s.palette = std::move(palette);
    return s;
  };
  const auto nine = ChartPalette::classColors("Blues", 9, false);
  PaletteRef picks("Blues");
  picks.picks = std::vector<std::int64_t>{8, 0};
  for (const char* kind : {"scatter", "bar"}) {
    SCOPED_TRACE(kind);
    // Runs the whole path from spec to SVG, as colours that are right in groupColors could still
    // be lost on the way to the marks.
    const std::string svg = drawing(chart(kind, picks)).draw();
    EXPECT_NE(svg.find("fill=\"" + nine[8] + "\""), std::string::npos);
    EXPECT_NE(svg.find("fill=\"" + nine[0] + "\""), std::string::npos);
    PaletteRef far = picks;
    // Place 9 does not exist in the nine classes, so drawing must stop with a refusal.
    far.picks = std::vector<std::int64_t>{9, 0};
    EXPECT_EQ(refusalOf([&] { drawing(chart(kind, far)).draw(); }).key,
              "chartspeccore.svgrenderer.palette_picks_needs_one_place.cf87f4");
    PaletteRef cross("Blues");
    // Two groups are not a square number, so this grid cannot fit the chart.
    cross.cross = "Reds";
    EXPECT_EQ(refusalOf([&] { drawing(chart(kind, cross)).draw(); }).key,
              "chartspeccore.svgrenderer.palette_cross_needs_a_square.5b1d0e");
  }
}

// ---- Series data ----

TEST(DrawingDataTest, CategoriesAndGroups) {
  const Column texts("t", Texts{"a", "c", std::nullopt, "b", "a"});
  const Column numbers("n", std::vector<double>{2, nan, 1.5});
  // Categories stand in the order first seen, column after column. The missing text, the NaN and
  // the second "a" are left out, and numbers turn into texts.
  EXPECT_EQ(Drawing::categories({&texts, &numbers}, std::nullopt), (Strings{"a", "c", "b", "2", "1.5"}));
  // A given order comes first as written, its repeated "b" included, but without "zz", which has
  // no data. Categories it does not name follow in data order.
  EXPECT_EQ(Drawing::categories({&texts}, Strings{"b", "zz", "b"}), (Strings{"b", "b", "a", "c"}));

  ChartSpec s = testing::scatter({Column("g", std::vector<double>{1, 2.5, nan, 1})}, {Series(Series::Mark::point)});
  s.series[0].group = "g";
  const auto groups = drawing(s).groups(s.series[0], true);
  // Each group lists its row indices. Row 2 holds NaN and belongs to no group.
  EXPECT_EQ(groups, (std::vector<Drawing::Group>{{"1", {0, 3}}, {"2.5", {1}}}));
  s.palette = PaletteRef("Set2");
  s.palette->levels = Strings{"2.5", "9"};
  // Levels lead the order, "1" follows because it is not among them, and "9" is dropped because it
  // has no rows.
  EXPECT_EQ(drawing(s).groups(s.series[0], true), (std::vector<Drawing::Group>{{"2.5", {1}}, {"1", {0, 3}}}));
  // With false the palette's levels are not consulted and the data order returns.
  EXPECT_EQ(drawing(s).groups(s.series[0], false)[0].name, "1");
  Drawing o = drawing(s);
  o.groupOverride["g"] = Strings{"7", "1"};
  // An override is stricter than levels: "7" stays although it is empty, "2.5" disappears because
  // it is not listed, and the palette's own levels no longer count.
  EXPECT_EQ(o.groups(s.series[0], true), (std::vector<Drawing::Group>{{"7", {}}, {"1", {0, 3}}}));
  s.series[0].group = std::nullopt;
  // Without a group column there is one nameless group holding each row, even row 2 with its NaN.
  EXPECT_EQ(drawing(s).groups(s.series[0], true), (std::vector<Drawing::Group>{{std::nullopt, {0, 1, 2, 3}}}));
}

TEST(DrawingDataTest, RowsPastAShortColumnAreMissing) {
  // A 3-value column passes the length check only as the rings of an outline
  // series; read as a group or an error column it holds nothing past its end.
  const auto chart = [](Column shortColumn) {
    // The name is copied first, since the column is moved into the spec before the outline needs
    // its name.
    const std::string name = shortColumn.name;
    ChartSpec s = testing::scatter({Column("x", std::vector<double>{0, 1, 2, 3, 4}),
                                    Column("y", std::vector<double>{0, 1, 2, 3, 4}), std::move(shortColumn)},
                                   {Series(Series::Mark::point, "x", "y")});
    Series outline(Series::Mark::polygon);
    outline.outline = true;
    // Naming the short column as rings is what lets it pass the length check although the other
    // columns have five rows.
    outline.rings = name;
    s.series.push_back(outline);
    return s;
  };
  ChartSpec grouped = chart(Column("g", Texts{"a", "b", "a"}));
  grouped.series[0].group = "g";
  // Rows 3 and 4 lie past the end of the column and join no group, instead of being read out of
  // bounds.
  EXPECT_EQ(drawing(grouped).groups(grouped.series[0], true),
            (std::vector<Drawing::Group>{{"a", {0, 2}}, {"b", {1}}}));

  ChartSpec errors = chart(Column("e", std::vector<double>{1, 1, 1}));
  errors.series[0].xError = "e";
  // Outline rings must be texts to be drawn: once the checks have let the short
  // column through, the outline takes a rings column inside the data range.
  Drawing checked = drawing(errors);
  // Five rows like x and y, with an outline only in the first; the empty braces are missing texts.
  checked.spec.data.columns.push_back(Column("r", Texts{"0 0,1 0,1 1", {}, {}, {}, {}}));
  checked.spec.series[1].rings = "r";
  const auto xy = checked.xyData();
  ASSERT_TRUE(xy.xError[0]);
  // The error column is filled up with NaN to the full five rows, so it can be indexed by the same
  // row as x.
  EXPECT_EQ(xy.xError[0]->size(), 5u);
  EXPECT_EQ((*xy.xError[0])[2], 1);
  EXPECT_TRUE(std::isnan((*xy.xError[0])[3]));
  // The outline series has neither x values nor errors of its own, but its slot remains, so index
  // 1 still means the second series.
  EXPECT_TRUE(xy.x[1].empty());
  EXPECT_FALSE(xy.xError[1]);
  // x 0..4 widened by the errors of rows 0 to 2 only: -1 … 4, padded by 4 %.
  EXPECT_DOUBLE_EQ(xy.xScale.asLinear()->lo, -1 - 0.04 * 5);
  EXPECT_DOUBLE_EQ(xy.xScale.asLinear()->hi, 4 + 0.04 * 5);
}

TEST(DrawingDataTest, XYDataOnCategoryAndNumberAxes) {
  ChartSpec s = testing::scatter({Column("x", Texts{"a", "c", "b"}), Column("y", std::vector<double>{1, 2, 10})},
                                 {Series(Series::Mark::point, "x", "y")});
  s.x = Axis();
  // "c" is missing from the order and so goes after "b" and "a".
  s.x->order = Strings{"b", "a"};
  auto xy = drawing(s).xyData();
  EXPECT_EQ(xy.xScale, Scale::band({"b", "a", "c"}));
  // On a band scale x holds positions in the list of categories: "a" is 1, "c" is 2 and "b" is 0.
  EXPECT_EQ(xy.x[0], (std::vector<double>{1, 2, 0}));

  s.annotations = std::vector<Annotation>{Annotation(Annotation::Kind::hline)};
  s.annotations->front().value = 100;
  xy = drawing(s).xyData();
  // The line at 100 takes part in the range, which becomes 1 to 100. Its margin is 0.04 × 99, so
  // the line does not sit on the frame.
  EXPECT_DOUBLE_EQ(xy.yScale.asLinear()->hi, 100 + 0.04 * 99);

  ChartSpec n = testing::scatter({Column("x", std::vector<double>{3, 1}), Column("y", std::vector<double>{1, 2}),
                                  Column("u", std::vector<double>{5, 9})},
                                 {Series(Series::Mark::band, "x", "y")});
  // The upper edge of the band counts towards the y range: 1 to 9, where y alone would end at 2.
  n.series[0].yUpper = "u";
  n.x = Axis(std::nullopt, Axis::Scale::category);
  xy = drawing(n).xyData();
  // A category axis over a number column collects no categories: the band is empty and x keeps its
  // numbers, not positions.
  EXPECT_EQ(xy.xScale, Scale::band({}));
  EXPECT_EQ(xy.x[0], (std::vector<double>{3, 1}));
  EXPECT_DOUBLE_EQ(xy.yScale.asLinear()->hi, 9 + 0.04 * 8);

  n.series[0].x = std::nullopt;
  const auto r = refusalOf([&] { drawing(n).xyData(); });
  EXPECT_EQ(r.key, "chartspeccore.svgrenderer.the_chart_needs_a_column.2bbb32");
  // The refusal names the role, since there is no column name to report.
  EXPECT_EQ(r.arguments.at("role"), "x");
}

TEST(DrawingDataTest, TileSizes) {
  const auto tiles = [](std::vector<double> x, std::vector<double> y) {
    return testing::scatter({Column("x", std::move(x)), Column("y", std::move(y))},
                            {Series(Series::Mark::tile, "x", "y")});
  };
  auto xy = drawing(tiles({0, 10, 20, 40}, {5, 5, 5, 5})).xyData();
  ASSERT_TRUE(xy.tile);
  // The x steps are 10, 10 and 20, so the width is the smallest, 10. The y values are equal and
  // give no step, so the height takes over the width.
  EXPECT_EQ(*xy.tile, (TileExtent{10, 10}));
  // The range grows by half a tile on each side, 0..40 to -5..45, so the outer tiles fit whole;
  // the 4 % margin is not added.
  EXPECT_EQ(*xy.xScale.asLinear(), (LinearScale{-5, 45, false}));
  EXPECT_EQ(*xy.yScale.asLinear(), (LinearScale{0, 10, false}));
  // With no step in either direction there is nothing to take a size from.
  EXPECT_EQ(refusalOf([&] { drawing(tiles({1, 1}, {2, 2})).xyData(); }).key,
            "chartspeccore.svgrenderer.the_tile_size_cannot_be.6edd3a");
  ChartSpec given = tiles({1, 1}, {2, 2});
  // A given width of 0 is refused like a missing one, since such tiles would have no area.
  given.tileSize = TileSize(0.0, std::nullopt);
  EXPECT_EQ(refusalOf([&] { drawing(given).xyData(); }).key, "chartspeccore.svgrenderer.the_tile_size_cannot_be.6edd3a");
  given.tileSize = TileSize(2.0, std::nullopt);
  // Only the width is given and y has no step, so the height follows the width.
  EXPECT_EQ(*drawing(given).xyData().tile, (TileExtent{2, 2}));
  EXPECT_EQ(refusalOf([&] { drawing(tiles({nan, nan}, {nan, nan})).xyData(); }).key,
            "chartspeccore.svgrenderer.the_tile_size_cannot_be.6edd3a");

  ChartSpec text = testing::scatter({Column("x", Texts{"a", "b"}), Column("y", std::vector<double>{1, 1})},
                                    {Series(Series::Mark::tile, "x", "y")});
  EXPECT_EQ(refusalOf([&] { drawing(text).xyData(); }).key, "chartspeccore.svgrenderer.tiles_need_numeric_x_and.51bcac");

  ChartSpec poly = testing::scatter({}, {Series(Series::Mark::polygon), Series(Series::Mark::point)});
  // Polygons and points in one chart are refused before the missing x and y of either series
  // matter.
  EXPECT_EQ(refusalOf([&] { drawing(poly).xyData(); }).key,
            "chartspeccore.svgrenderer.a_polygon_series_cannot_share.3d543d");
  ChartSpec quad = testing::scatter({Column("c", std::vector<double>{1})}, {Series(Series::Mark::quad, "c", "c")});
  EXPECT_EQ(refusalOf([&] { drawing(quad).xyData(); }).key, "chartspeccore.svgrenderer.a_quad_series_needs_8.a0f893");
  // Eight names pass the count check; the last one then fails the lookup and is the name reported.
  quad.series[0].corners = Strings{"c", "c", "c", "c", "c", "c", "c", "nope"};
  EXPECT_EQ(refusalOf([&] { drawing(quad).xyData(); }).arguments.at("name"), "nope");
}

}  // namespace
}  // namespace kestrow::charts

namespace kestrow::charts {
namespace {

TEST(DrawingDataTest, QuadRangesAndHugeErrorsKeepFiniteScales) {
  using Strings = std::vector<std::string>;
  ChartSpec q = testing::scatter({Column("x1", std::vector<double>{0, 2}), Column("y1", std::vector<double>{5, -1}),
                                  Column("x2", std::vector<double>{1, std::nan("")}),
                                  Column("y2", std::vector<double>{7, 3})},
                                 {Series(Series::Mark::quad, "x1", "y1")});
  // Names alternate between x and y, one pair for each of four corners. The columns may repeat, as
  // they do here.
  q.series[0].corners = Strings{"x1", "y1", "x2", "y2", "x1", "y1", "x2", "y2"};
  const auto xy = Drawing::init(q, toolkit::Language::en()).xyData();
  // Quads bring their own corners, so no common tile size is worked out.
  EXPECT_FALSE(xy.tile);
  // Quads carry their own margin: the ranges are not padded.
  EXPECT_EQ(*xy.xScale.asLinear(), (LinearScale{0, 2, false}));
  // The y range joins both corner columns, 5 and -1 with 7 and 3. The NaN in x2 is passed over in
  // the same way for x.
  EXPECT_EQ(*xy.yScale.asLinear(), (LinearScale{-1, 7, false}));

  // In x the ends overflow, since 1e308 + 1e308 is infinite. In y the ends stay finite, at about
  // ±1e308, but their distance does not.
  ChartSpec e = testing::scatter({Column("x", std::vector<double>{1e308, -1e308}),
                                  Column("y", std::vector<double>{1, 2}), Column("h", std::vector<double>{1e308, 1e308})},
                                 {Series(Series::Mark::point, "x", "y")});
  e.series[0].xError = "h";
  e.series[0].error = "h";
  const auto big = Drawing::init(e, toolkit::Language::en()).xyData();
  for (const Scale* s : {&big.xScale, &big.yScale}) {
    EXPECT_TRUE(std::isfinite(s->asLinear()->lo) && std::isfinite(s->asLinear()->hi));
    // A scale clamped to finite ends must still have some extent, with lo strictly below hi.
    EXPECT_LT(s->asLinear()->lo, s->asLinear()->hi);
  }
}

}  // namespace
}  // namespace kestrow::charts
