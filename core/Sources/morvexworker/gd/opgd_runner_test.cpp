// The "opgd" runner in process: parameter and input errors, the rows it uses,
// its notes and progress, the result tables against the detector core computed
// directly, and one result for every thread count and run mode.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <cstring>
#include <limits>
#include <memory>
#include <string>
#include <vector>

#include "core/column.h"
#include "core/context.h"
#include "core/error.h"
#include "core/error_testing.h"
#include "core/inputs.h"
#include "core/json.h"
#include "core/loaded_table.h"
#include "core/params.h"
#include "core/result.h"
#include "gd/opgd_core.h"
#include "gd/opgd_runner.h"
#include "gd/opgd_test_tables.h"
#include "gd/q_statistic.h"
#include "property.h"

namespace morvex::opgd {
namespace {

using testing::synthetic_table;

constexpr double kInf = std::numeric_limits<double>::infinity();

// y, a (double), b (integer), s (text), c (categorical), l (logical) and d
// (double codes) over `rows` rows, every cell present.
std::vector<Column> base_columns(size_t rows) {
  std::vector<double> y(rows), a(rows), d(rows);
  std::vector<int32_t> b(rows), c(rows), l(rows);
  std::vector<std::optional<std::string>> s(rows);
  for (size_t i = 0; i < rows; ++i) {
    // A rising line plus a four-step cycle, so the response varies. Row 5, for example, has y 15,
    // a 2.5, b 0, c 3, l 1, d 2.5 and s "q".
    y[i] = static_cast<double>(i) + 10.0 * static_cast<double>(i % 4);
    a[i] = 0.5 * static_cast<double>(i);
    b[i] = static_cast<int32_t>(i % 5);
    // Category codes start at 1, so code 1 stands for the first label, "x".
    c[i] = 1 + static_cast<int32_t>(i % 3);
    l[i] = static_cast<int32_t>(i % 2);
    // A double column with two distinct values, for use as a categorical factor that is neither
    // text nor coded.
    d[i] = i % 2 == 0 ? 1.5 : 2.5;
    s[i] = i % 2 == 0 ? "p" : "q";
  }
  std::vector<Column> cols;
  cols.push_back(make_numeric_column("y", y));
  cols.push_back(make_numeric_column("a", a));
  cols.push_back(make_integer_column("b", b));
  cols.push_back(make_string_column("s", s));
  cols.push_back(make_categorical_column("c", c, {"x", "y", "z"}));
  cols.push_back(make_logical_column("l", l));
  cols.push_back(make_numeric_column("d", d));
  return cols;
}

// edit is a plain function pointer, so a lambda passed here cannot capture. It changes the columns
// before the table takes them over.
std::unique_ptr<io::LoadedTable> table_with(size_t rows, void (*edit)(std::vector<Column>&) = nullptr) {
  std::vector<Column> cols = base_columns(rows);
  if (edit != nullptr) edit(cols);
  return std::make_unique<io::LoadedTable>("data", std::move(cols));
}

// Returns a reference so that edits reach the table's own column. A misspelt name ends the whole
// test program, since there is no column to refer to.
Column& col(std::vector<Column>& cols, const char* name) {
  for (Column& c : cols) {
    if (c.name == name) return c;
  }
  std::abort();
}

// What one run leaves behind. When run_analysis throws, run returns none of it, so the error tests
// look at the exception alone.
struct Ran {
  Result result;
  std::vector<LogEntry> logs;
  std::vector<std::pair<double, std::string>> progress;
};

Ran run(const std::string& params, const std::vector<morvex_table>& tables, int32_t threads = 1, int32_t mode = 0) {
  Ran r;
  // Records each progress call, with a null message stored as empty text. Returning false lets the
  // run go on; the cancellation test returns true instead.
  Context ctx(threads, mode, [&r](double f, const char* m) {
    r.progress.emplace_back(f, m != nullptr ? m : "");
    return false;
  });
  const Inputs inputs(tables.data(), static_cast<int32_t>(tables.size()));
  r.result = run_analysis(Params::parse(params), inputs, ctx);
  r.logs = ctx.take_logs();
  return r;
}

// Gives null for an absent output, which lets a test check that a table was left out.
const morvex::Output* output(const Result& r, const std::string& id) {
  for (const morvex::Output& o : r.outputs) {
    if (o.id == id) return &o;
  }
  return nullptr;
}

const Column& column(const Result& r, const std::string& id, const std::string& name) {
  const morvex::Output* o = output(r, id);
  if (o != nullptr) {
    for (const Column& c : o->columns) {
      if (c.name == name) return c;
    }
  }
  ADD_FAILURE() << id << "." << name << " missing";
  // The static empty column keeps the returned reference valid after the failure has been
  // recorded, so the test can go on to report more.
  static const Column none;
  return none;
}

// Each case expects one error code with its full text in both languages: 1 for a bad parameter, 2
// for bad input data.
TEST(OpgdRunner, ParameterAndInputErrors) {
  const auto base = table_with(40);
  // Of 30 rows one loses its response, which leaves 29, one below the minimum.
  const auto t29 = table_with(30, [](std::vector<Column>& c) { col(c, "y").values[0] = morvex_na_real(); });
  const auto inf_y = table_with(40, [](std::vector<Column>& c) { col(c, "y").values[5] = kInf; });
  // Negative infinity here and positive infinity in y cover both signs of the check in
  // values_at_rows.
  const auto inf_a = table_with(40, [](std::vector<Column>& c) { col(c, "a").values[5] = -kInf; });
  // Column d is used as a categorical factor, so this infinity is met by code_categorical and not
  // by values_at_rows.
  const auto inf_d = table_with(40, [](std::vector<Column>& c) { col(c, "d").values[9] = kInf; });
  // With every code set to 1, the factor l has a single category in the used rows.
  const auto one_l = table_with(40, [](std::vector<Column>& c) {
    for (int32_t& v : col(c, "l").codes) v = 1;
  });
  const std::vector<morvex_table> data = {base->view()};
  // Some cases hold two faults to fix which one is reported. With a numeric "boundary" and
  // "map_units" of "miles" the boundary error is expected, because the units are read after the
  // outline. Others give only categorical factors with a bad "itv" or "discmethod", showing that
  // both are checked even when nothing will be discretised.
  struct Case {
    const char* params;
    const io::LoadedTable* table;  // null: no input table
    int32_t code;
    std::string en;
    std::string zh;
  } cases[] = {
      {R"({"y":"y","cont":["a"],"foo":1})", base.get(), 1, "Unknown parameter 'foo'.", "未知参数 'foo'。"},
      {R"({"layer":"other","y":"y","cont":["a"]})", base.get(), 2, "Input 'other' is missing.", "缺少输入“other”。"},
      {R"({"y":"y","cont":["a"]})", nullptr, 2, "No input data.", "没有输入数据。"},
      {R"({"cont":["a"]})", base.get(), 1, "Missing required parameter 'y'.", "缺少必需的参数 'y'。"},
      {R"({"y":1,"cont":["a"]})", base.get(), 1, "Parameter 'y' must be a string.", "参数 'y' 必须是字符串。"},
      {R"({"y":"y","cont":[1]})", base.get(), 1, "Parameter 'cont' must be a list of strings.",
       "参数 'cont' 必须是字符串列表。"},
      {R"({"y":"y","cat":{"a":1}})", base.get(), 1, "Parameter 'cat' must be a list of strings.",
       "参数 'cat' 必须是字符串列表。"},
      {R"({"y":"y"})", base.get(), 1, "Select at least one explanatory variable (continuous or categorical).",
       "请至少选择一个解释变量（连续或类别）。"},
      {R"({"y":"y","cont":["y"],"cat":["y"]})", base.get(), 1,
       "Select at least one explanatory variable (continuous or categorical).", "请至少选择一个解释变量（连续或类别）。"},
      {R"({"y":"y","cont":["a"],"discmethod":["equal","Equal"]})", base.get(), 1,
       "Parameter 'discmethod': unknown method 'Equal' (equal, natural, quantile, geometric, sd).",
       "参数 'discmethod'：未知的离散化方法 'Equal'（可选 equal、natural、quantile、geometric、sd）。"},
      {R"({"y":"y","cat":["c"],"discmethod":["box"]})", base.get(), 1,
       "Parameter 'discmethod': unknown method 'box' (equal, natural, quantile, geometric, sd).",
       "参数 'discmethod'：未知的离散化方法 'box'（可选 equal、natural、quantile、geometric、sd）。"},
      {R"({"y":"y","cont":["a"],"discmethod":["sd","quantile","sd"]})", base.get(), 1,
       "Parameter 'discmethod': 'sd' is listed twice.", "参数 'discmethod'：'sd' 重复出现。"},
      {R"({"y":"y","cont":["a"],"discmethod":[]})", base.get(), 1,
       "Parameter 'discmethod': tick at least one discretization method.", "参数 'discmethod'：请至少选择一种离散化方法。"},
      {R"({"y":"y","cont":["a"],"itv":[3]})", base.get(), 1, "Parameter 'itv' must be [from, to].",
       "参数 'itv' 必须是 [起, 止]。"},
      {R"({"y":"y","cont":["a"],"itv":[3,5,7]})", base.get(), 1, "Parameter 'itv' must be [from, to].",
       "参数 'itv' 必须是 [起, 止]。"},
      {R"({"y":"y","cont":["a"],"itv":[1,5]})", base.get(), 1,
       "Parameter 'itv': the numbers of intervals must satisfy 2 ≤ from ≤ to ≤ 20.", "参数 'itv'：区间数须满足 2 ≤ 起 ≤ 止 ≤ 20。"},
      {R"({"y":"y","cont":["a"],"itv":[2,21]})", base.get(), 1,
       "Parameter 'itv': the numbers of intervals must satisfy 2 ≤ from ≤ to ≤ 20.", "参数 'itv'：区间数须满足 2 ≤ 起 ≤ 止 ≤ 20。"},
      {R"({"y":"y","cat":["c"],"itv":[7,3]})", base.get(), 1,
       "Parameter 'itv': the numbers of intervals must satisfy 2 ≤ from ≤ to ≤ 20.", "参数 'itv'：区间数须满足 2 ≤ 起 ≤ 止 ≤ 20。"},
      {R"({"y":"y","cont":["a"],"itv":[2.5,4]})", base.get(), 1, "Parameter 'itv' must be a list of integers.",
       "参数 'itv' 必须是整数列表。"},
      {R"({"y":"y","cont":["a"],"fct_sig":"yes"})", base.get(), 1, "Parameter 'fct_sig' must be true or false.",
       "参数 'fct_sig' 必须是true 或 false。"},
      {R"({"y":"y","cont":["a"],"eco_method":"gd"})", base.get(), 1,
       "Parameter 'eco_method' must be one of: GD, gdverse (got 'gd').", "参数 'eco_method' 必须是以下之一：GD, gdverse（实际为 'gd'）。"},
      {R"({"y":"nope","cat":["c"]})", base.get(), 2, "Field 'nope' not found in 'data'.", "在“data”中找不到字段“nope”。"},
      {R"({"y":"y","cont":["a","zz"]})", base.get(), 2, "Field 'zz' not found in 'data'.", "在“data”中找不到字段“zz”。"},
      {R"({"y":"y","cat":["zz"]})", base.get(), 2, "Field 'zz' not found in 'data'.", "在“data”中找不到字段“zz”。"},
      {R"({"y":"s","cat":["c"]})", base.get(), 2, "The response 's' must be numeric.", "因变量“s”必须是数值型。"},
      {R"({"y":"c","cat":["s"]})", base.get(), 2, "The response 'c' must be numeric.", "因变量“c”必须是数值型。"},
      {R"({"y":"y","cont":["a","l"]})", base.get(), 2, "The continuous factor 'l' must be numeric.",
       "连续因子“l”必须是数值型。"},
      {R"({"y":"y","cont":["c"]})", base.get(), 2, "The continuous factor 'c' must be numeric.", "连续因子“c”必须是数值型。"},
      {R"({"y":"y","cont":["a"]})", t29.get(), 2, "Only 29 complete rows — at least 30 are needed.",
       "只有 29 行完整数据，至少需要 30 行。"},
      {R"({"y":"y","cont":["a"]})", inf_y.get(), 2, "The response 'y' contains infinite values.", "因变量“y”含有无穷值。"},
      {R"({"y":"y","cont":["b","a"]})", inf_a.get(), 2, "The continuous factor 'a' contains infinite values.",
       "连续因子“a”含有无穷值。"},
      {R"({"y":"y","cat":["c","d"]})", inf_d.get(), 2, "The categorical factor 'd' contains infinite values.",
       "类别因子“d”含有无穷值。"},
      {R"({"y":"y","cat":["c","l"]})", one_l.get(), 2,
       "The categorical factor 'l' has a single category in the rows used; the risk detector needs at least two.",
       "类别因子“l”在所用的行中只有一个类别；风险探测至少需要两个类别。"},
      // Read only once the tables exist; "_geographic" is the first of them.
      {R"({"y":"y","cat":["c"],"_geographic":3,"map_units":"miles"})", base.get(), 1,
       "Parameter '_geographic' must be a list of strings.", "参数 '_geographic' 必须是字符串列表。"},
      {R"({"y":"y","cat":["c"],"boundary":5,"map_units":"miles"})", base.get(), 1, "Parameter 'boundary' must be a string.",
       "参数 'boundary' 必须是字符串。"},
      {R"({"y":"y","cat":["c"],"boundary":"outline"})", base.get(), 2, "Input 'outline' is missing.", "缺少输入“outline”。"},
      {R"({"y":"y","cat":["c"],"map_units":"miles"})", base.get(), 1,
       "Parameter 'map_units' must be one of: auto, degrees, metres, km (got 'miles').",
       "参数 'map_units' 必须是以下之一：auto, degrees, metres, km（实际为 'miles'）。"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.params);
    // A case with a null table runs with no input at all and expects "No input data.".
    std::vector<morvex_table> tables;
    if (c.table != nullptr) tables.push_back(c.table->view());
    EXPECT_TRUE(morvex::testing::raises([&] { run(c.params, tables); }, c.code, c.en, c.zh));
  }
}

TEST(OpgdRunner, RowsUsedAndNotes) {
  // Exactly 30 complete rows pass, and the note is written with 0 dropped.
  const auto t30 = table_with(30);
  // The empty method list is accepted because c, the only factor, is categorical.
  Ran r = run(R"({"y":"y","cat":["c"],"discmethod":[]})", {t30->view()});
  ASSERT_GE(r.logs.size(), 1u);
  // No name was set aside, so the row count is the first note.
  EXPECT_EQ(r.logs[0].en, "Rows used: 30 (0 dropped for missing values).");
  EXPECT_EQ(r.logs[0].zh, "使用 30 行（因缺失值删除 0 行）。");

  // A row missing only in a categorical factor is dropped; an infinite value in
  // a dropped row does not matter. Names set aside are named once, in order.
  const auto t32 = table_with(32, [](std::vector<Column>& c) {
    // Row 4 lacks c and has an infinite a; row 10 lacks s. Both are dropped, which leaves 30 of 32
    // rows, exactly the minimum.
    col(c, "c").codes[4] = MORVEX_NA_INTEGER;
    col(c, "a").values[4] = kInf;
    col(c, "s").strings[10] = std::nullopt;
  });
  // Without repeats the lists are a, y, b and c, b, y, s. The first gives up y; the second gives
  // up b, already continuous, and y. So y is named twice, once for each list.
  r = run(R"({"y":"y","cont":["a","y","a","b"],"cat":["c","b","y","s","c"]})", {t32->view()});
  ASSERT_GE(r.logs.size(), 2u);
  EXPECT_EQ(r.logs[0].en, "Not used as factors (already the response or a continuous factor): y, b, y.");
  EXPECT_EQ(r.logs[0].zh, "以下字段已是因变量或连续因子，不再作为因子：y、b、y。");
  EXPECT_EQ(r.logs[1].en, "Rows used: 30 (2 dropped for missing values).");
  // The factor table lists the continuous factors before the categorical ones, each group in the
  // order given.
  EXPECT_EQ(column(r.result, "factor", "variable").strings,
            (std::vector<std::optional<std::string>>{"a", "b", "c", "s"}));
}

// A factor whose two levels hold the same responses in another order explains
// nothing: its q is zero, not the few units in the last place of 1 the sums
// of squares leave, which would give it a bar and a rank beside the factor
// that does explain y, and its interaction with that factor adds nothing.
TEST(OpgdRunner, AFactorWhoseLevelsHaveEqualMeansHasAQOfZero) {
  std::vector<double> y;
  // Fifteen values that cycle through 0.1, 0.7, 0.3, five of each.
  for (int k = 0; k < 15; ++k) y.push_back(std::vector<double>{0.1, 0.7, 0.3}[static_cast<size_t>(k % 3)]);
  std::vector<double> second(y.rbegin(), y.rend());
  // The reversed half starts 0.3, 0.7, 0.1; rotated by one it starts 0.7, 0.1, 0.3. It holds the
  // same fifteen values in another order, so the means are equal while rounding in a running sum
  // may differ.
  std::rotate(second.begin(), second.begin() + 1, second.end());
  y.insert(y.end(), second.begin(), second.end());
  std::vector<int32_t> flat(30), real(30);
  for (size_t i = 0; i < 30; ++i) {
    // Level 1 covers the first half and level 2 the second, so the two levels hold the same set of
    // values.
    flat[i] = i < 15 ? 1 : 2;
    // Puts 0.1 and 0.3 in "low" and 0.7 in "high". For each three values the total sum of squares
    // is about 0.187 and the part within levels 0.02, so q is about 0.89, well above the 0.5 asked
    // for below.
    real[i] = y[i] < 0.5 ? 1 : 2;
  }
  std::vector<Column> cols;
  cols.push_back(make_numeric_column("y", y));
  cols.push_back(make_categorical_column("flat", flat, {"left", "right"}));
  cols.push_back(make_categorical_column("real", real, {"low", "high"}));
  const io::LoadedTable table("data", std::move(cols));
  const Ran r = run(R"({"y":"y","cat":["flat","real"],"discmethod":[]})", {table.view()});
  ASSERT_EQ(column(r.result, "factor", "variable").strings, (std::vector<std::optional<std::string>>{"flat", "real"}));
  const std::vector<double>& q = column(r.result, "factor", "qv").values;
  ASSERT_EQ(q.size(), 2u);
  // Exact equality is intended: a comparison with a tolerance would also accept the rounding
  // residue this test rules out.
  EXPECT_EQ(q[0], 0.0);
  EXPECT_GT(q[1], 0.5);
  // Two factors form one pair, and flat comes first in it, so its q is qv1.
  ASSERT_EQ(column(r.result, "interaction", "qv1").values.size(), 1u);
  EXPECT_EQ(column(r.result, "interaction", "qv1").values[0], 0.0);
}

TEST(OpgdRunner, ProgressInOrder) {
  const auto t = synthetic_table();
  // Only x1 and x2 are continuous, so zone gets no optimising step of its own.
  Ran r = run(R"({"y":"y","cont":["x1","x2"],"cat":["zone"]})", {t->view()});
  // A long step repeats its message while waiting; only changes count here.
  r.progress.erase(std::unique(r.progress.begin(), r.progress.end()), r.progress.end());
  // The optimising steps share the first half, 0.5 / 2 = 0.25 for each of two continuous factors.
  // The last entry comes from run_analysis itself, the earlier ones from run_core.
  std::vector<std::pair<double, std::string>> expected = {{0.0, "Optimising discretisation: x1"},
                                                          {0.25, "Optimising discretisation: x2"},
                                                          {0.5, "Factor and risk detectors"},
                                                          {0.75, "Interaction and ecological detectors"},
                                                          {1.0, "Writing results"}};
  // These fractions are exact in binary, so comparing doubles for equality is sound here.
  EXPECT_EQ(r.progress, expected);
}

TEST(OpgdRunner, CancelledRunsEndWithTheCancellation) {
  const auto t = synthetic_table();
  const std::vector<morvex_table> tables = {t->view()};
  // One stop while a factor is being optimised, one in the detectors and one just before the
  // tables. Even at the last message the run must end in an error and not in a result.
  for (const char* at : {"Optimising discretisation: x2", "Interaction and ecological detectors", "Writing results"}) {
    SCOPED_TRACE(at);
    // Asks for cancellation only when the chosen message arrives, so all earlier steps run
    // normally.
    Context ctx(2, 0, [at](double, const char* m) { return m != nullptr && std::strcmp(m, at) == 0; });
    const Inputs inputs(tables.data(), 1);
    EXPECT_TRUE(morvex::testing::raises(
        [&] { run_analysis(Params::parse(R"({"y":"y","cont":["x1","x2"],"cat":["zone"]})"), inputs, ctx); }, 5,
        "Cancelled by the user.", "已被用户取消。"));
  }
}

// The tables carry the core's numbers: q of the chosen discretisations and of
// every factor agree with the detector core called directly.
TEST(OpgdRunner, TablesOnSyntheticPoints) {
  const auto t = synthetic_table();
  const Ran r = run(R"({"y":"y","cont":["x1","x2","x3"],"cat":["zone","kind"],"discmethod":["equal","quantile"],"itv":[3,6]})",
                    {t->view()});
  // Each pair is a column name and its type number. The tests read type 0 through values, 1
  // through codes, 3 through codes with labels and 4 through strings.
  struct Spec {
    const char* id;
    std::vector<std::pair<const char*, int32_t>> columns;
  } specs[] = {
      {"best", {{"variable", 4}, {"method", 4}, {"n_intervals", 1}, {"qv", 0}}},
      {"qsurface", {{"variable", 4}, {"n_intervals", 1}, {"method", 4}, {"qv", 0}}},
      {"intervals", {{"variable", 4}, {"interval", 4}, {"lower", 0}, {"upper", 0}, {"n", 1}}},
      {"factor", {{"variable", 4}, {"qv", 0}, {"sig", 0}}},
      {"interaction",
       {{"var1", 4}, {"var2", 4}, {"qv1", 0}, {"qv2", 0}, {"qv12", 0}, {"interaction", 4}, {"chance12", 0},
        {"p12", 0}, {"n12", 1}, {"qv1_n12", 0}, {"qv2_n12", 0},
        {"gain12", 0}, {"gain_chance12", 0}, {"gain_p12", 0}}},
      {"ecological", {{"var1", 4}, {"var2", 4}, {"gd_F", 0}, {"gd_eco", 4}, {"gdverse_F", 0}, {"gdverse_p", 0}, {"gdverse_eco", 4}}},
      {"riskmean",
       {{"variable", 4}, {"itv", 4}, {"meanrisk", 0}, {"n", 1}, {"sd", 0}, {"se", 0}, {"ci_lower", 0}, {"ci_upper", 0}}},
      {"risk", {{"variable", 4}, {"itv1", 4}, {"itv2", 4}, {"t", 0}, {"df", 0}, {"sig", 0}, {"risk", 4}}},
      {"strata", {{"x1_strata", 3}, {"x2_strata", 3}, {"x3_strata", 3}}},
  };
  // Both the number of outputs and their order are checked, since specs is matched by position.
  ASSERT_EQ(r.result.outputs.size(), 9u);
  for (size_t k = 0; k < 9; ++k) {
    const morvex::Output& o = r.result.outputs[k];
    SCOPED_TRACE(specs[k].id);
    EXPECT_EQ(o.id, specs[k].id);
    // The last output, strata, is the only one of kind 1 and the only one with a target table,
    // "points"; the other eight have kind 0 and an empty target.
    EXPECT_EQ(o.kind, k == 8 ? 1 : 0);
    EXPECT_EQ(o.target, k == 8 ? "points" : "");
    ASSERT_EQ(o.columns.size(), specs[k].columns.size());
    for (size_t c = 0; c < o.columns.size(); ++c) {
      EXPECT_EQ(o.columns[c].name, specs[k].columns[c].first);
      EXPECT_EQ(o.columns[c].type, specs[k].columns[c].second);
    }
  }
  const std::vector<morvex_table> tables = {t->view()};
  validate_result(r.result, Inputs(tables.data(), 1));

  // The same analysis straight through the core.
  const morvex_table& layer = t->view();
  std::vector<int64_t> used;
  // Columns are taken by position: y is 0, x1 to x3 are 1 to 3, and zone is 4.
  const double* y = layer.cols[0].values;
  const int32_t* zone = layer.cols[4].ints;
  for (int64_t i = 0; i < layer.nrow; ++i) {
    // The runner tests x1 to x3 and kind for gaps as well. The two row lists agree only while any
    // gap in those columns falls in a row that is already dropped here.
    if (!std::isnan(y[i]) && zone[i] != MORVEX_NA_INTEGER) used.push_back(i);
  }
  ASSERT_EQ(used.size(), 198u);
  const std::vector<double> response = values_at_rows(used, layer.cols[0], "The response", "因变量");
  std::vector<FactorInput> factors(3);
  const char* names[] = {"x1", "x2", "x3"};
  for (size_t i = 0; i < 3; ++i) {
    factors[i].name = names[i];
    factors[i].continuous = true;
    // The offset of 1 skips y, which is column 0 of the layer.
    factors[i].values = values_at_rows(used, layer.cols[i + 1], "The continuous factor", "连续因子");
  }
  // Mirrors the parameters above: the methods in the same order, and "itv" 3, 6 written out as
  // four counts.
  Settings settings{{gd::DiscMethod::equal, gd::DiscMethod::quantile}, {3, 4, 5, 6}};
  Context ctx(1, 0, nullptr);
  // Only the three continuous factors are passed, without zone and kind. That is enough, because
  // the comparison below uses nothing but the discretisation of each continuous factor.
  const Output direct = run_core(response, factors, {0, 1, 2}, settings, ctx);

  const Column& best_q = column(r.result, "best", "qv");
  const Column& best_n = column(r.result, "best", "n_intervals");
  for (size_t k = 0; k < 3; ++k) {
    const gd::OptidiscResult& d = direct.optidisc[k];
    // The same code on the same numbers must give the same bits, so no tolerance is allowed.
    EXPECT_EQ(best_q.values[k], d.q[d.best]);
    EXPECT_EQ(best_n.codes[k], d.intervals);
    // q of the chosen strata, recomputed from the codes the layer receives.
    const Column& strata = output(r.result, "strata")->columns[k];
    std::vector<int32_t> codes;
    // The strata column has a cell for every layer row, so the used rows are picked out to line up
    // with the response.
    for (int64_t row : used) codes.push_back(strata.codes[static_cast<size_t>(row)]);
    // Dropped rows keep their place in the strata column with a missing code; rows 3 and 7 are
    // such rows.
    EXPECT_EQ(strata.codes[3], MORVEX_NA_INTEGER);
    EXPECT_EQ(strata.codes[7], MORVEX_NA_INTEGER);
    EXPECT_EQ(strata.labels, d.strata.labels);
    // A third route to the same q, from the codes and the number of labels alone, which ties the
    // strata to the q reported for them.
    EXPECT_EQ(gd::q_statistic(response, codes, static_cast<int32_t>(strata.labels.size())).q, best_q.values[k]);
    EXPECT_EQ(column(r.result, "factor", "qv").values[k], best_q.values[k]);
  }
  // Three factors, each with two methods by four interval counts.
  EXPECT_EQ(column(r.result, "qsurface", "qv").values.size(), 3u * 8u);
  // x1 steps the response: its q is near 1; x2 and x3 explain little.
  const std::vector<double>& q = column(r.result, "factor", "qv").values;
  EXPECT_GT(q[0], 0.9);
  EXPECT_LT(q[1], 0.2);
  EXPECT_LT(q[2], 0.2);
  // Five factors give 5 * 4 / 2 = 10 pairs.
  EXPECT_EQ(column(r.result, "interaction", "var1").strings.size(), 10u);
}

TEST(OpgdRunner, OnlyCategoricalFactors) {
  const auto t = synthetic_table();
  const Ran r = run(R"({"y":"y","cat":["zone"],"discmethod":[]})", {t->view()});
  // One output fewer than with continuous factors: strata is left out altogether, as checked
  // below.
  ASSERT_EQ(r.result.outputs.size(), 8u);
  // These tables are still present, with their columns but no rows. Without a continuous factor
  // there is no discretisation to list, and a single factor has no partner to form a pair with.
  for (const char* id : {"best", "qsurface", "intervals", "interaction", "ecological"}) {
    const morvex::Output* o = output(r.result, id);
    ASSERT_NE(o, nullptr) << id;
    EXPECT_FALSE(o->columns.empty()) << id;
    for (const Column& c : o->columns) EXPECT_EQ(c.size(), 0u) << id;
  }
  EXPECT_EQ(output(r.result, "strata"), nullptr);
  EXPECT_EQ(column(r.result, "riskmean", "itv").strings,
            (std::vector<std::optional<std::string>>{"north", "south", "east"}));
}

// The returned pointer refers to holder, which the caller owns. Each chart needs a holder of its
// own that lives as long as the pointer; a second call with the same one would overwrite the first
// chart.
const Json* chart(const Result& r, const std::string& id, Json& holder) {
  for (const ChartEntry& c : r.charts) {
    if (c.id == id) {
      holder = Json::parse(c.json);
      return &holder;
    }
  }
  return nullptr;
}

// The late parameters reach the maps: a boundary input, the unit and the
// layer's longitude/latitude flag.
TEST(OpgdRunner, MapsWithBoundaryInput) {
  const auto points = synthetic_table();
  // A closed ring of five points whose last repeats the first.
  io::LoadedTable outline("outline", {make_string_column(".geom", {"POLYGON ((0 0, 100 0, 100 100, 0 100, 0 0))"})});
  // A valid table without a ".geom" column, for the run that cannot draw an outline.
  io::LoadedTable bare("bare", {make_numeric_column("v", {1.0})});
  // "_geographic" lists the parameter name "layer", not the name of the table.
  const Ran r = run(R"({"y":"y","cont":["x1"],"cat":["zone","kind"],"boundary":"outline","map_units":"metres",)"
                    R"("_geographic":["layer"]})",
                    {points->view(), outline.view()});
  Json maps_holder, feature_holder;
  const Json* maps = chart(r.result, "riskmeanmaps", maps_holder);
  const Json* feature = chart(r.result, "feature", feature_holder);
  ASSERT_NE(maps, nullptr);
  ASSERT_NE(feature, nullptr);
  const Json::Items& shared = maps->find("data")->find("columns")->items();
  ASSERT_EQ(shared.size(), 3u);
  // The longitude label comes from the geographic flag. The "metres" checked further down come
  // from "map_units", so neither setting overrides the other.
  EXPECT_EQ(shared[0].find("label")->dump(), R"({"en":"Longitude","zh":"经度"})");
  // The repeated closing point is gone: five points went in and four are written.
  EXPECT_EQ(shared[2].dump(), R"({"name":"boundary","label":{"en":"Study-area boundary","zh":"研究区边界"},)"
                              R"("strings":["0 0,100 0,100 100,0 100"]})");
  const Json::Items& panels = maps->find("panels")->items();
  // Three panels are expected from three factors: x1, zone and kind.
  ASSERT_EQ(panels.size(), 3u);
  // The outline must be the last series of its panel.
  EXPECT_EQ(panels[0].find("series")->items().back().dump(), R"({"mark":"polygon","rings":"boundary","outline":true})");
  EXPECT_EQ(panels[2].find("map")->dump(), R"({"bare":true,"units":"metres"})");
  // In this chart the boundary is the first data column, while in the maps above it is the third.
  EXPECT_EQ(feature->find("data")->find("columns")->items()[0].find("name")->text, "boundary");

  // A boundary table without geometry does not fail the run; it only leaves a note.
  const Ran without = run(R"({"y":"y","cont":["x1"],"cat":["zone"],"boundary":"bare"})", {points->view(), bare.view()});
  bool noted = false;
  for (const LogEntry& e : without.logs) {
    noted |= e.en == "The boundary layer has no geometry here: the maps draw no outline.";
  }
  EXPECT_TRUE(noted);
}

// Everything the result file would carry, with doubles by their bits.
std::string fingerprint(const Ran& r) {
  std::string s;
  // The length in front keeps neighbouring texts apart: "ab", "c" becomes 2:ab1:c and "a", "bc"
  // becomes 1:a2:bc. Plain joining would make them equal.
  const auto add = [&s](const std::string& t) {
    s += std::to_string(t.size());
    s += ':';
    s += t;
  };
  for (const morvex::Output& o : r.result.outputs) {
    add(o.id);
    add(std::to_string(o.kind) + o.target);
    for (const Column& c : o.columns) {
      add(c.name + "/" + std::to_string(c.type));
      for (double v : c.values) {
        uint64_t bits = 0;
        // Comparing bits tells 0.0 from -0.0 and lets equal NaN cells match, neither of which ==
        // on doubles would do.
        std::memcpy(&bits, &v, sizeof bits);
        add(std::to_string(bits));
      }
      for (int32_t v : c.codes) add(std::to_string(v));
      // The sign separates a missing cell from an empty text: "-" against a bare "+".
      for (const auto& v : c.strings) add(v ? "+" + *v : "-");
      for (const std::string& l : c.labels) add(l);
    }
  }
  for (const ChartEntry& c : r.result.charts) {
    add(c.id);
    add(c.json);
  }
  // Notes are included but progress is not, because a long step may repeat its message a varying
  // number of times.
  for (const LogEntry& e : r.logs) add(std::to_string(e.level) + e.en + e.zh);
  return s;
}

TEST(OpgdRunner, SameResultForEveryThreadCountAndRunMode) {
  const auto t = synthetic_table();
  // All five methods with the default 3 to 7 intervals, so each of the three continuous factors
  // has 5 * 5 = 25 combinations.
  const std::string params =
      R"({"y":"y","cont":["x1","x2","x3"],"cat":["zone","kind"],"discmethod":["equal","natural","quantile","geometric","sd"]})";
  const std::string one = fingerprint(run(params, {t->view()}, 1, 0));
  // Guards against a comparison that passes only because the results are nearly empty.
  ASSERT_GT(one.size(), 10000u);
  // The thread count and the run mode are first changed one at a time and then together, so a
  // failure shows which of them matters.
  EXPECT_EQ(fingerprint(run(params, {t->view()}, 8, 0)), one);
  EXPECT_EQ(fingerprint(run(params, {t->view()}, 1, 1)), one);
  EXPECT_EQ(fingerprint(run(params, {t->view()}, 8, 1)), one);
}

// The report's charts, maps and figure are built and written on the pool:
// for any size (data columns short and long), with and without geometry, with
// fewer or more factors than threads, a response the factors explain or one
// they do not (no factor significant: a message and a note), every thread
// count gives one thread's bytes, messages and notes in their order.
KESTROW_PROPERTY(ConcurrencyOpgdRunner, SameResultForAnySizeAndThreadCount, 12, ()) {
  testing::SyntheticOptions o;
  // The upper end of inRange is excluded, so this gives 60 to 4999 rows, and the categorical count
  // below is 0, 1 or 2.
  o.rows = static_cast<size_t>(*rc::gen::inRange(60, 5000));
  o.seed = *rc::gen::inRange<uint64_t>(1, 1000000);
  o.geometry = *rc::gen::arbitrary<bool>();
  o.categorical = static_cast<size_t>(*rc::gen::inRange(0, 3));
  const int32_t threads = *rc::gen::element(2, 3, 8, 16);
  const auto t = testing::synthetic_table(o);
  const bool explained = *rc::gen::arbitrary<bool>();
  // The second form takes x2 as the response and leaves y out, so the factors have little to
  // explain.
  std::string params = explained ? R"({"y":"y","cont":["x1","x2","x3"])" : R"({"y":"x2","cont":["x1","x3"])";
  params += std::string(R"(,"fct_sig":)") + (*rc::gen::arbitrary<bool>() ? "true" : "false");
  // With one categorical column this appends "cat":["zone"], with two "cat":["zone","kind"], and
  // with none the parameter is absent. The closing brace follows separately.
  if (o.categorical >= 1) params += R"(,"cat":["zone")" + std::string(o.categorical >= 2 ? R"(,"kind"])" : "]");
  params += "}";
  const Ran pooled = run(params, {t->view()}, threads, 0);
  // The one-thread run of the same parameters is the reference, compared by the bits of its
  // doubles, its chart texts and its notes.
  RC_ASSERT(fingerprint(pooled) == fingerprint(run(params, {t->view()}, 1, 0)));
  // Each text is whole, well-formed JSON, written as the value writes itself.
  for (const ChartEntry& c : pooled.result.charts) RC_ASSERT(Json::parse(c.json).dump() == c.json);
}

}  // namespace
}  // namespace morvex::opgd
