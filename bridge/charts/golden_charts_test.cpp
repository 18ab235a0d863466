// Whole charts compared byte for byte with reviewed SVG files. Run with
// KESTROW_WRITE_GOLDEN=1 to rewrite them, then look at every changed file.
#include <gtest/gtest.h>

#include <pugixml.hpp>

#include <cstdlib>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "charts/drawing.h"
#include "charts/svg_check_testing.h"
#include "charts/svg_renderer.h"

namespace kestrow::charts {
namespace {

using testing::expectSoundSVG;
using toolkit::Language;

void expectGolden(const std::string& name, const std::string& svg) {
  expectSoundSVG(svg);
  const std::string path = std::string(KESTROW_SOURCE_DIR "/bridge/charts/testdata/golden/") + name;
  if (const char* w = std::getenv("KESTROW_WRITE_GOLDEN"); w && std::string(w) == "1") {
    std::ofstream(path, std::ios::binary) << svg;
    return;
  }
  std::ifstream in(path, std::ios::binary);
  ASSERT_TRUE(in) << path;
  std::stringstream ss;
  ss << in.rdbuf();
  EXPECT_EQ(ss.str(), svg) << name;
}

std::vector<std::string> groupOrder(const std::string& svg) {
  pugi::xml_document x;
  x.load_string(svg.c_str());
  std::vector<std::string> ids;
  for (const auto& g : x.child("svg").children("g")) ids.push_back(g.attribute("id").value());
  return ids;
}

TEST(GoldenChartsTest, HistogramWithTitlesChineseCaptionAndAnnotations) {
  ChartSpec s("histogram", ChartSize(120, 90),
              ChartData({Column("zinc", std::vector<double>{113, 150, 198, 210, 250, 320, 406, 553, 640, 832, 1022,
                                                             1839},
                               LocalizedText::pair("Zinc (ppm)", "锌（ppm）"))}),
              {});
  Series series;
  series.x = "zinc";
  s.series.push_back(series);
  s.title = LocalizedText::same("Zinc in the Meuse");
  s.subtitle = LocalizedText::same("Topsoil samples");
  // Short sentences: the chart model cuts long texts down before the renderer sees them.
  s.caption = LocalizedText::same(
      "数据来源：默兹河洪泛区。共一百五十五个采样点。浓度以毫克每千克计。竖线为高值界限。横线为参考频数。"
      "斜线为示意趋势。文字标出最高值。样本按洪泛频率分组。图幅为一百二十毫米宽。"
      "字号为八磅。标题与副标题居中。图例从略。");
  Annotation h(Annotation::Kind::hline);
  h.value = 3;
  h.text = LocalizedText::same("reference");
  Annotation v(Annotation::Kind::vline);
  v.value = 1500;
  v.text = LocalizedText::same("high");
  v.strong = true;
  Annotation a(Annotation::Kind::abline);
  a.slope = 0.002;
  a.intercept = 1;
  Annotation t(Annotation::Kind::text);
  t.x = 1839;
  t.y = 1;
  t.text = LocalizedText::same("maximum");
  t.pos = Annotation::Pos::above;
  s.annotations = std::vector<Annotation>{h, v, a, t};
  const std::string svg = SVGRenderer::render(s, Language::zhHans());
  EXPECT_EQ(Drawing::init(s, Language::zhHans()).captionLines().size(), 3u);
  EXPECT_NE(svg.find("图例从略。"), std::string::npos);
  EXPECT_EQ(groupOrder(svg), (std::vector<std::string>{"axes", "marks", "annotations", "annotation-labels"}));
  expectGolden("histogram.svg", svg);
}

TEST(GoldenChartsTest, BoxPlotWithOutliersOverChineseCategories) {
  std::vector<double> y;
  std::vector<std::optional<std::string>> x;
  const std::vector<std::string> names = {"洪泛一年一次", "洪泛十年一次", "洪泛五十年一次"};
  for (int k = 0; k < 3; ++k) {
    for (int i = 0; i < 12; ++i) {
      y.push_back(100 * (k + 1) + 10 * i);
      x.emplace_back(names[static_cast<std::size_t>(k)]);
    }
    y.push_back(900 + 100 * k);  // an outlier per group
    x.emplace_back(names[static_cast<std::size_t>(k)]);
  }
  ChartSpec s("box", ChartSize(120, 90), ChartData({Column("zinc", y), Column("ffreq", x)}), {});
  Series series;
  series.x = "ffreq";
  series.y = "zinc";
  s.series.push_back(series);
  const std::string svg = SVGRenderer::render(s, Language::zhHans());
  EXPECT_EQ(groupOrder(svg), (std::vector<std::string>{"axes", "marks"}));
  expectGolden("box.svg", svg);
}

TEST(GoldenChartsTest, FrameWithRotatedCategoryLabels) {
  ChartSpec s("scatter", ChartSize(90, 70), ChartData(std::vector<Column>{}), {});
  Drawing d = Drawing::init(s, Language::en());
  std::vector<std::string> cats;
  for (int i = 0; i < 8; ++i) cats.push_back("sampling site " + std::to_string(i + 1));
  const auto f = d.frame(Scale::band(cats), Scale::linear(0, 100), std::nullopt, std::nullopt, "Site", "Zinc", {},
                         std::nullopt);
  d.box(f.frame);
  expectGolden("rotated_labels.svg", d.doc.render(std::nullopt, d.family));
}

TEST(GoldenChartsTest, LegendsRightTopAndBottom) {
  const std::vector<LegendItem> items = {
      {"points", "#1B9E77", LegendItem::Mark::point, false}, {"rings", "#D95F02", LegendItem::Mark::ring, false},
      {"lines", "#7570B3", LegendItem::Mark::line, true},    {"boxes", "#E7298A", LegendItem::Mark::box, false},
      {"Size", "#000000", LegendItem::Mark::heading, false}, {"40", "#737373", LegendItem::Size{8}, false}};
  const ColorBar bar{std::string("Zinc"), 100, 1800,
                     [](double v) { return v < 950 ? std::string("#FEE0D2") : std::string("#DE2D26"); }};
  for (const auto pos : {Legend::Position::right, Legend::Position::top, Legend::Position::bottom}) {
    ChartSpec s("scatter", ChartSize(120, 90), ChartData(std::vector<Column>{}), {});
    s.legend = Legend(pos, LocalizedText::same("Flood frequency"));
    Drawing d = Drawing::init(s, Language::en());
    d.frame(Scale::linear(0, 1), Scale::linear(0, 1), std::nullopt, std::nullopt, std::nullopt, std::nullopt, items,
            bar);
    EXPECT_TRUE(d.laidOutLegend.shown);
    const std::string svg = d.doc.render(std::nullopt, d.family);
    pugi::xml_document x;
    x.load_string(svg.c_str());
    const auto legend = x.child("svg").find_child_by_attribute("g", "id", "legend");
    ASSERT_TRUE(legend);
    int slices = 0;
    for (const auto& r : legend.children("rect")) slices += !r.attribute("stroke");
    EXPECT_EQ(slices, pos == Legend::Position::right ? 32 : 0);
    expectGolden(std::string("legend_") + std::string(text(pos)) + ".svg", svg);
  }
}

}  // namespace
}  // namespace kestrow::charts
