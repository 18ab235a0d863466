#include "gcf/selection_outputs.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstdio>
#include <limits>
#include <string>
#include <vector>

#include "core/locale_testing.h"
#include "stats/na.h"

namespace morvex::gcf {
namespace {

using S = std::vector<std::string>;

struct Col {
  std::string name;
  int32_t type;
};

void expect_columns(const Output& t, const char* id, const std::vector<Col>& want, size_t rows) {
  EXPECT_EQ(t.id, id);
  EXPECT_EQ(t.kind, 0);
  ASSERT_EQ(t.columns.size(), want.size()) << id;
  for (size_t i = 0; i < want.size(); ++i) {
    EXPECT_EQ(t.columns[i].name, want[i].name) << id << " " << i;
    EXPECT_EQ(t.columns[i].type, want[i].type) << id << " " << want[i].name;
    EXPECT_EQ(t.columns[i].size(), rows) << id << " " << want[i].name;
  }
}

std::vector<std::optional<std::string>> opt(std::initializer_list<const char*> v) {
  std::vector<std::optional<std::string>> out;
  for (const char* s : v) {
    if (s == nullptr) {
      out.emplace_back(std::nullopt);
    } else {
      out.emplace_back(s);
    }
  }
  return out;
}

TEST(GcfSelectionOutputs, SelectionTableAndNote) {
  SelectionResult sel;
  sel.raw = {"elev", "dist"};
  sel.selected = {"elev_P_a"};
  sel.variables = {"elev", "dist", "elev_P_a"};
  sel.frequencies = {{"elev_P_a", 0.75}, {"ghost", 0.5}, {"dist_D_b", 0.25}};
  sel.group_frequencies = {{"elev P", 0.8}, {" ", 0.4}, {"elev P", 0.1}};
  sel.n_blocks = -3;
  // The later of two entries of one name counts.
  const CatalogVariables vars{{"elev", "dist", "elev_P_a", "dist_D_b", "dist_D_b"},
                              {"elev", "dist", "elev", "x", "dist"},
                              {"X", "X", "P", "P", "D"}};
  Result result;
  selection_table(result, sel, vars);
  ASSERT_EQ(result.outputs.size(), 1u);
  const Output& t = result.outputs[0];
  expect_columns(t, "selection",
                 {{"variable", 4}, {"category", 4}, {"group", 4}, {"selected", 2}, {"frequency", 0}, {"group_fire", 0}},
                 5);
  EXPECT_EQ(t.columns[0].strings, opt({"elev", "dist", "elev_P_a", "ghost", "dist_D_b"}));
  EXPECT_EQ(t.columns[1].strings, opt({"X", "X", "P", "", "D"}));
  EXPECT_EQ(t.columns[2].strings, opt({"elev", "dist", "elev", "", "dist"}));
  EXPECT_EQ(t.columns[3].codes, (std::vector<int32_t>{1, 1, 1, 0, 0}));
  EXPECT_TRUE(r::is_na(t.columns[4].values[0]) && r::is_na(t.columns[4].values[1]));
  EXPECT_EQ(t.columns[4].values[2], 0.75);
  EXPECT_EQ(t.columns[4].values[4], 0.25);
  EXPECT_TRUE(r::is_na(t.columns[5].values[0]) && r::is_na(t.columns[5].values[1]));
  // The first entry of a repeated key; " " for a name the catalogue lacks; 0 otherwise.
  EXPECT_EQ(t.columns[5].values[2], 0.8);
  EXPECT_EQ(t.columns[5].values[3], 0.4);
  EXPECT_EQ(t.columns[5].values[4], 0.0);

  Context ctx(1, 0, nullptr);
  selection_summary_note(sel, ctx, "GCF");
  selection_summary_note(SelectionResult(), ctx, "SDA");
  Result empty;
  selection_table(empty, SelectionResult(), CatalogVariables());
  expect_columns(empty.outputs[0], "selection",
                 {{"variable", 4}, {"category", 4}, {"group", 4}, {"selected", 2}, {"frequency", 0}, {"group_fire", 0}},
                 0);
  const std::vector<LogEntry> logs = ctx.take_logs();
  ASSERT_EQ(logs.size(), 2u);
  EXPECT_EQ(logs[0].level, 0);
  EXPECT_EQ(logs[0].en, "Selected 3 variables (2 raw + 1 GCF) using -3 spatial blocks.");
  EXPECT_EQ(logs[0].zh, "选出 3 个变量（2 个原始 + 1 个 GCF），共 -3 个空间块。");
  EXPECT_EQ(logs[1].en, "Selected 0 variables (0 raw + 0 SDA) using 0 spatial blocks.");
  EXPECT_EQ(logs[1].zh, "选出 0 个变量（0 个原始 + 0 个 SDA），共 0 个空间块。");

  // One selected variable or one block is said in the singular; Chinese has
  // no plural to change.
  struct Counted {
    std::vector<std::string> variables, raw, selected;
    int64_t blocks;
    std::string en, zh;
  };
  const std::vector<Counted> counted{
      {{"elev"}, {"elev"}, {}, 25, "Selected 1 variable (1 raw + 0 SDO) using 25 spatial blocks.",
       "选出 1 个变量（1 个原始 + 0 个 SDO），共 25 个空间块。"},
      {{"elev_P_a"}, {}, {"elev_P_a"}, 1, "Selected 1 variable (0 raw + 1 SDO) using 1 spatial block.",
       "选出 1 个变量（0 个原始 + 1 个 SDO），共 1 个空间块。"},
      {{"elev", "dist"}, {"elev", "dist"}, {}, 2, "Selected 2 variables (2 raw + 0 SDO) using 2 spatial blocks.",
       "选出 2 个变量（2 个原始 + 0 个 SDO），共 2 个空间块。"},
  };
  for (const Counted& row : counted) {
    SelectionResult one;
    one.variables = row.variables;
    one.raw = row.raw;
    one.selected = row.selected;
    one.n_blocks = row.blocks;
    selection_summary_note(one, ctx, "SDO");
    const std::vector<LogEntry> said = ctx.take_logs();
    ASSERT_FALSE(said.empty()) << row.en;
    EXPECT_EQ(said[0].en, row.en);
    EXPECT_EQ(said[0].zh, row.zh);
  }

  // A ktop of every candidate marks them all: the note says the selection
  // cannot tell them apart; one below the count says nothing more.
  SelectionResult all = sel;
  all.varying = static_cast<int64_t>(all.frequencies.size());
  all.ktop = static_cast<int32_t>(all.frequencies.size());
  selection_summary_note(all, ctx, "SDA");
  all.ktop -= 1;
  selection_summary_note(all, ctx, "SDA");
  const std::vector<LogEntry> ktop = ctx.take_logs();
  ASSERT_EQ(ktop.size(), 3u);
  const std::string c = std::to_string(sel.frequencies.size());
  EXPECT_EQ(ktop[1].level, 1);
  // The setting named as the selection forms label it.
  // None of the three is marked in every subsample (0.75, 0.5, 0.25): their
  // frequencies count the subsamples that used them, and the note says so.
  EXPECT_EQ(ktop[1].en, "Top variables per resample (" + c + ") is not below the number of candidates (" + c +
                            "): every candidate of positive importance is marked in every subsample, so a frequency "
                            "counts the subsamples in which the forest used a candidate at all, never a ranking: "
                            "each of the 3 is marked in only some subsamples. Choose a number below " + c + ".");
  EXPECT_EQ(ktop[1].zh, "每次重抽样的前列变量数（" + c + "）不小于候选变量数（" + c +
                            "）：每个子样本都会标记所有重要性为正的候选变量，因此频率只计随机森林在多少个子样本中用到某个候选变量，"
                            "并非排名：这 3 个都只在部分子样本中被标记。请选择小于 " + c + " 的数。");

  // Some marked in every subsample and some not: the note counts both, and
  // says the tie only of those at frequency 1; all at 1 tie.
  struct MixCase {
    std::vector<double> frequencies;
    std::string en, zh;
  };
  for (const MixCase& m : std::vector<MixCase>{
           {{1, 1, 0.5},
            "a frequency counts the subsamples in which the forest used a candidate at all, never a ranking: 2 of the "
            "3 are marked in every subsample, which the selection cannot tell apart, and the other 1 in only some",
            "因此频率只计随机森林在多少个子样本中用到某个候选变量，并非排名：3 个中有 2 个在每个子样本中都被标记，无法区分，其余 1 个只在部分子样本中被标记"},
           {{1, 0.9, 0.5},
            "a frequency counts the subsamples in which the forest used a candidate at all, never a ranking: 1 of the "
            "3 is marked in every subsample, which the selection cannot tell apart, and the other 2 in only some",
            "因此频率只计随机森林在多少个子样本中用到某个候选变量，并非排名：3 个中有 1 个在每个子样本中都被标记，无法区分，其余 2 个只在部分子样本中被标记"},
           {{1, 1, 1}, "the selection cannot tell them apart", "选择无法区分它们"}}) {
    SelectionResult mix = all;
    mix.ktop = 3;
    for (size_t i = 0; i < mix.frequencies.size(); ++i) mix.frequencies[i].second = m.frequencies[i];
    selection_summary_note(mix, ctx, "GCF");
    const std::vector<LogEntry> told = ctx.take_logs();
    ASSERT_EQ(told.size(), 2u);
    EXPECT_EQ(told[1].en, "Top variables per resample (3) is not below the number of candidates (3): every candidate "
                          "of positive importance is marked in every subsample, so " + m.en + ". Choose a number below 3.");
    EXPECT_EQ(told[1].zh, "每次重抽样的前列变量数（3）不小于候选变量数（3）：每个子样本都会标记所有重要性为正的候选变量，" +
                              m.zh + "。请选择小于 3 的数。");
  }
  EXPECT_EQ(ktop[2].level, 0);

  // Constant candidates are never marked: ktop is weighed against those that
  // vary at the samples, and the note says how many they are.
  SelectionResult some = sel;
  const auto n = static_cast<int32_t>(sel.frequencies.size());
  ASSERT_GE(n, 3);
  some.varying = n - 2;
  // The two constant ones never ranked; the one that varies was marked in
  // every subsample.
  some.frequencies = {{"elev_P_a", 1}, {"ghost", 0}, {"dist_D_b", 0}};
  struct KtopCase {
    int32_t ktop;
    bool told;
  };
  // With none varying no top count would tell them apart: no advice.
  SelectionResult none = sel;
  none.varying = 0;
  none.ktop = n;
  selection_summary_note(none, ctx, "SDA");
  EXPECT_EQ(ctx.take_logs().size(), 1u);
  for (const KtopCase& k : {KtopCase{n, true}, KtopCase{n - 2, true}, KtopCase{n - 3, false}}) {
    some.ktop = k.ktop;
    selection_summary_note(some, ctx, "SDO");
    const std::vector<LogEntry> told = ctx.take_logs();
    ASSERT_EQ(told.size(), k.told ? 2u : 1u) << k.ktop;
    if (!k.told) continue;
    const std::string kt = std::to_string(k.ktop), v = std::to_string(n - 2), all = std::to_string(n);
    EXPECT_EQ(told[1].level, 1);
    EXPECT_EQ(told[1].en, "Top variables per resample (" + kt +
                              ") is not below the number of candidates that vary at the samples (" + v +
                              " of " + all + "; the other 2 are constant there): every varying candidate of positive "
                              "importance is marked in every subsample, so the selection cannot tell them apart" +
                              // One that varies is no count to go below.
                              (n - 2 == 1 ? std::string("; with one candidate to rank, no number of top variables per "
                                                        "resample can pick it out.")
                                          : ". Choose a number below " + v + "."));
    EXPECT_NE(told[1].zh.find("（" + all + " 个中的 " + v + " 个，其余 2 个在样本上为常数）："), std::string::npos)
        << told[1].zh;
  }
  // A candidate that varies but ranked in no resample is not counted: the
  // count to go below is that of the candidates that ranked, the one the
  // picked-none rule and the reports count, and the note says so once.
  struct NeverCase {
    int64_t varying;
    std::string en, zh;
  };
  SelectionResult unranked = sel;
  unranked.frequencies.emplace_back("flat_a", 0.0);
  unranked.frequencies.emplace_back("quiet_b", 0.0);
  unranked.ktop = 20;
  for (const NeverCase& k :
       {NeverCase{5, "(3 of 5; the other 2 never did)", "（5 个中的 3 个，其余 2 个从未排入）"},
        NeverCase{4, "(3 of 5; the other 2 never did, 1 of them constant at the samples)",
                  "（5 个中的 3 个，其余 2 个从未排入，其中 1 个在样本上为常数）"}}) {
    unranked.varying = k.varying;
    ASSERT_EQ(ranked_candidates(unranked), 3u);
    EXPECT_TRUE(picked_none(unranked, 1));
    selection_summary_note(unranked, ctx, "GCF");
    const std::vector<LogEntry> told = ctx.take_logs();
    ASSERT_EQ(told.size(), 2u) << k.varying;
    EXPECT_EQ(told[1].en, "Top variables per resample (20) is not below the number of candidates that ranked in some "
                          "resample " + k.en + ": every candidate of positive importance is marked in every "
                          "subsample, so a frequency counts the subsamples in which the forest used a candidate at "
                          "all, never a ranking: each of the 3 is marked in only some subsamples. Choose a number "
                          "below 3.");
    EXPECT_EQ(told[1].zh, "每次重抽样的前列变量数（20）不小于在某次重抽样中排入前列的候选变量数" + k.zh +
                              "：每个子样本都会标记所有重要性为正的候选变量，因此频率只计随机森林在多少个子样本中用到某个候选变量，并非排名：这 3 "
                              "个都只在部分子样本中被标记。请选择小于 3 的数。");
  }
  // Below the count of those that ranked, nothing more, though below the
  // count of those that vary too.
  unranked.varying = 5;
  unranked.ktop = 2;
  selection_summary_note(unranked, ctx, "GCF");
  EXPECT_EQ(ctx.take_logs().size(), 1u);

  // One constant candidate is told in the singular.
  some.frequencies = {{"elev_P_a", 1}, {"ghost", 1}, {"dist_D_b", 0}};
  some.varying = n - 1;
  some.ktop = n;
  selection_summary_note(some, ctx, "SDO");
  const std::vector<LogEntry> one = ctx.take_logs();
  ASSERT_EQ(one.size(), 2u);
  EXPECT_NE(one[1].en.find("(" + std::to_string(n - 1) + " of " + std::to_string(n) +
                           "; the other one is constant there)"),
            std::string::npos)
      << one[1].en;
}

// One candidate to rank, whether the only one that ranked, the only one that
// varies or the only candidate: no top count picks it out, so the note gives
// no advice to go below one, in either language.
TEST(GcfSelectionOutputs, OneCandidateToRankIsGivenNoAdviceToGoBelowOne) {
  struct Case {
    std::vector<std::pair<std::string, double>> frequencies;
    int64_t varying;
    std::string count;  // the count the note weighs the top count against
  };
  for (const Case& c : {Case{{{"a", 1}, {"b", 0}, {"c", 0}}, 3, "that ranked in some resample (1 of 3; "},
                        Case{{{"a", 1}, {"b", 0}, {"c", 0}}, 1, "that vary at the samples (1 of 3; "},
                        Case{{{"a", 0.6}}, 1, "(1): "}}) {
    SelectionResult sel;
    sel.raw = {"elev"};
    sel.selected = {"a"};
    sel.variables = {"elev", "a"};
    sel.frequencies = c.frequencies;
    sel.varying = c.varying;
    sel.ktop = 20;
    Context ctx(1, 0, nullptr);
    selection_summary_note(sel, ctx, "SDA");
    const std::vector<LogEntry> logs = ctx.take_logs();
    ASSERT_EQ(logs.size(), 2u) << c.count;
    EXPECT_NE(logs[1].en.find(c.count), std::string::npos) << logs[1].en;
    EXPECT_TRUE(logs[1].en.ends_with("; with one candidate to rank, no number of top variables per resample can pick "
                                     "it out."))
        << logs[1].en;
    EXPECT_TRUE(logs[1].zh.ends_with("；只有一个候选变量可排序，每次重抽样的前列变量数无论设为多少都无法把它区分出来。"))
        << logs[1].zh;
    EXPECT_EQ(logs[1].en.find("Choose a number below"), std::string::npos);
  }
}

TEST(GcfSelectionOutputs, SelectedVariablesByKind) {
  SelectedVariable a{"v_P_1", "v", "P", "mean", "", "p", 250, r::na_real(), 0.5};
  SelectedVariable b{"v_D_2", "v", "", "", "fine", "", r::na_real(), 0.1, -0.25, "v_P_1"};
  const std::vector<SelectedVariable> records = {a, b};
  struct Case {
    const char* kind;
    std::vector<Col> columns;
  };
  const Case cases[] = {
      {"op", {{"variable", 4}, {"covariate", 4}, {"category", 4}, {"operator", 4}, {"scale", 4}, {"r", 0}, {"copy_of", 4}}},
      {"Sign", {{"variable", 4}, {"covariate", 4}, {"category", 4}, {"operator", 4}, {"scale", 4}, {"r", 0}, {"copy_of", 4}}},
      {"sign", {{"variable", 4}, {"covariate", 4}, {"sign", 4}, {"buffer", 0}, {"r", 0}, {"copy_of", 4}}},
      {"tau", {{"variable", 4}, {"covariate", 4}, {"buffer", 0}, {"tau", 0}, {"r", 0}, {"copy_of", 4}}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.kind);
    Result result;
    selected_variables_table(result, records, c.kind);
    const Output& t = result.outputs.at(0);
    expect_columns(t, "selected_vars", c.columns, 2);
    EXPECT_EQ(t.columns[0].strings, opt({"v_P_1", "v_D_2"}));
    EXPECT_EQ(t.columns[t.columns.size() - 2].values, (std::vector<double>{0.5, -0.25}));
    // The later of two near-copies names the earlier.
    EXPECT_EQ(t.columns.back().strings, opt({nullptr, "v_P_1"}));
  }
  Result op;
  selected_variables_table(op, records, "op");
  EXPECT_EQ(op.outputs[0].columns[2].strings, opt({"P", nullptr}));
  EXPECT_EQ(op.outputs[0].columns[3].strings, opt({"mean", nullptr}));
  EXPECT_EQ(op.outputs[0].columns[4].strings, opt({nullptr, "fine"}));
  Result sign;
  selected_variables_table(sign, records, "sign");
  EXPECT_EQ(sign.outputs[0].columns[2].strings, opt({"p", nullptr}));
  Result tau;
  selected_variables_table(tau, records, "tau");
  EXPECT_EQ(tau.outputs[0].columns[2].values[0], 250);
  EXPECT_TRUE(r::is_na(tau.outputs[0].columns[3].values[0]));
  // Variable and covariate are copied as they are, an empty text included.
  Result blank;
  selected_variables_table(blank, {SelectedVariable{"", "", "", "", "", "", 0, 0, 0}}, "op");
  EXPECT_EQ(blank.outputs[0].columns[0].strings, opt({""}));
}

CVPartition partition(const std::string& name, double r2_base, double r2_model, double r2_imp, double rmse_base,
                      double rmse_model, double rmse_imp) {
  CVPartition p;
  p.partition = name;
  p.r2_base = r2_base;
  p.r2_model = r2_model;
  p.r2_imp = r2_imp;
  p.rmse_base = rmse_base;
  p.rmse_model = rmse_model;
  p.rmse_imp = rmse_imp;
  return p;
}

TEST(GcfSelectionOutputs, CrossValidationTables) {
  CVResult cv;
  CVPartition p = partition("spatial", 0.5, 0.6, 20, 0.3, 0.25, 100.0 / 6);
  p.r2_base_sd = 1;
  p.pooled_rmse_model = 14;
  cv.partitions = {p};
  cv.folds = {CVFold{"spatial", 1, 30, 3, 0.1, 0.2, 0.3, 0.4, {"a", "b", "c"}},
              CVFold{"spatial", 2, 31, 0, 0.5, 0.6, 0.7, 0.8, {}},
              CVFold{"spatial", 3, 32, 1, 0.9, 1.0, 1.1, 1.2, {"a"}}};
  Result result;
  cv_results_table(result, cv, "gcf");
  ASSERT_EQ(result.outputs.size(), 3u);
  std::vector<Col> cvcols = {{"partition", 4}};
  for (const char* n : {"R2_base", "R2_base_sd", "R2_gcf", "R2_gcf_sd", "RMSE_base", "RMSE_base_sd", "RMSE_gcf",
                        "RMSE_gcf_sd", "R2_imp", "RMSE_imp", "pooled_R2_base", "pooled_R2_gcf", "pooled_RMSE_base",
                        "pooled_RMSE_gcf"}) {
    cvcols.push_back({n, 0});
  }
  expect_columns(result.outputs[0], "cv", cvcols, 1);
  EXPECT_EQ(result.outputs[0].columns[2].values[0], 1);
  EXPECT_EQ(result.outputs[0].columns[3].values[0], 0.6);
  EXPECT_EQ(result.outputs[0].columns[14].values[0], 14);
  expect_columns(result.outputs[1], "folds",
                 {{"partition", 4}, {"fold", 1}, {"n_test", 1}, {"n_selected", 1}, {"R2_base", 0}, {"R2_gcf", 0},
                  {"RMSE_base", 0}, {"RMSE_gcf", 0}},
                 3);
  EXPECT_EQ(result.outputs[1].columns[2].codes, (std::vector<int32_t>{30, 31, 32}));
  EXPECT_EQ(result.outputs[1].columns[7].values, (std::vector<double>{0.4, 0.8, 1.2}));
  expect_columns(result.outputs[2], "foldSelections", {{"partition", 4}, {"fold", 1}, {"variable", 4}}, 4);
  EXPECT_EQ(result.outputs[2].columns[1].codes, (std::vector<int32_t>{1, 1, 1, 3}));
  EXPECT_EQ(result.outputs[2].columns[2].strings, opt({"a", "b", "c", "a"}));

  Result none;
  cv_results_table(none, CVResult(), "sda");
  ASSERT_EQ(none.outputs.size(), 3u);
  EXPECT_EQ(none.outputs[0].columns[3].name, "R2_sda");
  EXPECT_EQ(none.outputs[0].columns.size(), 15u);
  EXPECT_EQ(none.outputs[1].columns.size(), 8u);
  EXPECT_EQ(none.outputs[2].columns.size(), 3u);
  EXPECT_EQ(none.outputs[2].columns[0].size(), 0u);
}

bool valid_utf8(const std::string& s) {
  size_t i = 0;
  while (i < s.size()) {
    const auto c = static_cast<unsigned char>(s[i]);
    const size_t len = c < 0x80 ? 1 : (c >> 5) == 6 ? 2 : (c >> 4) == 14 ? 3 : (c >> 3) == 30 ? 4 : 0;
    if (len == 0 || i + len > s.size()) return false;
    for (size_t k = 1; k < len; ++k) {
      if ((static_cast<unsigned char>(s[i + k]) >> 6) != 2) return false;
    }
    i += len;
  }
  return true;
}

// An accuracy that is not a number, whichever kind (NaN of 0 / 0, -Inf of a
// fold whose test y is constant, R's NA), is NA in the tables: one mark for
// "not defined", as R's NA.
TEST(GcfSelectionOutputs, UndefinedAccuraciesAreNAInTheTables) {
  const double inf = std::numeric_limits<double>::infinity(), nan = std::nan("");
  for (const double undefined : {nan, -nan, -inf, inf, r::na_real()}) {
    SCOPED_TRACE(undefined);
    CVResult cv;
    CVPartition p = partition("random", undefined, 0.6, undefined, 0.3, 0.25, undefined);
    p.r2_base_sd = undefined;
    cv.partitions = {p};
    cv.folds = {CVFold{"random", 1, 30, 3, undefined, 0.2, 0.3, undefined, {"a"}}};
    Result result;
    cv_results_table(result, cv, "sdo");
    for (size_t t = 0; t < 2; ++t) {
      for (const auto& column : result.outputs[t].columns) {
        for (const double v : column.values) {
          EXPECT_TRUE(std::isfinite(v) || r::is_na(v)) << result.outputs[t].id << " " << column.name << " " << v;
        }
      }
    }
    EXPECT_TRUE(r::is_na(result.outputs[0].columns[1].values[0]));
    EXPECT_EQ(result.outputs[0].columns[3].values[0], 0.6);
    EXPECT_TRUE(r::is_na(result.outputs[1].columns[4].values[0]));
    EXPECT_EQ(result.outputs[1].columns[5].values[0], 0.2);
  }
}

// No text a user reads carries printf's "nan", "-nan" or "inf": a value that
// is not a number reads NA, without a sign.
TEST(GcfSelectionOutputs, UndefinedAccuraciesReadNAInTheNotes) {
  const double inf = std::numeric_limits<double>::infinity(), nan = std::nan("");
  CVResult cv;
  cv.partitions = {partition("spatial", nan, -nan, nan, 0, 0, nan), partition("random", -inf, 0.5, inf, 1, 0.5, 50)};
  Context ctx(1, 0, nullptr);
  cv_summary_notes(cv, kNoResponseSpread, ctx);
  const std::vector<LogEntry> logs = ctx.take_logs();
  ASSERT_EQ(logs.size(), 2u);
  EXPECT_EQ(logs[0].en, "Spatial-block CV: R² NA → NA (not defined: a test fold's y is constant), RMSE 0.000 → 0.000 "
                        "(improvement not defined).");
  EXPECT_EQ(logs[0].zh, "空间块交叉验证：R² NA → NA（无定义：某折测试 y 无变化），RMSE 0.000 → 0.000（改善无定义）。");
  EXPECT_EQ(logs[1].zh, "随机交叉验证：R² NA → 0.500（无定义：某折测试 y 无变化），RMSE 1.000 → 0.500（降低 50.0%，有所改善）。");
  for (const LogEntry& e : logs) {
    for (const std::string& text : {e.en, e.zh}) {
      for (const char* bad : {"nan", "inf", "Inf", "NaN"}) EXPECT_EQ(text.find(bad), std::string::npos) << text;
    }
  }
}

TEST(GcfSelectionOutputs, PartitionNotesByteForByte) {
  const double inf = std::numeric_limits<double>::infinity();
  CVResult cv;
  cv.partitions = {
      partition("spatial", 0.5, 0.6, 20, 0.3, 0.25, 100.0 / 6),
      partition("random", -0.1, 0.2, -300, 0.3, 0.315, -5),
      partition("Spatial", 0.5, -inf, -inf, 0.3, 0.2, 33.3),
      partition("spatial", 0.5, 0.6, 20, r::na_real(), 0.2, 1),
      partition("random", 0, 0.05, inf, 1, 1, 0),
      partition("spatial", 0.5, 0.5001, 0.02, 0.881, 0.8812, -0.02),
      partition("random", 0.5, 0.6, 20, 0.8814, 0.8816, -0.04),
      partition("spatial", 0.195, -0.122, -162.3, 0.5, 0.6, -20),
  };
  Context ctx(1, 0, nullptr);
  {
    // The notes ignore a comma-decimal locale set by the host.
    morvex::testing::CommaDecimalLocale comma;
    cv_summary_notes(cv, kNoResponseSpread, ctx);
  }
  const std::vector<LogEntry> logs = ctx.take_logs();
  ASSERT_EQ(logs.size(), 7u);
  EXPECT_EQ(logs[0].en,
            "Spatial-block CV: R² 0.500 → 0.600 (20.0% higher, an improvement), RMSE 0.300 → 0.250 (16.7% lower, an improvement).");
  EXPECT_EQ(logs[0].zh, "空间块交叉验证：R² 0.500 → 0.600（升高 20.0%，有所改善），RMSE 0.300 → 0.250（降低 16.7%，有所改善）。");
  // A fall reads as a change, and a negative number takes the minus sign.
  EXPECT_EQ(logs[1].en, "Random CV: R² −0.100 → 0.200 (change +0.300), RMSE 0.300 → 0.315 (5.0% higher).");
  EXPECT_EQ(logs[1].zh, "随机交叉验证：R² −0.100 → 0.200（变化 +0.300），RMSE 0.300 → 0.315（升高 5.0%）。");
  EXPECT_EQ(logs[6].en,
            "Spatial-block CV: R² 0.195 → −0.122 (162.3% lower), RMSE 0.500 → 0.600 (20.0% higher).");
  EXPECT_EQ(logs[6].zh, "空间块交叉验证：R² 0.195 → −0.122（降低 162.3%），RMSE 0.500 → 0.600（升高 20.0%）。");
  EXPECT_EQ(logs[2].en,
            "Random CV: R² 0.500 → NA (not defined: a test fold's y is constant), RMSE 0.300 → 0.200 "
            "(33.3% lower, an improvement).");
  EXPECT_EQ(logs[2].zh, "随机交叉验证：R² 0.500 → NA（无定义：某折测试 y 无变化），RMSE 0.300 → 0.200（降低 33.3%，有所改善）。");
  // A base R² of exactly 0 takes the change form.
  // Equal as printed is no change, and a change that rounds to nought has
  // no sign.
  EXPECT_EQ(logs[3].en, "Random CV: R² 0.000 → 0.050 (change +0.050), RMSE 1.000 (no change).");
  EXPECT_EQ(logs[4].en, "Spatial-block CV: R² 0.500 (no change), RMSE 0.881 (no change).");
  EXPECT_EQ(logs[4].zh, "空间块交叉验证：R² 0.500（无变化），RMSE 0.881（无变化）。");
  // A rise of RMSE that rounds to 0.0 % is no improvement: no change at the
  // precision shown.
  EXPECT_EQ(logs[5].en, "Random CV: R² 0.500 → 0.600 (20.0% higher, an improvement), RMSE 0.881 → 0.882 (change 0.0%).");
  EXPECT_EQ(logs[5].zh, "随机交叉验证：R² 0.500 → 0.600（升高 20.0%，有所改善），RMSE 0.881 → 0.882（变化 0.0%）。");
  for (const LogEntry& e : logs) EXPECT_EQ(e.level, 0);
}

// A gain the run's own fold figures do not bear out is said as a change with
// the reason, never as an improvement: inside the folds' spread (the trial's
// R² 0.755 → 0.783 with fold SDs 0.087 and 0.076), or ahead in no more than
// half the folds; beyond the spread and ahead in most it is an improvement.
TEST(GcfSelectionOutputs, AGainTheFoldsDoNotBearOutIsNoImprovement) {
  struct Case {
    double r2_sd_base, r2_sd_model;
    std::vector<double> fold_base, fold_model;  // the R² of each fold
    std::string en, zh;
  };
  const std::vector<Case> cases = {
      {0.087, 0.076, {}, {},
       "Spatial-block CV: R² 0.755 → 0.783 (3.7% higher, within the spread of the folds), RMSE 0.300 → 0.290 "
       "(3.3% lower, an improvement).",
       "空间块交叉验证：R² 0.755 → 0.783（升高 3.7%，在各折的离散范围内），RMSE 0.300 → 0.290（降低 3.3%，有所改善）。"},
      {0.01, 0.01, {0.7, 0.8, 0.75, 0.8, 0.73}, {0.8, 0.7, 0.74, 0.7, 0.9},
       "Spatial-block CV: R² 0.755 → 0.783 (3.7% higher, ahead in only 2 of 5 folds), RMSE 0.300 → 0.290 "
       "(3.3% lower, an improvement).",
       "空间块交叉验证：R² 0.755 → 0.783（升高 3.7%，仅在 5 折中的 2 折更好），RMSE 0.300 → 0.290（降低 3.3%，有所改善）。"},
      {0.01, 0.01, {0.7, 0.8, 0.75, 0.8, 0.73}, {0.8, 0.85, 0.79, 0.7, 0.9},
       "Spatial-block CV: R² 0.755 → 0.783 (3.7% higher, an improvement), RMSE 0.300 → 0.290 (3.3% lower, an improvement).",
       "空间块交叉验证：R² 0.755 → 0.783（升高 3.7%，有所改善），RMSE 0.300 → 0.290（降低 3.3%，有所改善）。"},
  };
  for (const Case& c : cases) {
    CVResult cv;
    CVPartition p = partition("spatial", 0.755, 0.783, 3.7, 0.3, 0.29, 3.3);
    p.r2_base_sd = c.r2_sd_base;
    p.r2_model_sd = c.r2_sd_model;
    cv.partitions = {p};
    for (size_t f = 0; f < c.fold_base.size(); ++f) {
      CVFold fold;
      fold.partition = "spatial";
      fold.fold = static_cast<int32_t>(f + 1);
      fold.r2_base = c.fold_base[f];
      fold.r2_model = c.fold_model[f];
      fold.rmse_base = 0.3;
      fold.rmse_model = 0.29;
      cv.folds.push_back(fold);
    }
    Context ctx(1, 0, nullptr);
    cv_summary_notes(cv, kNoResponseSpread, ctx);
    const std::vector<LogEntry> logs = ctx.take_logs();
    ASSERT_EQ(logs.size(), 1u);
    EXPECT_EQ(logs[0].en, c.en);
    EXPECT_EQ(logs[0].zh, c.zh);
  }
}

// The trial's spatial-block line gave its R² change without a word where the
// change lay within the folds' spread (±0.143): the rule that says so of a
// gain says so of a fall, of a change from a base R² at or below 0 and of a
// rise of RMSE too, and nothing where the change clears the spread.
TEST(GcfSelectionOutputs, AChangeWithinTheSpreadOfTheFoldsIsSaidSoEitherWay) {
  struct Case {
    CVPartition p;
    double r2_sd, rmse_sd;  // of the model and of the baseline alike
    std::string en, zh;
  };
  const std::vector<Case> cases = {
      {partition("spatial", 0.783, 0.755, -3.6, 0.29, 0.3, -3.4), 0.143, 0.05,
       "Spatial-block CV: R² 0.783 → 0.755 (3.6% lower, within the spread of the folds), RMSE 0.290 → 0.300 (3.4% "
       "higher, within the spread of the folds).",
       "空间块交叉验证：R² 0.783 → 0.755（降低 3.6%，在各折的离散范围内），RMSE 0.290 → 0.300（升高 3.4%，在各折的离散范围内）。"},
      {partition("random", -0.1, 0.2, -300, 0.3, 0.315, -5), 0.5, 0,
       "Random CV: R² −0.100 → 0.200 (change +0.300, within the spread of the folds), RMSE 0.300 → 0.315 (5.0% higher).",
       "随机交叉验证：R² −0.100 → 0.200（变化 +0.300，在各折的离散范围内），RMSE 0.300 → 0.315（升高 5.0%）。"},
      {partition("spatial", 0.783, 0.5, -36.1, 0.29, 0.4, -37.9), 0.01, 0.01,
       "Spatial-block CV: R² 0.783 → 0.500 (36.1% lower), RMSE 0.290 → 0.400 (37.9% higher).",
       "空间块交叉验证：R² 0.783 → 0.500（降低 36.1%），RMSE 0.290 → 0.400（升高 37.9%）。"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.en);
    CVResult cv;
    CVPartition p = c.p;
    p.r2_base_sd = p.r2_model_sd = c.r2_sd;
    p.rmse_base_sd = p.rmse_model_sd = c.rmse_sd;
    cv.partitions = {p};
    Context ctx(1, 0, nullptr);
    cv_summary_notes(cv, kNoResponseSpread, ctx);
    const std::vector<LogEntry> logs = ctx.take_logs();
    ASSERT_EQ(logs.size(), 1u);
    EXPECT_EQ(logs[0].en, c.en);
    EXPECT_EQ(logs[0].zh, c.zh);
  }
}

// An RMSE 56.196 → 56.200 once said as "0.0% lower, within the spread
// of the folds" where it rose by 0.007 %: a change that prints as 0.0 % (or
// as 0.000 from a base R² at or below 0) is no change at the precision shown,
// neither lower nor higher, an improvement nor a fall, whatever its last
// digits, its sign or the folds' spread; a change the digits show keeps its
// word.
TEST(GcfSelectionOutputs, AChangeThatPrintsAsNoughtIsNeitherLowerNorHigher) {
  struct Case {
    double r2_base, r2_model, rmse_base, rmse_model;
    double sd;  // of every mean alike
    std::string en, zh;
  };
  const std::vector<Case> cases = {
      {0.412, 0.411, 56.196, 56.2, 1.5,
       "Spatial-block CV: R² 0.412 → 0.411 (0.2% lower, within the spread of the folds), RMSE 56.196 → 56.200 "
       "(change 0.0%).",
       "空间块交叉验证：R² 0.412 → 0.411（降低 0.2%，在各折的离散范围内），RMSE 56.196 → 56.200（变化 0.0%）。"},
      {0.412, 0.411, 56.2, 56.196, 1.5,
       "Spatial-block CV: R² 0.412 → 0.411 (0.2% lower, within the spread of the folds), RMSE 56.200 → 56.196 "
       "(change 0.0%).",
       "空间块交叉验证：R² 0.412 → 0.411（降低 0.2%，在各折的离散范围内），RMSE 56.200 → 56.196（变化 0.0%）。"},
      {0.8004, 0.8006, 56.2, 56.196, 0,
       "Spatial-block CV: R² 0.800 → 0.801 (change 0.0%), RMSE 56.200 → 56.196 (change 0.0%).",
       "空间块交叉验证：R² 0.800 → 0.801（变化 0.0%），RMSE 56.200 → 56.196（变化 0.0%）。"},
      {0.8006, 0.8004, 56.196, 56.2, 0.01,
       "Spatial-block CV: R² 0.801 → 0.800 (change 0.0%), RMSE 56.196 → 56.200 (change 0.0%).",
       "空间块交叉验证：R² 0.801 → 0.800（变化 0.0%），RMSE 56.196 → 56.200（变化 0.0%）。"},
      {-0.1234, -0.1236, 56.196, 56.2, 0.5,
       "Spatial-block CV: R² −0.123 → −0.124 (change 0.000), RMSE 56.196 → 56.200 (change 0.0%).",
       "空间块交叉验证：R² −0.123 → −0.124（变化 0.000），RMSE 56.196 → 56.200（变化 0.0%）。"},
      // Shown by the digits, a change keeps its word and its reason.
      {0.412, 0.411, 56.196, 56.3, 1.5,
       "Spatial-block CV: R² 0.412 → 0.411 (0.2% lower, within the spread of the folds), RMSE 56.196 → 56.300 "
       "(0.2% higher, within the spread of the folds).",
       "空间块交叉验证：R² 0.412 → 0.411（降低 0.2%，在各折的离散范围内），RMSE 56.196 → 56.300（升高 0.2%，在各折的离散范围内）。"},
      {0.412, 0.411, 56.3, 56.196, 1.5,
       "Spatial-block CV: R² 0.412 → 0.411 (0.2% lower, within the spread of the folds), RMSE 56.300 → 56.196 "
       "(0.2% lower, within the spread of the folds).",
       "空间块交叉验证：R² 0.412 → 0.411（降低 0.2%，在各折的离散范围内），RMSE 56.300 → 56.196（降低 0.2%，在各折的离散范围内）。"},
      // Errors of a response in small units print three significant digits:
      // a gap of 12.5% once read "0.002 (no change)", and one of 1.5% read
      // "0.00028 (no change)".
      {0.5, 0.6, 0.0024, 0.0021, 0,
       "Spatial-block CV: R² 0.500 → 0.600 (20.0% higher, an improvement), RMSE 0.00240 → 0.00210 (12.5% lower, an improvement).",
       "空间块交叉验证：R² 0.500 → 0.600（升高 20.0%，有所改善），RMSE 0.00240 → 0.00210（降低 12.5%，有所改善）。"},
      {0.5, 0.6, 0.0021, 0.0024, 0.001,
       "Spatial-block CV: R² 0.500 → 0.600 (20.0% higher, an improvement), RMSE 0.00210 → 0.00240 "
       "(14.3% higher, within the spread of the folds).",
       "空间块交叉验证：R² 0.500 → 0.600（升高 20.0%，有所改善），RMSE 0.00210 → 0.00240（升高 14.3%，在各折的离散范围内）。"},
      {0.595, 0.602, 0.000284, 0.0002797, 0.01,
       "Spatial-block CV: R² 0.595 → 0.602 (1.2% higher, within the spread of the folds), RMSE 0.000284 → 0.000280 "
       "(1.5% lower, within the spread of the folds).",
       "空间块交叉验证：R² 0.595 → 0.602（升高 1.2%，在各折的离散范围内），RMSE 0.000284 → 0.000280（降低 1.5%，在各折的离散范围内）。"},
      // Printed with different decimals ("0.00999" beside "0.0100"), two
      // errors read alike at the coarser are no change.
      {0.5, 0.6, 0.009994, 0.010004, 0,
       "Spatial-block CV: R² 0.500 → 0.600 (20.0% higher, an improvement), RMSE 0.00999 (no change).",
       "空间块交叉验证：R² 0.500 → 0.600（升高 20.0%，有所改善），RMSE 0.00999（无变化）。"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.en);
    CVResult cv;
    // The improvements as the cross-validation computes them.
    CVPartition p = partition("spatial", c.r2_base, c.r2_model, (c.r2_model - c.r2_base) / c.r2_base * 100,
                              c.rmse_base, c.rmse_model, (c.rmse_base - c.rmse_model) / c.rmse_base * 100);
    p.r2_base_sd = p.r2_model_sd = p.rmse_base_sd = p.rmse_model_sd = c.sd;
    cv.partitions = {p};
    Context ctx(1, 0, nullptr);
    cv_summary_notes(cv, kNoResponseSpread, ctx);
    const std::vector<LogEntry> logs = ctx.take_logs();
    ASSERT_EQ(logs.size(), 1u);
    EXPECT_EQ(logs[0].en, c.en);
    EXPECT_EQ(logs[0].zh, c.zh);
  }
}

// Both models exact: the larger error is rounding too, and beside it the
// other printed its last bits. The response's spread tells both exact.
TEST(GcfSelectionOutputs, ErrorsAllAtTheNoiseFloorOfTheResponseAreExactFits) {
  const struct {
    double response_sd;
    const char* rmse_en;
  } cases[] = {
      {0.8, "RMSE 0.000 → 0.000 (improvement not defined)."},
      {1e-15, "RMSE 0.00000000000000150 → 0.000000000000000310 (79.3% lower, an improvement)."},
      {kNoResponseSpread, "RMSE 0.00000000000000150 → 0.000000000000000310 (79.3% lower, an improvement)."},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.response_sd);
    CVResult cv;
    cv.partitions = {partition("random", 1, 1, 0, 1.5e-15, 3.1e-16, (1.5e-15 - 3.1e-16) / 1.5e-15 * 100)};
    Context ctx(1, 0, nullptr);
    cv_summary_notes(cv, c.response_sd, ctx);
    const std::vector<LogEntry> logs = ctx.take_logs();
    ASSERT_EQ(logs.size(), 1u);
    EXPECT_TRUE(logs[0].en.ends_with(c.rmse_en)) << logs[0].en;
  }
}

TEST(GcfSelectionOutputs, LongNumbersAreWrittenWhole) {
  CVResult cv;
  // An RMSE that rose, as its improvement's sign says.
  cv.partitions = {partition("spatial", 0.5, 0.6, 1e300, 1e300, 2e300, -1e300)};
  Context ctx(1, 0, nullptr);
  cv_summary_notes(cv, kNoResponseSpread, ctx);
  const std::vector<LogEntry> logs = ctx.take_logs();
  ASSERT_EQ(logs.size(), 1u);
  // glibc's printf in the C locale is the oracle for the long fields.
  std::vector<char> imp(400), base(400), model(400), rimp(400);
  std::snprintf(imp.data(), imp.size(), "%+.1f", 1e300);
  std::snprintf(base.data(), base.size(), "%.3f", 1e300);
  std::snprintf(model.data(), model.size(), "%.3f", 2e300);
  std::snprintf(rimp.data(), rimp.size(), "%+.1f", -1e300);
  const std::string en = std::string("Spatial-block CV: R² 0.500 → 0.600 (") + (imp.data() + 1) + "% higher, an improvement), RMSE " +
                         base.data() + " → " + model.data() + " (" + (rimp.data() + 1) + "% higher).";
  const std::string zh = std::string("空间块交叉验证：R² 0.500 → 0.600（升高 ") + (imp.data() + 1) + "%，有所改善），RMSE " + base.data() +
                         " → " + model.data() + "（升高 " + (rimp.data() + 1) + "%）。";
  EXPECT_EQ(logs[0].en, en);
  EXPECT_EQ(logs[0].zh, zh);
  EXPECT_GT(logs[0].zh.size(), 900u);
  EXPECT_TRUE(valid_utf8(logs[0].en));
  EXPECT_TRUE(valid_utf8(logs[0].zh));
}

// A kept variable that nearly copies an earlier one is said in the log with
// the pair the table marks; none marked, nothing said.
TEST(GcfSelectionOutputs, NearCopiesAreSaidOnce) {
  const auto kept = [](std::string variable, std::string of) {
    SelectedVariable s;
    s.variable = std::move(variable);
    s.copy_of = std::move(of);
    return s;
  };
  Context ctx(1, 0, nullptr);
  near_copy_note({kept("a", ""), kept("b", "")}, ctx);
  EXPECT_TRUE(ctx.take_logs().empty());
  near_copy_note({kept("a", ""), kept("a2", "a")}, ctx);
  near_copy_note({kept("a", ""), kept("a2", "a"), kept("c", ""), kept("c2", "c")}, ctx);
  const std::vector<LogEntry> logs = ctx.take_logs();
  ASSERT_EQ(logs.size(), 2u);
  EXPECT_EQ(logs[0].en, "A selected variable moves with another at the samples (|r| of at least 0.99): a2 nearly "
                        "copies a. Together they tell the model one thing; keep one of them.");
  EXPECT_EQ(logs[0].zh, "有入选变量在样本上近似复制了另一个入选变量（|r| 不小于 0.99）：a2 近似复制了 a。"
                        "二者对模型只提供同一信息；请只保留其中一个。");
  EXPECT_EQ(logs[1].en, "Selected variables move with another at the samples (|r| of at least 0.99): a2 nearly "
                        "copies a; c2 nearly copies c. Together they tell the model one thing; keep one of them.");
  EXPECT_EQ(logs[1].zh, "有入选变量在样本上近似复制了另一个入选变量（|r| 不小于 0.99）：a2 近似复制了 a；c2 近似复制了 c。"
                        "二者对模型只提供同一信息；请只保留其中一个。");
}

}  // namespace
}  // namespace morvex::gcf
