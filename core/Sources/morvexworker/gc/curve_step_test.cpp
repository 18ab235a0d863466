/*
 * Runs the curve step on small constructed inputs and checks the bins, the appended rows and the
 * log texts in both languages. The inputs are chosen so that ties, missing GC values or too few
 * distinct values lead into a particular branch of run_curves. Each test makes its own Context and
 * CurveTables, and the log tests read the entries with take_logs after the run. One test goes on
 * through add_curve_tables to check the finished tables.
 */
#include "gc/curve_step.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <string>
#include <vector>

#include "core/context.h"
#include "core/result.h"

namespace morvex::gc {
namespace {

// Needs the whole English text and the level to match, so a changed word or a note turned into a
// warning fails.
bool has_note(const std::vector<LogEntry>& logs, int level, const std::string& en) {
  return std::any_of(logs.begin(), logs.end(),
                     [&](const LogEntry& e) { return e.level == level && e.en == en; });
}

// Looks for a fragment at any level, which suits checks that a kind of message is absent.
bool mentions(const std::vector<LogEntry>& logs, const std::string& part) {
  return std::any_of(logs.begin(), logs.end(),
                     [&](const LogEntry& e) { return e.en.find(part) != std::string::npos; });
}

TEST(GcCurveStep, EdgeCases) {
  const double nan = std::nan("");
  struct Case {
    const char* what;
    std::vector<double> x, gc;
    size_t bins;
    std::vector<std::pair<int, std::string>> notes;
    std::vector<std::string> absent;
  };
  std::vector<double> ramp, none, two, tied, tied_gc, flat, flat_gc;
  // ramp is 1 .. 40 and fills 20 bins with two values each. two defines GC for x = 1 and 2 alone,
  // 0.3 and 0.4, both in bin 1, so one bin mean (0.35) is left for the curve.
  for (int i = 0; i < 40; ++i) {
    ramp.push_back(i + 1);
    none.push_back(nan);
    two.push_back(i < 2 ? 0.3 + i * 0.1 : nan);
  }
  // Twelve 1s, nine 2s and three each of 13 larger values. The lowest distinct breaks are 1, 1.8,
  // 2, 2.65 and 3.42; nothing lies in (2, 2.65], so bin 3 is missing and 15 of 16 intervals
  // remain.
  for (int i = 0; i < 60; ++i) {
    tied.push_back(i < 12 ? 1.0 : i < 21 ? 2.0 : (i % 13) * 0.7 + 3);
    tied_gc.push_back(std::sin(i) / 3 + 0.5);
  }
  // With 24 of 25 values equal, the quantiles up to 0.95 are all 3 and the last is 5: two distinct
  // breaks, one bin.
  for (int i = 0; i < 25; ++i) {
    flat.push_back(i < 24 ? 3.0 : 5.0);
    flat_gc.push_back(0.02 * i);
  }
  // Level 0 marks what run_curves sends through ctx.info, level 1 what it sends through ctx.warn.
  const std::vector<Case> cases{
      {"all GC missing", ramp, none, 20,
       {{0, "Table 'curve', 'v': the fit on all points cannot be evaluated on these values."},
        {1, "No curve for 'v': too few bins of different values to fit (20)."}},
       {"quantile bins", "straight line"}},
      {"ties leave gaps", tied, tied_gc, 15,
       {{0, "'v': 15 quantile bins (tied values)."}},
       {"No curve", "No confidence band", "straight line"}},
      {"one bin", flat, flat_gc, 1,
       {{0, "'v': 1 quantile bin (tied values)."},
        {1, "No curve for 'v': too few bins of different values to fit (1)."}},
       {"is shown instead", "No confidence band"}},
      {"one defined mean", ramp, two, 20,
       {{1, "Curve of 'v': loess failed on the bins' means; a straight line (lm) is shown instead."},
        {1, "No confidence band for 'v': 20 bins leave no residual degrees of freedom."}},
       {"No curve", "quantile bins"}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    Context ctx(1, 0, {});
    CurveTables tables;
    const VariableCurves vc = run_curves("v", c.x, c.gc, false, tables, ctx);
    const std::vector<LogEntry> logs = ctx.take_logs();
    EXPECT_EQ(vc.bins.size(), c.bins);
    EXPECT_EQ(tables.bins_bin.size(), c.bins);
    // The 200 grid rows are expected in all four cases, also where no curve could be fitted and GC
    // is NA.
    EXPECT_EQ(tables.curve_x.size(), 200u);
    EXPECT_EQ(tables.bc_x.size(), 200u);
    for (const auto& [level, en] : c.notes) EXPECT_TRUE(has_note(logs, level, en)) << en;
    for (const std::string& part : c.absent) EXPECT_FALSE(mentions(logs, part)) << part;
    // "No curve" is one Chinese sentence in full-width punctuation.
    for (const LogEntry& e : logs)
      if (e.en.rfind("No curve", 0) == 0) {
        // This is the sentence without a count of R warnings, so it also requires that neither fit
        // left any.
        EXPECT_EQ(e.zh, "变量“v”没有曲线：取值不同的分箱太少（" + std::to_string(c.bins) + " 个），无法拟合。");
      }
  }
}

TEST(GcCurveStep, TablesGroupedByVariable) {
  std::vector<double> a, b, ga, gb;
  for (int i = 0; i < 50; ++i) {
    a.push_back(i * 0.3 + std::sin(i));
    b.push_back(std::cos(i * 1.3) * 4);
    ga.push_back(0.5 + std::sin(i * 0.7) / 3);
    gb.push_back(0.5 + std::cos(i * 0.4) / 3);
  }
  Context ctx(1, 0, {});
  CurveTables tables;
  // Both calls append to the same tables; the order of these two calls is what puts the rows of
  // "a" first.
  run_curves("a", a, ga, true, tables, ctx);
  const VariableCurves vb = run_curves("b", b, gb, true, tables, ctx);
  EXPECT_EQ(vb.curve.method, "loess");
  Result result;
  add_curve_tables(std::move(tables), result);
  ASSERT_EQ(result.outputs.size(), 3u);
  const char* ids[] = {"curve", "bins", "bin_curve"};
  const std::vector<std::vector<std::string>> names{
      {"variable", "x", "gc", "method"},
      {"variable", "bin", "n", "x", "gc", "lower", "upper"},
      {"variable", "x", "gc", "lower", "upper", "method"}};
  for (size_t t = 0; t < 3; ++t) {
    const Output& o = result.outputs[t];
    EXPECT_EQ(o.id, ids[t]);
    EXPECT_EQ(o.kind, 0);
    std::vector<std::string> got;
    for (const Column& c : o.columns) got.push_back(c.name);
    EXPECT_EQ(got, names[t]);
    const auto& var = o.columns[0].strings;
    const size_t rows = var.size();
    ASSERT_GT(rows, 0u);
    EXPECT_EQ(*var.front(), "a");
    EXPECT_EQ(*var.back(), "b");
    EXPECT_TRUE(std::is_sorted(var.begin(), var.end()));  // all of "a" before "b"
  }
  // Two variables with 200 grid points each.
  EXPECT_EQ(result.outputs[0].columns[1].values.size(), 400u);
  EXPECT_EQ(result.outputs[1].columns[1].type, MORVEX_COL_INTEGER);
}

// x = 1 .. 40 cuts into 20 bins of two values each, bin b holding x = 2b - 1, 2b.
TEST(GcCurveStep, RowsOfASingleValueBinAndAnAllEqualBin) {
  std::vector<double> x, gc;
  for (int i = 0; i < 40; ++i) {
    x.push_back(i + 1);
    gc.push_back(0.3 + 0.01 * i * (i % 3));
  }
  // Index 4 is x = 5, which shares bin 3 with x = 6; what remains is gc[5] = 0.3 + 0.01 * 5 * 2 =
  // 0.4.
  gc[4] = std::nan("");  // bin 3 keeps one GC value
  // 0.625 is exact in binary, so mean and limits can be compared with EXPECT_EQ: the standard
  // deviation is 0 and the interval shrinks to the mean.
  gc[8] = gc[9] = 0.625;  // bin 5: both equal
  Context ctx(1, 0, {});
  CurveTables tables;
  run_curves("v", x, gc, false, tables, ctx);
  ASSERT_EQ(tables.bins_bin.size(), 20u);
  // No bin is empty here, so row 2 is bin 3 and row 4 is bin 5.
  EXPECT_EQ(tables.bins_n[2], 1);
  EXPECT_EQ(tables.bins_gc[2], gc[5]);
  EXPECT_EQ(tables.bins_x[2], 5.5);  // every value counts for x, defined GC or not
  EXPECT_TRUE(std::isnan(tables.bins_lower[2]) && std::isnan(tables.bins_upper[2]));
  EXPECT_EQ(tables.bins_n[4], 2);
  EXPECT_EQ(tables.bins_gc[4], 0.625);
  EXPECT_EQ(tables.bins_lower[4], 0.625);
  EXPECT_EQ(tables.bins_upper[4], 0.625);
}

// Thirty values of 1, fifteen of 2 and five of 3: the neighbourhoods of the
// low end hold two distinct values, too few for a local quadratic, and the
// loess warnings reach the log. Each Chinese text says of its number what the
// English one says: the value after "There are other near singularities as
// well." (4.0401 here, 2.01 squared) is no neighbourhood radius.
TEST(GcCurveStep, LoessWarningsSayTheirNumbersAsTheEnglishDoesInChinese) {
  std::vector<double> x, gc;
  for (int i = 0; i < 50; ++i) {
    // The distinct breaks are 1, 1.4, 2, 2.1 and 3, and (2, 2.1] stays empty. That leaves three
    // bins, enough for a bin curve, without which run_curves would not log the single warnings
    // this test reads.
    x.push_back(i < 30 ? 1 : i < 45 ? 2 : 3);
    gc.push_back(std::sin(i * 1.0));
  }
  Context ctx(1, 0, {});
  CurveTables tables;
  run_curves("v", x, gc, false, tables, ctx);
  const std::vector<LogEntry> logs = ctx.take_logs();
  struct Case {
    std::string english, chinese;  // text before the number
  };
  const std::vector<Case> cases = {
      {"neighborhood radius ", "邻域半径 "},
      {"There are other near singularities as well. ", "另有其他近似奇异之处。"},
  };
  // "Curve of" belongs to the fit on all points; the warnings of the fit on the bins begin with
  // "Chart of".
  const std::string prefix = "Curve of 'v', R loess warning: ";
  for (const Case& c : cases) {
    SCOPED_TRACE(c.english);
    const auto found = std::find_if(logs.begin(), logs.end(),
                                    [&](const LogEntry& e) { return e.en.rfind(prefix + c.english, 0) == 0; });
    ASSERT_NE(found, logs.end());
    // Everything after the fixed text counts as the number, and the Chinese entry must end in the
    // same characters.
    const std::string number = found->en.substr(prefix.size() + c.english.size());
    ASSERT_FALSE(number.empty());
    EXPECT_EQ(found->zh, "变量“v”的曲线，R loess 警告：" + c.chinese + number);
  }
  // Checked over the whole log, both ways: a radius named in one language must be named in the
  // other.
  for (const LogEntry& e : logs) {
    EXPECT_EQ(e.zh.find("邻域半径") != std::string::npos, e.en.find("neighborhood radius") != std::string::npos)
        << e.en << " / " << e.zh;
  }
}

}  // namespace
}  // namespace morvex::gc
