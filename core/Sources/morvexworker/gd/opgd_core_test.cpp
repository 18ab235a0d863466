/*
 * Runs run_core on small sets of factors over the zinc response of 52 rows and checks its output,
 * its log notes and its progress messages. The helpers build FactorInput lists; run() passes one
 * to the core through a Context whose callback merges progress and log entries into a single
 * ordered event list. Some tests compare that list word for word, others recompute q, risk and
 * interaction with the gd functions and compare bits. The concurrency tests repeat a run under
 * several thread counts and reference settings and expect identical doubles and events.
 */
#include "gd/opgd_core.h"

#include <gtest/gtest.h>

#include <bit>
#include <cmath>
#include <cstdio>
#include <random>
#include <string>

#include "core/context.h"
#include "core/error.h"
#include "gd/categorical.h"
#include "gd/collation.h"
#include "gd/interaction.h"
#include "gd/test_data.h"
#include "stats/na.h"

namespace morvex::opgd {
namespace {

using gd::testdata::kDist;
using gd::testdata::kFfreq;
using gd::testdata::kSoil;
using gd::testdata::kZinc;

// Compares representations instead of values. An NA is a NaN, so == would call two equal NAs
// different, and == would also accept 0.0 for -0.0. The concurrency tests need the stricter test
// to notice a change in the last bit.
bool same_bits(double a, double b) { return std::bit_cast<uint64_t>(a) == std::bit_cast<uint64_t>(b); }

// The number of strata comes from the labels, not from the codes present. A label no code points
// to therefore makes an empty stratum, which ShapesOfTheOutput uses: every code 1 with the labels
// a and b leaves b with no row. Codes count from 1.
gd::Stratification strata_of(const std::vector<int32_t>& codes, std::vector<std::string> labels) {
  gd::Stratification s;
  s.codes = codes;
  s.n_strata = static_cast<int32_t>(labels.size());
  s.labels = std::move(labels);
  return s;
}

// strata stays empty here because run_core fills it in with the optimal discretisation.
FactorInput continuous(std::string name, std::vector<double> values) {
  FactorInput f;
  f.name = std::move(name);
  f.continuous = true;
  f.values = std::move(values);
  return f;
}

FactorInput categorical(std::string name, gd::Stratification s) {
  FactorInput f;
  f.name = std::move(name);
  f.strata = std::move(s);
  return f;
}

// Every row of its own: a categorical factor whose q is not defined.
gd::Stratification row_ids(size_t n) {
  // Codes count from 1 while the labels count from 0: row 0 has code 1 and label r0.
  gd::Stratification s;
  for (size_t i = 0; i < n; ++i) {
    s.codes.push_back(static_cast<int32_t>(i) + 1);
    s.labels.push_back("r" + std::to_string(i));
  }
  s.n_strata = static_cast<int32_t>(n);
  return s;
}

// A smooth but uneven companion to the response: the root of zinc times a factor between 0.7 and
// 1.3 that changes from row to row. It is computed without random numbers, so each call gives the
// same values and runs can be compared bit by bit.
std::vector<double> second_variable() {
  std::vector<double> x(kZinc.size());
  for (size_t i = 0; i < x.size(); ++i) x[i] = std::sqrt(kZinc[i]) * (1 + 0.3 * std::sin(static_cast<double>(i)));
  return x;
}

// The order matters to the callers: the continuous factors sit at indices 0 and 1, which the tests
// pass as the list to optimise, and depth sits at index 4, where its integer codes are looked up.
std::vector<FactorInput> meuse_factors() {
  std::vector<FactorInput> f;
  f.push_back(continuous("dist", kDist));
  f.push_back(continuous("x2", second_variable()));
  f.push_back(categorical("soil", strata_of(kSoil, {"1", "2", "3"})));
  f.push_back(categorical("ffreq", strata_of(kFfreq, {"1", "2", "3"})));
  // A categorical factor from a real-valued column, with truncated-integer codes.
  std::vector<double> depth(kZinc.size());
  // Values that differ only after the decimal point: row 2 gives 2 and row 6 gives 2.5. They are
  // separate real values with the same integer part, so the codes from truncation have fewer
  // levels than the column has distinct values, and a mix-up of the two codings shows.
  for (size_t i = 0; i < depth.size(); ++i) depth[i] = static_cast<double>(i % 4) + (i % 3 == 0 ? 0.5 : 0.0);
  morvex_column col{};
  col.name = "depth";
  col.type = MORVEX_COL_DOUBLE;
  col.n = static_cast<int64_t>(depth.size());
  // The column only points into depth, so depth has to outlive the call of code_categorical below.
  col.values = depth.data();
  std::vector<int64_t> rows(depth.size());
  // The identity list: every row of the column is used, in its own order.
  for (size_t i = 0; i < rows.size(); ++i) rows[i] = static_cast<int64_t>(i);
  FactorInput d;
  d.name = "depth";
  code_categorical(col, rows, "depth", d);
  f.push_back(std::move(d));
  return f;
}

// Three methods times five counts give 15 candidates for each continuous factor.
Settings default_settings() {
  return {{gd::DiscMethod::equal, gd::DiscMethod::natural, gd::DiscMethod::quantile}, {3, 4, 5, 6, 7}};
}

// The factors are kept beside the output because run_core writes the chosen strata into them, and
// the tests check that too.
struct CoreRun {
  Output out;
  std::vector<FactorInput> factors;
  std::vector<std::string> events;  // progress messages and log entries in the order they came
};

// Takes the factors by value, so a caller that passes a copy can run the same list again, as
// ShapesOfTheOutput does with f.
CoreRun run(std::vector<FactorInput> factors, std::vector<uint64_t> cont, const Settings& settings,
        int32_t threads, int32_t reference) {
  CoreRun r;
  // The callback needs the context it is itself handed to. The lambda captures this pointer by
  // reference and so sees the address stored after construction; a report sent from within the
  // constructor would still find null.
  Context* self = nullptr;
  std::string last_progress;
  Context ctx(threads, reference, [&](double f, const char* message) {
    // The log is drained before the progress message is added. Entries written since the last
    // report thus stand ahead of the new one, in the order they came, and each note can be matched
    // to the step that produced it.
    for (const LogEntry& e : self->take_logs()) r.events.push_back("log " + e.en + " | " + e.zh);
    // A slow stretch (a loaded machine, a sanitizer) makes the context send
    // the last report again; only the reports themselves are compared.
    std::string progress = "progress " + std::to_string(f) + " " + (message ? message : "");
    if (progress != last_progress) r.events.push_back(progress);
    last_progress = std::move(progress);
    // False lets the run go on. A callback that returns true cancels it, which
    // SearchErrorsNameTheFactor tests with a context of its own.
    return false;
  });
  self = &ctx;
  r.out = run_core(kZinc, factors, cont, settings, ctx);
  // Notes written after the last progress message, such as those on the pairs, have no later
  // report to collect them and would be lost without this.
  for (const LogEntry& e : ctx.take_logs()) r.events.push_back("log " + e.en + " | " + e.zh);
  r.factors = std::move(factors);
  return r;
}

// Sizes are asserted before the loops that index both sides. A failed ASSERT leaves only this
// function, so the calling test still goes on to compare the events.
void expect_same(const Output& a, const Output& b) {
  EXPECT_EQ(a.optimised, b.optimised);
  ASSERT_EQ(a.optidisc.size(), b.optidisc.size());
  for (size_t k = 0; k < a.optidisc.size(); ++k) {
    const auto &x = a.optidisc[k], &y = b.optidisc[k];
    ASSERT_EQ(x.q.size(), y.q.size());
    for (size_t c = 0; c < x.q.size(); ++c) EXPECT_TRUE(same_bits(x.q[c], y.q[c]));
    EXPECT_EQ(x.best, y.best);
    EXPECT_EQ(x.breaks, y.breaks);
    EXPECT_EQ(x.interval_sizes, y.interval_sizes);
    // Only the number of failures is compared here; their wording reaches the log, which the
    // thread test compares through the events.
    EXPECT_EQ(x.failures.size(), y.failures.size());
  }
  // strata, factor, eco_q, stratum_stats and risk run parallel, with one entry per factor, so one
  // index serves them all.
  ASSERT_EQ(a.strata.size(), b.strata.size());
  for (size_t i = 0; i < a.strata.size(); ++i) {
    EXPECT_EQ(a.strata[i].codes, b.strata[i].codes);
    EXPECT_EQ(a.strata[i].labels, b.strata[i].labels);
    EXPECT_TRUE(same_bits(a.factor[i].q, b.factor[i].q));
    EXPECT_TRUE(same_bits(a.factor[i].p, b.factor[i].p));
    EXPECT_TRUE(same_bits(a.eco_q[i], b.eco_q[i]));
    ASSERT_EQ(a.stratum_stats[i].size(), b.stratum_stats[i].size());
    for (size_t k = 0; k < a.stratum_stats[i].size(); ++k) {
      EXPECT_EQ(a.stratum_stats[i][k].n, b.stratum_stats[i][k].n);
      EXPECT_TRUE(same_bits(a.stratum_stats[i][k].mean, b.stratum_stats[i][k].mean));
      EXPECT_TRUE(same_bits(a.stratum_stats[i][k].sd, b.stratum_stats[i][k].sd));
    }
    ASSERT_EQ(a.risk[i].size(), b.risk[i].size());
    for (size_t k = 0; k < a.risk[i].size(); ++k) {
      const auto &x = a.risk[i][k], &y = b.risk[i][k];
      EXPECT_EQ(x.first, y.first);
      EXPECT_EQ(x.second, y.second);
      EXPECT_TRUE(same_bits(x.t, y.t) && same_bits(x.df, y.df) && same_bits(x.p, y.p));
      EXPECT_EQ(x.significant, y.significant);
      EXPECT_EQ(x.untested, y.untested);
    }
  }
  // From here the index is a pair: interaction, eco_gd and eco_gdverse follow the order of pairs,
  // which is why the pairs themselves are compared first.
  EXPECT_EQ(a.pairs, b.pairs);
  ASSERT_EQ(a.interaction.size(), b.interaction.size());
  for (size_t p = 0; p < a.interaction.size(); ++p) {
    EXPECT_TRUE(same_bits(a.interaction[p].q1, b.interaction[p].q1));
    EXPECT_TRUE(same_bits(a.interaction[p].q2, b.interaction[p].q2));
    EXPECT_TRUE(same_bits(a.interaction[p].q12, b.interaction[p].q12));
    EXPECT_EQ(a.interaction[p].type, b.interaction[p].type);
    EXPECT_EQ(a.eco_gd[p], b.eco_gd[p]);
    EXPECT_TRUE(same_bits(a.eco_gdverse[p].F, b.eco_gdverse[p].F));
    EXPECT_TRUE(same_bits(a.eco_gdverse[p].p, b.eco_gdverse[p].p));
    EXPECT_EQ(a.eco_gdverse[p].significant, b.eco_gdverse[p].significant);
  }
}

// Fixes the whole sequence of messages for two continuous factors and one categorical factor
// without a q. Word-for-word comparison also catches a note that is repeated, missing or tied to
// the wrong factor.
TEST(OpgdCore, ProgressAndWarningsInOrder) {
  std::vector<FactorInput> f;
  f.push_back(continuous("a", kDist));
  f.push_back(continuous("b", second_variable()));
  f.push_back(categorical("ids", row_ids(kZinc.size())));
  // Each count has its purpose: with 1 interval the geometric candidate fails and is noted, while
  // 3, the larger count, wins and so brings the note on the edge of the search range.
  const Settings settings{{gd::DiscMethod::geometric, gd::DiscMethod::equal}, {1, 3}};
  const CoreRun r = run(std::move(f), {0, 1}, settings, 1, 0);
  const std::string left_out =
      " | 因子“%”：候选 几何间距、1 个区间已跳过（离散化只得到一个断点，GD 的 cut() 无法使用）。";
  auto failure = [&](const std::string& name) {
    std::string zh = left_out;
    // The template holds a single percent sign as the place of the name; it stands for nothing
    // else in the text.
    zh.replace(zh.find('%'), 1, name);
    return "log Factor '" + name +
           "': candidate geometric with 1 intervals left out (Discretization gave a single break; GD's "
           "cut() cannot use it)." + zh;
  };
  // 3 intervals, the larger of the two counts searched, win for both factors.
  auto top = [](const std::string& name) {
    return "log Factor '" + name +
           "': its chosen number of intervals, 3, is the largest one searched; q may still rise with more "
           "intervals, so 3 may not be the optimum. Widen the range of interval counts to see. | 因子“" + name +
           "”：所选区间数 3 是搜索范围中最大的；区间更多时 q 可能仍会上升，因此 3 未必是最优值。可扩大区间数的搜索范围加以查看。";
  };
  // Two searches, the factor and risk step and the pair step make four steps, so the fractions go
  // up by a quarter: 0, 0.25, 0.5, 0.75. std::to_string writes them with six decimals. The notes
  // of a search come after its own progress line and before the next one.
  const std::vector<std::string> expected = {
      "progress 0.000000 Optimising discretisation: a",
      failure("a"),
      top("a"),
      "progress 0.250000 Optimising discretisation: b",
      failure("b"),
      top("b"),
      "progress 0.500000 Factor and risk detectors",
      "log Factor 'ids': every category has only one row, so its q is not defined (NA). A field with a "
      "different value in every row cannot divide the data into strata. | 因子“ids”：每个类别都只有一行，"
      "因此 q 无定义（NA）。每行取值都不同的字段无法把数据分层。",
      "progress 0.750000 Interaction and ecological detectors",
      // Every cell of a pair with 'ids' holds one row: no q12 is left.
      "log q(X1\u2229X2) cannot be computed for 2 of the 3 pairs (a \u2229 ids, b \u2229 ids): the cells of two "
      "rows or more in their overlay form fewer than two strata, since q leaves out cells of a single row. Their "
      "q(X1\u2229X2), its p and their interaction type are NA. | 有 2 对（共 3 对）因子无法计算 q(X1\u2229X2)（a "
      "\u2229 ids、b \u2229 ids）：q 不计只有一行的格，其交互中两行及以上的格不足两个层。这些对的 "
      "q(X1\u2229X2)、其 p 值与交互类型均为 NA。",
  };
  EXPECT_EQ(r.events, expected);
  EXPECT_EQ(r.out.optimised, (std::vector<uint64_t>{0, 1}));
  EXPECT_TRUE(r::is_na(r.out.factor[2].q));
  // The pairs run (0,1), (0,2), (1,2), so entries 1 and 2 are the two with ids. Neither has a q12,
  // and 5 is the type such a pair carries.
  EXPECT_EQ(r.out.interaction[1].type, 5);  // (a, ids)
  EXPECT_EQ(r.out.interaction[2].type, 5);  // (b, ids)
  // The continuous factors now carry their optimal stratification.
  EXPECT_EQ(r.factors[0].strata.codes, r.out.optidisc[0].strata.codes);
  EXPECT_EQ(r.factors[1].strata.labels, r.out.strata[1].labels);
}

// Checks how many entries each part of the output has as the number of factors goes from two to
// one to three, and what an empty stratum looks like.
TEST(OpgdCore, ShapesOfTheOutput) {
  // Categorical factors only: no search; the messages start at 0 and 1/2.
  std::vector<FactorInput> f;
  f.push_back(categorical("soil", strata_of(kSoil, {"1", "2", "3"})));
  f.push_back(categorical("ffreq", strata_of(kFfreq, {"1", "2", "3"})));
  // Settings can be empty because no factor is named for the search.
  CoreRun r = run(f, {}, Settings{}, 1, 0);
  // One row of the 52 is alone in its soil × ffreq cell: the pair says on which
  // rows its type was decided.
  EXPECT_EQ(r.events,
            (std::vector<std::string>{
                "progress 0.000000 Factor and risk detectors", "progress 0.500000 Interaction and ecological detectors",
                "log Factors 'soil' and 'ffreq': 1 cell of their interaction holds a single row and is left out of "
                "q12, which rests on 51 of 52 rows, while q('soil') rests on 52 and q('ffreq') on 52. The interaction "
                "type compares q12 with the factors' q on the same 51 rows (0.210 and 0.227). | 因子“soil”与"
                "“ffreq”：其交互中有 1 个格只有一行，不参与 q12 的计算；q12 仅基于 52 行中的 51 行，而 q（“soil”）基于 52 "
                "行，q（“ffreq”）基于 52 行。交互类型把 q12 与两因子在同样这 51 行上的 q（0.210 与 0.227）相比较。"}));
  EXPECT_TRUE(r.out.optimised.empty());
  EXPECT_TRUE(r.out.optidisc.empty());
  ASSERT_EQ(r.out.pairs.size(), 1u);
  const gd::FactorQ soil = gd::q_statistic(kZinc, kSoil, 3);
  EXPECT_TRUE(same_bits(r.out.factor[0].q, soil.q));
  // q1 in the output is the factor's own q over all 52 rows, although the type of this pair was
  // decided with q values on the 51 shared rows.
  EXPECT_TRUE(same_bits(r.out.interaction[0].q1, soil.q));
  EXPECT_EQ(r.out.stratum_stats[0].size(), 3u);
  EXPECT_EQ(r.out.stratum_stats[0][2].n, 3);  // three rows of soil class 3
  // Three strata compared two by two: 3 * 2 / 2 = 3 risk pairs.
  EXPECT_EQ(r.out.risk[0].size(), 3u);
  // The GD form of the ecological test is worked out from the factors' q; eco_gdverse starts from
  // eco_q instead.
  EXPECT_EQ(r.out.eco_gd[0], gd::ecological_gd(r.out.factor[0].q, r.out.factor[1].q, 52));
  // One factor: no pairs and no third message.
  r = run({f[0]}, {}, Settings{}, 1, 0);
  EXPECT_EQ(r.events, (std::vector<std::string>{"progress 0.000000 Factor and risk detectors"}));
  EXPECT_TRUE(r.out.pairs.empty());
  EXPECT_TRUE(r.out.interaction.empty() && r.out.eco_gd.empty() && r.out.eco_gdverse.empty());
  // Three factors: pairs in order.
  std::vector<FactorInput> three = f;
  three.push_back(categorical("ids", row_ids(kZinc.size())));
  r = run(three, {}, Settings{}, 1, 0);
  // Each pair has its smaller index first, and the first index changes slowest. Everything stored
  // per pair depends on this order.
  EXPECT_EQ(r.out.pairs, (std::vector<std::pair<uint64_t, uint64_t>>{{0, 1}, {0, 2}, {1, 2}}));
  // Stratum statistics of an empty stratum.
  r = run({categorical("gap", strata_of(std::vector<int32_t>(kZinc.size(), 1), {"a", "b"}))}, {}, Settings{},
          1, 0);
  // Every row has code 1, so b is empty. Its count is 0 while its mean and sd are NA, so that it
  // cannot be taken for a stratum whose mean is zero.
  EXPECT_EQ(r.out.stratum_stats[0][1].n, 0);
  EXPECT_TRUE(r::is_na(r.out.stratum_stats[0][1].mean));
  EXPECT_TRUE(r::is_na(r.out.stratum_stats[0][1].sd));
}

TEST(OpgdCore, SearchErrorsNameTheFactor) {
  std::vector<FactorInput> f;
  // A factor with nothing but missing values leaves the discretisation no data, so the search
  // itself throws. The error has to come out with the factor's name in front, in both languages.
  f.push_back(continuous("empty", std::vector<double>(kZinc.size(), NAN)));
  try {
    run(std::move(f), {0}, default_settings(), 1, 0);
    // Reached only when run returned without throwing, in which case the test has to fail.
    FAIL() << "no error";
  } catch (const Error& e) {
    EXPECT_EQ(e.code(), 2);
    EXPECT_EQ(e.en(), "Factor 'empty': Discretization: the variable has no non-missing values.");
    EXPECT_EQ(e.zh(), "因子“empty”：离散化：变量没有非缺失值。");
  }
  // Cancellation from a progress call passes through unchanged.
  std::vector<FactorInput> g = meuse_factors();
  // run() cannot be used here since its callback never cancels. This one asks to stop at the first
  // report, and Cancelled has to arrive as itself, not turned into an Error that names a factor.
  Context ctx(1, 0, [](double, const char*) { return true; });
  EXPECT_THROW(run_core(kZinc, g, {0, 1}, default_settings(), ctx), Cancelled);
}

// A floating-point sum depends on the order of its additions. Equal bits under every setting
// therefore show that the split of work among threads does not reach the results.
TEST(ConcurrencyOpgdCore, SameOutputForEveryThreadCountAndRunMode) {
  const std::vector<uint64_t> cont = {0, 1};
  const CoreRun serial = run(meuse_factors(), cont, default_settings(), 1, 0);
  // Five factors give 5 * 4 / 2 = 10 pairs, enough for several threads to share.
  EXPECT_EQ(serial.out.pairs.size(), 10u);
  // Each entry is a thread count and a reference setting, compared with the serial run that has
  // reference 0.
  for (auto [threads, reference] : {std::pair{8, 0}, std::pair{8, 1}, std::pair{1, 1}, std::pair{2, 0}}) {
    SCOPED_TRACE(std::to_string(threads) + " threads, reference " + std::to_string(reference));
    const CoreRun other = run(meuse_factors(), cont, default_settings(), threads, reference);
    expect_same(other.out, serial.out);
    // The messages have to match as well: notes found by parallel work must still be logged in the
    // serial order.
    EXPECT_EQ(other.events, serial.events);
  }
}

// Calls the detectors one at a time on the strata the core returned and expects the same bits, so
// the core may schedule and combine the work but not change a result.
TEST(ConcurrencyOpgdCore, FactorAndPairStepsAgreeWithTheirParts) {
  const CoreRun r = run(meuse_factors(), {0, 1}, default_settings(), 8, 0);
  for (size_t i = 0; i < r.out.strata.size(); ++i) {
    const gd::Stratification& s = r.out.strata[i];
    const gd::FactorQ q = gd::q_statistic(kZinc, s.codes, s.n_strata);
    EXPECT_TRUE(same_bits(r.out.factor[i].q, q.q));
    EXPECT_TRUE(same_bits(r.out.factor[i].p, q.p));
    // For risk only the number of stratum pairs is compared with a direct call.
    EXPECT_EQ(r.out.risk[i].size(), gd::risk_detector(kZinc, s.codes, s.n_strata).size());
  }
  // depth uses its truncated-integer codes for the ecological q.
  const FactorInput& depth = r.factors[4];
  EXPECT_TRUE(same_bits(r.out.eco_q[4], gd::ecological_q(kZinc, depth.int_codes, depth.int_levels)));
  for (size_t p = 0; p < r.out.pairs.size(); ++p) {
    const auto [i, j] = r.out.pairs[p];
    const gd::Stratification ab =
        gd::interaction_strata(r.out.strata[i], r.out.strata[j], gd::label_less);
    const gd::InteractionQ iq = gd::interaction_detector(kZinc, r.out.strata[i], r.out.strata[j], ab);
    EXPECT_TRUE(same_bits(r.out.interaction[p].q12, iq.q12));
    EXPECT_EQ(r.out.interaction[p].type, iq.type);
    // This test rests on eco_q, which for depth comes from the truncated codes and so can differ
    // from the q in factor.
    const gd::EcoTest e = gd::ecological_gdverse(r.out.eco_q[i], r.out.eco_q[j], 52, 0.95);
    EXPECT_TRUE(same_bits(r.out.eco_gdverse[p].p, e.p));
  }
}

// A category field's q under no association averages (L - 1)/(n - 1): 13
// levels of 4 rows on the 52 rows give 12/51 = 0.235, and the note says so;
// soil's 3 levels (2/51 = 0.039) give none.
TEST(OpgdCore, ManyCategoriesNameTheirChanceLevel) {
  // Codes go 1 to 13 and start again, and 52 / 13 = 4 rows fall to each.
  std::vector<int32_t> codes(kZinc.size());
  std::vector<std::string> labels;
  for (size_t i = 0; i < codes.size(); ++i) codes[i] = static_cast<int32_t>(i % 13) + 1;
  for (int k = 1; k <= 13; ++k) labels.push_back(std::to_string(k));
  std::vector<FactorInput> f;
  f.push_back(categorical("many", strata_of(codes, labels)));
  f.push_back(categorical("soil", strata_of(kSoil, {"1", "2", "3"})));
  const CoreRun r = run(std::move(f), {}, Settings{}, 1, 0);
  // Keeps the notes on single factors: a note on a pair begins with "log Factors" and fails the
  // prefix test. The cut at the bar drops the Chinese half.
  std::vector<std::string> notes;
  for (const std::string& e : r.events)
    if (e.rfind("log Factor '", 0) == 0) notes.push_back(e.substr(0, e.find(" | ")));
  ASSERT_EQ(notes.size(), 1u) << notes.back();
  char q[32];
  // The q is formatted from the output and not written out here, so the expected text follows the
  // data; the 0.24 beside it is 12/51 = 0.235 at two decimals.
  std::snprintf(q, sizeof q, "%.3f", r.out.factor[0].q);
  EXPECT_EQ(notes[0], "log Factor 'many': its 13 categories on 52 rows give q about 0.24 on average with no "
                      "association at all ((L − 1)/(n − 1)); read its q of " + std::string(q) + " against that.");
}

// Five distinct values cut into five intervals: natural breaks repeat a
// value for every count asked and give no q, which is said with the ties
// behind it, while equal intervals give theirs; the search keeps equal.
// A factor of five distinct values over meuse's rows, run with the given
// methods and counts.
CoreRun tiedRun(const Settings& settings) {
  std::vector<double> tied(kZinc.size());
  // The values 1 to 5 in turn: 1 and 2 occur 11 times, 3 to 5 occur 10 times.
  for (size_t i = 0; i < tied.size(); ++i) tied[i] = static_cast<double>(i % 5 + 1);
  std::vector<FactorInput> f;
  f.push_back(continuous("tied", tied));
  return run(std::move(f), {0}, settings, 1, 0);
}

// The English of the run's log lines on the factor 'tied'.
std::vector<std::string> tiedNotes(const CoreRun& r) {
  std::vector<std::string> notes;
  for (const std::string& e : r.events)
    if (e.rfind("log Factor 'tied'", 0) == 0) notes.push_back(e.substr(0, e.find(" | ")));
  return notes;
}

TEST(OpgdCore, AMethodTiesLeaveWithoutAnyQIsSaid) {
  // One count per method makes the index of a candidate the index of its method: q[0] is equal,
  // q[1] natural. Five intervals need six bounds, more than the five distinct values can supply
  // without a repeat. Equal steps of 0.8 from 1 to 5 put each value in an interval of its own.
  const CoreRun r = tiedRun(Settings{{gd::DiscMethod::equal, gd::DiscMethod::natural}, {5}});
  ASSERT_EQ(r.out.optidisc.size(), 1u);
  ASSERT_TRUE(r::is_na(r.out.optidisc[0].q[1]));
  ASSERT_FALSE(r::is_na(r.out.optidisc[0].q[0]));
  EXPECT_EQ(tiedNotes(r), std::vector<std::string>{
                       "log Factor 'tied': no natural candidate gives a q: its 5 distinct values over 52 rows leave "
                       "fewer distinct breaks than the 5 intervals asked, or an interval of a single row; natural is "
                       "left out of its choice."});
}

// Five distinct values with intervals of 3 to 7 asked: some counts of a
// method give a q and others none. Those without are said once, method by
// method with their counts, beside how many candidates gave a q, through the
// same test the methods without any q are said by.
TEST(OpgdCore, CandidatesOfAMethodWithoutQAreSaidWithTheirCounts) {
  const CoreRun r = tiedRun(Settings{{gd::DiscMethod::equal, gd::DiscMethod::quantile}, {3, 4, 5, 6, 7}});
  ASSERT_EQ(r.out.optidisc.size(), 1u);
  const gd::OptidiscResult& d = r.out.optidisc[0];
  const std::vector<std::vector<int32_t>> empty = candidates_without_q(d);
  ASSERT_EQ(empty.size(), 2u);
  size_t na = 0;
  for (size_t k = 0; k < d.q.size(); ++k) {
    // Candidates are stored method by method with the counts inside. With five counts, k / 5 is
    // the method and k % 5 the count: k = 8 is quantile with 6 intervals.
    const bool listed = std::find(empty[k / 5].begin(), empty[k / 5].end(), d.interval_counts[k % 5]) != empty[k / 5].end();
    EXPECT_EQ(listed, r::is_na(d.q[k])) << k;
    na += listed ? 1 : 0;
  }
  // Without a candidate lacking a q the loop above would prove nothing about the list.
  ASSERT_GT(na, 0u);
  // The counts 6 and 7 fail for both methods, so 4 of the 10 candidates have no q and 6 remain.
  // Neighbouring counts are written as one range.
  EXPECT_EQ(tiedNotes(r), std::vector<std::string>{
                       "log Factor 'tied': equal with 6–7 intervals and quantile with 6–7 intervals give no q: its 5 "
                       "distinct values over 52 rows leave fewer distinct breaks than the intervals asked, or an "
                       "interval of a single row; those classings are left out of its choice (6 of 10 candidates "
                       "give a q)."});  // In Chinese each method's name runs into its 的, as Chinese joins words.
  // tiedNotes cuts off the Chinese half, so the whole event is looked up again. The assertion
  // below has to come before the iterator is dereferenced.
  const auto chinese = std::find_if(r.events.begin(), r.events.end(),
                                    [](const std::string& e) { return e.rfind("log Factor 'tied'", 0) == 0; });
  ASSERT_NE(chinese, r.events.end());
  EXPECT_NE(chinese->find(" | 因子“tied”：等间距的 6–7 个区间、分位数的 6–7 个区间没有给出 q："), std::string::npos) << *chinese;
}

}  // namespace
}  // namespace morvex::opgd
