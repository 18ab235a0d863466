/*
 * Runs the preparation steps on small in-memory tables and checks both what they refuse and what
 * they let through. prepare() chains the four functions as a run does, so each test sees the first
 * failure a run would raise, or else the settings, samples, grid and log together. Most tables
 * start from sample_columns and have a few values overwritten to provoke one particular case.
 * Error and log texts are compared in full in both languages, so a change of wording needs a
 * change here.
 */
#include "gos/preparation.h"

#include <gtest/gtest.h>

#include <cmath>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "core/column.h"
#include "core/context.h"
#include "core/error_testing.h"
#include "core/inputs.h"
#include "core/loaded_table.h"
#include "core/params.h"
#include "gos/test_fixture.h"
#include "stats/na.h"

namespace morvex::methods::gos {
namespace {

using D = std::vector<double>;

// A samples table of n rows: y = 10 + row, covariates a = row and b = row % 7.
std::vector<Column> sample_columns(int n) {
  D y, a, b;
  for (int i = 0; i < n; ++i) {
    y.push_back(10 + i);
    a.push_back(i);
    b.push_back(i % 7);
  }
  std::vector<Column> cols;
  // Tests overwrite columns by position: 0 is y, 1 is a and 2 is b.
  cols.push_back(make_numeric_column("y", y));
  cols.push_back(make_numeric_column("a", a));
  cols.push_back(make_numeric_column("b", b));
  return cols;
}

// The name has to match the parameters: "samples" is the default sample table, while a grid is
// found by the name given in "grid".
std::unique_ptr<io::LoadedTable> table_of(std::vector<Column> cols, std::string name) {
  return std::make_unique<io::LoadedTable>(std::move(name), std::move(cols));
}

// What each step returned, kept together so that a test can check one stage or compare several.
struct Prepared {
  GosSettings settings;
  GosSamples samples;
  std::optional<GosGrid> grid;
  std::vector<LogEntry> logs;
};

// The preparation steps in the runner's order.
Prepared prepare(const std::string& params, const std::vector<const io::LoadedTable*>& tables) {
  std::vector<morvex_table> views;
  for (const io::LoadedTable* t : tables) views.push_back(t->view());
  const Inputs inputs(views.data(), static_cast<int32_t>(views.size()));
  Prepared p;
  // Settings are read before any table is looked up, so a bad parameter is reported ahead of a bad
  // input.
  p.settings = read_settings(Params::parse(params));
  p.samples = read_samples(p.settings, inputs);
  p.grid = read_grid(p.settings, inputs);
  Context ctx(1, 0, nullptr);
  // The optional grid is passed as a pointer, null when the run has none.
  log_summary(p.settings, p.samples, p.grid ? &*p.grid : nullptr, ctx);
  p.logs = ctx.take_logs();
  return p;
}

// Texts expected by more than one case below are held once, here and in the constants that follow.
const std::string kCovEn =
    "Select at least 2 covariates (other than y): GOS combines them with a minimum operator, so a "
    "single covariate is not a geographical configuration.";
const std::string kCovZh =
    "请至少选择 2 个协变量（不含 y）：GOS 用最小值算子组合协变量，单个协变量不构成地理配置。";
const std::string kKappaRangeEn = "Every κ must be greater than 0 and at most 1.";
const std::string kKappaRangeZh = "每个 κ 都必须大于 0 且不超过 1。";
const std::string kRepeatsEn = "Repeats must be between 1 and 20.";
const std::string kRepeatsZh = "重复次数必须在 1 到 20 之间。";

TEST(GosPreparation, FailuresWithBothTexts) {
  auto samples = table_of(sample_columns(40), "samples");
  std::vector<Column> with_zero = sample_columns(40);
  // Since the row is complete it reaches the log check. The same zero in a row with a missing
  // covariate would be dropped earlier.
  with_zero[0].values[3] = 0;  // a complete row
  auto zero = table_of(std::move(with_zero), "samples");
  std::vector<Column> texts = sample_columns(40);
  // A text column, present but not numeric, so the failure is about its type and not about a
  // missing field.
  texts.push_back(make_string_column("name", std::vector<std::optional<std::string>>(40, "x")));
  auto named = table_of(std::move(texts), "samples");
  std::vector<Column> grid_cols;
  grid_cols.push_back(make_numeric_column("b", {1, 2}));
  auto grid_b = table_of(std::move(grid_cols), "cells");
  std::vector<Column> blank_cols;
  // Row 0 lacks a and row 1 lacks b, so no row is usable although each column has a value.
  blank_cols.push_back(make_numeric_column("a", {r::na_real(), 1}));
  blank_cols.push_back(make_numeric_column("b", {1, r::na_real()}));
  auto blank = table_of(std::move(blank_cols), "cells");

  // One failing run: code 1 stands for a bad parameter and code 2 for bad input data.
  struct Case {
    std::string params;
    const io::LoadedTable* table;
    const io::LoadedTable* grid;
    int32_t code;
    std::string en;
    std::string zh;
  };
  // Several cases fix an order of checks. The first has an unknown key and too few covariates, and
  // the key is reported. Repeats of 20.5 and 0.5 are refused because the range is tested before
  // the fraction is cut off.
  const std::vector<Case> cases = {
      {R"({"y":"y","x":["a"],"colour":1})", samples.get(), nullptr, 1,
       "Unknown parameter 'colour'.", "未知参数 'colour'。"},
      {R"({"y":"y","x":["y","a"]})", samples.get(), nullptr, 1, kCovEn, kCovZh},
      {R"({"y":"y","x":["a","a"]})", samples.get(), nullptr, 1, kCovEn, kCovZh},
      {R"({"y":"y","x":["a","b"],"dooutlier":true,"outcoef":0})", samples.get(), nullptr, 1,
       "The outlier coefficient must be a positive number.", "异常值系数必须是正数。"},
      {R"({"y":"y","x":["a","b"],"kappas":[0.5]})", samples.get(), nullptr, 1,
       "Give at least two candidate κ values.", "请至少给出两个候选 κ 值。"},
      {R"({"y":"y","x":["a","b"],"kappas":[0,0.5]})", samples.get(), nullptr, 1, kKappaRangeEn,
       kKappaRangeZh},
      {R"({"y":"y","x":["a","b"],"kappas":[0.5,1.5]})", samples.get(), nullptr, 1, kKappaRangeEn,
       kKappaRangeZh},
      {R"({"y":"y","x":["a","b"],"nrepeat":20.5})", samples.get(), nullptr, 1, kRepeatsEn,
       kRepeatsZh},
      {R"({"y":"y","x":["a","b"],"nrepeat":0.5})", samples.get(), nullptr, 1, kRepeatsEn,
       kRepeatsZh},
      {R"({"y":"y","x":["a","b"],"nsplit":0.09})", samples.get(), nullptr, 1,
       "The training share must be between 0.1 and 0.9.", "训练集比例必须在 0.1 到 0.9 之间。"},
      {R"({"y":"y","x":["a","b"],"zeta":0.91})", samples.get(), nullptr, 1,
       "ζ must be one of 0.9, 0.95, 0.99, 0.995, 0.999, 1.",
       "ζ 必须是 0.9、0.95、0.99、0.995、0.999、1 之一。"},
      {R"({"samples":"pts","y":"y","x":["a","b"]})", samples.get(), nullptr, 2,
       "Input 'pts' is missing.", "缺少输入“pts”。"},
      {R"({"y":"y","x":["a","name"]})", named.get(), nullptr, 2,
       "Field 'name' of 'samples' is not numeric.", "“samples”的字段“name”不是数值型。"},
      {R"({"y":"y","x":["a","b"],"dolog":true})", zero.get(), nullptr, 2,
       "The log-transform needs a strictly positive response; y has values <= 0.",
       "对数变换要求因变量严格为正；y 含有 <= 0 的值。"},
      {R"({"y":"y","x":["a","c"]})", samples.get(), nullptr, 2,
       "Field 'c' not found in 'samples'.", "在“samples”中找不到字段“c”。"},
      {R"({"y":"y","x":["a","b"],"grid":"cells"})", samples.get(), grid_b.get(), 2,
       "The prediction grid is missing these covariates: a.", "预测格网缺少这些协变量：a。"},
      {R"({"y":"y","x":["a","b"],"grid":"cells"})", samples.get(), blank.get(), 2,
       "The prediction grid has no usable rows.", "预测格网没有可用的行。"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.params);
    std::vector<const io::LoadedTable*> tables = {c.table};
    // The grid is added only when the case has one; "cells" is then found by name.
    if (c.grid != nullptr) tables.push_back(c.grid);
    EXPECT_TRUE(morvex::testing::raises([&] { prepare(c.params, tables); }, c.code, c.en, c.zh));
  }
}

TEST(GosPreparation, ParameterEdgesThatPass) {
  auto samples = table_of(sample_columns(40), "samples");
  const std::vector<const io::LoadedTable*> tables = {samples.get()};
  // y and the second a are dropped, which leaves a and b in the order given. The other fields show
  // the defaults.
  const GosSettings d = prepare(R"({"y":"y","x":["y","a","b","a"]})", tables).settings;
  EXPECT_EQ(d.samples, "samples");
  EXPECT_EQ(d.grid, "");
  EXPECT_EQ(d.covariates, (std::vector<std::string>{"a", "b"}));
  EXPECT_EQ(d.kappas, (D{0.01, 0.03, 0.05, 0.08, 0.2, 1}));
  EXPECT_EQ(d.nrepeat, 3);
  EXPECT_EQ(d.nsplit, 0.5);
  EXPECT_EQ(d.zeta_index, 0);
  EXPECT_EQ(d.outcoef, 2.5);

  // The extra text goes after a comma, so it must hold at least one key or the JSON would not
  // parse.
  const auto settings = [&](const std::string& extra) {
    return prepare(R"({"y":"y","x":["a","b"],)" + extra + "}", tables).settings;
  };
  // Two equal values satisfy the minimum of two and are then merged into one.
  EXPECT_EQ(settings(R"("kappas":[0.2,0.2])").kappas, D{0.2});
  // The values come back ascending whatever order they were given in.
  EXPECT_EQ(settings(R"("kappas":[1,0.5,0.1])").kappas, (D{0.1, 0.5, 1}));
  // 2.9 lies within the range and is cut to 2, not rounded to 3.
  EXPECT_EQ(settings(R"("nrepeat":2.9)").nrepeat, 2);
  EXPECT_EQ(settings(R"("nrepeat":20)").nrepeat, 20);
  EXPECT_EQ(settings(R"("nsplit":0.1)").nsplit, 0.1);
  EXPECT_EQ(settings(R"("nsplit":0.9)").nsplit, 0.9);
  // 1 is the last of the six levels, so its position is 5.
  EXPECT_EQ(settings(R"("zeta":1)").zeta_index, 5);
  EXPECT_EQ(settings(R"("zeta":0.995)").zeta_index, 3);
  // Accepted because outlier removal is off; the same 0 with dooutlier on is a failure case above.
  EXPECT_EQ(settings(R"("outcoef":0)").outcoef, 0);
  // An empty name means no grid, and so does the null in the next check. That check also shows
  // that the key "_geographic" is let through although kKeys does not list it.
  EXPECT_EQ(settings(R"("grid":"")").grid, "");
  EXPECT_EQ(settings(R"("grid":null,"_geographic":["samples"])").grid, "");
}

TEST(GosPreparation, SamplesLogAndOutliers) {
  // Row 3 has a missing covariate and a response of 0: dropped before the log
  // test, which therefore passes.
  std::vector<Column> cols = sample_columns(33);
  cols[0].values[3] = 0;
  cols[1].values[3] = r::na_real();
  // The second incomplete row, this time through the response, so 33 - 2 = 31 samples remain, just
  // above the minimum of 30.
  cols[0].values[5] = r::na_real();
  auto t = table_of(std::move(cols), "samples");
  const Prepared p = prepare(R"({"y":"y","x":["a","b"],"dolog":true})", {t.get()});
  EXPECT_EQ(p.samples.n_total, 33);
  EXPECT_EQ(p.samples.n_incomplete, 2);
  EXPECT_EQ(p.samples.n_outliers, 0);
  ASSERT_EQ(p.samples.x.rows, 31);
  // With row 3 gone, position 3 holds table row 4, where y is 14 and both a and b are 4.
  EXPECT_EQ(p.samples.table_rows[3], 4);
  EXPECT_EQ(p.samples.y[3], std::log(14.0));
  EXPECT_EQ(p.samples.x.at(3, 0), 4);  // covariates are never transformed
  EXPECT_EQ(p.samples.x.at(3, 1), 4);
  ASSERT_EQ(p.logs.size(), 1u);
  EXPECT_EQ(p.logs[0].level, 0);
  EXPECT_EQ(p.logs[0].en,
            "GOS: 31 samples used (2 incomplete, 0 outliers removed), 2 covariates, 6 κ values × 3 "
            "repeats.");
  EXPECT_EQ(p.logs[0].zh,
            "GOS：使用 31 个样本（剔除不完整 2 个、异常值 0 个），2 个协变量，6 个 κ × 3 次重复。");

  // An integer response with one far value: R's integer mean and the double sd
  // mark it and it alone (mean about 29, sd about 85, so only 500 lies beyond
  // 2.5 sd).
  std::vector<int32_t> y;
  // 32 values between 10 and 19, with the far value added after them as row 32.
  for (int i = 0; i < 32; ++i) y.push_back(10 + i % 10);
  y.push_back(500);
  std::vector<Column> ints = sample_columns(33);
  // Replaces the double column by an integer one, so that read_samples takes the integer mean.
  ints[0] = make_integer_column("y", y);
  auto it = table_of(std::move(ints), "samples");
  // The repeated κ leaves a single value, which together with the single outlier exercises the
  // singular wording of the log line.
  const Prepared q = prepare(R"({"y":"y","x":["a","b"],"dooutlier":true,"kappas":[0.1,0.1]})",
                             {it.get()});
  EXPECT_EQ(q.samples.n_outliers, 1);
  EXPECT_EQ(q.samples.x.rows, 32);
  // The outlier was the last row, so the last one kept is 31.
  EXPECT_EQ(q.samples.table_rows.back(), 31);
  EXPECT_EQ(q.logs[0].en,
            "GOS: 32 samples used (0 incomplete, 1 outlier removed), 2 covariates, 1 κ value × 3 "
            "repeats.");
}

TEST(GosPreparation, UsableSampleCount) {
  // Exactly the minimum, which must pass.
  auto thirty = table_of(sample_columns(30), "samples");
  EXPECT_EQ(prepare(R"({"y":"y","x":["a","b"]})", {thirty.get()}).samples.x.rows, 30);
  std::vector<Column> cols = sample_columns(30);
  // One missing covariate value makes one row incomplete, and 29 samples are too few.
  cols[2].values[0] = r::na_real();
  auto short_table = table_of(std::move(cols), "samples");
  EXPECT_TRUE(morvex::testing::raises(
      [&] { prepare(R"({"y":"y","x":["a","b"]})", {short_table.get()}); }, 2,
      "Only 29 usable samples — at least 30 are needed.", "可用样本只有 29 个——至少需要 30 个。"));
}

TEST(GosPreparation, GridCovariatesAndIncompleteCells) {
  auto samples = table_of(sample_columns(40), "samples");
  std::vector<Column> few;
  // This grid has b only, so three of the four covariates requested below are absent.
  few.push_back(make_numeric_column("b", {1, 2}));
  auto lacking = table_of(std::move(few), "cells");
  // Every missing grid covariate is named, in covariate order.
  std::vector<Column> rich = sample_columns(40);
  D c(40), d(40);
  for (size_t i = 0; i < 40; ++i) {
    // c cycles through three values and d through four. Both vary, so read_samples accepts them
    // and the run gets as far as the grid check.
    c[i] = 1.5 + static_cast<double>(i % 3);
    d[i] = 2.5 + static_cast<double>(i % 4);
  }
  rich.push_back(make_numeric_column("c", c));
  rich.push_back(make_numeric_column("d", d));
  auto rich_samples = table_of(std::move(rich), "samples");
  EXPECT_TRUE(morvex::testing::raises(
      [&] {
        // x is deliberately not in table order: the message must read d, a, c, following the
        // request.
        prepare(R"({"y":"y","x":["d","a","b","c"],"grid":"cells"})",
                {rich_samples.get(), lacking.get()});
      },
      2, "The prediction grid is missing these covariates: d, a, c.",
      "预测格网缺少这些协变量：d, a, c。"));

  std::vector<Column> cells;
  cells.push_back(make_numeric_column("a", {1, r::na_real(), 3, 4, r::na_real()}));
  // Rows 1 and 4 lack a, and row 2 has an integer NA in b, which must count as missing after the
  // conversion to doubles. Rows 0 and 3 remain.
  cells.push_back(make_integer_column("b", {1, 2, MORVEX_NA_INTEGER, 4, 5}));
  auto grid = table_of(std::move(cells), "cells");
  const Prepared p = prepare(R"({"y":"y","x":["a","b"],"grid":"cells"})", {samples.get(), grid.get()});
  ASSERT_TRUE(p.grid.has_value());
  EXPECT_EQ(p.grid->n_total, 5);
  EXPECT_EQ(p.grid->n_incomplete, 3);
  EXPECT_EQ(p.grid->table_rows, (std::vector<int64_t>{0, 3}));
  // Stored covariate by covariate: a gives 1, 4 and then b gives 1, 4.
  EXPECT_EQ(p.grid->x.data, (D{1, 4, 1, 4}));
  // The summary comes first and the warning about the left-out cells second, with level 1 instead
  // of 0.
  ASSERT_EQ(p.logs.size(), 2u);
  EXPECT_EQ(p.logs[1].level, 1);
  EXPECT_EQ(p.logs[1].en, "3 grid cells with missing covariates were left out (their results are NA).");
  EXPECT_EQ(p.logs[1].zh, "3 个格元的协变量有缺失，未参与计算（结果为 NA）。");
}

}  // namespace
}  // namespace morvex::methods::gos
