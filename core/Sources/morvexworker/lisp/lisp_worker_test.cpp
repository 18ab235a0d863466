// "lisp" through the real worker program on meuse: the outputs against R with
// the local extent set by hand, the same result bytes whatever the threads,
// run mode and fit, and the errors with both texts.
#include <charconv>
#include <regex>

#include <gtest/gtest.h>
#include <sys/resource.h>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <limits>
#include <string>
#include <vector>

#include "core/column.h"
#include "core/context.h"
#include "core/inputs.h"
#include "core/loaded_table.h"
#include "core/methods.h"
#include "core/morvex.h"
#include "core/params.h"
#include "core/result.h"
#include "core/worker_process_testing.h"
#include "dsi/meuse_fixture.h"
#include "lisp/lisp_run_fixture.h"
#include "stats/na.h"

namespace morvex::methods::lisp {
namespace {

namespace mf = dsi::meuse_fixture;
namespace rf = lisp_run_fixture;
using Decoded = morvex::testing::DecodedResult;
using D = std::vector<double>;

io::LoadedTable meuse_table() {
  std::vector<Column> cols;
  cols.push_back(make_numeric_column("lon", mf::kLon));
  cols.push_back(make_numeric_column("lat", mf::kLat));
  cols.push_back(make_numeric_column("zinc", mf::kZinc));
  cols.push_back(make_numeric_column("dist", mf::kDist));
  cols.push_back(make_numeric_column("elev", mf::kElev));
  cols.push_back(make_numeric_column("om", mf::kOm));
  return io::LoadedTable("meuse", std::move(cols));
}

std::string kappa_text() {
  char buf[64];
  std::snprintf(buf, sizeof buf, "%.17g", rf::kKappa);
  return buf;
}

std::string params(const std::string& extra) {
  return R"({"lon":"lon","lat":"lat","y":"zinc","x":["dist","elev","om"])" + extra + "}";
}

const std::string kByHand = params(R"(,"variogram_fit":"calculator","kappa_km":)" + kappa_text());
const std::string kAutomap = params("");

std::string run_bytes(const std::string& p, const io::LoadedTable& table, morvex_options options) {
  const morvex::testing::WorkerRun run = morvex::testing::run_request("lisp", p, {table.view()}, options);
  EXPECT_EQ(run.exit_code, 0) << run.err;
  return run.result;
}

const morvex_table& table_of(const morvex_result* r, const char* id) {
  for (int32_t o = 0; o < r->n_outputs; ++o) {
    if (std::strcmp(r->outputs[o].id, id) == 0) return r->outputs[o].table;
  }
  ADD_FAILURE() << "no output " << id;
  return r->outputs[0].table;
}

const morvex_column& col(const morvex_table& t, const char* name) {
  for (int32_t c = 0; c < t.ncol; ++c) {
    if (std::strcmp(t.cols[c].name, name) == 0) return t.cols[c];
  }
  ADD_FAILURE() << "no column " << name;
  return t.cols[0];
}

// Complete-row values of a fields column (rows 41 and 42 miss om).
D complete(const morvex_column& c) {
  D out;
  for (int64_t row = 0; row < c.n; ++row) {
    if (row != 41 && row != 42) out.push_back(c.values[row]);
  }
  return out;
}

void expect_close(const D& got, const D& want, const char* what) {
  ASSERT_EQ(got.size(), want.size()) << what;
  for (size_t i = 0; i < got.size(); ++i) {
    // p values are 1 minus a lower tail near 1: a few ulps of 1 absolute.
    EXPECT_NEAR(got[i], want[i], std::max(1e-12 * std::fabs(want[i]), 4.5e-16)) << what << " " << i;
  }
}

std::vector<std::string> ids_of(const morvex_result* r) {
  std::vector<std::string> ids;
  for (int32_t o = 0; o < r->n_outputs; ++o) ids.push_back(r->outputs[o].id);
  return ids;
}

TEST(LispWorker, MeuseByHandMatchesR) {
  const io::LoadedTable t = meuse_table();
  const Decoded d(run_bytes(kByHand, t, {2, 0}));
  ASSERT_EQ(d->status, 0) << (d->message_en ? d->message_en : "");
  EXPECT_EQ(ids_of(d.r), (std::vector<std::string>{"local", "variogram", "curve", "fit", "pairs",
                                                    "comparison", "classes"}));
  EXPECT_EQ(d->outputs[0].kind, 1);
  EXPECT_STREQ(d->outputs[0].target, "meuse");

  const morvex_table& local = table_of(d.r, "local");
  std::vector<std::string> names;
  for (int32_t c = 0; c < local.ncol; ++c) names.push_back(local.cols[c].name);
  EXPECT_EQ(names, (std::vector<std::string>{"n_window", "q_dist", "q_elev", "q_om", "sig_dist",
                                             "sig_elev", "sig_om", "omega0", "sig_omega0",
                                             "omega1", "omega2", "sig_omega1", "sig_omega2"}));
  ASSERT_EQ(local.nrow, 155);
  const morvex_column& n_window = col(local, "n_window");
  EXPECT_EQ(n_window.type, 1);
  std::vector<int32_t> sizes;
  for (int64_t row = 0; row < 155; ++row) {
    if (row == 41 || row == 42) {
      EXPECT_EQ(n_window.ints[row], std::numeric_limits<int32_t>::min());
      for (int32_t c = 1; c < local.ncol; ++c) EXPECT_TRUE(r::is_na(local.cols[c].values[row]));
    } else {
      sizes.push_back(n_window.ints[row]);
    }
  }
  EXPECT_EQ(sizes, rf::kNWindow);
  expect_close(complete(col(local, "q_dist")), rf::kQDist, "q_dist");
  expect_close(complete(col(local, "q_elev")), rf::kQElev, "q_elev");
  expect_close(complete(col(local, "q_om")), rf::kQOm, "q_om");
  expect_close(complete(col(local, "sig_dist")), rf::kSigDist, "sig_dist");
  expect_close(complete(col(local, "sig_elev")), rf::kSigElev, "sig_elev");
  expect_close(complete(col(local, "sig_om")), rf::kSigOm, "sig_om");
  expect_close(complete(col(local, "omega1")), rf::kOmega1, "omega1");
  expect_close(complete(col(local, "omega2")), rf::kOmega2, "omega2");
  expect_close(complete(col(local, "sig_omega1")), rf::kSigOmega1, "sig_omega1");
  expect_close(complete(col(local, "sig_omega2")), rf::kSigOmega2, "sig_omega2");
  expect_close(complete(col(local, "omega0")), rf::kOmega0, "omega0");
  expect_close(complete(col(local, "sig_omega0")), rf::kSigOmega0, "sig_omega0");

  const morvex_table& pairs = table_of(d.r, "pairs");
  ASSERT_EQ(pairs.nrow, 2);
  // dist has the highest mean local q, then om: dist with om, then with elev.
  EXPECT_STREQ(col(pairs, "label").strings[0], "dist \u2229 om");
  EXPECT_STREQ(col(pairs, "var1").strings[1], "dist");
  EXPECT_STREQ(col(pairs, "var2").strings[1], "elev");

  const morvex_table& comparison = table_of(d.r, "comparison");
  ASSERT_EQ(comparison.nrow, 6);
  const char* numbers[] = {"local_mean", "local_min", "local_max", "sig_percent", "global_q", "global_sig"};
  // R orders the rows by their means; the run moves a row above one given
  // before it only where the paired test over the windows bears that out,
  // which on these 153 points it does for none (the windows' worth of points
  // is a few), so the rows keep the order given and none has a rank. Each
  // row's figures are R's.
  std::vector<std::string> listed;
  for (size_t row = 0; row < 6; ++row) {
    listed.emplace_back(col(comparison, "variable").strings[row]);
    const auto at = std::find(rf::kVariables.begin(), rf::kVariables.end(), listed.back());
    ASSERT_NE(at, rf::kVariables.end()) << listed.back();
    const auto k = static_cast<size_t>(at - rf::kVariables.begin());
    EXPECT_EQ(col(comparison, "group").strings[row], rf::kGroups[k]);
    D got, want = rf::kComparison[k];
    for (const char* name : numbers) got.push_back(col(comparison, name).values[row]);
    expect_close(got, want, "comparison");
  }
  EXPECT_EQ(listed, (std::vector<std::string>{"dist", "elev", "om", "dist ∩ om", "dist ∩ elev", "omega0"}));
  // The pairs table lists the pairs in that order too.
  EXPECT_STREQ(col(pairs, "label").strings[0], col(comparison, "variable").strings[3]);
  EXPECT_STREQ(col(pairs, "label").strings[1], col(comparison, "variable").strings[4]);
  for (size_t row = 0; row < 6; ++row) EXPECT_EQ(col(comparison, "rank").ints[row], std::numeric_limits<int32_t>::min()) << listed[row];

  const morvex_table& fit = table_of(d.r, "fit");
  EXPECT_EQ(col(fit, "n_used").ints[0], 153);
  EXPECT_EQ(col(fit, "n_dropped").ints[0], 2);
  EXPECT_STREQ(col(fit, "variogram_fit").strings[0], "calculator");
  EXPECT_EQ(col(fit, "kappa").values[0], rf::kKappa);
  EXPECT_TRUE(r::is_na(col(fit, "diagonal").values[0]));
  EXPECT_EQ(col(fit, "window_min").ints[0], *std::min_element(rf::kNWindow.begin(), rf::kNWindow.end()));
  EXPECT_EQ(col(fit, "window_max").ints[0], *std::max_element(rf::kNWindow.begin(), rf::kNWindow.end()));
  EXPECT_EQ(col(fit, "sill").values[0], col(fit, "c0").values[0] + col(fit, "c").values[0]);
  EXPECT_EQ(col(fit, "range").values[0], 3 * col(fit, "a_par").values[0]);

  // The projection and the calculator variogram against PROJ's cs2cs and base R.
  EXPECT_STREQ(col(fit, "crs").strings[0], rf::kCrs.c_str());
  EXPECT_NEAR(col(fit, "max_dist_projected").values[0], rf::kMaxDistProjected,
              1e-9 * rf::kMaxDistProjected);
  const morvex_table& vario = table_of(d.r, "variogram");
  ASSERT_EQ(vario.nrow, static_cast<int64_t>(rf::kVarioNp.size()));
  for (int64_t k = 0; k < vario.nrow; ++k) {
    EXPECT_EQ(col(vario, "np").ints[k], rf::kVarioNp[static_cast<size_t>(k)]);
    EXPECT_NEAR(col(vario, "dist").values[k], rf::kVarioDist[static_cast<size_t>(k)],
                1e-12 * rf::kVarioDist[static_cast<size_t>(k)]);
    EXPECT_NEAR(col(vario, "gamma").values[k], rf::kVarioGamma[static_cast<size_t>(k)],
                1e-12 * rf::kVarioGamma[static_cast<size_t>(k)]);
  }
  EXPECT_NEAR(col(fit, "c0").values[0], rf::kFitC0, 1e-12 * rf::kFitC0);
  EXPECT_NEAR(col(fit, "c").values[0], rf::kFitC, 1e-12 * rf::kFitC);
  EXPECT_NEAR(col(fit, "a_par").values[0], rf::kFitA, 1e-12 * rf::kFitA);
  EXPECT_NEAR(col(fit, "rss").values[0], rf::kFitRss, 1e-12 * rf::kFitRss);

  const morvex_table& curve = table_of(d.r, "curve");
  ASSERT_EQ(curve.nrow, 200);
  const morvex_column& vdist = col(table_of(d.r, "variogram"), "dist");
  EXPECT_EQ(col(curve, "dist").values[0], 0.0);
  EXPECT_EQ(col(curve, "dist").values[199], *std::max_element(vdist.values, vdist.values + vdist.n));
  EXPECT_EQ(col(table_of(d.r, "variogram"), "np").type, 1);

  ASSERT_GE(d->n_logs, 2);
  EXPECT_STREQ(d->logs[0].text_en, "2 rows with missing values dropped.");
  // A kappa set by hand is printed with the digits it was given.
  char digits[64];
  const std::string given(digits, std::to_chars(digits, digits + sizeof digits, rf::kKappa).ptr);
  ASSERT_GT(given.size(), 4u);
  const std::string kappa = "The local extent kappa = " + given + " km is set by hand; the variogram's range is "
                            "shown but not used.";
  EXPECT_EQ(d->logs[1].text_en, kappa);
  EXPECT_EQ(d->logs[1].text_zh, "局部范围 κ = " + given + " km 为手动指定；变异函数的变程仅作显示，未被使用。");
  // Then that omega0's p is optimistic, with the chance level of the global
  // tree's zones on the 153 points: (zones - 1) / 152.
  ASSERT_EQ(d->n_logs, 4);
  const std::string omega0 = d->logs[2].text_en;
  const std::string head = "omega0 is tested on the zones that a regression tree grows from y itself, so its p "
                           "values, local and global, are optimistic and do not show it significant. Its global q "
                           "rests on the tree's ";
  ASSERT_EQ(omega0.rfind(head, 0), 0u) << omega0;
  const int zones = std::atoi(omega0.c_str() + head.size());
  ASSERT_GE(zones, 2);
  char chance[32];
  std::snprintf(chance, sizeof chance, "%.3f", (zones - 1) / 152.0);
  EXPECT_EQ(omega0.substr(head.size()),
            std::to_string(zones) + " zones of 153 points, where chance alone gives " + chance + ".");
  // Last, what the run rests on, its window sizes those of the R fixture.
  const auto [lo, hi] = std::minmax_element(rf::kNWindow.begin(), rf::kNWindow.end());
  const std::string a = std::to_string(*lo), b = std::to_string(*hi);
  EXPECT_EQ(d->logs[3].level, 0);
  EXPECT_EQ(d->logs[3].text_en,
            "LISP: 153 of 155 points used; kappa = " + given + " km (set by hand); windows of " + a + " to " + b +
                " points.");
  EXPECT_EQ(d->logs[3].text_zh,
            "LISP：使用 155 个点中的 153 个；κ = " + given + " km（手动指定）；窗口含 " + a + " 至 " + b + " 个点。");
}

// Windows that all sit at their ten-point floor, or that hold nearly every
// point, are said; windows between the two are not.
TEST(LispWorker, WindowsAtTheirFloorOrHoldingNearlyEveryPointAreSaid) {
  const io::LoadedTable t = meuse_table();
  struct Case {
    const char* kappa;
    const char* said;  // the start of the warning, or "" for none
  };
  const Case cases[] = {
      {"0.001", "Every window holds only the minimum of 10 points: kappa = 0.001 km reaches fewer points"},
      {"2.5", ""},
      {"4.3", "The windows hold on average "},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.kappa);
    const Decoded d(run_bytes(params(std::string(R"(,"variogram_fit":"calculator","kappa_km":)") + c.kappa), t, {2, 0}));
    ASSERT_EQ(d->status, 0) << (d->message_en ? d->message_en : "");
    std::vector<std::string> warnings;
    for (int32_t k = 0; k < d->n_logs; ++k) {
      const std::string en = d->logs[k].text_en;
      if (en.rfind("Every window", 0) == 0 || en.rfind("The windows hold", 0) == 0) warnings.push_back(en);
    }
    if (*c.said == '\0') {
      EXPECT_TRUE(warnings.empty()) << warnings.front();
    } else {
      std::string all;
      for (int32_t k = 0; k < d->n_logs; ++k) all += std::string(d->logs[k].text_en) + "\n";
      ASSERT_EQ(warnings.size(), 1u) << all;
      EXPECT_EQ(warnings[0].rfind(c.said, 0), 0u) << warnings[0];
      // A share is printed with its tenth: 99.6 % is not "99%".
      if (warnings[0].rfind("The windows hold", 0) == 0) {
        EXPECT_TRUE(std::regex_search(warnings[0], std::regex("^The windows hold on average \\d+\\.\\d% of the ")))
            << warnings[0];
      }
    }
  }
}

// Two variables that each set apart only 5 of 40 samples: the regression
// tree of all the variables together can make no split that leaves 7 rows on
// each side (rpart's minbucket), so it draws no zones and the global omega0 is
// NA; the log says why rather than leaving an NA that reads as a failed run.
TEST(LispWorker, AGlobalOmega0ThatCannotBeComputedIsSaid) {
  constexpr std::size_t n = 40;
  const auto head = [](const auto& v) { return D(v.begin(), v.begin() + n); };
  D a(n, 0.0), b(n, 0.0);
  for (std::size_t i = 0; i < 5; ++i) {
    a[i] = 1;
    b[20 + i] = 1;
  }
  std::vector<Column> cols;
  cols.push_back(make_numeric_column("lon", head(mf::kLon)));
  cols.push_back(make_numeric_column("lat", head(mf::kLat)));
  cols.push_back(make_numeric_column("zinc", head(mf::kZinc)));
  cols.push_back(make_numeric_column("a", a));
  cols.push_back(make_numeric_column("b", b));
  const io::LoadedTable t("meuse40", std::move(cols));
  const Decoded d(run_bytes(R"({"lon":"lon","lat":"lat","y":"zinc","x":["a","b"],)"
                            R"("variogram_fit":"calculator","kappa_km":0.5})",
                            t, {2, 0}));
  ASSERT_EQ(d->status, 0) << (d->message_en ? d->message_en : "");
  const morvex_table& comparison = table_of(d.r, "comparison");
  const morvex_column& variable = col(comparison, "variable");
  bool found = false;
  for (int32_t i = 0; i < comparison.nrow; ++i) {
    if (std::strcmp(variable.strings[i], "omega0") != 0) continue;
    found = true;
    EXPECT_TRUE(r::is_na(col(comparison, "global_q").values[i]));
  }
  EXPECT_TRUE(found);
  int said = 0;
  for (int32_t k = 0; k < d->n_logs; ++k) {
    if (std::string(d->logs[k].text_en).rfind("The global omega0 is NA: the regression tree", 0) != 0) continue;
    ++said;
    EXPECT_EQ(std::string(d->logs[k].text_zh).rfind("全局 ω0 为 NA：", 0), 0u) << d->logs[k].text_zh;
  }
  EXPECT_EQ(said, 1);
}

TEST(LispWorker, AutomapRun) {
  const io::LoadedTable t = meuse_table();
  const Decoded d(run_bytes(kAutomap, t, {2, 0}));
  ASSERT_EQ(d->status, 0) << (d->message_en ? d->message_en : "");
  EXPECT_EQ(ids_of(d.r), (std::vector<std::string>{"local", "variogram", "curve", "fit", "pairs",
                                                    "comparison", "classes"}));
  const morvex_table& fit = table_of(d.r, "fit");
  EXPECT_STREQ(col(fit, "variogram_fit").strings[0], "automap");
  EXPECT_TRUE(r::is_na(col(fit, "max_dist_projected").values[0]));
  EXPECT_GT(col(fit, "diagonal").values[0], 0.0);
  EXPECT_EQ(col(fit, "kappa").values[0], 2.0 * col(fit, "range").values[0]);
  ASSERT_GE(d->n_logs, 2);
  EXPECT_STREQ(d->logs[0].text_en, "2 rows with missing values dropped.");
  for (int32_t k = 1; k + 2 < d->n_logs; ++k) {
    EXPECT_EQ(std::string(d->logs[k].text_en).rfind("One pass of the variogram fit did not settle (", 0), 0u)
        << d->logs[k].text_en;
  }
  EXPECT_EQ(std::string(d->logs[d->n_logs - 2].text_en).rfind("omega0 is tested on the zones", 0), 0u);
  // κ is the multiplier times the range of the fit table.
  const std::string summary = d->logs[d->n_logs - 1].text_en;
  char kappa[96];
  std::snprintf(kappa, sizeof kappa, "kappa = %.2f km (2.00 \u00d7 the variogram's range of %.2f km)",
                col(fit, "kappa").values[0], col(fit, "range").values[0]);
  EXPECT_EQ(summary.rfind("LISP: 153 of 155 points used; ", 0), 0u) << summary;
  EXPECT_NE(summary.find(kappa), std::string::npos) << summary;
}

TEST(LispWorker, SameBytesForThreadsAndRunModes) {
  const io::LoadedTable t = meuse_table();
  for (const std::string* p : {&kByHand, &kAutomap}) {
    const std::string one = run_bytes(*p, t, {1, 0});
    EXPECT_EQ(one, run_bytes(*p, t, {8, 0}));
    EXPECT_EQ(one, run_bytes(*p, t, {1, 1}));
    EXPECT_EQ(one, run_bytes(*p, t, {8, 1}));
  }
}

TEST(LispWorker, ErrorsArriveWithTheirCodes) {
  const io::LoadedTable t = meuse_table();
  struct Case {
    std::string params;
    int32_t status;
    std::string en;
  };
  const std::vector<Case> cases = {
      {params(R"(,"vario_bin":3)"), 1, "Unknown parameter 'vario_bin'."},
      {R"({"lon":"lon","lat":"lat","y":"zinc","x":["dist","dist"]})", 1,
       "Explanatory variable 'dist' is selected twice."},
      {params(R"(,"kappa_km":0)"), 1, "The local extent set by hand must be a distance above 0 km."},
      {R"({"lon":"lon","lat":"lat","y":"zinc","x":["depth"]})", 2, "Field 'depth' not found in 'meuse'."},
      {R"({"lon":"zinc","lat":"lat","y":"dist","x":["om"]})", 2,
       "Location values outside valid degree ranges — are these projected coordinates? LISP "
       "expects WGS84 degrees."},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.params);
    const Decoded d(run_bytes(c.params, t, {2, 0}));
    EXPECT_EQ(d->status, c.status);
    EXPECT_EQ(std::string(d->message_en ? d->message_en : ""), c.en);
    EXPECT_NE(d->message_zh, nullptr);
    EXPECT_EQ(d->n_outputs, 0);
  }
}

TEST(LispWorker, ReferenceModeRefusesPointCountsItCannotFinish) {
  // A million points are 5e11 pairs on one thread: refused before any is measured.
  const size_t n = 1000000;
  std::vector<double> lon(n), lat(n), y(n), x(n);
  for (size_t i = 0; i < n; ++i) {
    lon[i] = 5.0 + static_cast<double>(i % 1000) * 1e-3;
    lat[i] = 50.0 + static_cast<double>(i / 1000) * 1e-3;
    y[i] = static_cast<double>(i % 7);
    x[i] = static_cast<double>(i % 11);
  }
  std::vector<Column> cols;
  cols.push_back(make_numeric_column("lon", lon));
  cols.push_back(make_numeric_column("lat", lat));
  cols.push_back(make_numeric_column("y", y));
  cols.push_back(make_numeric_column("x", x));
  const io::LoadedTable big("points", std::move(cols));
  const morvex::testing::WorkerRun run = morvex::testing::run_request(
      "lisp", R"({"lon":"lon","lat":"lat","y":"y","x":"x"})", {big.view()}, {2, 1});
  ASSERT_EQ(run.exit_code, 0) << run.err;
  const Decoded d(run.result);
  EXPECT_EQ(d->status, 7);
  const std::string en = d->message_en ? d->message_en : "";
  EXPECT_EQ(en, "The reference run mode measures all 499999500000 pairs of the 1000000 points "
                "several times on one thread, which takes many hours: use the fast run mode.");
  EXPECT_NE(std::string(d->message_zh).find("请使用快速运行模式。"), std::string::npos);
}

// n points spread evenly at random over about 209 by 167 km, a response
// structured by both variables.
io::LoadedTable spread_points(size_t n) {
  uint64_t state = 0x9e3779b97f4a7c15ull;
  const auto uniform = [&state] {
    state = state * 6364136223846793005ull + 1442695040888963407ull;
    return static_cast<double>(state >> 11) * 0x1.0p-53;
  };
  std::vector<double> lon(n), lat(n), y(n), a(n), b(n);
  for (size_t i = 0; i < n; ++i) {
    lon[i] = 100.0 + 2.0 * uniform();
    lat[i] = 20.0 + 1.5 * uniform();
    a[i] = std::sin(3.0 * lon[i]) + 0.2 * (uniform() - 0.5);
    b[i] = std::floor(5.0 * uniform());
    y[i] = 2.0 * a[i] + std::cos(4.0 * lat[i]) + 0.3 * b[i] + 0.5 * (uniform() - 0.5);
  }
  std::vector<Column> cols;
  cols.push_back(make_numeric_column("lon", lon));
  cols.push_back(make_numeric_column("lat", lat));
  cols.push_back(make_numeric_column("y", y));
  cols.push_back(make_numeric_column("a", a));
  cols.push_back(make_numeric_column("b", b));
  return io::LoadedTable("points", std::move(cols));
}

TEST(LispWorker, ReferenceModeMemoryStaysLinearInThePoints) {
  // Every stage of the reference mode visits all pairs of points; none may
  // hold them. At 4,000 points one n x n matrix of distances is 122 MiB and
  // the windows of every point over the whole set 61 MiB, so a stage that
  // kept either, or a list of all pairs, reaches half a matrix.
  const size_t n = 4000;
  const double half_matrix_mb = static_cast<double>(n) * static_cast<double>(n) * sizeof(double) / 2.0 / 1048576.0;
  const io::LoadedTable t = spread_points(n);
  struct Case {
    const char* name;
    const char* fit;
    const char* kappa_km;  // 1 km: the 10 nearest points; 10000 km: every point
  };
  const Case cases[] = {
      {"calculator fit, nearest-point windows", "calculator", "1"},
      {"automap fit, whole-set windows", "automap", "10000"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const std::string p = std::string(R"({"lon":"lon","lat":"lat","y":"y","x":["a","b"],"variogram_fit":")") +
                          c.fit + R"(","kappa_km":)" + c.kappa_km + "}";
    // The worker starts on this process's memory (posix_spawn shares it until
    // the exec), so its peak reads at least ours: only a peak above ours is
    // the worker's own. Alone, as ctest runs each test, ours is small.
    rusage self{};
    getrusage(RUSAGE_SELF, &self);
    const double ours_mb = static_cast<double>(self.ru_maxrss) / 1024.0;
#if defined(__SANITIZE_ADDRESS__)
    // AddressSanitizer keeps freed blocks resident in its quarantine, and its
    // own allocator and shadow add a few MiB: the worker runs without the
    // quarantine, and a matrix of all pairs still shows.
    const char* asan = std::getenv("ASAN_OPTIONS");
    const std::string kept = asan ? asan : "";
    setenv("ASAN_OPTIONS", (kept + (kept.empty() ? "" : ":") + "quarantine_size_mb=0").c_str(), 1);
    const double slack_mb = 8.0;
#else
    const double slack_mb = 1.0;
#endif
    const morvex::testing::WorkerRun reference = morvex::testing::run_request("lisp", p, {t.view()}, {1, 1});
#if defined(__SANITIZE_ADDRESS__)
    if (asan) {
      setenv("ASAN_OPTIONS", kept.c_str(), 1);
    } else {
      unsetenv("ASAN_OPTIONS");
    }
#endif
    EXPECT_LT(reference.peak_mb, std::max(half_matrix_mb, ours_mb + slack_mb)) << "this process: " << ours_mb << " MiB";
    ASSERT_EQ(reference.exit_code, 0) << reference.err;
    EXPECT_EQ(Decoded(reference.result)->status, 0);
    // The reference paths give the fast mode's bytes.
    EXPECT_EQ(reference.result, run_bytes(p, t, {4, 0}));
  }
}

}  // namespace
}  // namespace morvex::methods::lisp
