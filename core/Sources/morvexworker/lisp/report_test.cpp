// The LISP report: its documents on a synthetic result (title fitting, keys,
// the interaction panel) and its page builders (class maps, the
// semivariogram chart, frames and layer columns).
#include "lisp/report.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <string>
#include <vector>

#include "core/charts_layout.h"
#include "core/json.h"
#include "core/locale_testing.h"
#include "lisp/chart_parts.h"
#include "lisp/class_maps.h"
#include "lisp/classes.h"
#include "lisp/local_power_chart.h"
#include "lisp/map_frames.h"
#include "lisp/variogram_chart.h"
#include "stats/na.h"

namespace morvex::methods::lisp {
namespace {

using D = std::vector<double>;

const Json& at(const Json& j, std::string_view key) {
  const Json* v = j.find(key);
  EXPECT_NE(v, nullptr) << key;
  static const Json none;
  return v != nullptr ? *v : none;
}

std::vector<std::string> keys(const Json& j) {
  std::vector<std::string> out;
  for (const auto& m : j.members()) out.push_back(m.first);
  return out;
}

std::string en(const Json& label) { return at(label, "en").text; }
std::string zh(const Json& label) { return at(label, "zh").text; }

// Six points with p variables and P pairs.
LispResult synthetic(size_t p, size_t pairs, const std::vector<std::string>& names) {
  LispResult l;
  const D q = {0.1, 0.2, 0.3, 0.4, 0.5, 0.6};
  const D sig = {0.001, 0.01, 0.02, 0.05, 0.3, 1.0};
  l.q.assign(p, q);
  l.sig.assign(p, sig);
  for (size_t t = 0; t < pairs; ++t) {
    l.pairs.push_back({0, static_cast<int32_t>(t + 1), names[0] + " \u2229 " + names[t + 1]});
    l.omega.push_back(q);
    l.sig_omega.push_back(sig);
  }
  l.omega0 = q;
  l.sig_omega0 = sig;
  l.dist = {1, 2, 3, 4};
  l.gamma = {1, 2, 2.5, 2.6};
  l.model.sill = 2.7;
  l.model.range = 3;
  l.kappa = 6;
  l.diagonal = r::na_real();
  return l;
}

struct Report {
  std::vector<std::string> ids;
  std::vector<Json> docs;
};

Report report(const LispResult& l, const std::vector<std::string>& names,
              const std::string& outline = "", const std::vector<std::optional<std::string>>& polygons = {}) {
  const D x = {0, 1, 2, 3, 4, 5};
  const D y = {0, 0.5, 1, 1.5, 2, 2.5};
  const D breaks = {0.1, 0.3, 0.5, 0.6};
  Result result;
  build_report(result, l, names, {0, 1}, {0, 1}, x, y, breaks, breaks, breaks, outline, "degrees", polygons, "y");
  Report r;
  for (const ChartEntry& e : result.charts) {
    r.ids.push_back(e.id);
    r.docs.push_back(Json::parse(e.json));
  }
  return r;
}

const Json& panel(const Json& doc, size_t i) { return at(doc, "panels").items()[i]; }

TEST(LispReport, Layout) {
  EXPECT_EQ(columns(1), 1);
  EXPECT_EQ(columns(2), 2);
  EXPECT_EQ(columns(4), 2);
  EXPECT_EQ(columns(5), 3);
  EXPECT_EQ(title_limit(1), 76.0);
  EXPECT_EQ(title_limit(2), 62.5);
  EXPECT_EQ(title_limit(6), 157.0 / 3 - 16);
  EXPECT_EQ(key_letter(0), "a");
  EXPECT_EQ(key_letter(25), "z");
  EXPECT_EQ(key_letter(26), "27");
}

TEST(LispReport, TitleFitting) {
  const std::string n20(20, 'n'), n21(21, 'n'), n32(32, 'n');
  // Twelve ideographs measure 33.9 mm where twelve ASCII letters measure 18.6.
  std::string chinese;
  for (int i = 0; i < 12; ++i) chinese += "\u571f";
  const std::string ascii12(12, 'n');
  struct Case {
    const char* what;
    std::vector<std::string> names;
    bool q_named, p_named;
  };
  const std::vector<Case> cases = {
      {"one variable, 76 mm", {n32.substr(0, 28)}, true, true},
      {"one variable, past 76 mm", {n32.substr(0, 29)}, true, false},
      {"20 characters", {n20, "b"}, true, true},
      {"21 characters", {"b", n21}, true, false},
      {"32 characters", {n32, "b"}, false, false},
      {"ideographs", {chinese, "b"}, true, false},
      {"as many letters", {ascii12, "b"}, true, true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    const Report r = report(synthetic(c.names.size(), 0, c.names), c.names);
    const Json& doc = r.docs[0];
    ASSERT_EQ(at(doc, "panels").size(), 2 * c.names.size());
    EXPECT_EQ(at(doc, "panelColumns").number, c.names.size() == 1 ? 1 : 2);
    for (size_t i = 0; i < c.names.size(); ++i) {
      const Json& q = at(panel(doc, 2 * i), "title");
      const Json& p = at(panel(doc, 2 * i + 1), "title");
      EXPECT_EQ(en(q), c.q_named ? "Local q: " + c.names[i] : "Local q");
      EXPECT_EQ(zh(q), c.q_named ? "局部 q:" + c.names[i] : "局部 q");
      EXPECT_EQ(en(p), c.p_named ? "p value of local q: " + c.names[i] : "p value of local q");
      EXPECT_EQ(zh(p), c.p_named ? "局部 q 的 p 值：" + c.names[i] : "局部 q 的 p 值");
    }
    const std::string guide_en =
        "Quintile classes shared by all variables, so one may fill few classes. p changes if a "
        "constant is added to y, q does not (see the guide).";
    const std::string guide_zh =
        "五分位分级由所有变量共用，单个变量可能只占少数几级。y 加一个常数时 p 会变化，q 不变（见指南）。";
    const Json& caption = at(doc, "caption");
    if (c.q_named) {
      EXPECT_EQ(en(caption), guide_en);
      EXPECT_EQ(zh(caption), guide_zh);
    } else {
      EXPECT_EQ(en(caption), guide_en + " a: " + c.names[0] + "; b: b.");
      EXPECT_EQ(zh(caption), guide_zh + "a:" + c.names[0] + ";b:b。");
    }
  }
}

TEST(LispReport, ManyVariablesAndPairs) {
  std::vector<std::string> names;
  for (int i = 0; i < 27; ++i) names.push_back("variable_number_" + std::to_string(i));
  const Report r = report(synthetic(27, 5, names), names);
  EXPECT_EQ(r.ids, (std::vector<std::string>{"qmaps", "omega0maps", "pairmaps", "variogram_plot", "localpower"}));
  const std::string caption = en(at(r.docs[0], "caption"));
  EXPECT_NE(caption.find("; z: variable_number_25; 27: variable_number_26."), std::string::npos) << caption;
  // 27 map pairs in 3 columns would stand 18 maps of 41 mm high; 5 columns of
  // maps (190 / 5 - 3) x 0.5 = 17.5 mm high, + 11 = 28.5 mm give 12 rows,
  // within an A3 page.
  EXPECT_EQ(at(r.docs[0], "panelColumns").number, 5);
  EXPECT_EQ(at(at(panel(r.docs[0], 0), "size"), "height").number, 28.5);
  const Json& pairs = r.docs[2];
  EXPECT_EQ(at(pairs, "panelColumns").number, 3);
  EXPECT_EQ(en(at(panel(pairs, 0), "title")), "ω1");
  EXPECT_EQ(en(at(panel(pairs, 1), "title")), "p value of ω1");
  EXPECT_EQ(zh(at(panel(pairs, 9), "title")), "ω5 的 p 值");
  const std::string pair_caption = en(at(pairs, "caption"));
  EXPECT_NE(pair_caption.find(" ω1: variable_number_0 \u2229 variable_number_1; ω2: "), std::string::npos);
  EXPECT_EQ(zh(at(pairs, "caption")).substr(zh(at(pairs, "caption")).size() - 3), "。");
  EXPECT_EQ(at(pairs, "panelGroupRows").number, 2);
  EXPECT_EQ(keys(at(pairs, "panelKey")), (std::vector<std::string>{"northArrow", "scaleBar"}));
  // The interaction items list the pairs in the order of their maps, then omega0.
  const Json& interaction = panel(r.docs[4], 1);
  std::vector<std::string> order;
  for (const Json& item : at(at(interaction, "x"), "order").items()) order.push_back(item.text);
  EXPECT_EQ(order, (std::vector<std::string>{"ω1", "ω2", "ω3", "ω4", "ω5", "ω0"}));
}

// The pairs in an order decided by their comparison rows (the third pair
// ranked first): the maps, their key and the local power chart list them in
// that order, each under its own number, as the pairs table does.
TEST(LispReport, ThePairsMapsKeyAndChartListThePairsInTheirOneOrder) {
  const std::vector<std::string> names = {"a", "b", "c", "d"};
  LispResult l = synthetic(4, 3, names);
  l.pair_order = {2, 0, 1};
  const Report r = report(l, names);
  const Json& pairs = r.docs[2];
  std::vector<std::string> titles;
  for (const Json& map : at(pairs, "panels").items()) titles.push_back(en(at(map, "title")));
  EXPECT_EQ(titles, (std::vector<std::string>{"ω3: a ∩ d", "p value of ω3", "ω1: a ∩ b", "p value of ω1",
                                              "ω2: a ∩ c", "p value of ω2"}));
  std::vector<std::string> order;
  for (const Json& item : at(at(panel(r.docs[4], 1), "x"), "order").items()) order.push_back(item.text);
  EXPECT_EQ(order, (std::vector<std::string>{"ω3", "ω1", "ω2", "ω0"}));
  EXPECT_EQ(en(at(r.docs[4], "caption")),
            "ω0: all variables (regression-tree zones); ω3: a ∩ d; ω1: a ∩ b; ω2: a ∩ c.");
  EXPECT_EQ(zh(at(r.docs[4], "caption")), "ω0：全部变量（回归树分区）；ω3：a ∩ d；ω1：a ∩ b；ω2：a ∩ c。");
}

// Local values too few for quintiles (R: quantile(c(.2, .2, .2, .2, .2, .6),
// seq(0, 1, .2)) gives 0.2 five times, then 0.6) are classed in equal steps:
// the captions said "Quintile classes" of them all the same. Each figure's
// caption names the classes its maps were given, in both languages; a figure
// whose values hold quintiles keeps its wording.
TEST(LispReport, ACaptionNamesEqualStepsWhereTheValuesAreTooFewForQuintiles) {
  const std::vector<std::string> names = {"a", "b"};
  LispResult l = synthetic(2, 1, names);
  const D few = {0.2, 0.2, 0.2, 0.2, 0.2, 0.6};
  l.q.assign(2, few);
  l.omega0 = few;
  const Report r = report(l, names);
  ASSERT_EQ(r.ids, (std::vector<std::string>{"qmaps", "omega0maps", "pairmaps", "variogram_plot", "localpower"}));
  struct Case {
    size_t doc;
    std::string en, zh;
  };
  for (const Case& c : {Case{0, "Equal-step classes shared by all variables (their values are too few for quintiles)",
                             "等距分级由所有变量共用（不同的数值太少，无法分五分位）"},
                        Case{1, "ω0 has its own equal-step classes, from its own values (too few for quintiles).",
                             "ω0 使用由自身数值计算的等距分级（不同的数值太少，无法分五分位）。"},
                        // The pairs' values, ω0's among them, hold quintiles.
                        Case{2, "Quintile classes shared by the variable pairs;", "五分位分级由所有变量对共用；"}}) {
    SCOPED_TRACE(r.ids[c.doc]);
    const Json& caption = at(r.docs[c.doc], "caption");
    EXPECT_EQ(en(caption).rfind(c.en, 0), 0u) << en(caption);
    EXPECT_EQ(zh(caption).rfind(c.zh, 0), 0u) << zh(caption);
  }
}

// Local values that repeat (every window holding every point): the pooled q
// of a (0.1 at each of the six points) and b (0.2 three times, 0.7 three
// times) has the quintiles 0.1, 0.1, 0.1, 0.2, 0.6, 0.7 (type 7: positions 0,
// 2.2, 4.4, 6.6, 8.8 and 11 of the twelve sorted; 8.8 four fifths of the way
// from 0.2 to 0.7), so three classes, where the caption said "Quintile
// classes" alone. It says how many the values gave, in both languages.
// ω0 of one value at every point (every window holding all points): its
// classes fell back to equal steps of a range of no width, keyed
// "[0.87376,0.87376]" under a caption of "equal-step classes". The key has
// one class saying the value holds everywhere, and the caption says so, in
// both languages.
TEST(LispReport, AnOmega0OfOneValueIsKeyedAsTheValueEverywhere) {
  const std::vector<std::string> names = {"a", "b"};
  LispResult l = synthetic(2, 1, names);
  l.omega0.assign(6, 0.87376);
  const D x = {0, 1, 2, 3, 4, 5};
  const D y = {0, 0.5, 1, 1.5, 2, 2.5};
  const D breaks = {0.1, 0.3, 0.5, 0.6};
  Result result;
  build_report(result, l, names, {0, 1}, {0, 1}, x, y, breaks, breaks, quintile_breaks(l.omega0), "", "degrees", {},
               "y");
  const auto omega0 = std::find_if(result.charts.begin(), result.charts.end(),
                                   [](const ChartEntry& e) { return e.id == "omega0maps"; });
  ASSERT_NE(omega0, result.charts.end());
  // The repro's claim first: the breaks are one value and a hair above it.
  ASSERT_EQ(quintile_breaks(l.omega0).size(), 2u);
  const std::string& chart = omega0->json;
  EXPECT_EQ(chart.find("[0.87376"), std::string::npos) << chart;
  EXPECT_NE(chart.find("\"0.87376 everywhere\""), std::string::npos) << chart;
  EXPECT_NE(chart.find("\"处处为 0.87376\""), std::string::npos) << chart;
  const Json caption = at(Json::parse(chart), "caption");
  EXPECT_EQ(en(caption).rfind("ω0 takes one value everywhere (0.87376), so its map has one class.", 0), 0u)
      << en(caption);
  EXPECT_EQ(zh(caption).rfind("ω0 处处取同一个值（0.87376），其地图只有一级。", 0), 0u) << zh(caption);
  EXPECT_EQ(en(caption).find("equal-step"), std::string::npos);
}

TEST(LispReport, ACaptionSaysHowManyQuintileClassesRepeatingValuesGive) {
  const std::vector<std::string> names = {"a", "b"};
  LispResult l = synthetic(2, 1, names);
  // One value a point: the synthetic run has six.
  l.q = {{0.1, 0.1, 0.1, 0.1, 0.1, 0.1}, {0.2, 0.2, 0.2, 0.7, 0.7, 0.7}};
  const Report r = report(l, names);
  ASSERT_EQ(r.ids.front(), "qmaps");
  const Json& caption = at(r.docs[0], "caption");
  EXPECT_NE(en(caption).find("Quintile classes shared by all variables, so one may fill few classes. p changes if a "
                             "constant is added to y, q does not (see the guide). Their values give 3 distinct "
                             "quintile classes, not five."),
            std::string::npos)
      << en(caption);
  EXPECT_NE(zh(caption).find("。其数值只分出 3 个不同的五分位级，而不是五个。"), std::string::npos) << zh(caption);
  // Five distinct quintiles: the caption as it was.
  l.q = {{0.1, 0.2, 0.3, 0.4, 0.5, 0.55}, {0.6, 0.7, 0.8, 0.9, 1.0, 0.65}};
  EXPECT_EQ(en(at(report(l, names).docs[0], "caption")).find("distinct quintile"), std::string::npos);
}

TEST(LispReport, NoPairs) {
  const std::vector<std::string> names = {"a"};
  const Report r = report(synthetic(1, 0, names), names);
  EXPECT_EQ(r.ids, (std::vector<std::string>{"qmaps", "omega0maps", "variogram_plot", "localpower"}));
  const Json& power = r.docs[3];
  EXPECT_EQ(en(at(power, "caption")), "ω0: all variables (regression-tree zones).");
  EXPECT_EQ(zh(at(power, "caption")), "ω0：全部变量（回归树分区）。");
  EXPECT_EQ(at(at(panel(power, 1), "x"), "order").size(), 1u);
  EXPECT_EQ(at(at(power, "data"), "columns").size(), 0u);
  EXPECT_EQ(keys(power), (std::vector<std::string>{"schema", "kind", "id", "title", "size", "data", "series",
                                                    "panels", "panelColumns", "panelMaxWidth", "caption"}));
  // omega0: 95 mm wide, max(62 x aspect + 11, 34) high; aspect 0.5 here.
  const Json& omega0 = r.docs[1];
  EXPECT_EQ(omega0.find("panelGroupRows"), nullptr);
  // The arrow and bar stand in the figure's key, as on the other maps of the
  // run, and on neither map.
  const Json* key = omega0.find("panelKey");
  ASSERT_NE(key, nullptr);
  EXPECT_EQ(keys(*key), (std::vector<std::string>{"northArrow", "scaleBar", "panels"}));
  EXPECT_EQ(at(*key, "panels").size(), 0u);
  EXPECT_EQ(at(at(panel(omega0, 0), "size"), "width").number, 95);
  EXPECT_EQ(at(at(panel(omega0, 0), "size"), "height").number, 62 * 0.5 + 11);
  EXPECT_EQ(keys(at(panel(omega0, 0), "map")), (std::vector<std::string>{"bare", "units"}));
  EXPECT_EQ(keys(at(panel(omega0, 1), "map")), (std::vector<std::string>{"bare", "units"}));
  // No outline, no polygons: no data columns and no outline series, one
  // point series per class.
  EXPECT_EQ(at(at(r.docs[0], "data"), "columns").size(), 0u);
  EXPECT_EQ(at(panel(r.docs[0], 0), "series").size(), 3u);
}

TEST(LispReport, PolygonsAndOutline) {
  const std::vector<std::string> names = {"a", "b"};
  std::vector<std::optional<std::string>> polygons(6, std::string("M0 0L1 0L1 1Z"));
  polygons[2].reset();
  const Report r = report(synthetic(2, 1, names), names, "M0 0L5 0L5 5Z", polygons);
  for (size_t d : {0u, 1u, 2u}) {
    SCOPED_TRACE(d);
    const Json& columns = at(at(r.docs[d], "data"), "columns");
    ASSERT_EQ(columns.size(), 2u);
    EXPECT_EQ(at(columns.items()[0], "name").text, "rings");
    EXPECT_TRUE(at(columns.items()[0], "strings").items()[2].is_null());
    EXPECT_EQ(at(columns.items()[1], "name").text, "boundary");
    for (const Json& map : at(r.docs[d], "panels").items()) {
      const Json& series = at(map, "series");
      ASSERT_EQ(series.size(), 2u);
      EXPECT_EQ(at(series.items()[0], "mark").text, "polygon");
      EXPECT_EQ(at(series.items()[1], "rings").text, "boundary");
      EXPECT_TRUE(at(map, "equalAxes").boolean);
    }
  }
}

TEST(LispReport, MapSizes) {
  const std::string none;
  const std::vector<std::optional<std::string>> no_polygons;
  const MapFrames frames{none, none, 0.8, no_polygons};
  struct Case {
    uint32_t columns, count;
    double w;
  };
  for (const Case& c : std::vector<Case>{{2, 4, 77}, {2, 3, 92}, {1, 1, 157}, {3, 5, 190.0 / 3 - 3}}) {
    MapPair maps{Json::object({{"size", 0}}), Json::object({{"size", 0}})};
    frames.frame_map_pair(maps, c.columns, c.count);
    EXPECT_EQ(at(at(maps.value_map, "size"), "width").number, 125);
    EXPECT_EQ(at(at(maps.significance_map, "size"), "height").number, c.w * 0.8 + 11);
    EXPECT_EQ(maps.value_map.find("map"), nullptr);
  }
  EXPECT_TRUE(frames.map_layer_columns().is_null());
  const std::string outline = "M0 0Z";
  const MapFrames with_outline{outline, none, 0.8, no_polygons};
  const Json only = with_outline.map_layer_columns();
  ASSERT_EQ(only.size(), 1u);
  EXPECT_EQ(at(only.items()[0], "name").text, "boundary");
}

// Quintile breaks that repeat (0.792 twice, as a set with many equal values
// gives): the class (0.792,0.792] can hold no value on any map, and its key
// listed it as one its marks miss. It is left out; values above it take the
// next class, in points and in polygons alike.
TEST(LispReport, AClassBetweenEqualBreaksIsLeftOut) {
  const D breaks = {0.0, 0.5, 0.792, 0.792, 1.0};
  const D values = {0.1, 0.6, 0.792, 0.9};
  const D p = {0.001, 0.01, 0.5, 0.5};
  const D x(4, 1.0), y = {1, 2, 3, 4};
  const std::vector<std::string> listed = {"[0.000,0.500]", "(0.500,0.792]", "(0.792,1.000]"};
  const MapPair points = class_maps("qmap", bilingual_text("v", "v"), bilingual_text("s", "s"), values, p, x, y,
                                    breaks, "q", false);
  std::vector<std::string> labels;
  for (const Json& s : at(points.value_map, "series").items()) labels.push_back(en(at(s, "label")));
  EXPECT_EQ(labels, listed);
  const MapPair polygons = class_maps("qmap", bilingual_text("v", "v"), bilingual_text("s", "s"), values, p, x, y,
                                      breaks, "q", true);
  std::vector<std::string> classes;
  for (const Json& s : at(at(at(polygons.value_map, "data"), "columns").items()[0], "strings").items()) {
    classes.push_back(s.text);
  }
  EXPECT_EQ(classes, (std::vector<std::string>{listed[0], listed[1], listed[1], listed[2]}));
  EXPECT_EQ(at(at(polygons.value_map, "palette"), "classes").number, 3);
}

// Breaks 0.10029 and 0.10039 printed alike at three decimals, a class
// reading "(0.100,0.100]" as if it were empty: every break of the key takes
// the digits that tell its neighbours apart (printf "%.4f" of 0.019, 0.10029,
// 0.10039, 0.72: 0.0190 0.1003 0.1004 0.7200).
TEST(LispReport, BreaksPrintedAlikeAtThreeDecimalsTakeTheDigitsThatTellThemApart) {
  struct Case {
    D breaks;
    std::vector<std::string> listed;
  };
  for (const Case& c : std::vector<Case>{
           {{0.019, 0.10029, 0.10039, 0.72}, {"[0.0190,0.1003]", "(0.1003,0.1004]", "(0.1004,0.7200]"}},
           {{0.0, 0.5, 0.792, 0.792, 1.0}, {"[0.000,0.500]", "(0.500,0.792]", "(0.792,1.000]"}},
           {{0.1, 0.1000001, 0.2}, {"[0.1000000,0.1000001]", "(0.1000001,0.2000000]"}}}) {
    const D values = {c.breaks.front(), c.breaks.back()};
    const D p = {0.001, 0.5}, x(2, 1.0), y = {1, 2};
    const MapPair maps = class_maps("qmap", bilingual_text("v", "v"), bilingual_text("s", "s"), values, p, x, y,
                                    c.breaks, "q", false);
    std::vector<std::string> labels;
    for (const Json& s : at(maps.value_map, "series").items()) labels.push_back(en(at(s, "label")));
    EXPECT_EQ(labels, c.listed);
  }
}

TEST(LispReport, ClassMaps) {
  const D breaks = {0.0, 0.25, 0.5, 0.75, 1.0};
  const D values = {0.0, 0.25, 0.26, 1.0, r::na_real(), -0.5, 1.5};
  const D p = {0.001, 0.01, 0.0099, 0.05, r::na_real(), 0.5, 0.049};
  const D x(7, 1.0), y = {1, 2, 3, 4, 5, 6, 7};
  const MapPair maps = class_maps("qmap", bilingual_text("v", "v"), bilingual_text("s", "s"), values, p, x, y,
                                  breaks, "q", true);
  EXPECT_EQ(at(maps.value_map, "id").text, "lisp-qmap");
  EXPECT_EQ(at(maps.significance_map, "id").text, "lisp-qsigmap");
  std::vector<std::string> classes;
  for (const Json& s : at(at(at(maps.value_map, "data"), "columns").items()[0], "strings").items()) {
    classes.push_back(s.text);
  }
  // A value that could not be computed is a class of its own, not the lowest.
  EXPECT_EQ(classes, (std::vector<std::string>{"[0.000,0.250]", "[0.000,0.250]", "(0.250,0.500]", "(0.750,1.000]",
                                               "NA", "[0.000,0.250]", "[0.000,0.250]"}));
  std::vector<std::string> sig;
  for (const Json& s : at(at(at(maps.significance_map, "data"), "columns").items()[0], "strings").items()) {
    sig.push_back(s.text);
  }
  EXPECT_EQ(sig, (std::vector<std::string>{"<0.01", "<0.05", "<0.01", "\u22650.05", "NA", "\u22650.05", "<0.05"}));
  const Json& palette = at(maps.value_map, "palette");
  EXPECT_EQ(keys(palette), (std::vector<std::string>{"name", "classes", "reverse", "levels"}));
  // The NA class takes no colour of the palette: the four classes of the
  // breaks have the colours they have on a map without NA, and NA is no level.
  EXPECT_EQ(at(palette, "classes").number, 4);
  std::vector<std::string> levels;
  for (const Json& l : at(palette, "levels").items()) levels.push_back(l.text);
  EXPECT_EQ(levels, (std::vector<std::string>{"[0.000,0.250]", "(0.250,0.500]", "(0.500,0.750]", "(0.750,1.000]"}));
  {
    const MapPair points = class_maps("qmap", bilingual_text("v", "v"), bilingual_text("s", "s"), values, p, x, y,
                                      breaks, "q", false);
    const Json& series = at(points.value_map, "series");
    ASSERT_EQ(series.size(), 5u);
    EXPECT_EQ(en(at(series.items()[4], "label")), "NA");
    EXPECT_EQ(at(at(series.items()[4], "palette"), "name").text, "Greys");
    EXPECT_EQ(at(series.items()[3], "color").number, 3);
    // A shared class takes its colour from the shared classes' palette, the
    // same on a map whose every value was computed.
    const MapPair complete = class_maps("qmap", bilingual_text("v", "v"), bilingual_text("s", "s"), D{0.1, 0.3},
                                        D{0.001, 0.5}, D{1, 1}, D{1, 2}, breaks, "q", false);
    ASSERT_EQ(at(complete.value_map, "series").size(), 4u);
    for (size_t k = 0; k < 4; ++k) {
      SCOPED_TRACE(k);
      const Json& with_na = series.items()[k];
      const Json& without = at(complete.value_map, "series").items()[k];
      EXPECT_EQ(at(with_na, "color").number, at(without, "color").number);
      EXPECT_EQ(at(at(with_na, "palette"), "name").text, "YlOrRd");
      EXPECT_EQ(at(at(with_na, "palette"), "classes").number, 4);
      EXPECT_EQ(at(at(without, "palette"), "classes").number, 4);
    }
    const Json& sig_series = at(points.significance_map, "series");
    ASSERT_EQ(sig_series.size(), 4u);
    for (size_t k = 0; k < 3; ++k) {
      EXPECT_EQ(at(at(sig_series.items()[k], "palette"), "name").text, "Greens");
      EXPECT_EQ(at(at(sig_series.items()[k], "palette"), "classes").number, 3);
    }
  }
  EXPECT_EQ(at(at(maps.significance_map, "palette"), "name").text, "Greens");
  EXPECT_EQ(keys(maps.value_map), (std::vector<std::string>{"schema", "kind", "id", "title", "size", "palette", "data",
                                                             "x", "y", "legend", "series", "equalAxes"}));
  EXPECT_EQ(en(at(at(maps.significance_map, "legend"), "title")), "p value");

  // Point mode: one lat column and one series per class, an empty class too.
  for (const D& b : std::vector<D>{{0, 1}, {0, 1, 2}, {0, 1, 2, 3}}) {
    const MapPair points = class_maps("om", bilingual_text("v", "v"), bilingual_text("s", "s"), D{0.5, 0.7},
                                      D{0.5, 0.5}, D{1, 2}, D{3, 4}, b, "ω", false);
    EXPECT_EQ(at(points.significance_map, "id").text, "lisp-omsigmap");
    EXPECT_EQ(at(at(points.value_map, "palette"), "classes").number, 3);
    EXPECT_EQ(at(points.value_map, "palette").find("levels"), nullptr);
    const Json& columns = at(at(points.value_map, "data"), "columns");
    ASSERT_EQ(columns.size(), b.size() + 1);  // lon, a lat column per class, the values
    EXPECT_EQ(at(points.value_map, "series").size(), b.size() - 1);
    EXPECT_EQ(points.value_map.find("equalAxes"), nullptr);
    if (b.size() == 4) {
      EXPECT_EQ(at(columns.items()[3], "name").text, "lat3");
      EXPECT_TRUE(at(columns.items()[3], "numbers").items()[0].is_null());
      EXPECT_TRUE(at(columns.items()[3], "numbers").items()[1].is_null());
    }
  }
}

// Every class map lists all its classes in its legend, filled or not, and
// carries the value each mark stands for, named as its legend is; its
// latitude columns are named as latitudes.
TEST(LispReport, ClassMapsListEveryClassAndCarryTheirValues) {
  const D breaks = {0.0, 0.25, 0.5, 0.75, 1.0};
  const D values = {0.1, 0.2, 0.9};  // the classes 2 and 3 hold no unit
  const D p = {0.001, 0.002, 0.003};  // only "<0.01" is filled
  const D x = {1, 2, 3}, y = {4, 5, 6};
  for (const bool polygons : {true, false}) {
    SCOPED_TRACE(polygons ? "polygons" : "points");
    const MapPair maps = class_maps("qmap", bilingual_text("v", "v"), bilingual_text("s", "s"), values, p, x, y,
                                    breaks, "q", polygons);
    struct Map {
      const Json& chart;
      const D& numbers;
      std::vector<std::string> classes;
      std::string legend;
    };
    const std::vector<Map> cases = {
        {maps.value_map, values, {"[0.000,0.250]", "(0.250,0.500]", "(0.500,0.750]", "(0.750,1.000]"}, "q"},
        {maps.significance_map, p, {"<0.01", "<0.05", "\u22650.05"}, "p value"},
    };
    for (const Map& m : cases) {
      SCOPED_TRACE(m.legend);
      const Json& columns = at(at(m.chart, "data"), "columns");
      const Json& value = columns.items().back();
      EXPECT_EQ(at(value, "name").text, "value");
      EXPECT_EQ(en(at(value, "label")), m.legend);
      ASSERT_EQ(at(value, "numbers").size(), m.numbers.size());
      for (size_t i = 0; i < m.numbers.size(); ++i) EXPECT_EQ(at(value, "numbers").items()[i].number, m.numbers[i]);
      std::vector<std::string> listed;
      if (polygons) {
        const Json& sections = at(at(m.chart, "legend"), "sections");
        ASSERT_EQ(sections.size(), 1u);
        const Json& items = at(sections.items()[0], "items");
        for (size_t k = 0; k < items.size(); ++k) {
          listed.push_back(en(at(items.items()[k], "label")));
          EXPECT_EQ(at(items.items()[k], "color").number, static_cast<double>(k));
        }
      } else {
        for (const Json& series : at(m.chart, "series").items()) listed.push_back(en(at(series, "label")));
        for (size_t k = 1; k + 1 < columns.size(); ++k) EXPECT_EQ(en(at(columns.items()[k], "label")), "Latitude");
      }
      EXPECT_EQ(listed, m.classes);
    }
  }
}

TEST(LispReport, VariogramChart) {
  struct Case {
    const char* what;
    double kappa, a, sill;
    D gamma;
    bool by_hand, automap;
    std::string sill_text, a_text, kappa_text;
    bool kappa_left;
    std::string caption;
  };
  const std::vector<Case> cases = {
      {"kappa below a", 2, 3, 0.5, {0.1, 0.2, 0.3, 0.4}, true, false, "sill = 0.5", "a = 3.00 km",
       "κ = 2 km", false, "Grid-search fit; a = 3 × range parameter; κ set by hand."},
      {"kappa far right", 40, 3, 12345.6, {100, 200, 300, 400}, false, true, "sill = 1.235e+04",
       "a = 3.00 km", "κ = 40.00 km", true, "automap (gstat) fit; a = 3 × range parameter; κ = multiplier × a."},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    LispResult l;
    l.dist = {1, 2, 3, 4};
    l.gamma = c.gamma;
    l.model.sill = c.sill;
    l.model.range = c.a;
    l.kappa = c.kappa;
    l.kappa_by_hand = c.by_hand;
    l.diagonal = c.automap ? 10.0 : r::na_real();
    const Json chart = variogram_chart(l, "y", D{0, 2, 4}, D{0, 0.3, 0.45});
    EXPECT_EQ(keys(chart), (std::vector<std::string>{"schema", "kind", "id", "title", "size", "palette", "data", "x",
                                                      "y", "series", "annotations", "legend", "caption"}));
    const double xmax = std::max(c.kappa, 4.0) * 1.05;
    const double ymax = std::max(c.sill, c.gamma.back()) * 1.08;
    EXPECT_EQ(at(at(chart, "x"), "max").number, xmax);
    EXPECT_EQ(at(at(chart, "y"), "max").number, ymax);
    const auto& notes = at(chart, "annotations").items();
    ASSERT_EQ(notes.size(), 6u);
    EXPECT_EQ(en(at(notes[1], "text")), c.sill_text);
    EXPECT_EQ(zh(at(notes[1], "text")), "基台值" + c.sill_text.substr(4));
    EXPECT_EQ(en(at(notes[3], "text")), c.a_text);
    EXPECT_EQ(en(at(notes[5], "text")), c.kappa_text);
    EXPECT_EQ(notes[5].find("align") != nullptr, c.kappa_left);
    const double dx = 0.012 * xmax;
    EXPECT_EQ(at(notes[5], "x").number, c.kappa_left ? c.kappa - dx : c.kappa + dx);
    EXPECT_EQ(en(at(chart, "caption")), c.caption);
    // The model column is null on bin rows, the empirical one on curve rows.
    const auto& columns = at(at(chart, "data"), "columns").items();
    const auto& model = at(columns[1], "numbers").items();
    const auto& gamma = at(columns[2], "numbers").items();
    ASSERT_EQ(model.size(), 7u);
    for (size_t i = 0; i < 7; ++i) {
      EXPECT_EQ(model[i].is_null(), i >= 3);
      EXPECT_EQ(gamma[i].is_null(), i < 3);
    }
  }
  // A sill above every bin; too little room right of kappa, so the sill label
  // stands above the line at a, as kappa - a >= a.
  LispResult l;
  l.dist = {1, 2};
  l.gamma = {1, 2};
  l.model.sill = 3;
  l.model.range = 1;
  l.kappa = 2;
  const Json chart = variogram_chart(l, "y", D{0}, D{0});
  EXPECT_EQ(at(at(chart, "y"), "max").number, 3 * 1.08);
  const Json& sill_label = at(chart, "annotations").items()[1];
  EXPECT_EQ(at(sill_label, "x").number, 1 + 0.012 * 2.1);
  EXPECT_EQ(at(sill_label, "y").number, 3 + 0.015 * 3 * 1.08);
}

// A fit that failed, or whose κ reaches past the largest distance between
// the points, draws no line far beyond the bins: the axes span the bins and
// the caption says why a and κ are not drawn. Its title names the response.
TEST(LispReport, VariogramAxesSpanTheBinsWhenTheFitGivesNoScale) {
  struct Case {
    const char* what;
    std::pair<std::string, std::string> failure;
    double max_dist;
    const char* caption_end;
    double range = 41865.0;
  };
  const std::vector<Case> cases = {
      {"a fit that did not converge", {"No convergence", "未收敛"}, 3031.4,
       " The fit failed: its range a = 41865.00 km and κ = 83730.10 km are no fitted scale and are not drawn."},
      {"a converged fit whose kappa passes every distance", {}, 3031.4,
       " The fit's range a = 41865.00 km and κ = 83730.10 km reach past the largest distance between the points, "
       "3031.40 km: they are not drawn."},
      // κ past the largest distance while a stays below it: only κ is said to
      // reach past it.
      {"a converged fit whose range stays below the largest distance", {}, 65.6,
       " κ = 83730.10 km reaches past the largest distance between the points, 65.60 km (the fit's range a = "
       "34.16 km does not): a and κ are not drawn.",
       34.16},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    LispResult l;
    l.dist = {100, 800, 1500, 2900};
    l.gamma = {2, 5, 7, 8};
    l.model.sill = 900;
    l.model.range = c.range;
    l.kappa = 83730.1;
    l.max_dist = c.max_dist;
    l.diagonal = 10.0;
    l.fit_failure = c.failure;
    const Json chart = variogram_chart(l, "降水量", D{0, 1500, 2900}, D{0, 0.1, 0.2});
    EXPECT_EQ(at(at(chart, "x"), "max").number, 2900 * 1.05);
    EXPECT_EQ(at(at(chart, "y"), "max").number, 8 * 1.08);
    EXPECT_EQ(at(chart, "annotations").items().size(), 0u);
    EXPECT_EQ(en(at(chart, "caption")),
              std::string("automap (gstat) fit; a = 3 × range parameter; κ = multiplier × a.") + c.caption_end);
    EXPECT_EQ(en(at(chart, "title")), "Semivariogram of 降水量 and the local extent κ");
    EXPECT_EQ(zh(at(chart, "title")), "降水量的半变异函数与局部范围 κ");
  }
}

// κ typed by hand is the user's scale: where the fit failed but κ lies within
// the bins' axis, κ is drawn and the caption says only a is not.
TEST(LispReport, AHandSetKappaWithinTheAxisIsDrawnWhereTheFitFailed) {
  LispResult l;
  l.dist = {1, 4, 9, 19};
  l.gamma = {2, 5, 7, 8};
  l.model.sill = 900;
  l.model.range = 336.11;
  l.kappa = 10;
  l.kappa_by_hand = true;
  l.max_dist = 70;
  l.diagonal = 70;
  l.fit_failure = {"No convergence", "未收敛"};
  const Json chart = variogram_chart(l, "v", D{0, 10, 19}, D{0, 0.1, 0.2});
  EXPECT_EQ(at(at(chart, "x"), "max").number, 19 * 1.05);
  const auto& notes = at(chart, "annotations").items();
  ASSERT_EQ(notes.size(), 2u);
  EXPECT_EQ(at(notes[0], "type").text, "vline");
  EXPECT_EQ(at(notes[0], "value").number, 10);
  EXPECT_EQ(en(at(notes[1], "text")), "κ = 10 km");
  EXPECT_EQ(en(at(chart, "caption")), "automap (gstat) fit; a = 3 × range parameter; κ set by hand. The fit failed: its "
                                      "range a = 336.11 km is no fitted scale and is not drawn; κ = 10 km, set by hand, "
                                      "is.");
  EXPECT_EQ(zh(at(chart, "caption")).find("图中未画出；手动指定的 κ = 10 km 已画出。") != std::string::npos, true);
  // Beyond the largest distance between the points it is not drawn, as before.
  l.kappa = 80;
  const Json beyond = variogram_chart(l, "v", D{0, 10, 19}, D{0, 0.1, 0.2});
  EXPECT_EQ(at(beyond, "annotations").items().size(), 0u);
}

TEST(LispReport, NumberTextsIgnoreTheLocale) {
  const testing::CommaDecimalLocale comma;
  ASSERT_TRUE(comma.active());
  LispResult l;
  l.dist = {1, 2};
  l.gamma = {0.25, 0.5};
  l.model.sill = 0.5;
  l.model.range = 1.5;
  l.kappa = 3;
  const Json chart = variogram_chart(l, "y", D{0}, D{0});
  const auto& notes = at(chart, "annotations").items();
  EXPECT_EQ(en(at(notes[1], "text")), "sill = 0.5");
  EXPECT_EQ(en(at(notes[3], "text")), "a = 1.50 km");
  EXPECT_EQ(en(at(notes[5], "text")), "κ = 3.00 km");
  const MapPair maps = class_maps("qmap", bilingual_text("v", "v"), bilingual_text("s", "s"), D{0.5}, D{0.5},
                                  D{1}, D{1}, D{0.125, 0.75}, "q", true);
  EXPECT_EQ(at(at(maps.value_map, "palette"), "levels").items()[0].text, "[0.125,0.750]");
}

TEST(LispReport, LocalPowerChart) {
  const D a = {0.1, r::na_real()}, none;
  const Json chart = local_power_chart("lisp-localq", bilingual_text("t", "t"), bilingual_text("i", "i"),
                                       {"a", "empty"}, {&a, &none}, Json());
  EXPECT_EQ(keys(chart), (std::vector<std::string>{"schema", "kind", "id", "title", "size", "palette", "data", "x",
                                                    "y", "series"}));
  EXPECT_EQ(at(at(chart, "size"), "width").number, 95);
  const auto& columns = at(at(chart, "data"), "columns").items();
  EXPECT_EQ(at(columns[0], "strings").size(), 2u);
  EXPECT_TRUE(at(columns[1], "numbers").items()[1].is_null());
  EXPECT_EQ(at(at(chart, "x"), "order").size(), 2u);
  EXPECT_EQ(chart_number_column("v", D{std::nan(""), HUGE_VAL}, bilingual_text("", "")).dump(),
            R"({"name":"v","label":{"en":"","zh":""},"numbers":[null,null]})");
  EXPECT_EQ(chart_data({}).dump(), R"({"columns":[]})");
}

}  // namespace
}  // namespace morvex::methods::lisp
