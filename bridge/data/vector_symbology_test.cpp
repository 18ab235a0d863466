// Vector symbology: the renderers on small layers built here, the counties of
// North Carolina against R's classes, meuse's points and grid cells, and the
// entry points compute, apply and applyOrPlain.

#include <algorithm>
#include <charconv>
#include <cmath>
#include <functional>
#include <limits>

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

constexpr double kNaN = std::numeric_limits<double>::quiet_NaN();
using Renderer = LayerStyle::Renderer;

struct Column {
  std::string name;
  std::vector<std::string> texts;
  bool numeric = false;
};

// One feature per text, points on a line unless another kind is asked for.
std::shared_ptr<VectorData> vectorData(const std::vector<Column>& columns, GeometryKind kind = GeometryKind::point) {
  const std::size_t n = columns.empty() ? 0 : columns.front().texts.size();
  std::vector<Field> fields;
  std::vector<std::optional<std::vector<double>>> numeric;
  for (const auto& c : columns) {
    fields.push_back(Field{c.name, c.numeric ? Field::Kind::real : Field::Kind::string, false});
    if (!c.numeric) {
      numeric.emplace_back();
      continue;
    }
    std::vector<double> v;
    for (const auto& t : c.texts) {
      double x = kNaN;
      if (!t.empty()) std::from_chars(t.data(), t.data() + t.size(), x);
      v.push_back(x);
    }
    numeric.emplace_back(std::move(v));
  }
  std::vector<Feature> features(n);
  std::vector<std::vector<std::string>> rows(n);
  for (std::size_t i = 0; i < n; ++i) {
    features[i].parts = {{Point{static_cast<double>(i), 0}}};
    for (const auto& c : columns) rows[i].push_back(c.texts[i]);
  }
  return std::make_shared<VectorData>(kind, std::move(fields), std::move(features), std::move(rows), std::move(numeric));
}

std::shared_ptr<Layer> layerOf(std::shared_ptr<VectorData> data, std::string name = "small") {
  return Layer::make(std::move(name), "/nowhere/small.gpkg", std::nullopt, "GPKG", std::nullopt, data, Rect{0, 0, 1, 1});
}

LayerStyle styled(Renderer r, std::optional<std::string> field, const std::function<void(LayerStyle&)>& more = {}) {
  LayerStyle s;
  s.renderer = r;
  s.field = std::move(field);
  if (more) more(s);
  return s;
}

template <typename F>
Symbology::Failure failureOf(F f) {
  try {
    f();
  } catch (const Symbology::Failure& e) {
    return e;
  }
  ADD_FAILURE() << "no failure";
  return Symbology::Failure(toolkit::LocalizedText());
}

bool sameSymbol(const LegendEntry::Symbol& a, const LegendEntry::Symbol& b) {
  return LegendEntry{"", RGB{}, a} == LegendEntry{"", RGB{}, b};
}

std::vector<std::string> labels(const Rendering& r) {
  std::vector<std::string> out;
  for (const auto& e : r.legend) out.push_back(e.label);
  return out;
}

TEST(VectorSymbologyTest, FailuresInBothLanguages) {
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
       "datakit.symbology.unknown_palette.163f3d",
       "There is no palette named “ylgnbu”. Choose one of the listed palettes.",
       "没有名为“ylgnbu”的调色板。请从列出的调色板中选择一个。"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.key);
    const auto f = failureOf([&] { Symbology::render(*data, c.style); });
    EXPECT_EQ(f.message().id(), c.key);
    EXPECT_EQ(f.message().en(), c.en);
    EXPECT_EQ(f.message().zh(), c.zh);
  }
  // Sized points use no palette; classes over ten fail on a nine-colour one.
  auto ten = vectorData({{"v", {"0", "1", "2", "3", "4", "5", "6", "7", "8", "9"}, true}});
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
  EXPECT_NO_THROW(Symbology::render(*ten, styled(Renderer::graduated, "v", [](LayerStyle& s) {
    s.method = LayerStyle::Method::equal;
    s.classes = 10;
    s.palette = "no such";
    s.sizeByClass = true;
  })));
}

TEST(VectorSymbologyTest, SingleAndRasterRenderers) {
  auto data = vectorData({{"v", {"1", "2"}, true}});
  auto r = Symbology::render(*data, LayerStyle());
  ASSERT_EQ(r.legend.size(), 1u);
  EXPECT_EQ(r.legend[0], (LegendEntry{"", RGB{0.6, 0.6, 0.6}, LegendEntry::PointSymbol{3.0}}));
  EXPECT_FALSE(r.featureColors);
  auto lines = vectorData({{"v", {"1"}, true}}, GeometryKind::line);
  r = Symbology::render(*lines, styled(Renderer::single, std::nullopt, [](LayerStyle& s) { s.legendTitle = "Roads"; }));
  EXPECT_EQ(r.legend[0], (LegendEntry{"Roads", RGB{0.6, 0.6, 0.6}, LegendEntry::Line{}}));
  for (auto renderer : {Renderer::classified, Renderer::rgb}) {
    r = Symbology::render(*data, styled(renderer, "v"));
    EXPECT_TRUE(r.legend.empty());
    EXPECT_FALSE(r.featureColors);
  }
}

TEST(VectorSymbologyTest, CategoryOrders) {
  struct Case {
    Column column;
    std::vector<std::string> order;
  };
  const Case cases[] = {
      {{"f", {"10", "9", "2.5", "9"}, true}, {"2.5", "9", "10"}},
      {{"f", {"10", "9", "b", "A"}, false}, {"10", "9", "A", "b"}},
      {{"f", {"(10,20]", "[0,5]", "(5,10]"}, false}, {"[0,5]", "(5,10]", "(10,20]"}},
      {{"f", {"(2.5, 10]", "[0,1]", "(1,2.5]"}, false}, {"[0,1]", "(1,2.5]", "(2.5, 10]"}},
      // One text that is no interval sends them all to collation.
      {{"f", {"(10,20]", "[0,5]", "zz"}, false}, {"(10,20]", "[0,5]", "zz"}},
      {{"f", {"", ""}, false}, {}},
      // Chinese by its reading (bing, jia, yi), after Latin letters, case last.
      {{"f", {"乙", "甲", "丙", "Beta", "alpha", "Alpha"}, false}, {"alpha", "Alpha", "Beta", "丙", "甲", "乙"}},
  };
  for (const auto& c : cases) {
    auto data = vectorData({c.column});
    const auto r = Symbology::render(*data, styled(Renderer::categories, "f"));
    EXPECT_EQ(labels(r), c.order);
    EXPECT_FALSE(r.legendNote);
  }
  // classOf is the legend position; empty texts are missing.
  auto data = vectorData({{"f", {"b", "", "a", "b"}}});
  auto r = Symbology::render(*data, styled(Renderer::categories, "f"));
  EXPECT_EQ(*r.classOf, (std::vector<std::optional<std::int64_t>>{1, std::nullopt, 0, 1}));
  EXPECT_FALSE((*r.featureColors)[1]);
  EXPECT_EQ(r.legend.size(), 2u);
  r = Symbology::render(*data, styled(Renderer::categories, "f", [](LayerStyle& s) { s.noData = RGB{1, 0, 0}; }));
  EXPECT_EQ((*r.featureColors)[1], (RGB{1, 0, 0}));
  EXPECT_EQ(r.legend.back(), (LegendEntry{"NA", RGB{1, 0, 0}, LegendEntry::PointSymbol{3.0}}));
  auto empty = vectorData({{"f", {"", ""}}});
  r = Symbology::render(*empty, styled(Renderer::categories, "f", [](LayerStyle& s) { s.noData = RGB{1, 0, 0}; }));
  EXPECT_EQ(labels(r), (std::vector<std::string>{"NA"}));
}

TEST(VectorSymbologyTest, GraduatedClassesAndLabels) {
  auto data = vectorData({{"v", {"-1", "0", "2", "5", "7", "10", "12", ""}, true}}, GeometryKind::polygon);
  auto manual = [](LayerStyle& s) {
    s.method = LayerStyle::Method::manual;
    s.manualBreaks = {10, 0, 5};
    s.noData = RGB{0, 0, 0};
  };
  auto r = Symbology::render(*data, styled(Renderer::graduated, "v", manual));
  EXPECT_EQ(*r.breaks, (std::vector<double>{0, 5, 10}));
  EXPECT_EQ(labels(r), (std::vector<std::string>{"[0,5]", "(5,10]", "NA"}));
  EXPECT_EQ(*r.classOf, (std::vector<std::optional<std::int64_t>>{std::nullopt, 0, 0, 0, 1, 1, std::nullopt,
                                                                   std::nullopt}));
  const auto two = Symbology::classColors("YlGnBu", 2, false);
  EXPECT_EQ((*r.featureColors)[4], two[1]);
  EXPECT_EQ((*r.featureColors)[0], (RGB{0, 0, 0}));
  EXPECT_TRUE(sameSymbol(r.legend[0].symbol, LegendEntry::Patch{}));
  r = Symbology::render(*data, styled(Renderer::graduated, "v", [&](LayerStyle& s) {
    manual(s);
    s.reverse = true;
  }));
  EXPECT_EQ(r.legend[0].color, two[1]);

  auto halves = vectorData({{"v", {"0", "0.25", "0.5", "1"}, true}});
  auto decimals = [](std::optional<std::int64_t> d) {
    return [d](LayerStyle& s) {
      s.method = LayerStyle::Method::manual;
      s.manualBreaks = {0, 0.5, 1};
      s.decimals = d;
    };
  };
  EXPECT_EQ(labels(Symbology::render(*halves, styled(Renderer::graduated, "v", decimals(1)))),
            (std::vector<std::string>{"[0.0, 0.5]", "(0.5, 1.0]"}));
  EXPECT_EQ(labels(Symbology::render(*halves, styled(Renderer::graduated, "v", decimals(std::nullopt)))),
            (std::vector<std::string>{"[0.0,0.5]", "(0.5,1.0]"}));
  EXPECT_EQ(labels(Symbology::render(*halves, styled(Renderer::graduated, "v", decimals(-3)))),
            (std::vector<std::string>{"[0, 0]", "(0, 1]"}));

  // Points sized by class: evenly from 2 to 9, 5.5 for one class, 0 without.
  auto points = vectorData({{"v", {"1", "2", "3", "4", "5", ""}, true}});
  r = Symbology::render(*points, styled(Renderer::graduated, "v", [](LayerStyle& s) {
    s.method = LayerStyle::Method::equal;
    s.sizeByClass = true;
  }));
  EXPECT_EQ(*r.featureRadius, (std::vector<double>{2, 3.75, 5.5, 7.25, 9, 0}));
  for (std::size_t k = 0; k < 5; ++k) EXPECT_EQ(r.legend[k].color, (RGB{0.6, 0.6, 0.6}));
  EXPECT_TRUE(sameSymbol(r.legend[1].symbol, LegendEntry::PointSymbol{3.75}));
  EXPECT_FALSE((*r.featureColors)[5]);
  r = Symbology::render(*points, styled(Renderer::graduated, "v", [](LayerStyle& s) {
    s.method = LayerStyle::Method::manual;
    s.manualBreaks = {0, 10};
    s.sizeByClass = true;
  }));
  EXPECT_EQ((*r.featureRadius)[0], 5.5);
  auto lines = vectorData({{"v", {"1", "2", "3"}, true}}, GeometryKind::line);
  r = Symbology::render(*lines, styled(Renderer::graduated, "v", [](LayerStyle& s) {
    s.method = LayerStyle::Method::equal;
    s.classes = 3;
    s.sizeByClass = true;
  }));
  EXPECT_FALSE(r.featureRadius);
  EXPECT_TRUE(sameSymbol(r.legend[0].symbol, LegendEntry::Line{}));
}

// The two numbers of a class label such as "[-3.572,-1.348]" or "(0,5]".
std::pair<double, double> labelBounds(const std::string& label) {
  const std::size_t comma = label.find(',');
  double lo = kNaN, hi = kNaN;
  std::from_chars(label.data() + 1, label.data() + comma, lo);
  std::from_chars(label.data() + comma + 1, label.data() + label.size() - 1, hi);
  return {lo, hi};
}

// Every value drawn in a class reads, by the label's numbers, as in that
// class, and neighbouring labels differ.
void expectLabelsTellTheClasses(const Rendering& r, const std::vector<double>& values) {
  const auto texts = labels(r);
  ASSERT_TRUE(r.classOf);
  for (std::size_t k = 1; k < r.breaks->size() - 1; ++k) EXPECT_NE(texts[k - 1], texts[k]);
  for (std::size_t i = 0; i < values.size(); ++i) {
    const auto& c = (*r.classOf)[i];
    if (!c) continue;
    const auto [lo, hi] = labelBounds(texts[static_cast<std::size_t>(*c)]);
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
  auto data = vectorData({{"v", {"-3.5712", "-2.0", "-1.349", "-1.3487", "-1.345", "0.5", "2.0"}, true}});
  const auto r = Symbology::render(*data, styled(Renderer::graduated, "v", [](LayerStyle& s) {
    s.method = LayerStyle::Method::manual;
    s.manualBreaks = {-3.5712, -1.3487, 2.0};
  }));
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

KESTROW_PROPERTY(ClassLabelProperty, EveryValueReadsAsInTheClassItIsDrawnIn, 150,
                 (const std::vector<std::int32_t>& raw, unsigned scale, unsigned classes, unsigned method)) {
  RC_PRE(raw.size() >= 2);
  static constexpr LayerStyle::Method methods[] = {LayerStyle::Method::equal, LayerStyle::Method::quantile,
                                                   LayerStyle::Method::natural, LayerStyle::Method::sd};
  // Values of up to five decimals around several magnitudes, many repeated.
  const double divisor = std::pow(10.0, static_cast<double>(scale % 6));
  std::vector<double> values;
  std::vector<std::string> texts;
  for (std::size_t i = 0; i < raw.size() && i < 300; ++i) {
    values.push_back(static_cast<double>(raw[i] % 2000000) / divisor);
    char buf[64];
    const auto end = std::to_chars(buf, buf + sizeof buf, values.back());
    texts.emplace_back(buf, end.ptr);
  }
  auto data = vectorData({{"v", texts, true}});
  Rendering r;
  try {
    r = Symbology::render(*data, styled(Renderer::graduated, "v", [&](LayerStyle& s) {
      s.method = methods[method % 4];
      s.classes = 2 + static_cast<std::int64_t>(classes % 6);
    }));
  } catch (const Symbology::Failure&) {
    RC_DISCARD("no classes of these values");
  }
  RC_PRE(r.breaks && r.breaks->size() >= 2);
  const auto texts2 = labels(r);
  // Breaks no ten decimals tell apart (quantiles of repeated values differ
  // in their last bit) give classes named by number, with no bounds to read.
  RC_PRE(!texts2.empty() && texts2.front().front() == '[');
  double size = 0;
  for (double b : *r.breaks) size = std::max(size, std::fabs(b));
  for (std::size_t k = 1; k + 1 < r.breaks->size(); ++k) RC_ASSERT(texts2[k - 1] != texts2[k]);
  for (std::size_t i = 0; i < values.size(); ++i) {
    const auto& c = (*r.classOf)[i];
    if (!c) continue;
    const auto [lo, hi] = labelBounds(texts2[static_cast<std::size_t>(*c)]);
    // Only a value within rounding noise of a break may read across it.
    const bool reads = (*c == 0 ? lo <= values[i] : lo < values[i]) && values[i] <= hi;
    const bool noise = std::any_of(r.breaks->begin(), r.breaks->end(),
                                   [&](double b) { return std::fabs(values[i] - b) <= 1e-12 * size; });
    RC_ASSERT(reads || noise);
  }
}

TEST(VectorSymbologyTest, NaturalBreaksStopWhenCancelled) {
  std::vector<std::string> texts;
  for (int i = 0; i < 500; ++i) texts.push_back(std::to_string(i * i % 97));
  auto data = vectorData({{"v", texts, true}});
  const auto style = styled(Renderer::graduated, "v", [](LayerStyle& s) { s.method = LayerStyle::Method::natural; });
  // Breaks computed once are remembered for the process and served without
  // computing, so nothing would be left to stop: none are remembered yet.
  ClassBreaks::resetForTesting();
  EXPECT_THROW(Symbology::render(*data, style, [] { return true; }), toolkit::CancellationError);
  EXPECT_NO_THROW(Symbology::render(*data, style, [] { return false; }));
}

TEST(VectorSymbologyTest, Ramps) {
  auto data = vectorData({{"v", {"0", "2", "5", "10", ""}, true}});
  auto palette = *BrewerPalette::named("YlGnBu");
  auto r = Symbology::render(*data, styled(Renderer::ramp, "v", [](LayerStyle& s) { s.midpoint = 2; }));
  EXPECT_EQ(r.ramp->low, -6);
  EXPECT_EQ(r.ramp->high, 10);
  EXPECT_EQ((*r.featureColors)[1], palette.ramp(0.5));
  EXPECT_FALSE((*r.featureColors)[4]);
  EXPECT_TRUE(r.legend.empty());
  EXPECT_FALSE(r.breaks || r.classOf);
  r = Symbology::render(*data, styled(Renderer::ramp, "v", [](LayerStyle& s) {
    s.domainMax = 5;
    s.noData = RGB{1, 0, 1};
    s.reverse = true;
  }));
  EXPECT_EQ((*r.featureColors)[3], palette.ramp(0));
  EXPECT_EQ((*r.featureColors)[0], palette.ramp(1));
  EXPECT_EQ(labels(r), (std::vector<std::string>{"NA"}));
  r = Symbology::render(*data, styled(Renderer::ramp, "v", [](LayerStyle& s) {
    s.domainMin = 2;
    s.domainMax = 2;
  }));
  EXPECT_EQ((*r.featureColors)[1], palette.ramp(0));
  EXPECT_EQ((*r.featureColors)[2], palette.ramp(1));

  auto huge = vectorData({{"v", {"-1.5e308", "0", "1.5e308"}, true}});
  r = Symbology::render(*huge, styled(Renderer::ramp, "v"));
  EXPECT_EQ((*r.featureColors)[1], palette.ramp(0.5));
  EXPECT_EQ((*r.featureColors)[2], palette.ramp(1));
}

TEST(VectorSymbologyTest, ApplyOrPlainFallsBackToOneColour) {
  auto layer = layerOf(vectorData({{"v", {"1", "2"}, true}}), "Wells");
  layer->setStyle(styled(Renderer::categories, "v"));
  const auto before = layer->revision();
  EXPECT_FALSE(Symbology::applyOrPlain(*layer));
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
  EXPECT_EQ(layer->revision(), start + 3);
  EXPECT_EQ(layer->style().renderer, Renderer::single);
  EXPECT_EQ(layer->style().field, "missing");
  EXPECT_EQ(layer->rendering().legend.size(), 1u);

  // A failed compute changes nothing.
  layer->setStyle(styled(Renderer::ramp, "missing"));
  const auto kept = layer->revision();
  EXPECT_THROW(Symbology::apply(*layer), Symbology::Failure);
  EXPECT_EQ(layer->revision(), kept);
}

std::shared_ptr<Layer> nc(const testing::TempDir& dir) {
  std::filesystem::copy_file(testing::fixture("nc.gpkg"), dir / "nc.gpkg");
  return DataSource::loadVector(dir / "nc.gpkg");
}

TEST(VectorSymbologyTest, NorthCarolinaCounties) {
  testing::TempDir dir;
  auto layer = nc(dir);
  auto r = Symbology::compute(layer->content(), styled(Renderer::categories, "NAME", [](LayerStyle& s) {
             s.palette = "Set2";
           })).rendering;
  ASSERT_EQ(r.legend.size(), 100u);
  const auto set2 = Symbology::classColors("Set2", 8, false);
  for (std::size_t k = 0; k < 100; ++k) EXPECT_EQ(r.legend[k].color, set2[k % 8]);
  EXPECT_EQ(r.legend[0].label, "Alamance");
  ASSERT_TRUE(r.legendNote);
  EXPECT_EQ(r.legendNote->en(), "There are 100 values but only 8 colours, so the colours repeat.");

  // library(sf); x <- st_read("nc.gpkg")$BIR74
  //   b <- quantile(x, seq(0, 1, 0.2)); as.integer(cut(x, b, include.lowest = TRUE)) - 1
  //   e <- seq(min(x), max(x), length.out = 6); as.integer(cut(x, e, include.lowest = TRUE)) - 1
  // No value lies within a rounding of an interior break: the nearest is 1.4
  // births from a quantile break and 60 from an equal one.
  struct Case {
    LayerStyle::Method method;
    std::vector<double> breaks;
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
    for (std::size_t k = 0; k < 6; ++k) EXPECT_NEAR((*r.breaks)[k], c.breaks[k], 1e-9 * c.breaks[k]);
    std::string classes;
    for (const auto& k : *r.classOf) classes += (classes.empty() ? "" : ",") + std::to_string(k.value_or(-1));
    EXPECT_EQ(classes, c.classes);
    EXPECT_EQ(r.legend.size(), 5u);
  }
  EXPECT_EQ(labels(r), (std::vector<std::string>{"[248,4516]", "(4516,8784]", "(8784,13052]", "(13052,17320]",
                                                 "(17320,21588]"}));
  r = Symbology::compute(layer->content(), styled(Renderer::graduated, "BIR74", [&](LayerStyle& s) {
        s.method = LayerStyle::Method::equal;
        s.decimals = 1;
      })).rendering;
  EXPECT_EQ(r.legend[0].label, "[248.0, 4516.0]");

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
  ASSERT_EQ(r.legend.size(), 6u);
  EXPECT_EQ(r.legend.back(), (LegendEntry{"NA", RGB{1, 0, 0}, LegendEntry::PointSymbol{3.0}}));
  int absent = 0;
  for (const auto& k : *r.classOf) absent += !k;
  EXPECT_EQ(absent, 2);

  std::filesystem::copy_file(testing::fixture("meuse_grid.csv"), dir / "meuse_grid.csv");
  auto grid = CSVImport::load(dir / "meuse_grid.csv", "x", "y", CRS::fromUserInput("EPSG:28992"), std::nullopt);
  ASSERT_TRUE(grid->vector()->pointGrid);
  r = Symbology::compute(grid->content(), styled(Renderer::ramp, "dist")).rendering;
  ASSERT_TRUE(r.cellImage);
  EXPECT_EQ(r.cellImage->width(), 78);
  EXPECT_EQ(r.cellImage->height(), 104);
  const auto expected = grid->vector()->pointGrid->image(RGB{0.6, 0.6, 0.6}, r.featureColors);
  EXPECT_EQ(r.cellImage->premultipliedRGBA(), expected->premultipliedRGBA());
  EXPECT_EQ(r.legend.size(), 0u);
  r = Symbology::compute(grid->content(), LayerStyle()).rendering;
  EXPECT_TRUE(sameSymbol(r.legend[0].symbol, LegendEntry::Patch{}));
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
  const auto result = Symbology::compute(layer->content(), LayerStyle());
  EXPECT_FALSE(result.image);
  EXPECT_TRUE(result.rendering.legend.empty());
  const auto before = layer->revision();
  Symbology::install(result, *layer);
  EXPECT_EQ(layer->revision(), before + 2);
  EXPECT_EQ(layer->raster()->image, picture);

  auto grey = std::make_shared<RasterData>();
  grey->gridWidth = 2;
  grey->gridHeight = 1;
  grey->values = {1, 2};
  layer->replaceContent(grey, layer->extent, layer->shownCRS);
  Symbology::install(Symbology::compute(layer->content(), LayerStyle()), *layer);
  EXPECT_TRUE(grey->image);
  EXPECT_EQ(grey->stretch, (std::pair{1.0, 2.0}));
}

// Points whose colours do not show on the white page by themselves get the
// grey outline, unless the style's own outline shows; points that show keep
// the style's outline, white or none.
TEST(VectorSymbologyTest, PalePointsGetAnOutlineThatShows) {
  const auto data = vectorData({{"v", {"0", "1", "2", "3", "4", "5", "6", "7", "8", "9"}, true}});
  const RGB grey = RGB::fromHex("#737373");
  struct Case {
    const char* name;
    LayerStyle style;
    std::optional<RGB> outline;
  };
  const std::vector<Case> cases{
      {"YlGnBu classes under the white outline", styled(Renderer::graduated, "v"), grey},
      {"Greens classes without an outline", styled(Renderer::graduated, "v", [](LayerStyle& s) {
         s.palette = "Greens";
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
  const auto data = vectorData({{"v", {"0", "1", "2", "3", "4", "5", "6", "7", "8", "9"}, true}});
  const RGB grey = RGB::fromHex("#737373");
  const auto cells = [](std::optional<RGB> outline) {
    return [outline](LayerStyle& s) {
      s.cellStroke = outline;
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
         cells(std::nullopt)(s);
         s.palette = "Set1";
         s.classes = 3;
       }), std::nullopt},
      {"one dark colour stays without one", styled(Renderer::single, std::nullopt, cells(std::nullopt)), std::nullopt},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const Rendering r = Symbology::render(*data, c.style);
    EXPECT_EQ(Symbology::shownCellOutline(c.style, r), c.outline);
  }
}

}  // namespace
}  // namespace kestrow::data
