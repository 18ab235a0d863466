// The "lisp" run in process on small hand-made tables and meuse: the edge
// cases of the pipeline and of the runner's outputs, and its failures.
#include "lisp/pipeline.h"
#include "fitting/variogram.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <random>
#include <functional>
#include <string>
#include <vector>

#include "core/column.h"
#include "core/comparisons.h"
#include "property.h"
#include "core/context.h"
#include "core/error_testing.h"
#include "core/locale_testing.h"
#include "core/inputs.h"
#include "core/loaded_table.h"
#include "core/methods.h"
#include "core/params.h"
#include "dsi/meuse_fixture.h"
#include "lisp/reference_matrices.h"
#include "lisp/runner.h"
#include "lisp/window_stats.h"
#include "lisp/zones.h"
#include "stats/na.h"
#include "stats/summary.h"

namespace morvex::methods::lisp {
namespace {

// Equal, or both NA: a window's q that could not be computed.
bool same_value(double a, double b) { return (std::isnan(a) && std::isnan(b)) || a == b; }

namespace mf = dsi::meuse_fixture;
using D = std::vector<double>;

struct Table {
  D lon, lat, y, a, b;
};

Table meuse(size_t rows = 155) {
  Table t;
  t.lon.assign(mf::kLon.begin(), mf::kLon.begin() + static_cast<long>(rows));
  t.lat.assign(mf::kLat.begin(), mf::kLat.begin() + static_cast<long>(rows));
  t.y.assign(mf::kZinc.begin(), mf::kZinc.begin() + static_cast<long>(rows));
  t.a.assign(mf::kDist.begin(), mf::kDist.begin() + static_cast<long>(rows));
  t.b.assign(mf::kElev.begin(), mf::kElev.begin() + static_cast<long>(rows));
  return t;
}

struct Outcome {
  LispRun run;
  std::vector<LogEntry> logs;
};

Outcome run(const Table& t, const std::string& params, int32_t reference = 0, int threads = 2) {
  std::vector<Column> cols;
  cols.push_back(make_numeric_column("lon", t.lon));
  cols.push_back(make_numeric_column("lat", t.lat));
  cols.push_back(make_numeric_column("y", t.y));
  cols.push_back(make_numeric_column("a", t.a));
  cols.push_back(make_numeric_column("b", t.b));
  io::LoadedTable table("points", std::move(cols));
  const morvex_table view = table.view();
  const Inputs inputs(&view, 1);
  Context ctx(threads, reference, nullptr);
  Outcome r;
  r.run = run_lisp_analysis(Params::parse(params), inputs, ctx);
  r.logs = ctx.take_logs();
  return r;
}

// A library's name and the words its variogram fit warns in (the fit's
// record keeps them; the run says what happened in its own): the prefix the
// log once put before them, each of the fit's warnings and the advice one of
// them gives, in English and Chinese.
std::vector<std::string> library_words() {
  std::vector<std::string> words = {"gstat", "automap", "initial values", "初值"};
  for (const auto& [en, zh] : {no_convergence_warning(), singular_fit_warning(), infinite_weight_warning()}) {
    words.push_back(en);
    words.push_back(zh);
  }
  return words;
}

void expect_no_library_words(const LogEntry& e) {
  for (const std::string& text : {e.en, e.zh})
    for (const std::string& words : library_words()) EXPECT_EQ(text.find(words), std::string::npos) << text;
}

// Each warning the fit can come back with is said in our words, in both
// languages, with none of the library's.
TEST(LispPipeline, EveryWarningOfTheFitIsSaidInOurWords) {
  const std::pair<std::string, std::string> cases[][2] = {
      {no_convergence_warning(), {"it did not converge within 200 iterations", "迭代 200 次仍未收敛"}},
      {singular_fit_warning(), {"it met a singular model, one its equations cannot settle", "遇到方程无法确定的奇异模型"}},
      {infinite_weight_warning(),
       {"a bin of the sample variogram lies at distance 0, where its weight is infinite",
        "样本变异函数有分箱位于距离 0 处，其权重为无穷大"}},
  };
  for (const auto& [warning, said] : cases) {
    SCOPED_TRACE(warning.first);
    EXPECT_EQ(fit_warning_said(warning), said);
    expect_no_library_words(LogEntry{0, said.first, said.second});
  }
}

const Output& output(const Result& result, const std::string& id) {
  for (const Output& o : result.outputs) {
    if (o.id == id) return o;
  }
  ADD_FAILURE() << "no output " << id;
  return result.outputs.front();
}

const Column& column(const Output& o, const std::string& name) {
  for (const Column& c : o.columns) {
    if (c.name == name) return c;
  }
  ADD_FAILURE() << "no column " << name;
  return o.columns.front();
}

const std::string kCalculator = R"({"lon":"lon","lat":"lat","y":"y","x":["a","b"],"variogram_fit":"calculator")";

TEST(LispPipeline, OneVariableHasNoPairs) {
  const Outcome r = run(meuse(), R"({"lon":"lon","lat":"lat","y":"y","x":"a","variogram_fit":"calculator","kappa_km":1})");
  const LispResult& l = r.run.lisp;
  EXPECT_TRUE(l.pairs.empty());
  EXPECT_TRUE(l.omega.empty());
  EXPECT_TRUE(l.sig_omega.empty());
  ASSERT_EQ(l.comparison.size(), 2u);
  EXPECT_EQ(l.comparison[0].group, "variable");
  EXPECT_EQ(l.comparison[1].group, "all");
  EXPECT_EQ(r.run.report.omega_breaks, r.run.report.omega0_breaks);
  std::vector<std::string> ids;
  for (const Output& o : r.run.result.outputs) ids.push_back(o.id);
  EXPECT_EQ(ids, (std::vector<std::string>{"local", "variogram", "curve", "fit", "comparison", "classes"}));
  std::vector<std::string> names;
  for (const Column& c : output(r.run.result, "local").columns) names.push_back(c.name);
  EXPECT_EQ(names, (std::vector<std::string>{"n_window", "q_a", "sig_a", "omega0", "sig_omega0"}));
  // Windows of at least 10 points: the fallback takes the nearest ones.
  for (int32_t size : l.n_window) EXPECT_GE(size, 10);
}

TEST(LispPipeline, KappaBeyondTheLargestDistance) {
  const Outcome r = run(meuse(), kCalculator + R"(,"kappa_km":50})");
  const LispResult& l = r.run.lisp;
  EXPECT_TRUE(l.kappa_by_hand);
  for (int32_t size : l.n_window) EXPECT_EQ(size, 155);
  // The run's summary closes the log; every window holds all 155 points.
  ASSERT_EQ(r.logs.size(), 4u);
  EXPECT_EQ(r.logs[2].en.rfind("omega0 is tested on the zones that a regression tree grows from y itself", 0), 0u);
  EXPECT_EQ(r.logs[3].en, "LISP: 155 of 155 points used; kappa = 50 km (set by hand); windows of 155 to 155 points.");
  EXPECT_EQ(r.logs[0].en,
            "The local extent kappa = 50 km is set by hand; the variogram's range is shown but not used.");
  EXPECT_EQ(r.logs[1].level, 1);
  char max_km[32];
  std::snprintf(max_km, sizeof max_km, "%.1f km", l.max_dist);
  EXPECT_EQ(r.logs[1].en, "The local extent kappa = 50 km is at least the largest distance between points (" +
                              std::string(max_km) +
                              "): every window holds all points, so the local values do not vary much and "
                              "the run is slow. kappa was set by hand: set a smaller kappa, below the largest "
                              "distance, to have windows that hold part of the points.");
  EXPECT_EQ(r.logs[1].zh, "局部范围 κ = 50 km 不小于点间最大距离（" + std::string(max_km) +
                              "）：每个窗口都包含全部点，局部值变化很小，计算也很慢。κ 为手动指定：请设一个小于点间最大距离的 κ，"
                              "使窗口只含部分点。");
}

// A response that rises ever faster across the area has a variogram without a
// sill: the automap fit stops at its iteration limit, and the kappa taken from
// its range comes with a warning that names the failure.
TEST(LispPipeline, KappaFromAFitThatDidNotConvergeIsWarned) {
  struct Case {
    std::string name;
    std::function<double(double, double)> y;
    bool fails;
  };
  const std::vector<Case> cases = {
      {"exponential trend", [](double lon, double lat) { return std::exp(60.0 * (lon - 5.72) + 40.0 * (lat - 50.95)); },
       true},
      {"meuse zinc", nullptr, false},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    Table t = meuse();
    if (c.y)
      for (size_t i = 0; i < t.y.size(); ++i) t.y[i] = c.y(t.lon[i], t.lat[i]);
    const Outcome r = run(t, R"({"lon":"lon","lat":"lat","y":"y","x":["a","b"]})");
    const LispResult& l = r.run.lisp;
    EXPECT_EQ(!l.fit_failure.first.empty(), c.fails);
    const auto warned = std::find_if(r.logs.begin(), r.logs.end(), [](const LogEntry& e) {
      return e.level == 1 && e.en.rfind("The variogram fit failed (", 0) == 0;
    });
    ASSERT_EQ(warned != r.logs.end(), c.fails);
    // What the fit met is a warning when it did not settle, a remark when it
    // did, in our words: no library's name or advice.
    for (const LogEntry& e : r.logs) {
      if (e.en.rfind("The variogram fit did not settle: ", 0) == 0) {
        EXPECT_TRUE(c.fails) << e.en;
      }
      if (e.en.rfind("One pass of the variogram fit did not settle (", 0) == 0) {
        EXPECT_FALSE(c.fails) << e.en;
      }
      expect_no_library_words(e);
    }
    if (!c.fails) continue;
    char range[32], kappa[32];
    std::snprintf(range, sizeof range, "%.2f km", l.model.range);
    std::snprintf(kappa, sizeof kappa, "%.2f km", l.kappa);
    EXPECT_EQ(warned->en, "The variogram fit failed (it did not converge within 200 iterations), so its range of " +
                              std::string(range) +
                              " is no fitted scale; the local extent kappa = " + std::string(kappa) +
                              " is taken from it all the same. Set kappa by hand, or try another cutoff or number "
                              "of bins.");
    EXPECT_NE(warned->zh.find("κ = " + std::string(kappa)), std::string::npos);
    // With kappa set by hand the same fit is no shown range either: the log
    // says it failed, as the chart does, and never that its range is shown.
    const Outcome by_hand = run(t, R"({"lon":"lon","lat":"lat","y":"y","x":["a","b"],"kappa_km":0.5})");
    const auto said = std::find_if(by_hand.logs.begin(), by_hand.logs.end(), [](const LogEntry& e) {
      return e.en.rfind("The local extent kappa = 0.5 km is set by hand", 0) == 0;
    });
    ASSERT_NE(said, by_hand.logs.end());
    EXPECT_EQ(said->level, 1);
    EXPECT_EQ(said->en, "The local extent kappa = 0.5 km is set by hand; the variogram fit did not converge within "
                        "200 iterations, so its range is no fitted scale, and it is not used.");
    EXPECT_EQ(said->zh, "局部范围 κ = 0.5 km 为手动指定；变异函数拟合迭代 200 次仍未收敛，其变程并非拟合所得的尺度，未被使用。");
    // One warning of the fit, and no advice on initial values nobody set.
    for (const LogEntry& e : by_hand.logs) expect_no_library_words(e);
    for (const LogEntry& e : by_hand.logs) EXPECT_EQ(e.en.find("shown but not used"), std::string::npos) << e.en;
  }
}

// Uniform noise on meuse's points: the fit meets a singular model on one
// pass and stops at its iteration limit on the last. With kappa set by hand
// every word of the fit was dropped once it failed; only the failure, which
// the kappa step says with the fit's own iteration limit, is left out.
TEST(LispPipeline, WithKappaByHandTheFitsWordsOtherThanItsFailureStay) {
  Table t = meuse();
  std::mt19937_64 draw(225);
  for (double& v : t.y) v = (static_cast<double>(draw() >> 11) + 0.5) * 0x1p-53;
  const Outcome automatic = run(t, R"({"lon":"lon","lat":"lat","y":"y","x":["a","b"]})");
  std::vector<std::string> fitted;
  for (const LogEntry& e : automatic.logs)
    if (e.en.rfind("The variogram fit did not settle: ", 0) == 0 || e.en.rfind("The variogram fit failed (", 0) == 0)
      fitted.push_back(e.en.substr(0, e.en.find(", so its range")));
  // The failure the kappa step gives as its reason is not said again.
  ASSERT_EQ(fitted, (std::vector<std::string>{"The variogram fit did not settle: it did not converge within " +
                                                  std::to_string(kFitIterations) + " iterations.",
                                              "The variogram fit failed (it met a singular model, one its "
                                              "equations cannot settle)"}));
  const Outcome by_hand = run(t, R"({"lon":"lon","lat":"lat","y":"y","x":["a","b"],"kappa_km":0.5})");
  std::vector<std::pair<int, std::string>> said;
  for (const LogEntry& e : by_hand.logs)
    if (e.en.rfind("The variogram fit did not settle: ", 0) == 0 ||
        e.en.rfind("The local extent kappa = 0.5 km is set by hand", 0) == 0)
      said.emplace_back(e.level, e.en);
  const std::string n = std::to_string(kFitIterations);
  EXPECT_EQ(said, (std::vector<std::pair<int, std::string>>{
                      {1, "The variogram fit did not settle: it met a singular model, one its equations cannot settle."},
                      {1, "The local extent kappa = 0.5 km is set by hand; the variogram fit did not converge within " +
                              n + " iterations, so its range is no fitted scale, and it is not used."}}));
  for (const LogEntry& e : by_hand.logs) {
    if (e.en.rfind("The local extent kappa = 0.5 km is set by hand; the variogram fit", 0) == 0) {
      EXPECT_EQ(e.zh, "局部范围 κ = 0.5 km 为手动指定；变异函数拟合迭代 " + n +
                          " 次仍未收敛，其变程并非拟合所得的尺度，未被使用。");
    }
    if (e.en == "The variogram fit did not settle: it met a singular model, one its equations cannot settle.") {
      EXPECT_EQ(e.zh, "变异函数拟合未能确定模型：遇到方程无法确定的奇异模型。");
    }
    expect_no_library_words(e);
  }
}

// Whether every pair is NA, with its p, in each window where a member's q is:
// the pair's mean and its comparisons then rest on the windows its members have.
bool pairs_undefined_where_a_member_is(const LispResult& l) {
  for (size_t t = 0; t < l.pairs.size(); ++t) {
    for (size_t i = 0; i < l.omega[t].size(); ++i) {
      const bool member_na = std::isnan(l.q[static_cast<size_t>(l.pairs[t].a)][i]) ||
                             std::isnan(l.q[static_cast<size_t>(l.pairs[t].b)][i]);
      if (member_na && !(std::isnan(l.omega[t][i]) && std::isnan(l.sig_omega[t][i]))) return false;
    }
  }
  return true;
}

// A variable of two values: its quantile breaks and its minimum, median and
// maximum hold only 0 and 1, so it cannot be classed over all samples and its
// global q is NA, with a warning that says why (R: classes() of
// lisp_definitions.R returns NULL for such a variable).
// A variable of two values has its two values as its classes, over all
// samples and in every window that holds both; only a variable of one value
// cannot be classed, and its global q is NA with a warning that says why.
// The binary variable b = (a < threshold) against its two classes in every
// window that holds both values; the windows of one value are counted in one
// warning and get NA, which the table's mean leaves out. Returns their number.
int64_t check_binary(double threshold) {
  SCOPED_TRACE(threshold);
  Table t = meuse();
  std::vector<int32_t> two(t.b.size());
  for (size_t i = 0; i < t.b.size(); ++i) {
    t.b[i] = t.a[i] < threshold ? 1.0 : 0.0;
    two[i] = t.a[i] < threshold ? 2 : 1;
  }
  const Outcome r = run(t, kCalculator + R"(,"kappa_km":1.4208})");
  const LispResult& l = r.run.lisp;
  EXPECT_TRUE(pairs_undefined_where_a_member_is(l));
  if (l.comparison.size() < 2) {
    ADD_FAILURE() << "no comparison rows";
    return -1;
  }
  EXPECT_EQ(l.comparison[1].variable, "b");
  EXPECT_EQ(l.comparison[1].global_q, gd::factor_detector(t.y, two, 2).q);
  EXPECT_GT(l.comparison[1].global_q, 0.0);
  const auto windows = windows_from_matrix(geographic_distance_matrix(t.lon, t.lat, nullptr),
                                           static_cast<int64_t>(t.y.size()), l.kappa, Settings{}.min_window, nullptr);
  if (windows.size() != t.y.size()) {
    ADD_FAILURE() << "windows";
    return -1;
  }
  int64_t both = 0, lone = 0;
  for (size_t i = 0; i < windows.size(); ++i) {
    std::vector<double> y;
    std::vector<int32_t> codes;
    for (const int32_t k : windows[i]) {
      y.push_back(t.y[static_cast<size_t>(k)]);
      codes.push_back(two[static_cast<size_t>(k)]);
    }
    const auto ones = std::count(codes.begin(), codes.end(), 1), twos = std::count(codes.begin(), codes.end(), 2);
    if (ones == 0 || twos == 0) continue;
    ++both;
    // A value held by one row is dropped, which leaves one stratum: NA.
    if (ones == 1 || twos == 1) {
      ++lone;
      EXPECT_TRUE(r::is_na(l.q[1][i])) << i;
      EXPECT_TRUE(r::is_na(l.sig[1][i])) << i;
      continue;
    }
    EXPECT_EQ(l.q[1][i], gd::factor_detector(y, codes, 2).q) << i;
  }
  EXPECT_GT(both, 0);
  // The windows of one value are counted, and only they.
  const int64_t single = static_cast<int64_t>(windows.size()) - both;
  std::vector<std::string> counted;
  for (const LogEntry& e : r.logs)
    if (e.en.rfind("Variable '", 0) == 0) counted.push_back(e.en);
  const std::vector<std::string> expected =
      single == 0 ? std::vector<std::string>{}
                  : std::vector<std::string>{"Variable 'b': it takes a single value in " + std::to_string(single) +
                                             " of the " + std::to_string(windows.size()) +
                                             " windows, so it cannot be cut into classes there; its local q and p "
                                             "there are NA, and the mean, the extremes and the share significant "
                                             "are of the other windows."};
  EXPECT_EQ(counted, expected);
  for (size_t i = 0; i < windows.size() && single > 0; ++i) {
    std::vector<double> b;
    for (const int32_t k : windows[i]) b.push_back(t.b[static_cast<size_t>(k)]);
    if (std::count(b.begin(), b.end(), b.front()) != static_cast<std::ptrdiff_t>(b.size())) continue;
    EXPECT_TRUE(r::is_na(l.q[1][i])) << i;
    EXPECT_TRUE(r::is_na(l.sig[1][i])) << i;
  }
  // The table counts them and its mean is of the other windows.
  EXPECT_EQ(l.comparison[1].undefined, static_cast<size_t>(single + lone));
  const std::string lone_said = "'b': local q could not be computed in " + std::to_string(lone) + " of " +
                                std::to_string(windows.size()) + " windows";
  EXPECT_EQ(std::count_if(r.logs.begin(), r.logs.end(),
                          [&](const LogEntry& e) { return e.en.rfind(lone_said, 0) == 0; }),
            lone > 0 ? 1 : 0);
  // Where windows are NA for both reasons, their total is said once, as the
  // layer holds it.
  const std::string total_said = ", " + std::to_string(single + lone) + " of " + std::to_string(windows.size()) +
                                 " windows are NA in all.";
  EXPECT_EQ(std::count_if(r.logs.begin(), r.logs.end(),
                          [&](const LogEntry& e) { return e.en.find(total_said) != std::string::npos; }),
            lone > 0 && single > 0 ? 1 : 0);
  std::vector<double> defined;
  for (const double q : l.q[1])
    if (!std::isnan(q)) defined.push_back(q);
  if (!defined.empty()) {
    EXPECT_DOUBLE_EQ(l.comparison[1].local_mean, r::mean(defined, false));
  } else {
    EXPECT_TRUE(r::is_na(l.comparison[1].local_mean));
  }
  // The pairs are taken with the variable of the highest mean over the
  // windows where it has a local q, whatever share of its windows is NA:
  // order(colMeans(q, na.rm = TRUE), decreasing = TRUE)[1] in R.
  int32_t top = -1;
  double best = -1;
  for (size_t j = 0; j < l.q.size(); ++j) {
    std::vector<double> had;
    for (const double q : l.q[j])
      if (!std::isnan(q)) had.push_back(q);
    const double m = had.empty() ? -1 : r::mean(had, false);
    if (m > best) best = m, top = static_cast<int32_t>(j);
  }
  // No variable is listed below one it is above beyond rounding on every
  // window both have; those that cannot be ranked keep the list order.
  std::vector<size_t> listed;
  for (const auto& row : l.comparison)
    if (row.group == "variable") listed.push_back(row.variable == "a" ? 0 : 1);
  if (listed.size() != 2) {
    ADD_FAILURE() << "variable rows";
    return -1;
  }
  const double upper = r::col_mean(l.q[listed[0]], true), lower = r::col_mean(l.q[listed[1]], true);
  const bool lower_above = cmp::compare_within_rounding(lower, upper, cmp::kRatioScale) > 0 &&
                           cmp::order_on_shared_units(cmp::shared_means(l.q[listed[1]], l.q[listed[0]]), lower, upper,
                                                      cmp::kRatioScale) != cmp::SharedOrder::kReverses;
  EXPECT_FALSE(lower_above) << l.comparison[0].variable;
  if (!lower_above && listed[0] == 1) {
    EXPECT_GT(cmp::compare_within_rounding(upper, lower, cmp::kRatioScale), 0);
  }
  EXPECT_FALSE(l.pairs.empty());
  if (!l.pairs.empty()) {
    EXPECT_EQ(l.pairs.front().a, top) << l.pairs.front().label;
  }

  return single;
}

// Windows where a variable is constant, wherever the cut falls: each is NA,
// counted, and out of the mean.
KESTROW_PROPERTY(LispPipelineProperty, WindowsOfOneValueAreNAAndCounted, 8, ()) {
  const Table t = meuse();
  std::vector<double> a = t.a;
  std::sort(a.begin(), a.end());
  // A cut that leaves both values over the samples, as the helper's global
  // checks assume.
  const int n = static_cast<int>(a.size());
  const size_t at = static_cast<size_t>(*rc::gen::inRange(n / 10, n - n / 10));
  RC_ASSERT(check_binary(a[at]) >= 0);
  RC_ASSERT(!::testing::Test::HasFailure());
}

// A binary variable with a few ones scattered over the samples: a window that
// holds a single one keeps one stratum once that one-row class is dropped,
// and small windows give the regression tree no split. Both are NA with their
// p, in the table's count and in the log's, never a q of 0 with p = 1.
KESTROW_PROPERTY(LispPipelineProperty, WindowsLeftWithOneStratumOrNoSplitAreNAAndCounted, 6, ()) {
  Table t = meuse(static_cast<size_t>(*rc::gen::inRange(60, 156)));
  const int n = static_cast<int>(t.y.size());
  std::fill(t.b.begin(), t.b.end(), 0.0);
  const int ones = *rc::gen::inRange(2, 9);
  for (int k = 0; k < ones; ++k) t.b[static_cast<size_t>(*rc::gen::inRange(0, n))] = 1.0;
  const Outcome r = run(t, kCalculator + R"(,"kappa_km":0.4})");
  const LispResult& l = r.run.lisp;
  RC_ASSERT(l.comparison.size() == 4u);
  RC_ASSERT(pairs_undefined_where_a_member_is(l));
  const auto windows = windows_from_matrix(geographic_distance_matrix(t.lon, t.lat, nullptr),
                                           static_cast<int64_t>(n), l.kappa, Settings{}.min_window, nullptr);
  RC_ASSERT(windows.size() == t.y.size());
  for (size_t i = 0; i < windows.size(); ++i) {
    std::ptrdiff_t with_one = 0;
    for (const int32_t k : windows[i]) with_one += t.b[static_cast<size_t>(k)] == 1.0 ? 1 : 0;
    const std::ptrdiff_t with_zero = static_cast<std::ptrdiff_t>(windows[i].size()) - with_one;
    const bool two_strata = with_one >= 2 && with_zero >= 2;
    RC_ASSERT(std::isnan(l.q[1][i]) == !two_strata);
    RC_ASSERT(std::isnan(l.sig[1][i]) == !two_strata);
    RC_ASSERT(std::isnan(l.omega0[i]) == std::isnan(l.sig_omega0[i]));
    RC_ASSERT(!(l.omega0[i] == 0.0 && l.sig_omega0[i] == 1.0));
  }
  // Every NA window is counted once, in the table and in the log.
  const auto na_count = [](const std::vector<double>& v) {
    return static_cast<size_t>(std::count_if(v.begin(), v.end(), [](double q) { return std::isnan(q); }));
  };
  const auto logged = [&](const std::string& name) {
    size_t total = 0;
    for (const LogEntry& e : r.logs) {
      for (const std::string& head : {"Variable '" + name + "': it takes a single value in ",
                                      "'" + name + "': local q could not be computed in "}) {
        if (e.en.rfind(head, 0) == 0) total += std::stoul(e.en.substr(head.size()));
      }
    }
    return total;
  };
  RC_ASSERT(l.comparison[1].undefined == na_count(l.q[1]));
  RC_ASSERT(logged("b") == na_count(l.q[1]));
  RC_ASSERT(l.comparison[3].undefined == na_count(l.omega0));
  RC_ASSERT(logged("omega0") == na_count(l.omega0));
}

// Variables that each set apart a few samples (from 1 to a third of them):
// where the regression tree of both can make no zones the global omega0 is
// NA, and then, and only then, the log says why, once.
KESTROW_PROPERTY(LispPipelineProperty, AGlobalOmega0ThatIsNAIsSaidOnce, 6, ()) {
  Table t = meuse(60);
  const int n = static_cast<int>(t.y.size());
  for (D* x : {&t.a, &t.b}) {
    std::fill(x->begin(), x->end(), 0.0);
    const int set = *rc::gen::inRange(1, n / 3);
    const int from = *rc::gen::inRange(0, n - set);
    for (int i = from; i < from + set; ++i) (*x)[static_cast<size_t>(i)] = 1;
  }
  const Outcome r = run(t, kCalculator + R"(,"kappa_km":0.5})");
  RC_ASSERT(!r.run.lisp.comparison.empty());
  const bool na = std::isnan(r.run.lisp.comparison.back().global_q);
  size_t said = 0;
  for (const LogEntry& e : r.logs) said += e.en.rfind("The global omega0 is NA", 0) == 0 ? 1 : 0;
  RC_ASSERT(said == (na ? 1u : 0u));
}

// Pure noise, on which the automatic variogram fit often cannot settle: a
// fit that did not converge is a warning in its own words, and the kappa
// taken from its range is said to be so, once; a fit that settled says
// neither.
KESTROW_PROPERTY(LispPipelineProperty, ANoiseFitThatDidNotConvergeIsWarnedAndItsRangeNotUsedSilently, 6, ()) {
  Table t = meuse(static_cast<size_t>(*rc::gen::inRange(60, 156)));
  std::mt19937_64 draw(*rc::gen::arbitrary<std::uint32_t>());
  std::uniform_real_distribution<double> unit(0, 1);
  for (D* v : {&t.y, &t.a, &t.b})
    for (double& x : *v) x = unit(draw);
  const Outcome r = run(t, R"({"lon":"lon","lat":"lat","y":"y","x":["a","b"]})");
  const LispResult& l = r.run.lisp;
  const bool failed = !l.fit_failure.first.empty();
  size_t said = 0;
  for (const LogEntry& e : r.logs) {
    if (e.en.rfind("The variogram fit did not settle: ", 0) == 0) RC_ASSERT(e.level == 1 && failed);
    if (e.en.rfind("One pass of the variogram fit did not settle (", 0) == 0) RC_ASSERT(e.level == 0 && !failed);
    for (const std::string& text : {e.en, e.zh})
      for (const std::string& words : library_words()) RC_ASSERT(text.find(words) == std::string::npos);
    if (e.en.rfind("The variogram fit failed (", 0) == 0) {
      RC_ASSERT(e.level == 1);
      RC_ASSERT(e.en.rfind("The variogram fit failed (" + l.fit_failure.first + "), so its range of ", 0) == 0);
      ++said;
    }
  }
  RC_ASSERT(said == (failed ? 1u : 0u));
}

// Two variables of a single value in some windows are said in one sentence,
// each count beside its name: one variable's sentence said again for the
// other repeats its clause word for word, which a report says once.
TEST(LispPipeline, VariablesOfASingleValueInSomeWindowsAreSaidInOneSentence) {
  Table t = meuse();
  const D dist = t.a;
  for (size_t i = 0; i < dist.size(); ++i) {
    t.a[i] = dist[i] < 0.6 ? 1.0 : 0.0;
    t.b[i] = dist[i] < 0.55 ? 1.0 : 0.0;
  }
  const Outcome r = run(t, kCalculator + R"(,"kappa_km":1.4208})");
  std::vector<std::string> said, said_zh;
  for (const LogEntry& e : r.logs) {
    if (e.en.find("a single value in ") == std::string::npos) continue;
    said.push_back(e.en);
    said_zh.push_back(e.zh);
  }
  ASSERT_EQ(said.size(), 1u);
  EXPECT_EQ(said[0].rfind("Variables 'a' and 'b' take a single value in ", 0), 0u) << said[0];
  EXPECT_NE(said[0].find(" of the 155 windows respectively, so they cannot be cut into classes there; their local q "
                         "and p there are NA, and the mean, the extremes and the share significant are of the other "
                         "windows."),
            std::string::npos)
      << said[0];
  EXPECT_EQ(said_zh[0].rfind("变量“a”和“b”在 155 个窗口中分别有 ", 0), 0u) << said_zh[0];
}

TEST(LispPipeline, ABinaryVariableIsClassedByItsTwoValues) {
  EXPECT_EQ(check_binary(0.2), 0);  // every window holds both values
  EXPECT_EQ(check_binary(0.6), 36);  // windows all of one value among the rest
  Table t = meuse();
  std::fill(t.b.begin(), t.b.end(), 3.0);
  const Outcome flat = run(t, kCalculator + R"(,"kappa_km":1.4208})");
  ASSERT_GE(flat.run.lisp.comparison.size(), 2u);
  EXPECT_TRUE(std::isnan(flat.run.lisp.comparison[1].global_q));
  size_t said = 0;
  for (const LogEntry& e : flat.logs) {
    if (e.en == "Variable 'b': it takes a single value over all samples, so it cannot be cut into classes and its "
                "global q is NA.") {
      ++said;
      EXPECT_EQ(e.level, 1);
    }
  }
  EXPECT_EQ(said, 1u);
}

// Every point's values as its own window gives them, one window after another
// from the distance matrix: what any shortcut over the windows must repeat.
void expect_values_of_each_window(const Table& t, const Settings& s, int32_t reference,
                                  const LispResult& l) {
  const std::vector<std::span<const double>> xs = {t.a, t.b};
  const std::vector<std::string> names = {"a", "b"};
  const auto n = static_cast<int64_t>(t.y.size());
  const auto windows = windows_from_matrix(geographic_distance_matrix(t.lon, t.lat, nullptr), n,
                                           l.kappa, s.min_window, nullptr);
  ASSERT_EQ(l.pairs.size(), 1u);
  WindowData w;
  for (size_t i = 0; i < windows.size(); ++i) {
    SCOPED_TRACE(i);
    gather_window(t.y, xs, windows[i], w);
    EXPECT_EQ(l.n_window[i], static_cast<int32_t>(windows[i].size()));
    for (size_t j = 0; j < xs.size(); ++j) {
      const gd::FactorQ single = local_q_single(w.y, w.xs[j], s.discnum);
      EXPECT_TRUE(same_value(l.q[j][i], single.q)) << l.q[j][i];
      EXPECT_TRUE(same_value(l.sig[j][i], single.p)) << l.sig[j][i];
    }
    const gd::FactorQ pair = local_q_pair(w.y, w.xs[static_cast<size_t>(l.pairs[0].a)],
                                          w.xs[static_cast<size_t>(l.pairs[0].b)], s.discnum);
    EXPECT_TRUE(same_value(l.omega[0][i], pair.q)) << l.omega[0][i];
    EXPECT_TRUE(same_value(l.sig_omega[0][i], pair.p)) << l.sig_omega[0][i];
    const gd::FactorQ all = local_q_all(w.y, w.xs, names, reference == 1 ? 10 : 0, nullptr);
    EXPECT_TRUE(same_value(l.omega0[i], all.q)) << l.omega0[i];
    EXPECT_TRUE(same_value(l.sig_omega0[i], all.p)) << l.sig_omega0[i];
  }
}

TEST(LispPipeline, WindowsOfTheWholeSetGiveEachWindowsValues) {
  // kappa beyond the largest distance: one whole-set window serves every
  // point. With fewer points than the smallest window each window is ordered
  // by distance from its own point and is computed on its own.
  const Table t = meuse();
  const std::vector<std::span<const double>> xs = {t.a, t.b};
  const std::vector<std::string> names = {"a", "b"};
  struct Case {
    const char* name;
    double kappa_km;
    int32_t min_window;
  };
  const Case cases[] = {{"whole set", 50.0, 10}, {"whole set, window of n", 50.0, 155},
                        {"fewer points than the smallest window", 50.0, 156},
                        {"local windows", 0.4, 10}};
  for (const Case& c : cases) {
    for (int32_t reference : {0, 1}) {
      SCOPED_TRACE(std::string(c.name) + ", reference " + std::to_string(reference));
      Settings s;
      s.automap = false;
      s.kappa_km = c.kappa_km;
      s.min_window = c.min_window;
      std::vector<double> fractions;
      Context ctx(4, reference, [&](double fraction, const char* message) {
        const std::string m = message != nullptr ? message : "";
        if (m.rfind("local ", 0) == 0) fractions.push_back(fraction);
        return false;
      });
      const LispResult l = run_lisp_pipeline(ctx, t.lon, t.lat, t.y, xs, names, s);
      expect_values_of_each_window(t, s, reference, l);
      EXPECT_TRUE(std::is_sorted(fractions.begin(), fractions.end()));
      // Window by window: every one of the 155 windows moves its stage on.
      if (c.kappa_km < 1.0 && reference == 1) {
        EXPECT_GE(fractions.size(), 3u * 155u);
      }
    }
  }
}

TEST(LispPipeline, KilometreTextsIgnoreTheLocale) {
  const testing::CommaDecimalLocale comma;
  ASSERT_TRUE(comma.active());
  const Outcome r = run(meuse(), kCalculator + R"(,"kappa_km":2.25})");
  ASSERT_FALSE(r.logs.empty());
  EXPECT_EQ(r.logs[0].en.rfind("The local extent kappa = 2.25 km is set by hand", 0), 0u) << r.logs[0].en;
}

TEST(LispPipeline, EvenWindowMedianAndDerivedKappa) {
  const Outcome r = run(meuse(154), kCalculator + "}");
  const LispResult& l = r.run.lisp;
  ASSERT_EQ(l.n_window.size(), 154u);
  std::vector<int32_t> sizes(l.n_window);
  std::sort(sizes.begin(), sizes.end());
  const Output& fit = output(r.run.result, "fit");
  EXPECT_EQ(column(fit, "window_median").values[0], (sizes[76] + sizes[77]) * 0.5);
  EXPECT_FALSE(l.kappa_by_hand);
  EXPECT_EQ(l.kappa, 2.0 * l.model.range);
  EXPECT_EQ(l.model.range, 3.0 * l.model.a_par);
  EXPECT_TRUE(r::is_na(l.diagonal));
  EXPECT_EQ(l.cutoff, l.max_dist_projected / 4.0);
}

TEST(LispPipeline, ReferenceSizeRefusal) {
  // n (n - 1) / 2 pairs, printed whole.
  EXPECT_TRUE(testing::raises(
      [] { check_reference_size(100001); }, 7,
      "The reference run mode measures all 5000050000 pairs of the 100001 points several times on "
      "one thread, which takes many hours: use the fast run mode.",
      "参考运行模式需在单个线程上多次计算 100001 个点的全部 5000050000 个点对，耗时将达数小时：请使用快速运行模式。"));
  EXPECT_TRUE(testing::raises([] { check_reference_size(400000); }, 7,
                              "The reference run mode measures all 79999800000 pairs of the 400000 "
                              "points several times on one thread, which takes many hours: use the "
                              "fast run mode.",
                              "参考运行模式需在单个线程上多次计算 400000 个点的全部 79999800000 个点对，耗时将达数小时：请使用快速运行模式。"));
  EXPECT_NO_THROW(check_reference_size(kReferencePointLimit));
  EXPECT_NO_THROW(check_reference_size(0));
}

// 30 points along a meridian at five places, six at each.
Table along_meridian(const std::vector<double>& km, const std::function<double(int, int)>& y) {
  Table t;
  for (size_t p = 0; p < km.size(); ++p) {
    for (int k = 0; k < 6; ++k) {
      t.lon.push_back(5.0);
      t.lat.push_back(50.0 + km[p] / 111.2);
      t.y.push_back(y(static_cast<int>(p), k));
      t.a.push_back(k);
      t.b.push_back(static_cast<double>(p * 6 + static_cast<size_t>(k)));
    }
  }
  return t;
}

TEST(LispPipeline, Failures) {
  const Table one_place = along_meridian({0, 0, 0, 0, 0}, [](int p, int k) { return p * 6.0 + k; });
  EXPECT_TRUE(testing::raises(
      [&] { run(one_place, kCalculator + "}"); }, 2,
      "The variogram distance bins are empty: all points are at the same location (R: 'breaks' are "
      "not unique).",
      "变异函数的距离分箱为空：所有点位于同一位置（R:'breaks' are not unique）。"));
  try {
    run(one_place, R"({"lon":"lon","lat":"lat","y":"y","x":["a","b"]})");
    ADD_FAILURE() << "automap accepted points at one place";
  } catch (const Error& e) {
    EXPECT_EQ(e.code(), 2);
    EXPECT_EQ(std::string(e.en()).rfind("The automatic variogram fit (automap, exponential model) failed: ", 0), 0u)
        << e.en();
  }
  // Pair distances 1.4, 2.8 and 4.2 km under a 6 km cutoff of 1 km bins.
  const Table three_bins = along_meridian({0, 1.4, 2.8, 4.2, 18}, [](int p, int k) { return p + 0.1 * k; });
  EXPECT_TRUE(testing::raises(
      [&] { run(three_bins, kCalculator + R"(,"vario_bins":6,"vario_cutoff":3})"); }, 2,
      "Too few variogram bins with data — increase the cutoff or the number of bins.",
      "有数据的变异函数分箱太少——请增大截断距离或分箱数。"));
}

// Neighbours 1 km apart alternate: the semivariance falls from the first bin on.
Table alternating() {
  Table t;
  for (int i = 0; i < 40; ++i) {
    t.lon.push_back(5.0);
    t.lat.push_back(50.0 + i / 111.2);
    t.y.push_back(i % 2 == 0 ? 10.0 : 0.0);
    t.a.push_back(i % 5);
    t.b.push_back(i);
  }
  return t;
}

TEST(LispPipeline, FailedCalculatorFit) {
  EXPECT_TRUE(testing::raises(
      [&] { run(alternating(), kCalculator + R"(,"vario_bins":6,"vario_cutoff":5})"); }, 2,
      "The exponential variogram fit failed — the response may carry no spatial structure at these "
      "distances.",
      "指数变异函数拟合失败——在这些距离上因变量可能没有空间结构。"));
}

// With kappa set by hand the variogram is only shown: a fit that cannot be
// made (no model, or too few bins) ended the run, whose windows and local q
// need nothing of it, under the note that its range was "shown but not
// used". The run goes on with the same windows and local q as where the fit
// is made, its model is NA and a warning says why, in both languages.
TEST(LispPipeline, AFitThatCannotBeMadeDoesNotStopARunWithKappaSetByHand) {
  struct Case {
    const char* name;
    Table table;
    std::string failing;
    std::string fitting;  // automap, which makes a model of these points; none where it cannot
    std::string en, zh;
  };
  const Table three_bins = along_meridian({0, 1.4, 2.8, 4.2, 18}, [](int p, int k) { return p + 0.1 * k; });
  const Case cases[] = {
      {"no model", alternating(), kCalculator + R"(,"vario_bins":6,"vario_cutoff":5,"kappa_km":5})",
       R"({"lon":"lon","lat":"lat","y":"y","x":["a","b"],"kappa_km":5})",
       "grid-search fit could not be made (no exponential model fits the sample variogram)",
       "未能以网格搜索拟合（没有指数模型能拟合样本变异函数）"},
      {"too few bins", three_bins, kCalculator + R"(,"vario_bins":6,"vario_cutoff":3,"kappa_km":5})",
       "",
       "grid-search fit could not be made (fewer than 4 variogram bins hold data)",
       "未能以网格搜索拟合（有数据的变异函数分箱少于 4 个）"},
      // Six points at each place: automap's first bin holds only pairs at
      // distance 0.
      {"automap", three_bins, R"({"lon":"lon","lat":"lat","y":"y","x":["a","b"],"kappa_km":5})", "",
       "automatic fit could not be made (the sample variogram has pairs at distance 0)",
       "未能自动拟合（样本变异函数含距离为 0 的点对）"}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    for (int32_t reference : {0, 1}) {
      const Outcome out = run(c.table, c.failing, reference);
      const LispResult& l = out.run.lisp;
      EXPECT_FALSE(l.model.ok);
      EXPECT_TRUE(r::is_na(l.model.range));
      const auto warned = std::find_if(out.logs.begin(), out.logs.end(), [](const LogEntry& e) {
        return e.level == 1 && e.en.rfind("The local extent kappa = 5 km is set by hand, so", 0) == 0;
      });
      ASSERT_NE(warned, out.logs.end()) << ::testing::PrintToString([&] {
        std::vector<std::string> said;
        for (const LogEntry& e : out.logs) said.push_back(std::to_string(e.level) + " " + e.en);
        return said;
      }());
      // The reason alone, in each language: no initial values of a fit the
      // run does not make, and none of gstat's English in the Chinese.
      EXPECT_EQ(warned->en, "The local extent kappa = 5 km is set by hand, so the run does not need the variogram: "
                            "its " + c.en + ", and no model or range is shown.");
      EXPECT_EQ(warned->zh, "局部范围 κ = 5 km 为手动指定，本次运行不需要变异函数：" + c.zh + "，不显示模型与变程。");
      for (const LogEntry& e : out.logs) EXPECT_EQ(e.en.find("shown but not used"), std::string::npos) << e.en;
      const Output& fit = output(out.run.result, "fit");
      for (const char* name : {"c0", "c", "sill", "a_par", "range", "rss"})
        EXPECT_TRUE(r::is_na(column(fit, name).values.at(0))) << name;
      EXPECT_EQ(column(output(out.run.result, "curve"), "dist").size(), 0u);
      // The windows and local values owe nothing to the variogram.
      if (c.fitting.empty()) continue;
      const Outcome fitted = run(c.table, c.fitting, reference);
      ASSERT_TRUE(fitted.run.lisp.model.ok);
      EXPECT_EQ(l.n_window, fitted.run.lisp.n_window);
      const auto alike = [](const std::vector<double>& a, const std::vector<double>& b) {
        return std::equal(a.begin(), a.end(), b.begin(), b.end(),
                          [](double u, double v) { return u == v || (std::isnan(u) && std::isnan(v)); });
      };
      for (size_t j = 0; j < l.q.size(); ++j) EXPECT_TRUE(alike(l.q[j], fitted.run.lisp.q.at(j))) << j;
      EXPECT_TRUE(alike(l.omega0, fitted.run.lisp.omega0));
    }
  }
}

TEST(LispPipeline, CancelledDuringTheSingleVariableLoop) {
  const Table t = meuse();
  std::vector<Column> cols;
  cols.push_back(make_numeric_column("lon", t.lon));
  cols.push_back(make_numeric_column("lat", t.lat));
  cols.push_back(make_numeric_column("y", t.y));
  cols.push_back(make_numeric_column("a", t.a));
  cols.push_back(make_numeric_column("b", t.b));
  io::LoadedTable table("points", std::move(cols));
  const morvex_table view = table.view();
  const Inputs inputs(&view, 1);
  for (int32_t reference : {0, 1}) {
    SCOPED_TRACE(reference);
    Context ctx(1, reference, [](double fraction, const char* message) {
      return message != nullptr && std::string(message) == "local q of individual variables" &&
             fraction > 0.1;
    });
    EXPECT_THROW(run_lisp(Params::parse(kCalculator + R"(,"kappa_km":1})"), inputs, ctx), Cancelled);
  }
}

TEST(LispPipeline, ThreadsAndModesAgree) {
  const Outcome one = run(meuse(), kCalculator + "}", 0, 1);
  for (const auto& [reference, threads] : std::vector<std::pair<int32_t, int>>{{0, 8}, {1, 1}}) {
    const Outcome other = run(meuse(), kCalculator + "}", reference, threads);
    const LispResult& a = one.run.lisp;
    const LispResult& b = other.run.lisp;
    EXPECT_EQ(a.max_dist, b.max_dist);
    EXPECT_EQ(a.dist, b.dist);
    EXPECT_EQ(a.np, b.np);
    EXPECT_EQ(a.n_window, b.n_window);
    EXPECT_EQ(a.q, b.q);
    EXPECT_EQ(a.omega, b.omega);
    EXPECT_EQ(a.omega0, b.omega0);
    EXPECT_EQ(a.sig_omega0, b.sig_omega0);
  }
}

}  // namespace
}  // namespace morvex::methods::lisp
