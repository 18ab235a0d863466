// The "opgd" report built from a hand-made core output: chart ids and order,
// the feature figure (golden texts), the detector charts and the notes.
#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "core/comparisons.h"
#include "core/context.h"
#include "core/json.h"
#include "core/result.h"
#include "core/golden_testing.h"
#include "gd/opgd_report.h"
#include "gd/opgd_test_fixture.h"

namespace morvex::opgd::report {
namespace {

using opgd::testing::ReportFixture;

std::vector<std::string> chart_ids(const Result& r) {
  std::vector<std::string> ids;
  for (const ChartEntry& c : r.charts) ids.push_back(c.id);
  return ids;
}

const std::string& chart_text(const Result& r, const std::string& id) {
  for (const ChartEntry& c : r.charts) {
    if (c.id == id) return c.json;
  }
  static const std::string none;
  ADD_FAILURE() << "no chart " << id;
  return none;
}

Json chart(const Result& r, const std::string& id) { return Json::parse(chart_text(r, id)); }

const Json& member(const Json& v, const char* key) {
  static const Json null;
  const Json* m = v.find(key);
  return m != nullptr ? *m : null;
}

std::string dump(const Json& v) { return v.dump(); }

std::vector<std::string> keys(const Json& v) {
  std::vector<std::string> k;
  for (const auto& m : v.members()) k.push_back(m.first);
  return k;
}

struct Built {
  Result result;
  std::vector<LogEntry> logs;
};

// The fixture's elev leaves a stratum of one row, so its q rests on 5 rows
// and the others' on 6, and their q are not ranked. Its lone row moved into
// the next stratum puts every factor on the same 6 rows.
void onSharedRows(ReportFixture& f) {
  if (f.output.strata.size() > 1) f.output.strata[1].codes = {1, 1, 2, 2, 3, 3};
}

Built build(const ReportFixture& f) {
  Context ctx(1, 0, nullptr);
  Built run;
  add_report(run.result, f.input(), ctx);
  run.logs = ctx.take_logs();
  return run;
}

TEST(OpgdReportPieces, Builders) {
  EXPECT_EQ(dump(number_column("v", text("", ""), {})), R"j({"name":"v","label":{"en":"","zh":""},"numbers":[]})j");
  EXPECT_EQ(dump(number_column("v", Json(), {1, NAN, 2.5, INFINITY})),
            R"j({"name":"v","label":null,"numbers":[1,null,2.5,null]})j");
  EXPECT_EQ(dump(string_column("s", Json(), {})), R"j({"name":"s","label":null,"strings":[]})j");
  EXPECT_EQ(dump(data_columns({})), R"j({"columns":[]})j");
  EXPECT_EQ(dump(chart_spec("bar", "x-id", text("T", "标"), 90, 70.5, "Set2")),
            R"j({"schema":"kestrow.chart/1","kind":"bar","id":"x-id","title":{"en":"T","zh":"标"},)j"
            R"j("size":{"width":90,"height":70.5},"palette":{"name":"Set2"}})j");
  EXPECT_EQ(dump(palette_spec({"YlGn", 2, false}, {"a", "b"})), R"j({"name":"YlGn","levels":["a","b"],"skip":2})j");
  EXPECT_EQ(dump(palette_spec({"Paired", 0, true}, {})), R"j({"name":"Paired","levels":[],"cycle":true})j");
  EXPECT_EQ(dump(palette_spec({"Set1", -1, false}, {"x"})), R"j({"name":"Set1","levels":["x"]})j");
  EXPECT_EQ(dump(ordered_axis(text("F", "因子"), {"a"})), R"j({"title":{"en":"F","zh":"因子"},"order":["a"]})j");
  EXPECT_EQ(dump(one_item_array(axis(Json(1)))), R"j([{"title":1}])j");

  FeaturePanels panels;
  add_note(panels, "E1.", "中1。");
  add_note(panels, "E2.", "中2。");
  EXPECT_EQ(panels.note_en, " E1. E2.");
  EXPECT_EQ(panels.note_zh, "中1。中2。");

  EXPECT_EQ(fixed4(0.61), "0.6100");
  EXPECT_EQ(fixed4(3.4529822480379044), "3.4530");
  EXPECT_EQ(fixed4(-0.00004), "-0.0000");
  EXPECT_STREQ(method_label_zh("equal"), "等间距");
  EXPECT_STREQ(method_label_zh("natural"), "自然断点");
  EXPECT_STREQ(method_label_zh("quantile"), "分位数");
  EXPECT_STREQ(method_label_zh("geometric"), "几何间距");
  EXPECT_STREQ(method_label_zh("sd"), "标准差");
  EXPECT_STREQ(method_label_zh("Equal"), "标准差");
}

std::vector<FactorInput> categorical_factors(const std::vector<int32_t>& strata_counts,
                                             std::vector<gd::Stratification>& strata) {
  std::vector<FactorInput> factors;
  strata.clear();
  for (int32_t c : strata_counts) {
    FactorInput f;
    f.name = "f" + std::to_string(factors.size());
    gd::Stratification s;
    for (int32_t k = 1; k <= c; ++k) {
      s.codes.push_back(k);
      s.labels.push_back(std::to_string(k));
    }
    s.codes.push_back(gd::kNaCode);
    s.n_strata = c;
    factors.push_back(f);
    strata.push_back(s);
  }
  return factors;
}

TEST(OpgdReportPalettes, ChoiceByKindAndStratumCount) {
  std::vector<gd::Stratification> strata;
  struct Case {
    std::vector<int32_t> counts;
    std::vector<std::string> names;
    std::vector<bool> cycles;
  } cases[] = {
      {std::vector<int32_t>(12, 3),
       {"Set1", "Dark2", "Set2", "Paired", "Accent", "Set3", "Set1", "Set1", "Set1", "Set1", "Set1", "Set1"},
       std::vector<bool>(12, false)},
      {{13, 10, 10, 10}, {"Paired", "Set3", "Paired", "Paired"}, {true, false, false, false}},
      {{10, 3, 9, 9}, {"Paired", "Set1", "Set3", "Set1"}, {false, false, false, false}},
  };
  for (const Case& c : cases) {
    const std::vector<FactorInput> factors = categorical_factors(c.counts, strata);
    const std::vector<PaletteChoice> got = choose_palettes(factors, strata);
    ASSERT_EQ(got.size(), c.names.size());
    for (size_t i = 0; i < got.size(); ++i) {
      SCOPED_TRACE(i);
      EXPECT_EQ(got[i].name, c.names[i]);
      EXPECT_EQ(got[i].skip, 0);
      EXPECT_EQ(got[i].cycle, c.cycles[i]);
    }
  }
  // Continuous factors walk the sequential list, skipping two shades each.
  std::vector<FactorInput> continuous(18);
  for (FactorInput& f : continuous) f.continuous = true;
  continuous.insert(continuous.begin() + 1, FactorInput{});
  std::vector<gd::Stratification> none(continuous.size());
  none[1].codes = {1, 2, gd::kNaCode};
  const std::vector<PaletteChoice> seq = choose_palettes(continuous, none);
  EXPECT_EQ(seq[0].name, "YlGn");
  EXPECT_EQ(seq[0].skip, 2);
  EXPECT_EQ(seq[1].name, "Set1");
  EXPECT_EQ(seq[2].name, "PuBu");
  EXPECT_EQ(seq[17].name, "Blues");
  EXPECT_EQ(seq[18].name, "YlGn");
}

TEST(OpgdReport, BestFactorSkipsNaAndKeepsTheFirstOfTies) {
  EXPECT_EQ(best_factor({{0.2, 0}, {0.5, 0}, {0.5, 0}}), 1u);
  EXPECT_EQ(best_factor({{NAN, 0}, {0.1, 0}, {0.05, 0}}), 1u);
  EXPECT_EQ(best_factor({{morvex_na_real(), 0}, {NAN, 0}}), 2u);
  EXPECT_EQ(best_factor({}), 0u);
}

TEST(OpgdReport, ChartsInOrderWithFeatureLast) {
  ReportFixture f;
  const Built run = build(f);
  EXPECT_EQ(chart_ids(run.result),
            (std::vector<std::string>{"qplot_1", "breakplot_1", "qplot_2", "breakplot_2", "factorplot",
                                      "riskmeanplot_1", "riskplot_1", "riskmeanplot_2", "riskplot_2",
                                      "riskmeanplot_3", "riskplot_3", "riskmeanmaps", "interactionplot",
                                      "ecologicalplot", "feature"}));
  // One factor is below 0.05 for its classings tried, none after allowing
  // for the three compared: the chart shows them all, as the report calls
  // none significant, and the log says so; nothing else is logged.
  ASSERT_EQ(run.logs.size(), 1u);
  EXPECT_EQ(run.logs[0].en, "No factor has p < 0.05 after allowing for the 3 factors compared (p times 3); before it, 1 "
                            "of 3 factors has. The factor chart shows all of them.");
  EXPECT_EQ(run.logs[0].zh, "按所比较的 3 个因子校正后（p 乘以 3），没有 p < 0.05 的因子；校正前，3 个因子中有 1 个。因子图显示全部因子。");
}

TEST(ConcurrencyOpgdReport, SameChartsOnThePool) {
  // The chart texts are written on several threads: same ids, order and bytes.
  ReportFixture f;
  const Built one = build(f);
  Context ctx(8, 0, nullptr);
  Result pooled;
  add_report(pooled, f.input(), ctx);
  ASSERT_EQ(pooled.charts.size(), one.result.charts.size());
  for (size_t c = 0; c < pooled.charts.size(); ++c) {
    EXPECT_EQ(pooled.charts[c].id, one.result.charts[c].id) << c;
    EXPECT_EQ(pooled.charts[c].json, one.result.charts[c].json) << c;
  }
  EXPECT_EQ(ctx.take_logs().size(), one.logs.size());
}

// Three columns: short names and few strata. The map panel is the fifth (e), so
// the panel key names it; the map frame has no arrows of its own.
TEST(OpgdReport, FeatureFigureThreeColumns) {
  ReportFixture f;
  f.outline = "0 0,6 0,6 4,0 4";
  f.map_units = "metres";
  onSharedRows(f);
  const Built run = build(f);
  EXPECT_TRUE(morvex::testing::matches_golden_file(
      chart_text(run.result, "feature"), std::string(KESTROW_SOURCE_DIR) + "/core/Sources/morvexworker/gd/testdata/opgd_feature_3col.json"));
  const Json fig = chart(run.result, "feature");
  EXPECT_EQ(dump(member(fig, "panelColumns")), "3");
  EXPECT_EQ(dump(member(fig, "panelKey")),
            R"j({"northArrow":true,"scaleBar":true,"panels":[4],)j"
            R"j("title":{"en":"Mapping elements for figure e","zh":"图 e 的制图要素"}})j");
  EXPECT_EQ(dump(member(member(fig, "panels").items()[4], "map")), R"j({"bare":true,"units":"metres"})j");
  EXPECT_EQ(dump(member(fig, "panelFrame")), "27");
}

// Two columns: a factor name wider than 20 narrows the space for the panels.
TEST(OpgdReport, FeatureFigureTwoColumns) {
  ReportFixture f;
  f.factors[0].name = "distance_to_river_m";
  f.gdverse_eco = true;
  f.map_units = "km";
  onSharedRows(f);
  const Built run = build(f);
  EXPECT_TRUE(morvex::testing::matches_golden_file(
      chart_text(run.result, "feature"), std::string(KESTROW_SOURCE_DIR) + "/core/Sources/morvexworker/gd/testdata/opgd_feature_2col.json"));
  const Json fig = chart(run.result, "feature");
  EXPECT_EQ(dump(member(fig, "panelColumns")), "2");
  EXPECT_TRUE(member(fig, "panelKey").is_null());
  EXPECT_EQ(dump(member(member(fig, "panels").items()[4], "map")),
            R"j({"bare":true,"units":"km","northArrow":true,"scaleBar":true})j");
  EXPECT_EQ(dump(member(fig, "data")), R"j({"columns":[]})j");
}

TEST(OpgdReport, LongNameGivesPlainTitlesAndACaptionSentence) {
  ReportFixture f;
  f.factors[0].name = std::string(30, 'x');  // 26 + 30 ASCII characters exceed 74 mm
  const Built run = build(f);
  const Json fig = chart(run.result, "feature");
  const Json::Items& panels = member(fig, "panels").items();
  ASSERT_EQ(panels.size(), 8u);
  EXPECT_EQ(dump(member(panels[0], "title")), R"j({"en":"Q by number of intervals","zh":"Q 值随区间数的变化"})j");
  EXPECT_EQ(dump(member(panels[3], "title")), R"j({"en":"Risk mean","zh":"风险均值"})j");
  // Named whole in a panel's width, not cut to "Ecological…tector (GD)".
  EXPECT_EQ(dump(member(panels[7], "title")), R"j({"en":"Ecological detector","zh":"生态探测"})j");
  const std::string en = member(member(fig, "caption"), "en").text;
  // Its p of 0.01 counted for the 3 classings with a q its best was chosen
  // among, as the report's text counts it; taken times the 3 factors too, it
  // does not stand out, and the caption does not call it the largest. Not
  // ranked, the factors are each judged on their own rows: none stands out.
  EXPECT_EQ(en.substr(0, en.find(" Risk detector")),
            "The factors' q rest on different rows and cannot be ranked against each other; the panels "
            "of one factor show the first given, " + f.factors[0].name +
                " (q = 0.750, p = 0.030). The panels of Q, breaks, risk mean, map and risk detector are of this factor."
                " None of the 3 factors is significant and beyond the q that chance alone gives its strata on its own"
                " rows. Error bars: 95% confidence interval.");
  EXPECT_NE(member(member(fig, "caption"), "zh").text.find("不能相互排序；单因子子图显示所给的第一个因子 " + f.factors[0].name),
            std::string::npos);
}

// The factor the figure is drawn for has the largest q, which may be no
// evidence at all: its p stands beside its q.
TEST(OpgdReport, TheFiguresFactorIsNamedWithItsP) {
  struct Case {
    double p;
    const char* en;
    const char* zh;
  };
  // Printed as Table 1 prints it: three decimals, "< 0.001" below them; a
  // p taken times the 3 classings tried that reaches 1 reads as capped,
  // never "p = 1.000".
  for (const Case& c : {Case{1, "(q = 0.750, p \u00d7 3 \u2265 1).", "（q = 0.750，p \u00d7 3 \u2265 1）。"},
                        Case{1e-20, "(q = 0.750, p < 0.001).", "（q = 0.750，p < 0.001）。"},
                        Case{0.00005, "(q = 0.750, p < 0.001).", "（q = 0.750，p < 0.001）。"},
                        Case{0.0009, "(q = 0.750, p = 0.003).", "（q = 0.750，p = 0.003）。"},
                        Case{morvex_na_real(), "(q = 0.750, p = NA).", "（q = 0.750，p = NA）。"}}) {
    SCOPED_TRACE(c.en);
    ReportFixture f;
    f.output.factor[0].p = c.p;
    const Json fig = chart(build(f).result, "feature");
    EXPECT_NE(member(member(fig, "caption"), "en").text.find(c.en), std::string::npos) << member(member(fig, "caption"), "en").text;
    EXPECT_NE(member(member(fig, "caption"), "zh").text.find(c.zh), std::string::npos);
  }
}

// A leader whose q prints as the q chance gives its 2 strata on 6 rows
// ((L − 1)/(n − 1) = 0.2) was singled out as having the largest q in the
// same caption that called its lead no finding; the report's sentence asks
// the same check.
TEST(OpgdReport, ALeaderAtItsChanceLevelIsNotSingledOut) {
  for (const double q : {0.2, 0.2004, 0.2002}) {
    SCOPED_TRACE(q);
    ReportFixture f;
    onSharedRows(f);
    f.output.factor = {{q, 1e-6}, {0.1, 0.5}, {0.05, 0.5}};
    const std::string caption = member(member(chart(build(f).result, "feature"), "caption"), "en").text;
    EXPECT_EQ(caption.find("largest q:"), std::string::npos) << caption;
    EXPECT_NE(caption.find("No factor stands out"), std::string::npos) << caption;
    EXPECT_NE(caption.find("lead is no finding"), std::string::npos) << caption;
  }
}

// The factor chart shows only the factors with p < 0.05 for the classings
// tried and the factors compared, as the report counts a finding: its
// caption says which p, and a factor left out by that p alone,
// significant by its chosen classing's own, is named in the log.
TEST(OpgdReport, TheFactorChartSaysWhichPItShowsFactorsBy) {
  ReportFixture f;
  f.fct_sig = true;
  onSharedRows(f);
  f.output.factor[0].p = 0.02;  // 0.06 for its 3 classings
  f.output.factor[1].p = 0.001;
  const Built run = build(f);
  const Json bar = chart(run.result, "factorplot");
  EXPECT_EQ(dump(member(bar, "caption")),
            R"j({"en":"Factors with p < 0.05 for the classings tried, after allowing for the 3 factors compared.","zh":"仅显示按所试分级计 p < 0.05 的因子（已按所比较的 3 个因子校正）。"})j");
  const std::string caption = member(member(chart(run.result, "feature"), "caption"), "en").text;
  EXPECT_NE(caption.find(" Factor detector: factors with p < 0.05 for the classings tried, after allowing for the 3 factors compared."), std::string::npos)
      << caption;
  bool named = false;
  for (const LogEntry& e : run.logs)
    named |= e.en == "The factor chart leaves out factors with p < 0.05 by a chosen classing's own p but not for the "
                     "classings tried: " + f.factors[0].name + ".";
  EXPECT_TRUE(named);

  // None for the classings tried, one by its chosen classing's own p: the
  // count agrees with its one.
  f.output.factor[1].p = 0.5;
  f.output.factor[2].p = 0.5;
  const Built none = build(f);
  std::string log;
  for (const LogEntry& e : none.logs) log += e.en + "\n";
  EXPECT_NE(log.find("by a chosen classing's own p, 1 of 3 factors has. The factor chart shows all of them."),
            std::string::npos)
      << log;
}

// The factor chart's Chinese texts set a blank before the "p" where no
// classing was chosen ("仅显示 p < 0.05", not "仅显示p"), and list the factors
// left out with "、", as English lists them with ", ".
TEST(OpgdReport, TheFactorChartsChineseTextsSpaceAndListAsChineseDoes) {
  ReportFixture none;
  none.output.optimised.clear();
  none.output.optidisc.clear();
  none.output.factor[1].p = 0.001;
  EXPECT_EQ(dump(member(chart(build(none).result, "factorplot"), "caption")),
            R"j({"en":"Factors with p < 0.05, after allowing for the 3 factors compared.","zh":"仅显示 p < 0.05 的因子（已按所比较的 3 个因子校正）。"})j");

  // dist's 0.02 is 0.06 for its 3 classings, elev's 0.02 0.08 for its 4.
  ReportFixture two;
  two.output.factor[0].p = 0.02;
  two.output.factor[1].p = 0.02;
  two.output.factor[2].p = 0.001;
  std::vector<std::pair<std::string, std::string>> said;
  for (const LogEntry& e : build(two).logs)
    if (e.en.starts_with("The factor chart leaves out")) said.emplace_back(e.en, e.zh);
  ASSERT_EQ(said.size(), 1u);
  EXPECT_TRUE(said[0].first.ends_with("but not for the classings tried: dist, elev.")) << said[0].first;
  EXPECT_TRUE(said[0].second.ends_with("不小于 0.05 的因子：dist、elev。")) << said[0].second;
}

// A p of 0.0499996 printed "0.050000" and the factor was left out of a chart
// captioned "Factors with p < 0.05", which its value is: it prints the
// digits that tell it from the level, and stays in the chart. (The chart
// keeps what the report counts after allowing for the factors compared:
// the p here reaches 0.0499995 there.)
TEST(OpgdReport, AFactorWithAPJustBelowTheLevelStaysInTheChartWithItsDigits) {
  ReportFixture f;
  f.fct_sig = true;
  onSharedRows(f);
  // soil, the categorical factor, has one classing: its p is its own.
  f.output.factor[0].p = 0.5;
  f.output.factor[1].p = 0.5;
  f.output.factor[2].p = 0.0166665 / 3;
  const std::string bar = dump(chart(build(f).result, "factorplot"));
  EXPECT_NE(bar.find("\"soil\""), std::string::npos) << bar;
  EXPECT_EQ(bar.find("\"dist\""), std::string::npos) << bar;
  EXPECT_EQ(bar.find("0.050000"), std::string::npos) << bar;
}

// q = 0.0100 and 0.0095 print 0.010 and 0.0095, which a reader cannot tell
// apart: the report named both as having the largest q, the figure's
// caption only the first. Both name every leader, in both languages.
TEST(OpgdReport, TheFiguresCaptionNamesEveryLeaderTheReportNames) {
  ReportFixture f;
  onSharedRows(f);
  f.output.factor = {{0.0100, 0.3}, {0.0095, 0.4}, {0.0002, 0.9}};
  const Json caption = member(chart(build(f).result, "feature"), "caption");
  const std::string en = member(caption, "en").text, zh = member(caption, "zh").text;
  EXPECT_NE(en.find("the largest q is that of dist (q = 0.010, "), std::string::npos) << en;
  EXPECT_NE(en.find(" and elev (q = 0.0095, "), std::string::npos) << en;
  EXPECT_NE(en.find("the panels of one factor show the first, dist."), std::string::npos) << en;
  EXPECT_NE(zh.find("q 最大的是 dist（q = 0.010，"), std::string::npos) << zh;
  EXPECT_NE(zh.find("、elev（q = 0.0095，"), std::string::npos) << zh;
}

// A sentence of the report's catalogue, its names filled with `values`.
std::string reportSentence(const std::string& language, const std::string& key,
                           const std::vector<std::pair<std::string, std::string>>& values) {
  std::ifstream in(std::string(KESTROW_SOURCE_DIR) + "/Resources/i18n/" + language + ".json");
  std::stringstream text;
  text << in.rdbuf();
  std::string said = member(member(Json::parse(text.str()), "strings"), key.c_str()).text;
  for (const auto& [name, value] : values) {
    const std::string mark = "{" + name + "}";
    for (std::size_t at = said.find(mark); at != std::string::npos; at = said.find(mark, at + value.size()))
      said.replace(at, mark.size(), value);
  }
  return said;
}

// 0.1016, 0.1008 and 0.1000 print 0.102, 0.101 and 0.100: the leaders are
// the rows a reader cannot tell from the first, each compared with it alone,
// so soil is not among them, though it is as far from elev as elev from
// dist. The caption says so, in both languages, whether the leaders stand
// out or not (it said it only where none did), and says nothing of a row
// that prints apart from the last leader too.
TEST(OpgdReport, TheFiguresCaptionSaysWhyARowBesideTheLastLeaderDoesNotLead) {
  struct Case {
    double dist, elev, soil;
    bool soil_said;
    double p;  // of each factor: significant, and beyond the chance of 0.2 at 0.9
  };
  for (const Case& c : {Case{0.1016, 0.1008, 0.1000, true, 0.3}, Case{0.1016, 0.1008, 0.0990, false, 0.3},
                        Case{0.1016, 0.1012, 0.1008, false, 0.3}, Case{0.9016, 0.9008, 0.9000, true, 1e-9},
                        Case{0.9016, 0.9008, 0.8990, false, 1e-9}}) {
    SCOPED_TRACE(c.soil);
    ReportFixture f;
    onSharedRows(f);
    f.output.factor = {{c.dist, c.p}, {c.elev, c.p}, {c.soil, c.p}};
    const Json caption = member(chart(build(f).result, "feature"), "caption");
    const std::string en = member(caption, "en").text, zh = member(caption, "zh").text;
    if (c.p < 0.05)
      EXPECT_NE(en.find("Factors that stand out together: dist"), std::string::npos) << en;
    else
      EXPECT_NE(en.find(", each not told from the first as printed; "), std::string::npos) << en;
    // The report says it of the same rows in its own words' place: the
    // caption says it word for word as the report's catalogue does.
    const std::vector<std::pair<std::string, std::string>> values = {
        {"next", "soil"}, {"q", cmp::printed(c.soil, cmp::kQPrinting)}, {"last", "elev"},
        {"first", "dist"}, {"qfirst", cmp::printed(c.dist, cmp::kQPrinting)}};
    const std::string said_en = reportSentence("en", "report.reportbuilder.row_past_the_leaders.1519ae", values);
    const std::string said_zh = reportSentence("zh-Hans", "report.reportbuilder.row_past_the_leaders.1519ae", values);
    ASSERT_NE(said_en.find(" soil (q = "), std::string::npos) << said_en;
    ASSERT_NE(said_zh.find("soil（q = "), std::string::npos) << said_zh;
    EXPECT_EQ(en.find(said_en) != std::string::npos, c.soil_said) << en;
    EXPECT_EQ(zh.find(said_zh) != std::string::npos, c.soil_said) << zh;
    if (!c.soil_said) {
      EXPECT_EQ(en.find("is not among them"), std::string::npos) << en;
    }
  }
}

TEST(OpgdReport, NoDefinedQ) {
  ReportFixture f;
  for (gd::FactorQ& q : f.output.factor) q = {morvex_na_real(), morvex_na_real()};
  const Built run = build(f);
  const Json fig = chart(run.result, "feature");
  const Json::Items& panels = member(fig, "panels").items();
  // Only the factor, interaction and ecological charts have no best factor.
  ASSERT_EQ(panels.size(), 3u);
  EXPECT_EQ(member(panels[0], "id").text, "opgd-factor");
  EXPECT_EQ(member(member(fig, "caption"), "en").text,
            "No factor has a defined q. Interaction detector: circle area is the q of the two factors together; a pair "
            "is coloured by its type only where its q is significant and beyond the q that chance alone gives its "
            "cells, and its gain over the stronger factor is significant and beyond the q that chance alone gives "
            "the cells it adds; the largest such is dist \u2229 soil (q = 0.900). Ecological detector, F ratio above threshold: Y if F > 3.4530, the 0.9 quantile "
            "of F(n−1, n−1); GD's threshold rule. Ecological detector: Grey (n/a): a pair holding a factor that is no "
            "finding, whose F compares no two findings, or a pair not marked Y.");
  EXPECT_EQ(member(member(fig, "caption"), "zh").text.substr(0, 30), "没有因子的 q 有定义。");
  ASSERT_EQ(run.logs.size(), 1u);
  EXPECT_EQ(run.logs[0].en,
            "No factor has p < 0.05, neither for the classings tried nor by a chosen classing's own p; the factor chart "
            "shows all of them.");
}

TEST(OpgdReport, CategoricalBestStartsWithTheFactorPanel) {
  ReportFixture f;
  f.output.factor[2].q = 0.95;
  f.geometry.clear();
  onSharedRows(f);
  const Built run = build(f);
  const Json fig = chart(run.result, "feature");
  std::vector<std::string> ids;
  for (const Json& p : member(fig, "panels").items()) ids.push_back(member(p, "id").text);
  EXPECT_EQ(ids, (std::vector<std::string>{"opgd-factor", "opgd-riskmean", "opgd-risk", "opgd-interaction",
                                           "opgd-ecological"}));
  EXPECT_EQ(member(member(member(fig, "panels").items()[1], "title"), "en").text, "Risk mean: soil");
  EXPECT_TRUE(member(fig, "panelKey").is_null());
}

// The report of categorical factors of these stratum counts, the first the
// best, each stratum of one row with mean 1.
Result reportOfStrata(const std::vector<int32_t>& counts) {
  std::vector<gd::Stratification> strata;
  std::vector<FactorInput> factors = categorical_factors(counts, strata);
  Output out;
  out.strata = strata;
  for (size_t i = 0; i < counts.size(); ++i) {
    out.factor.push_back({i == 0 ? 0.9 : 0.1, 0.01});
    out.stratum_stats.push_back(std::vector<StratumStat>(static_cast<size_t>(strata[i].n_strata), {1, 1.0, NAN}));
    out.risk.emplace_back();
  }
  const std::vector<double> y(7, 1.0);
  const std::vector<int64_t> rows = {0, 1, 2, 3, 4, 5, 6};
  const ReportInput input{factors, out, y, false, false, {}, rows, false, "", ""};
  Context ctx(1, 0, nullptr);
  Result result;
  add_report(result, input, ctx);
  return result;
}

// Panel columns and the frame follow the larger of the factor count and the
// best factor's stratum count.
TEST(OpgdReport, ColumnsAndFrameBySize) {
  struct Case {
    size_t factors;
    int32_t strata;
    int columns;
    const char* frame;
  } cases[] = {{5, 6, 3, "27"}, {8, 3, 2, "27"}, {3, 9, 2, "27"}, {12, 2, 2, "36"}, {50, 2, 2, "120"}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.factors);
    std::vector<int32_t> counts(c.factors, 2);
    counts[0] = c.strata;
    const Result result = reportOfStrata(counts);
    const Json fig = chart(result, "feature");
    EXPECT_EQ(dump(member(fig, "panelColumns")), std::to_string(c.columns));
    EXPECT_EQ(dump(member(fig, "panelFrame")), c.frame);
  }
}

// A risk-mean chart of its own widens for many strata, 0.8 mm a bar beside
// room for its axes (drawn and measured by the host's test) up to a
// landscape page, and keeps its panel width for few.
TEST(OpgdReport, ARiskMeanChartOfManyStrataIsWideEnoughToRead) {
  for (const int32_t count : {6, 150, 300, 400}) {
    SCOPED_TRACE(count);
    const Result result = reportOfStrata({count, 2});
    const double panel = member(member(chart(result, "riskmeanplot_2"), "size"), "width").number;
    const Json size = member(chart(result, "riskmeanplot_1"), "size");
    const double width = member(size, "width").number;
    if (count == 6) {
      EXPECT_EQ(width, panel);
    } else {
      EXPECT_LE(width, 270);
      EXPECT_TRUE(width == 270 || width > 0.8 * count + 20) << width;
      EXPECT_GE(member(size, "height").number, 70);
    }
  }
}

TEST(OpgdQCharts, GridOfCandidatesAndCaption) {
  ReportFixture f;
  const Built run = build(f);
  EXPECT_EQ(chart_text(run.result, "qplot_2"),
            R"j({"schema":"kestrow.chart/1","kind":"surface","id":"opgd-qsurface",)j"
            R"j("title":{"en":"Q by number of intervals: elev","zh":"Q 值随区间数的变化：elev"},)j"
            R"j("size":{"width":90,"height":70},"palette":{"name":"Set2"},"data":{"columns":[)j"
            R"j({"name":"intervals","label":{"en":"Number of intervals","zh":"区间数"},"numbers":[2,3,2,3]},)j"
            R"j({"name":"method","label":{"en":"Discretization","zh":"离散化方法"},)j"
            R"j("strings":["equal","equal","quantile","quantile"]},)j"
            R"j({"name":"q","label":{"en":"Q","zh":"Q"},"numbers":[0.25,0.5,0.5,0.125]}]},)j"
            R"j("series":[{"x":"intervals","y":"method","fill":"q"}],"surface":{"view":"lines"},)j"
            R"j("x":{"title":{"en":"Number of intervals","zh":"区间数"},"breaks":[2,3]},)j"
            R"j("y":{"title":{"en":"Q","zh":"Q"}},"legend":{"position":"right","title":{"en":"Method","zh":"方法"},)j"
            R"j("labels":{"equal":{"en":"equal","zh":"等间距"},"quantile":{"en":"quantile","zh":"分位数"}}},)j"
            R"j("caption":{"en":"Optimal: equal, 3 intervals, Q = 0.500.","zh":"最优：等间距，3 个区间，Q = 0.500。"}})j");
  // The NA candidate of the first factor stays as a row with null.
  const Json q1 = chart(run.result, "qplot_1");
  EXPECT_EQ(dump(member(member(member(q1, "data"), "columns").items()[2], "numbers")), "[0.75,0.5,null,0.25]");
}

// A method none of whose candidates has a Q draws no curve, yet keeps its
// rows (Q null) and its entry in the key, which says its Q is NA; the
// caption says why. One Q is enough to draw it.
TEST(OpgdQCharts, AMethodWithoutAnyQKeepsItsKeyAndSaysWhy) {
  const double na = morvex_na_real();
  struct Case {
    std::vector<double> q;
    std::string labels;
    std::string caption;
  };
  const std::string both = R"(["equal","equal","quantile","quantile"])";
  const std::vector<Case> cases = {
      {{na, na, 0.5, 0.25},
       R"({"equal":{"en":"equal: NA","zh":"等间距：NA"},)"
       R"("quantile":{"en":"quantile","zh":"分位数"}})",
       " equal: no classing with 2–3 classes: only 6 distinct values."},
      {{0.75, na, na, na},
       R"({"equal":{"en":"equal","zh":"等间距"},)"
       R"("quantile":{"en":"quantile: NA","zh":"分位数：NA"}})",
       " quantile: no classing with 2–3 classes: only 6 distinct values."},
      {{na, 0.5, na, 0.25}, R"({"equal":{"en":"equal","zh":"等间距"},"quantile":{"en":"quantile","zh":"分位数"}})", ""},
  };
  for (const Case& c : cases) {
    ReportFixture f;
    f.output.optidisc[0].q = c.q;
    const Json q1 = chart(build(f).result, "qplot_1");
    EXPECT_EQ(dump(member(member(member(q1, "data"), "columns").items()[1], "strings")), both);
    EXPECT_EQ(dump(member(member(q1, "legend"), "labels")), c.labels);
    const std::string caption = member(member(q1, "caption"), "en").text;
    const size_t after = caption.find(' ', caption.find("Q = ") + 4);
    EXPECT_EQ(after == std::string::npos ? "" : caption.substr(after), c.caption);
  }
}

TEST(OpgdHistograms, LimitLeavesOutOnePosition) {
  ReportFixture f;
  f.factors[0].values.assign(100001, 0.5);
  f.factors[1].values.assign(100000, 7.0);
  const Built run = build(f);
  const std::vector<std::string> ids = chart_ids(run.result);
  EXPECT_EQ(std::vector<std::string>(ids.begin(), ids.begin() + 4),
            (std::vector<std::string>{"qplot_1", "qplot_2", "breakplot_2", "factorplot"}));
  ASSERT_GE(run.logs.size(), 1u);
  EXPECT_EQ(run.logs[0].level, 0);
  EXPECT_EQ(run.logs[0].en, "Histogram of dist left out (more than 100000 rows).");
  EXPECT_EQ(run.logs[0].zh, "dist 的直方图未生成（超过 100000 行）。");
  // The best factor is dist, so the figure has no breaks panel.
  const Json fig = chart(run.result, "feature");
  EXPECT_EQ(member(member(fig, "panels").items()[1], "id").text, "opgd-factor");
}

TEST(OpgdHistograms, BreaksAsStrongLines) {
  ReportFixture f;
  const Built run = build(f);
  const Json h = chart(run.result, "breakplot_2");
  EXPECT_EQ(keys(h), (std::vector<std::string>{"schema", "kind", "id", "title", "size", "palette", "data", "series",
                                               "histogram", "annotations", "x", "y", "caption"}));
  EXPECT_EQ(dump(member(h, "annotations")),
            R"j([{"type":"vline","value":5,"dash":false,"strong":true},{"type":"vline","value":6,"dash":false,"strong":true},)j"
            R"j({"type":"vline","value":8,"dash":false,"strong":true},{"type":"vline","value":10,"dash":false,"strong":true}])j");
  EXPECT_EQ(dump(member(h, "data")), R"j({"columns":[{"name":"x","label":{"en":"elev","zh":"elev"},"numbers":[5,6,7,8,9,10]}]})j");
}

// A positive factor spanning more than four decades gets a log axis; one
// spanning less, or holding a value of 0 or below, keeps the linear one.
TEST(OpgdHistograms, AWidePositiveFactorHasALogAxis) {
  struct Case {
    std::vector<double> values;
    bool log;
  };
  for (const Case& c : {Case{{1e-9, 1e-3, 1, 1e3, 1e6, 1e9}, true}, Case{{1, 10, 100, 1000, 9999}, false},
                        Case{{0, 1e-3, 1, 1e3, 1e6, 1e9}, false}, Case{{-1e9, 1, 1e9, 5, 6, 7}, false}}) {
    SCOPED_TRACE(c.values.front());
    ReportFixture f;
    f.factors[1].values = c.values;
    const Json h = chart(build(f).result, "breakplot_2");
    EXPECT_EQ(member(member(h, "x"), "scale").is_null(), !c.log) << dump(member(h, "x"));
    if (c.log) {
      EXPECT_EQ(member(member(h, "x"), "scale").text, "log10");
    }
  }
}

TEST(OpgdFactorChart, SignificanceFilter) {
  struct Case {
    bool fct_sig;
    std::vector<gd::FactorQ> q;
    const char* order;
    bool caption;
    bool warning;
  } cases[] = {
      // dist's 0.01 is 0.03 for its classings, 0.09 for the three factors.
      {true, {{0.3, 0.01}, {0.6, 0.05}, {0.5, 0.001}}, R"j(["soil"])j", true, false},
      {false, {{0.3, 0.01}, {0.6, 0.05}, {0.5, 0.001}}, R"j(["elev","soil","dist"])j", false, false},
      {true, {{0.3, 0.2}, {NAN, NAN}, {0.3, 0.06}}, R"j(["dist","soil","elev"])j", false, true},
  };
  for (const Case& c : cases) {
    ReportFixture f;
    f.fct_sig = c.fct_sig;
    f.output.factor = c.q;
    onSharedRows(f);
    const Built run = build(f);
    const Json bar = chart(run.result, "factorplot");
    EXPECT_EQ(dump(member(member(bar, "x"), "order")), c.order);
    EXPECT_EQ(member(bar, "caption").is_null(), !c.caption);
    if (c.caption) {
      EXPECT_EQ(dump(member(bar, "caption")),
                R"j({"en":"Factors with p < 0.05 for the classings tried, after allowing for the 3 factors compared.","zh":"仅显示按所试分级计 p < 0.05 的因子（已按所比较的 3 个因子校正）。"})j");
    }
    const std::string caption = member(member(chart(run.result, "feature"), "caption"), "en").text;
    EXPECT_EQ(caption.find(" Factor detector: factors with p < 0.05 for the classings tried, after allowing for the 3 factors compared.") != std::string::npos, c.caption);
    bool warned = false;
    for (const LogEntry& e : run.logs) warned |= e.level == 1;
    EXPECT_EQ(warned, c.warning);
  }
  ReportFixture f;
  f.output.factor = {{0.3, 0.2}, {NAN, NAN}, {0.3, 0.06}};
  const Built run = build(f);
  EXPECT_EQ(dump(member(member(chart(run.result, "factorplot"), "data"), "columns").items()[1]),
            R"j({"name":"q","label":{"en":"Q","zh":"Q"},"numbers":[0.29999999999999999,0.29999999999999999,null]})j");
}

// Drawn alone, the factor chart of a run where no factor has a q is an empty
// axis: its caption says why, as the feature figure's does; one defined q
// among undefined ones gives a bar and no caption.
TEST(OpgdFactorChart, WithoutAnyDefinedQItSaysWhy) {
  struct Case {
    std::vector<gd::FactorQ> q;
    const char* caption;
  } cases[] = {
      {{{NAN, NAN}, {NAN, NAN}, {NAN, NAN}}, R"j({"en":"No factor has a defined q.","zh":"没有因子的 q 有定义。"})j"},
      {{{morvex_na_real(), morvex_na_real()}, {morvex_na_real(), morvex_na_real()}, {morvex_na_real(), morvex_na_real()}},
       R"j({"en":"No factor has a defined q.","zh":"没有因子的 q 有定义。"})j"},
      {{{NAN, NAN}, {0.4, 0.2}, {NAN, NAN}}, nullptr},
  };
  for (const Case& c : cases) {
    ReportFixture f;
    f.output.factor = c.q;
    const Json bar = chart(build(f).result, "factorplot");
    if (c.caption) {
      EXPECT_EQ(dump(member(bar, "caption")), c.caption);
    } else {
      EXPECT_TRUE(member(bar, "caption").is_null()) << dump(member(bar, "caption"));
    }
  }
}

// The risk means are of the user's response: its axis and its column name
// that field, in both languages, whatever it is called.
TEST(OpgdRiskCharts, MeansNameTheResponseField) {
  for (const char* name : {"resp", "soil_ph", "发病率"}) {
    SCOPED_TRACE(name);
    ReportFixture f;
    f.response_name = name;
    const Built run = build(f);
    for (const Json& chart_json : {chart(run.result, "riskmeanplot_1"), chart(run.result, "riskmeanplot_2")}) {
      const std::string title = dump(member(member(chart_json, "y"), "title"));
      // A blank parts a Latin name from the Chinese; none follows a Chinese one.
      const std::string zh = std::string(name) + (std::string(name) == "发病率" ? "" : " ") + "的均值";
      EXPECT_EQ(title, std::string(R"j({"en":"Mean of )j") + name + R"j(","zh":")j" + zh + R"j("})j");
      EXPECT_EQ(dump(member(member(member(chart_json, "data"), "columns").items()[1], "label")), title);
    }
  }
}

TEST(OpgdRiskCharts, MeansIntervalsAndHeatmap) {
  ReportFixture f;
  f.output.stratum_stats[1][2] = {0, morvex_na_real(), morvex_na_real()};
  const Built run = build(f);
  const Json mean = chart(run.result, "riskmeanplot_2");
  EXPECT_EQ(dump(member(mean, "size")), R"j({"width":63.333333333333336,"height":70})j");
  EXPECT_EQ(dump(member(mean, "palette")), R"j({"name":"PuBu","levels":["[5,6]","(6,8]"],"skip":2})j");
  // qt(0.975, 1) * sd / sqrt(2) = 12.706204736174694 * 0.70710678118654757 / 1.4142135623730951
  const Json& cols = member(member(mean, "data"), "columns");
  EXPECT_EQ(dump(cols.items()[1]), R"j({"name":"mean","label":{"en":"Mean of y","zh":"y 的均值"},"numbers":[1,2.5,null]})j");
  const double hw = member(cols.items()[2], "numbers").items()[1].number;
  EXPECT_NEAR(hw, 6.3531023680873468, 1e-13);
  EXPECT_TRUE(member(cols.items()[2], "numbers").items()[0].is_null());
  EXPECT_EQ(keys(mean), (std::vector<std::string>{"schema", "kind", "id", "title", "size", "palette", "data",
                                                  "series", "x", "y", "legend", "caption"}));
  // Its first stratum has one row and no interval: the caption says so; the
  // first factor's strata have three rows each and it does not.
  EXPECT_NE(member(member(mean, "caption"), "en").text.find("Strata of one row have none."), std::string::npos);
  EXPECT_NE(member(member(mean, "caption"), "zh").text.find("仅有一行的层没有误差棒。"), std::string::npos);
  EXPECT_EQ(member(member(chart(run.result, "riskmeanplot_1"), "caption"), "en").text.find("one row"), std::string::npos);

  const Json heat = chart(run.result, "riskplot_2");
  EXPECT_EQ(dump(member(heat, "size")), R"j({"width":90,"height":80})j");
  EXPECT_EQ(dump(member(member(heat, "data"), "columns").items()[3]),
            R"j({"name":"sig","label":{"en":"Significant","zh":"显著"},"strings":["NA","N","N"]})j");
  EXPECT_EQ(dump(member(member(heat, "x"), "order")), R"j(["[5,6]","(6,8]"])j");
  EXPECT_EQ(dump(member(member(heat, "y"), "order")), R"j(["(6,8]","(8,10]"])j");
  EXPECT_EQ(keys(heat), (std::vector<std::string>{"schema", "kind", "id", "title", "size", "palette", "panelColumns",
                                                  "data", "series", "x", "y", "heatmap", "legend", "caption"}));
  // The untested pair has no p: the key names its cells, the caption says why.
  EXPECT_TRUE(member(member(member(heat, "data"), "columns").items()[2], "numbers").items()[0].is_null());
  // The two others are tested and their means not told apart: grey too,
  // drawn as no difference found, and none stands out.
  EXPECT_EQ(dump(member(heat, "legend")),
            R"j({"labels":{"NA":{"en":"N or NA","zh":"N 或 NA"}}})j");
  EXPECT_EQ(dump(member(member(member(heat, "data"), "columns").items()[4], "numbers")), "[null,null,null]");
  EXPECT_EQ(member(member(heat, "series").items()[0], "fill").text, "p_drawn");
  EXPECT_NE(member(member(heat, "caption"), "en").text.find("NA: not testable"), std::string::npos);
  EXPECT_NE(member(member(heat, "caption"), "en").text.find("No two strata stand out"), std::string::npos);
  EXPECT_NE(member(member(heat, "caption"), "zh").text.find("没有突出的层对"), std::string::npos);
  // Every pair tested: no NA, and a pair that differs takes its colour.
  ReportFixture tested;
  tested.output.risk[1][0] = {1, 2, -1.0, 2.0, 0.01, 1, false};
  const Json plain = chart(build(tested).result, "riskplot_2");
  EXPECT_EQ(dump(member(plain, "legend")), R"j({"labels":{"NA":{"en":"N","zh":"N"}}})j");
  EXPECT_NE(member(member(plain, "caption"), "en").text.find("Grey (N): means that do not differ"), std::string::npos);
  EXPECT_EQ(member(member(plain, "caption"), "en").text.find("NA"), std::string::npos);
  EXPECT_EQ(member(member(plain, "caption"), "en").text.find("stand out"), std::string::npos);
  EXPECT_EQ(dump(member(member(member(plain, "data"), "columns").items()[4], "numbers")), "[0.01,null,null]");
}

TEST(OpgdRiskCharts, BestFactorWithoutPairsHasNoRiskPanel) {
  ReportFixture f;
  f.output.risk[0].clear();
  const Built run = build(f);
  const Json fig = chart(run.result, "feature");
  for (const Json& p : member(fig, "panels").items()) EXPECT_NE(member(p, "id").text, "opgd-risk");
  EXPECT_EQ(member(member(fig, "caption"), "en").text.find("Risk detector:"), std::string::npos);
  EXPECT_EQ(dump(member(member(chart(run.result, "riskplot_1"), "data"), "columns").items()[0]),
            R"j({"name":"stratum1","label":{"en":"Stratum","zh":"层"},"strings":[]})j");
}

TEST(OpgdPairCharts, AbsentWithTwoFactors) {
  ReportFixture f(2);
  const Built run = build(f);
  for (const std::string& id : chart_ids(run.result)) {
    EXPECT_NE(id, "interactionplot");
    EXPECT_NE(id, "ecologicalplot");
  }
  const Json fig = chart(run.result, "feature");
  for (const Json& p : member(fig, "panels").items()) {
    EXPECT_NE(member(p, "id").text, "opgd-interaction");
    EXPECT_NE(member(p, "id").text, "opgd-ecological");
  }
  EXPECT_EQ(member(member(fig, "caption"), "en").text.find("Interaction"), std::string::npos);
}

TEST(OpgdPairCharts, InteractionChart) {
  ReportFixture f;
  // The third pair's q12 is not significant: it is drawn pale and not
  // labelled, though its q12 equals the second's.
  f.output.interaction = {{0.75, 0.5, 0.42, 2, 0.01}, {0.75, 0.125, 0.61, 4, 0.001}, {0.5, 0.125, 0.61, 3, 0.2}};
  const Built run = build(f);
  const std::string& text = chart_text(run.result, "interactionplot");
  EXPECT_EQ(text,
            R"j({"schema":"kestrow.chart/1","kind":"scatter","id":"opgd-interaction",)j"
            R"j("title":{"en":"Interaction detector","zh":"交互探测"},"size":{"width":110,"height":90},)j"
            R"j("palette":{"name":"Paired","levels":["Enhance, nonlinear","Independent","Enhance, bi-",)j"
            R"j("Weaken, uni-","Weaken, nonlinear","Within chance"],"picks":[5,7,4,0,1,10]},"data":{"columns":[)j"
            R"j({"name":"var1","label":{"en":"Factor","zh":"因子"},"strings":["dist","dist","elev"]},)j"
            R"j({"name":"var2","label":{"en":"Factor","zh":"因子"},"strings":["elev","soil","soil"]},)j"
            R"j({"name":"q12","label":{"en":"q(X1∩X2)","zh":"q(X1∩X2)"},"numbers":[0.41999999999999998,0.60999999999999999,0.60999999999999999]},)j"
            R"j({"name":"gain","label":{"en":"q(X1∩X2) − max(q1, q2)","zh":"q(X1∩X2) − max(q1, q2)"},)j"
            R"j("numbers":[-0.33000000000000002,-0.14000000000000001,0.10999999999999999]},)j"
            R"j({"name":"interaction","label":{"en":"Interaction","zh":"交互类型"},)j"
            R"j("strings":["Enhance, bi-","Enhance, nonlinear","Within chance"]},)j"
            R"j({"name":"chance12","label":{"en":"q by chance alone","zh":"仅由偶然给出的 q"},"numbers":[null,null,null]},)j"
            R"j({"name":"p12","label":{"en":"p of q(X1∩X2)","zh":"q(X1∩X2) 的 p 值"},)j"
            R"j("numbers":[0.01,0.001,0.20000000000000001]},)j"
            R"j({"name":"n12","label":{"en":"Rows of q(X1∩X2), q1 and q2","zh":"q(X1∩X2)、q1 与 q2 所基于的行数"},)j"
            R"j("numbers":[null,null,null]},)j"
            R"j({"name":"gain_chance12","label":{"en":"Gain by chance alone","zh":"增量中仅由偶然给出的部分"},)j"
            R"j("numbers":[null,null,null]},)j"
            R"j({"name":"gain_p12","label":{"en":"p of the gain","zh":"增量的 p 值"},"numbers":[null,null,null]}]},)j"
            R"j("series":[{"mark":"point","x":"var1","y":"var2","group":"interaction","size":"q12"}],)j"
            R"j("x":{"title":{"en":"Factor","zh":"因子"},"order":["dist","elev"]},)j"
            R"j("y":{"title":{"en":"Factor","zh":"因子"},"order":["elev","soil"]},)j"
            R"j("legend":{"position":"right","title":{"en":"Interaction","zh":"交互类型"},"labels":{)j"
            R"j("Enhance, nonlinear":{"en":"Enhance, nonlinear","zh":"非线性增强"},)j"
            R"j("Independent":{"en":"Independent","zh":"独立"},"Enhance, bi-":{"en":"Enhance, bi-","zh":"双因子增强"},)j"
            R"j("Weaken, uni-":{"en":"Weaken, uni-","zh":"单因子非线性减弱"},)j"
            R"j("Weaken, nonlinear":{"en":"Weaken, nonlinear","zh":"非线性减弱"},)j"
            R"j("Within chance":{"en":"Within chance","zh":"偶然水平以内"}}},)j"
            R"j("sizeScale":{"title":{"en":"q(X1∩X2)","zh":"q(X1∩X2)"}},)j"
            R"j("annotations":[{"type":"text","x":0,"y":1,"text":{"en":"0.610","zh":"0.610"},"pos":"center","strong":true}],)j"
            R"j("caption":{"en":"Circle area: q of the two factors together; coloured by type where q and its gain )j"
            R"j(over the stronger factor are significant and beyond the q chance alone gives the pair's cells and the )j"
            R"j(cells it adds; the largest such is dist ∩ soil (q = 0.610).",)j"
            R"j("zh":"圆面积：两个因子共同的 q；q 及其相对较强因子的增量均显著且分别超过其格元与所增格元仅由偶然给出的 q 时按类型着色；其中最大的是 dist ∩ soil（q = 0.610）。"}})j");

  // A pair whose q12 lies within the q chance alone gives its cells (19
  // cells on 43 rows: 18 / 42 = 0.43 against q12 0.42), or beyond it but not
  // significant (the issue's q12 0.542 on the same cells), keeps its type in
  // the table; in the chart it is drawn pale beside that q and its p, and is
  // never the labelled one.
  {
    ReportFixture c;
    c.output.interaction = {{0.2, 0.1, 0.42, 4, 0.001}, {0.2, 0.1, 0.61, 4, 0.001}, {0.1, 0.1, 0.3, 4, 0.001},
                            {0.2, 0.1, 0.542, 4, 0.13}};
    c.output.pairs.emplace_back(0, 1);
    c.output.eco_gd.push_back(0);
    c.output.eco_gdverse.push_back(gd::EcoTest{});
    c.output.interaction_rows.assign(4, gd::SharedRows{});
    for (gd::SharedRows& r : c.output.interaction_rows) {
      r.strata = 19;
      r.kept = 43;
      r.q1 = 0.2;
      r.q2 = 0.1;
    }
    c.output.interaction_rows[1].kept = 400;  // 18 / 399: 0.045
    const Json within = chart(build(c).result, "interactionplot");
    const auto& columns = member(member(within, "data"), "columns").items();
    EXPECT_EQ(dump(member(columns[4], "strings")),
              R"(["Within chance","Enhance, nonlinear","Within chance","Within chance"])");
    EXPECT_EQ(member(columns[5], "numbers").items()[0].number, 18.0 / 42.0);
    EXPECT_EQ(member(columns[6], "numbers").items()[3].number, 0.13);
    EXPECT_EQ(member(columns[7], "numbers").items()[0].number, 43);
    // The pairs rest on 43 and 400 rows: none is the largest, none drawn
    // out by a label, and the one standing out is named by its own test.
    EXPECT_TRUE(member(within, "annotations").is_null());
    const std::string caption = member(member(within, "caption"), "en").text;
    EXPECT_NE(caption.find("the pairs' q(X1∩X2) rest on 43 to 400 rows and cannot be ranked against each other; "
                           "1 of the 4 stands out: dist ∩ soil."),
              std::string::npos)
        << caption;
    EXPECT_EQ(caption.find("the largest such"), std::string::npos) << caption;
  }

  // Undecided types are never labelled and show null.
  for (gd::InteractionQ& iq : f.output.interaction) iq.type = 5;
  const Built undecided = build(f);
  const Json chart_json = chart(undecided.result, "interactionplot");
  EXPECT_TRUE(member(chart_json, "annotations").is_null());
  EXPECT_EQ(dump(member(member(member(chart_json, "data"), "columns").items()[4], "strings")), "[null,null,null]");
  const Json fig = chart(undecided.result, "feature");
  for (const Json& p : member(fig, "panels").items()) {
    if (member(p, "id").text == "opgd-interaction") {
      EXPECT_TRUE(member(p, "annotations").is_null());
    }
  }
}

// A q reads as Table 1 and Table 2 print it wherever a caption or a chart
// label shows it: the trial's q(A∩B) 0.597639 as "0.598", never "0.5976",
// and its X's best candidate 0.080593 as "0.081".
TEST(OpgdPairCharts, CaptionsAndLabelsPrintQAsTheTablesDo) {
  ReportFixture f;
  f.output.interaction = {{0.75, 0.5, 0.42, 2, 0.01}, {0.75, 0.125, 0.597639, 4, 0.001}, {0.5, 0.125, 0.61, 3, 0.2}};
  f.output.optidisc[0].q[0] = 0.080593;
  const Built run = build(f);
  const Json pairs = chart(run.result, "interactionplot");
  EXPECT_EQ(dump(member(member(pairs, "annotations").items()[0], "text")), R"({"en":"0.598","zh":"0.598"})");
  const std::string en = member(member(pairs, "caption"), "en").text, zh = member(member(pairs, "caption"), "zh").text;
  EXPECT_NE(en.find("the largest such is dist \u2229 soil (q = 0.598)."), std::string::npos) << en;
  EXPECT_NE(zh.find("其中最大的是 dist \u2229 soil（q = 0.598）。"), std::string::npos) << zh;
  const Json feature = chart(run.result, "feature");
  EXPECT_NE(member(member(feature, "caption"), "en").text.find("(q = 0.598)."), std::string::npos);
  EXPECT_NE(member(member(feature, "caption"), "zh").text.find("（q = 0.598）。"), std::string::npos);
  const Json q1 = chart(run.result, "qplot_1");
  EXPECT_EQ(dump(member(q1, "caption")), R"({"en":"Optimal: equal, 2 intervals, Q = 0.081.","zh":"最优：等间距，2 个区间，Q = 0.081。"})");
}

// A Y of the F ratio between factors one of which is no finding (here soil,
// p = 0.5) keeps its value, and the chart and the figure say it is the
// ratio alone, naming the pair; a Y between findings is not named.
TEST(OpgdPairCharts, AYBesideAFactorOfNoFindingIsSaidToBeTheRatioAlone) {
  ReportFixture f;
  f.output.interaction = {{0.2, 0.5, 0.6, 2}, {0.5, 0.2, 0.6, 2}, {0.0, 0.0, 0.1, 2}};
  f.output.eco_gd = {1, 1, 0};
  onSharedRows(f);
  for (gd::FactorQ& factor : f.output.factor) factor.p = 1e-9;
  f.output.factor[2].p = 0.5;
  const Built run = build(f);
  const Json eco = chart(run.result, "ecologicalplot");
  EXPECT_EQ(dump(member(member(member(eco, "data"), "columns").items()[3], "strings")), R"(["Y","Y","N"])");
  const std::string en = member(member(eco, "caption"), "en").text;
  EXPECT_NE(en.find(" 1 pair marked Y holds a factor that is no finding (not significant, or within the q chance "
                    "alone gives): dist ∩ soil; there Y is the F ratio alone, not a finding."),
            std::string::npos)
      << en;
  EXPECT_EQ(en.find("dist ∩ elev"), std::string::npos) << en;
  const std::string figure = member(member(chart(run.result, "feature"), "caption"), "en").text;
  EXPECT_NE(figure.find("Ecological detector: 1 pair marked Y holds"), std::string::npos) << figure;
  EXPECT_NE(member(member(eco, "caption"), "zh").text.find("标为 Y 的组合中有 1 个含有并非发现的因子"), std::string::npos);
}

// The GD ratio F = max(q1/q2, q2/q1) of a factor of noise (q = 3.7e-6)
// beside a real one reached 3,477 and took the ramp's strongest colour. A
// pair holding a factor that is no finding (not significant, or within the q
// chance gives its strata) is drawn grey under a key that says why, its F kept
// in the data; q within rounding of each other, marked N, are grey too.
TEST(OpgdPairCharts, APairWithAFactorOfNoFindingIsDrawnAsNoFinding) {
  struct Case {
    const char* what;
    double soil_q, soil_p;
    bool soil_idle;
  };
  // soil has 2 strata on 6 rows: chance gives it q = 1/5.
  for (const Case& c : {Case{"noise, not significant", 3.7e-6, 0.99, true},
                        Case{"significant but within chance", 0.125, 1e-9, true},
                        Case{"at its chance level as printed", 0.2, 1e-9, true},
                        Case{"a finding", 0.6, 1e-9, false}}) {
    SCOPED_TRACE(c.what);
    ReportFixture f;
    onSharedRows(f);
    for (gd::FactorQ& factor : f.output.factor) factor.p = 1e-9;
    f.output.factor[2] = {c.soil_q, c.soil_p};
    // dist and elev within rounding of each other on their shared rows.
    const double elev_q = 0.75 * (1 + 4 * std::numeric_limits<double>::epsilon());
    f.output.interaction = {{0.75, elev_q, 0.9, 2}, {0.75, c.soil_q, 0.9, 2}, {elev_q, c.soil_q, 0.9, 2}};
    f.output.eco_gd = {0, 1, 1};
    const Built run = build(f);
    for (const Json& eco : {chart(run.result, "ecologicalplot"), member(chart(run.result, "feature"), "panels")}) {
      const Json* panel = &eco;
      if (eco.is_array())
        for (const Json& p : eco.items())
          if (member(p, "id").text == "opgd-ecological") panel = &p;
      ASSERT_EQ(member(*panel, "id").text, "opgd-ecological");
      EXPECT_EQ(member(member(*panel, "series").items()[0], "fill").text, "F_drawn");
      const auto& columns = member(member(*panel, "data"), "columns").items();
      ASSERT_EQ(columns.size(), 5u);
      EXPECT_EQ(member(columns[2], "name").text, "F");
      EXPECT_EQ(member(columns[4], "name").text, "F_drawn");
      // The ratio itself stays in the data, whatever is drawn.
      const auto& ratio = member(columns[2], "numbers").items();
      EXPECT_DOUBLE_EQ(ratio[1].number, c.soil_q > 0.75 ? c.soil_q / 0.75 : 0.75 / c.soil_q);
      const auto& drawn = member(columns[4], "numbers").items();
      EXPECT_TRUE(drawn[0].is_null()) << "q within rounding of each other, marked N, are no difference found";
      for (size_t k : {1u, 2u}) EXPECT_EQ(drawn[k].is_null(), c.soil_idle) << k;
      if (!c.soil_idle) {
        EXPECT_EQ(drawn[1].number, drawn[2].number) << "F within rounding take one colour";
      }
      const Json& grey = member(member(member(*panel, "legend"), "labels"), "NA");
      EXPECT_EQ(member(grey, "en").text, "n/a");
      EXPECT_EQ(member(grey, "zh").text, "不适用");
    }
  }
}

TEST(OpgdPairCharts, EcologicalChartInBothVariants) {
  ReportFixture f;
  f.output.interaction = {{0.2, 0.5, 0.6, 2}, {0.5, 0.2, 0.6, 2}, {0.0, 0.0, 0.1, 2}};
  const Built gd_run = build(f);
  EXPECT_EQ(chart_text(gd_run.result, "ecologicalplot"),
            R"j({"schema":"kestrow.chart/1","kind":"heatmap","id":"opgd-ecological",)j"
            R"j("title":{"en":"Ecological detector (GD)","zh":"生态探测（GD）"},"size":{"width":90,"height":80},)j"
            R"j("palette":{"name":"YlOrRd"},"data":{"columns":[)j"
            R"j({"name":"var1","label":{"en":"Factor","zh":"因子"},"strings":["dist","dist","elev"]},)j"
            R"j({"name":"var2","label":{"en":"Factor","zh":"因子"},"strings":["elev","soil","soil"]},)j"
            R"j({"name":"F","label":{"en":"F = max(q2/q1, q1/q2)","zh":"F = max(q2/q1, q1/q2)"},"numbers":[2.5,2.5,null]},)j"
            R"j({"name":"eco","label":{"en":"F ratio above threshold","zh":"F 比值超过阈值"},"strings":["N","Y","NA"]},)j"
            R"j({"name":"F_drawn","label":{"en":"F drawn between two findings","zh":"两个发现之间绘出的 F"},"numbers":[null,null,null]}]},)j"
            R"j("series":[{"mark":"tile","x":"var1","y":"var2","fill":"F_drawn","text":"eco"}],)j"
            R"j("x":{"title":{"en":"Factor","zh":"因子"},"order":["dist","elev"]},)j"
            R"j("y":{"title":{"en":"Factor","zh":"因子"},"order":["elev","soil"]},)j"
            R"j("heatmap":{"legendTitle":{"en":"F","zh":"F"}},)j"
            R"j("legend":{"labels":{"NA":{"en":"F undefined, or n/a",)j"
            R"j("zh":"F 无定义，或不适用"}}},)j"
            R"j("caption":{"en":"F ratio above threshold: Y if F > 3.4530, the 0.9 quantile of F(n−1, n−1). GD's threshold rule. )j"
            R"j(1 pair marked Y holds a factor that is no finding (not significant, or within the q chance alone gives): )j"
            R"j(dist ∩ soil; there Y is the F ratio alone, not a finding. Grey (n/a): a pair holding a factor that is no )j"
            R"j(finding, whose F compares no two findings, or a pair not marked Y. No pair stands out: no pair of two )j"
            R"j(findings has an F above the threshold.",)j"
            R"j("zh":"F 比值超过阈值：F > 3.4530（F(n−1, n−1) 的 0.9 分位数）时为 Y。这是 GD 的阈值规则。)j"
            R"j(标为 Y 的组合中有 1 个含有并非发现的因子（不显著，或未超出仅由偶然给出的 q）：dist ∩ soil；其 Y 仅为 F 比值，并非发现。)j"
            R"j(灰色（不适用）：含有并非发现的因子的组合，其 F 并不比较两个发现；或未标为 Y 的组合。)j"
            R"j(没有突出的组合：没有哪一对发现的 F 超过阈值。"}})j");

  f.gdverse_eco = true;
  const Built gdverse = build(f);
  EXPECT_EQ(chart_text(gdverse.result, "ecologicalplot"),
            R"j({"schema":"kestrow.chart/1","kind":"heatmap","id":"opgd-ecological",)j"
            R"j("title":{"en":"Ecological detector (gdverse)","zh":"生态探测（gdverse）"},"size":{"width":90,"height":80},)j"
            R"j("palette":{"name":"YlOrRd"},"data":{"columns":[)j"
            R"j({"name":"var1","label":{"en":"Factor","zh":"因子"},"strings":["dist","dist","elev"]},)j"
            R"j({"name":"var2","label":{"en":"Factor","zh":"因子"},"strings":["elev","soil","soil"]},)j"
            R"j({"name":"p","label":{"en":"p value","zh":"p 值"},"numbers":[0.20000000000000001,0.040000000000000001,0.29999999999999999]},)j"
            R"j({"name":"eco","label":{"en":"p < 0.05","zh":"p < 0.05"},"strings":["No","Yes","NA"]},)j"
            R"j({"name":"p_drawn","label":{"en":"p drawn where Yes","zh":"为 Yes 处绘出的 p"},"numbers":[null,0.040000000000000001,null]}]},)j"
            R"j("series":[{"mark":"tile","x":"var1","y":"var2","fill":"p_drawn","text":"eco"}],)j"
            R"j("legend":{"labels":{"NA":{"en":"No, or NA","zh":"No，或 NA"}}},)j"
            R"j("x":{"title":{"en":"Factor","zh":"因子"},"order":["dist","elev"]},)j"
            R"j("y":{"title":{"en":"Factor","zh":"因子"},"order":["elev","soil"]},)j"
            R"j("heatmap":{"transform":"neglog10","min":0,"legendTitle":{"en":"−log10 p","zh":"−log10 p"}},)j"
            R"j("caption":{"en":"gdverse: F = (1 − q1)/(1 − q2) with F(n−1, n−1); Yes if p < 0.05; grey otherwise.",)j"
            R"j("zh":"gdverse：F = (1 − q1)/(1 − q2)，F(n−1, n−1) 检验；p < 0.05 时为 Yes，否则为灰色。"}})j");
  const Json fig = chart(gdverse.result, "feature");
  const std::string zh = member(member(fig, "caption"), "zh").text;
  EXPECT_NE(zh.find("生态探测：F = (1 − q1)/(1 − q2)，F(n−1, n−1) 检验；p < 0.05 时为 Yes。"), std::string::npos);
}

}  // namespace
}  // namespace morvex::opgd::report
