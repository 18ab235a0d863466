// The SIE figure "sier2": two documents written by hand from the figure's
// tables, and the ordering, palette and null rules.
#include "sie/figures.h"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <string>
#include <vector>

#include "core/error.h"
#include "core/json.h"
#include "core/result.h"
#include "stats/na.h"

namespace morvex::methods::sie {
namespace {

// Labels as the dumped JSON spells them, en before zh. Whole documents are compared as text, so
// another key order fails even where the parsed JSON would be equal. The ~ in the raw string
// delimiter is needed because "SIE (E)" holds a parenthesis followed by a quote, which would end a
// plain raw string.
const std::string kModelLabel = R"~({"en":"Prediction model","zh":"预测模型"})~";
const std::string kSieLabel = R"~({"en":"SIE (E)","zh":"SIE(E)"})~";
const std::string kScaleLabel = R"~({"en":"Grid scale g (g × g cells)","zh":"格网尺度 g（g × g 个格元）"})~";
const std::string kErLabel = R"~({"en":"Scale SIE (Eᵣ)","zh":"单尺度 SIE(Eᵣ)"})~";

// Opens a panel's object and leaves it open after the palette: the caller appends the remaining
// keys and the closing brace. The palette is fixed at "Paired", which holds for fewer than 13
// models.
std::string head(const std::string& kind, const std::string& id, const std::string& title,
                 int w, int h) {
  return R"~({"schema":"kestrow.chart/1","kind":")~" + kind + R"~(","id":")~" + id +
         R"~(","title":)~" + title + R"~(,"size":{"width":)~" + std::to_string(w) +
         R"~(,"height":)~" + std::to_string(h) + R"~(},"palette":{"name":"Paired"})~";
}

// The caption is spliced in just before the closing brace, so it is either empty or a whole member
// starting with its own comma.
std::string figure(const std::string& a, const std::string& b, const std::string& c,
                   const std::string& caption) {
  return R"~({"schema":"kestrow.chart/1","kind":"panels","id":"sie-figure","title":{"en":"SIE of the prediction models","zh":"各预测模型的 SIE"},"size":{"width":190,"height":120},"data":{"columns":[]},"series":[],"panels":[)~" +
         a + "," + b + "," + c + R"~(],"panelLayout":["a c","b c"],"panelMaxWidth":190)~" + caption +
         "}";
}

// Draws into a fresh Result and returns the chart's JSON text. An Error from add_figures passes
// through to the test.
std::string chart_of(const FigureInput& in) {
  Result r;
  add_figures(r, in);
  EXPECT_EQ(r.charts.size(), 1u);
  EXPECT_EQ(r.charts[0].id, "sier2");
  return r.charts[0].json;
}

TEST(SieFigures, OneModelWithoutFolds) {
  FigureInput in;
  in.models = {"m1"};
  // Unsorted and repeated on purpose: panel b's column keeps 8, 4, 8 as given, while its axis
  // breaks are sorted and made unique, 4, 8.
  in.scales = {8, 4, 8};
  // The values here are sums of powers of two, so their decimal text is exact and the string
  // comparison does not hang on how digits are rounded.
  in.sie_values = {0.25};
  in.r2_values = {0.5};
  in.scale_sie = {{0.125, 0.5, 0.125}};
  const std::string r2 = R"~({"en":"R² on all observations (1 − SSE/SST)","zh":"全部观测的 R²(1 − SSE/SST)"})~";
  const std::string a =
      head("bar", "sie-models", R"~({"en":"SIE by model","zh":"各模型的 SIE"})~", 64, 60) +
      R"~(,"square":false,"data":{"columns":[{"name":"model","label":)~" + kModelLabel +
      R"~(,"strings":["m1"]},{"name":"E","label":)~" + kSieLabel + R"~(,"numbers":[0.25]}]},"x":{"title":)~" +
      kSieLabel + R"~(,"zero":true},"y":{"title":)~" + kModelLabel +
      R"~(,"order":["m1"]},"series":[{"mark":"bar","x":"E","y":"model","color":1}]})~";
  const std::string b =
      head("line", "sie-scales", R"~({"en":"Multi-scale SIE","zh":"多尺度 SIE"})~", 64, 60) +
      R"~(,"square":false,"data":{"columns":[{"name":"model","label":)~" + kModelLabel +
      R"~(,"strings":["m1","m1","m1"]},{"name":"n_grid","label":)~" + kScaleLabel +
      R"~(,"numbers":[8,4,8]},{"name":"E_r","label":)~" + kErLabel +
      R"~(,"numbers":[0.125,0.5,0.125]}]},"x":{"title":)~" + kScaleLabel +
      R"~(,"breaks":[4,8]},"y":{"title":)~" + kErLabel +
      R"~(,"zero":true},"legend":{"position":"none"},"series":[{"mark":"line","x":"n_grid","y":"E_r","group":"model","points":true}]})~";
  // Without folds the two spread columns and the error keys are absent, not empty, and R² takes
  // the label for all observations. Neither axis of this panel asks for zero, unlike the E axes of
  // a and b.
  const std::string c =
      head("scatter", "sie-r2", R"~({"en":"SIE and R²","zh":"SIE 与 R²"})~", 126, 120) +
      R"~(,"data":{"columns":[{"name":"model","label":)~" + kModelLabel +
      R"~(,"strings":["m1"]},{"name":"E","label":)~" + kSieLabel +
      R"~(,"numbers":[0.25]},{"name":"R2","label":)~" + r2 + R"~(,"numbers":[0.5]}]},"x":{"title":)~" +
      kSieLabel + R"~(},"y":{"title":)~" + r2 + R"~(},"legend":{"position":"right","title":)~" +
      kModelLabel + R"~(},"series":[{"mark":"point","x":"E","y":"R2","group":"model"}]})~";
  // No folds, no flag, no leaders and a single model that nothing can overlap: the caption key is
  // left out altogether.
  EXPECT_EQ(chart_of(in), figure(a, b, c, ""));
}

TEST(SieFigures, ThreeModelsWithFolds) {
  FigureInput in;
  in.models = {"a", "b", "c"};
  in.scales = {4};
  in.sie_values = {0.25, 0.75, 0.5};
  in.sie_se = {0.125, 0.0625, 0.25};
  // A negative R² is a legitimate value: 1 − SSE/SST is −0.25 when SSE is 1.25 times SST. It must
  // reach the panel unclipped.
  in.r2_values = {0.5, -0.25, 1};
  in.r2_se = {0.5, 0.25, 0.125};
  // Setting this makes both spread lists compulsory, one entry per model; otherwise check_lengths
  // throws before a panel is built.
  in.has_folds = true;
  in.scale_sie = {{0.25}, {0.75}, {0.5}};
  const std::string r2 = R"~({"en":"Mean fold R² (1 − SSE/SST)","zh":"各折 R² 均值（1 − SSE/SST）"})~";
  const std::string e_se = R"~({"en":"Fold SE of E","zh":"E 的折标准误"})~";
  const std::string r2_se = R"~({"en":"Fold SE of R²","zh":"R² 的折标准误"})~";
  // Only panel a is sorted, by falling E: 0.75, 0.5, 0.25 gives b, c, a. The spreads must move
  // with their models, so b's 0.0625 comes first; a spread list left in input order would put
  // another model's error bar on each bar.
  const std::string a =
      head("bar", "sie-models", R"~({"en":"SIE by model","zh":"各模型的 SIE"})~", 64, 60) +
      R"~(,"square":false,"data":{"columns":[{"name":"model","label":)~" + kModelLabel +
      R"~(,"strings":["b","c","a"]},{"name":"E","label":)~" + kSieLabel +
      R"~(,"numbers":[0.75,0.5,0.25]},{"name":"E_se","label":)~" + e_se +
      R"~(,"numbers":[0.0625,0.25,0.125]}]},"x":{"title":)~" + kSieLabel +
      R"~(,"zero":true},"y":{"title":)~" + kModelLabel +
      R"~(,"order":["b","c","a"]},"series":[{"mark":"bar","x":"E","y":"model","color":1,"error":"E_se"}]})~";
  // Panels b and c keep the models in the order given, whatever the order of the bars in a.
  const std::string b =
      head("line", "sie-scales", R"~({"en":"Multi-scale SIE","zh":"多尺度 SIE"})~", 64, 60) +
      R"~(,"square":false,"data":{"columns":[{"name":"model","label":)~" + kModelLabel +
      R"~(,"strings":["a","b","c"]},{"name":"n_grid","label":)~" + kScaleLabel +
      R"~(,"numbers":[4,4,4]},{"name":"E_r","label":)~" + kErLabel +
      R"~(,"numbers":[0.25,0.75,0.5]}]},"x":{"title":)~" + kScaleLabel +
      R"~(,"breaks":[4]},"y":{"title":)~" + kErLabel +
      R"~(,"zero":true},"legend":{"position":"none"},"series":[{"mark":"line","x":"n_grid","y":"E_r","group":"model","points":true}]})~";
  // The error keys come before x and y here but after them in panel a, because each panel sets its
  // keys in that order and the text comparison sees it.
  const std::string c =
      head("scatter", "sie-r2", R"~({"en":"SIE and R²","zh":"SIE 与 R²"})~", 126, 120) +
      R"~(,"data":{"columns":[{"name":"model","label":)~" + kModelLabel +
      R"~(,"strings":["a","b","c"]},{"name":"E","label":)~" + kSieLabel +
      R"~(,"numbers":[0.25,0.75,0.5]},{"name":"E_se","label":)~" + e_se +
      R"~(,"numbers":[0.125,0.0625,0.25]},{"name":"R2","label":)~" + r2 +
      R"~(,"numbers":[0.5,-0.25,1]},{"name":"R2_se","label":)~" + r2_se +
      R"~(,"numbers":[0.5,0.25,0.125]}]},"x":{"title":)~" + kSieLabel + R"~(},"y":{"title":)~" + r2 +
      R"~(},"legend":{"position":"right","title":)~" + kModelLabel +
      R"~(},"series":[{"mark":"point","xError":"E_se","error":"R2_se","x":"E","y":"R2","group":"model"}]})~";
  // With folds there is a caption even when no flag is set: first what bars and error bars show,
  // then, as e_not_told_apart is off, the sentence on the folds' own scale of E.
  const std::string caption =
      R"~(,"caption":{"en":"Bars and points: E on all observations, and in c the mean fold R²; error bars: ± the spread of the fold values (SD/√k), not a standard error of the estimate, in c of E (horizontal) and R² (vertical). The fold values of E are computed on each fold's rows alone, another scale than E on all observations, so its error bars do not bound it.","zh":"柱与点：全部观测上的 E，c 中的 R² 为各折 R² 均值；误差线：± 各折值的离散程度（SD/√k），并非估计值的标准误，c 中为 E（横）与 R²（竖）。各折的 E 仅用该折的行计算，与全部观测上 E 的尺度不同，故其误差线并不界定 E。"})~";
  EXPECT_EQ(chart_of(in), figure(a, b, c, caption));
}

// Builds valid input without folds that differs between models in E alone. R² and the one scale
// value are shared, so two or more models have coinciding lines in panel b and the caption carries
// the note on overlapping models; a test that needs no caption must build its own input.
FigureInput models_with(std::vector<double> e) {
  FigureInput in;
  for (size_t i = 0; i < e.size(); ++i) {
    in.models.push_back("m" + std::to_string(i));
    in.scale_sie.push_back({0.5});
  }
  in.scales = {4};
  in.sie_values = e;
  in.r2_values = std::vector<double>(e.size(), 0.5);
  return in;
}

TEST(SieFigures, OrderPaletteAndNulls) {
  const double inf = std::numeric_limits<double>::infinity();
  // NaN and NA last in the models' order, infinities sorted as numbers, equal E kept in order.
  const Json doc = Json::parse(chart_of(
      models_with({0.5, std::nan(""), inf, r::na_real(), -inf, 0.5, 0.75})));
  const Json& a = doc.find("panels")->items()[0];
  Json order = *a.find("y")->find("order");
  std::vector<std::string> names;
  for (const Json& n : order.items()) names.push_back(n.text);
  // From the input 0.5, NaN, +Inf, NA, −Inf, 0.5, 0.75: +Inf leads, then 0.75, the two 0.5 as m0
  // and m5, −Inf, and last the missing m1 and m3.
  EXPECT_EQ(names, (std::vector<std::string>{"m2", "m6", "m0", "m5", "m4", "m1", "m3"}));
  const Json& e = a.find("data")->find("columns")->items()[1];
  const Json::Items& numbers = e.find("numbers")->items();
  // JSON has no number for an infinity or a NaN, so these arrive as null while their models keep
  // their places in the order. The column follows the sorted order: index 4 is m4 with −Inf, 5 and
  // 6 are m1 and m3.
  EXPECT_TRUE(numbers[0].is_null());  // +Inf
  EXPECT_EQ(numbers[1].number, 0.75);
  EXPECT_TRUE(numbers[4].is_null() && numbers[5].is_null() && numbers[6].is_null());
  // 12 models: "Paired" on every panel; 13: "Spectral"; the figure has no palette.
  for (size_t n : {12u, 13u}) {
    const Json d = Json::parse(chart_of(models_with(std::vector<double>(n, 0.5))));
    EXPECT_EQ(d.find("palette"), nullptr);
    for (const Json& p : d.find("panels")->items()) {
      EXPECT_EQ(p.find("palette")->find("name")->text, n == 12 ? "Paired" : "Spectral");
    }
  }
}

// Two E values 1.5e-17 apart are one value to the order of panel a and to the
// points of panel c, whose axis would otherwise spread the residue.
TEST(SieFigures, ValuesWithinRoundingAreOneValue) {
  // m1 is the larger of the close pair by its last digits, so a plain falling sort would give m2,
  // m1, m0. The expected m2, m0, m1 shows that the pair ranks as a tie and keeps the order given.
  FigureInput in = models_with({0.0027888876103160497, 0.0027888876103160645, 0.1});
  in.scale_sie = {{0.2}, {0.2 + 1e-17}, {0.3}};
  const Json doc = Json::parse(chart_of(in));
  const Json::Items& panels = doc.find("panels")->items();
  std::vector<std::string> names;
  for (const Json& n : panels[0].find("y")->find("order")->items()) names.push_back(n.text);
  EXPECT_EQ(names, (std::vector<std::string>{"m2", "m0", "m1"}));
  // Reads a numeric column by position. Column 0 holds the model names; without folds E is column
  // 1 in panels a and c, and E_r is column 2 in panel b, after the grid scale.
  const auto numbers = [&](size_t panel, size_t column) {
    std::vector<double> v;
    for (const Json& n : panels[panel].find("data")->find("columns")->items()[column].find("numbers")->items())
      v.push_back(n.number);
    return v;
  };
  const std::vector<double> a = numbers(0, 1), c = numbers(2, 1), b = numbers(1, 2);
  // The close pair is at 1 and 2 here, since m2 leads the bars, but at 0 and 1 in panel c, which
  // is not sorted. Exact equality is asked for because add_figures settles the values before it
  // builds the panels.
  EXPECT_EQ(a[1], a[2]);
  EXPECT_EQ(c[0], c[1]);
  // Settling must not go too far: 0.0028 and 0.1 stay two values.
  EXPECT_NE(c[0], c[2]);
  EXPECT_EQ(b[0], b[1]);
}

// A copy of a model is drawn exactly over it in b and c, the one drawn last
// hiding the other: the caption names the models drawn together, panel by
// panel, in both languages; models apart give no such note.
TEST(SieFigures, ModelsDrawnOneOverAnotherAreNamedInTheCaption) {
  // The last case parts the points but not the lines: R² 0.59 against 0.6 leaves the scale values
  // alike, so the note speaks of b alone. Where the groups of both panels are equal, one sentence
  // serves b and c.
  const struct {
    const char* what;
    double copy_r2;
    double copy_e;
    const char* en;
    const char* zh;
  } cases[] = {
      {"a copy", 0.6, 0.5, "In b and c, models with the same values are drawn one over another: good and copy.",
       "b 与 c 中，取值相同的模型彼此重叠绘制：good 与 copy。"},
      {"a copy by E within rounding", 0.6, 0.5 + 1e-17,
       "In b and c, models with the same values are drawn one over another: good and copy.",
       "b 与 c 中，取值相同的模型彼此重叠绘制：good 与 copy。"},
      {"a copy but for its R²", 0.59, 0.5, "In b, models with the same values are drawn one over another: good and copy.",
       "b 中，取值相同的模型彼此重叠绘制：good 与 copy。"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    FigureInput in;
    // The copy does not stand next to its original, so the grouping has to look past "other" and
    // still name the pair in the models' order.
    in.models = {"good", "other", "copy"};
    in.scales = {2, 4};
    in.sie_values = {0.5, 0.3, c.copy_e};
    in.r2_values = {0.6, 0.2, c.copy_r2};
    in.scale_sie = {{0.4, 0.5}, {0.2, 0.3}, {0.4, 0.5}};
    const Json doc = Json::parse(chart_of(in));
    ASSERT_NE(doc.find("caption"), nullptr);
    // The whole caption is compared, so the note must stand alone. Two models share the largest E
    // here, yet nothing says so: that sentence depends on e_leaders, which the caller fills, and
    // is not worked out from the values.
    EXPECT_EQ(doc.find("caption")->find("en")->text, c.en);
    EXPECT_EQ(doc.find("caption")->find("zh")->text, c.zh);
  }
  FigureInput apart;
  apart.models = {"good", "other"};
  apart.scales = {2, 4};
  apart.sie_values = {0.5, 0.3};
  // Partial likeness is not enough: the points share R² but not E, and the lines share the value
  // at scale 2 but not at scale 4. Points need both values alike, lines need each scale alike.
  apart.r2_values = {0.6, 0.6};
  apart.scale_sie = {{0.4, 0.5}, {0.4, 0.3}};
  EXPECT_EQ(Json::parse(chart_of(apart)).find("caption"), nullptr);
}

// With folds a point of c carries its fold spreads: a model alike in E and
// R² to another but with other spreads is drawn apart by its bars, and is
// not said to be drawn over it; alike spreads too still are.
TEST(SieFigures, PointsAlikeButForTheirFoldSpreadsAreNotSaidToOverlap) {
  for (const bool sameSpread : {true, false}) {
    SCOPED_TRACE(sameSpread);
    FigureInput in;
    in.models = {"good", "twin"};
    in.scales = {2, 4};
    in.sie_values = {0.5, 0.5};
    in.r2_values = {0.6, 0.6};
    // The lines part at scale 4 (0.5 against 0.3), so a note can come from panel c alone and the
    // outcome depends on the spreads.
    in.scale_sie = {{0.4, 0.5}, {0.4, 0.3}};
    in.has_folds = true;
    in.sie_se = {0.01, sameSpread ? 0.01 : 0.05};
    in.r2_se = {0.02, sameSpread ? 0.02 : 0.08};
    const Json doc = Json::parse(chart_of(in));
    ASSERT_NE(doc.find("caption"), nullptr);
    const std::string en = doc.find("caption")->find("en")->text;
    // Searched for as a part, because the fold sentences come before the note. Comparing with
    // sameSpread checks both directions: the note is present with equal spreads and absent with
    // different ones.
    EXPECT_EQ(en.find("In c, models with the same values are drawn one over another: good and twin.") != std::string::npos,
              sameSpread)
        << en;
  }
}

// A model and its exact copy share the largest E: the caption names them as
// sharing it, never a paired test that fails to tell the largest from the
// others, in both languages.
TEST(SieFigures, ModelsSharingTheLargestEAreNamedAsSharingIt) {
  FigureInput in = models_with({0.5, 0.3, 0.5});
  // Named by the caller, not found by the figure. With no flag against ranking set, the caption
  // reaches its last branch, which says that the bars of these models stand in the order given.
  in.e_leaders = {"m0", "m2"};
  const Json doc = Json::parse(chart_of(in));
  ASSERT_NE(doc.find("caption"), nullptr);
  const std::string en = doc.find("caption")->find("en")->text, zh = doc.find("caption")->find("zh")->text;
  EXPECT_NE(en.find("In a, m0 and m2 share the largest E, alike within rounding"), std::string::npos) << en;
  EXPECT_EQ(en.find("paired t test"), std::string::npos) << en;
  // The Chinese list of leaders joins even the last name with "、", unlike the English "and" and
  // unlike the note on overlapping models, which uses "与".
  EXPECT_NE(zh.find("m0、m2 的 E 并列最大"), std::string::npos) << zh;
}

// Models on other rows each have E on their own rows: the caption does not
// call it E on all observations, in either language.
TEST(SieFigures, ModelsOnOtherRowsHaveTheirEOnTheirOwnRows) {
  for (const bool other : {false, true}) {
    SCOPED_TRACE(other);
    FigureInput in = models_with({0.7, 0.38});
    // The sentence on what the bars show is written only with folds, so both rounds need them.
    in.has_folds = true;
    in.sie_se = {0.01, 0.02};
    in.r2_se = {0.01, 0.02};
    in.other_rows = other;
    const Json doc = Json::parse(chart_of(in));
    const std::string en = doc.find("caption")->find("en")->text, zh = doc.find("caption")->find("zh")->text;
    // The whole caption is searched, not just its opening: the later sentence on the fold values
    // names the same quantity again and must change with it.
    EXPECT_EQ(en.find("E on all observations") == std::string::npos, other) << en;
    EXPECT_EQ(zh.find("全部观测上") == std::string::npos, other) << zh;
    // rfind with position 0 can match only at the very start, so this is a test for a prefix.
    EXPECT_EQ(en.rfind(other ? "Bars and points: E on each model's rows," : "Bars and points: E on all observations,", 0),
              0u)
        << en;
    EXPECT_EQ(zh.rfind(other ? "柱与点：各模型自身各行上的 E，" : "柱与点：全部观测上的 E，", 0), 0u) << zh;
  }
}

// A figure said to have folds but given no fold spreads (or any list short of
// the models) had its panels read past the lists' ends: it is refused, with
// nothing added to the result.
TEST(SieFigures, ListsShortOfTheModelsAreRefused) {
  // Each entry spoils one list of an otherwise valid two-model input. The lambdas capture nothing,
  // which lets them convert to plain function pointers.
  const struct {
    const char* what;
    void (*shorten)(FigureInput&);
  } cases[] = {
      {"folds without spreads", [](FigureInput& in) { in.has_folds = true; }},
      {"folds with E spreads only", [](FigureInput& in) { in.has_folds = true, in.sie_se = {0.01, 0.02}; }},
      {"a fold spread short", [](FigureInput& in) { in.has_folds = true, in.sie_se = {0.01}, in.r2_se = {0.1, 0.2}; }},
      {"R² short", [](FigureInput& in) { in.r2_values.pop_back(); }},
      {"E short", [](FigureInput& in) { in.sie_values.pop_back(); }},
      {"a model without scales", [](FigureInput& in) { in.scale_sie[1].clear(); }},
      {"scale values short", [](FigureInput& in) { in.scale_sie.pop_back(); }},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    FigureInput in = models_with({0.7, 0.38});
    c.shorten(in);
    Result r;
    try {
      add_figures(r, in);
      // Reached only if add_figures returned without throwing, so a figure made from short lists
      // fails the test.
      ADD_FAILURE() << "the figure was made";
    } catch (const Error& e) {
      EXPECT_EQ(e.code(), MORVEX_E_INTERNAL);
      // The count in the message is the number of models, so it stays 2 whichever list was cut.
      EXPECT_NE(e.en().find("given 2 models"), std::string::npos) << e.en();
      EXPECT_NE(e.zh().find("收到 2 个模型"), std::string::npos) << e.zh();
    }
    // The lengths are checked before the chart is added, so a refusal leaves the result as it was.
    EXPECT_TRUE(r.charts.empty());
  }
  // The same lists whole make the figure.
  FigureInput whole = models_with({0.7, 0.38});
  whole.has_folds = true;
  whole.sie_se = {0.01, 0.02};
  whole.r2_se = {0.1, 0.2};
  EXPECT_NO_THROW(chart_of(whole));
}

}  // namespace
}  // namespace morvex::methods::sie
