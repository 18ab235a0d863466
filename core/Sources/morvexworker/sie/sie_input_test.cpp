// The "sie" parameters, columns, coordinate checks and folds, through the
// method table where the texts matter.
#include <gtest/gtest.h>

#include <cstring>
#include <limits>
#include <string>
#include <vector>

#include "core/error_testing.h"
#include "core/run_method.h"
#include "sie/sie_test_tables.h"
#include "stats/na.h"

namespace morvex::methods::sie {
namespace {

using namespace testing;
using morvex::testing::raises;

// Checks how a "sie" request is read, at two levels. Error texts and codes go through run_method
// as a user would meet them, with small_columns supplying the table and run_through_table
// returning the status and both messages. The coordinate checks, the fold reading and the warning
// about infinite values call their functions directly, where single values, fold rows and log
// entries can be compared. Throughout, code 1 stands for a parameter error, 2 for an input error
// and 0 for success.
constexpr double kInf = std::numeric_limits<double>::infinity();

// A small table of distinct values: y, x, c, two models, a text, a fold field
// without values and a height with +Inf and a model with -Inf.
std::vector<Column> small_columns(size_t n) {
  // The column empty holds a missing value in each row; it becomes nofold, the fold field without
  // values.
  std::vector<double> y(n), x(n), c(n), a(n), b(n), empty(n, r::na_real());
  std::vector<std::optional<std::string>> s(n);
  for (size_t i = 0; i < n; ++i) {
    const double t = static_cast<double>(i);
    x[i] = std::fmod(t * 7.31, 97.0);
    c[i] = std::fmod(t * 3.17, 89.0);
    y[i] = x[i] + 0.5 * c[i] + std::sin(t);
    // a must differ in each row: one case below uses it as the fold field and expects 2000 folds
    // of one row.
    a[i] = x[i] + 0.001 * t;
    b[i] = 0.5 * c[i] + std::cos(t * 1.3);
    s[i] = i % 2 == 0 ? "p" : "q";
  }
  // Copies, so that y and b stay finite for the tests that need a plain table. The fixed indices 3
  // and 5 below require n to be at least 6.
  std::vector<double> height = y, m2 = b;
  height[3] = kInf;
  m2[5] = -kInf;
  std::vector<Column> cols;
  cols.push_back(make_numeric_column("y", y));
  cols.push_back(make_numeric_column("x", x));
  cols.push_back(make_numeric_column("c", c));
  cols.push_back(make_numeric_column("a", a));
  cols.push_back(make_numeric_column("b", b));
  cols.push_back(make_string_column("s", s));
  cols.push_back(make_numeric_column("nofold", empty));
  cols.push_back(make_numeric_column("height", height));
  cols.push_back(make_numeric_column("m2", m2));
  return cols;
}

struct Status {
  int32_t code;
  std::string en, zh;
};

// Runs a request given as JSON text on a single table. A null message becomes an empty string, so
// the comparisons need no null check.
Status run_through_table(const std::string& params, const io::LoadedTable& table) {
  const morvex_table view = table.view();
  morvex_result* r = run_method("sie", params.c_str(), &view, 1, nullptr, nullptr, nullptr);
  // The messages belong to the result, so they are copied into strings before it is freed.
  Status s{r->status, r->message_en != nullptr ? r->message_en : "",
           r->message_zh != nullptr ? r->message_zh : ""};
  morvex_free_result(r);
  return s;
}

// Each case adds its own parameters to the same valid y and coordinates, so the outcome depends on
// the added part. The limits are tried on both sides: nbins 1 and 1001 fail, 2 and 1000 pass.
TEST(SieInput, ParameterAndColumnErrors) {
  // The row count matters: the message about one fold per observation quotes 2000.
  const auto t = table_of(small_columns(2000), "small");
  const std::string base = R"("y":"y","coord_x":"x","coord_y":"c")";
  const std::string scales_en = "`scales` must contain grid sizes of at least 2.";
  const std::string scales_zh = "`scales` 中的格网尺度都必须至少为 2。";
  const std::string tau_en = "Parameter 'tau' must be a positive number.";
  const std::string tau_zh = "参数“tau”必须是正数。";
  const struct {
    std::string params;
    int32_t code;
    std::string en, zh;
  } cases[] = {
      {R"("pred":["a"],"scales":[])", 1, scales_en, scales_zh},
      {R"("pred":["a"],"scales":[1])", 1, "Parameter 'scales' must be between 2 and 1000 (got 1).",
       "参数 'scales' 必须在 2 与 1000 之间（实际为 1）。"},
      {R"("pred":["a"],"scales":[4,1001])", 1,
       "Parameter 'scales' must be between 2 and 1000 (got 1001).",
       "参数 'scales' 必须在 2 与 1000 之间（实际为 1001）。"},
      {R"("pred":["a"],"scales":[8,4,8])", 0, "", ""},
      {R"("pred":["a"],"nbins":1)", 1, "Parameter 'nbins' must be between 2 and 1000 (got 1).",
       "参数 'nbins' 必须在 2 与 1000 之间（实际为 1）。"},
      {R"("pred":["a"],"nbins":1001)", 1,
       "Parameter 'nbins' must be between 2 and 1000 (got 1001).",
       "参数 'nbins' 必须在 2 与 1000 之间（实际为 1001）。"},
      // Far beyond 32 bits: checked before it is narrowed.
      {R"("pred":["a"],"nbins":4294967298)", 1,
       "Parameter 'nbins' must be between 2 and 1000 (got 4294967298).",
       "参数 'nbins' 必须在 2 与 1000 之间（实际为 4294967298）。"},
      {R"("pred":["a"],"nbins":2)", 0, "", ""},
      {R"("pred":["a"],"nbins":1000,"scales":[4])", 0, "", ""},
      {R"("pred":["a"],"tau":0)", 1, tau_en, tau_zh},
      {R"("pred":["a"],"tau":-1)", 1, tau_en, tau_zh},
      {R"("pred":["a"],"tau":1e999)", 1, tau_en, tau_zh},
      {R"("pred":["a"],"tau":1e-310)", 0, "", ""},
      {R"("pred":[])", 1, "Choose at least one prediction field.", "请至少选择一个预测字段。"},
      // The repeat is found before any prediction column is read: b is not missing here.
      {R"("pred":["a","zz","a"])", 1, "Prediction field 'a' is chosen twice.",
       "预测字段“a”被选了两次。"},
      {R"("pred":["a"],"foo":1)", 1, "Unknown parameter 'foo'.", "未知参数 'foo'。"},
      {R"("pred":["a"],"_x":1,"boundary":null,"map_units":"km")", 0, "", ""},
      {R"("pred":["a"],"fold":"s")", 2, "The fold field 's' must be numeric or categorical.",
       "折号字段“s”必须是数值型或类别型。"},
      {R"("pred":["a"],"fold":"nofold")", 2, "The fold field 'nofold' has no values.",
       "折号字段“nofold”没有取值。"},
      {R"("pred":["zz"])", 2, "Field 'zz' not found", ""},
      // A value per observation, as a name or code field gives, is no fold field.
      {R"("pred":["b"],"fold":"a")", 2,
       "The fold field 'a' gives every observation a fold of its own (2000 folds of one row). Choose a field "
       "that groups the observations into a few folds.",
       "折号字段“a”使每个观测自成一折（2000 折，每折一行）。请选择把观测分成少数几折的字段。"},
  };
  for (const auto& c : cases) {
    // For the first case this builds the three base keys followed by "pred":["a"] and an empty
    // "scales" list, wrapped in braces.
    const Status s = run_through_table("{" + base + "," + c.params + "}", *t);
    EXPECT_EQ(s.code, c.code) << c.params << ": " << s.en;
    // The English text is compared only over the length of the expected one. An expected "Field
    // 'zz' not found" thus allows more text after it, and an empty one, as in the cases that
    // succeed, matches any message.
    EXPECT_EQ(s.en.substr(0, c.en.size()), c.en) << c.params;
    // The Chinese text is compared in full, or not at all where the case leaves it empty.
    if (!c.zh.empty()) {
      EXPECT_EQ(s.zh, c.zh) << c.params;
    }
  }
}

TEST(SieInput, OneFieldAsBothCoordinatesIsRefused) {
  const auto t = table_of(small_columns(50), "small");
  // x varies and is a valid coordinate by itself, so the refusal can only come from its being used
  // twice.
  const Status s = run_through_table(R"({"y":"y","coord_x":"x","coord_y":"x","pred":["a"]})", *t);
  EXPECT_EQ(s.code, 1);
  EXPECT_EQ(s.en, "The field 'x' is chosen as both the X and the Y coordinate. Choose two different fields.");
  EXPECT_EQ(s.zh, "字段“x”同时被选为 X 坐标和 Y 坐标。请选择两个不同的字段。");
}

TEST(SieInput, CoordinateFieldChecks) {
  const double na = r::na_real();
  // Builds the English and the Chinese message for a given row, in that order.
  const auto inf = [](const char* row) {
    return std::pair<std::string, std::string>(
        std::string("The coordinate field 'cx' has an infinite value (row ") + row + ").",
        std::string("坐标字段“cx”有无穷大值（第 ") + row + " 行）。");
  };
  const std::string flat_en =
      "All values of the coordinate field 'cx' are equal: the points have no extent, so no grid "
      "can be laid over them (R: 'breaks' are not unique).";
  const std::string flat_zh =
      "坐标字段“cx”的值全部相同：点没有空间范围，无法铺设格网（R：'breaks' are not unique）。";
  // The cases fix the edges of the check. An infinite value is reported even where the rest are
  // equal, as in 2, 2, -Inf. All values missing passes, one value alone does not, and 0 with -0.0
  // counts as equal. The comparison is exact, so 1.0000001 beside 1 is extent enough.
  const struct {
    std::vector<double> values;
    int kind;  // 0 passes, 1 infinite (row), 2 no extent
    const char* row;
  } cases[] = {
      {{1, na, kInf}, 1, "3"},   {{-kInf, 5}, 1, "1"},   {{2, 2, -kInf}, 1, "3"},
      {{na, na}, 0, ""},         {{7}, 2, ""},           {{2, na, 2}, 2, ""},
      {{0, -0.0}, 2, ""},        {{1, 1, 1.0000001}, 0, ""}, {{}, 0, ""},
  };
  for (const auto& c : cases) {
    // Wrapped in a lambda so that the call happens inside the assertion, which can then catch what
    // it throws.
    const auto call = [&] { check_coordinate_field("cx", c.values); };
    if (c.kind == 0) {
      EXPECT_NO_THROW(call());
    } else if (c.kind == 1) {
      EXPECT_TRUE(raises(call, 2, inf(c.row).first, inf(c.row).second));
    } else {
      EXPECT_TRUE(raises(call, 2, flat_en, flat_zh));
    }
  }
}

// The leading dot decides: .x and .y are shown as coordinates from geometry, while a user's field
// called y keeps its name in both languages.
TEST(SieInput, TheGeometrysCoordinatesAreNamedAsTheFormListsThem) {
  const struct {
    const char* field;
    const char* en;
    const char* zh;
  } cases[] = {
      {".x", "X coordinate (from geometry)", "X 坐标（取自几何）"},
      {".y", "Y coordinate (from geometry)", "Y 坐标（取自几何）"},
      {"y", "y", "y"},
  };
  for (const auto& c : cases) {
    // One column for each of the two errors, since the label is put into both messages. In the
    // second, the infinite value at index 1 is reported as row 2.
    const std::vector<double> flat{3, 3};
    const std::vector<double> infinite{1, kInf};
    EXPECT_TRUE(raises([&] { check_coordinate_field(c.field, flat); }, 2,
                       std::string("All values of the coordinate field '") + c.en +
                           "' are equal: the points have no extent, so no grid can be laid over them (R: "
                           "'breaks' are not unique).",
                       std::string("坐标字段“") + c.zh +
                           "”的值全部相同：点没有空间范围，无法铺设格网（R：'breaks' are not unique）。"))
        << c.field;
    EXPECT_TRUE(raises([&] { check_coordinate_field(c.field, infinite); }, 2,
                       std::string("The coordinate field '") + c.en + "' has an infinite value (row 2).",
                       std::string("坐标字段“") + c.zh + "”有无穷大值（第 2 行）。"))
        << c.field;
  }
}

// The observation has a plus infinity and the second model a minus infinity; both must be named in
// one warning, the observation first. The finite model a must not be named.
TEST(SieInput, InfiniteValuesWarnOnce) {
  const auto t = table_of(small_columns(300), "small");
  Context ctx(1, 0, nullptr);
  // The view and the inputs stay in scope to the end of the test because in.table points to the
  // table behind them.
  const morvex_table view = t->view();
  const Inputs inputs(&view, 1);
  const RunInput in = read_run_input(
      Params::parse(R"({"y":"height","pred":["a","m2"],"coord_x":"x","coord_y":"c"})"), inputs,
      ctx);
  const auto logs = ctx.take_logs();
  // ASSERT and not EXPECT: with no entry, reading logs[0] below would be out of range.
  ASSERT_EQ(logs.size(), 1u);
  EXPECT_EQ(logs[0].level, 1);
  EXPECT_EQ(logs[0].en,
            "Infinite values in 'height', 'm2': the bins then carry little information and E is "
            "not meaningful.");
  EXPECT_EQ(logs[0].zh, "字段 'height', 'm2' 中有无穷大值：分箱几乎不含信息，E 没有意义。");
  // The request leaves out nbins, scales, tau and fold, so the lines from here on check the
  // defaults.
  EXPECT_EQ(in.settings.nbins, 20);
  EXPECT_EQ(in.settings.scales, (std::vector<int32_t>{4, 6, 8, 10}));
  EXPECT_EQ(in.settings.tau, 1.0);
  EXPECT_TRUE(in.data.folds.empty());
  EXPECT_EQ(in.unfolded, 0);
}

TEST(SieInput, FoldsByColumnType) {
  const double na = r::na_real();
  // The arrays handed to column_record live until read_folds has returned. The folds hold their
  // own strings and row numbers, so they can outlast both.
  const auto folds_of = [](const Column& c, int64_t& unfolded) {
    TextPointerArrays arrays;
    const morvex_column record = column_record(c, arrays);
    return read_folds(record, unfolded);
  };
  const auto expect_folds = [](const std::vector<Fold>& got,
                               const std::vector<std::pair<std::string, std::vector<int64_t>>>& want) {
    // Stops this lambda before the loop can index past the shorter list; the test itself goes on
    // to the next column.
    ASSERT_EQ(got.size(), want.size());
    for (size_t k = 0; k < got.size(); ++k) {
      EXPECT_EQ(got[k].label, want[k].first);
      EXPECT_EQ(got[k].rows, want[k].second);
    }
  };
  int64_t unfolded = 0;
  // The distinct values are 1.5 and 2: row 1 goes to the first fold, rows 0 and 3 to the second,
  // and row 2 is counted as unfolded.
  expect_folds(folds_of(make_numeric_column("f", {2, 1.5, na, 2}), unfolded),
               {{"1.5", {1}}, {"2", {0, 3}}});
  EXPECT_EQ(unfolded, 1);
  // read_folds adds to the count, so it is set back to zero before each call.
  unfolded = 0;
  // Both zeros fall into one fold labelled 0, and an ordinary NaN counts as missing just as the NA
  // value does.
  expect_folds(folds_of(make_numeric_column("f", {0.0, -0.0, 1e5, std::nan("")}), unfolded),
               {{"0", {0, 1}}, {"1e+05", {2}}});
  EXPECT_EQ(unfolded, 1);
  unfolded = 0;
  expect_folds(folds_of(make_integer_column("f", {-3, 5, -3, r::kNaInteger, -12}), unfolded),
               {{"-12", {4}}, {"-3", {0, 2}}, {"5", {1}}});
  EXPECT_EQ(unfolded, 1);
  unfolded = 0;
  expect_folds(folds_of(make_logical_column("f", {1, 0, r::kNaInteger, 1}), unfolded),
               {{"FALSE", {1}}, {"TRUE", {0, 3}}});
  unfolded = 0;
  // Codes 3, 1, 3 pick east, north, east. North comes first because its code is lower, though east
  // would lead alphabetically, and south, which no row uses, has no fold.
  expect_folds(folds_of(make_categorical_column("f", {3, 1, 3}, {"north", "south", "east"}),
                        unfolded),
               {{"north", {1}}, {"east", {0, 2}}});
  EXPECT_EQ(unfolded, 0);
}

}  // namespace
}  // namespace morvex::methods::sie
