// "gc" through the real worker program: meuse against R, the same result bytes
// for every thread count and run mode, the parameter and data errors with both
// texts, and cancellation.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstring>
#include <limits>
#include <string>
#include <vector>

#include "core/column.h"
#include "core/loaded_table.h"
#include "core/morvex.h"
#include "core/run_method.h"
#include "core/worker_process_testing.h"
#include "gc/gc_meuse_fixture.h"

namespace morvex::gc {
namespace {

namespace mf = meuse_fixture;
using Decoded = morvex::testing::DecodedResult;

// Besides the two measured variables, the table carries "kind", a text column, and "flat", a
// constant one, which exist for the error cases.
io::LoadedTable meuse_table() {
  std::vector<Column> cols;
  cols.push_back(make_numeric_column(".x", mf::kLon));
  cols.push_back(make_numeric_column(".y", mf::kLat));
  cols.push_back(make_numeric_column("zinc", mf::kZinc));
  cols.push_back(make_numeric_column("om", mf::kOm));
  std::vector<std::optional<std::string>> s(mf::kZinc.size(), std::string("t"));
  cols.push_back(make_string_column("kind", s));
  std::vector<double> flat(mf::kZinc.size(), 2.5);
  cols.push_back(make_numeric_column("flat", flat));
  return io::LoadedTable("meuse", std::move(cols));
}

// An exit code of 0 is expected for refused requests too: their error comes back inside the
// result, as a status with messages. The options are the thread count and the run mode, so {2, 1}
// means two threads in mode 1.
morvex::testing::WorkerRun run(const std::string& params, const std::vector<morvex_table>& tables,
                               morvex_options options) {
  morvex::testing::WorkerRun r = morvex::testing::run_request("gc", params, tables, options);
  EXPECT_EQ(r.exit_code, 0) << r.err;
  return r;
}

// An unknown id records a failure and falls back to the first output so that the test can go on.
// That needs at least one output, so callers check the status first. The reference points into the
// result and is valid as long as that is.
const morvex_output& output(const morvex_result* r, const char* id) {
  for (int32_t o = 0; o < r->n_outputs; ++o) {
    if (std::strcmp(r->outputs[o].id, id) == 0) return r->outputs[o];
  }
  ADD_FAILURE() << "no output " << id;
  return r->outputs[0];
}

// Works like output: a wrong name is recorded as a failure and column 0 stands in, which requires
// a table with at least one column.
const morvex_column& col(const morvex_output& o, const char* name) {
  for (int32_t c = 0; c < o.table.ncol; ++c) {
    if (std::strcmp(o.table.cols[c].name, name) == 0) return o.table.cols[c];
  }
  ADD_FAILURE() << "no column " << name;
  return o.table.cols[0];
}

// The progress records, a report sent again by a cancellation check kept once.
std::vector<std::pair<double, std::string>> progress_of(const std::string& bytes) {
  // Each record is a 4-byte text length, an 8-byte fraction and then the text without a
  // terminator, so "done" takes 16 bytes. The loop ends when fewer than 12 bytes, the size of a
  // header, are left.
  std::vector<std::pair<double, std::string>> out;
  for (size_t at = 0; at + 12 <= bytes.size();) {
    uint32_t n = 0;
    double f = 0;
    // Copied with memcpy because a record can start at any offset, where reading through a cast
    // pointer would be misaligned.
    std::memcpy(&n, bytes.data() + at, 4);
    std::memcpy(&f, bytes.data() + at + 4, 8);
    std::pair<double, std::string> e{f, bytes.substr(at + 12, n)};
    // Drops a record only if it equals the one just before it; the same report appearing later
    // again would be kept.
    if (out.empty() || out.back() != e) out.push_back(std::move(e));
    at += 12 + n;
  }
  return out;
}

// The tolerance is relative above 1 and absolute below: with tol 1e-12, a wanted 200 allows 2e-10
// and a wanted 0.01 allows 1e-12. An expected NaN needs its own branch, since a NaN never compares
// as near to anything.
void expect_close(double got, double want, double tol, const std::string& what) {
  if (std::isnan(want)) {
    EXPECT_TRUE(std::isnan(got)) << what;
  } else {
    EXPECT_NEAR(got, want, tol * std::max(1.0, std::fabs(want))) << what;
  }
}

const std::string kMeuse = R"({"vars":["zinc","om"],"k":6})";

// Runs the same request in both modes. Apart from the curve over all points, which has an expected
// vector for each mode, one set of reference numbers serves both.
TEST(GcWorker, MeuseAgainstR) {
  const io::LoadedTable t = meuse_table();
  for (int mode : {0, 1}) {
    SCOPED_TRACE(mode);
    const morvex::testing::WorkerRun w = run(kMeuse, {t.view()}, {2, mode});
    const Decoded d(w.result);
    // Stops here on an error result, because the lookups below need outputs to read from.
    ASSERT_EQ(d->status, 0) << (d->message_en ? d->message_en : "");
    std::vector<std::string> ids;
    for (int32_t o = 0; o < d->n_outputs; ++o) ids.push_back(d->outputs[o].id);
    // The order counts as well as the names: the fields come first and the curve tables follow.
    // The charts below likewise put one curve figure per variable before the maps.
    EXPECT_EQ(ids, (std::vector<std::string>{"gc", "curve", "bins", "bin_curve"}));
    std::vector<std::string> charts;
    for (int32_t c = 0; c < d->n_charts; ++c) charts.push_back(d->charts[c].id);
    EXPECT_EQ(charts, (std::vector<std::string>{"curves_1", "curves_2", "gcmaps"}));

    const morvex_output& f = output(d.r, "gc");
    EXPECT_EQ(f.kind, 1);
    EXPECT_STREQ(f.target, "meuse");
    ASSERT_EQ(f.table.ncol, 2);
    const std::vector<double>* want[] = {&mf::kGcZinc, &mf::kGcOm};
    for (int v = 0; v < 2; ++v) {
      const morvex_column& c = f.table.cols[v];
      EXPECT_STREQ(c.name, v == 0 ? "GC_zinc" : "GC_om");
      EXPECT_EQ(c.type, 0);
      ASSERT_EQ(c.n, 155);
      // Both start outside the 0 to 1 scale, so the first defined value replaces them. If a column
      // were entirely NaN they would keep 2 and -1 and fail the checks below.
      double lo = 2, hi = -1;
      for (int64_t i = 0; i < 155; ++i) {
        expect_close(c.values[i], (*want[v])[static_cast<size_t>(i)], 1e-12, "GC row " + std::to_string(i));
        if (!std::isnan(c.values[i])) {
          lo = std::min(lo, c.values[i]);
          hi = std::max(hi, c.values[i]);
        }
      }
      // om is missing at rows 42 and 43 (1-based): both fields are NA there.
      EXPECT_TRUE(std::isnan(c.values[41]) && std::isnan(c.values[42]));
      // Compared exactly, without a tolerance: the two most extreme locations must land on the
      // very ends of the scale.
      EXPECT_EQ(lo, 0.0);
      EXPECT_EQ(hi, 1.0);
    }

    const morvex_output& bins = output(d.r, "bins");
    const char* bin_cols[] = {"variable", "bin", "n", "x", "gc", "lower", "upper"};
    // Type 4 is read through strings, 1 through ints and 0 through values, as the comparisons
    // below do.
    const int bin_types[] = {4, 1, 1, 0, 0, 0, 0};
    ASSERT_EQ(bins.table.ncol, 7);
    for (int c = 0; c < 7; ++c) {
      EXPECT_STREQ(bins.table.cols[c].name, bin_cols[c]);
      EXPECT_EQ(bins.table.cols[c].type, bin_types[c]);
    }
    // The bins of both variables are stacked in one table in the order of vars. The fixture covers
    // zinc, which fills the first rows; the row right after them must already belong to om.
    for (size_t i = 0; i < mf::kBinsBin.size(); ++i) {
      EXPECT_STREQ(col(bins, "variable").strings[i], "zinc");
      EXPECT_EQ(col(bins, "bin").ints[i], mf::kBinsBin[i]);
      EXPECT_EQ(col(bins, "n").ints[i], mf::kBinsN[i]);
      expect_close(col(bins, "x").values[i], mf::kBinsX[i], 1e-13, "bins x");
      expect_close(col(bins, "gc").values[i], mf::kBinsGc[i], 1e-12, "bins gc");
      expect_close(col(bins, "lower").values[i], mf::kBinsLower[i], 1e-12, "bins lower");
      expect_close(col(bins, "upper").values[i], mf::kBinsUpper[i], 1e-12, "bins upper");
    }
    EXPECT_STREQ(col(bins, "variable").strings[mf::kBinsBin.size()], "om");

    const morvex_output& curve = output(d.r, "curve");
    // 200 curve points for each of the two variables. The loop stays within the first 200, which
    // are zinc's, and samples every 13th of them, from 0 to 195.
    ASSERT_EQ(curve.table.nrow, 400);
    const std::vector<double>& curve_want = mode == 0 ? mf::kCurveFast : mf::kCurveReference;
    for (size_t i = 0; i < 200; i += 13) {
      expect_close(col(curve, "x").values[i], mf::kCurveX[i], 1e-14, "curve x");
      expect_close(col(curve, "gc").values[i], curve_want[i], 1e-10, "curve gc " + std::to_string(i));
      EXPECT_STREQ(col(curve, "method").strings[i], "loess");
    }
    const morvex_output& bc = output(d.r, "bin_curve");
    ASSERT_EQ(bc.table.nrow, 400);
    // Again zinc's half of the table, sampled from 0 to 198.
    for (size_t i = 0; i < 200; i += 11) {
      expect_close(col(bc, "x").values[i], mf::kBinCurveX[i], 1e-13, "bin curve x");
      expect_close(col(bc, "gc").values[i], mf::kBinCurveGc[i], 1e-10, "bin curve gc");
      expect_close(col(bc, "lower").values[i], mf::kBinCurveLower[i], 1e-10, "bin curve lower");
      expect_close(col(bc, "upper").values[i], mf::kBinCurveUpper[i], 1e-10, "bin curve upper");
      EXPECT_STREQ(col(bc, "method").strings[i], "loess");
    }

    // Two entries are the minimum because the first and the last are checked separately. Other
    // notes may stand between them, so the last one is found by count and not by a fixed index.
    ASSERT_GE(d->n_logs, 2);
    EXPECT_EQ(d->logs[0].level, 1);
    EXPECT_STREQ(d->logs[0].text_en, "2 rows with missing values dropped.");
    EXPECT_STREQ(d->logs[0].text_zh, "已剔除 2 行含缺失值的记录。");
    const morvex_log& last = d->logs[d->n_logs - 1];
    EXPECT_EQ(last.level, 0);
    // 155 rows less the 2 dropped ones. The summary has level 0, while the note on dropped rows is
    // a warning of level 1.
    EXPECT_STREQ(last.text_en, "GC: 153 points (2 dropped), k = 6, geocomplexity package variant.");
    EXPECT_STREQ(last.text_zh, "GC：153 个点（剔除 2 个），k = 6，geocomplexity 包算法。");

    const auto p = progress_of(w.progress);
    ASSERT_GE(p.size(), 4u);
    EXPECT_EQ(p.front(), (std::pair<double, std::string>{0.05, "k-nearest neighbours"}));
    EXPECT_EQ(p[1], (std::pair<double, std::string>{0.1, "GC of zinc"}));
    // Written in the same order of operations as in compute_fields, so that the doubles, about
    // 0.525, are equal bit for bit; the pairs are compared without a tolerance.
    EXPECT_EQ(p[2], (std::pair<double, std::string>{0.1 + 0.85 * 1 / 2, "GC of om"}));
    EXPECT_EQ(p.back(), (std::pair<double, std::string>{1.0, "done"}));
  }
}

// n points on a lon/lat jitter with one variable.
io::LoadedTable points(int n) {
  // The integer products must fit in an int: for 5000 points the largest is 4999 * 104729 =
  // 523540271, and beyond 20506 points it would overflow. The remainder in x repeats every 1000
  // points, and the term i * 1e-7 keeps such repeats 0.0001 degrees apart.
  std::vector<double> x, y, v;
  for (int i = 0; i < n; ++i) {
    x.push_back(110 + ((i * 7919) % 1000) / 250.0 + i * 1e-7);
    y.push_back(20 + ((i * 104729) % 997) / 300.0);
    v.push_back(std::sin(i * 0.37) + i % 5);
  }
  return io::LoadedTable("pts", {make_numeric_column(".x", x), make_numeric_column(".y", y),
                                 make_numeric_column("v", v)});
}

// The modes differ only in the trace of the curve over all points, which feeds
// the fit's statistics but not its values: the whole file is the same.
TEST(GcWorker, SameBytesForEveryThreadCountAndMode) {
  // Compares the encoded results as raw bytes, so a difference in the last bit of one number, in a
  // log text or in the order of outputs fails the test.
  const io::LoadedTable t = meuse_table();
  for (const char* variant : {"package", "calculator"}) {
    SCOPED_TRACE(variant);
    const std::string params = std::string(R"({"vars":["zinc","om"],"k":6,"variant":")") + variant + "\"}";
    const std::string one = run(params, {t.view()}, {1, 0}).result;
    // Without this check, two runs that fail with the same error would also count as equal.
    ASSERT_EQ(Decoded(one)->status, 0);
    EXPECT_EQ(one, run(params, {t.view()}, {8, 0}).result);
    EXPECT_EQ(one, run(params, {t.view()}, {1, 1}).result);
    EXPECT_EQ(one, run(params, {t.view()}, {8, 1}).result);
  }
  // R agrees: predict() of the two loess fits gives the same curve.
  EXPECT_EQ(mf::kCurveFast, mf::kCurveReference);
  // Several chunks of the parallel statistic.
  const io::LoadedTable big = points(5000);
  // Leaves k at its default and varies the thread count alone; the modes are compared on the
  // smaller table above.
  for (const char* params : {R"({"vars":["v"]})", R"({"vars":["v"],"variant":"calculator"})"}) {
    const std::string one = run(params, {big.view()}, {1, 0}).result;
    ASSERT_EQ(Decoded(one)->status, 0);
    EXPECT_EQ(one, run(params, {big.view()}, {8, 0}).result) << params;
  }
}

// Each request must fail with the exact status and with both texts. The single-fault cases follow
// the path from parameters over fields to the neighbour search.
TEST(GcWorker, ErrorsWithBothTexts) {
  // The cases hold plain pointers to these two tables, so both must outlive the list.
  const io::LoadedTable t = meuse_table();
  const io::LoadedTable many = points(1000);
  struct Case {
    std::string params;
    const io::LoadedTable* table;
    int mode;
    int32_t status;
    std::string en, zh;
  };
  // For zinc alone 155 rows are complete, so k = 155 is the first value refused; with om selected
  // too, the limit would be 153. The last two cases pass that check, as 600 and 999 are below
  // 1000, and are refused by the neighbour search in mode 1.
  const std::vector<Case> cases = {
      {R"({"vars":["zinc"],"arith":1})", &t, 0, 1, "Unknown parameter 'arith'.", "未知参数 'arith'。"},
      {R"({"vars":[]})", &t, 0, 1, "Select at least one variable.", "请至少选择一个变量。"},
      {R"({"vars":["zinc","om","zinc"],"k":"x"})", &t, 0, 1, "Variable 'zinc' is selected twice.",
       "变量“zinc”被选择了两次。"},
      {R"({"vars":["zinc"],"k":2.5})", &t, 0, 1, "Parameter 'k' must be an integer.", "参数 'k' 必须是整数。"},
      {R"({"vars":["zinc"],"variant":"new"})", &t, 0, 1,
       "Parameter 'variant' must be one of: package, calculator (got 'new').",
       "参数 'variant' 必须是以下之一：package, calculator（实际为 'new'）。"},
      {R"({"vars":["zinc"],"layer":"other"})", &t, 0, 2, "Input 'other' is missing.", "缺少输入“other”。"},
      {R"({"vars":[".x"]})", &t, 0, 1, "The variables must be different from the coordinates (.x, .y).",
       "变量不能是坐标列（.x、.y）。"},
      {R"({"vars":["kind"]})", &t, 0, 2, "Field 'kind' is not numeric.", "字段“kind”不是数值型。"},
      {R"({"vars":["lead"]})", &t, 0, 2, "Field 'lead' not found in 'meuse'.", "在“meuse”中找不到字段“lead”。"},
      {R"({"vars":["zinc"],"k":155})", &t, 0, 1,
       "k must be at least 1 and smaller than the number of complete rows (155).",
       "k 必须至少为 1，且小于完整记录的行数（155）。"},
      {R"({"vars":["zinc"],"k":1,"variant":"calculator"})", &t, 0, 1, "This computation needs k >= 2.",
       "这种计算方式要求 k >= 2。"},
      {R"({"vars":["zinc","flat"]})", &t, 0, 2, "Variable 'flat' is constant; its geocomplexity is undefined.",
       "变量“flat”为常数，地理复杂性无定义。"},
      {R"({"vars":["zinc"],"map_units":"miles"})", &t, 0, 1,
       "Parameter 'map_units' must be one of: auto, degrees, metres, km (got 'miles').",
       "参数 'map_units' 必须是以下之一：auto, degrees, metres, km（实际为 'miles'）。"},
      {R"({"vars":["zinc"],"boundary":"area"})", &t, 0, 2, "Input 'area' is missing.", "缺少输入“area”。"},
      {R"({"vars":["v"],"k":600})", &many, 1, 2, "Too many ties in the k-nearest-neighbour search.",
       "k 近邻搜索中并列的距离过多。"},
      {R"({"vars":["v"],"k":999})", &many, 1, 2, "Too many neighbours requested (k must be below 999).",
       "请求的邻居数过多（k 必须小于 999）。"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.params);
    const Decoded d(run(c.params, {c.table->view()}, {2, c.mode}).result);
    EXPECT_EQ(d->status, c.status);
    // A message may be null, and building a std::string from null is undefined, so null is turned
    // into an empty text first.
    EXPECT_EQ(std::string(d->message_en ? d->message_en : ""), c.en);
    EXPECT_EQ(std::string(d->message_zh ? d->message_zh : ""), c.zh);
    // A failed run must not hand over partial results, whichever step it failed in.
    EXPECT_EQ(d->n_outputs, 0);
    EXPECT_EQ(d->n_charts, 0);
  }
}

// The smallest input that is accepted: two complete rows and k = 1. Each point is the other's sole
// neighbour, and the values 1 and 3 lie equally far from their mean 2, so both places get the same
// local value and there is no range to scale by.
TEST(GcWorker, TwoPointsWithOneNeighbourAreUndefined) {
  const io::LoadedTable t("two", {make_numeric_column(".x", {5.7, 5.8}), make_numeric_column(".y", {50.9, 51.0}),
                                  make_numeric_column("v", {1.0, 3.0})});
  const Decoded d(run(R"({"vars":["v"],"k":1})", {t.view()}, {1, 0}).result);
  // An undefined field is no error: the run succeeds, the column holds NaN and a warning explains
  // it.
  ASSERT_EQ(d->status, 0) << (d->message_en ? d->message_en : "");
  const morvex_column& c = output(d.r, "gc").table.cols[0];
  EXPECT_TRUE(std::isnan(c.values[0]) && std::isnan(c.values[1]));
  bool warned = false;
  // The warning is searched for by level and both texts instead of by position, as so few points
  // can bring other notes with it.
  for (int32_t l = 0; l < d->n_logs; ++l) {
    warned = warned || (d->logs[l].level == 1 &&
                        std::strcmp(d->logs[l].text_en,
                                    "GC of 'v' is undefined: every location has the same local complexity.") == 0 &&
                        std::strcmp(d->logs[l].text_zh, "变量“v”的 GC 无定义：所有位置的局部复杂度相同。") == 0);
  }
  EXPECT_TRUE(warned);
}

// The host answers "cancel" to the report that a check inside the statistic sends
// again; the first report of the variable is held long enough for that re-send.
TEST(GcWorker, CancelledDuringTheStatistic) {
  // The message "GC of zinc" is reported once by the loop over variables, so seeing it a second
  // time means that a cancellation check has repeated it.
  const io::LoadedTable t = meuse_table();
  for (int mode : {0, 1}) {
    SCOPED_TRACE(mode);
    struct Host {
      int seen = 0;
    } host;
    const morvex_options options{2, mode};
    const std::string params = R"({"vars":["zinc"],"k":6})";
    // Called in this process and not through the worker program, so that the callback can answer
    // the reports itself. The lambda captures nothing, as a C function pointer requires, and
    // reaches its counter through the user pointer.
    morvex_result* r = run_method(
        "gc", params.c_str(), &t.view(), 1, &options,
        [](void* user, double, const char* message) -> int32_t {
          // Reports of other steps are answered with 0, which lets the run go on. The null test
          // must come first, because strcmp cannot take a null pointer.
          if (message == nullptr || std::strcmp(message, "GC of zinc") != 0) return 0;
          auto* h = static_cast<Host*>(user);
          if (h->seen++ == 0) {
            // Zero seconds and 150000000 nanoseconds, that is 0.15 s. The first report is still
            // answered with 0; the wait just makes the next check due.
            timespec wait{0, 150'000'000};
            nanosleep(&wait, nullptr);
            return 0;
          }
          return 1;
        },
        &host);
    EXPECT_EQ(r->status, 5);
    EXPECT_STREQ(r->message_en, "Cancelled by the user.");
    EXPECT_EQ(r->n_outputs, 0);
    EXPECT_EQ(r->n_charts, 0);
    // Exactly two: the first report and one repeat. A third would mean that the run went on after
    // the cancel.
    EXPECT_EQ(host.seen, 2);
    // The result belongs to the caller here and is released in each round of the loop, after the
    // last read of its fields.
    morvex_free_result(r);
  }
}

}  // namespace
}  // namespace morvex::gc
