// Long names cut consistently across a figure, and the pairs a report lists.
#include <gtest/gtest.h>

#include <algorithm>

#include "charts/chart_spec.h"

namespace kestrow::charts {
namespace {

using Pairs = std::vector<ChartSpec::NamePair>;
const std::string kP1 = "Precipitation_mean_annual_2001";
const std::string kP2 = "Precipitation_mean_annual_2002";

// A bar chart of one category column, titled and labelled with the given texts.
ChartSpec bars(std::vector<std::optional<std::string>> categories, std::optional<LocalizedText> title = std::nullopt) {
  ChartSpec c("bar", ChartSize::single,
              ChartData({Column("variable", Column::Values::Strings(std::move(categories))),
                         Column("q", std::vector<double>{0.5, 0.25})}),
              {Series(Series::Mark::bar, "variable", "q")});
  c.title = std::move(title);
  return c;
}

TEST(NamesCutTest, ShortNamesComeBackUnchangedWithoutACopyOfTheValues) {
  const ChartSpec c = bars({"NDVI", "exactly_twenty_chars"}, LocalizedText("Q of exactly_twenty_chars", "Q 值"));
  const ChartSpec cut = c.withNamesCut();
  EXPECT_EQ(cut, c);
  EXPECT_EQ(cut.data.columns[0].strings(), c.data.columns[0].strings());
  EXPECT_TRUE(ChartSpec::longNames({c}).count("exactly_twenty_chars"));  // collected, never replaced
  const ChartSpec sentence = bars({"the mean of all the rain that fell in a year here"});
  EXPECT_EQ(sentence.withNamesCut(), sentence);
}

// A title that names both precipitation variables, as a chart of a run names its factors.
const LocalizedText kBoth = LocalizedText::same(kP1 + " / " + kP2);

TEST(NamesCutTest, OneDisplayNameInEveryPanelOfAFigure) {
  const ChartSpec first = bars({kP1, kP2}, kBoth);
  const ChartSpec second = bars({kP2, kP1}, kBoth);
  for (const auto& order : {std::vector<ChartSpec>{first, second}, std::vector<ChartSpec>{second, first}}) {
    const auto cut = ChartSpec::withNamesCut(order);
    for (const auto& c : cut) {
      const auto& v = *c.data.columns[0].strings();
      for (const auto& s : v) {
        ASSERT_TRUE(s);
        EXPECT_TRUE(*s == "Precipitation_me_001" || *s == "Precipitation_me_002") << *s;
      }
    }
    EXPECT_EQ((*cut[0].data.columns[0].strings())[0] == "Precipitation_me_001", order[0] == first);
  }
  // The figure form: panels of one specification.
  ChartSpec fig("panels", ChartSize::double_, ChartData(), {});
  fig.panels = std::vector<ChartSpec>{first, second};
  const ChartSpec cutFig = fig.withNamesCut();
  EXPECT_EQ((*cutFig.panels->at(1).data.columns[0].strings())[0], "Precipitation_me_002");
  EXPECT_EQ(cutFig.panels->at(1).title->en(), "Precipitation_me_001 / Precipitation_me_002");
}

// Categories that no text names and whose display names would be numbered
// stay whole, so the drawing can keep the part that tells them apart (an index
// "_001" would hide the year and could contradict it); a category that alone
// has its start takes that start, marked with "…".
TEST(NamesCutTest, NumberedCategoriesStayWholeForTheDrawingsCut) {
  const ChartSpec c = bars({kP1, kP2});
  const ChartSpec cut = c.withNamesCut();
  EXPECT_EQ(*cut.data.columns[0].strings(), *c.data.columns[0].strings());
  EXPECT_TRUE(ChartSpec::namesShortened({c}, "<svg/>", {}).empty());
  const std::string land = "中华人民共和国自然资源部第三次全国国土调查土地利用分类第1类用地";
  const ChartSpec chinese = bars({land, "中华人民共和国自然资源部第三次全国国土调查土地利用分类第2类用地"});
  EXPECT_EQ((*chinese.withNamesCut().data.columns[0].strings())[0], land);
  const ChartSpec alone = bars({kP1, "NDVI"});
  EXPECT_EQ((*alone.withNamesCut().data.columns[0].strings())[0], "Precipitation_mean_\u2026");
}

TEST(NamesCutTest, EveryPlaceTakesTheSameNameAndKeepsItsUnit) {
  const std::string name = "Soil_moisture_in_topsoil";  // 24 characters
  ChartSpec c = bars({name, "NDVI"});
  c.x = Axis(LocalizedText(name + " (m3/m3)", name + "（立方米每立方米）"), Axis::Scale::category);
  c.legend = Legend();
  c.legend->labels = std::map<std::string, LocalizedText>{{name, LocalizedText(name, name)}};
  const ChartSpec cut = c.withNamesCut();
  const std::string display = "Soil_moisture_in_to\u2026";
  EXPECT_EQ((*cut.data.columns[0].strings())[0], display);
  EXPECT_EQ(cut.x->title->en(), display + " (m3/m3)");
  EXPECT_EQ(cut.x->title->zh(), display + "（立方米每立方米）");
  EXPECT_EQ(cut.legend->labels->count(display), 1u);
  EXPECT_EQ(cut.legend->labels->at(display).en(), display);
}

TEST(NamesCutTest, LongerNamesFirstWholeNamesAndChineseTitles) {
  const std::string inner = "Soil_moisture_index_summer";
  const std::string outer = "Soil_moisture_index_summer_mean";
  const auto cut = ChartSpec::withNamesCut({bars({inner, outer}, LocalizedText::same(inner + " / " + outer))});
  const auto& v = *cut[0].data.columns[0].strings();
  // The longer name is replaced first, never broken into a display name and a leftover.
  EXPECT_EQ(v[0], "Soil_moisture_in_001");
  EXPECT_EQ(v[1], "Soil_moisture_in_002");

  const std::string whole = "Mean annual precipitation total";
  const ChartSpec titled = bars({"a"}, LocalizedText(whole, whole));
  EXPECT_EQ(titled.withNamesCut().title->en(), "Mean annual precipi\u2026");
  const ChartSpec comma = bars({"a"}, LocalizedText(whole + ", mm", whole + ", mm"));
  EXPECT_EQ(comma.withNamesCut().title->en(), whole + ", mm");  // no single word of 20 characters

  const ChartSpec chinese = bars({"a"}, LocalizedText("Soil moisture", "土壤" + outer + "的变化"));
  EXPECT_EQ(chinese.withNamesCut().title->zh(), "土壤Soil_moisture_index\u2026的变化");
}

// A name of Chinese letters ending in ASCII ones, and its variants: in the
// Chinese caption the ASCII letters after the Chinese ones read as a name of
// their own ("a_p_b150_n_b250_p_b350"), which the key then listed as a name
// the figure draws.
TEST(NamesCutTest, AChineseCaptionReadsTheChartsNamesWhole) {
  const std::string field = "降水量年平均值降水量年平均值降水量年平均值降水a";
  const std::vector<std::string> drawn = {field, field + "_p_b150_n_b250_p_b350"};
  ChartSpec c = bars({drawn[0], drawn[1]});
  c.caption = LocalizedText("Maps: a: " + drawn[0] + "; b: " + drawn[1], "地图：a：" + drawn[0] + "；b：" + drawn[1]);
  for (const std::string& name : ChartSpec::longNames({c}))
    EXPECT_NE(std::find(drawn.begin(), drawn.end(), name), drawn.end()) << name;
  EXPECT_FALSE(ChartSpec::longNames({c}).contains("a_p_b150_n_b250_p_b350"));
  // A name that stands apart in the text is read still.
  c.caption = LocalizedText("Maps", "地图：" + drawn[1] + "，另见 a_p_b150_n_b250_p_b350");
  EXPECT_TRUE(ChartSpec::longNames({c}).contains("a_p_b150_n_b250_p_b350"));
}

TEST(NamesCutTest, NamesShortenedFromTheDrawing) {
  const std::set<std::string> known = {"Vegetation cover fraction", "abcdef"};
  const ChartSpec plain = bars({"a", "b"});
  EXPECT_TRUE(ChartSpec::namesShortened({plain}, "<svg><text>a</text></svg>", {}).empty());
  struct Case {
    const char* svg;
    Pairs want;
  };
  const Case cases[] = {
      {"<text>Vegetation cov…</text>", {{"Vegetation cov…", "Vegetation cover fraction"}}},
      {"<text>Vegetation…fraction</text><text>Vegetation…fraction</text>",
       {{"Vegetation…fraction", "Vegetation cover fraction"}}},
      {"<text>Mean of Vegetation…fraction</text>", {{"Vegetation…fraction", "Vegetation cover fraction"}}},
      {"<text title=\"Vegetation…fraction\">x</text>", {}},
      {"<text>a &lt; Vegetation…fraction</text>", {}},
      {"<text>abc…def</text>", {}},
      {"<text>…fraction</text>", {}},
      {"no tags Vegetation…", {}},
  };
  for (const auto& c : cases) EXPECT_EQ(ChartSpec::namesShortened({plain}, c.svg, known), c.want) << c.svg;

  // A cut display name drawn cut again resolves to its full name; the full name in `known` never matches directly.
  const Pairs pairs = ChartSpec::namesShortened({bars({kP1, kP2}, kBoth)}, "<text>Precipitation…002</text>", {kP2});
  EXPECT_EQ(pairs, (Pairs{{"Precipitation_me_001", kP1}, {"Precipitation_me_002", kP2}, {"Precipitation…002", kP2}}));
}

}  // namespace
}  // namespace kestrow::charts
