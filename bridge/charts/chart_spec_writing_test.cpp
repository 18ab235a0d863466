// Writing chart specifications: field order, absent fields left out, present
// empty lists kept, non-finite numbers refused outside the data.
#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <string>

#include "charts/chart_spec.h"

namespace kestrow::charts {
namespace {

// NaN equals nothing, itself included. That is why the tests below look for it with `std::isnan`
// and set the data aside before comparing whole records.
constexpr double nan = std::numeric_limits<double>::quiet_NaN();
constexpr double inf = std::numeric_limits<double>::infinity();

// English comes first, Chinese second.
LocalizedText pair(const char* en, const char* zh) { return LocalizedText(en, zh); }

// The constructor takes no schema name and sets `schemaID` itself, as the expected text of the
// next test shows. Each call returns a fresh record that a test may change freely.
ChartSpec minimal() { return ChartSpec("scatter", ChartSize::single, ChartData(), {}); }

TEST(ChartSpecWritingTest, FiveKeyMinimum) {
  EXPECT_EQ(minimal().encode(),
            R"({"schema":"kestrow.chart/1","kind":"scatter","size":{"width":90,"height":70},)"
            R"("data":{"columns":[]},"series":[]})");
  EXPECT_EQ(ChartSize::oneAndHalf, ChartSize(140, 90));
  EXPECT_EQ(ChartSize::double_, ChartSize(190, 110));
}

// Every field of every record set, in field order.
ChartSpec everything() {
  // The order of assignments in this function does not matter; the output order comes from the
  // writer. A new field needs a value here and its text at the right place in the expected string
  // below.
  Axis x(pair("Distance", "距离"), Axis::Scale::linear);
  // Negative zero must keep its sign through writing and reading; it is written as `-0.0`, while a
  // plain zero is written as `0`.
  x.min = -0.0;
  // These numbers pin the notation: 1.5e-7 comes out as `1.5e-07` and, in the breaks, 1e21 as
  // `1e+21`.
  x.max = 1.5e-7;
  x.breaks = std::vector<double>{0, 0.5, 1e21};
  // A list keeps the order it was given, here b before a. The map of category labels is also
  // filled with b first but is written in key order, a first.
  x.order = std::vector<std::string>{"b", "a"};
  x.zero = false;
  x.labels = std::vector<std::string>{"0", "½"};
  x.categoryLabels = std::map<std::string, LocalizedText>{{"b", pair("B", "乙")}, {"a", pair("A", "甲")}};
  x.verticalLabels = true;

  Series s(Series::Mark::tile, "x", "y", "g");
  s.caps = true;
  s.yUpper = "u";
  // The arguments go by position to name, classes, reverse, levels, skip, cycle, picks and cross,
  // as the expected text shows.
  s.palette = PaletteRef("Set2", 3, true, std::vector<std::string>{"p", "q"}, 1, false,
                         std::vector<std::int64_t>{2, 0}, "Blues");
  // Set but empty, so it must be written as `"corners":[]` and not left out.
  s.corners = std::vector<std::string>{};
  s.rings = "r";
  s.outline = false;
  s.error = "e";
  s.xError = "xe";
  s.fill = "f";
  s.size = "sz";
  s.text = "t";
  s.shape = PointShape::ring;
  s.label = pair("Zinc", "锌");
  s.color = -1;
  s.dash = true;
  s.points = false;

  // The data holds the lossy cases: NaN and minus infinity are both written as null, and the
  // label's empty Chinese side is written with the English text. The second series has nothing set
  // and must still appear as `{}`, because its position in the list counts.
  ChartSpec c("panels", ChartSize(160, 100.25),
              ChartData({Column("x", std::vector<double>{1, nan, -inf}, pair("X \"q\"", "")),
                         Column("g", Column::Values::Strings{"a\n", std::nullopt})}),
              {s, Series()});
  c.id = "feature";
  c.title = pair("T", "标");
  c.subtitle = pair("S", "副");
  c.caption = pair("C", "注");
  c.font = ChartFont("Helvetica", 8);
  c.language = Language::zhHans();
  c.palette = PaletteRef("Blues");
  c.x = x;
  // A default axis is present, so it is written as `"y":{}`.
  c.y = Axis();
  c.legend = Legend(Legend::Position::bottom, pair("L", "图例"));
  // An empty map is kept like an empty list and gives `"labels":{}`.
  c.legend->labels = std::map<std::string, LocalizedText>{};
  c.legend->sections = std::vector<LegendSection>{
      LegendSection(pair("Sec", "节"), {LegendSection::Item(pair("i", "项"), PointShape::circle, 2)})};
  c.histogram = HistogramOptions(std::vector<double>{0, 1}, 10);
  c.histogram->closed = "left";
  c.histogram->density = true;
  c.fit = FitOptions(FitOptions::Method::identity, false);
  c.fit->observed = "x";
  c.heatmap = HeatmapOptions(HeatmapOptions::Transform::neglog10);
  c.heatmap->midpoint = 0;
  c.heatmap->min = -1;
  c.heatmap->max = 1;
  c.heatmap->digits = 3;
  c.heatmap->legendTitle = pair("p", "p");
  c.surface = SurfaceOptions(SurfaceOptions::View::tiles);
  // The last three numbers are min, max and midpoint, in that order, so the midpoint 5 lies
  // between 0 and 10.
  c.fillScale = FillScale(PaletteRef("RdBu"), 0, 10, 5);
  c.fillScale->title = pair("F", "填");
  c.sizeScale = SizeScale();
  c.sizeScale->title = pair("Z", "大");
  c.sizeScale->breaks = std::vector<double>{1, 2};
  c.sizeScale->maxRadius = 20;
  c.facet = FacetOptions("g", 2, FacetOptions::Scales::freeY);
  c.facet->order = std::vector<std::string>{"b"};
  c.facet->labels = std::map<std::string, LocalizedText>{{"a", pair("A", "甲")}};
  c.facet->label = FacetOptions::LabelPlace::x;
  c.facet->tags = FacetOptions::Tags::upperA;
  // Panel a has an x axis without settings and no y axis, giving `{"x":{}}`; panel b has neither
  // and gives `{}`. The key stays in both cases.
  c.facet->panels = std::map<std::string, FacetPanel>{{"a", FacetPanel(Axis(), std::nullopt)}, {"b", FacetPanel()}};
  // One annotation carries the members of several types at once. The writer goes by what is set
  // and does not filter by type.
  Annotation a(Annotation::Kind::abline);
  a.value = 1;
  a.intercept = 2;
  a.slope = 3;
  a.x = 4;
  a.y = 5;
  a.text = pair("a", "注");
  a.dash = false;
  a.pos = Annotation::Pos::center;
  a.offset = 0.5;
  a.strong = true;
  a.align = Annotation::Align::end;
  a.panel = "b";
  c.annotations = std::vector<Annotation>{a};
  c.square = true;
  c.equalAxes = false;
  // The empty coordinate system is deliberate: an empty text counts as present and is written as
  // `"crs":""`.
  c.map = MapStyle(true, false, true, MapStyle::Units::km, "", 12.5, 1000, -57);
  // Only the width is given, so the written object has no `height`.
  c.tileSize = TileSize(40, std::nullopt);
  c.panels = std::vector<ChartSpec>{minimal()};
  c.panelColumns = 2;
  c.panelTagStart = 0;
  c.panelLegends = PanelLegends::row;
  c.panelGroupRows = 1;
  c.panelFrame = 30;
  c.panelMaxWidth = 180;
  c.panelLayout = std::vector<std::string>{"ab"};
  c.panelKey = PanelKey(pair("K", "键"), std::vector<std::int64_t>{0, 1}, true, false);
  return c;
}

TEST(ChartSpecWritingTest, EveryFieldOfEveryRecord) {
  // The text is compared byte for byte, so member order, number notation and the lack of spaces
  // are all part of the expectation.
  const std::string expected =
      R"({"schema":"kestrow.chart/1","kind":"panels","id":"feature","title":{"en":"T","zh":"标"},)"
      R"("subtitle":{"en":"S","zh":"副"},"caption":{"en":"C","zh":"注"},"size":{"width":160,"height":100.25},)"
      R"("font":{"family":"Helvetica","size":8},"language":"zh","palette":{"name":"Blues"},)"
      R"("data":{"columns":[{"name":"x","label":{"en":"X \"q\"","zh":"X \"q\""},"numbers":[1,null,null]},)"
      R"({"name":"g","strings":["a\n",null]}]},)"
      R"("x":{"title":{"en":"Distance","zh":"距离"},"scale":"linear","min":-0.0,"max":1.5e-07,)"
      R"("breaks":[0,0.5,1e+21],"order":["b","a"],"zero":false,"labels":["0","½"],)"
      R"("categoryLabels":{"a":{"en":"A","zh":"甲"},"b":{"en":"B","zh":"乙"}},"verticalLabels":true},)"
      R"("y":{},"legend":{"position":"bottom","title":{"en":"L","zh":"图例"},"labels":{},)"
      R"("sections":[{"title":{"en":"Sec","zh":"节"},"items":[{"label":{"en":"i","zh":"项"},"shape":"circle","color":2}]}]},)"
      R"("series":[{"caps":true,"mark":"tile","x":"x","y":"y","yUpper":"u",)"
      R"("palette":{"name":"Set2","classes":3,"reverse":true,"levels":["p","q"],"skip":1,"cycle":false,"picks":[2,0],"cross":"Blues"},)"
      R"("corners":[],"rings":"r","outline":false,"group":"g","error":"e","xError":"xe","fill":"f","size":"sz",)"
      R"("text":"t","shape":"ring","label":{"en":"Zinc","zh":"锌"},"color":-1,"dash":true,"points":false},{}],)"
      R"("histogram":{"breaks":[0,1],"bins":10,"closed":"left","density":true},)"
      R"("fit":{"method":"identity","r2":false,"observed":"x"},)"
      R"("heatmap":{"transform":"neglog10","midpoint":0,"min":-1,"max":1,"digits":3,"legendTitle":{"en":"p","zh":"p"}},)"
      R"("surface":{"view":"tiles"},"fillScale":{"palette":{"name":"RdBu"},"min":0,"max":10,"midpoint":5,"title":{"en":"F","zh":"填"}},)"
      R"("sizeScale":{"title":{"en":"Z","zh":"大"},"breaks":[1,2],"maxRadius":20},)"
      R"("facet":{"by":"g","columns":2,"scales":"free_y","order":["b"],"labels":{"a":{"en":"A","zh":"甲"}},)"
      R"("label":"x","tags":"A","panels":{"a":{"x":{}},"b":{}}},)"
      R"("annotations":[{"type":"abline","value":1,"intercept":2,"slope":3,"x":4,"y":5,"text":{"en":"a","zh":"注"},)"
      R"("dash":false,"pos":"center","offset":0.5,"strong":true,"align":"end","panel":"b"}],)"
      R"("square":true,"equalAxes":false,)"
      R"("map":{"bare":true,"northArrow":false,"scaleBar":true,"units":"km","crs":"","northAngle":12.5,"groundFactor":1000,"barTrueAt":-57},)"
      R"("tileSize":{"width":40},)"
      R"("panels":[{"schema":"kestrow.chart/1","kind":"scatter","size":{"width":90,"height":70},"data":{"columns":[]},"series":[]}],)"
      R"("panelColumns":2,"panelTagStart":0,"panelLegends":"row","panelGroupRows":1,"panelFrame":30,"panelMaxWidth":180,)"
      R"("panelLayout":["ab"],"panelKey":{"title":{"en":"K","zh":"键"},"panels":[0,1],"northArrow":true,"scaleBar":false}})";
  const ChartSpec c = everything();
  EXPECT_EQ(c.encode(), expected);
  // Reading it back gives the same record (the data's NaN aside) and the same bytes.
  const ChartSpec back = ChartSpec::decode(c.encode());
  // What the first writing loses stays lost in the same way: minus infinity becomes null, reads
  // back as NaN and is written as null again, so the second text equals the first.
  EXPECT_EQ(back.encode(), expected);
  // Checked by sign bit because -0.0 == 0.0 would also hold if the sign had been dropped.
  EXPECT_EQ(std::signbit(*back.x->min), true);
  ChartSpec withoutData = c, backWithoutData = back;
  // The data must be taken out on both sides: the NaN values would make the records unequal even
  // though the texts match.
  withoutData.data = backWithoutData.data = ChartData();
  EXPECT_EQ(withoutData, backWithoutData);
  EXPECT_EQ(withoutData.hashValue(), backWithoutData.hashValue());
}

TEST(ChartSpecWritingTest, NonFiniteNumbersOutsideTheDataAreRefusedWithTheirPath) {
  struct Case {
    const char* name;
    void (*set)(ChartSpec&);
    const char* path;
  };
  // Each row spoils one number in a minimal chart and names the path the error must carry. List
  // positions and map keys both become steps, as in `x.breaks[2]` and `facet.panels.v.y.max`.
  const Case cases[] = {
      {"size", [](ChartSpec& c) { c.size.height = nan; }, "size.height"},
      {"axis break", [](ChartSpec& c) { c.x = Axis(); c.x->breaks = std::vector<double>{0, 1, inf}; }, "x.breaks[2]"},
      {"series palette in the second series",
       [](ChartSpec& c) {
         c.series = {Series(), Series()};
         c.annotations = std::vector<Annotation>{Annotation(Annotation::Kind::hline), Annotation(Annotation::Kind::hline)};
         // The first annotation has no value and is written without complaint, so the error must
         // point to index 1.
         c.annotations->at(1).value = -inf;
       },
       "annotations[1].value"},
      {"nested panel",
       [](ChartSpec& c) {
         // The first panel is sound, so the path has to lead through index 1 into the nested
         // specification instead of starting afresh at the panel.
         ChartSpec p = minimal();
         p.map = MapStyle();
         p.map->northAngle = nan;
         c.panels = std::vector<ChartSpec>{minimal(), p};
       },
       "panels[1].map.northAngle"},
      {"facet panel axis",
       [](ChartSpec& c) {
         c.facet = FacetOptions("g");
         Axis a;
         a.max = nan;
         c.facet->panels = std::map<std::string, FacetPanel>{{"v", FacetPanel(std::nullopt, a)}};
       },
       "facet.panels.v.y.max"},
  };
  for (const auto& k : cases) {
    SCOPED_TRACE(k.name);
    // A fresh record for every row keeps one spoiled number from showing up in the next.
    ChartSpec c = minimal();
    k.set(c);
    try {
      c.encode();
      ADD_FAILURE() << "written";
    } catch (const EncodingError& e) {
      EXPECT_EQ(toolkit::codingPathText(e.codingPath()), k.path) << e.what();
    }
  }
}

// Data columns are the exception to the refusal above: there a non-finite value means a missing
// row. The kind of value is not kept, so infinity comes back as NaN.
TEST(ChartSpecWritingTest, NonFiniteDataIsWrittenAsNullAndReadsBackMissing) {
  ChartSpec c = minimal();
  c.data = ChartData({Column("v", std::vector<double>{inf, -inf, nan, 2.5})});
  EXPECT_NE(c.encode().find(R"("numbers":[null,null,null,2.5])"), std::string::npos);
  const ChartSpec back = ChartSpec::decode(c.encode());
  EXPECT_TRUE(std::isnan((*back.data.columns[0].numbers())[0]));
}

TEST(ChartSpecWritingTest, IllFormedUtf8IsWrittenAsReplacementCharacters) {
  ChartSpec c = minimal();
  // The literal is split because `b` is a hexadecimal digit and would otherwise be taken into the
  // escape `\xff`. The byte 0xFF cannot occur in UTF-8 and returns as U+FFFD, the bytes EF BF BD,
  // while the control character 0x01 survives.
  c.id = std::string("a\xff" "b\x01");
  const ChartSpec back = ChartSpec::decode(c.encode());
  EXPECT_EQ(back.id, "a\xEF\xBF\xBD" "b\x01");
}

TEST(ChartSpecWritingTest, PanelsNestedTooDeepCannotBeWritten) {
  ChartSpec c = minimal();
  // Each pass wraps the chart so far in a new one, which leaves the innermost at depth 40, past
  // the limit of 32. Building such a record in memory is not refused; writing it is.
  for (int i = 0; i < 40; ++i) {
    ChartSpec outer = minimal();
    outer.panels = std::vector<ChartSpec>{c};
    c = outer;
  }
  EXPECT_THROW(c.encode(), EncodingError);
  // Equality and hashing stop at the limit instead of walking every level.
  ChartSpec copy = c;
  // Past the limit a comparison cannot vouch for what lies below, so a copy counts as unequal
  // although the same object equals itself. The hashes still agree, which is allowed, as unequal
  // records may share a hash.
  EXPECT_EQ(c, c);
  EXPECT_NE(c, copy);
  EXPECT_EQ(c.hashValue(), copy.hashValue());
  // The map queries answer for a chart that is too deep instead of throwing.
  EXPECT_FALSE(c.lacksMapCRS());
  EXPECT_EQ(c.mapRows(), 0);
}

TEST(ChartSpecWritingTest, EqualityAndHashing) {
  const std::string text = R"({"schema":"s","kind":"tile","size":{"width":1,"height":2},"data":{"columns":[)"
                           R"({"name":"v","numbers":[1,null]}]},"series":[],"legend":{"labels":{"a":{"en":"A"},"b":{"en":"B"}}}})";
  // The same content with its members in another order, at the top level as well as in the labels,
  // the column and the size.
  const std::string reordered = R"({"series":[],"legend":{"labels":{"b":{"en":"B"},"a":{"en":"A"}}},"kind":"tile",)"
                                R"("data":{"columns":[{"numbers":[1,null],"name":"v"}]},"size":{"height":2,"width":1},"schema":"s"})";
  const ChartSpec a = ChartSpec::decode(text);
  const ChartSpec copy = a;
  EXPECT_EQ(a, copy);  // the same storage: the missing number is not compared
  EXPECT_EQ(a.hashValue(), copy.hashValue());
  EXPECT_NE(a, ChartSpec::decode(text));  // two reads hold two NaNs
  const std::string full = R"({"schema":"s","kind":"tile","size":{"width":1,"height":2},"data":{"columns":[)"
                           R"({"name":"v","numbers":[1,3]}]},"series":[],"legend":{"labels":{"a":{"en":"A"},"b":{"en":"B"}}}})";
  std::string fullReordered = reordered;
  // The 8 characters of `[1,null]` become `[1,3]`. Without a missing number, two separate reads
  // can compare equal, so this pair tests the order of keys alone.
  fullReordered.replace(fullReordered.find("[1,null]"), 8, "[1,3]");
  EXPECT_EQ(ChartSpec::decode(full), ChartSpec::decode(fullReordered));
  EXPECT_EQ(ChartSpec::decode(full).hashValue(), ChartSpec::decode(fullReordered).hashValue());
  ChartSpec changed = copy;
  // Only the Chinese side of one label changes, deep inside the legend. Equality has to reach it,
  // and the change must not show in `copy`.
  changed.legend->labels->at("a") = pair("A", "甲");
  EXPECT_NE(changed, copy);
  // A present empty list differs from an absent one.
  ChartSpec withAnnotations = copy;
  withAnnotations.annotations = std::vector<Annotation>{};
  EXPECT_NE(withAnnotations, copy);
}

}  // namespace
}  // namespace kestrow::charts
