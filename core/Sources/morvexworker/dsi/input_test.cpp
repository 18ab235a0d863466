/*
 * Checks the parameter and data reading on a small table whose values follow from the row number,
 * so expected results can be worked out by hand. Most data tests go through prepare, which runs
 * both readers and keeps the log, while tests of parameters alone call read_dsi_settings directly.
 * Error cases pin the code and both language texts, and some also pin which check comes first. The
 * remaining tests cover range limits, defaults, dropped rows, residuals and the effective k.
 */
#include "dsi/input.h"

#include <gtest/gtest.h>

#include <cmath>
#include <functional>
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
#include "stats/na.h"

namespace morvex::methods::dsi {
namespace {

using D = std::vector<double>;
constexpr double kInf = std::numeric_limits<double>::infinity();

// n rows: lon 5 + i/100, lat 50 + i/200, z = i, residual e = i % 5 - 2,
// prediction p = z - e, a = i % 3, a string field s and a logical field b.
std::vector<Column> columns(int n) {
  D lon, lat, z, e, p, a;
  std::vector<std::optional<std::string>> s;
  std::vector<int32_t> b;
  for (int i = 0; i < n; ++i) {
    lon.push_back(5 + i / 100.0);
    lat.push_back(50 + i / 200.0);
    z.push_back(i);
    e.push_back(i % 5 - 2);
    // z minus this gives back e exactly, as all values are small integers; the residual tests can
    // therefore compare without a tolerance.
    p.push_back(i - (i % 5 - 2));
    a.push_back(i % 3);
    s.push_back("t");
    b.push_back(i % 2);
  }
  std::vector<Column> cols;
  // The tests edit cells by position, so this order matters: lon 0, lat 1, z 2, e 3, pred_m 4, a
  // 5, s 6, b 7.
  cols.push_back(make_numeric_column("lon", lon));
  cols.push_back(make_numeric_column("lat", lat));
  cols.push_back(make_numeric_column("z", z));
  cols.push_back(make_numeric_column("e", e));
  cols.push_back(make_numeric_column("pred_m", p));
  cols.push_back(make_numeric_column("a", a));
  cols.push_back(make_string_column("s", s));
  cols.push_back(make_logical_column("b", b));
  return cols;
}

struct Prepared {
  DsiSettings settings;
  DsiData data;
  std::vector<LogEntry> logs;
};

// Takes the columns by value and moves them into the table, so a caller has to build a new set for
// each run. Errors from either reader pass through to the caller, and bad parameters are met
// before any data are read.
Prepared prepare(const std::string& params, std::vector<Column> cols) {
  io::LoadedTable table("data", std::move(cols));
  const morvex_table view = table.view();
  const Inputs inputs(&view, 1);
  Context ctx(1, 0, nullptr);
  Prepared p;
  p.settings = read_dsi_settings(Params::parse(params));
  p.data = read_dsi_data(p.settings, inputs, ctx);
  p.logs = ctx.take_logs();
  return p;
}

// extra is placed behind the last entry, so it must be empty or begin with a comma.
std::string with(const std::string& extra) {
  return R"({"lon":"lon","lat":"lat","y":"z","models":["e"])" + extra + "}";
}

const std::string kKappaEn = "The distance of the local windows must be above 0 km.";
const std::string kKappaZh = "局部窗口的距离必须大于 0 km。";
const std::string kDegreesEn =
    "Location values outside valid degree ranges — are these projected coordinates? This tool "
    "expects WGS84 degrees.";
const std::string kDegreesZh =
    "位置值超出经纬度的有效范围——是否为投影坐标？本工具需要 WGS84 经纬度（度）。";

TEST(DsiInput, ParameterAndDataErrorsWithBothTexts) {
  // edit changes the columns before the run. The code is 1 for a bad parameter and 2 for bad data.
  struct Case {
    const char* what;
    std::string params;
    std::function<void(std::vector<Column>&)> edit;
    int32_t code;
    std::string en;
    std::string zh;
  };
  const auto none = [](std::vector<Column>&) {};
  // Each case but one breaks a single rule. The case with a bad distance and a bad n_strata breaks
  // two and expects the distance error, which fixes the order of those checks. The non-numeric
  // case expects s and b in one message, so the reader must not stop at the first bad field.
  const std::vector<Case> cases = {
      {"unknown key", with(R"(,"K":3)"), none, 1, "Unknown parameter 'K'.", "未知参数 'K'。"},
      {"kappa zero", with(R"(,"local_kappa_km":0)"), none, 1, kKappaEn, kKappaZh},
      {"kappa negative", with(R"(,"local_kappa_km":-5)"), none, 1, kKappaEn, kKappaZh},
      {"kappa before n_strata", with(R"(,"local_kappa_km":-5,"n_strata":0)"), none, 1, kKappaEn,
       kKappaZh},
      {"no models", R"({"lon":"lon","lat":"lat","y":"z","models":[]})", none, 1,
       "Select at least one model residual column.", "请至少选择一个模型残差字段。"},
      {"lon equals y", R"({"lon":"z","lat":"lat","y":"z","models":["e"]})", none, 1,
       "Longitude, latitude and the dependent variable must be three different columns.",
       "经度、纬度和因变量必须是三个不同的字段。"},
      {"model equals lat", R"({"lon":"lon","lat":"lat","y":"z","models":["e","lat"]})", none, 1,
       "The error columns must be different from location and dependent variable.",
       "误差字段必须与位置字段和因变量不同。"},
      {"non-numeric listed together",
       R"({"lon":"lon","lat":"lat","y":"z","models":["e","s"],"predictors":["b"]})", none, 2,
       "Selected columns not numeric: s, b", "所选字段不是数值型：s, b"},
      {"29 complete rows", with(""), [](std::vector<Column>& c) { c[3].values[0] = r::na_real(); },
       2, "Only 29 complete rows — at least 30 are needed for a meaningful DSI.",
       "只有 29 行完整数据——计算有意义的 DSI 至少需要 30 行。"},
      {"longitude 360.5", with(""), [](std::vector<Column>& c) { c[0].values[4] = 360.5; }, 2,
       kDegreesEn, kDegreesZh},
      {"latitude -90.2", with(""), [](std::vector<Column>& c) { c[1].values[4] = -90.2; }, 2,
       kDegreesEn, kDegreesZh},
      {"infinite longitude", with(""), [](std::vector<Column>& c) { c[0].values[4] = kInf; }, 2,
       kDegreesEn, kDegreesZh},
      {"infinite response", with(""), [](std::vector<Column>& c) { c[2].values[7] = -kInf; }, 2,
       "Field 'z' contains infinite values.", "字段“z”含有无穷值。"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    // Thirty rows less the one with a missing cell give 29, just below the minimum. The other
    // cases use 40 rows, so the row count cannot hide the error they are after.
    std::vector<Column> cols = columns(c.what == std::string("29 complete rows") ? 30 : 40);
    c.edit(cols);
    EXPECT_TRUE(testing::raises([&] { prepare(c.params, std::move(cols)); }, c.code, c.en, c.zh));
  }
}

TEST(DsiInput, IntegerRangesAndKappa) {
  // The values lie one step outside each limit, except the last: 4294967306 is 2 to the power 32
  // plus 10 and would turn into a valid 10 if it were narrowed before the check.
  for (const char* bad : {R"(,"local_n":9)", R"(,"local_n":100001)", R"(,"n_strata":0)",
                          R"(,"n_strata":1000001)", R"(,"seed":-2147483648)",
                          R"(,"local_n":4294967306)"}) {
    SCOPED_TRACE(bad);
    try {
      read_dsi_settings(Params::parse(with(bad)));
      // Reached when nothing was thrown; it records the failure and lets the loop go on to the
      // next value.
      ADD_FAILURE() << "accepted";
    } catch (const Error& e) {
      EXPECT_EQ(e.code(), 1);
    }
  }
  // Both ends of the range belong to it.
  EXPECT_EQ(read_dsi_settings(Params::parse(with(R"(,"local_n":10)"))).local_n, 10);
  EXPECT_EQ(read_dsi_settings(Params::parse(with(R"(,"local_n":100000)"))).local_n, 100000);
  // A null counts as not given, so the field keeps 0, whereas an explicit 0 is refused in the
  // error cases above.
  EXPECT_EQ(read_dsi_settings(Params::parse(with(R"(,"local_kappa_km":null)"))).local_kappa_km, 0);
  EXPECT_EQ(read_dsi_settings(Params::parse(with(R"(,"local_kappa_km":2.5)"))).local_kappa_km,
            2.5);
  // A number too large for a double reads as infinite.
  EXPECT_TRUE(testing::raises(
      [&] { read_dsi_settings(Params::parse(with(R"(,"local_kappa_km":1e999)"))); }, 1, kKappaEn,
      kKappaZh));
}

TEST(DsiInput, DefaultsAndChoices) {
  // The key _geographic is not in the reader's own list, yet it must pass the check for unknown
  // keys and leave the defaults alone.
  const DsiSettings s = read_dsi_settings(Params::parse(with(R"(,"_geographic":"data")")));
  EXPECT_EQ(s.k_requested, 8);
  EXPECT_EQ(s.distance, Distance::GreatCircleSpdep);
  EXPECT_EQ(s.distance_text, "greatcircle_spdep");
  EXPECT_EQ(s.n_strata, 12);
  EXPECT_EQ(s.seed, 42);
  EXPECT_EQ(s.local_n, 50);
  EXPECT_FALSE(s.predictions);
  EXPECT_EQ(read_dsi_settings(Params::parse(with(R"(,"distance":"albers3577")"))).distance,
            Distance::Albers3577);
  EXPECT_EQ(read_dsi_settings(Params::parse(with(R"(,"distance":"greatcircle")"))).distance,
            Distance::GreatCircle);
  // An unlisted distance must be refused, not replaced by the default.
  EXPECT_THROW(read_dsi_settings(Params::parse(with(R"(,"distance":"euclid")"))), Error);
}

TEST(DsiInput, PredictorsDroppedSilently) {
  // lon, z and e are taken by other roles and the second a is a repeat, which leaves a and b. b is
  // a logical column, but its type is not looked at until the data are read. The repeated model e
  // is kept, unlike a repeated predictor.
  const DsiSettings s = read_dsi_settings(Params::parse(
      R"({"lon":"lon","lat":"lat","y":"z","models":["e","e"],"predictors":["lon","a","z","e","a","b"]})"));
  EXPECT_EQ(s.predictors, (std::vector<std::string>{"a", "b"}));
  EXPECT_EQ(s.models, (std::vector<std::string>{"e", "e"}));
  const DsiSettings only = read_dsi_settings(Params::parse(with(R"(,"predictors":["lat","e"])")));
  // Losing every predictor is no error; the list is just empty.
  EXPECT_TRUE(only.predictors.empty());
}

TEST(DsiInput, CompleteRowsResidualsAndNotes) {
  std::vector<Column> cols = columns(40);
  cols[0].values[0] = 359.5;  // accepted: the longitude bound is 360
  // Rows 3, 10 and 20 each lose a cell in a different field and in a different form: R's missing
  // value here, a plain NaN next, and the lowest int32 in an integer column last.
  cols[5].values[3] = r::na_real();
  cols[4].values[10] = std::nan("");
  // An integer response with a missing cell drops that row too.
  std::vector<int32_t> zi;
  for (int i = 0; i < 40; ++i) zi.push_back(i == 20 ? std::numeric_limits<int32_t>::min() : i);
  cols[2] = make_integer_column("z", zi);
  const Prepared p = prepare(
      R"({"lon":"lon","lat":"lat","y":"z","models":["pred_m"],"model_input":"predictions",)"
      R"("predictors":["a"],"k":100})",
      std::move(cols));
  // 40 rows less three. Row 3 is gone, so position 3 holds table row 4, and the response there is
  // 4 as well.
  ASSERT_EQ(p.data.n(), 37);
  EXPECT_EQ(p.data.dropped(), 3);
  EXPECT_EQ(p.data.rows[2], 2);
  EXPECT_EQ(p.data.rows[3], 4);
  EXPECT_EQ(p.data.fields, (std::vector<std::string>{"lon", "lat", "z", "pred_m", "a"}));
  ASSERT_EQ(p.data.columns.size(), 5u);
  EXPECT_EQ(p.data.columns[2][3], 4);
  for (size_t i = 0; i < p.data.rows.size(); ++i) {
    const int64_t row = p.data.rows[i];
    // Looks up the table row through rows, since positions and row numbers part after the first
    // dropped row.
    EXPECT_EQ(p.data.residuals[0][i], static_cast<double>(row % 5 - 2));
  }
  // The label is the column name without its pred_ prefix.
  EXPECT_EQ(p.data.labels, (std::vector<std::string>{"m"}));
  // The requested 100 is cut to 37 - 1, so the limit follows the complete rows and not the 40 in
  // the table.
  EXPECT_EQ(p.data.k, 36);
  // Exactly two entries, the dropped rows before k, which also shows that pred_m raised no warning
  // about its kind.
  ASSERT_EQ(p.logs.size(), 2u);
  EXPECT_EQ(p.logs[0].en, "Dropped 3 rows with missing values in the selected fields.");
  EXPECT_EQ(p.logs[0].zh, "已删除所选字段中含缺失值的 3 行。");
  EXPECT_EQ(p.logs[1].en, "k set to 36 (between 2 and the number of points − 1).");
  EXPECT_EQ(p.logs[1].zh, "k 已设为 36（介于 2 与点数 − 1 之间）。");
}

TEST(DsiInput, EffectiveK) {
  struct Case {
    // Kept as text because it is pasted into the JSON; this way the very large negative value
    // reaches the parser as written.
    const char* k;
    int32_t effective;
    bool note;
  };
  for (const Case& c : {Case{"1", 2, true}, Case{"100", 39, true}, Case{"8", 8, false},
                        Case{"-9223372036854775807", 2, true}, Case{"39", 39, false}}) {
    SCOPED_TRACE(c.k);
    const Prepared p = prepare(with(std::string(R"(,"k":)") + c.k), columns(40));
    EXPECT_EQ(p.data.k, c.effective);
    // The table is complete and e has a mean of 0, as errors should, so a changed k is the one
    // thing that can be logged.
    EXPECT_EQ(p.logs.size(), c.note ? 1u : 0u);
    EXPECT_EQ(p.data.dropped(), 0);
  }
}

TEST(DsiInput, ExactPredictionGivesZeroResiduals) {
  // Thirty rows is the smallest number accepted, so this run also covers that limit.
  std::vector<Column> cols = columns(30);
  cols[4] = make_numeric_column("pred_m", cols[2].values);
  const Prepared p = prepare(
      R"({"lon":"lon","lat":"lat","y":"z","models":["pred_m","e"],"model_input":"predictions"})",
      std::move(cols));
  // The prediction is a copy of the response, so each difference is exactly 0 and the column is
  // still accepted.
  for (double r : p.data.residuals[0]) EXPECT_EQ(r, 0.0);
  // A name without the prefix, such as e, is used as the label unchanged.
  EXPECT_EQ(p.data.labels, (std::vector<std::string>{"m", "e"}));
}

}  // namespace
}  // namespace morvex::methods::dsi
