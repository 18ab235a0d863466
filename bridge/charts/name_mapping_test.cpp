// The walk over a chart's names, and long names cut across the charts of a figure.
#include <gtest/gtest.h>

#include "charts/chart_spec.h"

namespace kestrow::charts {
namespace {

using Log = std::vector<std::string>;
LocalizedText same(const std::string& t) { return LocalizedText::same(t); }
// The map sorts its keys, so the order of the pairs given here is lost; of two pairs with one key,
// `emplace` keeps the earlier.
std::map<std::string, LocalizedText> labels(std::initializer_list<std::pair<const char*, const char*>> l) {
  std::map<std::string, LocalizedText> m;
  for (const auto& [k, v] : l) m.emplace(k, same(v));
  return m;
}
Axis titled(const char* t) { return Axis(same(t), std::nullopt); }

// Gives the walked fields texts that differ from one another, so that an entry in the log tells
// which field it came from. A field newly added to the walk needs a text here and a place in the
// expected log.
ChartSpec everyWalkedField() {
  Series s1;
  s1.label = same("s1");
  s1.palette = PaletteRef("Set2");
  s1.palette->levels = std::vector<std::string>{"sp1"};
  s1.fill = "Long_unlabelled_fill_column";
  Series s2;
  s2.label = same("s2");
  // Each column takes its own way through the column rule: "g" is listed by the test and has a gap
  // among its values, "labelled" brings its label, the 27-character one qualifies through the fill
  // of `s1`, and "short_fill" is neither listed, labelled nor long, so it stays out of the log.
  ChartSpec c("scatter", ChartSize::single,
              ChartData({Column("g", Column::Values::Strings{"v1", std::nullopt, "v2"}),
                         Column("labelled", std::vector<double>{1, 2, 3}, same("cl")),
                         Column("Long_unlabelled_fill_column", std::vector<double>{1, 2, 3}),
                         Column("short_fill", std::vector<double>{1, 2, 3})}),
              {s1, s2});
  c.title = same("title");
  c.subtitle = same("subtitle");
  c.caption = same("caption");
  c.x = titled("xt");
  c.x->order = std::vector<std::string>{"xo1", "xo2"};
  c.x->labels = std::vector<std::string>{"xl1"};
  // Given as xk2, xk1 but walked as xk1, xk2, the order of the map's keys.
  c.x->categoryLabels = labels({{"xk2", "xv2"}, {"xk1", "xv1"}});
  c.y = titled("yt");
  c.palette = PaletteRef("Blues");
  c.palette->levels = std::vector<std::string>{"pl1"};
  c.legend = Legend(std::nullopt, same("lt"));
  c.legend->labels = labels({{"lk", "lv"}});
  c.legend->sections = std::vector<LegendSection>{
      LegendSection(same("st"), {LegendSection::Item(same("it1")), LegendSection::Item(same("it2"))})};
  c.heatmap = HeatmapOptions();
  c.heatmap->legendTitle = same("ht");
  c.fillScale = FillScale(PaletteRef("RdBu"));
  c.fillScale->title = same("ft");
  c.fillScale->palette->levels = std::vector<std::string>{"fp1"};
  c.sizeScale = SizeScale();
  c.sizeScale->title = same("zt");
  c.facet = FacetOptions("g");
  c.facet->order = std::vector<std::string>{"fo1"};
  c.facet->labels = labels({{"fk", "fv"}});
  c.facet->panels = std::map<std::string, FacetPanel>{{"pa", FacetPanel(titled("pax"), titled("pay"))}};
  Annotation a(Annotation::Kind::text);
  a.text = same("at1");
  a.panel = "ap1";
  c.annotations = std::vector<Annotation>{a};
  c.panelKey = PanelKey(same("kt"), std::nullopt, std::nullopt, std::nullopt);
  ChartSpec nested("scatter", ChartSize::single, ChartData(), {});
  nested.title = same("nested");
  c.panels = std::vector<ChartSpec>{nested};
  return c;
}

TEST(NameMappingTest, TheWalkCallsInTheFixedOrder) {
  ChartSpec c = everyWalkedField();
  const ChartSpec before = c;
  Log log;
  c.mapNames(
      [&](const LocalizedText& t) {
        log.push_back("T:" + t.en());
        return t;
      },
      [&](const std::string& v) {
        log.push_back("C:" + v);
        return v;
      },
      {"g"});
  // In a label map the key goes before its text (C:xk1, T:xv1), but a facet panel's axes go before
  // its key (T:pax, T:pay, C:pa). A column's name or label goes before its values, and nested
  // panels come after all of the outer chart's columns.
  const Log expected = {"T:title", "T:subtitle", "T:caption", "T:xt", "C:xo1", "C:xo2", "C:xl1", "C:xk1", "T:xv1",
                        "C:xk2",   "T:xv2",      "T:yt",      "C:pl1", "T:lt", "C:lk",  "T:lv",  "T:st",  "T:it1",
                        "T:it2",   "T:s1",       "C:sp1",     "T:s2",  "T:ht", "T:ft",  "C:fp1", "T:zt",  "C:fo1",
                        "C:fk",    "T:fv",       "T:pax",     "T:pay", "C:pa", "T:at1", "C:ap1", "T:kt",  "T:g",
                        "C:v1",    "C:v2",       "T:cl",      "T:Long_unlabelled_fill_column", "T:nested"};
  EXPECT_EQ(log, expected);
  EXPECT_EQ(c, before);  // identity transforms change nothing; no label equal to a name is added
  EXPECT_FALSE(c.data.columns[0].label);
  EXPECT_EQ(c.data.columns[0].strings(), before.data.columns[0].strings());  // the values were not copied
}

TEST(NameMappingTest, AbsentFieldsAreNeverVisited) {
  ChartSpec c("scatter", ChartSize::single, ChartData({Column("twenty_characters_ab", std::vector<double>{1})}),
              {Series()});
  // The fill refers to the column, so its length alone, exactly at the limit, keeps it from being
  // offered as a label.
  c.series[0].fill = "twenty_characters_ab";
  c.legend = Legend();
  c.legend->labels = std::map<std::string, LocalizedText>{};
  int calls = 0;
  c.mapNames([&](const LocalizedText& t) { return ++calls, t; }, [&](const std::string& v) { return ++calls, v; }, {});
  EXPECT_EQ(calls, 0);  // a 20-character name is never a label candidate
  // An empty map that is present is rebuilt as an empty map, not dropped.
  EXPECT_TRUE(c.legend->labels && c.legend->labels->empty());
}

// Both keys become "k". The walk meets "a" before "b" whatever order they were given in, and
// `emplace` refuses the second arrival, so the text of "a" stays.
TEST(NameMappingTest, CollidingKeysKeepTheFirst) {
  ChartSpec c("bar", ChartSize::single, ChartData(), {});
  c.x = Axis();
  c.x->categoryLabels = labels({{"b", "second"}, {"a", "first"}});
  c.mapNames([](const LocalizedText& t) { return t; }, [](const std::string&) { return std::string("k"); }, {});
  ASSERT_EQ(c.x->categoryLabels->size(), 1u);
  EXPECT_EQ(c.x->categoryLabels->at("k").en(), "first");
}

TEST(NameMappingTest, TheColumnRule) {
  const std::string twentyOne = "Long_name_of_21_chars";
  ASSERT_EQ(twentyOne.size(), 21u);
  ChartSpec nested("scatter", ChartSize::single, ChartData(), {Series()});
  // Only this panel refers to the long column, while the outer chart holds its data, so the label
  // below depends on `referenced` descending into panels.
  nested.series[0].size = twentyOne;
  ChartSpec c("scatter", ChartSize::single,
              ChartData({Column(twentyOne, std::vector<double>{1}),
                         Column("Name_of_twenty_chars", std::vector<double>{1}),
                         Column("cat", Column::Values::Strings{"x", std::nullopt}),
                         Column("nums", std::vector<double>{1, 2}, same("old label"))}),
              {Series()});
  // This column is referenced but not listed, so one character more in its name would earn it a
  // label.
  c.series[0].fill = "Name_of_twenty_chars";
  c.panels = std::vector<ChartSpec>{nested};
  EXPECT_TRUE(c.referenced(twentyOne));  // only the nested panel names it
  EXPECT_FALSE(c.referenced("cat"));
  Log categories;
  // The brackets make each result differ from the plain name; a column whose transformed name came
  // back equal would get no label.
  c.mapNames([](const LocalizedText& t) { return LocalizedText::same("[" + t.en() + "]"); },
             [&](const std::string& v) {
               categories.push_back(v);
               return v + "!";
             },
             {"cat", "nums"});
  EXPECT_EQ(c.data.columns[0].label->en(), "[" + twentyOne + "]");
  EXPECT_FALSE(c.data.columns[1].label);  // 20 characters never qualify
  EXPECT_EQ(c.data.columns[2].label->en(), "[cat]");
  // The first changed value causes the whole list to be copied, so the gap keeps its place beside
  // the rewritten "x!".
  EXPECT_EQ(*c.data.columns[2].strings(), (Column::Values::Strings{"x!", std::nullopt}));
  EXPECT_EQ(categories, (Log{"x"}));  // the missing entry is never passed
  // A label already there is transformed itself, and the column's name is not consulted. Being
  // listed changes nothing in the numbers, since only string values are rewritten.
  EXPECT_EQ(c.data.columns[3].label->en(), "[old label]");
  EXPECT_EQ(*c.data.columns[3].numbers(), (std::vector<double>{1, 2}));
  // The walk writes labels and values but leaves `name` alone, because series refer to columns by
  // it.
  for (const auto& col : c.data.columns) EXPECT_TRUE(col.name == twentyOne || col.name.size() != 21);
}

}  // namespace
}  // namespace kestrow::charts
