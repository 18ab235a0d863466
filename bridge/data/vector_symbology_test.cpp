// Vector symbology: the renderers on small layers built here, the counties of
// North Carolina against R's classes, meuse's points and grid cells, and the
// entry points compute, apply and applyOrPlain.

#include <algorithm>
#include <charconv>
#include <cmath>
#include <functional>
#include <limits>
#include <set>

#include <gtest/gtest.h>

#include "data/brewer_palette.h"
#include "data/class_breaks.h"
#include "data/crs.h"
#include "data/csv_import.h"
#include "data/data_source.h"
#include "data/symbology.h"
#include "data/testing_data.h"
#include "property.h"
#include "toolkit/cancellation.h"

namespace kestrow::data {
namespace {

// The missing value of a numeric column. It compares false with every number, so a bound left at
// NaN also makes the label checks below fail instead of pass by chance.
constexpr double kNaN = std::numeric_limits<double>::quiet_NaN();
using Renderer = LayerStyle::Renderer;

// A column as a test writes it. The texts are the source for both kinds: a numeric column's
// doubles are parsed from them, so a test states its values once.
struct Column {
  std::string name;
  std::vector<std::string> texts;
  bool numeric = false;
  // The rows of a text column the file leaves NULL (their texts are empty).
  std::vector<std::size_t> nulls = {};
};

// One feature per text, points on a line unless another kind is asked for.
std::shared_ptr<VectorData> vectorData(const std::vector<Column>& columns, GeometryKind kind = GeometryKind::point) {
  // The first column sets the number of rows; the others need at least as many texts, because the
  // row loop below indexes them without a check.
  const std::size_t n = columns.empty() ? 0 : columns.front().texts.size();
  std::vector<Field> fields;
  std::vector<std::optional<std::vector<double>>> numeric;
  for (const auto& c : columns) {
    fields.push_back(Field{c.name, c.numeric ? Field::Kind::real : Field::Kind::string, false});
    // A text column still adds an empty entry, which keeps `numeric` parallel to `fields`. The
    // renderers index it by field and take an empty entry to mean that the field is not numeric.
    if (!c.numeric) {
      numeric.emplace_back();
      continue;
    }
    std::vector<double> v;
    for (const auto& t : c.texts) {
      // from_chars leaves `x` alone when it fails, so a text that is no number ends as NaN just as
      // a blank one does.
      double x = kNaN;
      if (!t.empty()) std::from_chars(t.data(), t.data() + t.size(), x);
      v.push_back(x);
    }
    numeric.emplace_back(std::move(v));
  }
  std::vector<Feature> features(n);
  std::vector<std::vector<std::string>> rows(n);
  for (std::size_t i = 0; i < n; ++i) {
    // Feature i is the single point (i, 0), even when the kind is line or polygon: these tests
    // look at classes, colours and symbols, not at shapes.
    features[i].parts = {{Point{static_cast<double>(i), 0}}};
    for (const auto& c : columns) rows[i].push_back(c.texts[i]);
  }
  auto data = std::make_shared<VectorData>(kind, std::move(fields), std::move(features), std::move(rows), std::move(numeric));
  data->textNulls.resize(columns.size());
  for (std::size_t f = 0; f < columns.size(); ++f) {
    // A column without NULL rows keeps an empty flag list; one with any gets a flag for each row,
    // so the row numbers in `nulls` must be below n.
    if (columns[f].nulls.empty()) continue;
    data->textNulls[f].assign(n, false);
    for (std::size_t row : columns[f].nulls) data->textNulls[f][row] = true;
  }
  return data;
}

// The path need not exist: the layer is made around data already in memory, and nothing is loaded
// from the file here.
std::shared_ptr<Layer> layerOf(std::shared_ptr<VectorData> data, std::string name = "small") {
  return Layer::make(std::move(name), "/nowhere/small.gpkg", std::nullopt, "GPKG", std::nullopt, data, Rect{0, 0, 1, 1});
}

// Makes a default style with this renderer and field. `more` runs last, so it can override
// whatever was set before it.
LayerStyle styled(Renderer r, std::optional<std::string> field, const std::function<void(LayerStyle&)>& more = {}) {
  LayerStyle s;
  s.renderer = r;
  s.field = std::move(field);
  // An empty std::function tests false; calling it would throw bad_function_call.
  if (more) more(s);
  return s;
}

// Runs `f` and hands back the Symbology::Failure it throws, for the caller to compare its texts.
// Another type of exception passes through and fails the test by itself.
template <typename F>
Symbology::Failure failureOf(F f) {
  try {
    f();
  } catch (const Symbology::Failure& e) {
    return e;
  }
  // Records the failure without ending the test; the empty message returned next lets the caller's
  // comparisons go on.
  ADD_FAILURE() << "no failure";
  return Symbology::Failure(toolkit::LocalizedText());
}

// Compares two symbols through LegendEntry's own equality: label and colour are the same on both
// sides, so the symbol alone decides.
bool sameSymbol(const LegendEntry::Symbol& a, const LegendEntry::Symbol& b) {
  return LegendEntry{"", RGB{}, a} == LegendEntry{"", RGB{}, b};
}

// The labels in legend order, with the missing values' row included when the legend has one.
std::vector<std::string> labels(const Rendering& r) {
  std::vector<std::string> out;
  for (const auto& e : r.legend) out.push_back(e.label);
  return out;
}

TEST(VectorSymbologyTest, FailuresInBothLanguages) {
  // One text field, one numeric field, and "gone", a numeric field whose blank cells all parse to
  // NaN, which leaves the ramp no finite value to take its ends from.
  auto data = vectorData({{"name", {"a", "b"}}, {"v", {"1", "2"}, true}, {"gone", {"", ""}, true}});
  struct Case {
    LayerStyle style;
    const char* key;
    const char* en;
    const char* zh;
  };
  const char* noField = "datakit.symbology.choose_a_field_to_classify.ab3665";
  const char* noFieldEn = "Choose a field to classify: the style names no field of this layer.";
  const char* noFieldZh = "请选择用于分类的字段：该样式未指定本图层中的任何字段。";
  // "V" and "Name" differ from the fields by case alone and must not be found. The raster
  // renderers are here too, since render looks for the field before it switches on the renderer.
  // The palette "ylgnbu" likewise has to match by case.
  const std::vector<Case> cases = {
      {styled(Renderer::categories, std::nullopt), noField, noFieldEn, noFieldZh},
      {styled(Renderer::graduated, "V"), noField, noFieldEn, noFieldZh},
      {styled(Renderer::ramp, "Name"), noField, noFieldEn, noFieldZh},
      {styled(Renderer::classified, std::nullopt), noField, noFieldEn, noFieldZh},
      {styled(Renderer::rgb, "missing"), noField, noFieldEn, noFieldZh},
      {styled(Renderer::graduated, "name"), "datakit.symbology.graduated_classes_need_a_numeric.f9688a",
       "Graduated classes need a numeric field. Choose a field with numbers, or categories instead.",
       "分级设色需要数值字段。请选择含有数字的字段，或改用分类设色。"},
      {styled(Renderer::graduated, "v",
              [](LayerStyle& s) {
                s.method = LayerStyle::Method::manual;
                // A single break is turned down before any values are cut, because one class
                // already needs a lower and an upper bound.
                s.manualBreaks = {1};
              }),
       "datakit.symbology.enter_at_least_two_breaks.eac8e0", "Enter at least two breaks for manual classes.",
       "手动分级至少需要输入两个分界值。"},
      {styled(Renderer::ramp, "name"), "datakit.symbology.a_colour_ramp_needs_a.430657",
       "A colour ramp needs a numeric field. Choose a field with numbers, or another renderer.",
       "色带需要数值字段。请选择含有数字的字段，或换用其他渲染方式。"},
      {styled(Renderer::ramp, "gone"), "datakit.symbology.the_field_has_no_values.ff4893",
       "The field has no values to colour: every value is missing or infinite.",
       "该字段没有可着色的值：所有值均为缺失值或无穷大。"},
      {styled(Renderer::ramp, "v", [](LayerStyle& s) { s.palette = "ylgnbu"; }),
       "datakit.symbology.unknown_palette.de7b57",
       "There is no palette named “ylgnbu”. Choose one of the listed palettes.",
       "没有名为“ylgnbu”的调色板。请从列出的调色板中选择一个。"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.key);
    // The rendering is thrown away; what counts is the failure, compared by id and by its text in
    // both languages.
    const auto f = failureOf([&] { Symbology::render(*data, c.style); });
    EXPECT_EQ(f.message().id(), c.key);
    EXPECT_EQ(f.message().en(), c.en);
    EXPECT_EQ(f.message().zh(), c.zh);
  }
  // Sized points use no palette; classes over ten fail on a nine-colour one.
  auto ten = vectorData({{"v", {"0", "1", "2", "3", "4", "5", "6", "7", "8", "9"}, true}});
  // Equal breaks over 0 to 9 give ten classes, one more than the nine colours of Blues, so asking
  // for the colours fails.
  const auto tooMany = failureOf([&] {
    Symbology::render(*ten, styled(Renderer::graduated, "v", [](LayerStyle& s) {
      s.method = LayerStyle::Method::equal;
      s.classes = 10;
      s.palette = "Blues";
    }));
  });
  EXPECT_EQ(tooMany.message().id(), "datakit.symbology.has_at_most_colours_choose.c47f3e");
  EXPECT_EQ(tooMany.message().en(),
            "The palette “Blues” has at most 9 colours, too few for 10 classes. Choose fewer classes or another palette.");
  // The same ten classes under a palette that does not exist: sized points take the style's fill
  // and the palette is not looked up, so neither its name nor its number of colours matters.
  EXPECT_NO_THROW(Symbology::render(*ten, styled(Renderer::graduated, "v", [](LayerStyle& s) {
    s.method = LayerStyle::Method::equal;
    s.classes = 10;
    s.palette = "no such";
    s.sizeByClass = true;
  })));
}

TEST(VectorSymbologyTest, SingleAndRasterRenderers) {
  auto data = vectorData({{"v", {"1", "2"}, true}});
  // The default style draws one colour: grey, with points of radius 3. Without a legend title the
  // row's label is empty.
  auto r = Symbology::render(*data, LayerStyle());
  ASSERT_EQ(r.legend.size(), 1u);
  EXPECT_EQ(r.legend[0], (LegendEntry{"", RGB{0.6, 0.6, 0.6}, LegendEntry::PointSymbol{3.0}}));
  // No colour per feature: a single-colour layer leaves this unset and is drawn with the style's
  // fill.
  EXPECT_FALSE(r.featureColors);
  auto lines = vectorData({{"v", {"1"}, true}}, GeometryKind::line);
  r = Symbology::render(*lines, styled(Renderer::single, std::nullopt, [](LayerStyle& s) { s.legendTitle = "Roads"; }));
  EXPECT_EQ(r.legend[0], (LegendEntry{"Roads", RGB{0.6, 0.6, 0.6}, LegendEntry::Line{}}));
  // Raster renderers on a vector layer with a valid field fall to the switch's default branch,
  // which gives neither classes nor a legend. Without a field they fail instead, as the test above
  // shows.
  for (auto renderer : {Renderer::classified, Renderer::rgb}) {
    r = Symbology::render(*data, styled(renderer, "v"));
    EXPECT_TRUE(r.legend.empty());
    EXPECT_FALSE(r.featureColors);
  }
}

// Three orders are checked: numeric fields by value, texts that are all ranges by their two
// numbers, and other texts by natural order. A value that occurs twice gives one legend row.
TEST(VectorSymbologyTest, CategoryOrders) {
  struct Case {
    Column column;
    std::vector<std::string> order;
  };
  const Case cases[] = {
      {{"f", {"10", "9", "2.5", "9"}, true}, {"2.5", "9", "10"}},
      // Texts list by the numbers they hold, as a reader found 第10区 between
      // 第109区 and 第110区.
      {{"f", {"10", "9", "b", "A"}, false}, {"9", "10", "A", "b"}},
      {{"f", {"第110区", "第10区", "第100区", "第2区"}, false},
       {"第2区", "第10区", "第100区", "第110区"}},
      {{"f", {"Ward 10", "Ward 9", "ward 1"}, false}, {"ward 1", "Ward 9", "Ward 10"}},
      {{"f", {"(10,20]", "[0,5]", "(5,10]"}, false}, {"[0,5]", "(5,10]", "(10,20]"}},
      {{"f", {"(2.5, 10]", "[0,1]", "(1,2.5]"}, false}, {"[0,1]", "(1,2.5]", "(2.5, 10]"}},
      // Ranges of numbers list by their numbers, not as their texts collate,
      // as a reader found "-15 to 0" before "-30 to -15"; with ties by their ends.
      {{"f", {"-15 to 0", "0 to 15", "-30 to -15", "15 to 30"}, false}, {"-30 to -15", "-15 to 0", "0 to 15", "15 to 30"}},
      {{"f", {"\u22125 to 10", "\u22125 to 0", "\u221210 to \u22125"}, false},
       {"\u221210 to \u22125", "\u22125 to 0", "\u22125 to 10"}},
      {{"f", {"2 to 10", "10 to 20", "zz"}, false}, {"2 to 10", "10 to 20", "zz"}},
      // One text that is no interval sends them all to collation.
      {{"f", {"(10,20]", "[0,5]", "zz"}, false}, {"(10,20]", "[0,5]", "zz"}},
      {{"f", {"", ""}, false, {0, 1}}, {}},
      // A blank text is missing, as NULL is.
      {{"f", {"b", "", "a", ""}, false, {3}}, {"a", "b"}},
      {{"f", {"(10,20]", "", "[0,5]"}, false}, {"[0,5]", "(10,20]"}},
  };
  for (const auto& c : cases) {
    auto data = vectorData({c.column});
    const auto r = Symbology::render(*data, styled(Renderer::categories, "f"));
    // These styles give missing values no colour, so the legend has no "NA" row even where the
    // column holds blanks.
    EXPECT_EQ(labels(r), c.order);
    // The note speaks of repeated colours; these few categories do not use up the default palette.
    EXPECT_FALSE(r.legendNote);
  }
  // classOf is the legend position; NULL and a blank text are missing.
  auto data = vectorData({{"f", {"b", "", "a", "b", ""}, false, {1}}});
  auto r = Symbology::render(*data, styled(Renderer::categories, "f"));
  // "b" is met first and "a" second, but sorting puts "a" at 0 and "b" at 1, so the rows b, blank,
  // a, b, blank read 1, none, 0, 1, none.
  EXPECT_EQ(*r.classOf, (std::vector<std::optional<std::int64_t>>{1, std::nullopt, 0, 1, std::nullopt}));
  // Without a no-data colour a missing feature has no colour at all, which is not the same as
  // taking the fill.
  EXPECT_FALSE((*r.featureColors)[1]);
  EXPECT_FALSE((*r.featureColors)[4]);
  EXPECT_EQ(r.legend.size(), 2u);
  r = Symbology::render(*data, styled(Renderer::categories, "f", [](LayerStyle& s) { s.noData = RGB{1, 0, 0}; }));
  EXPECT_EQ((*r.featureColors)[1], (RGB{1, 0, 0}));
  EXPECT_EQ((*r.featureColors)[4], (RGB{1, 0, 0}));
  // The last argument marks the row as the missing values' own. It tells this row from a category
  // whose text happens to be "NA".
  EXPECT_EQ(r.legend.back(), (LegendEntry{"NA", RGB{1, 0, 0}, LegendEntry::PointSymbol{3.0}, true}));
  auto empty = vectorData({{"f", {"", ""}, false, {0, 1}}});
  r = Symbology::render(*empty, styled(Renderer::categories, "f", [](LayerStyle& s) { s.noData = RGB{1, 0, 0}; }));
  // With no category left the row of the missing values still appears, and it is the whole legend.
  EXPECT_EQ(labels(r), (std::vector<std::string>{"NA"}));
  // A numeric field's empty cell is its NaN: no data.
  auto numbers = vectorData({{"f", {"2", "", "1"}, true}});
  r = Symbology::render(*numbers, styled(Renderer::categories, "f", [](LayerStyle& s) { s.noData = RGB{1, 0, 0}; }));
  EXPECT_EQ(labels(r), (std::vector<std::string>{"1", "2", "NA"}));
}

TEST(VectorSymbologyTest, GraduatedClassesAndLabels) {
  // Polygons, so that the legend shows patches. The values lie below, on, between and above the
  // breaks, and the last one is missing.
  auto data = vectorData({{"v", {"-1", "0", "2", "5", "7", "10", "12", ""}, true}}, GeometryKind::polygon);
  auto manual = [](LayerStyle& s) {
    s.method = LayerStyle::Method::manual;
    // Out of order on purpose: the renderer sorts a copy of the manual breaks before it cuts,
    // giving 0, 5, 10.
    s.manualBreaks = {10, 0, 5};
    s.noData = RGB{0, 0, 0};
  };
  auto r = Symbology::render(*data, styled(Renderer::graduated, "v", manual));
  EXPECT_EQ(*r.breaks, (std::vector<double>{0, 5, 10}));
  EXPECT_EQ(labels(r), (std::vector<std::string>{"[0,5]", "(5,10]", "NA"}));
  // The first class is closed at both ends and the later one open at its start: 0, 2 and 5 fall in
  // class 0, 7 and 10 in class 1. -1 and 12 lie outside the breaks and have no class, like the
  // blank.
  EXPECT_EQ(*r.classOf, (std::vector<std::optional<std::int64_t>>{std::nullopt, 0, 0, 0, 1, 1, std::nullopt,
                                                                   std::nullopt}));
  // The renderer takes its colours from graduatedColors, fed with the breaks. For these two
  // classes of the default palette they must agree with classColors.
  const auto two = Symbology::classColors("YlGnBu", 2, false);
  EXPECT_EQ((*r.featureColors)[4], two[1]);
  // -1 is a number, yet it is painted as no data: a value outside the manual breaks is treated as
  // a missing one.
  EXPECT_EQ((*r.featureColors)[0], (RGB{0, 0, 0}));
  EXPECT_TRUE(sameSymbol(r.legend[0].symbol, LegendEntry::Patch{}));
  r = Symbology::render(*data, styled(Renderer::graduated, "v", [&](LayerStyle& s) {
    manual(s);
    s.reverse = true;
  }));
  // Reversing swaps the colours and leaves the classes alone, so the first class now has the
  // second colour.
  EXPECT_EQ(r.legend[0].color, two[1]);

  auto halves = vectorData({{"v", {"0", "0.25", "0.5", "1"}, true}});
  auto decimals = [](std::optional<std::int64_t> d) {
    // The inner lambda takes `d` by value: it runs after `decimals` has returned, when a reference
    // to the parameter would dangle.
    return [d](LayerStyle& s) {
      s.method = LayerStyle::Method::manual;
      s.manualBreaks = {0, 0.5, 1};
      s.decimals = d;
    };
  };
  // Chosen decimals put a space after the comma; bounds whose digits are worked out from the
  // values are written without it, as the next check shows.
  EXPECT_EQ(labels(Symbology::render(*halves, styled(Renderer::graduated, "v", decimals(1)))),
            (std::vector<std::string>{"[0.0, 0.5]", "(0.5, 1.0]"}));
  EXPECT_EQ(labels(Symbology::render(*halves, styled(Renderer::graduated, "v", decimals(std::nullopt)))),
            (std::vector<std::string>{"[0.0,0.5]", "(0.5,1.0]"}));
  // -3 decimals are none; at none 0 and 0.5 read alike, so the labels take
  // one decimal and the legend says so.
  const auto raised = Symbology::render(*halves, styled(Renderer::graduated, "v", decimals(-3)));
  EXPECT_EQ(labels(raised), (std::vector<std::string>{"[0.0, 0.5]", "(0.5, 1.0]"}));
  ASSERT_TRUE(raised.legendNote);
  EXPECT_EQ(raised.legendNote->en(),
            "Decimal places in the labels: 1, not the 0 chosen: at 0, neighbouring class bounds read alike.");
  // One decimal already tells 0, 0.5 and 1 apart, so the count shown is the one chosen and no note
  // is due.
  EXPECT_FALSE(Symbology::render(*halves, styled(Renderer::graduated, "v", decimals(1))).legendNote);

  // Points sized by class: evenly from 2 to 9, 5.5 for one class, 0 without.
  auto points = vectorData({{"v", {"1", "2", "3", "4", "5", ""}, true}});
  r = Symbology::render(*points, styled(Renderer::graduated, "v", [](LayerStyle& s) {
    s.method = LayerStyle::Method::equal;
    s.sizeByClass = true;
  }));
  // The radius of class k of n is 2 + 7 * k / (n - 1). The values 1 to 5 fall one into each of
  // five classes, so k = 1 gives 2 + 7 / 4 = 3.75. The missing point has radius 0.
  EXPECT_EQ(*r.featureRadius, (std::vector<double>{2, 3.75, 5.5, 7.25, 9, 0}));
  // Size carries the class here, so the legend rows share the fill colour and differ by their
  // point symbols.
  for (std::size_t k = 0; k < 5; ++k) EXPECT_EQ(r.legend[k].color, (RGB{0.6, 0.6, 0.6}));
  EXPECT_TRUE(sameSymbol(r.legend[1].symbol, LegendEntry::PointSymbol{3.75}));
  EXPECT_FALSE((*r.featureColors)[5]);
  r = Symbology::render(*points, styled(Renderer::graduated, "v", [](LayerStyle& s) {
    s.method = LayerStyle::Method::manual;
    s.manualBreaks = {0, 10};
    s.sizeByClass = true;
  }));
  // With one class the formula would divide by n - 1 = 0; the middle of the range, 5.5, is used
  // instead.
  EXPECT_EQ((*r.featureRadius)[0], 5.5);
  auto lines = vectorData({{"v", {"1", "2", "3"}, true}}, GeometryKind::line);
  r = Symbology::render(*lines, styled(Renderer::graduated, "v", [](LayerStyle& s) {
    s.method = LayerStyle::Method::equal;
    s.classes = 3;
    s.sizeByClass = true;
  }));
  // Only points can be sized. For lines `sizeByClass` is passed over, the classes are coloured as
  // usual and no radii are set.
  EXPECT_FALSE(r.featureRadius);
  EXPECT_TRUE(sameSymbol(r.legend[0].symbol, LegendEntry::Line{}));
}

// The two numbers of a class label such as "[-3.572,-1.348]", "(0,5]" or "(0.50, 1.20]".
std::pair<double, double> labelBounds(const std::string& label) {
  // The label must be a bracketed interval: the first number starts after the opening bracket and
  // ends at the comma, and the second ends before the closing bracket.
  const std::size_t comma = label.find(',');
  // from_chars does not skip spaces, so the one that follows the comma in labels with chosen
  // decimals is stepped over here.
  const std::size_t second = label.find_first_not_of(' ', comma + 1);
  // A part that cannot be read stays NaN, and the callers' comparisons with it are then false.
  double lo = kNaN, hi = kNaN;
  std::from_chars(label.data() + 1, label.data() + comma, lo);
  std::from_chars(label.data() + second, label.data() + label.size() - 1, hi);
  return {lo, hi};
}

// Every value drawn in a class reads, by the label's numbers, as in that
// class, and neighbouring labels differ.
void expectLabelsTellTheClasses(const Rendering& r, const std::vector<double>& values) {
  const auto texts = labels(r);
  // ASSERT leaves this helper only, not the test that called it; it keeps the lines below from
  // reading an empty optional.
  ASSERT_TRUE(r.classOf);
  // n + 1 breaks make n classes, so `k` stops at the last class and a row of missing values after
  // the classes is not compared.
  for (std::size_t k = 1; k < r.breaks->size() - 1; ++k) EXPECT_NE(texts[k - 1], texts[k]);
  for (std::size_t i = 0; i < values.size(); ++i) {
    const auto& c = (*r.classOf)[i];
    // A value outside the breaks, or a missing one, is in no class and has no label to agree with.
    if (!c) continue;
    const auto [lo, hi] = labelBounds(texts[static_cast<std::size_t>(*c)]);
    // Class 0 includes its lower bound, while the others start just above theirs. Using the same
    // rule as the drawing matters for a value that lies on a break.
    EXPECT_TRUE((*c == 0 ? lo <= values[i] : lo < values[i]) && values[i] <= hi)
        << values[i] << " drawn in " << texts[static_cast<std::size_t>(*c)];
  }
}

TEST(VectorSymbologyTest, ClassLabelsTakeTheDigitsThatPlaceEveryValue) {
  // At two decimals the first class would read "[-3.57,-1.35]" while -1.349,
  // above -1.35, is drawn in it; and -1.345 lies between the break and the
  // second decimal above it. Three decimals, the first bound rounded down and
  // the others up, place both.
  const std::vector<double> values = {-3.5712, -2.0, -1.349, -1.3487, -1.345, 0.5, 2.0};
  // The texts spell the same numbers as `values`, in the same order, because the check below pairs
  // value i with the class of feature i.
  auto data = vectorData({{"v", {"-3.5712", "-2.0", "-1.349", "-1.3487", "-1.345", "0.5", "2.0"}, true}});
  const auto r = Symbology::render(*data, styled(Renderer::graduated, "v", [](LayerStyle& s) {
    s.method = LayerStyle::Method::manual;
    s.manualBreaks = {-3.5712, -1.3487, 2.0};
  }));
  // The break -1.3487 is written -1.348. By the labels -1.349 and -1.3487 are then at or below it,
  // in the first class, and -1.345 is above it, in the second, which is where they are drawn.
  EXPECT_EQ(labels(r), (std::vector<std::string>{"[-3.572,-1.348]", "(-1.348,2.000]"}));
  expectLabelsTellTheClasses(r, values);
  // Breaks no value comes near keep the fewest decimals.
  auto halves = vectorData({{"v", {"0", "0.25", "0.5", "1"}, true}});
  EXPECT_EQ(labels(Symbology::render(*halves, styled(Renderer::graduated, "v", [](LayerStyle& s) {
              s.method = LayerStyle::Method::manual;
              s.manualBreaks = {0, 0.5, 1};
            }))),
            (std::vector<std::string>{"[0.0,0.5]", "(0.5,1.0]"}));
}

TEST(VectorSymbologyTest, FixedDecimalsKeepTheExtremesInsideAndNeighboursApart) {
  struct Case {
    std::vector<double> breaks;
    std::int64_t decimals;
    std::vector<std::string> labels;
    const char* note;  // the decimals shown when they differ from those chosen
  };
  // The first bound goes down and the last one up, so -0.004 and 0.004 read -0.01 and 0.01 and the
  // values between them stay inside. Rounded to the nearest, both would read as zero.
  const Case cases[] = {
      // Rounded to the nearest, the ends would be 0.13 and 0.87, leaving the
      // smallest and the largest value outside.
      {{0.126, 0.5, 0.874}, 2, {"[0.12, 0.50]", "(0.50, 0.88]"}, nullptr},
      // Three neighbours read "1.23" at two decimals: three are shown.
      {{1.2, 1.231, 1.232, 1.234, 1.3}, 2, {"[1.200, 1.231]", "(1.231, 1.232]", "(1.232, 1.234]", "(1.234, 1.300]"},
       "3"},
      {{-0.004, 0.004}, 2, {"[-0.01, 0.01]"}, nullptr},
  };
  for (const Case& c : cases) {
    std::vector<std::string> texts;
    std::vector<double> values;
    for (std::size_t k = 0; k + 1 < c.breaks.size(); ++k) {
      // Takes the start, the middle and the end of each class, so that values lie on the breaks
      // themselves, where a rounded label is most likely to place them wrongly.
      for (double t : {0.0, 0.5, 1.0}) values.push_back(c.breaks[k] + t * (c.breaks[k + 1] - c.breaks[k]));
    }
    // to_string writes six decimals. That also drops a last-bit error of the interpolation: the
    // breaks here have at most three decimals, so a value meant to be a break reads back as
    // exactly that break and stays within the ends.
    for (double v : values) texts.push_back(std::to_string(v));
    auto data = vectorData({{"v", texts, true}});
    // Values from their texts, as the layer holds them.
    values = *data->numeric()[0];
    const auto r = Symbology::render(*data, styled(Renderer::graduated, "v", [&](LayerStyle& s) {
      s.method = LayerStyle::Method::manual;
      s.manualBreaks = c.breaks;
      s.decimals = c.decimals;
    }));
    EXPECT_EQ(labels(r), c.labels);
    // The note is expected only where the labels show another number of decimals than the two
    // chosen.
    EXPECT_EQ(r.legendNote.has_value(), c.note != nullptr);
    if (c.note && r.legendNote) {
      EXPECT_NE(r.legendNote->en().find(std::string(": ") + c.note + ", not the 2 chosen"), std::string::npos)
          << r.legendNote->en();
      EXPECT_EQ(r.legendNote->zh(), std::string("标签的小数位数：") + c.note +
                                        "，而不是所选的 2：保留 2 位时，相邻的分级界限读起来相同。");
    }
    expectLabelsTellTheClasses(r, values);
    // The smallest value equals the first break and the largest equals the last, and both belong
    // to a class, so no value may be left without one.
    for (const auto& code : *r.classOf) EXPECT_TRUE(code);
  }
}

KESTROW_PROPERTY(ClassLabelProperty, EveryValueReadsAsInTheClassItIsDrawnIn, 150,
                 (const std::vector<std::int32_t>& raw, unsigned scale, unsigned classes, unsigned method,
                  unsigned shape, unsigned digits)) {
  // One value cannot span a class; such inputs are discarded and do not count as failures.
  RC_PRE(raw.size() >= 2);
  // Manual breaks are left out: they would have to be generated too, and here the breaks should
  // come from the values.
  static constexpr LayerStyle::Method methods[] = {LayerStyle::Method::equal, LayerStyle::Method::quantile,
                                                   LayerStyle::Method::natural, LayerStyle::Method::sd};
  // From 2 to 7 classes.
  const std::int64_t n = 2 + static_cast<std::int64_t>(classes % 6);
  // Values of up to five decimals around several magnitudes, many repeated;
  // or multiples of a step spanning a whole number of classes' widths, so
  // that equal breaks fall on values (0.202 drawn beside a break computed
  // as 0.20199999999999999).
  const double divisor = std::pow(10.0, static_cast<double>(scale % 6));
  // Odd shapes put values on the breaks, even ones scatter them freely.
  const bool onBreaks = shape % 2 == 1;
  const std::int32_t steps = 1 + static_cast<std::int32_t>(shape / 2 % 7);
  std::vector<double> values;
  std::vector<std::string> texts;
  for (std::size_t i = 0; i < raw.size() && i < 300; ++i) {
    // Keeps the units within 1999999 either side of zero, so that dividing by at most 10^5 leaves
    // short decimals.
    std::int32_t unit = raw[i] % 2000000;
    // The first two values fix the range at 0 to n * steps units, and the rest fall within it.
    // With n = 4 and 3 steps the range is 0 to 12, and equal breaks fall on the whole units 0, 3,
    // 6, 9 and 12. The remainder is taken before abs, which would overflow on the smallest 32-bit
    // number.
    if (onBreaks) unit = i == 0 ? 0 : i == 1 ? static_cast<std::int32_t>(n) * steps : std::abs(raw[i] % (static_cast<std::int32_t>(n) * steps + 1));
    const double v = onBreaks ? static_cast<double>(unit) * (17.0 + static_cast<double>(scale % 5)) / divisor
                              : static_cast<double>(unit) / divisor;
    char buf[64];
    // to_chars writes the shortest text that reads back as the same double, so `values` and the
    // numbers the layer parses from the texts are identical, bit for bit.
    const auto end = std::to_chars(buf, buf + sizeof buf, v);
    texts.emplace_back(buf, end.ptr);
    values.push_back(v);
  }
  auto data = vectorData({{"v", texts, true}});
  // No decimals chosen, or a count from 0 to 4.
  const std::optional<std::int64_t> decimals =
      digits % 2 == 0 ? std::nullopt : std::optional<std::int64_t>(static_cast<std::int64_t>(digits / 2 % 5));
  Rendering r;
  // Some inputs allow no classes, for instance when all values are equal. A Symbology::Failure
  // discards such a case, while any other exception still fails the property.
  try {
    r = Symbology::render(*data, styled(Renderer::graduated, "v", [&](LayerStyle& s) {
      s.method = methods[method % 4];
      s.classes = n;
      s.decimals = decimals;
    }));
  } catch (const Symbology::Failure&) {
    RC_DISCARD("no classes of these values");
  }
  RC_PRE(r.breaks && r.breaks->size() >= 2);
  const auto texts2 = labels(r);
  // Breaks no ten decimals tell apart (quantiles of repeated values differ
  // in their last bit) give classes named by number, with no bounds to read.
  RC_PRE(!texts2.empty() && texts2.front().front() == '[');
  // Neighbours must read differently, or the legend could not tell two classes apart.
  for (std::size_t k = 1; k + 1 < r.breaks->size(); ++k) RC_ASSERT(texts2[k - 1] != texts2[k]);
  for (std::size_t i = 0; i < values.size(); ++i) {
    const auto& c = (*r.classOf)[i];
    // The extremes lie inside the labels: every value has a class.
    RC_ASSERT(c.has_value());
    const auto [lo, hi] = labelBounds(texts2[static_cast<std::size_t>(*c)]);
    // Checked against the label's printed numbers and not the breaks: a reader has nothing else to
    // go by.
    RC_ASSERT((*c == 0 ? lo <= values[i] : lo < values[i]) && values[i] <= hi);
  }
}

KESTROW_PROPERTY(CategoryProperty, ABlankTextIsMissingAsNullIs, 150,
                 (const std::vector<std::pair<unsigned, bool>>& cells)) {
  // Words that might be taken for something else: blank, a lone space, which is a category and not
  // missing, numbers and an interval among plain texts, and "NA" both bare and already in quotes.
  static const char* const words[] = {"", "a", "B", "10", "9", "甲", "(1,2]", " ", "NA", "\u201CNA\u201D"};
  std::vector<std::string> texts;
  std::vector<std::size_t> nulls;
  for (std::size_t i = 0; i < cells.size() && i < 200; ++i) {
    // NULL cells hold an empty text, as the layer reads them.
    const bool null = cells[i].second && cells[i].first % 3 == 0;
    texts.emplace_back(null ? "" : words[cells[i].first % std::size(words)]);
    if (null) nulls.push_back(i);
  }
  auto data = vectorData({{"f", texts, false, nulls}});
  const RGB noData{1, 0, 1};
  const auto r = Symbology::render(*data, styled(Renderer::categories, "f", [&](LayerStyle& s) { s.noData = noData; }));
  const bool anyMissing = std::find(texts.begin(), texts.end(), "") != texts.end();
  // The missing values' entry ends the legend, and only where there are some.
  const auto isMissingEntry = [&](const LegendEntry& e) { return e.missing && e.label == "NA" && e.color == noData; };
  // A category reading "NA" does not count here, since its entry is not flagged as missing; so one
  // blank cell or many must give exactly one such row.
  RC_ASSERT(std::count_if(r.legend.begin(), r.legend.end(), isMissingEntry) == (anyMissing ? 1 : 0));
  if (anyMissing) RC_ASSERT(isMissingEntry(r.legend.back()));
  // Distinct classes, and the missing values, are named apart.
  std::set<std::string> named;
  // insert reports false for a label already in the set, so two rows that read alike fail here.
  for (const LegendEntry& entry : r.legend) RC_ASSERT(named.insert(entry.label).second);
  for (std::size_t i = 0; i < texts.size(); ++i) {
    const auto& c = (*r.classOf)[i];
    // A blank text has no value, whether the file wrote it or NULL.
    RC_ASSERT(c.has_value() == !texts[i].empty());
    if (texts[i].empty()) {
      RC_ASSERT((*r.featureColors)[i] == std::optional<RGB>(noData));
      continue;
    }
    // classOf doubles as the position in the legend, which holds because the rows of the
    // categories come first, in class order, and the missing values' row comes after them.
    const LegendEntry& entry = r.legend[static_cast<std::size_t>(*c)];
    RC_ASSERT((*r.featureColors)[i] == std::optional<RGB>(entry.color));
    RC_ASSERT(!entry.missing);
    const bool readsAsMissing = texts[i] == "NA" || texts[i] == "\u201CNA\u201D";
    RC_ASSERT(entry.label == (readsAsMissing && anyMissing ? "\u201C" + texts[i] + "\u201D" : texts[i]));
  }
}

TEST(VectorSymbologyTest, NaturalBreaksStopWhenCancelled) {
  std::vector<std::string> texts;
  // Squares modulo 97 take at most 49 different values, so the 500 cells hold many repeats while
  // there are still plenty of values to break.
  for (int i = 0; i < 500; ++i) texts.push_back(std::to_string(i * i % 97));
  auto data = vectorData({{"v", texts, true}});
  const auto style = styled(Renderer::graduated, "v", [](LayerStyle& s) { s.method = LayerStyle::Method::natural; });
  // Breaks computed once are remembered for the process and served without
  // computing, so nothing would be left to stop: none are remembered yet.
  ClassBreaks::resetForTesting();
  // The cancelled call has to come first: had the uncancelled one run before it, its breaks would
  // be remembered and nothing would throw.
  EXPECT_THROW(Symbology::render(*data, style, [] { return true; }), toolkit::CancellationError);
  EXPECT_NO_THROW(Symbology::render(*data, style, [] { return false; }));
}

TEST(VectorSymbologyTest, Ramps) {
  auto data = vectorData({{"v", {"0", "2", "5", "10", ""}, true}});
  auto palette = *BrewerPalette::named("YlGnBu");
  // The midpoint makes the domain symmetric. The values run from 0 to 10, the farther end is 8
  // away from 2, and so the ramp goes from 2 - 8 = -6 to 2 + 8 = 10.
  auto r = Symbology::render(*data, styled(Renderer::ramp, "v", [](LayerStyle& s) { s.midpoint = 2; }));
  EXPECT_EQ(r.ramp->low, -6);
  EXPECT_EQ(r.ramp->high, 10);
  // The value at the midpoint gets the middle colour: (2 + 6) / 16 = 0.5.
  EXPECT_EQ((*r.featureColors)[1], palette.ramp(0.5));
  EXPECT_FALSE((*r.featureColors)[4]);
  // A ramp is described by its ends and palette in `ramp`; it adds no legend rows of its own.
  EXPECT_TRUE(r.legend.empty());
  EXPECT_FALSE(r.breaks || r.classOf);
  r = Symbology::render(*data, styled(Renderer::ramp, "v", [](LayerStyle& s) {
    s.domainMax = 5;
    s.noData = RGB{1, 0, 1};
    s.reverse = true;
  }));
  // With the domain ending at 5, the value 10 lies at 2 and is cut back to 1; reversing comes
  // after the clamp and turns that into 0. The value 0 goes the other way, to 1.
  EXPECT_EQ((*r.featureColors)[3], palette.ramp(0));
  EXPECT_EQ((*r.featureColors)[0], palette.ramp(1));
  // The one legend row a ramp can have is that of the missing values, once they have a colour.
  EXPECT_EQ(labels(r), (std::vector<std::string>{"NA"}));
  // An empty domain would divide by zero, so a span of 1 stands in: 2 falls at 0, and 5 at 3, cut
  // back to 1.
  r = Symbology::render(*data, styled(Renderer::ramp, "v", [](LayerStyle& s) {
    s.domainMin = 2;
    s.domainMax = 2;
  }));
  EXPECT_EQ((*r.featureColors)[1], palette.ramp(0));
  EXPECT_EQ((*r.featureColors)[2], palette.ramp(1));

  // The distance between the ends, 3e308, exceeds the largest double. Scaled by 1e-10 it is 3e298,
  // and 0 falls at 1.5e298 / 3e298 = 0.5 as it should; unscaled, the infinite span would spoil the
  // colours.
  auto huge = vectorData({{"v", {"-1.5e308", "0", "1.5e308"}, true}});
  r = Symbology::render(*huge, styled(Renderer::ramp, "v"));
  EXPECT_EQ((*r.featureColors)[1], palette.ramp(0.5));
  EXPECT_EQ((*r.featureColors)[2], palette.ramp(1));
}

TEST(VectorSymbologyTest, ApplyOrPlainFallsBackToOneColour) {
  auto layer = layerOf(vectorData({{"v", {"1", "2"}, true}}), "Wells");
  layer->setStyle(styled(Renderer::categories, "v"));
  const auto before = layer->revision();
  // Nothing returned means that the style was applied as asked.
  EXPECT_FALSE(Symbology::applyOrPlain(*layer));
  // Installing one result raises the revision by 2. The exact count is pinned down here and used
  // again for the fallback below.
  EXPECT_EQ(layer->revision(), before + 2);
  EXPECT_EQ(layer->rendering().legend.size(), 2u);

  layer->setStyle(styled(Renderer::ramp, "missing"));
  const auto start = layer->revision();
  const auto note = Symbology::applyOrPlain(*layer);
  ASSERT_TRUE(note);
  EXPECT_EQ(note->id(), "datakit.symbology.is_drawn_in_a_single.0c041d");
  EXPECT_EQ(note->en(), "“Wells” is drawn in a single colour because its style could not be applied: Choose a field "
                        "to classify: the style names no field of this layer.");
  EXPECT_EQ(note->zh(), "“Wells”以单一颜色显示，因为无法应用其样式：请选择用于分类的字段：该样式未指定本图层中的任何字段。");
  // The first attempt throws before anything is installed and adds nothing; switching the style to
  // a single colour adds 1 and installing that adds 2.
  EXPECT_EQ(layer->revision(), start + 3);
  EXPECT_EQ(layer->style().renderer, Renderer::single);
  // The fallback changes the renderer alone, so the field that was chosen is still there in the
  // style.
  EXPECT_EQ(layer->style().field, "missing");
  EXPECT_EQ(layer->rendering().legend.size(), 1u);

  // A failed compute changes nothing.
  layer->setStyle(styled(Renderer::ramp, "missing"));
  const auto kept = layer->revision();
  // apply, unlike applyOrPlain, lets the failure out. compute runs before install, so the layer is
  // untouched when it throws.
  EXPECT_THROW(Symbology::apply(*layer), Symbology::Failure);
  EXPECT_EQ(layer->revision(), kept);
}

// The trial's lisp layer of one local q everywhere: "its style could not be
// applied: At least two distinct breaks are needed." The note says it in a
// clause of its own that fits the sentence, in both languages.
TEST(VectorSymbologyTest, ValuesAllAlikeAreSaidInTheNotesOwnClause) {
  for (const Renderer renderer : {Renderer::graduated, Renderer::ramp}) {
    auto layer = layerOf(vectorData({{"q", {"0.069", "0.069", "0.069"}, true}}), "local");
    layer->setStyle(styled(renderer, "q"));
    const auto note = Symbology::applyOrPlain(*layer);
    // The ramp gets by with a single value, since its span then counts as 1, and so it gives no
    // note to compare.
    if (!note) continue;
    EXPECT_EQ(note->id(), "datakit.symbology.is_drawn_in_a_single.0c041d");
    // The cut's own failure is exchanged for wording that speaks of the layer's values, recognised
    // by its message id.
    EXPECT_EQ(note->en(), "“local” is drawn in a single colour because its style could not be applied: its classes "
                          "need at least two different breaks, and the layer’s values give fewer.");
    EXPECT_EQ(note->zh(), "“local”以单一颜色显示，因为无法应用其样式：其分类至少需要两个不同的断点，而该图层的取值给出的不足两个。");
  }
  auto layer = layerOf(vectorData({{"q", {"0.069", "0.069", "0.069"}, true}}), "local");
  layer->setStyle(styled(Renderer::graduated, "q"));
  // Stated outside the loop because the loop skips a missing note: without this check a graduated
  // style that suddenly applied would go unnoticed.
  EXPECT_TRUE(Symbology::applyOrPlain(*layer).has_value()) << "a graduated style of one value cannot be applied";
}

std::shared_ptr<Layer> nc(const testing::TempDir& dir) {
  // copy_file fails when the target exists, so this can be called once for each directory.
  std::filesystem::copy_file(testing::fixture("nc.gpkg"), dir / "nc.gpkg");
  return DataSource::loadVector(dir / "nc.gpkg");
}

TEST(VectorSymbologyTest, NorthCarolinaCounties) {
  testing::TempDir dir;
  auto layer = nc(dir);
  // compute works from the content and a style passed to it and installs nothing, so one loaded
  // layer serves the many styles below.
  auto r = Symbology::compute(layer->content(), styled(Renderer::categories, "NAME", [](LayerStyle& s) {
             s.palette = "Set2";
           })).rendering;
  ASSERT_EQ(r.legend.size(), 100u);
  const auto set2 = Symbology::classColors("Set2", 8, false);
  // 100 different names share the 8 colours of Set2, which start over after the eighth: row 8 has
  // the colour of row 0.
  for (std::size_t k = 0; k < 100; ++k) EXPECT_EQ(r.legend[k].color, set2[k % 8]);
  EXPECT_EQ(r.legend[0].label, "Alamance");
  ASSERT_TRUE(r.legendNote);
  EXPECT_EQ(r.legendNote->en(), "There are 100 values but only 8 colours, so the map repeats its colours.");

  // library(sf); x <- st_read("nc.gpkg")$BIR74
  //   b <- quantile(x, seq(0, 1, 0.2)); as.integer(cut(x, b, include.lowest = TRUE)) - 1
  //   e <- seq(min(x), max(x), length.out = 6); as.integer(cut(x, e, include.lowest = TRUE)) - 1
  // No value lies within a rounding of an interior break: the nearest is 1.4
  // births from a quantile break and 60 from an equal one.
  struct Case {
    LayerStyle::Method method;
    std::vector<double> breaks;
    // The zero-based class of each county in file order, joined by commas.
    const char* classes;
  };
  const Case cases[] = {
      {LayerStyle::Method::quantile,
       {248, 855.39999999999998, 1553.1999999999998, 2717.6000000000004, 4450.4000000000005, 21588},
       "1,0,3,0,1,1,0,0,1,2,1,3,2,2,2,3,2,3,1,0,0,0,1,1,4,4,4,1,3,4,3,0,3,3,0,1,4,0,3,1,1,4,3,1,0,2,4,2,3,4,4,4,4,3,2,"
       "0,2,0,1,2,3,4,3,4,2,1,2,4,3,1,2,2,0,3,1,4,0,0,3,0,1,4,0,3,2,1,0,2,3,0,4,2,4,4,2,2,1,3,4,2"},
      {LayerStyle::Method::equal,
       {248, 4516, 8784, 13052, 17320, 21588},
       "0,0,0,0,0,0,0,0,0,0,0,0,0,0,0,0,0,0,0,0,0,0,0,0,2,3,1,0,0,1,0,0,0,0,0,0,3,0,0,0,0,1,0,0,0,0,0,0,0,1,1,1,1,0,0,"
       "0,0,0,0,0,0,1,0,1,0,0,0,4,0,0,0,0,0,0,0,2,0,0,0,0,0,4,0,0,0,0,0,0,0,0,1,0,2,1,0,0,0,0,1,0"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(std::string(LayerStyle::rawValue(c.method)));
    r = Symbology::compute(layer->content(), styled(Renderer::graduated, "BIR74", [&](LayerStyle& s) {
          s.method = c.method;
        })).rendering;
    ASSERT_TRUE(r.breaks);
    ASSERT_EQ(r.breaks->size(), 6u);
    // The tolerance grows with the break, a billionth of its size, since quantiles worked out in
    // another order of steps may differ in the last bits.
    for (std::size_t k = 0; k < 6; ++k) EXPECT_NEAR((*r.breaks)[k], c.breaks[k], 1e-9 * c.breaks[k]);
    std::string classes;
    // A county without a class would show as -1, which the expected lists do not contain.
    for (const auto& k : *r.classOf) classes += (classes.empty() ? "" : ",") + std::to_string(k.value_or(-1));
    EXPECT_EQ(classes, c.classes);
    EXPECT_EQ(r.legend.size(), 5u);
  }
  // `r` still holds the last case of the loop, the equal breaks, so that case has to stay last.
  // The width is (21588 - 248) / 5 = 4268, which puts the first inner break at 4516.
  EXPECT_EQ(labels(r), (std::vector<std::string>{"[248,4516]", "(4516,8784]", "(8784,13052]", "(13052,17320]",
                                                 "(17320,21588]"}));
  r = Symbology::compute(layer->content(), styled(Renderer::graduated, "BIR74", [&](LayerStyle& s) {
        s.method = LayerStyle::Method::equal;
        s.decimals = 1;
      })).rendering;
  EXPECT_EQ(r.legend[0].label, "[248.0, 4516.0]");

  // The maximum set in the style replaces the data's 44 before the domain is made symmetric around
  // 10; with 44 the distance would have been 34.
  r = Symbology::compute(layer->content(), styled(Renderer::ramp, "SID74", [](LayerStyle& s) {
        s.midpoint = 10;
        s.domainMax = 30;
      })).rendering;
  // SID74 runs from 0 to 44: d = max(|0 - 10|, |30 - 10|) = 20.
  EXPECT_EQ(r.ramp->low, -10);
  EXPECT_EQ(r.ramp->high, 30);
  EXPECT_EQ(r.legend.size(), 0u);
}

TEST(VectorSymbologyTest, MeusePointsAndGridCells) {
  testing::TempDir dir;
  std::filesystem::copy_file(testing::fixture("meuse.csv"), dir / "meuse.csv");
  auto meuse = CSVImport::load(dir / "meuse.csv", "x", "y", CRS::fromUserInput("EPSG:28992"), std::nullopt);
  // Asks for points outright: sizing by class does not apply where the points are drawn as grid
  // cells.
  auto r = Symbology::compute(meuse->content(), styled(Renderer::graduated, "zinc", [](LayerStyle& s) {
             s.method = LayerStyle::Method::quantile;
             s.sizeByClass = true;
             s.pointDisplay = LayerStyle::PointDisplay::points;
           })).rendering;
  ASSERT_EQ(r.legend.size(), 5u);
  const std::vector<double> radii = {2, 3.75, 5.5, 7.25, 9};
  for (std::size_t k = 0; k < 5; ++k) {
    EXPECT_TRUE(sameSymbol(r.legend[k].symbol, LegendEntry::PointSymbol{radii[k]}));
    EXPECT_EQ(r.legend[k].color, (RGB{0.6, 0.6, 0.6}));
  }
  // om is missing for two of the 155 points.
  r = Symbology::compute(meuse->content(), styled(Renderer::graduated, "om", [](LayerStyle& s) {
        s.method = LayerStyle::Method::equal;
        s.noData = RGB{1, 0, 0};
      })).rendering;
  // Five classes and the missing values' row; the zinc map above had no sixth row, as no colour
  // was set for missing values there.
  ASSERT_EQ(r.legend.size(), 6u);
  EXPECT_EQ(r.legend.back(), (LegendEntry{"NA", RGB{1, 0, 0}, LegendEntry::PointSymbol{3.0}, true}));
  int absent = 0;
  // An empty optional negates to true and adds 1, so this counts the points without a class.
  for (const auto& k : *r.classOf) absent += !k;
  EXPECT_EQ(absent, 2);

  std::filesystem::copy_file(testing::fixture("meuse_grid.csv"), dir / "meuse_grid.csv");
  auto grid = CSVImport::load(dir / "meuse_grid.csv", "x", "y", CRS::fromUserInput("EPSG:28992"), std::nullopt);
  // Without a recognised grid the points would not be drawn as cells, and there would be no image
  // to compare.
  ASSERT_TRUE(grid->vector()->pointGrid);
  r = Symbology::compute(grid->content(), styled(Renderer::ramp, "dist")).rendering;
  ASSERT_TRUE(r.cellImage);
  EXPECT_EQ(r.cellImage->width(), 78);
  EXPECT_EQ(r.cellImage->height(), 104);
  // Builds the image again straight from the grid with the default fill and the colours just
  // rendered; equal pixels show that render passes exactly these on.
  const auto expected = grid->vector()->pointGrid->image(RGB{0.6, 0.6, 0.6}, r.featureColors);
  EXPECT_EQ(r.cellImage->premultipliedRGBA(), expected->premultipliedRGBA());
  EXPECT_EQ(r.legend.size(), 0u);
  r = Symbology::compute(grid->content(), LayerStyle()).rendering;
  // Cells are filled areas, so the legend shows a patch for them although the geometry is points.
  EXPECT_TRUE(sameSymbol(r.legend[0].symbol, LegendEntry::Patch{}));
  // A single-colour style still gives a cell image, painted from the fill because there are no
  // colours per feature.
  EXPECT_TRUE(r.cellImage);
}

}  // namespace
}  // namespace kestrow::data

namespace kestrow::data {
namespace {

TEST(VectorSymbologyTest, ComputeAndInstallOnRasters) {
  auto colour = std::make_shared<RasterData>();
  colour->isRGB = true;
  colour->gridWidth = colour->gridHeight = 1;
  const auto picture = DataSource::makeImage({1, 2, 3, 255}, 1, 1);
  colour->image = picture;
  auto layer = Layer::make("rgb", "/nowhere/rgb.tif", std::nullopt, "GTiff", std::nullopt, colour, Rect{0, 0, 1, 1});
  // A colour picture brings its own colours: compute returns an empty rendering and no image for
  // it, whatever the style.
  const auto result = Symbology::compute(layer->content(), LayerStyle());
  EXPECT_FALSE(result.image);
  EXPECT_TRUE(result.rendering.legend.empty());
  const auto before = layer->revision();
  Symbology::install(result, *layer);
  // Installing raises the revision even when the result holds nothing to draw.
  EXPECT_EQ(layer->revision(), before + 2);
  // A result without an image must leave the picture in place; otherwise the layer would lose it
  // here.
  EXPECT_EQ(layer->raster()->image, picture);

  auto grey = std::make_shared<RasterData>();
  grey->gridWidth = 2;
  grey->gridHeight = 1;
  grey->values = {1, 2};
  layer->replaceContent(grey, layer->extent, layer->shownCRS);
  Symbology::install(Symbology::compute(layer->content(), LayerStyle()), *layer);
  // `grey` is shared with the layer, so the image and the stretch worked out for it can be seen
  // through this pointer. The stretch runs from the smallest value, 1, to the largest, 2.
  EXPECT_TRUE(grey->image);
  EXPECT_EQ(grey->stretch, (std::pair{1.0, 2.0}));
}

// Points whose colours do not show on the white page by themselves get the
// grey outline, unless the style's own outline shows; points that show keep
// the style's outline, white or none.
TEST(VectorSymbologyTest, PalePointsGetAnOutlineThatShows) {
  // Ten different values, enough for the default number of classes, so the legend reaches the pale
  // end of the palettes used below.
  const auto data = vectorData({{"v", {"0", "1", "2", "3", "4", "5", "6", "7", "8", "9"}, true}});
  const RGB grey = RGB::fromHex("#737373");
  struct Case {
    const char* name;
    LayerStyle style;
    std::optional<RGB> outline;
  };
  // An outline that shows by itself is kept at once. Otherwise one pale colour is enough to call
  // for the grey: classes are judged by their legend colours, a ramp by its start, middle and end,
  // and a single-colour style by its fill. PuOr, pale in the middle, depends on the middle sample.
  const std::vector<Case> cases{
      {"YlGnBu classes under the white outline", styled(Renderer::graduated, "v"), grey},
      {"Greens classes without an outline", styled(Renderer::graduated, "v", [](LayerStyle& s) {
         s.palette = "Greens";
         // No outline at all is treated like one that does not show: it gives way to grey if some
         // class is pale.
         s.stroke.reset();
       }), grey},
      {"a black outline shows by itself", styled(Renderer::graduated, "v", [](LayerStyle& s) { s.stroke = RGB{0, 0, 0}; }),
       RGB{0, 0, 0}},
      {"dark classes keep the white outline", styled(Renderer::graduated, "v", [](LayerStyle& s) {
         s.palette = "Set1";
         s.classes = 3;
       }), RGB{1, 1, 1}},
      {"a ramp whose start is pale", styled(Renderer::ramp, "v", [](LayerStyle& s) { s.palette = "YlOrRd"; }), grey},
      {"a diverging ramp's white middle", styled(Renderer::ramp, "v", [](LayerStyle& s) { s.palette = "PuOr"; }), grey},
      {"one dark colour", styled(Renderer::single, std::nullopt), RGB{1, 1, 1}},
      {"one pale colour", styled(Renderer::single, std::nullopt, [](LayerStyle& s) { s.fill = RGB{1, 1, 0.8}; }), grey},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const Rendering r = Symbology::render(*data, c.style);
    // The rendering has to be made from the same style, because the outline is judged by the
    // colours actually painted.
    EXPECT_EQ(Symbology::shownOutline(c.style, r), c.outline);
  }
}

}  // namespace
}  // namespace kestrow::data

namespace kestrow::data {
namespace {

// Grid cells take their outline from the cell outline: none unless a class
// would vanish into the page, then the grey one; a cell outline of its own
// that shows is kept, one that does not is replaced.
TEST(VectorSymbologyTest, PaleGridCellsGetAnOutlineThatShows) {
  // Plain points will do for cells here: shownCellOutline looks at the style and the rendering and
  // not at the data.
  const auto data = vectorData({{"v", {"0", "1", "2", "3", "4", "5", "6", "7", "8", "9"}, true}});
  const RGB grey = RGB::fromHex("#737373");
  const auto cells = [](std::optional<RGB> outline) {
    // `outline` is captured by value, since the configurator outlives the call that made it.
    return [outline](LayerStyle& s) {
      s.cellStroke = outline;
      // If this black were taken by mistake, it would show by itself and come back in every case,
      // so the cases that expect grey or nothing would fail.
      s.stroke = RGB{0, 0, 0};  // a point outline that shows is not the cells'
    };
  };
  struct Case {
    const char* name;
    LayerStyle style;
    std::optional<RGB> outline;
  };
  const std::vector<Case> cases{
      {"YlGnBu classes without a cell outline", styled(Renderer::graduated, "v", cells(std::nullopt)), grey},
      {"YlGnBu classes under a white cell outline", styled(Renderer::graduated, "v", cells(RGB{1, 1, 1})), grey},
      {"a black cell outline shows by itself", styled(Renderer::graduated, "v", cells(RGB{0, 0, 0})), RGB{0, 0, 0}},
      {"dark classes stay without one", styled(Renderer::graduated, "v", [&](LayerStyle& s) {
         // Runs the configurator on the style at once and then adds to it, which combines the cell
         // outline with another palette.
         cells(std::nullopt)(s);
         s.palette = "Set1";
         s.classes = 3;
       }), std::nullopt},
      {"one dark colour stays without one", styled(Renderer::single, std::nullopt, cells(std::nullopt)), std::nullopt},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const Rendering r = Symbology::render(*data, c.style);
    // An empty result means that the cells are drawn without an outline; that is kept when the
    // colours show on the page by themselves.
    EXPECT_EQ(Symbology::shownCellOutline(c.style, r), c.outline);
  }
}

}  // namespace
}  // namespace kestrow::data
