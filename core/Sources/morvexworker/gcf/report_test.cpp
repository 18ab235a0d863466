// The GCF report documents. The goldens in testdata/report_goldens are compact
// JSON texts checked by hand against the member lists of each chart; each
// test names the case its golden shows.
#include <gtest/gtest.h>

#include <cmath>
#include <cstdio>
#include <fstream>
#include <limits>
#include <sstream>
#include <string>
#include <vector>

#include "gcf/arith.h"
#include "gcf/meuse_cv_fixture.h"
#include "gcf/report_blocks.h"
#include "gcf/report_catalog_table.h"
#include "gcf/report_cv.h"
#include "gcf/report_observed_predicted.h"
#include "gcf/report_search_range.h"
#include "stats/na.h"

namespace morvex::gcf {
namespace {

const double kNaN = std::numeric_limits<double>::quiet_NaN();
const double kInf = std::numeric_limits<double>::infinity();

std::string golden(const std::string& name) {
  std::ifstream in(KESTROW_SOURCE_DIR "/core/Sources/morvexworker/gcf/testdata/report_goldens/" + name + ".json",
                   std::ios::binary);
  std::stringstream s;
  s << in.rdbuf();
  return s.str();
}

const Json& member(const Json& j, const char* key) {
  const Json* m = j.find(key);
  static const Json null;
  return m != nullptr ? *m : null;
}

std::vector<std::string> keys(const Json& j) {
  std::vector<std::string> out;
  for (const auto& m : j.members()) out.push_back(m.first);
  return out;
}

using S = std::vector<std::string>;

// Three variables: elev_P_a (p, r 0.5), dist_D_b (n, r -0.3), om_P_c (no
// sign, r and tau missing), buffers 100, 200, 300.
SelectedCatalog three() {
  SelectedCatalog s;
  s.entries = {SelectedVariable{"elev_P_a", "elev", "P", "", "", "p", 100, 0.25, 0.5},
               SelectedVariable{"dist_D_b", "dist", "D", "", "", "n", 200, 0.75, -0.3},
               SelectedVariable{"om_P_c", "om", "P", "", "", "", 300, kNaN, kNaN}};
  s.buffers = {100, 200, 300};
  s.covariates = {"elev", "dist", "om"};
  return s;
}

const ReportLabels kSda{"SDA", "sda", "X + SDA", true};
const ReportLabels kGcf{"GCF", "gcf", "GCF", false};

CVPartition part(const char* name, double base, double base_sd, double model, double model_sd, double imp) {
  CVPartition p;
  p.partition = name;
  p.r2_base = base;
  p.r2_base_sd = base_sd;
  p.r2_model = model;
  p.r2_model_sd = model_sd;
  p.r2_imp = imp;
  return p;
}

TEST(GcfReportBlocks, AxisScale) {
  struct Case {
    std::vector<double> values;
    const char* want;
  };
  const Case cases[] = {
      {{}, R"j({"title":"b","breaks":[],"min":-0.10000000000000001,"max":1.1000000000000001})j"},
      // Padding the larger of 0.1 |hi| and 1.
      {{5}, R"j({"title":"b","breaks":[5],"min":4,"max":6})j"},
      {{20}, R"j({"title":"b","breaks":[20],"min":18,"max":22})j"},
      // Step 0.08: 0.05 lies too close to 0.
      {{0, 0.05, 0.1, 1}, R"j({"title":"b","breaks":[0,0.10000000000000001,1],"min":-0.10000000000000001,"max":1.1000000000000001})j"},
      // A comparison with NaN makes no break.
      {{0, kNaN, 1}, R"j({"title":"b","breaks":[0,1],"min":-0.10000000000000001,"max":1.1000000000000001})j"},
      {{kNaN, 1}, R"j({"title":"b","breaks":[null],"min":null,"max":2})j"},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(axis_scale("b", c.values).dump(), c.want);
  }
}

TEST(GcfReportBlocks, R2ChangeNote) {
  struct Case {
    CVPartition p;
    const char* long_form;
    const char* short_form;
  };
  const char* undefined = R"j({"en":"R² undefined: a fold's y is constant","zh":"R² 无定义：某折测试 y 无变化"})j";
  const Case cases[] = {
      {part("spatial", 0.5, kNaN, 0.6, kNaN, 20),
       R"j({"type":"text","x":0.5,"y":0.59999999999999998,"pos":"above","strong":true,"text":{"en":"R² change +20.0%","zh":"R² 变化 +20.0%"}})j",
       R"j({"type":"text","x":0.5,"y":0.59999999999999998,"pos":"above","strong":true,"text":{"en":"+20.0%","zh":"+20.0%"}})j"},
      {part("random", -0.1, kNaN, 0.2, kNaN, -300),
       R"j({"type":"text","x":0.5,"y":0.20000000000000001,"pos":"above","strong":true,"text":{"en":"R² change +0.300","zh":"R² 变化 +0.300"}})j",
       R"j({"type":"text","x":0.5,"y":0.20000000000000001,"pos":"above","strong":true,"text":{"en":"+0.300","zh":"+0.300"}})j"},
      // A fall takes the minus sign, as the axes' numbers do.
      {part("spatial", 0.5, kNaN, 0.4, kNaN, -20),
       R"j({"type":"text","x":0.5,"y":0.5,"pos":"above","strong":true,"text":{"en":"R² change −20.0%","zh":"R² 变化 −20.0%"}})j",
       R"j({"type":"text","x":0.5,"y":0.5,"pos":"above","strong":true,"text":{"en":"−20.0%","zh":"−20.0%"}})j"},
      {part("random", -0.1, kNaN, -0.2, kNaN, 100),
       R"j({"type":"text","x":0.5,"y":0,"pos":"above","strong":true,"text":{"en":"R² change −0.100","zh":"R² 变化 −0.100"}})j",
       R"j({"type":"text","x":0.5,"y":0,"pos":"above","strong":true,"text":{"en":"−0.100","zh":"−0.100"}})j"},
      // A missing baseline leaves the height missing.
      {part("spatial", kNaN, kNaN, 0.2, kNaN, kNaN),
       R"j({"type":"text","x":0.5,"y":null,"pos":"above","strong":true,"text":)j", nullptr},
      {part("spatial", 0.3, 0.1, kNaN, kNaN, kNaN),
       R"j({"type":"text","x":0.5,"y":0.40000000000000002,"pos":"above","strong":true,"text":)j", nullptr},
      // The NaN SD of the model counts as 0: the note sits at 0.6.
      {part("spatial", 0.4, 0.1, 0.6, kNaN, 50),
       R"j({"type":"text","x":0.5,"y":0.59999999999999998,"pos":"above","strong":true,"text":{"en":"R² change +50.0%","zh":"R² 变化 +50.0%"}})j",
       nullptr},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.long_form);
    if (c.short_form == nullptr && std::string(c.long_form).back() == ':') {
      EXPECT_EQ(r2_change_note(c.p, 0.5, false).dump(), std::string(c.long_form) + undefined + "}");
      EXPECT_EQ(r2_change_note(c.p, 0.5, true).dump(), std::string(c.long_form) + undefined + "}");
      continue;
    }
    EXPECT_EQ(r2_change_note(c.p, 0.5, false).dump(), c.long_form);
    if (c.short_form != nullptr) {
      EXPECT_EQ(r2_change_note(c.p, 0.5, true).dump(), c.short_form);
    }
  }
  // Negative heights stop at 0.
  EXPECT_EQ(r2_label_height(part("random", -0.5, 0.1, -0.3, 0.1, 0)), 0.0);
}

// A change that prints as nought shows no move, up or down: its label has
// no sign, in the long and the short form alike.
TEST(GcfReportBlocks, AChangeLabelThatPrintsAsNoughtHasNoSign) {
  struct Case {
    CVPartition p;
    const char* long_form;
    const char* short_form;
  };
  const Case cases[] = {
      {part("spatial", 0.8006, kNaN, 0.8004, kNaN, (0.8004 - 0.8006) / 0.8006 * 100), "R² change 0.0%", "0.0%"},
      {part("spatial", 0.8004, kNaN, 0.8006, kNaN, (0.8006 - 0.8004) / 0.8004 * 100), "R² change 0.0%", "0.0%"},
      {part("random", -0.1234, kNaN, -0.1236, kNaN, 0), "R² change 0.000", "0.000"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.long_form);
    EXPECT_EQ(member(r2_change_text(c.p, false), "en").text, c.long_form);
    EXPECT_EQ(member(r2_change_text(c.p, false), "zh").text, std::string("R² 变化 ") + c.short_form);
    EXPECT_EQ(member(r2_change_text(c.p, true), "en").text, c.short_form);
  }
}

// Over bars whose R² print alike the label says no change, not the digits of
// a change the bars do not show ("+0.1%" over two R² of 0.412).
TEST(GcfReportBlocks, AChangeLabelOverR2ThatPrintAlikeSaysNoChange) {
  const CVPartition cases[] = {
      part("random", 0, kNaN, 0.0002, kNaN, 0),
      part("spatial", 0.4121, kNaN, 0.4124, kNaN, (0.4124 - 0.4121) / 0.4121 * 100),
      part("spatial", 0.5, kNaN, 0.5, kNaN, 0),
  };
  for (const CVPartition& p : cases) {
    SCOPED_TRACE(p.r2_model);
    EXPECT_EQ(member(r2_change_text(p, false), "en").text, "R² unchanged");
    EXPECT_EQ(member(r2_change_text(p, false), "zh").text, "R² 无变化");
    EXPECT_EQ(member(r2_change_text(p, true), "en").text, "no change");
    EXPECT_EQ(member(r2_change_text(p, true), "zh").text, "无变化");
  }
}

TEST(GcfReportBlocks, LongChangeLabelsStayWhole) {
  char buf[400];
  std::snprintf(buf, sizeof buf, "%+.1f%%", 1e300);
  const Json t = r2_change_text(part("spatial", 0.5, 0, 0.6, 0, 1e300), false);
  EXPECT_EQ(member(t, "en").text, std::string("R² change ") + buf);
  EXPECT_EQ(member(t, "zh").text, std::string("R² 变化 ") + buf);
  EXPECT_GT(member(t, "zh").text.size(), 300u);
  std::snprintf(buf, sizeof buf, "%+.3f", 1e300 - -0.5);
  EXPECT_EQ(member(r2_change_text(part("spatial", -0.5, 0, 1e300, 0, 0), true), "zh").text, buf);
}

TEST(GcfReportBlocks, ColumnsArraysAndLabels) {
  EXPECT_EQ(column("pred", text("Predicted (out of fold)", "预测值（折外）"), "numbers",
                   charts::number_array(std::vector<double>{1.5, r::na_real()}))
                .dump(),
            R"j({"name":"pred","label":{"en":"Predicted (out of fold)","zh":"预测值（折外）"},"numbers":[1.5,null]})j");
  EXPECT_EQ(column("v", text("V", "V"), "strings", Json::array()).dump(),
            R"j({"name":"v","label":{"en":"V","zh":"V"},"strings":[]})j");
  EXPECT_EQ(nullable_string_array({"a", "", "b"}).dump(), R"j(["a",null,"b"])j");
  EXPECT_EQ(string_array({"a", "", "b"}).dump(), R"j(["a","","b"])j");
  EXPECT_EQ(variable_label(SelectedVariable{"x_y_z", "x", "", "", "", "", 0, 0, 0}), "y z");
  EXPECT_EQ(variable_label(SelectedVariable{"x_y_z", "q", "", "", "", "", 0, 0, 0}), "x y z");
  EXPECT_EQ(variable_label(SelectedVariable{"elev_P_lisa", "elev", "", "", "", "", 0, 0, 0}), "P lisa");
  EXPECT_EQ(variable_label(SelectedVariable{"elev", "elev", "", "", "", "", 0, 0, 0}), "elev");
  EXPECT_TRUE(has_operator_prefix("P_lisa_fine", "lisa"));
  EXPECT_TRUE(has_operator_prefix("P_lisa", "lisa"));
  EXPECT_FALSE(has_operator_prefix("P_lis", "lisa"));
  EXPECT_FALSE(has_operator_prefix("D_lisa", "lisa"));
  EXPECT_EQ(sequential_palettes.front(), "YlGn");
  EXPECT_EQ(sequential_palettes.back(), "Blues");
  EXPECT_EQ(diverging_palettes[5], "RdYlBu");
}

TEST(GcfReportBlocks, FinishReplacesDataInPlace) {
  ChartBuilder b;
  b.chart = chart_header("c", "scatter", text("T", "T"), 1, 2, "RdBu");
  b.chart.set("data", Json());
  b.chart.set("x", 1);
  b.columns.push(column("a", text("A", "A"), "numbers", Json::array({Json(1)})));
  add_point_series(b, "a", "a", nullptr, text("L", "L"), 3, "ring");
  EXPECT_EQ(b.finish(),
            R"j({"schema":"kestrow.chart/1","kind":"scatter","id":"c","title":{"en":"T","zh":"T"},"size":{"width":1,"height":2},)j"
            R"j("palette":{"name":"RdBu"},"data":{"columns":[{"name":"a","label":{"en":"A","zh":"A"},"numbers":[1]}]},"x":1,)j"
            R"j("series":[{"mark":"point","x":"a","y":"a","size":"abs_r","label":{"en":"L","zh":"L"},"color":3,"shape":"ring"}]})j");
  EXPECT_NE(b.chart.find("series"), nullptr);
}

TEST(GcfReportBlocks, OutlineLayers) {
  EXPECT_TRUE(outline_layers(nullptr).is_null());
  charts::MapOutline empty;
  empty.inside = {0, 0};
  empty.cell_paths = {std::string("0 0,1 0,1 1"), std::nullopt};
  EXPECT_TRUE(outline_layers(&empty).is_null());
  charts::MapOutline path;
  path.path = "0 0,2 0,2 2";
  EXPECT_EQ(outline_layers(&path).dump(),
            R"j([{"name":"outline","label":{"en":"Boundary","zh":"边界"},"strings":["0 0,2 0,2 2"]}])j");
  charts::MapOutline cells = path;
  cells.inside = {1, 0, 1};
  cells.cell_paths = {std::string("a"), std::string("b"), std::nullopt};
  EXPECT_EQ(outline_layers(&cells).dump(),
            R"j([{"name":"outline","label":{"en":"Boundary","zh":"边界"},"strings":["0 0,2 0,2 2"]},)j"
            R"j({"name":"units","label":{"en":"Polygons","zh":"面"},"strings":["a",null]}])j");
}

TEST(GcfReportSearchRange, KilometreForm) {
  // Golden: three variables, r positive, negative and missing.
  EXPECT_EQ(report_search_range_km(three(), kSda), golden("search_km"));
  SelectedCatalog pos = three();
  pos.entries.pop_back();
  pos.entries[1].r = 0;  // r = 0 counts as positive
  const Json only_pos = Json::parse(report_search_range_km(pos, kSda));
  EXPECT_EQ(member(only_pos, "series").size(), 1u);
  EXPECT_EQ(member(member(only_pos, "series").items()[0], "y").text, "tau_positive");
  EXPECT_EQ(member(member(only_pos, "data"), "columns").items()[6].dump().find("[null,null]") != std::string::npos, true);
  EXPECT_EQ(member(only_pos, "legend").dump(), R"j({"position":"right"})j");
  SelectedCatalog no_tau = three();
  for (auto& e : no_tau.entries) e.tau = kNaN;
  const Json none = Json::parse(report_search_range_km(no_tau, kSda));
  EXPECT_EQ(member(none, "series").dump(), "[]");
  EXPECT_EQ(member(member(none, "data"), "columns").size(), 7u);
  EXPECT_EQ(keys(none), (S{"schema", "kind", "id", "title", "size", "palette", "sizeScale", "legend", "x", "y", "data",
                           "series"}));
  EXPECT_EQ(member(member(none, "y"), "breaks").dump(),
            "[0,0.20000000000000001,0.40000000000000002,0.60000000000000009,0.80000000000000004,1]");
}

// A selection whose top count took in every candidate that ranked picked
// none out: every figure of what it kept says so in its title, as the
// report's table does.
TEST(GcfReportSearchRange, TheTitleSaysWhenTheResamplesPickedNoneOut) {
  for (const bool none : {false, true}) {
    SelectedCatalog kept = three();
    kept.picked_none = none;
    const std::string want = none ? R"j({"en":"Variables kept (the resamples picked none out)","zh":"保留的变量（重抽样未区分出任何一个）"})j"
                                  : R"j({"en":"Selected variables","zh":"入选变量"})j";
    for (const std::string& chart :
         {report_search_range_km(kept, kSda), report_search_range_units(kept, kSda), report_catalog_table_json(kept)})
      EXPECT_EQ(member(Json::parse(chart), "title").dump(), want) << none;
  }
}

TEST(GcfReportSearchRange, CoordinateUnitsForm) {
  // Golden: three covariates; 3.17 for the first covariate's positive outlier,
  // 0.83 for the third's negative one (no sign, missing r).
  EXPECT_EQ(report_search_range_units(three(), kSda), golden("search_units"));
  SelectedCatalog signs = three();
  signs.entries = {SelectedVariable{"a1", "elev", "", "", "", "P", 1, 0, 0.1},
                   SelectedVariable{"a2", "elev", "", "", "", "pos", 2, 0, 0.2},
                   SelectedVariable{"a3", "elev", "", "", "", "", 3, 0, 0.3}};
  const Json neg = Json::parse(report_search_range_units(signs, kSda));
  const Json& cols = member(member(neg, "data"), "columns");
  ASSERT_EQ(cols.size(), 6u);
  // Only elev keeps a form: its row is the only one, at 1.
  EXPECT_EQ(cols.items()[5].dump(), R"j({"name":"row_no_rpos","label":{"en":"Covariate","zh":"协变量"},"numbers":[0.82999999999999996,0.82999999999999996,0.82999999999999996]})j");
  EXPECT_EQ(member(member(neg, "series").items()[0], "shape").text, "ring");
  SelectedCatalog positive_only = three();
  positive_only.entries = {SelectedVariable{"a1", "dist", "", "", "", "p", 1, 0, 0}};
  const Json po = Json::parse(report_search_range_units(positive_only, kSda));
  EXPECT_EQ(member(po, "legend").dump(),
            R"j({"position":"right","sections":[{"title":{"en":"Correlation with y","zh":"与 y 的相关"},"items":[{"label":{"en":"r > 0","zh":"r > 0"},"shape":"circle","color":0}]},)j"
            R"j({"title":{"en":"Outlier","zh":"异常"},"items":[{"label":{"en":"Positive outlier","zh":"正异常"},"shape":"circle"}]}]})j");
  EXPECT_EQ(member(member(po, "data"), "columns").size(), 6u);
  // The height follows the rows of the covariates with a selected variable.
  for (auto [n, height] : std::vector<std::pair<size_t, double>>{{7, 105}, {8, 107}, {9, 116}}) {
    SelectedCatalog many = three();
    many.covariates.clear();
    many.entries.clear();
    for (size_t k = 0; k < n; ++k) {
      many.covariates.push_back("c" + std::to_string(k));
      many.entries.push_back(SelectedVariable{"c" + std::to_string(k) + "_p", "c" + std::to_string(k), "", "", "", "p", 100, 0, 0.5});
    }
    many.covariates.push_back("unkept");
    const Json chart = Json::parse(report_search_range_units(many, kSda));
    EXPECT_EQ(member(member(chart, "size"), "height").number, height) << n;
  }
  // A covariate none of whose forms was kept has no row and no tick; the
  // rows of the others close up in the catalogue's order.
  SelectedCatalog gap = three();
  gap.entries.erase(gap.entries.begin() + 1);
  const Json closed = Json::parse(report_search_range_units(gap, kSda));
  EXPECT_EQ(member(member(closed, "y"), "labels").dump(), R"j(["elev","om"])j");
  EXPECT_EQ(member(member(closed, "y"), "breaks").dump(), "[2,1]");
  EXPECT_EQ(member(member(closed, "y"), "max").number, 2.5);
  EXPECT_EQ(member(member(member(closed, "data"), "columns").items()[5], "numbers").dump(), "[2.1699999999999999,null]");
  EXPECT_EQ(legend_item(text("x", "x"), "ring", -1).dump(), R"j({"label":{"en":"x","zh":"x"},"shape":"ring"})j");
}

TEST(GcfReportCatalogTable, FullAndCompactForms) {
  // Golden: rows "D b", "P a", "P c"; r 0.5 positive, -0.3 and missing negative.
  EXPECT_EQ(report_catalog_table_json(three()), golden("catalog_table"));
  SelectedCatalog s;
  s.covariates = {"b", "a", "unused"};
  s.entries = {SelectedVariable{"b_x_1", "b", "", "", "", "", 0, 0, 0},
               SelectedVariable{"a_x_1", "a", "", "", "", "", 0, 0, -1},
               SelectedVariable{"a_X_2", "a", "", "", "", "", 0, 0, kNaN}};
  const Json full = report_catalog_table(s, false, true);
  // A label shared across covariates is one row; upper case sorts first.
  EXPECT_EQ(member(member(full, "y"), "order").dump(), R"j(["X 2","x 1"])j");
  EXPECT_EQ(member(member(full, "x"), "order").dump(), R"j(["b","a","unused"])j");
  EXPECT_EQ(member(full, "size").dump(), R"j({"width":125,"height":105})j");
  const Json& cols = member(member(full, "data"), "columns");
  EXPECT_EQ(member(cols.items()[4], "strings").dump(), R"j(["x 1",null,null])j");
  EXPECT_EQ(member(cols.items()[5], "strings").dump(), R"j([null,"x 1","X 2"])j");
  const Json compact = report_catalog_table(s, true, false);
  EXPECT_EQ(member(compact, "size").dump(), R"j({"width":90,"height":68})j");
  EXPECT_EQ(member(member(compact, "y"), "title").dump(),
            R"j({"en":"Category, operator/statistic, band","zh":"类别、算子或统计量、尺度带"})j");
  for (const Json& series : member(compact, "series").items()) {
    EXPECT_EQ(series.find("text"), nullptr);
  }
  EXPECT_EQ(member(compact, "title").dump(), R"j({"en":"Selected variables","zh":"入选变量"})j");
  SelectedCatalog ten = s;
  ten.entries.clear();
  for (int k = 0; k < 10; ++k) ten.entries.push_back(SelectedVariable{"a_v" + std::to_string(k), "a", "", "", "", "", 0, 0, 0});
  EXPECT_EQ(member(report_catalog_table(ten, false, true), "size").dump(), R"j({"width":125,"height":145})j");
  EXPECT_EQ(member(report_catalog_table(ten, true, true), "size").dump(), R"j({"width":90,"height":120})j");
}

TEST(GcfReportCv, TwoPartitions) {
  // Golden: spatial 0.5 ± 0.05 against 0.6 ± 0.1 (+20%), random -0.2 ± 0.1
  // against 0.3 with a missing SD; the y maximum 1.2 * 0.7, the summary's
  // minimum -0.3 - 0.04 * 1.14.
  CVResult cv;
  cv.partitions = {part("spatial", 0.5, 0.05, 0.6, 0.1, 20), part("random", -0.2, 0.1, 0.3, kNaN, 0)};
  EXPECT_EQ(report_cv_r2(cv, kSda), golden("cv_r2"));
  EXPECT_EQ(report_summary_cv_r2(cv).dump(), golden("summary_cv_r2"));
}

TEST(GcfReportCv, EdgeCases) {
  CVResult cv;
  cv.partitions = {part("spatial", r::na_real(), r::na_real(), r::na_real(), r::na_real(), r::na_real()),
                   part("random", 0, kNaN, 0.15, kNaN, kInf), part("Spatial", 0.5, kNaN, 0.6, kNaN, 20)};
  const Json chart = Json::parse(report_cv_r2(cv, kSda));
  EXPECT_EQ(member(member(chart, "data"), "columns").items()[2].dump(),
            R"j({"name":"R2","label":{"en":"R² (mean over folds)","zh":"R²（各折平均）"},"numbers":[null,null,0,0.14999999999999999,0.5,0.59999999999999998]})j");
  const Json& notes = member(chart, "annotations");
  ASSERT_EQ(notes.size(), 3u);
  EXPECT_EQ(notes.items()[0].dump(),
            R"j({"type":"text","x":0.5,"y":null,"pos":"above","strong":true,"panel":"spatial","text":{"en":"R² undefined: a fold's y is constant","zh":"R² 无定义：某折测试 y 无变化"}})j");
  // A base of exactly 0 takes the absolute form.
  EXPECT_EQ(member(notes.items()[1], "text").dump(), R"j({"en":"R² change +0.150","zh":"R² 变化 +0.150"})j");
  // The unknown kind has no facet label; the missing partition moves no range: max 1.2 * 0.6.
  EXPECT_EQ(member(member(member(chart, "facet"), "labels"), "Spatial").is_null(), true);
  EXPECT_EQ(member(member(chart, "y"), "max").number, 1.2 * 0.6);

  const Json plain = Json::parse(report_cv_r2(cv, ReportLabels{"SDO", "sdo", "X + SDO", false}));
  EXPECT_EQ(plain.find("annotations"), nullptr);
  EXPECT_EQ(keys(member(plain, "y")), (S{"title", "zero"}));
  EXPECT_EQ(member(plain, "id").text, "sdo-cv");

  const Json empty = Json::parse(report_cv_r2(CVResult(), kSda));
  EXPECT_EQ(member(empty, "annotations").dump(), "[]");
  EXPECT_EQ(member(member(empty, "y"), "max").number, 1);
  EXPECT_EQ(member(member(member(empty, "data"), "columns").items()[0], "strings").dump(), "[]");
  CVResult missing;
  missing.partitions = {cv.partitions[0]};
  const Json summary = report_summary_cv_r2(missing);
  EXPECT_EQ(member(member(summary, "y"), "min").number, -0.04);
  EXPECT_EQ(member(member(summary, "y"), "max").number, 1);
  EXPECT_EQ(member(member(summary, "annotations").items()[0], "text").dump(),
            R"j({"en":"R² undefined: a fold's y is constant","zh":"R² 无定义：某折测试 y 无变化"})j");
}

TEST(GcfReportObservedPredicted, PartitionChoiceAndPoints) {
  CVResult cv;
  cv.partition_names = {"random", "spatial"};
  cv.oof_model = {{1, 2, 3}, {1.5, r::na_real(), kInf}};
  const std::vector<double> y = {1, 2, r::na_real()};
  // Golden: the spatial kind second; NA dropped, +Inf kept as null, a missing
  // observation kept as null.
  EXPECT_EQ(report_observed_predicted_json(cv, y, kGcf), golden("observed_predicted"));
  EXPECT_EQ(report_observed_predicted(cv, y, kGcf, true).dump(), golden("observed_predicted_panel"));

  CVResult random = cv;
  random.partition_names = {"random"};
  random.oof_model = {{-kInf, 2, r::na_real()}};
  const Json r1 = report_observed_predicted(random, y, kSda, false);
  EXPECT_EQ(member(r1, "title").dump(), R"j({"en":"X + SDA: observed vs predicted (random folds)","zh":"X + SDA：观测值与预测值（随机折）"})j");
  EXPECT_EQ(member(r1, "id").text, "sda-observed-predicted");
  EXPECT_EQ(member(member(r1, "data"), "columns").items()[0].find("numbers")->dump(), "[null,2]");
  random.partition_names = {"Spatial"};
  EXPECT_EQ(member(report_observed_predicted(random, y, kGcf, true), "title").dump(),
            R"j({"en":"Observed vs predicted (random folds)","zh":"观测值与预测值（随机折）"})j");
  random.oof_model = {{r::na_real(), kNaN, r::na_real()}};
  const Json none = report_observed_predicted(random, y, kGcf, false);
  EXPECT_EQ(member(member(none, "data"), "columns").items()[1].find("numbers")->dump(), "[]");
  EXPECT_EQ(keys(none), (S{"schema", "kind", "id", "title", "size", "palette", "data", "series", "fit", "caption"}));
}

}  // namespace
}  // namespace morvex::gcf

namespace morvex::gcf {
namespace {

// The meuse cross-validation of the catalogue tests drawn as the GCF runner
// draws it. The goldens guard the documents against change; their member
// order is the one the cases above check by hand.
struct MeuseReport {
  meuse_cv::Setup setup = meuse_cv::setup();
  CVResult cv;
  SelectedCatalog selected;
  MeuseReport() {
    Context ctx(8, 0, nullptr);
    cv = meuse_cv::run<BuiltinArith>(setup, true, ctx);
    selected = read_catalog(Params(), cv.selection, setup.variables, setup.values, setup.rows, setup.y);
  }
};

TEST(GcfReportMeuse, DocumentsDumpAsTheirGoldens) {
  const MeuseReport m;
  ASSERT_EQ(m.selected.entries.size(), 2u);
  EXPECT_EQ(report_catalog_table_json(m.selected), golden("meuse_catalog_table"));
  EXPECT_EQ(report_cv_r2(m.cv, kGcf), golden("meuse_cv_r2"));
  EXPECT_EQ(report_summary_cv_r2(m.cv).dump(), golden("meuse_summary_cv_r2"));
  EXPECT_EQ(report_observed_predicted_json(m.cv, m.setup.y, kGcf), golden("meuse_observed_predicted"));
}

}  // namespace
}  // namespace morvex::gcf
