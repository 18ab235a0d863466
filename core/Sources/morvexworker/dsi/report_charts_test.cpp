/*
 * Checks the two report charts by building them from hand-made model rows, parsing the JSON text
 * back and reading single members by dotted path. Small factories supply the rows and accuracies,
 * and two wrappers run one chart builder each on a fresh Result, so tests share no state. The
 * builder pieces are tested first, then the θ chart, then the accuracy chart: empty input, models
 * with a non-finite value, and the model counts where palette, height or legend change. Expected
 * positions are worked out in the tests from the layout's own constants, so a changed margin or
 * pad has to be changed here too. The last test compares whole documents with stored files.
 */
#include "dsi/report_charts.h"

#include <gtest/gtest.h>

#include <algorithm>
#include "core/golden_testing.h"

#include <cmath>
#include <cstdlib>
#include <fstream>
#include <limits>
#include <sstream>
#include <string>
#include <vector>

#include "core/json.h"
#include "core/result.h"

namespace morvex::methods::dsi {
namespace {

// Stands for a figure that could not be computed; a model carrying it in a value the chart needs
// must vanish from that chart.
constexpr double kNaN = std::numeric_limits<double>::quiet_NaN();

// The text against a committed file of testdata; with KESTROW_WRITE_GOLDENS set
// the file is written instead (review the difference before committing).
::testing::AssertionResult matches_golden(const std::string& text, const std::string& name) {
  return morvex::testing::matches_golden_file(text, std::string(KESTROW_SOURCE_DIR) + "/core/Sources/morvexworker/dsi/testdata/" + name);
}

// Sets only the name and the three θ values; the other members of the row keep their defaults. No
// order among t1, t2 and t3 is enforced, which lets a test place the apex outside the base.
ModelRow row(const std::string& name, double t1, double t2, double t3) {
  ModelRow r;
  r.name = name;
  r.theta_min = t1;
  r.theta_probable = t2;
  r.theta_max = t3;
  return r;
}

std::vector<ModelRow> many(int n) {
  std::vector<ModelRow> rows;
  for (int i = 0; i < n; ++i) {
    const double t = 0.9 - 0.05 * i;
    rows.push_back(row("m" + std::to_string(i), t - 0.2, t - 0.1, t));
  }
  return rows;
}

// Parsing the text back also proves that it is well-formed JSON. The checks are EXPECT rather than
// ASSERT because a fatal assertion can't be used in a function that returns a value.
Json theta_chart(const std::vector<ModelRow>& rows) {
  Result out;
  add_theta_chart(out, rows);
  EXPECT_EQ(out.charts.size(), 1u);
  EXPECT_EQ(out.charts[0].id, "theta");
  return Json::parse(out.charts[0].json);
}

// acc[i] must belong to rows[i], so both vectors need the same length and order.
Json accuracy_chart(const std::vector<ModelRow>& rows, const std::vector<Accuracy>& acc) {
  Result out;
  add_accuracy_chart(out, rows, acc);
  EXPECT_EQ(out.charts.size(), 1u);
  EXPECT_EQ(out.charts[0].id, "comparison");
  return Json::parse(out.charts[0].json);
}

// Walks one object member per dot-separated part, so "size.height" finds "size" and then "height"
// in it. Array elements can't be named in a path; callers take items()[i] and start again from
// there. The result refers into j, so a temporary document may be used only within the same full
// expression.
const Json& at(const Json& j, const std::string& path) {
  const Json* v = &j;
  size_t start = 0;
  while (start <= path.size()) {
    const size_t dot = path.find('.', start);
    const std::string key = path.substr(start, dot == std::string::npos ? std::string::npos : dot - start);
    const Json* next = v->find(key);
    if (next == nullptr) {
      // A missing member fails the test without stopping it. The static null gives the reference
      // something to bind to that outlives the call.
      ADD_FAILURE() << "no " << path;
      static const Json null;
      return null;
    }
    v = next;
    if (dot == std::string::npos) break;
    start = dot + 1;
  }
  return *v;
}

// Keeps the members in document order, so comparing with a list checks the order of the keys as
// well as their presence.
std::vector<std::string> keys(const Json& j) {
  std::vector<std::string> k;
  for (const auto& m : j.members()) k.push_back(m.first);
  return k;
}

// A column keeps its values under "numbers" or under "strings", and the length is read from
// whichever it has. The column must exist and carry one of the two.
size_t column_size(const Json& chart, size_t c) {
  const Json& col = at(chart, "data.columns").items()[c];
  const Json* v = col.find("numbers");
  if (v == nullptr) v = col.find("strings");
  return v->size();
}

TEST(DsiReportBuilders, PaletteAxesAndAnnotations) {
  struct Case {
    size_t n;
    bool per_model;
    std::string name;
    int32_t classes, accent;
  };
  // The counts sit on both sides of each switch: 7 is the last for Dark2 per model, 8 and 11 are
  // the ends of the Paired range, and 12 is the first without a colour per model. Zero models
  // count as few.
  for (const Case& c : {Case{0, true, "Dark2", 8, 7}, Case{7, true, "Dark2", 8, 7},
                        Case{8, true, "Paired", 12, 0}, Case{11, true, "Paired", 12, 0},
                        Case{12, false, "Dark2", 8, 7}}) {
    const PaletteChoice p = choose_palette(c.n);
    EXPECT_EQ(p.per_model, c.per_model) << c.n;
    EXPECT_EQ(std::string(p.name), c.name) << c.n;
    EXPECT_EQ(p.classes, c.classes) << c.n;
    EXPECT_EQ(p.accent, c.accent) << c.n;
  }
  // The range is 10, so 4 % of it is 0.4 on either side. The long decimal is that double written
  // with 17 significant digits.
  EXPECT_EQ(padded_axis(0, 10).dump(), R"({"min":-0.40000000000000002,"max":10.4})");
  // An empty panel must leave the key out altogether, not write an empty string.
  EXPECT_EQ(text_annotation(1, 2, "a", "left", "").dump(),
            R"({"type":"text","x":1,"y":2,"pos":"left","text":{"en":"a","zh":"a"}})");
  EXPECT_EQ(text_annotation(1, 2, "a", "right", "R2").dump(),
            R"({"type":"text","x":1,"y":2,"pos":"right","text":{"en":"a","zh":"a"},"panel":"R2"})");
  EXPECT_EQ(aligned_text_annotation(1, 2, "b", "end").dump(),
            R"({"type":"text","x":1,"y":2,"align":"end","text":{"en":"b","zh":"b"}})");
  // The legend is off for either of two reasons: twelve models have no colours of their own
  // although a legend is asked for, and two models have them but no legend is asked for.
  const Json none = Json::object({{"position", "none"}});
  EXPECT_EQ(at(chart_head("line", "i", Json("t"), 1, 2, choose_palette(12), true), "legend").dump(),
            none.dump());
  EXPECT_EQ(at(chart_head("line", "i", Json("t"), 1, 2, choose_palette(2), false), "legend").dump(),
            none.dump());
  const Json head = chart_head("line", "i", Json("t"), 1, 2, choose_palette(2), true);
  EXPECT_EQ(keys(head), (std::vector<std::string>{"schema", "kind", "id", "title", "size",
                                                  "palette", "legend"}));
  EXPECT_EQ(at(head, "palette").dump(), R"({"name":"Dark2","classes":8})");
  EXPECT_EQ(at(head, "legend").dump(),
            R"({"position":"right","title":{"en":"Model","zh":"模型"}})");
}

TEST(DsiThetaChart, NoModelKept) {
  // One NaN in θ₁ is enough to drop the only model. The chart must still come out whole, with
  // every key in place and its columns empty.
  const Json c = theta_chart({row("a", kNaN, 0.1, 0.2)});
  EXPECT_EQ(keys(c), (std::vector<std::string>{"schema", "kind", "id", "title", "size", "palette",
                                               "legend", "subtitle", "data", "x", "y", "series",
                                               "annotations"}));
  // The id inside the JSON is not the id the chart has in the Result, which is "theta".
  EXPECT_EQ(at(c, "id").text, "dsi-theta");
  EXPECT_EQ(at(c, "size.height").number, 105);
  // With no θ to span, the axis is symmetric about zero, so the zero line falls inside it and is
  // the only annotation left.
  EXPECT_EQ(at(c, "x.min").number, -at(c, "x.max").number);
  EXPECT_LT(at(c, "x.min").number, 0);
  for (size_t k = 0; k < 5; ++k) EXPECT_EQ(column_size(c, k), 0u);
  EXPECT_EQ(at(c, "y.breaks").size(), 0u);
  ASSERT_EQ(at(c, "annotations").size(), 1u);
  EXPECT_EQ(at(c, "annotations").items()[0].dump(), R"({"type":"vline","value":0})");
}

TEST(DsiThetaChart, OneModelWithoutZeroLine) {
  const Json c = theta_chart({row("a", 0.2, 0.5, 0.6)});
  EXPECT_EQ(at(c, "size.height").number, 105);
  // The whole axis lies above zero, so no zero line is drawn and just the three θ labels remain,
  // in the order θ₁, θ₃, θ₂.
  EXPECT_GT(at(c, "x.min").number, 0);
  const auto& a = at(c, "annotations").items();
  ASSERT_EQ(a.size(), 3u);
  EXPECT_EQ(at(a[0], "pos").text, "left");
  EXPECT_EQ(at(a[0], "text.en").text, "θ₁ (0.200)");
  EXPECT_EQ(at(a[1], "pos").text, "right");
  EXPECT_EQ(at(a[1], "text.en").text, "θ₃ (0.600)");
  EXPECT_EQ(at(a[2], "pos").text, "center");
  EXPECT_EQ(at(a[2], "y").number, 1.44);
  EXPECT_EQ(a[0].find("panel"), nullptr);
  // Five rows: the closed triangle and a separator of nulls.
  EXPECT_EQ(at(c, "data.columns").items()[1].find("numbers")->dump(), "[0.20000000000000001,0.59999999999999998,0.5,0.20000000000000001,null]");
  // All columns share the five rows, so the line at θ₂, which needs only two points, is filled up
  // with nulls.
  EXPECT_EQ(at(c, "data.columns").items()[3].find("numbers")->dump(), "[0.5,0.5,null,null,null]");
  EXPECT_EQ(at(c, "y.breaks").dump(), "[1]");
  EXPECT_EQ(at(c, "series").items()[1].dump(),
            R"({"mark":"line","x":"theta","y":"row","group":"model"})");
}

// An apex outside its base (θ₂ above θ₃, or below θ₁) draws its dashed line
// beyond the base's end: the end label stands a pad beyond that line, never on it.
TEST(DsiThetaChart, EndLabelsStandClearOfAnApexOutsideTheBase) {
  struct Case {
    const char* what;
    double t1, t2, t3;
    double left_x, right_x;  // the θ₁ and θ₃ labels' places before their pad
  } cases[] = {{"apex above theta3", 0.838, 1.019, 1.003, 0.838, 1.019},
               {"apex below theta1", 0.5, 0.42, 0.8, 0.42, 0.8},
               {"apex inside the base", 0.2, 0.5, 0.6, 0.2, 0.6}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    // With a single row the base's width is the chart's whole θ range. For the second case the pad
    // is 0.035 × 0.3 = 0.0105, which puts the θ₁ label at 0.42 - 0.0105 = 0.4095, left of the apex
    // and not of θ₁.
    const Json chart = theta_chart({row("a", c.t1, c.t2, c.t3)});
    const auto& a = at(chart, "annotations").items();
    ASSERT_EQ(a.size(), 3u);
    // pad = 0.035 × the base's width, at least 0.05 wide.
    const double pad = 0.035 * std::max(0.05, c.t3 - c.t1);
    EXPECT_NEAR(at(a[0], "x").number, c.left_x - pad, 1e-12);
    EXPECT_NEAR(at(a[1], "x").number, c.right_x + pad, 1e-12);
    EXPECT_EQ(at(a[0], "pos").text, "left");
    EXPECT_EQ(at(a[1], "pos").text, "right");
  }
}

TEST(DsiThetaChart, TwoModelsMoveTheFirstTextAcrossTheZeroLine) {
  const Json c = theta_chart({row("a", 0.2, 0.5, 0.6), row("b", -0.1, 0.3, 0.4)});
  const auto& a = at(c, "annotations").items();
  // Three labels for each of the two models, then the zero line, which comes last.
  ASSERT_EQ(a.size(), 7u);
  EXPECT_EQ(a[6].dump(), R"({"type":"vline","value":0})");
  // To the left of 0.2 this label would reach from 0.1755 to about -0.005, by the pad and L worked
  // out below, and so cross zero. It starts at θ₁ itself instead and is moved down.
  EXPECT_EQ(at(a[0], "align").text, "start");
  EXPECT_EQ(at(a[0], "x").number, 0.2);
  // About 0.087 of a row, which puts the label at y = 2 - 0.22 - 0.087 ≈ 1.693. The first model
  // stands on row 2, the top one.
  const double d = 3.5 * (2 + 0.07) / (105 - 22);
  EXPECT_DOUBLE_EQ(at(a[0], "y").number, 2 - 0.22 - d);
  EXPECT_EQ(at(a[3], "pos").text, "left");
  // pad = 0.035 * 0.7, f = 13.5 / 83, W = 0.749 / (1 - 2f), L = fW: the range
  // -0.3050625 .. 0.8050625 widened by 4 %.
  EXPECT_NEAR(at(c, "x.min").number, -0.3494675, 1e-12);
  EXPECT_NEAR(at(c, "x.max").number, 0.8494675, 1e-12);
  EXPECT_EQ(at(c, "y.breaks").dump(), "[2,1]");
  EXPECT_EQ(at(c, "y.labels").dump(), R"(["a","b"])");
}

TEST(DsiThetaChart, HeightsPalettesAndDroppedModels) {
  struct Case {
    int n;
    double height;
  };
  // The expected heights follow 25 + 22 per model, but never less than 105: three models would
  // give 91 and get 105, four give 113.
  for (const Case& c : {Case{3, 105}, Case{4, 113}, Case{5, 135}, Case{6, 157}}) {
    EXPECT_EQ(at(theta_chart(many(c.n)), "size.height").number, c.height) << c.n;
  }
  const Json eight = theta_chart(many(8));
  EXPECT_EQ(at(eight, "palette.name").text, "Paired");
  EXPECT_EQ(at(eight, "series").items()[0].find("color")->number, 0);
  EXPECT_EQ(at(eight, "series").items()[1].find("group")->text, "model");
  const Json twelve = theta_chart(many(12));
  EXPECT_EQ(at(twelve, "palette.name").text, "Dark2");
  // Without a colour per model the first series takes the palette's accent, 7, and the second a
  // fixed colour, 0, where eight models had a group.
  EXPECT_EQ(at(twelve, "series").items()[0].find("color")->number, 7);
  EXPECT_EQ(at(twelve, "series").items()[1].find("color")->number, 0);
  EXPECT_EQ(at(twelve, "legend.position").text, "none");
  std::vector<ModelRow> rows = many(3);
  // m1 loses only θ₂, yet goes as a whole. The models left are numbered afresh, so the rows are 2
  // and 1 with no gap where m1 stood.
  rows[1].theta_probable = kNaN;
  const Json dropped = theta_chart(rows);
  EXPECT_EQ(at(dropped, "y.breaks").dump(), "[2,1]");
  EXPECT_EQ(at(dropped, "y.labels").dump(), R"(["m0","m2"])");
}

// The count is fixed at 10.
Accuracy acc(double r2, double rmse, double mae) {
  Accuracy a;
  a.n = 10;
  a.r2 = r2;
  a.rmse = rmse;
  a.mae = mae;
  return a;
}

TEST(DsiAccuracyChart, TwoModels) {
  const Json c = accuracy_chart({row("A", 0.2, 0.5, 0.6), row("B", 0.1, 0.3, 0.4)},
                                {acc(0.8, 1.5, 1.2), acc(0.6, 2.0, 1.6)});
  EXPECT_EQ(keys(c), (std::vector<std::string>{"schema", "kind", "id", "title", "size", "palette",
                                               "legend", "data", "y", "facet", "series",
                                               "annotations"}));
  EXPECT_EQ(at(c, "id").text, "dsi-accuracy");
  // Nine rows for each model kept, in every column.
  for (size_t k = 0; k < 5; ++k) EXPECT_EQ(column_size(c, k), 18u);
  EXPECT_EQ(at(c, "legend.position").text, "right");
  EXPECT_EQ(at(c, "annotations").size(), 0u);
  // RMSE 1.5 .. 2.0: margin max(0.01, 0.06 * 2, 0.08 * 0.5) = 0.12.
  EXPECT_DOUBLE_EQ(at(c, "facet.panels.RMSE.x.min").number, 1.38 - 0.04 * 0.74);
  EXPECT_DOUBLE_EQ(at(c, "facet.panels.RMSE.x.max").number, 2.12 + 0.04 * 0.74);
  // θ 0.1 .. 0.6: span 0.5.
  EXPECT_DOUBLE_EQ(at(c, "y.min").number, (0.1 - 0.03) - 0.04 * 0.58);
  EXPECT_EQ(at(c, "facet.order").dump(), R"(["R2","RMSE","MAE"])");
  EXPECT_EQ(at(c, "facet.labels.R2").dump(), R"j({"en":"R² (1 − SSE/SST)","zh":"R²(1 − SSE/SST)"})j");
  EXPECT_EQ(at(c, "series").items()[1].dump(),
            R"({"mark":"point","x":"value","y":"theta_probable","group":"model"})");
}

TEST(DsiAccuracyChart, DroppedAndManyModels) {
  const Json none = accuracy_chart({row("A", kNaN, 0.5, 0.6)}, {acc(0.8, 1.5, 1.2)});
  EXPECT_EQ(column_size(none, 0), 0u);
  EXPECT_EQ(keys(at(none, "facet.panels")), (std::vector<std::string>{"R2", "RMSE", "MAE"}));
  // An empty panel still gets an axis: -0.01 to 0.01, widened by 4 % of 0.02 to start at -0.0108.
  EXPECT_DOUBLE_EQ(at(none, "facet.panels.R2.x.min").number, -0.01 - 0.04 * 0.02);
  const Json nan_mae = accuracy_chart({row("A", 0.2, 0.5, 0.6), row("B", 0.1, 0.3, 0.4)},
                                      {acc(0.8, 1.5, kNaN), acc(0.6, 2.0, 1.6)});
  // A NaN in MAE alone takes the model out of the R2 and RMSE panels too, so 9 rows are left and
  // not 15.
  EXPECT_EQ(column_size(nan_mae, 0), 9u);
  std::vector<Accuracy> a12(12, acc(0.5, 1, 1));
  const Json twelve = accuracy_chart(many(12), a12);
  // Twelve models have no legend, so each is labelled in each of the three panels, 12 × 3 = 36.
  // The panels come in facet order, which makes the last label one of MAE.
  ASSERT_EQ(at(twelve, "annotations").size(), 36u);
  const Json& last = at(twelve, "annotations").items()[35];
  EXPECT_EQ(keys(last), (std::vector<std::string>{"type", "x", "y", "pos", "text", "panel",
                                                  "offset"}));
  EXPECT_EQ(at(last, "panel").text, "MAE");
  EXPECT_EQ(at(twelve, "legend.position").text, "none");
  EXPECT_EQ(at(twelve, "series").items()[0].find("color")->number, 7);
  EXPECT_EQ(at(twelve, "series").items()[1].find("label")->dump(), R"({"en":"θ₂","zh":"θ₂"})");
  std::vector<Accuracy> a8(8, acc(0.5, 1, 1));
  const Json eight = accuracy_chart(many(8), a8);
  EXPECT_EQ(at(eight, "palette.name").text, "Paired");
  EXPECT_EQ(at(eight, "series").items()[0].find("color")->number, 0);
  EXPECT_EQ(at(eight, "legend.position").text, "right");
}

// Whole documents, guarding member order and layout arithmetic against change;
// the figures the Parts fix are checked one by one above.
TEST(DsiReportCharts, Goldens) {
  Result out;
  // The θ rows and the accuracy rows differ in names and values, so a mix-up of the two arguments
  // would show in the stored files. The accuracies belong to the second list.
  add_report_charts(out, {row("a", 0.2, 0.5, 0.6), row("b", -0.1, 0.3, 0.4)},
                    {row("A", 0.2, 0.5, 0.6), row("B", 0.1, 0.3, 0.4)},
                    {acc(0.8, 1.5, 1.2), acc(0.6, 2.0, 1.6)});
  ASSERT_EQ(out.charts.size(), 2u);
  EXPECT_TRUE(matches_golden(out.charts[0].json, "theta_two_models.json"));
  EXPECT_TRUE(matches_golden(out.charts[1].json, "comparison_two_models.json"));
  Result empty;
  // No models at all still yields both charts.
  add_report_charts(empty, {}, {}, {});
  EXPECT_TRUE(matches_golden(empty.charts[0].json, "theta_none.json"));
  EXPECT_TRUE(matches_golden(empty.charts[1].json, "comparison_none.json"));
  Result twelve;
  add_report_charts(twelve, many(12), many(12), std::vector<Accuracy>(12, acc(0.5, 1, 1)));
  EXPECT_TRUE(matches_golden(twelve.charts[0].json, "theta_twelve_models.json"));
  EXPECT_TRUE(matches_golden(twelve.charts[1].json, "comparison_twelve_models.json"));
}

}  // namespace
}  // namespace morvex::methods::dsi
