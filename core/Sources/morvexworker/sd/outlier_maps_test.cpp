// The sdo maps through the method descriptor's describe, on small lattices.
#include <gtest/gtest.h>

#include <cmath>
#include <string>
#include <vector>

#include "core/golden_testing.h"
#include "core/json.h"
#include "sd/methods.h"
#include "sd/sd_test_fixture.h"
#include "stats/na.h"

namespace morvex::sd {
namespace {

// cols x rows cells at integer coordinates, row by row.
FieldInput lattice(int cols, int rows, std::vector<std::string> covariates = {"a", "b"}) {
  FieldInput in;
  for (int r = 0; r < rows; ++r) {
    for (int c = 0; c < cols; ++c) {
      in.grid_x.push_back(c);
      in.grid_y.push_back(r);
    }
  }
  in.covariates = std::move(covariates);
  return in;
}

VariableSpec var(const std::string& name, const std::string& group, const std::string& sign, double buffer,
                 const std::string& op = "zsum", double s = 2) {
  VariableSpec v;
  v.name = name;
  v.group = group;
  v.buffer = buffer;
  v.sign = sign;
  v.op = op;
  v.s = s;
  v.min_cells = 10;
  return v;
}

struct Drawn {
  std::string text;
  Json chart;
  std::vector<std::string> logs;
};

Drawn draw(const std::vector<VariableSpec>& vars, const FieldInput& in, const charts::MapOutline* outline = nullptr,
           const std::string& unit = "", std::vector<std::vector<double>> values = {}, bool parse = true,
           bool picked_none = false) {
  if (values.empty()) {
    for (size_t k = 0; k < vars.size(); ++k) {
      std::vector<double> v(in.grid_x.size());
      for (size_t c = 0; c < v.size(); ++c) v[c] = static_cast<double>((c + k) % 4) * (vars[k].sign == "p" ? 1 : -1);
      values.push_back(std::move(v));
    }
  }
  Context ctx = testing::quiet_context(1, 0);
  Drawn d;
  d.text = methods::sdo_method().describe(vars, values, in, outline, unit, picked_none, ctx);
  if (parse && !d.text.empty()) d.chart = Json::parse(d.text);
  for (const auto& entry : ctx.take_logs()) d.logs.push_back(entry.en);
  return d;
}

std::string en(const Json& label) { return label.find("en")->text; }
std::string zh(const Json& label) { return label.find("zh")->text; }
const Json& panel(const Drawn& d, size_t j) { return d.chart.find("panels")->items()[j]; }
std::string title_en(const Drawn& d, size_t j) { return en(*panel(d, j).find("title")); }

// A selection whose top count took in every candidate that ranked kept its
// variables by no pick of the resamples: the maps' own title and caption say
// "kept", as the selection's tables do, in both languages.
TEST(SdoOutlierMaps, TheTitleSaysWhenTheResamplesPickedNoneOut) {
  const std::vector<VariableSpec> vars = {var("a_p_b1", "a", "p", 1)};
  const Drawn picked = draw(vars, lattice(4, 3), nullptr, "", {}, true, false);
  const Drawn none = draw(vars, lattice(4, 3), nullptr, "", {}, true, true);
  EXPECT_EQ(en(*picked.chart.find("title")), "Positive and negative outliers of the selected variables");
  EXPECT_EQ(zh(*picked.chart.find("title")), "入选变量的正异常与负异常");
  EXPECT_EQ(en(*none.chart.find("title")),
            "Positive and negative outliers of the kept variables (the resamples picked none out)");
  EXPECT_EQ(zh(*none.chart.find("title")), "保留变量的正异常与负异常（重抽样未区分出任何一个）");
  EXPECT_EQ(en(*none.chart.find("caption")).rfind("Each kept SDO variable at the grid cells", 0), 0u);
  EXPECT_EQ(zh(*none.chart.find("caption")).rfind("每个保留的 SDO 变量", 0), 0u);
  EXPECT_EQ(en(*picked.chart.find("caption")).rfind("Each selected SDO variable at the grid cells", 0), 0u);
}

TEST(SdoOutlierMaps, NothingToDrawWritesNothing) {
  const Drawn d = draw({}, lattice(3, 2));
  EXPECT_EQ(d.text, "");
  EXPECT_TRUE(d.logs.empty());
}

TEST(SdoOutlierMaps, TileLimitCountsDrawnCells) {
  // 2,500 cells of which an outline keeps 2,000: 500 variables are 1,000,000 tiles.
  const FieldInput in = lattice(50, 50);
  charts::MapOutline outline;
  outline.path = "M0 0L49 0L49 39Z";
  outline.inside.assign(2500, 0);
  for (size_t c = 0; c < 2000; ++c) outline.inside[c] = 1;
  outline.inside_count = 2000;
  std::vector<VariableSpec> vars;
  std::vector<std::vector<double>> values;
  for (int k = 0; k < 501; ++k) {
    vars.push_back(var("a_p_b" + std::to_string(k + 1), "a", "p", k + 1));
    values.emplace_back(2500, 0.0);
  }
  std::vector<VariableSpec> five_hundred(vars.begin(), vars.begin() + 500);
  std::vector<std::vector<double>> v500(values.begin(), values.begin() + 500);
  const Drawn drawn = draw(five_hundred, in, &outline, "", v500, false);
  ASSERT_FALSE(drawn.text.empty());
  size_t panels = 0;
  for (size_t at = drawn.text.find("\"sdo-outlier-map\""); at != std::string::npos;
       at = drawn.text.find("\"sdo-outlier-map\"", at + 1)) {
    ++panels;
  }
  EXPECT_EQ(panels, 500u);
  // Each panel's value column holds the 2,000 drawn cells' zeros.
  std::string zeros = "\"numbers\":[0";
  for (int i = 1; i < 2000; ++i) zeros += ",0";
  zeros += "]";
  EXPECT_NE(drawn.text.find(zeros), std::string::npos);
  EXPECT_TRUE(drawn.logs.empty());

  const Drawn over = draw(vars, in, &outline, "", values);
  EXPECT_EQ(over.text, "");
  ASSERT_EQ(over.logs.size(), 1u);
  EXPECT_EQ(over.logs[0],
            "The maps of the selected variables are left out (more than 1000000 tiles); the variables at the cells "
            "are in the table gridVariables.");
}

TEST(SdoOutlierMaps, GridOfPanelsAndItsKey) {
  const FieldInput in = lattice(4, 3);
  const std::vector<VariableSpec> one = {var("a_p_b1", "a", "p", 1)};
  std::vector<VariableSpec> five;
  for (int k = 1; k <= 5; ++k) five.push_back(var("a_p_b" + std::to_string(k), "a", "p", k));
  // aspect of the 4 x 3 lattice: 2 / 3.
  const double aspect = 2.0 / 3.0;
  struct Case {
    const std::vector<VariableSpec>* vars;
    std::string unit;
    int64_t columns;
    double width;
    double height;
    bool panel_key;
    bool last_panel_key;
  };
  const double w5 = 190.0 / 3;
  const std::vector<Case> cases = {
      {&one, "metres", 1, 95, (95 - 15) * aspect + 11, false, true},
      {&one, "", 1, 95, (95 - 31) * aspect + 22, false, false},
      {&five, "metres", 3, w5, (w5 - 15) * aspect + 11, true, false},
      {&five, "", 3, w5, (w5 - 31) * aspect + 22, false, false},
  };
  for (const Case& c : cases) {
    const Drawn d = draw(*c.vars, in, nullptr, c.unit);
    SCOPED_TRACE(std::to_string(c.vars->size()) + " " + c.unit);
    EXPECT_EQ(d.chart.find("panelColumns")->number, c.columns);
    const auto& panels = d.chart.find("panels")->items();
    for (size_t j = 0; j < panels.size(); ++j) {
      EXPECT_EQ(panels[j].find("size")->find("width")->number, c.width);
      EXPECT_EQ(panels[j].find("size")->find("height")->number, c.height);
      const Json* map = panels[j].find("map");
      EXPECT_EQ(map != nullptr, !c.unit.empty());
      const bool key = map != nullptr && map->find("northArrow") != nullptr;
      EXPECT_EQ(key, c.last_panel_key && j + 1 == panels.size());
    }
    const Json* key = d.chart.find("panelKey");
    EXPECT_EQ(key != nullptr, c.panel_key);
    if (key) {
      EXPECT_EQ(key->dump(), R"({"northArrow":true,"scaleBar":true,"panels":[]})");
    }
  }
}

TEST(SdoOutlierMaps, PanelsPositiveFirstThenCovariateOrderThenRadius) {
  const FieldInput in = lattice(4, 3, {"b", "a"});
  const std::vector<VariableSpec> vars = {var("a_n_b10", "a", "n", 10), var("a_p_b20", "a", "p", 20),
                                          var("b_p_b30", "b", "p", 30), var("a_p_b5", "a", "p", 5),
                                          var("a_p_b5_again", "a", "p", 5)};
  const Drawn d = draw(vars, in);
  std::vector<std::string> titles;
  for (size_t j = 0; j < 5; ++j) titles.push_back(title_en(d, j));
  EXPECT_EQ(titles, (std::vector<std::string>{"b_p_b30 (positive)", "a_p_b5 (positive)", "a_p_b5_again (positive)",
                                              "a_p_b20 (positive)", "a_n_b10 (negative)"}));
  // Values follow their variable into its panel; a negative scale is reversed and ends at 0.
  const Json& negative = panel(d, 4);
  EXPECT_EQ(negative.find("fillScale")->dump(),
            R"({"palette":{"name":"Blues","reverse":true},"title":{"en":"Sum of z","zh":"z 之和"},"max":0})");
  EXPECT_EQ(panel(d, 0).find("fillScale")->dump(),
            R"({"palette":{"name":"Reds"},"title":{"en":"Sum of z","zh":"z 之和"},"min":0})");
  EXPECT_EQ(negative.find("data")->find("columns")->items()[2].find("numbers")->items()[1].number, -1);
  EXPECT_EQ(panel(d, 0).find("data")->find("columns")->items()[2].find("numbers")->items()[1].number, 3);
  // Without covariates the radius alone orders within a sign.
  const Drawn plain = draw(vars, lattice(4, 3, {}));
  EXPECT_EQ(title_en(plain, 0), "a_p_b5 (positive)");
  EXPECT_EQ(title_en(plain, 3), "b_p_b30 (positive)");
}

TEST(SdoOutlierMaps, TitlesFitTheirPanelsAndTheClosingFollows) {
  const FieldInput in = lattice(4, 3);
  struct Case {
    size_t length;
    std::string title_en, title_zh;
  };
  const std::string n36(36, 'v'), n37(37, 'v'), n48(48, 'v');
  const std::vector<Case> cases = {
      {36, n36 + " (positive)", n36 + "（正异常）"},
      {37, n37, n37},
      {48, "positive, b = 2.5", "正异常，b = 2.5"},
  };
  for (const Case& c : cases) {
    const Drawn d = draw({var(std::string(c.length, 'v'), "a", "p", 2.5)}, in);
    EXPECT_EQ(title_en(d, 0), c.title_en);
    EXPECT_EQ(zh(*panel(d, 0).find("title")), c.title_zh);
  }
  const std::string head_en =
      "Each selected SDO variable at the grid cells, generated as at the samples: among the cells within radius b of "
      "a cell, the sum of the z scores above +s (positive outliers, red) or below −s (negative outliers, blue); s = "
      "2. White: no outlier there. Each map has its own scale from 0, for a larger radius holds more cells.";
  const std::string head_zh =
      "每个入选的 SDO 变量在格元上的值，生成方法与样本处相同：在格元半径 b 内的格元中，大于 +s 的 z 之和（正异常，红色）或小于 "
      "−s 的 z 之和（负异常，蓝色）；s = 2。白色：该处没有异常。每幅图的颜色标尺各自从 0 开始，因为半径越大，包含的格元越多。";
  const Drawn fits = draw({var("a_p_b1", "a", "p", 1)}, in);
  EXPECT_EQ(en(*fits.chart.find("caption")), head_en);
  EXPECT_EQ(zh(*fits.chart.find("caption")), head_zh);
  const Drawn bare = draw({var("a_p_b1", "a", "p", 1), var(n37, "a", "n", 2)}, in);
  EXPECT_EQ(en(*bare.chart.find("caption")),
            head_en + " In the titles, _p_ marks a positive outlier variable and _n_ a negative one.");
  EXPECT_EQ(zh(*bare.chart.find("caption")), head_zh + "标题中 _p_ 表示正异常变量，_n_ 表示负异常变量。");
  const Drawn keyed = draw({var("a_p_b1", "a", "p", 1), var(n37, "a", "n", 2), var(n48, "a", "n", 3)}, in);
  EXPECT_EQ(title_en(keyed, 2), "negative, b = 3");
  EXPECT_EQ(en(*keyed.chart.find("caption")), head_en + " Maps: a: a_p_b1; b: " + n37 + "; c: " + n48 + ".");
  EXPECT_EQ(zh(*keyed.chart.find("caption")), head_zh + "各图：a:a_p_b1;b:" + n37 + ";c:" + n48 + "。");
}

TEST(SdoOutlierMaps, TwentySeventhPanelIsNumbered) {
  std::vector<VariableSpec> vars;
  for (int k = 1; k <= 27; ++k) vars.push_back(var(std::string(48, 'v') + std::to_string(k), "a", "p", k));
  const Drawn d = draw(vars, lattice(2, 2));
  const std::string caption = en(*d.chart.find("caption"));
  EXPECT_NE(caption.find("; z: " + std::string(48, 'v') + "26; 27: " + std::string(48, 'v') + "27."),
            std::string::npos);
  EXPECT_EQ(caption.find("aa:"), std::string::npos);
}

TEST(SdoOutlierMaps, LegendAndDescriptionNameTheSharedStatistic) {
  const FieldInput in = lattice(4, 3);
  struct Case {
    std::vector<VariableSpec> vars;
    std::string legend_en, legend_zh, description, threshold;
  };
  const std::string z = "the sum of the z scores above +s (positive outliers, red) or below −s (negative outliers, blue)";
  const std::vector<Case> cases = {
      {{var("a", "a", "p", 1, "count"), var("b", "a", "n", 1, "count")}, "Cells", "格元数",
       "the number of cells with z above +s (positive outliers, red), or minus the number below −s (negative "
       "outliers, blue)",
       "; s = 2"},
      {{var("a", "a", "p", 1, "rawsum", 1.5), var("b", "a", "n", 1, "rawsum", 1.5)}, "Sum of v − mean", "v − 均值之和",
       "the sum of v − mean over the cells with z above +s (positive outliers, red) or below −s (negative outliers, "
       "blue)",
       "; s = 1.5"},
      {{var("a", "a", "p", 1, "zsum"), var("b", "a", "n", 1, "count")}, "Outlier strength", "异常强度", z, "; s = 2"},
      {{var("a", "a", "p", 1, "other", 3), var("b", "a", "n", 1, "other", 2)}, "Sum of z", "z 之和", z, ""},
      {{var("a", "a", "p", 1, "zsum", std::nan("")), var("b", "a", "n", 1, "zsum", std::nan(""))}, "Sum of z",
       "z 之和", z, ""},
  };
  for (const Case& c : cases) {
    const Drawn d = draw(c.vars, in);
    const Json& label = *panel(d, 0).find("data")->find("columns")->items()[2].find("label");
    EXPECT_EQ(en(label), c.legend_en);
    EXPECT_EQ(zh(label), c.legend_zh);
    const std::string caption = en(*d.chart.find("caption"));
    EXPECT_NE(caption.find("a cell, " + c.description + c.threshold + ". White"), std::string::npos) << caption;
    const std::string caption_zh = zh(*d.chart.find("caption"));
    const std::string threshold_zh = c.threshold.empty() ? "" : "；" + c.threshold.substr(2);
    EXPECT_NE(caption_zh.find(threshold_zh + "。白色"), std::string::npos) << caption_zh;
  }
}

TEST(SdoOutlierMaps, OutlineShapesTheSeriesAndTheDataColumns) {
  const FieldInput in = lattice(3, 2);
  const std::vector<VariableSpec> vars = {var("a_p_b1", "a", "p", 1)};
  std::vector<std::vector<double>> values = {{1, NAN, 2, 3, r::na_real(), 4}};
  const Drawn bare = draw(vars, in, nullptr, "", values);
  EXPECT_EQ(bare.chart.find("data")->dump(), R"({"columns":[]})");
  EXPECT_EQ(panel(bare, 0).find("series")->dump(), R"([{"mark":"tile","x":"x","y":"y","fill":"value"}])");
  EXPECT_EQ(panel(bare, 0).find("data")->find("columns")->items()[2].find("numbers")->dump(),
            "[1,null,2,3,null,4]");

  charts::MapOutline path_only;
  path_only.path = "M0 0L2 0L2 1Z";
  path_only.inside = {1, 1, 0, 1, 1, 0};
  path_only.inside_count = 4;
  const Drawn clipped = draw(vars, in, &path_only, "", values);
  EXPECT_EQ(panel(clipped, 0).find("series")->dump(),
            R"([{"mark":"tile","x":"x","y":"y","fill":"value"},{"mark":"polygon","rings":"outline","outline":true}])");
  const auto& columns = clipped.chart.find("data")->find("columns")->items();
  ASSERT_EQ(columns.size(), 1u);
  EXPECT_EQ(columns[0].find("name")->text, "outline");
  EXPECT_EQ(panel(clipped, 0).find("data")->find("columns")->items()[2].find("numbers")->dump(), "[1,null,3,null]");

  charts::MapOutline cells = path_only;
  cells.cell_paths = {"M0 0Z", "M1 0Z", "M2 0Z", "M0 1Z", "M1 1Z", "M2 1Z"};
  const Drawn units = draw(vars, in, &cells, "", values);
  EXPECT_EQ(panel(units, 0).find("series")->dump(),
            R"([{"mark":"polygon","rings":"units","fill":"value"},{"mark":"polygon","rings":"outline","outline":true}])");

  charts::MapOutline none_inside;
  none_inside.path = "M9 9Z";
  none_inside.inside.assign(6, 0);
  const Drawn empty = draw(vars, in, &none_inside, "", values);
  EXPECT_EQ(panel(empty, 0).find("data")->find("columns")->items()[0].find("numbers")->dump(), "[]");
  EXPECT_EQ(panel(empty, 0).find("size")->find("height")->number, (95 - 31) * 0.5 + 22);
}

// Five panels in three columns (a width of 190 / 3 written in 17 digits) with a
// map unit, and a positive and a negative panel clipped by an outline.
TEST(SdoOutlierMaps, Goldens) {
  std::vector<VariableSpec> five;
  for (int k = 1; k <= 5; ++k) five.push_back(var("a_p_b" + std::to_string(k), "a", "p", k));
  const Drawn grid = draw(five, lattice(3, 2), nullptr, "metres");
  EXPECT_NE(grid.text.find("\"width\":63.333333333333336"), std::string::npos);
  EXPECT_TRUE(morvex::testing::matches_golden_file(grid.text, std::string(SD_TESTDATA) + "/goldens/outliermaps_five.json"));
  charts::MapOutline outline;
  outline.path = "M0 0L2 0L2 1Z";
  outline.inside = {1, 1, 1, 0, 1, 1};
  outline.inside_count = 5;
  const Drawn two = draw({var("b_n_b2", "b", "n", 2, "count", 1.5), var("a_p_b1", "a", "p", 1, "count", 1.5)},
                         lattice(3, 2), &outline, "");
  EXPECT_TRUE(morvex::testing::matches_golden_file(two.text, std::string(SD_TESTDATA) + "/goldens/outliermaps_two.json"));
}

}  // namespace
}  // namespace morvex::sd
