// Matching the samples to grid cells and merging them: IDs of every column
// type, the distance tolerance, the merge rules of each flavour and the keys
// that keep long numeric IDs apart.
#include "gcf/sample_matching.h"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "core/column.h"
#include "core/error.h"
#include "core/loaded_table.h"
#include "gcf/arith.h"
#include "gcf/cross_validation.h"

namespace morvex::gcf {
namespace {

using S = std::vector<std::string>;
using D = std::vector<double>;
using Texts = std::vector<std::optional<std::string>>;
const double kNaN = std::numeric_limits<double>::quiet_NaN();

TEST(GcfSampleMatching, CanonicalDecimal) {
  const std::vector<std::pair<const char*, const char*>> cases = {
      {"7", "7"},         {"007", "7"},        {"7.0", "7"},       {"+7.", "7"},
      {"-0", "0"},        {"-0.000", "0"},     {"0e5", "0"},       {"-12.50e1", "-125"},
      {"1.25e-3", "0.00125"}, {".5", "0.5"},   {"1.2345678901234568e+16", "12345678901234568"},
      {"12345678901234567", "12345678901234567"}, {"100", "100"}, {"1e2", "100"},
      {"A12", ""},        {"1e", ""},          {"", ""},           {".", ""},
      {"0x10", ""},       {"12 ", ""},
  };
  for (const auto& [text, want] : cases) EXPECT_EQ(canonical_decimal(text), want) << text;
}

struct Tables {
  std::unique_ptr<io::LoadedTable> grid, samples;
  GcfSetup setup;
  Inputs inputs() const {
    records = {grid->view(), samples->view()};
    return Inputs(records.data(), 2);
  }
  mutable std::vector<morvex_table> records;
};

// Grid cells on a line 40 apart, samples at the given positions with y.
Tables tables(const D& sx, const D& sy, const D& y, std::vector<Column> grid_extra = {},
              std::vector<Column> sample_extra = {}, size_t cells = 12) {
  Tables t;
  for (size_t i = 0; i < cells; ++i) {
    t.setup.grid_x.push_back(40.0 * static_cast<double>(i));
    t.setup.grid_y.push_back(0);
  }
  std::vector<Column> g;
  g.push_back(make_numeric_column("x", t.setup.grid_x));
  g.push_back(make_numeric_column("y", t.setup.grid_y));
  for (Column& c : grid_extra) g.push_back(std::move(c));
  t.grid = std::make_unique<io::LoadedTable>("grid", std::move(g));
  std::vector<Column> s;
  s.push_back(make_numeric_column("x", sx));
  s.push_back(make_numeric_column("y", sy));
  s.push_back(make_numeric_column("v", y));
  for (Column& c : sample_extra) s.push_back(std::move(c));
  t.samples = std::make_unique<io::LoadedTable>("samples", std::move(s));
  t.setup.grid = "grid";
  t.setup.block_size = 100;
  return t;
}

template <class A = RArm64Arith>
CellSamples match(const Tables& t, const std::string& extra = "") {
  return match_samples<A>(Params::parse(R"({"samples":"samples","y":"v")" + extra + "}"), t.inputs(), t.setup);
}

TEST(GcfSampleMatching, ByIdOfEveryType) {
  // Grid IDs 10, 11, 12, ... with row 5 also 12 (the later row wins) and row 7 missing.
  D gid;
  for (int i = 0; i < 12; ++i) gid.push_back(10 + i);
  gid[5] = 12;
  gid[7] = kNaN;
  const Texts sid = {"12.0", " 12 ", "A12", "007", std::nullopt, "  ", "13", "12", "99"};
  const D y = {1, 2, 3, 4, 5, 6, 7, 8, 9};
  const D zeros(sid.size(), 0);
  const Tables t = tables(zeros, zeros, y, {make_numeric_column("gid", gid)}, {make_string_column("sid", sid)});
  const CellSamples m = match(t, R"(,"sampleId":"sid","gridId":"gid")");
  // 12.0, " 12 " and 12 meet the numeric 12 at row 5; 13 at row 3; the rest match nothing.
  EXPECT_EQ(m.cells, (std::vector<int64_t>{3, 5}));
  // R: mean(c(1, 2, 8)) is 3.6666666666666665, summed in long double; the
  // double sums here land one ulp above.
  ASSERT_EQ(m.y.size(), 2u);
  EXPECT_EQ(m.y[0], 7);
  EXPECT_NEAR(m.y[1], 3.6666666666666665, 1e-14 * 3.67);
  EXPECT_EQ(m.unmatched, 5);
  EXPECT_EQ(m.matched, 4);
  EXPECT_EQ(m.multi, 1);

  // Text grid IDs: A12 only meets A12, 007 meets 7, and long IDs stay apart.
  const Texts gtext = {"A12", "7",  "12345678901234567", "12345678901234568", "x", "x",
                       "y",   "z",  "w",                 "v",                 "u", "t"};
  const Texts stext = {"A12", "a12", "007", "12345678901234567"};
  const Tables t2 = tables(D(4, 0), D(4, 0), {1, 2, 3, 4}, {make_string_column("id", gtext)},
                           {make_string_column("id", stext)});
  const CellSamples m2 = match(t2, R"(,"sampleId":"id")");
  EXPECT_EQ(m2.cells, (std::vector<int64_t>{0, 1, 2}));
  EXPECT_EQ(m2.y, (D{1, 3, 4}));
  // A double ID of 1.2345678901234568e16 meets only its own digits.
  const Tables t3 = tables(D(1, 0), D(1, 0), {5}, {make_string_column("id", gtext)},
                           {make_numeric_column("id", {12345678901234568.0})});
  EXPECT_EQ(match(t3, R"(,"sampleId":"id")").cells, (std::vector<int64_t>{3}));
  // Integer and categorical IDs.
  const Tables t4 = tables(D(2, 0), D(2, 0), {5, 6}, {make_string_column("id", gtext)},
                           {make_integer_column("id", {7, INT32_MIN})});
  EXPECT_EQ(match(t4, R"(,"sampleId":"id")").cells, (std::vector<int64_t>{1}));
  const Tables t5 = tables(D(2, 0), D(2, 0), {5, 6}, {make_string_column("id", gtext)},
                           {make_categorical_column("id", {2, 1}, {"y", "A12"})});
  EXPECT_EQ(match(t5, R"(,"sampleId":"id")").cells, (std::vector<int64_t>{0, 6}));

  // A logical ID field is refused with both texts.
  const Tables t6 = tables(D(2, 0), D(2, 0), {5, 6}, {make_string_column("id", gtext)},
                           {make_logical_column("id", {1, 0})});
  try {
    match(t6, R"(,"sampleId":"id")");
    ADD_FAILURE() << "a logical ID must fail";
  } catch (const Error& e) {
    EXPECT_EQ(e.code(), MORVEX_E_INVALID_INPUT);
    EXPECT_EQ(e.en(), "The ID field 'id' must be a number or text.");
    EXPECT_EQ(e.zh(), "ID 字段“id”必须是数值或文本。");
  }
}

TEST(GcfSampleMatching, ByPositionAndMerge) {
  // The spacing is 40, so the tolerance is 30: exactly 30 away matches, a hair more does not.
  const double hair = std::nextafter(30.0, 31.0);
  const Tables t = tables({80, 160, 200, 200, 200, kNaN, 1e6}, {30, hair, 0, 0, 0, 0, 0},
                          {4, 5, 1, 10, 2, 6, 7});
  const CellSamples mean = match(t);
  EXPECT_EQ(mean.cells, (std::vector<int64_t>{2, 5}));
  EXPECT_EQ(mean.y[0], 4);
  EXPECT_EQ(mean.unmatched, 3);
  EXPECT_EQ(mean.multi, 1);
  EXPECT_EQ(mean.y[1], 13.0 / 3);  // R: mean(c(1, 10, 2))
  EXPECT_EQ(match(t, R"(,"aggregate":"median")").y[1], 2);

  // Two values: the median is their mean; -0 and -0 give +0 in every flavour.
  const Tables pair = tables({0, 0, 40, 40}, {0, 0, 0, 0}, {1, 2, -0.0, -0.0});
  for (const CellSamples& m : {match<BuiltinArith>(pair, R"(,"aggregate":"median")"),
                               match<RLinuxArith>(pair, R"(,"aggregate":"median")"),
                               match<RArm64Arith>(pair, R"(,"aggregate":"median")"), match<BuiltinArith>(pair)}) {
    ASSERT_EQ(m.y.size(), 2u);
    EXPECT_EQ(m.y[0], 1.5);
    EXPECT_EQ(m.y[1], 0.0);
    EXPECT_FALSE(std::signbit(m.y[1]));
  }
  // A record without y counts apart and makes no cell.
  const Tables no_y = tables({0, 40}, {0, 0}, {kNaN, 3});
  const CellSamples w = match(no_y);
  EXPECT_EQ(w.cells, (std::vector<int64_t>{1}));
  EXPECT_EQ(w.without_y, 1);

  // A grid of one cell has no spacing: nothing matches.
  const Tables one = tables({0}, {0}, {1}, {}, {}, 1);
  EXPECT_EQ(match(one).unmatched, 1);
}

// A cell without a value in any chosen variable is no cell to match: the
// sample at it goes to the nearest cell with values within the tolerance, as
// on a grid without that cell, and an ID that names it matches nothing.
TEST(GcfSampleMatching, CellsWithoutAnyValueAreNoMatch) {
  // 13 cells 20 apart; the odd ones hold no value, so the spacing of the
  // others is 40 and a sample 20 from its even neighbours finds one of them.
  D v, id;
  for (int i = 0; i < 13; ++i) {
    v.push_back(i % 2 == 0 ? i : kNaN);
    id.push_back(i);
  }
  Tables t = tables({100, 200}, {0, 0}, {1, 2}, {make_numeric_column("id", id)},
                    {make_numeric_column("id", {5, 10})}, 13);
  for (size_t i = 0; i < 13; ++i) t.setup.grid_x[i] = 20.0 * static_cast<double>(i);
  t.setup.grid_columns = {v};
  const CellSamples m = match(t);
  // 100 lies on the empty cell 5, 20 from cells 4 and 6; 200 on cell 10.
  ASSERT_EQ(m.cells.size(), 2u);
  EXPECT_TRUE(m.cells[0] == 4 || m.cells[0] == 6) << m.cells[0];
  EXPECT_EQ(m.cells[1], 10);
  EXPECT_EQ(m.unmatched, 0);
  for (int64_t c : m.cells) EXPECT_FALSE(std::isnan(v[static_cast<size_t>(c)]));
  const CellSamples byId = match(t, R"(,"sampleId":"id")");
  EXPECT_EQ(byId.cells, (std::vector<int64_t>{10}));
  EXPECT_EQ(byId.unmatched, 1);
}

// One record and one cell read as one, not as "1 records gave 1 sampled cells".
TEST(GcfSampleMatching, TheMinimumCountsOneRecordAndOneCellInTheSingular) {
  const struct {
    int64_t records, cells;
    const char* counts;
  } cases[] = {{1, 1, "1 record gave 1 sampled cell (0 unmatched)."},
               {2, 1, "2 records gave 1 sampled cell (1 unmatched: record 2)."},
               {1, 0, "1 record gave 0 sampled cells (1 unmatched: record 1)."}};
  for (const auto& c : cases) {
    CellSamples m;
    m.records = c.records;
    m.unmatched = c.records - c.cells;
    for (int64_t i = 0; i < c.cells; ++i) m.cells.push_back(i);
    m.cell_of.assign(static_cast<size_t>(c.records), -1);
    for (int64_t i = 0; i < c.cells; ++i) m.cell_of[static_cast<size_t>(i)] = 0;
    Context ctx(1, 0, nullptr);
    try {
      m.report(ctx);
      ADD_FAILURE() << c.counts;
    } catch (const Error& e) {
      EXPECT_EQ(std::string(e.en()).rfind(std::string("Fewer than 10 samples matched the grid: ") + c.counts, 0), 0u)
          << e.en();
    }
  }
}

// With no record left out, "the other 155 records" of 155 read as if there
// were more: every record is then said to be in the cells.
TEST(GcfSampleMatching, TheRecordsInCellsAreAllOfThemWhereNoneIsLeftOut) {
  const struct {
    int64_t records, unmatched;
    const char* en;
    const char* zh;
  } cases[] = {
      {12, 0, "; all 12 records in 12 cells,", "；全部 12 条记录在 12 个格元，"},
      {14, 2, "; the other 12 records in 12 cells,", "；其余 12 条记录在 12 个格元，"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.records);
    CellSamples m;
    m.records = c.records;
    m.unmatched = c.unmatched;
    for (int i = 0; i < 12; ++i) m.cells.push_back(i);
    m.cell_of.assign(static_cast<size_t>(c.records), -1);
    for (size_t i = 0; i < 12; ++i) m.cell_of[i] = static_cast<int64_t>(i);
    Context ctx(1, 0, nullptr);
    m.report(ctx);
    const std::vector<LogEntry> logs = ctx.take_logs();
    ASSERT_FALSE(logs.empty());
    EXPECT_NE(logs[0].en.find(c.en), std::string::npos) << logs[0].en;
    EXPECT_NE(logs[0].zh.find(c.zh), std::string::npos) << logs[0].zh;
  }
}

TEST(GcfSampleMatching, ReportAndMinimum) {
  CellSamples m;
  m.records = 200;
  m.unmatched = 150;
  m.without_y = 41;
  m.multi = 0;
  for (int i = 0; i < 9; ++i) m.cells.push_back(i);
  m.cell_of.assign(200, 0);
  for (size_t i = 50; i < 200; ++i) m.cell_of[i] = -1;
  // Records 10 to 50 lie on cells but have no y: with the 150 off the grid
  // and the 9 cells they make up the 200 records read.
  CellSamples lost = m;
  for (int64_t i = 9; i < 50; ++i) lost.no_y.push_back(i);
  Context ctx(1, 0, nullptr);
  try {
    lost.report(ctx);
    ADD_FAILURE() << "9 cells must fail";
  } catch (const Error& e) {
    EXPECT_EQ(e.code(), MORVEX_E_INVALID_INPUT);
    EXPECT_EQ(e.en(), "Fewer than 10 samples matched the grid: 200 records gave 9 sampled cells (150 unmatched: records "
                      "51, 52, 53, 54, 55, 56, 57, 58, 59, 60, 61, 62, 63, 64, 65, 66, 67, 68, 69, 70 and 130 more; "
                      "41 without y: records 10, 11, 12, 13, 14, 15, 16, 17, 18, 19, 20, 21, 22, 23, 24, 25, 26, 27, "
                      "28, 29 and 21 more)."
                      " Check that the samples lie on the grid, in its coordinate system, or that their IDs match the grid's.");
    EXPECT_EQ(e.zh(), "与格网匹配的样本少于 10 个：200 条记录只匹配到 9 个格元（150 条未匹配：记录 51、52、53、54、55、56、57、58、59、60、61、62、63、64、65、66、67、68、69、70 及另外 130 个；41 条缺 y：记录 10、11、12、13、14、15、16、17、18、19、20、21、22、23、24、25、26、27、28、29 及另外 21 个）。请检查样本是否落在格网上且坐标系与格网一致，或样本 ID 是否与格网 ID 对应。");
  }
  const std::vector<LogEntry> logs = ctx.take_logs();
  ASSERT_EQ(logs.size(), 1u);
  EXPECT_EQ(logs[0].en, "9 sampled cells from 200 records (150 unmatched, 41 without y, 0 without a covariate's value; the other 9 records in 9 cells, 0 of them with several records; each record under the first of these that applies).");
  EXPECT_EQ(logs[0].zh, "共 200 条记录，匹配到 9 个格元（150 条未匹配，41 条缺 y，0 条缺协变量的值；其余 9 条记录在 9 个格元，其中 0 个格元有多条记录；每条记录只计入第一个适用的原因）。");
  // Ten to twelve cells are enough to select from but not to cross-validate
  // in the default five folds: the largest fold of twelve tests three and
  // trains on nine, and the first step to count them says so. Thirteen are
  // enough for five folds, fifteen for three; with ten folds, twelve are.
  struct Few {
    int cells;
    int32_t folds;
    const char* en;
    const char* zh;
  };
  const Few few[] = {
      {10, 5,
       "With 10 samples, the cross-validation of the last step cannot run, because each fold needs at least "
       "10 training samples and a test sample: it needs at least 11 samples, and 13 with 5 folds. Add "
       "samples.",
       "有 10 个样本时，最后一步的交叉验证无法进行，因为每折至少需要 10 个训练样本和测试样本：至少需要 11 个样本，5 折时需要 13 个。请增加样本。"},
      {11, 5,
       "With 11 samples, the cross-validation of the last step needs at least 11 folds, because each fold "
       "needs at least 10 training samples and a test sample; with 5 folds it needs at least 13 samples. "
       "Use at least 11 folds, or add samples.",
       "有 11 个样本时，最后一步的交叉验证至少需要 11 折，因为每折至少需要 10 个训练样本和测试样本；5 折时至少需要 13 个样本。请至少使用 11 折，或增加样本。"},
      {12, 5,
       "With 12 samples, the cross-validation of the last step needs at least 6 folds, because each fold "
       "needs at least 10 training samples and a test sample; with 5 folds it needs at least 13 samples. "
       "Use at least 6 folds, or add samples.",
       "有 12 个样本时，最后一步的交叉验证至少需要 6 折，因为每折至少需要 10 个训练样本和测试样本；5 折时至少需要 13 个样本。请至少使用 6 折，或增加样本。"},
      {13, 3,
       "With 13 samples, the cross-validation of the last step needs at least 5 folds, because each fold "
       "needs at least 10 training samples and a test sample; with 3 folds it needs at least 15 samples. "
       "Use at least 5 folds, or add samples.",
       "有 13 个样本时，最后一步的交叉验证至少需要 5 折，因为每折至少需要 10 个训练样本和测试样本；3 折时至少需要 15 个样本。请至少使用 5 折，或增加样本。"},
      {14, 3,
       "With 14 samples, the cross-validation of the last step needs at least 4 folds, because each fold "
       "needs at least 10 training samples and a test sample; with 3 folds it needs at least 15 samples. "
       "Use at least 4 folds, or add samples.",
       "有 14 个样本时，最后一步的交叉验证至少需要 4 折，因为每折至少需要 10 个训练样本和测试样本；3 折时至少需要 15 个样本。请至少使用 4 折，或增加样本。"},
      {11, 10,
       "With 11 samples, the cross-validation of the last step needs at least 11 folds, because each fold "
       "needs at least 10 training samples and a test sample; with 10 folds it needs at least 12 samples. "
       "Use at least 11 folds, or add samples.",
       "有 11 个样本时，最后一步的交叉验证至少需要 11 折，因为每折至少需要 10 个训练样本和测试样本；10 折时至少需要 12 个样本。请至少使用 11 折，或增加样本。"},
  };
  for (const Few& f : few) {
    CellSamples k = m;
    k.cells.clear();
    for (int i = 0; i < f.cells; ++i) k.cells.push_back(i);
    k.folds = f.folds;
    try {
      // The report only tells; the refusal waits for the cells left out
      // after it, so that it counts what the models would use.
      k.report(ctx);
      refuse_too_few_to_validate(static_cast<int64_t>(k.cells.size()), k.folds);
      ADD_FAILURE() << f.cells << " cells in " << f.folds << " folds must fail";
    } catch (const Error& e) {
      EXPECT_EQ(e.code(), MORVEX_E_INVALID_INPUT);
      EXPECT_EQ(e.en(), f.en);
      EXPECT_EQ(e.zh(), f.zh);
    }
    ctx.take_logs();
  }
  {
    CellSamples k = m;
    k.cells = {0, 1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11};
    k.folds = 10;
    k.report(ctx);
    ctx.take_logs();
  }
  // With enough cells the run goes on, and the records left out are told
  // with its result.
  m.cells.push_back(9);
  m.cells.push_back(10);
  m.cells.push_back(11);
  m.cells.push_back(12);
  m.report(ctx);
  const std::vector<LogEntry> passed = ctx.take_logs();
  ASSERT_EQ(passed.size(), 2u);
  EXPECT_EQ(passed[1].level, 1);
  EXPECT_EQ(passed[1].en,
            "150 of 200 samples lie on no grid cell and were left out (records 51, 52, 53, 54, 55, 56, 57, 58, 59, 60, "
            "61, 62, 63, 64, 65, 66, 67, 68, 69, 70 and 130 more).");
  EXPECT_EQ(passed[1].zh, "共 200 个样本中，有 150 个不在任何格元上，已去掉（记录 51、52、53、54、55、56、57、58、59、60、61、62、63、64、65、66、67、68、69、70 及另外 130 个）。");
  m.unmatched = 1;
  m.cell_of.assign(200, 0);
  m.cell_of[6] = -1;
  m.report(ctx);
  EXPECT_EQ(ctx.take_logs().at(1).en, "1 of 200 samples lies on no grid cell and was left out (record 7).");
  m.unmatched = 0;
  m.report(ctx);
  EXPECT_EQ(ctx.take_logs().size(), 1u);
}

// A grid regular in longitude and latitude drawn projected has cells longer
// one way than the other: every point of a cell matches it, corners
// included, and a point beyond the cell's edge by more than a quarter of the
// spacing does not.
TEST(GcfSampleMatching, OblongCellsMatchOverTheirWholeArea) {
  D gx, gy;
  for (int r = 0; r < 6; ++r) {
    for (int c = 0; c < 6; ++c) {
      gx.push_back(700.0 * c);
      gy.push_back(1110.0 * r);
    }
  }
  // Samples near the corners of cell (2, 2), just outside the grid's east
  // edge, and beyond it.
  const std::vector<double> sx = {1400 + 340, 1400 - 340, 1400 + 340, 3500 + 500, 3500 + 600};
  const std::vector<double> sy = {2220 + 540, 2220 - 540, 2220 - 540, 2220, 2220};
  Tables t;
  t.setup.grid = "grid";
  t.setup.grid_x = gx;
  t.setup.grid_y = gy;
  t.setup.block_size = 100;
  t.grid = std::make_unique<io::LoadedTable>(
      "grid", std::vector<Column>{make_numeric_column("x", gx), make_numeric_column("y", gy)});
  t.samples = std::make_unique<io::LoadedTable>(
      "samples", std::vector<Column>{make_numeric_column("x", sx), make_numeric_column("y", sy),
                                     make_numeric_column("v", D(sx.size(), 1.0))});
  const CellSamples m = match(t);
  EXPECT_EQ(m.cells, (std::vector<int64_t>{14, 17}));
  EXPECT_EQ(m.unmatched, 1);
  EXPECT_EQ(m.multi, 1);
}

}  // namespace
}  // namespace morvex::gcf

namespace morvex::gcf {
namespace {

// Every count the user reads is true of what the step did: the records merged
// into one cell are named, a sampled cell in a gap of the covariate is left
// out, and the count that trains the models is said after both.
TEST(GcfSampleMatching, TheCountsSaidAreTheCountsTheModelsUse) {
  // Cells 0..11, one sample at each; record 13 an exact copy of record 1,
  // record 14 a second sample on cell 1; cell 4 has no value of z.
  D sx, sy, y;
  for (int i = 0; i < 12; ++i) {
    sx.push_back(40.0 * i + 3);
    sy.push_back(1);
    y.push_back(10 + i * i);
  }
  sx.push_back(sx[0]);
  sy.push_back(sy[0]);
  y.push_back(y[0]);
  sx.push_back(40 - 5);
  sy.push_back(-2);
  y.push_back(40);
  // u has a value everywhere, so cell 4 is a gap of z, not a cell without
  // any value.
  D z, u;
  for (int i = 0; i < 12; ++i) {
    z.push_back(i == 4 ? kNaN : 0.5 * i);
    u.push_back(std::cos(i));
  }
  struct Case {
    const char* aggregate;
    std::string merged_en, merged_zh;
    double cell1;
  };
  const Case cases[] = {
      {"mean",
       "2 grid cells hold two or more samples each; their y values were merged into one per cell by the mean "
       "(records 1, 13; 2, 14).",
       "2 个格元各有两个或以上样本，其 y 值已按均值合并为每个格元一个值（记录 1、13；2、14）。", (11 + 40) / 2.0},
      {"median",
       "2 grid cells hold two or more samples each; their y values were merged into one per cell by the median "
       "(records 1, 13; 2, 14).",
       "2 个格元各有两个或以上样本，其 y 值已按中位数合并为每个格元一个值（记录 1、13；2、14）。", (11 + 40) / 2.0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.aggregate);
    Tables t = tables(sx, sy, y);
    t.setup.catalog = {{"z", "u"}, {"z", "u"}, {"X", "X"}};
    t.setup.grid_columns = {z, u};
    Context ctx(1, 0, nullptr);
    const Params params =
        Params::parse(std::string(R"({"samples":"samples","y":"v","folds":11,"aggregate":")") + c.aggregate + R"("})");
    // Eleven cells are enough for eleven folds, as the settings give them.
    const SampleSet<RArm64Arith> s = prepare_samples<RArm64Arith>(params, t.inputs(), t.setup, ctx);
    EXPECT_EQ(s.cells, (std::vector<int64_t>{0, 1, 2, 3, 5, 6, 7, 8, 9, 10, 11}));
    ASSERT_EQ(s.y.size(), 11u);
    EXPECT_EQ(s.y[0], 10);
    EXPECT_EQ(s.y[1], c.cell1);
    const std::vector<LogEntry> logs = ctx.take_logs();
    ASSERT_EQ(logs.size(), 4u);
    EXPECT_EQ(logs[0].en, "11 sampled cells from 14 records (0 unmatched, 0 without y, 1 without a covariate's value in 1 cell; the "
                          "other 13 records in 11 cells, 2 of them with several records; each record under the first "
                          "of these that applies).");
    EXPECT_EQ(logs[1].level, 1);
    EXPECT_EQ(logs[1].en, c.merged_en);
    EXPECT_EQ(logs[1].zh, c.merged_zh);
    EXPECT_EQ(logs[2].en, "1 sampled cell has no value of z and was left out (record 5).");
    EXPECT_EQ(logs[2].zh, "1 个采样格元缺少 z 的值，已去掉（记录 5）。");
    EXPECT_EQ(logs[3].level, 1);
    EXPECT_EQ(logs[3].en, "The models use 11 sampled cells from the 14 records.");
    EXPECT_EQ(logs[3].zh, "模型使用由 14 条记录得到的 11 个采样格元。");
    // The last step merges the same records and counts them, referring to
    // the selection step that named them: no record number again.
    Context later(1, 0, nullptr);
    prepare_samples<RArm64Arith>(params, t.inputs(), t.setup, later, true);
    const std::vector<LogEntry> again = later.take_logs();
    ASSERT_EQ(again.size(), 4u);
    const std::string merged = std::string("2 grid cells hold two or more samples each; their y values were merged into "
                                           "one per cell by the ") + c.aggregate +
                               " (4 records, as the selection step named them).";
    EXPECT_EQ(again[1].en, merged);
    EXPECT_EQ(again[1].zh, std::string("2 个格元各有两个或以上样本，其 y 值已按") +
                               (std::string(c.aggregate) == "mean" ? "均值" : "中位数") +
                               "合并为每个格元一个值（4 条记录，变量选择步骤已列出这些记录）。");
    EXPECT_EQ(again[2].en, "1 sampled cell has no value of z and was left out (1 record, as the selection step named it).");
    for (const LogEntry& log : again) EXPECT_EQ(log.en.find("records 1"), std::string::npos) << log.en;
  }
  // One cell with two samples is told in the singular.
  {
    Tables one = tables(D(sx.begin(), sx.begin() + 13), D(sy.begin(), sy.begin() + 13), D(y.begin(), y.begin() + 13));
    one.setup.catalog = {{"z", "u"}, {"z", "u"}, {"X", "X"}};
    one.setup.grid_columns = {z, u};
    Context ctx(1, 0, nullptr);
    prepare_samples<RArm64Arith>(Params::parse(R"({"samples":"samples","y":"v","folds":11})"), one.inputs(), one.setup,
                                 ctx);
    const std::vector<LogEntry> logs = ctx.take_logs();
    ASSERT_GE(logs.size(), 2u);
    EXPECT_EQ(logs[0].en, "11 sampled cells from 13 records (0 unmatched, 0 without y, 1 without a covariate's value in 1 cell; the "
                          "other 12 records in 11 cells, 1 of them with several records; each record under the first "
                          "of these that applies).");
    EXPECT_EQ(logs[1].en, "1 grid cell holds two or more samples; their y values were merged into one by the mean "
                          "(records 1, 13).");
    EXPECT_EQ(logs[1].zh, "1 个格元有两个或以上样本，其 y 值已按均值合并为一个值（记录 1、13）。");
  }
  // One sample a cell, all with values: nothing to tell beyond the summary.
  Tables t = tables(D(sx.begin(), sx.begin() + 12), D(sy.begin(), sy.begin() + 12), D(y.begin(), y.begin() + 12));
  t.setup.catalog = {{"z"}, {"z"}, {"X"}};
  t.setup.grid_columns = {D(12, 1.5)};
  Context ctx(1, 0, nullptr);
  prepare_samples<RArm64Arith>(Params::parse(R"({"samples":"samples","y":"v","folds":10})"), t.inputs(), t.setup, ctx);
  EXPECT_EQ(ctx.take_logs().size(), 1u);
  // Four of twelve cells without z leave eight: too few for the folds, and
  // that, not the missing predictor, is the reason given, after the four are named.
  D gap = z;
  for (int i : {1, 3, 6, 9}) gap[static_cast<size_t>(i)] = kNaN;
  gap[4] = 2.0;
  t.setup.catalog = {{"z", "u"}, {"z", "u"}, {"X", "X"}};
  t.setup.grid_columns = {gap, u};
  Context few(1, 0, nullptr);
  try {
    prepare_samples<RArm64Arith>(Params::parse(R"({"samples":"samples","y":"v","folds":10})"), t.inputs(), t.setup,
                                 few);
    ADD_FAILURE() << "8 cells must fail";
  } catch (const Error& e) {
    EXPECT_EQ(e.code(), MORVEX_E_INVALID_INPUT);
    EXPECT_EQ(std::string(e.en()), "With 8 samples, the cross-validation of the last step cannot run, because each "
                                   "fold needs at least 10 training samples and a test sample: it needs at least 11 "
                                   "samples, and 12 with 10 folds. Add samples.")
        << e.en();
  }
  const std::vector<LogEntry> logs = few.take_logs();
  ASSERT_EQ(logs.size(), 2u);
  EXPECT_EQ(logs[1].en, "4 sampled cells have no value of z and were left out (records 2, 4, 7, 10).");
}

}  // namespace
}  // namespace morvex::gcf
