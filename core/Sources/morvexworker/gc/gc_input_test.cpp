/*
 * Feeds small in-memory tables and parameter strings to read_run_input and checks what it refuses,
 * in which order, and what it passes on. Each test starts from the columns of base_columns, edits
 * a few cells or names, and calls read, which moves the columns into a LoadedTable and stores the
 * checked input in a GcRun. The error table pins messages in both languages; the other tests pin
 * row mapping, defaults, warnings and the choice of the coordinate pair.
 */
#include "gc/gc_input.h"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <memory>
#include <string>
#include <vector>

#include "core/column.h"
#include "core/context.h"
#include "core/error_testing.h"
#include "core/inputs.h"
#include "core/loaded_table.h"
#include "core/params.h"

namespace morvex::gc {
namespace {

constexpr double kInf = std::numeric_limits<double>::infinity();

// n rows on a small lon/lat grid with a varying "a", an integer "b" and a constant "c".
std::vector<Column> base_columns(int n) {
  // The grid is seven points wide, so row 8 lies at (110.1, 30.1). The step of 0.1 degrees keeps
  // the points distinct.
  std::vector<double> x, y, a, c;
  std::vector<int32_t> b;
  std::vector<std::optional<std::string>> t;
  for (int i = 0; i < n; ++i) {
    x.push_back(110 + (i % 7) * 0.1);
    y.push_back(30 + (i / 7) * 0.1);
    a.push_back(std::sin(i) * 10);
    b.push_back((i * 13) % 11);
    c.push_back(4.0);
    t.push_back("t");
  }
  // Tests also reach these columns by position: 0 is .x, 1 is .y, 2 is a, 3 is b, 4 is c and 5 is
  // s. Inserting or reordering one would aim their edits at another column.
  return {make_numeric_column(".x", x), make_numeric_column(".y", y),
          make_numeric_column("a", a),  make_integer_column("b", b),
          make_numeric_column("c", c),  make_string_column("s", t)};
}

// Keeps the table next to the input, since RunInput holds a raw table pointer and does not own
// what it points to.
struct GcRun {
  std::unique_ptr<io::LoadedTable> table;
  Context ctx{1, 0, {}};
  RunInput input;
};

// The Inputs object ends with this call while the table stays in run. The columns are taken by
// value because the table takes them over.
void read(GcRun& run, std::vector<Column> cols, const char* params) {
  run.table = std::make_unique<io::LoadedTable>("pts", std::move(cols));
  const Inputs inputs(&run.table->view(), 1);
  run.input = read_run_input(Params::parse(params), inputs, run.ctx);
}

// The reference points into the vector, so it must not be used after the vector grows.
Column& col(std::vector<Column>& cols, const char* name) {
  for (Column& c : cols) {
    if (c.name == name) return c;
  }
  throw std::logic_error("no column");
}

// Some cases break two rules at once to fix which check answers first: a repeated variable wins
// over a k that is not a number.
TEST(GcInput, ErrorsInTheirOrder) {
  struct Case {
    const char* what;
    const char* params;
    // A plain function pointer, so an edit cannot capture local variables; null leaves the base
    // table as it is.
    void (*edit)(std::vector<Column>&);
    int code;
    std::string en, zh;
  };
  // The k of 4294967297 is 2^32 + 1 and would turn into an acceptable 1 if it were cut to 32 bits
  // before the range check.
  const Case cases[] = {
      {"unknown key", R"({"vars":["a"],"arith":1})", nullptr, 1, "", ""},
      {"no vars", R"({"vars":[]})", nullptr, 1, "Select at least one variable.",
       "请至少选择一个变量。"},
      {"twice before k", R"({"vars":["a","b","a"],"k":"x"})", nullptr, 1,
       "Variable 'a' is selected twice.", "变量“a”被选择了两次。"},
      {"no coordinates", R"({"vars":["a"]})",
       [](std::vector<Column>& c) { col(c, ".y").name = "yy"; }, 2,
       "No point coordinates: the layer needs a point geometry (or columns lon and lat in "
       "WGS-84 degrees).",
       "缺少点坐标：图层需要点几何（或 WGS-84 经纬度列 lon 和 lat）。"},
      {"var is a coordinate", R"({"vars":["a","lon"]})",
       [](std::vector<Column>& c) {
         // Both names change so that lon and lat form a full pair; the selected "lon" then
         // collides with a coordinate.
         col(c, ".y").name = "lat";
         col(c, ".x").name = "lon";
       },
       1, "The variables must be different from the coordinates (lon, lat).",
       "变量不能是坐标列（lon、lat）。"},
      {"text variable", R"({"vars":["s"]})", nullptr, 2, "Field 's' is not numeric.",
       "字段“s”不是数值型。"},
      {"missing field", R"({"vars":["zz"]})", nullptr, 2, "Field 'zz' not found in 'pts'.",
       "在“pts”中找不到字段“zz”。"},
      {"one complete row", R"({"vars":["a"]})",
       [](std::vector<Column>& c) {
         // Blanks "a" from the second row on, which leaves 1 complete row of 40.
         for (size_t i = 1; i < c[2].values.size(); ++i) c[2].values[i] = std::nan("");
       },
       2, "At least 2 complete rows are needed; found 1.", "至少需要 2 行完整记录，当前只有 1 行。"},
      {"k = n", R"({"vars":["a"],"k":40})", nullptr, 1,
       "k must be at least 1 and smaller than the number of complete rows (40).",
       "k 必须至少为 1，且小于完整记录的行数（40）。"},
      {"k wraps", R"({"vars":["a"],"k":4294967297})", nullptr, 1,
       "k must be at least 1 and smaller than the number of complete rows (40).",
       "k 必须至少为 1，且小于完整记录的行数（40）。"},
      {"k = 0", R"({"vars":["a"],"k":0})", nullptr, 1,
       "k must be at least 1 and smaller than the number of complete rows (40).",
       "k 必须至少为 1，且小于完整记录的行数（40）。"},
      {"calculator k 1", R"({"vars":["a"],"k":1,"variant":"calculator"})", nullptr, 1,
       "This computation needs k >= 2.", "这种计算方式要求 k >= 2。"},
      {"longitude above 360", R"({"vars":["a"]})",
       [](std::vector<Column>& c) {
         // Table index 3 must be reported as row 4. With index 1 incomplete, counting complete
         // rows would give 3 instead, so this separates the two numberings.
         c[0].values[3] = 360.0000001;
         c[2].values[1] = std::nan("");
       },
       2, "Coordinates must be WGS-84 longitude/latitude in degrees (row 4).",
       "坐标必须是 WGS-84 经纬度（度）（第 4 行）。"},
      {"infinite latitude", R"({"vars":["a"]})",
       [](std::vector<Column>& c) { c[1].values[5] = -kInf; }, 2,
       "Coordinates must be WGS-84 longitude/latitude in degrees (row 6).",
       "坐标必须是 WGS-84 经纬度（度）（第 6 行）。"},
      {"infinite value", R"({"vars":["b","a"]})",
       [](std::vector<Column>& c) { c[2].values[7] = kInf; }, 2,
       "Variable 'a' has an infinite value (row 8).", "变量“a”含无穷值（第 8 行）。"},
      {"overflowing sd", R"({"vars":["a"]})",
       [](std::vector<Column>& c) {
         // Both values are finite and pass the check for infinities, but their squared deviations
         // exceed the range of a double.
         c[2].values[0] = 1e308;
         c[2].values[1] = -1e308;
       },
       2,
       "Variable 'a' has values too large to standardise (its standard deviation overflows); "
       "rescale it, e.g. divide by a power of ten.",
       "变量“a”的数值过大，无法标准化（标准差溢出）；请先缩放，例如除以 10 的幂。"},
      {"constant", R"({"vars":["a","c"]})", nullptr, 2,
       "Variable 'c' is constant; its geocomplexity is undefined.",
       "变量“c”为常数，地理复杂性无定义。"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    std::vector<Column> cols = base_columns(40);
    if (c.edit != nullptr) c.edit(cols);
    GcRun run;
    // With an empty text, just the throwing of an Error is checked; code and texts are not
    // compared.
    if (c.en.empty()) {
      EXPECT_THROW(read(run, std::move(cols), c.params), Error);
    } else {
      EXPECT_TRUE(morvex::testing::raises([&] { read(run, std::move(cols), c.params); }, c.code,
                                          c.en, c.zh));
    }
  }
}

TEST(GcInput, CompleteRowsDefaultsAndWarnings) {
  std::vector<Column> cols = base_columns(31);
  // Rows 2 and 9 drop out, so the kept rows run 0, 1, 3, 4, 5, 6, 7, 8, 10 and so on: position 2
  // holds table row 3 and position 8 holds table row 10.
  cols[3].codes[2] = MORVEX_NA_INTEGER;  // integer NA drops the row
  cols[2].values[9] = std::nan("");
  cols[0].values[0] = 360;               // the bounds themselves pass
  cols[1].values[0] = -90;
  GcRun run;
  // A null layer and the key "_ui" must both be accepted, unlike the unknown key "arith" above.
  read(run, std::move(cols), R"({"vars":["b","a"],"layer":null,"_ui":1})");
  EXPECT_EQ(run.input.k, 6);
  EXPECT_FALSE(run.input.older);
  EXPECT_EQ(run.input.n_dropped, 2);
  ASSERT_EQ(run.input.rows.size(), 29u);
  EXPECT_EQ(run.input.rows[2], 3);
  EXPECT_EQ(run.input.rows[8], 10);
  EXPECT_EQ(run.input.x[0], 360);
  ASSERT_EQ(run.input.values.size(), 2u);
  // The values follow the order of vars, so index 0 is "b"; its complete row 2 is table row 3,
  // where 39 % 11 = 6.
  EXPECT_EQ(run.input.values[0][2], static_cast<double>((3 * 13) % 11));
  const std::vector<LogEntry> logs = run.ctx.take_logs();
  ASSERT_EQ(logs.size(), 2u);
  EXPECT_EQ(logs[0].en, "2 rows with missing values dropped.");
  EXPECT_EQ(logs[0].zh, "已剔除 2 行含缺失值的记录。");
  EXPECT_EQ(logs[1].en, "Only 29 complete rows; a meaningful geocomplexity needs at least 30.");
  EXPECT_EQ(logs[1].zh, "完整记录只有 29 行；至少需要 30 行，结果才有意义。");

  // Exactly 30 complete rows is the first count without the small-sample warning, and k = 1 is
  // allowed for the package variant.
  GcRun thirty;
  read(thirty, base_columns(30), R"({"vars":["a"],"k":1,"variant":"package","layer":"pts"})");
  EXPECT_EQ(thirty.input.k, 1);
  EXPECT_TRUE(thirty.ctx.take_logs().empty());
}

// With .x but no .y, the coordinates come from lon and lat, and .x becomes an ordinary variable
// that may be selected. Since lon is a copy of it, the variable's values must equal the x read
// from lon.
TEST(GcInput, LonLatWhenThePointPairIsIncomplete) {
  std::vector<Column> cols = base_columns(40);
  col(cols, ".y").name = "lat";
  cols.push_back(make_numeric_column("lon", cols[0].values));
  GcRun run;
  read(run, std::move(cols), R"({"vars":["a",".x"],"variant":"calculator"})");
  EXPECT_TRUE(run.input.older);
  EXPECT_EQ(run.input.values[1], run.input.x);
}

}  // namespace
}  // namespace morvex::gc
