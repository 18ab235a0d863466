// The layer chart: its choices, the chart it builds, the order of its
// categories, its link to the map and the map's colours on its bars.
#include <algorithm>
#include <cmath>
#include <filesystem>
#include <map>
#include <set>
#include <sstream>

#include <gtest/gtest.h>

#include "app/attribute_table.h"
#include "app/chart_page.h"
#include "app/testing_app.h"
#include "charts/display_name.h"
#include "charts/svg_check_testing.h"
#include "charts/svg_ink_testing.h"
#include "charts/unseen_labels_testing.h"
#include "data/csv_import.h"
#include "data/field_codes.h"
#include "data/symbology.h"
#include "project/testing_project.h"
#include "property.h"
#include "toolkit/num.h"
#include "toolkit/number_shown.h"

namespace kestrow::app {
namespace {

using charts::ChartData;
using charts::ChartSpec;
using charts::Column;
using data::Field;
using data::Layer;
using toolkit::Language;

struct FieldValues {
  std::string name;
  std::vector<std::string> texts;  // a text field
  std::optional<std::vector<double>> numbers = std::nullopt;  // or a numeric one
};

std::shared_ptr<data::VectorData> vectorData(const std::vector<FieldValues>& fields) {
  std::size_t n = 0;
  for (const auto& f : fields) n = std::max(n, f.numbers ? f.numbers->size() : f.texts.size());
  std::vector<Field> declared;
  std::vector<std::optional<std::vector<double>>> numeric;
  std::vector<std::vector<std::string>> rows(n);
  for (const auto& f : fields) {
    declared.push_back(Field{f.name, f.numbers ? Field::Kind::real : Field::Kind::string});
    numeric.push_back(f.numbers);
    for (std::size_t r = 0; r < n; ++r) rows[r].push_back(f.numbers ? attributeCellText((*f.numbers)[r]) : f.texts[r]);
  }
  return std::make_shared<data::VectorData>(data::GeometryKind::point, std::move(declared), std::vector<data::Feature>(n),
                                            std::move(rows), std::move(numeric));
}

class ChartPageLayerTest : public ::testing::Test {
 protected:
  void SetUp() override {
    testing::useTestHome(home_.path());
    workspace_ = std::make_unique<Workspace>(document_);
    page_ = ChartPage::make(document_, *workspace_);
  }
  std::shared_ptr<Layer> add(const std::vector<FieldValues>& fields, const std::string& name = "points") {
    auto layer = Layer::make(name, name + ".csv", std::nullopt, "CSV", std::nullopt, vectorData(fields),
                             data::Rect::null());
    document_.add(layer, false);
    return layer;
  }
  // The layer chart selected and drawn.
  void chart(const std::string& kind, std::optional<std::string> x = std::nullopt,
             std::optional<std::string> y = std::nullopt) {
    page_->kind = kind;
    page_->xField = std::move(x);
    page_->yField = std::move(y);
    page_->reload();
    page_->selected = static_cast<std::int64_t>(page_->choices.size()) - 1;
    page_->render();
  }
  std::vector<Node> controls() {
    UI ui{actions_};
    std::vector<Node> bar = page_->bar(ui);
    return std::vector<Node>(bar.begin() + 1, bar.end());
  }
  const Column& column(const std::string& name) const { return *page_->spec->data.column(name); }

  project::testing::TempFolder home_;
  data::MapDocument document_;
  std::unique_ptr<Workspace> workspace_;
  std::shared_ptr<ChartPage> page_;
  UIActions actions_;
};

TEST(ChartPageCategoryOrder, NumbersIntervalsAndDisplayOrder) {
  const double nan = std::nan("");
  const struct {
    FieldValues field;
    std::vector<std::string> order;
  } cases[] = {
      // A blank text is missing: no class.
      {{"f", {"b", "a", "", "b"}}, {"a", "b"}},
      {{"f", {}, std::vector<double>{10, 9, 100}}, {"9", "10", "100"}},
      {{"f", {}, std::vector<double>{1, nan, -2.5, 1}}, {"-2.5", "1"}},
      {{"f", {}, std::vector<double>{0.0, -0.0, 1e20, 0.1, 1e20}}, {"0", "0.1", "1e+20"}},
      {{"f", {"[10,20)", "[0,10)", "(20,30]"}}, {"[0,10)", "[10,20)", "(20,30]"}},
      // Equal lower bounds list by their upper ones, as the legend lists them.
      {{"f", {"(0,1]", "[-1,0)", "[0,0.5]"}}, {"[-1,0)", "[0,0.5]", "(0,1]"}},
      // One text that is no interval label: the display order of texts, in
      // which "(" sorts before "[" and digits by value.
      {{"f", {"[10,20)", "[0,10)", "(20,30]", "NA"}}, {"(20,30]", "[0,10)", "[10,20)", "NA"}},
      // A blank before the bound is no interval label.
      {{"f", {"[ 5,6)", "[1,2)"}}, {"[ 5,6)", "[1,2)"}},
      {{"f", {"Zone 10", "zone 2", "Zone 1"}}, {"Zone 1", "zone 2", "Zone 10"}},
      // Case is ignored: equal texts but for case keep their order.
      {{"f", {"b", "B", "a"}}, {"a", "b", "B"}},
      {{"f", {"", ""}}, {}},
  };
  for (const auto& c : cases) {
    const auto data = vectorData({c.field});
    EXPECT_EQ(ChartPage::categoryOrder(*data, 0), c.order) << ::testing::PrintToString(c.field.texts);
  }
}

// A box of y by a text field with blank cells: the blank rows have no
// class, as in the legend, and stand in no box.
TEST_F(ChartPageLayerTest, ABoxChartLeavesTheBlankRowsInNoBox) {
  add({{"use", {"b", "", "a", ""}}, {"y", {}, std::vector<double>{1, 2, 3, 4}}});
  chart("box", "use", "y");
  ASSERT_TRUE(page_->spec);
  EXPECT_EQ(*column("use").strings(), (Column::Values::Strings{"b", std::nullopt, "a", std::nullopt}));
  EXPECT_EQ(page_->spec->x->order, (std::vector<std::string>{"a", "b"}));
  const std::string tip = page_->tooltip("a").value_or("");
  EXPECT_TRUE(tip.ends_with(toolkit::L("morvex.chartpage.features_on_the_map.d70b82")(Language::en()) + "1")) << tip;
}

TEST_F(ChartPageLayerTest, ABarCountsEachCategoryAndLinksToItsField) {
  const auto layer = add({{"soil", {"b", "a", "", "b"}}});
  chart("bar");
  ASSERT_TRUE(page_->spec);
  EXPECT_EQ(page_->spec->kind, "bar");
  EXPECT_EQ(page_->spec->schema, ChartSpec::schemaID);
  EXPECT_EQ(page_->spec->size, charts::ChartSize::single);
  // The blank text is missing: it stands on the bar of no value, last, as the legend lists it.
  EXPECT_EQ(*column("soil").strings(), (Column::Values::Strings{"a", "b", "NA"}));
  EXPECT_EQ(*column("n").numbers(), (std::vector<double>{1, 2, 1}));
  EXPECT_EQ(page_->spec->x->order, (std::vector<std::string>{"a", "b", "NA"}));
  EXPECT_FALSE(page_->spec->x->title);
  EXPECT_EQ(page_->spec->y->zero, true);
  EXPECT_EQ((*page_->spec->y->title)(Language::en()), "Count");
  EXPECT_EQ(page_->spec->palette->name, "Set2");
  EXPECT_EQ((*page_->spec->title)(Language::zhHans()), "points");
  ASSERT_TRUE(page_->svg);
  ASSERT_TRUE(page_->link);
  EXPECT_EQ(page_->link->layer, layer);
  EXPECT_EQ(page_->link->field, 0u);
  EXPECT_EQ(page_->link->column, "soil");
  EXPECT_EQ(page_->link->categories, (std::vector<std::string>{"a", "b", "NA"}));
  EXPECT_TRUE(page_->page().value("linked", false));

  // Numbers are counted by value; both zeros read "0"; a NaN stands on the
  // bar of no value, last, as the legend lists it.
  page_->layerID = add({{"v", {}, std::vector<double>{-0.0, 2, 0.0, 1e20, std::nan("")}}}, "numbers")->idText();
  chart("bar", "v");
  ASSERT_TRUE(page_->spec && page_->spec->data.column("v"));
  EXPECT_EQ(*column("v").strings(), (Column::Values::Strings{"0", "2", "1e+20", "NA"}));
  EXPECT_EQ(*column("n").numbers(), (std::vector<double>{2, 1, 1, 1}));

  // A field named "n" keeps its categories; the counts go under another name.
  page_->layerID = add({{"n", {"p", "q", "p"}}}, "named n")->idText();
  chart("bar", "n");
  ASSERT_TRUE(page_->spec) << page_->statusText;
  ASSERT_TRUE(page_->svg) << page_->statusText;
  EXPECT_EQ(*column("n").strings(), (Column::Values::Strings{"p", "q"}));
  ASSERT_EQ(page_->spec->series.size(), 1u);
  const std::string counts = page_->spec->series[0].y.value_or("");
  EXPECT_NE(counts, "n");
  EXPECT_EQ(*column(counts).numbers(), (std::vector<double>{2, 1}));
}

// Seven values of 55 characters, with blanks and without: the page draws
// them on its own page size, every text on the page and no two alike.
TEST_F(ChartPageLayerTest, ALongNamedFieldIsDrawnWithItsTextsOnThePage) {
  for (const char blank : {' ', '_'}) {
    std::vector<std::string> values;
    for (int i = 0; i < 7; ++i) {
      std::string v = "A very long category name that goes on and on number " + std::to_string(i);
      std::replace(v.begin(), v.end(), ' ', blank);
      values.push_back(v);
    }
    page_->layerID = add({{"kind", {values[0], values[1], values[2], values[3], values[4], values[5], values[6], values[0]}}},
                         std::string("long") + blank)
                         ->idText();
    for (const Language& language : {Language::en(), Language::zhHans()}) {
      Language::setCurrent(language);
      chart("bar", "kind");
      ASSERT_TRUE(page_->svg) << page_->statusText;
      for (const std::string& problem : charts::testing::readerProblems(*page_->svg, 1)) ADD_FAILURE() << problem;
    }
    Language::setCurrent(Language::en());
  }
}

TEST_F(ChartPageLayerTest, KindsBuildTheirChartsOrNoneWithoutTheirFields) {
  const double nan = std::nan("");
  add({{"t", {"u", "v", "u"}},
       {"w", {}, std::vector<double>{1, 2, nan}},
       {"f", {}, std::vector<double>{1.5, 2, 3}}});
  // Bar and box offer text fields, then numeric ones of whole numbers.
  chart("bar");
  auto items = [&](std::size_t at) { return controls().at(at)["items"].get<std::vector<std::string>>(); };
  EXPECT_EQ(items(3), (std::vector<std::string>{"t", "w"}));
  chart("bar", "w");
  EXPECT_EQ(*column("w").strings(), (Column::Values::Strings{"1", "2", "NA"}));
  EXPECT_EQ(*column("n").numbers(), (std::vector<double>{1, 1, 1})) << "NaN stands on the bar of no value";
  chart("histogram");
  EXPECT_EQ(items(3), (std::vector<std::string>{"w", "f"}));
  EXPECT_EQ(controls().size(), 4u) << "no y pop-up for a histogram";
  EXPECT_EQ(page_->spec->kind, "histogram");
  EXPECT_EQ(page_->xField, "w");

  // A box of a numeric x: x as text, y as numbers, the first other numeric field.
  chart("box", "w");
  ASSERT_TRUE(page_->spec);
  EXPECT_EQ(page_->yField, "f");
  EXPECT_EQ(*column("w").strings(), (Column::Values::Strings{"1", "2", std::nullopt}));
  EXPECT_TRUE(column("f").values.holdsNumbers());
  EXPECT_EQ(page_->spec->x->order, (std::vector<std::string>{"1", "2"}));
  EXPECT_EQ(controls().size(), 6u);
  chart("scatter", "f", "w");
  ASSERT_TRUE(page_->spec);
  EXPECT_EQ(page_->spec->fit->method, charts::FitOptions::Method::lm);
  EXPECT_EQ(page_->spec->fit->r2, true);
  EXPECT_FALSE(page_->spec->fit->observed);
  EXPECT_FALSE(page_->link) << "a scatter has no categories";
  EXPECT_FALSE(page_->mapPalette);
  chart("scatter", "f", "f");
  EXPECT_EQ(page_->yField, "f") << "a y equal to x that exists is kept";
  chart("mosaic", "f");
  EXPECT_EQ(page_->spec->kind, "histogram");

  // Straight to the builder: what no resolution corrects.
  const auto built = [&](const std::string& kind, std::optional<std::string> x, std::optional<std::string> y) {
    page_->kind = kind;
    page_->xField = std::move(x);
    page_->yField = std::move(y);
    return page_->layerSpec().has_value();
  };
  EXPECT_TRUE(built("scatter", "f", "w"));
  EXPECT_FALSE(built("scatter", "f", std::nullopt));
  EXPECT_FALSE(built("box", "t", std::nullopt));
  EXPECT_FALSE(built("box", "t", "missing"));
  EXPECT_FALSE(built("bar", "T", std::nullopt)) << "field names are case-sensitive";
  EXPECT_FALSE(built("bar", std::nullopt, std::nullopt));
  auto raster = Layer::make("dem", "dem.tif", std::nullopt, "GTiff", std::nullopt,
                            std::make_shared<data::RasterData>(), data::Rect::null());
  document_.add(raster, false);
  page_->layerID = raster->idText();
  EXPECT_FALSE(built("bar", "t", std::nullopt));
}

// Every kind on layers that lack what it draws: nothing is drawn and the
// status line says what is missing; a kind with its fields draws without it.
TEST_F(ChartPageLayerTest, AKindWithoutItsFieldsSaysWhatIsMissing) {
  const std::string group = "kestrowbridge.chartpage.a_box_plot_needs_a.b5c2e9";
  const std::string count = "kestrowbridge.chartpage.a_bar_chart_needs_a.7a3f60";
  const std::string number = "kestrowbridge.chartpage.this_chart_needs_a_number.c18d54";
  const std::vector<FieldValues> decimals = {{"f", {}, std::vector<double>{1.5, 2.25, 3}}};
  const std::vector<FieldValues> texts = {{"t", {"u", "v", "u"}}};
  const std::vector<FieldValues> both = {{"t", {"u", "v", "u"}}, {"f", {}, std::vector<double>{1.5, 2.25, 3}}};
  struct Case {
    const char* layer;
    const std::vector<FieldValues>* fields;
    std::string kind;
    std::string key;  // empty: drawn
  };
  const std::vector<Case> cases = {
      {"decimals", &decimals, "histogram", ""}, {"decimals", &decimals, "scatter", ""},
      {"decimals", &decimals, "box", group},    {"decimals", &decimals, "bar", count},
      {"texts", &texts, "histogram", number},   {"texts", &texts, "scatter", number},
      {"texts", &texts, "box", number},         {"texts", &texts, "bar", ""},
      {"both", &both, "histogram", ""},         {"both", &both, "scatter", ""},
      {"both", &both, "box", ""},               {"both", &both, "bar", ""},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(std::string(c.layer) + " " + c.kind);
    for (const auto& l : std::vector(document_.layers())) document_.remove(*l);
    add(*c.fields, c.layer);
    page_->layerID.reset();
    chart(c.kind);
    if (c.key.empty()) {
      EXPECT_TRUE(page_->svg);
      for (const std::string& key : {group, count, number}) {
        EXPECT_NE(page_->statusText, toolkit::L(key, {{"layer", std::string(c.layer)}})(Language::current()));
      }
    } else {
      EXPECT_FALSE(page_->svg);
      EXPECT_EQ(page_->statusText, toolkit::L(c.key, {{"layer", std::string(c.layer)}})(Language::current()));
    }
  }
}

TEST_F(ChartPageLayerTest, ChoicesFollowTheMapAndPopupsShowShortNamesWithTips) {
  const std::string longName = "a_really_long_field_name_here";
  // The map lists the layer added last first.
  const auto second = add({{"only", {}, std::vector<double>{5, 6}}}, "second");
  const auto first = add({{"x", {}, std::vector<double>{1, 2}}, {longName, {}, std::vector<double>{3, 4}}}, "first");
  chart("scatter");
  EXPECT_EQ(page_->layerID, first->idText());
  EXPECT_EQ(page_->xField, "x");
  EXPECT_EQ(page_->yField, longName);
  const std::vector<Node> nodes = controls();
  ASSERT_EQ(nodes.size(), 6u);
  EXPECT_EQ(nodes[0]["items"], (Json{"first", "second"}));
  EXPECT_EQ(nodes[1]["items"], (Json{"Histogram", "Scatter + fit", "Box plot", "Bar (counts)"}));
  EXPECT_EQ(nodes[1]["selected"], 1);
  EXPECT_EQ(nodes[2], (Json{{"k", "label"}, {"text", "x"}, {"style", "body"}}));
  EXPECT_EQ(nodes[5]["selected"], 1);
  EXPECT_EQ(nodes[5]["items"][1], charts::DisplayName::abbreviated(longName));
  EXPECT_EQ(nodes[5]["tips"], (Json{"", longName}));

  // The layer pop-up, with indices outside its captured list ignored.
  const auto fire = [&](const Node& node, double value) {
    actions_.fire(node["action"].get<std::string>(), toolkit::JSONValue(value));
  };
  for (const double outside : {-1.0, 2.0}) fire(nodes[0], outside);
  EXPECT_EQ(page_->layerID, first->idText());
  fire(nodes[0], 1);
  EXPECT_EQ(page_->layerID, second->idText());
  EXPECT_EQ(page_->xField, "only");
  EXPECT_EQ(page_->yField, "only") << "one numeric field is both x and y";
  fire(nodes[1], 9);
  EXPECT_EQ(page_->kind, "scatter");

  // The charted layer leaves the map: the first vector layer takes over.
  document_.remove(*second);
  page_->render();
  EXPECT_EQ(page_->layerID, first->idText());
  EXPECT_EQ(page_->xField, "x");
  EXPECT_TRUE(page_->svg);
  document_.remove(*first);
  page_->render();
  EXPECT_FALSE(page_->layerID);
  EXPECT_EQ(controls().size(), 2u);
  EXPECT_FALSE(page_->svg);
}

TEST_F(ChartPageLayerTest, AChartLinksToTheFirstFieldCoveringHalfItsCategories) {
  // A run chart of four categories, its layer found among the map's fields.
  auto bar = ChartSpec("bar", charts::ChartSize::single,
                       ChartData({Column("c", Column::Values::Strings{"p", "q", "r", "s"}), Column("n", {1.0, 2, 3, 4})}),
                       {charts::Series(charts::Series::Mark::bar, "c", std::string("n"))});
  add({{"one", {"p", "p", "p"}},
       {"outside", {"p", "q", "z"}},
       {"two", {"q", "", "r"}},
       {"later", {"p", "q", "r"}}});
  page_->spec = bar;
  auto link = page_->linkTarget();
  ASSERT_TRUE(link);
  EXPECT_EQ(link->field, 2u);
  EXPECT_EQ(link->categories, (std::vector<std::string>{"p", "q", "r", "s"}));
  bar.x = charts::Axis(std::nullopt, std::nullopt);
  bar.x->order = std::vector<std::string>{"z", "p"};
  page_->spec = bar;
  EXPECT_EQ(page_->linkTarget()->field, 0u) << "the axis order gives the categories";
  bar.kind = "line";
  page_->spec = bar;
  EXPECT_FALSE(page_->linkTarget());
}

TEST_F(ChartPageLayerTest, TheLinkFollowsEveryTextOfAField) {
  auto bar = ChartSpec("bar", charts::ChartSize::single,
                       ChartData({Column("c", Column::Values::Strings{"p", "q", "r"}), Column("n", {1.0, 2, 3})}),
                       {charts::Series(charts::Series::Mark::bar, "c", std::string("n"))});
  // Empty texts are passed over, first ones too; a field leaves the link at
  // the first text outside the categories, wherever it stands.
  const auto layer = add({{"empty", {"", "", "", ""}},
                          {"late", {"p", "q", "q", "z"}},
                          {"leading", {"", "", "q", "r"}}});
  page_->spec = bar;
  ASSERT_TRUE(page_->linkTarget());
  EXPECT_EQ(page_->linkTarget()->field, 2u);
  // New content in the same layer is read afresh.
  layer->replaceContent(vectorData({{"empty", {"p", "q", "", ""}}, {"late", {"z", "", "", ""}}}), layer->extent,
                        std::nullopt);
  ASSERT_TRUE(page_->linkTarget());
  EXPECT_EQ(page_->linkTarget()->field, 0u);
  layer->replaceContent(vectorData({{"empty", {"", "", "", "z"}}}), layer->extent, std::nullopt);
  EXPECT_FALSE(page_->linkTarget());
}

// The page keeps its last search for the linked layer while the map and the
// chart stay; every change of the map's layers, their order, their contents,
// the runs they came from or the chosen layer chart finds the link afresh.
TEST_F(ChartPageLayerTest, TheLinkFollowsEveryChangeOfTheMap) {
  const auto bar = ChartSpec("bar", charts::ChartSize::single,
                             ChartData({Column("c", Column::Values::Strings{"p", "q", "r"}), Column("n", {1.0, 2, 3})}),
                             {charts::Series(charts::Series::Mark::bar, "c", std::string("n"))});
  const auto first = add({{"none", {"x", "y"}}, {"f", {"p", "q"}}}, "first");
  const auto second = add({{"g", {"q", "r"}}}, "second");
  page_->spec = bar;
  const auto linked = [&]() -> std::string {
    const auto link = page_->linkTarget();
    if (!link) return "none";
    const auto& fields = link->layer->vector()->fields();
    return link->layer->name() + "." + fields.at(link->field).name;
  };
  // The map's first layer (drawn last) is asked first.
  const std::string top = document_.layers().front()->name();
  ASSERT_EQ(linked(), top == "first" ? "first.f" : "second.g");
  EXPECT_EQ(linked(), top == "first" ? "first.f" : "second.g") << "asked again";
  document_.move(0, 1);
  EXPECT_EQ(linked(), top == "first" ? "second.g" : "first.f") << "moved";
  document_.remove(*document_.layers().front());
  const std::string left = document_.layers().front()->name();
  EXPECT_EQ(linked(), left + (left == "first" ? ".f" : ".g")) << "removed";
  const auto third = add({{"h", {"r", "p", "q"}}}, "third");
  const auto& layers = document_.layers();
  document_.move(std::find(layers.begin(), layers.end(), third) - layers.begin(), -1);
  ASSERT_EQ(document_.layers().front(), third);
  EXPECT_EQ(linked(), "third.h") << "added on top";
  third->replaceContent(vectorData({{"h", {"z"}}}), third->extent, std::nullopt);
  EXPECT_EQ(linked(), left + (left == "first" ? ".f" : ".g")) << "its content replaced";
  // A chosen layer chart's field is the link, while it is there.
  page_->layerID = third->idText();
  page_->xField = "h";
  EXPECT_EQ(linked(), "third.h") << "chosen";
  page_->xField = "missing";
  EXPECT_EQ(linked(), left + (left == "first" ? ".f" : ".g")) << "chosen without its field";
  (void)first;
  (void)second;
}

TEST_F(ChartPageLayerTest, BarsTakeTheMapColoursOfACategoriesStyle) {
  std::vector<std::string> nine;
  for (int i = 1; i <= 9; ++i) nine.push_back("c" + std::to_string(i));
  const auto layer = add({{"f", nine}});
  const auto styled = [&](std::size_t classes) {
    data::LayerStyle style;
    style.renderer = data::LayerStyle::Renderer::categories;
    style.field = "f";
    style.palette = "Dark2";  // eight colours at most
    style.reverse = true;
    layer->setStyle(style);
    data::Symbology::apply(*layer);
    const auto link = ChartPage::Link{std::vector<std::string>(nine.begin(), nine.begin() + classes), layer, 0, "f"};
    auto spec = ChartSpec("bar", charts::ChartSize::single, ChartData({Column("f", Column::Values::Strings{"c1"})}),
                          {charts::Series(charts::Series::Mark::bar, "f", std::string("n"))});
    return ChartPage::mapPaletteOf(spec, link);
  };
  auto palette = styled(9);
  ASSERT_TRUE(palette);
  EXPECT_EQ(palette->name, "Dark2");
  EXPECT_EQ(palette->levels, nine);
  EXPECT_EQ(palette->cycle, true);
  EXPECT_EQ(palette->reverse, true);
  EXPECT_FALSE(palette->classes);

  // Eight classes fit the scheme.
  const auto eight = Layer::make("eight", "e.csv", std::nullopt, "CSV", std::nullopt,
                                 vectorData({{"f", std::vector<std::string>(nine.begin(), nine.end() - 1)}}),
                                 data::Rect::null());
  data::LayerStyle style;
  style.renderer = data::LayerStyle::Renderer::categories;
  style.field = "f";
  style.palette = "Dark2";
  eight->setStyle(style);
  data::Symbology::apply(*eight);
  const auto spec = ChartSpec("bar", charts::ChartSize::single, ChartData({Column("f", Column::Values::Strings{"c1"})}),
                              {charts::Series(charts::Series::Mark::bar, "f", std::string("n"))});
  palette = ChartPage::mapPaletteOf(spec, ChartPage::Link{{"c1"}, eight, 0, "f"});
  ASSERT_TRUE(palette);
  EXPECT_FALSE(palette->cycle);
  EXPECT_FALSE(palette->reverse);

  // Classes 0 and 2 with nothing in 1; a class past the features.
  data::Rendering rendering = eight->rendering();
  rendering.classOf = std::vector<std::optional<std::int64_t>>(8, 0);
  (*rendering.classOf)[3] = 2;
  eight->setRendering(rendering);
  EXPECT_FALSE(ChartPage::mapPaletteOf(spec, ChartPage::Link{{"c1"}, eight, 0, "f"}));
  (*rendering.classOf)[3] = std::int64_t{1} << 40;
  eight->setRendering(rendering);
  EXPECT_FALSE(ChartPage::mapPaletteOf(spec, ChartPage::Link{{"c1"}, eight, 0, "f"}));
  // Another column, a grouped series or a second series: no palette.
  EXPECT_FALSE(ChartPage::mapPaletteOf(spec, ChartPage::Link{{"c1"}, layer, 0, "g"}));
}

TEST_F(ChartPageLayerTest, ALinkedBarOfTheMapFieldIsDrawnInTheMapColours) {
  const auto layer = add({{"f", {"b", "a", "b"}}});
  data::LayerStyle style;
  style.renderer = data::LayerStyle::Renderer::categories;
  style.field = "f";
  style.palette = "Set1";
  layer->setStyle(style);
  data::Symbology::apply(*layer);
  chart("bar");
  ASSERT_TRUE(page_->mapPalette);
  EXPECT_EQ(page_->mapPalette->levels, (std::vector<std::string>{"a", "b"}));
  EXPECT_EQ(page_->spec->palette, page_->mapPalette);
  EXPECT_EQ(page_->spec->series[0].group, "f");
  EXPECT_EQ(page_->spec->legend->position, charts::Legend::Position::none);
  EXPECT_EQ(page_->statusText, "Click a category to select its features on the map.");
}

TEST_F(ChartPageLayerTest, MeuseFieldsChartAndAClickedSoilBarSelectsItsFeatures) {
  const auto file = home_.path() / "meuse.csv";
  std::filesystem::copy_file(std::filesystem::path(KESTROW_SOURCE_DIR) / "bridge/data/testdata/meuse.csv", file);
  const auto meuse = data::CSVImport::load(file, "x", "y", data::CRS::fromUserInput("EPSG:28992"), std::nullopt);
  document_.add(meuse, false);
  // A landuse bar keeps "NA" as a category of its own.
  chart("bar", "landuse");
  ASSERT_TRUE(page_->spec);
  const auto& landuse = *page_->spec->x->order;
  EXPECT_NE(std::find(landuse.begin(), landuse.end(), "NA"), landuse.end());
  chart("box", "ffreq", "zinc");
  ASSERT_TRUE(page_->spec);
  EXPECT_FALSE(column("ffreq").values.holdsNumbers());
  EXPECT_EQ(page_->spec->x->order, (std::vector<std::string>{"1", "2", "3"}));
  chart("scatter", "dist", "zinc");
  ASSERT_TRUE(page_->spec && page_->spec->fit);
  EXPECT_TRUE(page_->svg) << page_->statusText;

  chart("bar", "soil");
  ASSERT_TRUE(page_->link);
  // Counted from meuse.csv with Python's csv module:
  // [i for i, r in enumerate(csv.DictReader(open('meuse.csv'))) if r['soil'] == '3']
  const std::set<std::int64_t> soil3 = {103, 105, 106, 107, 108, 109, 110, 111, 112, 130, 136, 154};
  std::map<std::string, SVGGeometry::Point> at;
  for (const auto& p : page_->positions()) at[p.category] = p.point;
  ASSERT_EQ(at.size(), 3u);
  const auto click = [&](const std::string& category, bool adding) {
    const auto hit = page_->category({at[category].x, at[category].y - 2}, 4);
    ASSERT_EQ(hit, category);
    page_->select(*hit, adding);
  };
  click("3", false);
  EXPECT_EQ(meuse->selection(), soil3);
  click("2", true);
  EXPECT_EQ(meuse->selection().size(), 12u + 46u);
  click("1", false);
  EXPECT_EQ(meuse->selection().size(), 97u);
  EXPECT_EQ(meuse->selection().count(103), 0u);
}

// A layer of the data on the map, in the Categories style of its field, its
// features without a value in a colour of their own, which the legend lists.
std::shared_ptr<Layer> categoriesLayer(data::MapDocument& document, const std::shared_ptr<data::VectorData>& data,
                                       const std::string& field) {
  const auto layer = Layer::make("land", "land.csv", std::nullopt, "CSV", std::nullopt, data, data::Rect::null());
  document.add(layer, false);
  data::LayerStyle style;
  style.renderer = data::LayerStyle::Renderer::categories;
  style.field = field;
  style.noData = data::RGB::fromHex("#bbbbbb");
  layer->setStyle(style);
  data::Symbology::apply(*layer);
  return layer;
}

// The legend's rows as a reader sees them (in every language alike).
std::vector<std::string> legendNames(const data::Layer& layer, const Language&) {
  std::vector<std::string> out;
  for (const data::LegendEntry& entry : layer.rendering().legend)
    out.push_back(toolkit::numberShown(entry.shownWholeLabel()));
  return out;
}

// The bars of the chart on show in their order, each named as its axis names it.
std::vector<std::string> barNamesOf(const ChartPage& page, const Language& language) {
  std::vector<std::string> out;
  if (!page.spec || !page.spec->x || !page.spec->x->order) return out;
  for (const std::string& c : *page.spec->x->order) {
    std::optional<std::string> label;
    if (const auto& labels = page.spec->x->categoryLabels) {
      if (const auto it = labels->find(c); it != labels->end()) label = it->second(language);
    }
    out.push_back(label.value_or(toolkit::numberShown(c)));
  }
  return out;
}

// The layer chart drawn as "Bar (counts)", in the language given.
void drawBars(ChartPage& page, const Language& language) {
  Language::setCurrent(language);
  page.kind = "bar";
  page.reload();
  page.selected = static_cast<std::int64_t>(page.choices.size()) - 1;
  page.render();
}

// A layer's own bar chart of the categories, in the language given: its
// SVG and the labels its axis shows, by category.
struct LayerBars {
  std::string svg;
  std::map<std::string, std::string> shown;
  // The first line of each category's tip: the name it gives the bar.
  std::map<std::string, std::string> tipped;
  // The bars in their order, each named as the axis names it, and its count.
  std::vector<std::pair<std::string, double>> bars;
  // The classes the layer's Categories legend lists for the field, in order.
  std::vector<std::string> legend;
  std::size_t rows = 0;
  // The missing values' bar's tip's count of features, and the rows a click on it selects.
  std::optional<std::size_t> missingTipCount;
  std::size_t missingSelected = 0;
};
// The field holds each category twice, then `blanks` blank texts and
// `nulls` cells without a value, mixed in among them.
LayerBars layerBarsOf(const std::vector<std::string>& categories, const Language& language, std::size_t blanks = 0,
                      std::size_t nulls = 0) {
  project::testing::TempFolder home;
  testing::useTestHome(home.path());
  data::MapDocument document;
  Workspace workspace(document);
  const std::shared_ptr<ChartPage> page = ChartPage::make(document, workspace);
  std::vector<std::string> texts = categories;
  texts.insert(texts.end(), categories.begin(), categories.end());
  std::vector<bool> isNull(texts.size(), false);
  // At every third row from the start, the blanks, then the nulls.
  for (std::size_t k = 0; k < blanks + nulls; ++k) {
    const std::size_t at = std::min(texts.size(), 3 * k);
    texts.insert(texts.begin() + static_cast<std::ptrdiff_t>(at), std::string());
    isNull.insert(isNull.begin() + static_cast<std::ptrdiff_t>(at), k >= blanks);
  }
  const auto data = vectorData({{"landuse", texts}});
  data->textNulls = {isNull};
  const auto layer = categoriesLayer(document, data, "landuse");
  LayerBars out;
  out.rows = texts.size();
  out.legend = legendNames(*layer, language);
  drawBars(*page, language);
  if (page->svg) out.svg = *page->svg;
  if (page->spec && page->spec->x) {
    const auto named = [&](const std::string& c) {
      if (const auto& labels = page->spec->x->categoryLabels) {
        if (const auto it = labels->find(c); it != labels->end()) return it->second(language);
      }
      return c;
    };
    for (const std::string& c : categories) {
      out.shown[c] = named(c);
      const std::string tip = page->tooltip(c).value_or("");
      out.tipped[c] = tip.substr(0, tip.find('\n'));
    }
    if (blanks + nulls > 0 && page->spec->x->order && !page->spec->x->order->empty()) {
      const std::string missing = page->spec->x->order->back();
      const std::string tip = page->tooltip(missing).value_or("");
      const std::string onMap = toolkit::L("morvex.chartpage.features_on_the_map.d70b82")(language);
      if (const auto at = tip.rfind(onMap); at != std::string::npos)
        out.missingTipCount = std::stoul(tip.substr(at + onMap.size()));
      page->select(missing, false);
      out.missingSelected = layer->selection().size();
    }
    const Column* counts = page->spec->data.column(page->spec->series.at(0).y.value_or(""));
    if (page->spec->x->order && counts && counts->numbers()) {
      const auto& order = *page->spec->x->order;
      for (std::size_t i = 0; i < order.size() && i < counts->numbers()->size(); ++i)
        out.bars.emplace_back(named(order[i]), (*counts->numbers())[i]);
    }
  }
  Language::setCurrent(Language::en());
  return out;
}

// The bars' names in order, and their counts summed.
std::vector<std::string> barNames(const LayerBars& bars) {
  std::vector<std::string> out;
  for (const auto& [name, count] : bars.bars) out.push_back(name);
  return out;
}
double barsCounted(const LayerBars& bars) {
  double sum = 0;
  for (const auto& [name, count] : bars.bars) sum += count;
  return sum;
}

// A reader's layer of 60 rows, 12 of them with a blank land use: the table
// counted them missing and the runs dropped them, while the legend and the
// "Bar (counts)" chart named them a class "(empty)". Every class the legend
// lists is a bar, in the legend's order and named as it names it, the blank
// rows on the bar of no value, last, "NA", and the bars count every row, in
// either language.
TEST(ChartPageLayerSigns, EveryClassTheLegendListsIsABarCountingItsRows) {
  std::vector<std::string> categories;
  for (int i = 0; i < 24; ++i) categories.push_back(std::vector<std::string>{"Forest", "Farm", "Town", "Water"}[i % 4]);
  for (const Language& language : {Language::en(), Language::zhHans()}) {
    SCOPED_TRACE(language.code());
    const LayerBars bars = layerBarsOf(categories, language, 12);
    ASSERT_EQ(bars.rows, 60u);
    EXPECT_EQ(bars.legend, (std::vector<std::string>{"Farm", "Forest", "Town", "Water", "NA"}));
    EXPECT_EQ(barNames(bars), bars.legend);
    EXPECT_EQ(bars.bars.at(4).second, 12);
    EXPECT_EQ(barsCounted(bars), 60);
    EXPECT_EQ(bars.missingTipCount, std::optional<std::size_t>(12));
    EXPECT_EQ(bars.missingSelected, 12u);
  }
}

// A reader's categories "Forest", "Forest " and "Forest\t" and one holding a
// control character drew on the layer's bar chart as they are: the three
// read alike, and the control character was drawn as nothing or a box. The
// axis now shows them as every list of names does, each category still the
// key of its bar.
TEST(ChartPageLayerSigns, TheAxisShowsCategoriesByTheirSigns) {
  const std::vector<std::string> categories = {"Forest", "Forest ", "Forest\t", "a\x01" "b", "林地\n"};
  for (const Language& language : {Language::en(), Language::zhHans()}) {
    SCOPED_TRACE(language.code());
    const LayerBars bars = layerBarsOf(categories, language);
    ASSERT_FALSE(bars.svg.empty());
    EXPECT_EQ(bars.shown, (std::map<std::string, std::string>{{"Forest", "Forest"},
                                                              {"Forest ", "Forest\u2423"},
                                                              {"Forest\t", "Forest\u21E5"},
                                                              {"a\x01" "b", "a\\u0001b"},
                                                              {"林地\n", "林地\\u000A"}}));
    const charts::testing::InkReader reader(bars.svg);
    ASSERT_TRUE(reader.ok()) << reader.message();
    EXPECT_EQ(charts::testing::boxesDrawn(reader), std::vector<std::string>{});
  }
}

// The bar's tip named its category raw ("Forest " and "Forest" alike, a
// control character sent to the host as it is): a tip names a category as
// its axis and the map's legend show it, whole however long, and beside
// missing values a text that reads as their name is quoted there as in the
// legend.
TEST(ChartPageLayerSigns, ATipNamesItsCategoryAsTheLegendShowsIt) {
  const std::string longName(90, 'x');
  for (const Language& language : {Language::en(), Language::zhHans()}) {
    SCOPED_TRACE(language.code());
    const std::vector<std::string> categories = {"Forest", "Forest ", "a\x01" "b", "林地\n", "NA", longName};
    const LayerBars bars = layerBarsOf(categories, language, 1);
    ASSERT_FALSE(bars.svg.empty());
    EXPECT_EQ(bars.tipped, (std::map<std::string, std::string>{{"Forest", "Forest"},
                                                               {"Forest ", "Forest\u2423"},
                                                               {"a\x01" "b", "a\\u0001b"},
                                                               {"林地\n", "林地\\u000A"},
                                                               {"NA", "\u201CNA\u201D"},
                                                               {longName, longName}}));
  }
}

// Categories of blanks, tabs, control characters and Chinese on a layer's
// bar chart, in either language: every character its axis draws is a glyph
// its fonts have, as librsvg draws it.
KESTROW_PROPERTY(ChartPageLayerSignsProperty, EveryCategoryDrawsItsSignsAsGlyphs, 10, ()) {
  const std::vector<std::string> categories = *charts::testing::unseenLabels();
  const Language language = *rc::gen::element(Language::en(), Language::zhHans());
  const auto blanks = *rc::gen::inRange<std::size_t>(0, 6);
  const auto nulls = *rc::gen::inRange<std::size_t>(0, 6);
  RC_LOG() << blanks << " blank and " << nulls << " null cells\n";
  const LayerBars bars = layerBarsOf(categories, language, blanks, nulls);
  RC_ASSERT(!bars.svg.empty());
  const charts::testing::InkReader reader(bars.svg);
  RC_ASSERT(reader.ok());
  const std::vector<std::string> boxes = charts::testing::boxesDrawn(reader);
  for (const std::string& b : boxes) RC_LOG() << b << "\n";
  RC_ASSERT(boxes.empty());
  // Each bar's tip names its category as the axis shows it.
  for (const std::string& c : categories) {
    if (bars.shown.contains(c)) RC_ASSERT(bars.tipped.at(c) == bars.shown.at(c));
  }
  // Every class the legend lists is a bar, named as the legend names it, and
  // the bars count every row, those without a value on a bar of their own.
  RC_ASSERT(barNames(bars) == bars.legend);
  RC_ASSERT(barsCounted(bars) == static_cast<double>(bars.rows));
  // The missing values' tip and selection count the blank and NULL rows, as
  // their bar does.
  if (blanks + nulls > 0) RC_ASSERT(bars.missingTipCount == std::optional<std::size_t>(blanks + nulls));
  RC_ASSERT(bars.missingSelected == blanks + nulls);
}

// One cell of a generated field: a class (by its number), a blank text, or no value.
struct Cell {
  enum class Kind { value, blank, null } kind = Kind::value;
  int value = 0;
};

// A numeric field's classes are whole numbers; a text field's are names, one
// of them written as the legend names missing values.
std::string className(int value, bool numeric) {
  if (numeric) return std::to_string(value * 3 - 4);
  static const std::vector<std::string> names = {"NA", "Zone 10", "Zone 2", "[0,10)", "Forest", "林地", "b", "B"};
  return names[static_cast<std::size_t>(value) % names.size()];
}

// A layer's "Bar (counts)" of a numeric or text field with blanks, NULLs, one
// class or many: every feature stands on exactly one bar. The bars' counts
// sum to the features, the chart's data CSV holds the same bars and counts,
// each bar's tip counts and its click selects exactly its features, and the
// bars are the legend's classes in the legend's order, named as it names
// them.
KESTROW_PROPERTY(ChartPageLayerBarsProperty, EveryFeatureStandsOnExactlyOneBar, 60, ()) {
  const bool numeric = *rc::gen::arbitrary<bool>();
  const int classes = *rc::gen::inRange(1, 9);
  const auto cells = *rc::gen::container<std::vector<Cell>>(rc::gen::build<Cell>(
      rc::gen::set(&Cell::kind, rc::gen::weightedElement<Cell::Kind>(
                                    {{4, Cell::Kind::value}, {1, Cell::Kind::blank}, {1, Cell::Kind::null}})),
      rc::gen::set(&Cell::value, rc::gen::inRange(0, classes))));
  RC_PRE(!cells.empty());
  const Language language = *rc::gen::element(Language::en(), Language::zhHans());
  project::testing::TempFolder home;
  testing::useTestHome(home.path());
  data::MapDocument document;
  Workspace workspace(document);
  const std::shared_ptr<ChartPage> page = ChartPage::make(document, workspace);
  FieldValues field{"f", {}};
  std::vector<bool> isNull;
  if (numeric) field.numbers.emplace();
  for (const Cell& c : cells) {
    const bool value = c.kind == Cell::Kind::value;
    if (numeric) field.numbers->push_back(value ? std::stod(className(c.value, true)) : std::nan(""));
    field.texts.push_back(value ? className(c.value, false) : std::string());
    isNull.push_back(c.kind == Cell::Kind::null);
  }
  const auto data = vectorData({field});
  if (!numeric) data->textNulls = {isNull};
  const auto layer = categoriesLayer(document, data, "f");
  drawBars(*page, language);
  Language::setCurrent(Language::en());
  RC_ASSERT(page->spec && page->spec->x && page->spec->x->order && page->exportData);
  const std::vector<std::string>& order = *page->spec->x->order;
  const Column* counted = page->spec->data.column(page->spec->series.at(0).y.value_or(""));
  RC_ASSERT(counted && counted->numbers() && counted->numbers()->size() == order.size());
  const std::vector<double>& counts = *counted->numbers();

  double sum = 0;
  for (const double c : counts) sum += c;
  RC_ASSERT(sum == static_cast<double>(cells.size()));

  // The data CSV: a header, then one line per bar, its category (quoted
  // where it reads as a missing value) and count.
  std::vector<std::string> lines;
  std::istringstream csv(page->exportData->csv());
  for (std::string line; std::getline(csv, line);) lines.push_back(line);
  RC_ASSERT(lines.size() == order.size() + 1);
  for (std::size_t i = 0; i < order.size(); ++i) {
    std::string category = lines[i + 1].substr(0, lines[i + 1].rfind(','));
    if (category.size() >= 2 && category.front() == '"' && category.back() == '"') category = category.substr(1, category.size() - 2);
    RC_ASSERT(category == order[i]);
    RC_ASSERT(lines[i + 1].substr(lines[i + 1].rfind(',') + 1) == toolkit::Num::short_(counts[i]));
  }

  // Each bar's click selects its features, and no feature is on two bars.
  std::vector<int> bars(cells.size(), 0);
  std::vector<std::string> tipNames;
  const std::string onMap = toolkit::L("morvex.chartpage.features_on_the_map.d70b82")(Language::en());
  for (std::size_t i = 0; i < order.size(); ++i) {
    page->select(order[i], false);
    const std::set<std::int64_t> selected = layer->selection();
    RC_ASSERT(static_cast<double>(selected.size()) == counts[i]);
    for (const std::int64_t row : selected) ++bars[static_cast<std::size_t>(row)];
    const std::string tip = page->tooltip(order[i]).value_or("");
    RC_ASSERT(tip.ends_with("\n" + onMap + toolkit::Num::short_(counts[i])));
    tipNames.push_back(tip.substr(0, tip.find('\n')));
  }
  RC_ASSERT(std::all_of(bars.begin(), bars.end(), [](int n) { return n == 1; }));

  // The legend's classes, in its order and by its names.
  const std::vector<std::string> names = barNamesOf(*page, language), legend = legendNames(*layer, language),
                                 tips = std::move(tipNames);
  RC_ASSERT(names == legend);
  // Distinct classes are named apart, wherever they are named.
  for (const std::vector<std::string>* shown : {&names, &legend, &tips})
    RC_ASSERT(std::set<std::string>(shown->begin(), shown->end()).size() == shown->size());
}

// The legend listed a field's classes by one rule and the bar chart by a
// copy of it that had drifted: ranges written "-30 to -15" listed by their
// texts, intervals of one lower bound in their first appearance. Both list
// the classes alike, the features without a value last.
TEST(ChartPageLayerBars, TheBarsListTheClassesAsTheLegendDoes) {
  const double nan = std::nan("");
  const FieldValues cases[] = {
      {"f", {"-15 to 0", "-30 to -15", "0 to 15", "", "-30 to -15"}},
      {"f", {"(0,1]", "[-1,0)", "[0,0.5]", "(0,1]"}},
      {"f", {"Zone 10", "zone 2", "", "Zone 1"}},
      {"f", {}, std::vector<double>{10, 9, nan, 100, -0.0, 0.0}},
      {"f", {"NA", "b", "NA"}},
  };
  for (const FieldValues& field : cases) {
    SCOPED_TRACE(::testing::PrintToString(field.texts));
    project::testing::TempFolder home;
    testing::useTestHome(home.path());
    data::MapDocument document;
    Workspace workspace(document);
    const std::shared_ptr<ChartPage> page = ChartPage::make(document, workspace);
    const auto layer = categoriesLayer(document, vectorData({field}), "f");
    drawBars(*page, Language::en());
    ASSERT_TRUE(page->spec && page->spec->x && page->spec->x->order);
    EXPECT_EQ(barNamesOf(*page, Language::en()), legendNames(*layer, Language::en()));
  }
}

// A real class "NA" beside NULL cells (a case the property shrank to)
// drew two bars "NA" and listed two legend rows "NA". The
// class is named quoted, apart from the features without a value.
TEST(ChartPageLayerBars, ARealClassNamedNAIsToldApartFromTheMissingValues) {
  for (const Language& language : {Language::en(), Language::zhHans()}) {
    SCOPED_TRACE(language.code());
    project::testing::TempFolder home;
    testing::useTestHome(home.path());
    data::MapDocument document;
    Workspace workspace(document);
    const std::shared_ptr<ChartPage> page = ChartPage::make(document, workspace);
    const auto data = vectorData({{"f", {"NA", "b", "", "NA"}}});
    data->textNulls = {{false, false, true, false}};
    const auto layer = categoriesLayer(document, data, "f");
    drawBars(*page, language);
    const std::vector<std::string> bars = barNamesOf(*page, language), legend = legendNames(*layer, language);
    EXPECT_EQ(bars, (std::vector<std::string>{"b", "\u201CNA\u201D", "NA"}));
    EXPECT_EQ(legend, bars);
  }
  Language::setCurrent(Language::en());
}

// The texts drawn on a layer's bar chart of the field `chosen` of a layer
// whose numeric fields have those names, in the language given.
std::vector<std::string> barChartTexts(const std::vector<std::string>& names, const std::string& chosen,
                                       const Language& language) {
  project::testing::TempFolder home;
  testing::useTestHome(home.path());
  data::MapDocument document;
  Workspace workspace(document);
  const std::shared_ptr<ChartPage> page = ChartPage::make(document, workspace);
  std::vector<FieldValues> fields;
  for (const std::string& n : names) fields.push_back({n, {}, std::vector<double>{1, 2, 1, 3}});
  categoriesLayer(document, vectorData(fields), names.front());
  page->xField = chosen;
  drawBars(*page, language);
  Language::setCurrent(Language::en());
  std::vector<std::string> drawn;
  if (!page->svg) return drawn;
  const charts::testing::InkReader reader(*page->svg);
  if (!reader.ok()) return drawn;
  for (const auto& t : charts::testing::drawnTexts(reader)) drawn.push_back(t.text);
  return drawn;
}

// Each chart shortened the names it held among themselves: of two fields
// starting "number_of_households_", the one charted was "number_of_household…"
// on its axis where the forms number it "number_of_househ_001".
TEST(ChartPageLayerNames, AChartNamesItsFieldAsTheFormsDo) {
  const std::vector<std::vector<std::string>> cases = {
      {"number_of_households_in_tract", "number_of_households_owning_a_car", "value"},
      {"number_of_households_", "number_of_households_a"},
  };
  for (const auto& names : cases) {
    const std::map<std::string, std::string> codes = data::fieldCodes(names);
    for (const std::string& name : names) {
      SCOPED_TRACE(name);
      const std::vector<std::string> drawn = barChartTexts(names, name, Language::en());
      EXPECT_NE(std::find(drawn.begin(), drawn.end(), data::fieldCode(codes, name)), drawn.end())
          << ::testing::PrintToString(drawn);
    }
  }
}

// A layer's fields of generated names, long and short, many sharing their
// first characters: the layer's bar chart of any of them titles its axis with
// the name the forms and the field pop-up give that field, decided over all
// the layer's fields, and no two fields are given one name.
KESTROW_PROPERTY(ChartPageLayerNamesProperty, AChartNamesEachFieldAsTheFormsDo, 20, ()) {
  static const std::vector<std::string> stems = {"number_of_households_", "number_of_house", "pop_density_", "zone"};
  static const std::vector<std::string> pieces = {"a", "in_tract", "_", "owning_a_car", "\u964D\u6C34", "1", "b"};
  const auto name = rc::gen::apply(
      [](std::size_t stem, const std::vector<std::size_t>& tail) {
        std::string out = stems[stem];
        for (const std::size_t p : tail) out += pieces[p];
        return out;
      },
      rc::gen::inRange<std::size_t>(0, stems.size()),
      rc::gen::container<std::vector<std::size_t>>(rc::gen::inRange<std::size_t>(0, pieces.size())));
  const auto drawnNames = *rc::gen::container<std::set<std::string>>(name);
  RC_PRE(!drawnNames.empty());
  const std::vector<std::string> names(drawnNames.begin(), drawnNames.end());
  const std::string& chosen = names[*rc::gen::inRange<std::size_t>(0, names.size())];
  const Language language = *rc::gen::element(Language::en(), Language::zhHans());

  const std::map<std::string, std::string> codes = data::fieldCodes(names);
  std::set<std::string> given;
  for (const std::string& n : names) RC_ASSERT(given.insert(data::fieldCode(codes, n)).second);
  const std::string& code = data::fieldCode(codes, chosen);
  RC_LOG() << chosen << " as " << code << "\n";
  const std::vector<std::string> drawn = barChartTexts(names, chosen, language);
  RC_ASSERT(std::find(drawn.begin(), drawn.end(), code) != drawn.end());
  // No other field's name is drawn.
  for (const std::string& n : names)
    if (n != chosen) RC_ASSERT(std::find(drawn.begin(), drawn.end(), data::fieldCode(codes, n)) == drawn.end());
}

TEST(ChartPageTablesUnequal, EachTableGivesExactlyItsRowCount) {
  // Table "a" has 2 rows (its first column) with a short text and a long
  // numeric column; table "b" has 1 row.
  const ChartData a({Column("k", Column::Values::Strings{"x", "y"}), Column("t", Column::Values::Strings{"only"}),
                     Column("p", {1.0, 2, 3})});
  const ChartData b({Column("k", Column::Values::Strings{"z"})});
  const ChartData out = ChartPage::stacked({{"a", a}, {"b", b}});
  ASSERT_EQ(out.columns.size(), 4u);
  EXPECT_EQ(*out.columns[0].strings(), (Column::Values::Strings{"a", "a", "b"}));
  EXPECT_EQ(*out.columns[2].strings(), (Column::Values::Strings{"only", std::nullopt, std::nullopt}));
  const auto& p = *out.columns[3].numbers();
  ASSERT_EQ(p.size(), 3u);
  EXPECT_EQ(p[0], 1);
  EXPECT_EQ(p[1], 2);
  EXPECT_TRUE(std::isnan(p[2]));
}

}  // namespace
}  // namespace kestrow::app
