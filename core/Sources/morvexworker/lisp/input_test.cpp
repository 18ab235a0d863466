/*
 * Exercises the preparation of a run's input from JSON parameters and small in-memory tables.
 * columns builds a valid table, a test changes a few cells or parameters, and prepare runs the
 * real code and returns its result with the log entries. The tests cover the code and both
 * language texts of failures, which failure wins when two apply, the settings read from
 * parameters, and how kept rows map back to table rows.
 */
#include "lisp/input.h"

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

namespace morvex::methods::lisp {
namespace {

using D = std::vector<double>;
constexpr double kInf = std::numeric_limits<double>::infinity();

// n rows: lon 5 + i/100, lat 50 + i/200, z = i, a = i % 3, b = i * i, a
// second longitude "LON" and a text field s.
std::vector<Column> columns(int n) {
  D lon, lat, z, a, b, lon2;
  std::vector<std::optional<std::string>> s;
  // The generated coordinates stay well inside the degree limits: 100 rows end at longitude 5.99
  // and latitude 50.495. A degree failure in a case therefore comes from its own edit or not at
  // all.
  for (int i = 0; i < n; ++i) {
    lon.push_back(5 + i / 100.0);
    lat.push_back(50 + i / 200.0);
    z.push_back(i);
    a.push_back(i % 3);
    b.push_back(i * i);
    // A separate field whose name differs from "lon" only in case, used to show that the name
    // checks respect case.
    lon2.push_back(-5 - i / 100.0);
    s.push_back("t");
  }
  // Cases edit cells by position, so this order is part of the helper's contract: 0 lon, 1 lat, 2
  // z, 3 a, 4 b. Append new columns at the end.
  std::vector<Column> cols;
  cols.push_back(make_numeric_column("lon", lon));
  cols.push_back(make_numeric_column("lat", lat));
  cols.push_back(make_numeric_column("z", z));
  cols.push_back(make_numeric_column("a", a));
  cols.push_back(make_numeric_column("b", b));
  cols.push_back(make_numeric_column("LON", lon2));
  cols.push_back(make_string_column("s", s));
  return cols;
}

// Carries the log entries out as well, because the context they were written to ends with the
// prepare call.
struct Prepared {
  LispInput input;
  std::vector<LogEntry> logs;
};

// Runs one preparation. tables is how many of the two views are passed on: 1 offers only "data", 2
// adds "other", so that the layer parameter matters. The tables are local, so the returned
// input.data.table must not be followed; the compacted columns are the result's own and stay
// usable.
Prepared prepare(const std::string& params, std::vector<Column> cols, int tables = 1) {
  io::LoadedTable table("data", std::move(cols));
  io::LoadedTable other("other", {make_numeric_column("v", D(3, 1.0))});
  const morvex_table views[2] = {table.view(), other.view()};
  const Inputs inputs(views, tables);
  Context ctx(1, 0, nullptr);
  Prepared p;
  try {
    p.input = prepare_lisp_input(Params::parse(params), inputs, ctx);
  } catch (...) {
    // Every check runs before the note: a failed preparation leaves no log.
    EXPECT_TRUE(ctx.take_logs().empty());
    // Rethrown so that the caller can still compare the code and both texts.
    throw;
  }
  p.logs = ctx.take_logs();
  return p;
}

// extra is spliced in before the closing brace, so it must be empty or begin with a comma, as in
// ,"discnum":9.
std::string with(const std::string& extra) {
  return R"({"lon":"lon","lat":"lat","y":"z","x":["a","b"])" + extra + "}";
}

const std::string kThreeEn = "Longitude, latitude and the response must be three different fields.";
const std::string kThreeZh = "经度、纬度与因变量必须是三个不同的字段。";
const std::string kKappaEn = "The local extent set by hand must be a distance above 0 km.";
const std::string kKappaZh = "手动指定的局部范围必须是大于 0 km 的距离。";
const std::string kDegreesEn =
    "Location values outside valid degree ranges — are these projected coordinates? LISP expects "
    "WGS84 degrees.";
const std::string kDegreesZh = "坐标超出经纬度的有效范围——是否为投影坐标？LISP 需要 WGS84 经纬度。";
const std::string kInfiniteEn = "y and the explanatory variables must not contain infinite values.";
const std::string kInfiniteZh = "y 与解释变量不能含有无穷值。";

using Edit = std::function<void(std::vector<Column>&)>;

// Each case starts from a fresh valid table and breaks one thing, or two where the order of the
// checks is the point. Changing the order in the preparation code shows up here as a different
// message.
TEST(LispInput, FailuresWithBothTexts) {
  // code is 1 where the parameters are at fault and 2 where the tables or their contents are.
  // tables stands last with a default so that single-table cases can leave it out.
  struct Case {
    const char* what;
    std::string params;
    Edit edit;
    int rows;
    int32_t code;
    std::string en;
    std::string zh;
    int tables = 1;
  };
  const Edit none = [](std::vector<Column>&) {};
  // Row counts are chosen to tell neighbouring checks apart. One NA in 30 rows leaves 29 and fails
  // the minimum. One infinite y in 30 rows must still count as complete, or the case would report
  // 29 rows instead of the infinite value.
  const std::vector<Case> cases = {
      {"unknown key", with(R"(,"vario_bin":12)"), none, 40, 1, "Unknown parameter 'vario_bin'.",
       "未知参数 'vario_bin'。"},
      {"lon equals lat before x", R"({"lon":"lon","lat":"lon","y":"z"})", none, 40, 1, kThreeEn,
       kThreeZh},
      {"lat equals y", R"({"lon":"lon","lat":"z","y":"z","x":"a"})", none, 40, 1, kThreeEn,
       kThreeZh},
      {"missing lat", R"({"lon":"lon","y":"z","x":"a"})", none, 40, 1,
       "Missing required parameter 'lat'.", "缺少必需的参数 'lat'。"},
      {"missing x", R"({"lon":"lon","lat":"lat","y":"z"})", none, 40, 1,
       "Missing required parameter 'x'.", "缺少必需的参数 'x'。"},
      {"x of numbers", R"({"lon":"lon","lat":"lat","y":"z","x":[1]})", none, 40, 1,
       "Parameter 'x' must be a list of strings.", "参数 'x' 必须是字符串列表。"},
      {"empty x", R"({"lon":"lon","lat":"lat","y":"z","x":[]})", none, 40, 1,
       "Select at least one explanatory variable.", "请至少选择一个解释变量。"},
      {"x names y", R"({"lon":"lon","lat":"lat","y":"z","x":["a","z"]})", none, 40, 1,
       "The explanatory variables must not include lon, lat or y ('z').",
       "解释变量不能包含经度、纬度或 y（“z”）。"},
      {"x repeated", R"({"lon":"lon","lat":"lat","y":"z","x":["a","b","a"]})", none, 40, 1,
       "Explanatory variable 'a' is selected twice.", "解释变量“a”被重复选择。"},
      {"LON before the repeat of b", R"({"lon":"LON","lat":"lat","y":"z","x":["b","LON","b"]})",
       none, 40, 1, "The explanatory variables must not include lon, lat or y ('LON').",
       "解释变量不能包含经度、纬度或 y（“LON”）。"},
      {"fit choice", with(R"(,"variogram_fit":"auto")"), none, 40, 1,
       "Parameter 'variogram_fit' must be one of: automap, calculator (got 'auto').",
       "参数 'variogram_fit' 必须是以下之一：automap, calculator（实际为 'auto'）。"},
      {"bins not whole", with(R"(,"vario_bins":5.5)"), none, 40, 1,
       "Parameter 'vario_bins' must be an integer.", "参数 'vario_bins' 必须是整数。"},
      {"bins below range", with(R"(,"vario_bins":5)"), none, 40, 1,
       "Parameter 'vario_bins' must be between 6 and 25 (got 5).",
       "参数 'vario_bins' 必须在 6 与 25 之间（实际为 5）。"},
      {"cutoff above range", with(R"(,"vario_cutoff":6)"), none, 40, 1,
       "Parameter 'vario_cutoff' must be between 3 and 5 (got 6).",
       "参数 'vario_cutoff' 必须在 3 与 5 之间（实际为 6）。"},
      {"multiplier", with(R"(,"multiplier":4.5)"), none, 40, 1,
       "Parameter 'multiplier' must be between 1 and 4 (got 4.5).",
       "参数 'multiplier' 必须在 1 与 4 之间（实际为 4.5）。"},
      {"multiplier text", with(R"(,"multiplier":"2")"), none, 40, 1,
       "Parameter 'multiplier' must be a number.", "参数 'multiplier' 必须是数字。"},
      {"kappa zero", with(R"(,"kappa_km":0)"), none, 40, 1, kKappaEn, kKappaZh},
      {"kappa negative", with(R"(,"kappa_km":-5)"), none, 40, 1, kKappaEn, kKappaZh},
      {"kappa infinite", with(R"(,"kappa_km":1e999)"), none, 40, 1, kKappaEn, kKappaZh},
      {"kappa before discnum", with(R"(,"kappa_km":-5,"discnum":2)"), none, 40, 1, kKappaEn,
       kKappaZh},
      {"discnum", with(R"(,"discnum":9)"), none, 40, 1,
       "Parameter 'discnum' must be between 3 and 8 (got 9).",
       "参数 'discnum' 必须在 3 与 8 之间（实际为 9）。"},
      {"n_pairs huge", with(R"(,"n_pairs":4294967297)"), none, 40, 1,
       "Parameter 'n_pairs' must be between 1 and 6 (got 4294967297).",
       "参数 'n_pairs' 必须在 1 与 6 之间（实际为 4294967297）。"},
      {"n_strata", with(R"(,"n_strata":1)"), none, 40, 1,
       "Parameter 'n_strata' must be between 2 and 10 (got 1).",
       "参数 'n_strata' 必须在 2 与 10 之间（实际为 1）。"},
      {"two tables, no layer", with(""), none, 40, 2, "Input 'layer' is missing.",
       "缺少输入“layer”。", 2},
      {"missing field", R"({"lon":"lon","lat":"lat","y":"z","x":["a","zz"]})", none, 40, 2,
       "Field 'zz' not found in 'data'.", "在“data”中找不到字段“zz”。"},
      {"text field", R"({"lon":"lon","lat":"lat","y":"z","x":["s"]})", none, 40, 2,
       "Field 's' must be numeric (it is string).", "字段“s”必须是数值型（实际为文本）。"},
      {"29 complete rows", with(""), [](std::vector<Column>& c) { c[4].values[3] = r::na_real(); },
       30, 2, "Only 29 complete rows — at least 30 are needed for a meaningful LISP.",
       "只有 29 行完整数据——LISP 至少需要 30 行。"},
      {"longitude 361", with(""), [](std::vector<Column>& c) { c[0].values[4] = 361; }, 40, 2,
       kDegreesEn, kDegreesZh},
      {"latitude -90.5", with(""), [](std::vector<Column>& c) { c[1].values[4] = -90.5; }, 40, 2,
       kDegreesEn, kDegreesZh},
      {"infinite latitude", with(""), [](std::vector<Column>& c) { c[1].values[9] = -kInf; }, 40,
       2, kDegreesEn, kDegreesZh},
      {"infinite y counts as complete", with(""),
       [](std::vector<Column>& c) { c[2].values[0] = kInf; }, 30, 2, kInfiniteEn, kInfiniteZh},
      {"infinite x", with(""), [](std::vector<Column>& c) { c[4].values[39] = -kInf; }, 40, 2,
       kInfiniteEn, kInfiniteZh},
      {"degrees before finiteness", with(""),
       [](std::vector<Column>& c) {
         // The infinite y sits in row 1 and the bad longitude in row 30, so a check that stopped
         // at the first bad row would report the wrong one.
         c[2].values[1] = kInf;
         c[0].values[30] = -400;
       },
       40, 2, kDegreesEn, kDegreesZh},
      {"dropped rows, then degrees", with(""),
       [](std::vector<Column>& c) {
         // Dropping this row leaves 39, enough to reach the coordinate check. The handler in
         // prepare then confirms that no note about the dropped row was logged.
         c[3].values[2] = r::na_real();
         c[0].values[30] = 500;
       },
       40, 2, kDegreesEn, kDegreesZh},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    // Built anew for each case, as the edit changes the columns in place and the call then moves
    // them away.
    std::vector<Column> cols = columns(c.rows);
    c.edit(cols);
    EXPECT_TRUE(testing::raises([&] { prepare(c.params, std::move(cols), c.tables); }, c.code,
                                c.en, c.zh));
  }
}

TEST(LispInput, SettingsFromParameters) {
  // Also shows two tolerated inputs: a null kappa_km counts as absent, and "_geographic" passes
  // the unknown-key check although it is not in the key list.
  const Settings d = prepare(with(R"(,"_geographic":"data","kappa_km":null)"), columns(40))
                         .input.settings;
  EXPECT_TRUE(d.automap);
  EXPECT_EQ(d.vario_bins, 12);
  EXPECT_EQ(d.vario_cutoff, 4);
  EXPECT_EQ(d.multiplier, 2.0);
  EXPECT_EQ(d.kappa_km, 0.0);
  EXPECT_EQ(d.discnum, 4);
  EXPECT_EQ(d.n_pairs, 3);
  EXPECT_EQ(d.n_strata, 5);
  // This and alpha cannot be set by a parameter, so the struct defaults are what a run gets.
  EXPECT_EQ(d.min_window, 10);
  EXPECT_EQ(d.alpha, 0.05);

  // The ranged settings sit on a limit, for example 25 bins, cutoff 3 and multiplier 1, which
  // shows that the limits are inclusive. boundary and map_units are there to prove that the keys
  // are accepted.
  const Settings s =
      prepare(with(R"(,"variogram_fit":"calculator","vario_bins":25,"vario_cutoff":3,)"
                   R"("multiplier":1,"kappa_km":12.5,"discnum":8,"n_pairs":6,"n_strata":10,)"
                   R"("boundary":"b","map_units":"km")"),
              columns(40))
          .input.settings;
  EXPECT_FALSE(s.automap);
  EXPECT_EQ(s.vario_bins, 25);
  EXPECT_EQ(s.vario_cutoff, 3);
  EXPECT_EQ(s.multiplier, 1.0);
  EXPECT_EQ(s.kappa_km, 12.5);
  EXPECT_EQ(s.discnum, 8);
  EXPECT_EQ(s.n_pairs, 6);
  EXPECT_EQ(s.n_strata, 10);
  // A positive subnormal is a distance above 0.
  EXPECT_EQ(prepare(with(R"(,"kappa_km":5e-324)"), columns(40)).input.settings.kappa_km, 5e-324);
}

TEST(LispInput, PreparedRowsAndNotes) {
  // One table is used whatever "layer" says; x as one string is a list of one.
  std::vector<Column> cols = columns(100);
  // Seven incomplete rows, some in y and some in a.
  for (int i : {3, 10, 11, 50, 70, 98, 99}) {
    // Rows 3 and 99 are multiples of 3 and lose a; the other five lose z. A gap in either the
    // response or an explanatory variable must drop the row.
    cols[i % 3 == 0 ? 3 : 2].values[static_cast<size_t>(i)] = r::na_real();
  }
  // Edits a row that is kept. With row 3 gone, table row 5 becomes index 4 and row 6 becomes index
  // 5, which is where the checks below look.
  cols[0].values[5] = 200;   // longitude 200 is in range
  cols[1].values[6] = -90;   // so is latitude -90
  const Prepared p = prepare(R"({"layer":"elsewhere","lon":"lon","lat":"lat","y":"z","x":"a"})",
                             std::move(cols));
  const PreparedData& d = p.input.data;
  EXPECT_EQ(d.n, 100);
  ASSERT_EQ(d.m(), 93);
  EXPECT_EQ(d.names, std::vector<std::string>{"a"});
  // Kept rows begin 0, 1, 2, 4, so index 3 holds row 4. Rows 10 and 11 are gone too, so index 8
  // holds row 9 and index 9 holds row 12.
  EXPECT_EQ(d.rows[3], 4);
  EXPECT_EQ(d.rows[8], 9);
  EXPECT_EQ(d.rows[9], 12);
  ASSERT_EQ(d.x.size(), 1u);
  ASSERT_EQ(d.x_spans.size(), 1u);
  // The result has been moved out of the preparation by now; equal addresses show that the spans
  // still view its own column and not a stale buffer.
  EXPECT_EQ(d.x_spans[0].data(), d.x[0].data());
  EXPECT_EQ(d.x_spans[0].size(), 93u);
  // z was filled with the row number and a with its remainder by 3, so each kept value can be
  // checked against its recorded row. A column compacted out of step would fail here.
  for (size_t i = 0; i < d.rows.size(); ++i) {
    const double row = static_cast<double>(d.rows[i]);
    EXPECT_EQ(d.y[i], row);
    EXPECT_EQ(d.x[0][i], std::fmod(row, 3.0));
  }
  EXPECT_EQ(d.lon[4], 200);
  EXPECT_EQ(d.lat[5], -90);
  // A single note covers all dropped rows: 100 rows less 93 kept gives the 7 in its text.
  ASSERT_EQ(p.logs.size(), 1u);
  EXPECT_EQ(p.logs[0].level, 0);
  EXPECT_EQ(p.logs[0].en, "7 rows with missing values dropped.");
  EXPECT_EQ(p.logs[0].zh, "已去掉 7 行含缺失值的数据。");

  // Exactly 30 complete rows pass, with no note when none is dropped; an
  // integer field's NA drops its row.
  EXPECT_TRUE(prepare(with(""), columns(30)).logs.empty());
  std::vector<Column> ints = columns(31);
  std::vector<int32_t> zi;
  // The smallest int32 is the missing-value marker of an integer field. Losing row 7 of 31 leaves
  // exactly the required 30.
  for (int i = 0; i < 31; ++i) zi.push_back(i == 7 ? std::numeric_limits<int32_t>::min() : i);
  ints[2] = make_integer_column("z", zi);
  const Prepared q = prepare(with(""), std::move(ints));
  EXPECT_EQ(q.input.data.m(), 30);
  // Row 7 is gone, so index 7 now holds row 8, whose z is 8.
  EXPECT_EQ(q.input.data.y[7], 8.0);
  EXPECT_EQ(q.logs.size(), 1u);

  // Two tables: "layer" picks one by name.
  const Prepared named = prepare(with(R"(,"layer":"data")"), columns(40), 2);
  // Only "data" has 40 rows and the requested fields; "other" has 3 rows and a single field v, so
  // picking it would fail.
  EXPECT_EQ(named.input.data.n, 40);
}

}  // namespace
}  // namespace morvex::methods::lisp
