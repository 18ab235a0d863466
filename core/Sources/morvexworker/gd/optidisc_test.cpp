/*
 * Runs the discretization search on small constructed samples and on the zinc and distance data,
 * checking candidate order, ties, NA handling, listed failures, errors and cancellation. Calls go
 * mostly through search, which builds its own Context and tolerates failing candidates unless told
 * otherwise. Two tests compare whole results: one sets thread counts and run modes against a
 * serial run, the other sets the search against per_candidate, which rebuilds the result without a
 * shared natural-breaks table. The random samples have fixed seeds, and expectations about them
 * are relations between runs rather than stored numbers.
 */
#include "gd/optidisc.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <bit>
#include <cmath>
#include <functional>
#include <random>

#include "core/context.h"
#include "core/error.h"
#include "gd/test_support.h"
#include "gd/q_statistic.h"
#include "gd/test_data.h"
#include "stats/na.h"

namespace morvex::gd {
namespace {

using testing::expect_error;

using testdata::kDist;
using testdata::kZinc;

// The order matters: the last test finds the natural candidates by position, as the second block
// of counts.
const std::vector<DiscMethod> kAllMethods = {DiscMethod::equal, DiscMethod::natural, DiscMethod::quantile,
                                             DiscMethod::geometric, DiscMethod::sd};

// Compares representations because NaN is unequal to itself under ==. It also tells NA from a NaN
// with another payload, and 0.0 from -0.0.
bool same_bits(double a, double b) { return std::bit_cast<uint64_t>(a) == std::bit_cast<uint64_t>(b); }

// Takes q by bits but the breaks by ==, so a NaN break would fail even against itself.
void expect_same(const OptidiscResult& a, const OptidiscResult& b) {
  EXPECT_EQ(a.methods, b.methods);
  EXPECT_EQ(a.interval_counts, b.interval_counts);
  // A fatal assertion returns from this helper, which keeps the loop from indexing past a shorter
  // b.q. The calling test still runs on.
  ASSERT_EQ(a.q.size(), b.q.size());
  for (size_t c = 0; c < a.q.size(); ++c) EXPECT_TRUE(same_bits(a.q[c], b.q[c])) << c;
  EXPECT_EQ(a.best, b.best);
  EXPECT_EQ(a.method, b.method);
  EXPECT_EQ(a.intervals, b.intervals);
  EXPECT_EQ(a.breaks, b.breaks);
  EXPECT_EQ(a.interval_sizes, b.interval_sizes);
  EXPECT_EQ(a.strata.codes, b.strata.codes);
  EXPECT_EQ(a.strata.labels, b.strata.labels);
  ASSERT_EQ(a.failures.size(), b.failures.size());
  for (size_t k = 0; k < a.failures.size(); ++k) {
    EXPECT_EQ(a.failures[k].candidate, b.failures[k].candidate);
    EXPECT_EQ(a.failures[k].en, b.failures[k].en);
    EXPECT_EQ(a.failures[k].zh, b.failures[k].zh);
  }
}

// The defaults give the serial path with tolerance on, so a test that expects a candidate's own
// error to end the search must pass tolerate as false.
OptidiscResult search(std::span<const double> y, std::span<const double> x,
                      const std::vector<DiscMethod>& methods, const std::vector<int32_t>& counts,
                      int32_t threads = 1, int32_t reference = 0, bool tolerate = true) {
  Context ctx(threads, reference, nullptr);
  OptidiscOptions options;
  options.tolerate_candidate_errors = tolerate;
  return optidisc(y, x, methods, counts, ctx, options);
}

TEST(Optidisc, CandidatesAreMethodMajor) {
  const std::vector<DiscMethod> methods = {DiscMethod::equal, DiscMethod::quantile};
  const std::vector<int32_t> counts = {3, 4, 5};
  const OptidiscResult r = search(kZinc, kDist, methods, counts);
  ASSERT_EQ(r.q.size(), 6u);
  Context ctx(1, 0, nullptr);
  for (size_t c = 0; c < 6; ++c) {
    // With three counts, candidate 4 is method 4 / 3 = 1 (quantile) and count 4 % 3 = 1 (4
    // intervals). The variance is left out here, so q_statistic computes it itself and must still
    // reach the same bits as the search, which passes it in.
    const double q = candidate_q(kZinc, kDist, methods[c / 3], counts[c % 3], nullptr, ctx);
    EXPECT_TRUE(same_bits(r.q[c], q)) << c;
  }
  // Starting from candidate 0 works because its q is a number. Were it NaN, no comparison would be
  // true and best would stay 0.
  size_t best = 0;
  for (size_t c = 1; c < 6; ++c) {
    if (r.q[c] > r.q[best]) best = c;
  }
  EXPECT_EQ(r.best, best);
  EXPECT_EQ(r.method, methods[best / 3]);
  EXPECT_EQ(r.intervals, counts[best % 3]);
  EXPECT_EQ(r.strata.codes.size(), kDist.size());
  int32_t total = 0;
  for (int32_t s : r.interval_sizes) total += s;
  // The sum reaches the row count only if no distance is missing and none falls outside the
  // breaks.
  EXPECT_EQ(total, static_cast<int32_t>(kDist.size()));
  EXPECT_EQ(r.breaks.size(), r.interval_sizes.size() + 1);
  EXPECT_TRUE(r.failures.empty());
}

TEST(Optidisc, TiesGoToTheEarlierCandidate) {
  // Twelve evenly spread values: equal and quantile cut them at the same places.
  std::vector<double> x, y;
  for (int i = 0; i < 12; ++i) {
    x.push_back(i);
    y.push_back(i % 4 == 0 ? 10.0 + i : i * 0.5);
  }
  // Quantile is listed first so that position in the caller's list must decide the tie. A search
  // that replaced its best on an equal q would return candidate 1 instead. Quantile also differs
  // from the default of the result's method field.
  const OptidiscResult r = search(y, x, {DiscMethod::quantile, DiscMethod::equal}, {3});
  EXPECT_TRUE(same_bits(r.q[0], r.q[1]));
  EXPECT_EQ(r.best, 0u);
  EXPECT_EQ(r.method, DiscMethod::quantile);
}

TEST(Optidisc, UnusableCandidatesGetNA) {
  // Two values, ten rows each. Natural breaks end the first class at the minimum
  // (a repeated break); three equal intervals leave the middle one empty.
  std::vector<double> x(20), y(20);
  for (size_t i = 0; i < 20; ++i) {
    x[i] = i < 10 ? 1.0 : 2.0;
    y[i] = static_cast<double>(i);
  }
  // Candidates 0 and 1 are equal with 2 and 3 intervals, 2 and 3 are natural. Equal with 2 breaks
  // at 1, 1.5 and 2, ten rows on either side; with 3 the sizes are 10, 0, 10, and a size below 2
  // gives NA.
  const OptidiscResult r = search(y, x, {DiscMethod::equal, DiscMethod::natural}, {2, 3});
  EXPECT_FALSE(std::isnan(r.q[0]));
  EXPECT_TRUE(r::is_na(r.q[1]));
  EXPECT_TRUE(r::is_na(r.q[2]));
  EXPECT_TRUE(r::is_na(r.q[3]));
  EXPECT_EQ(r.best, 0u);
  // Repeated breaks and thin intervals return NA without throwing, so they leave no entry among
  // the failures.
  EXPECT_TRUE(r.failures.empty());
  // One value far out: an interval of a single value.
  x[19] = 30;
  // Equal breaks are now 1, 15.5 and 30, with sizes 19 and 1. The quantile candidate is needed
  // because a search without any q throws instead of returning.
  EXPECT_TRUE(r::is_na(search(y, x, {DiscMethod::equal, DiscMethod::quantile}, {2}).q[0]));
  // Geometric with one interval gives a single break: a listed failure.
  const OptidiscResult g = search(kZinc, kDist, {DiscMethod::geometric, DiscMethod::equal}, {1, 3});
  ASSERT_EQ(g.failures.size(), 1u);
  EXPECT_EQ(g.failures[0].candidate, 0u);
  EXPECT_EQ(g.failures[0].en, "Discretization gave a single break; GD's cut() cannot use it.");
  EXPECT_EQ(g.failures[0].zh, "离散化只得到一个断点，GD 的 cut() 无法使用。");
  EXPECT_TRUE(r::is_na(g.q[0]));
  // Without tolerance the same candidate ends the search.
  expect_error([&] { search(kZinc, kDist, {DiscMethod::geometric, DiscMethod::equal}, {1, 3}, 1, 0, false); },
               6, "Discretization gave a single break; GD's cut() cannot use it.");
}

TEST(Optidisc, Errors) {
  // A constant response does no harm in the calls that use it, as they throw before any q is
  // computed.
  const std::vector<double> y(10, 1.0);
  const std::vector<double> x = {1, 2, 3, 4, 5, 6, 7, 8, 9, 10};
  expect_error([&] { search(std::vector<double>(9, 1.0), x, {DiscMethod::equal}, {3}); }, 2,
               "The response and the explanatory variable differ in length.");
  expect_error([&] { search(y, x, {}, {3}); }, 1,
               "Optimal discretization needs at least one method and one number of intervals.");
  expect_error([&] { search(y, x, {DiscMethod::equal}, {}); }, 1,
               "Optimal discretization needs at least one method and one number of intervals.");
  // The bad count stands second: all counts are checked before a candidate runs, and tolerance
  // does not turn this error into a listed failure.
  expect_error([&] { search(y, x, {DiscMethod::equal}, {3, 0}); }, 1,
               "The number of intervals must be at least 1.");
  expect_error([&] { search(y, std::vector<double>(10, NAN), {DiscMethod::equal}, {3}); }, 2,
               "Discretization: the variable has no non-missing values.");
  // A constant variable: equal breaks repeat (NA) and quantile cannot be computed.
  const std::vector<double> flat(10, 4.0);
  std::vector<double> yy(10);
  for (size_t i = 0; i < 10; ++i) yy[i] = static_cast<double>(i);
  expect_error([&] { search(yy, flat, {DiscMethod::equal}, {3}); }, 6,
               "No discretization candidate gives a q value (every q is NA; GD stops with an error here).");
  // Caught by hand so that both language texts can be checked. The two equal candidates give NA
  // and the two quantile ones throw, hence the count of 2 and a first reason that speaks of 3
  // intervals.
  try {
    search(yy, flat, {DiscMethod::equal, DiscMethod::quantile}, {3, 4});
    FAIL() << "no error";
  } catch (const Error& e) {
    EXPECT_EQ(e.code(), 6);
    EXPECT_EQ(e.en(),
              "No discretization candidate gives a q value: 2 cannot be computed (GD stops or never "
              "returns), the others give NA. First: Quantile discretization: too few distinct values for "
              "3 intervals (GD's loop would not terminate).");
    EXPECT_EQ(e.zh(),
              "没有任何离散化候选给出 q 值：2 个无法计算（GD 报错或不终止），其余为 NA。第一个原因："
              "分位数离散化：不同取值太少，无法分成 3 个区间（GD 的循环不会结束）。");
  }
  // An internal error is never tolerated.
  expect_error([&] { search(yy, x, {DiscMethod::equal, static_cast<DiscMethod>(9)}, {3}); }, 7,
               "Unknown discretization method.");
  // With 8 threads the error starts inside the parallel loop and must reach the caller with its
  // code and text intact.
  expect_error([&] { search(yy, x, {DiscMethod::equal, static_cast<DiscMethod>(9)}, {3}, 8); }, 7,
               "Unknown discretization method.");
}

TEST(Optidisc, CancellationPropagates) {
  for (int32_t threads : {1, 4}) {
    // Returning true asks for cancellation, which the progress call confirms before the search is
    // tried. One thread takes the serial loop and four take the parallel branch; tolerance is on,
    // so neither may record the cancellation as a candidate failure.
    Context ctx(threads, 0, [](double, const char*) { return true; });
    EXPECT_THROW(ctx.progress(0, "x"), Cancelled);
    OptidiscOptions options;
    options.tolerate_candidate_errors = true;
    EXPECT_THROW(optidisc(kZinc, kDist, kAllMethods, std::vector<int32_t>{3, 4}, ctx, options), Cancelled);
  }
}

TEST(ConcurrencyOptidisc, SameResultForEveryThreadCountAndRunMode) {
  std::mt19937_64 gen(17);
  std::normal_distribution<double> nd;
  std::vector<double> x(400), y(400);
  for (size_t i = 0; i < x.size(); ++i) {
    // Rows 0, 37, 74 and so on are missing and skip a draw, so changing this pattern shifts all
    // later values. Their y is still finite, which leaves rows with a response but no stratum.
    x[i] = i % 37 == 0 ? NAN : std::exp(nd(gen));
    y[i] = 3 * std::log1p(std::isnan(x[i]) ? 1.0 : x[i]) + nd(gen);
  }
  x[5] = -0.5;  // geometric then takes both sides
  const std::vector<int32_t> counts = {1, 2, 3, 4, 5, 6, 7};
  const OptidiscResult serial = search(y, x, kAllMethods, counts, 1, 0);
  // Reference 1 forces the serial loop even with 8 threads; 8 and 3 threads with reference 0 take
  // the parallel branch.
  for (auto [threads, reference] : {std::pair{8, 0}, std::pair{8, 1}, std::pair{1, 1}, std::pair{3, 0}}) {
    SCOPED_TRACE(threads);
    expect_same(search(y, x, kAllMethods, counts, threads, reference), serial);
  }
  // Distances are not negative: geometric with one interval is a listed failure.
  const OptidiscResult meuse = search(kZinc, kDist, kAllMethods, counts, 1, 0);
  // Makes sure the comparisons below cover a failure list that has entries, whose order must not
  // depend on which thread finished first.
  EXPECT_FALSE(meuse.failures.empty());
  expect_same(search(kZinc, kDist, kAllMethods, counts, 8, 0), meuse);
  expect_same(search(kZinc, kDist, kAllMethods, counts, 8, 1), meuse);
}

// The search the long way: each candidate on its own, natural breaks by their
// own programme, and the final breaks computed again without a table.
OptidiscResult per_candidate(std::span<const double> y, std::span<const double> x,
                             const std::vector<DiscMethod>& methods, const std::vector<int32_t>& counts) {
  Context ctx(1, 0, nullptr);
  OptidiscResult out;
  out.methods = methods;
  out.interval_counts = counts;
  const size_t C = counts.size();
  for (size_t c = 0; c < methods.size() * C; ++c) {
    try {
      // The null table makes a natural candidate run its own programme, the result that the shared
      // table has to reproduce.
      out.q.push_back(candidate_q(y, x, methods[c / C], counts[c % C], nullptr, ctx));
    } catch (const Cancelled&) {
      throw;
    } catch (const Error& e) {
      if (e.code() == 7) throw;
      // The NA keeps q aligned with the candidate number, so that out.q[c] below exists after a
      // failure too.
      out.q.push_back(r::na_real());
      out.failures.push_back({c, e.en(), e.zh()});
    }
    // Best starts at 0 even if that q is NA, and the first number then replaces it. For NA, 0.2,
    // 0.2 it moves to 1 and stays there. If all were NA it would stay 0, where optidisc throws, so
    // callers need a sample with at least one q.
    if (!std::isnan(out.q[c]) && (std::isnan(out.q[out.best]) || out.q[c] > out.q[out.best])) out.best = c;
  }
  out.method = methods[out.best / C];
  out.intervals = counts[out.best % C];
  out.breaks = discretize(x, out.intervals, out.method, nullptr, ctx);
  // The sizes count non-missing values, while stratify takes all of x so that the codes stay
  // parallel to y.
  out.interval_sizes = interval_sizes(drop_missing(x), out.breaks);
  out.strata = stratify(x, out.breaks);
  return out;
}

TEST(Optidisc, SerialSearchEqualsThePerCandidateProgrammes) {
  std::mt19937_64 gen(29);
  std::normal_distribution<double> nd;
  // natural_fails says whether at least one natural candidate must throw, as opposed to returning
  // NA.
  struct Case {
    const char* name;
    std::vector<double> x;
    std::vector<double> y;
    bool natural_fails;
  };
  std::vector<Case> cases = {{"ties", {}, {}, false}, {"random", {}, {}, false}, {"clusters", {}, {}, true}};
  // Nine values in long runs of ties, the larger ones more frequent.
  for (int i = 0; i < 400; ++i) {
    // The remainder runs from 0 to 80, and value k covers 2k + 1 of its cases: 0 comes from one, 8
    // from the seventeen from 64 to 80.
    cases[0].x.push_back(std::floor(std::sqrt(static_cast<double>(gen() % 81))));
    cases[0].y.push_back(0.3 * cases[0].x.back() + nd(gen));
  }
  // Continuous values, none missing.
  for (int i = 0; i < 600; ++i) {
    cases[1].x.push_back(50 + 10 * nd(gen));
    cases[1].y.push_back(0.1 * cases[1].x.back() + nd(gen));
  }
  // Four tight clusters 1e20 apart: a class across clusters costs more than the
  // programme's start value, so some numbers of classes fail in the backtracking.
  for (int i = 0; i < 80; ++i) {
    // Near 1e20 neighbouring doubles lie 16384 apart, so an offset below 1000 is rounded away.
    // Three clusters are thus twenty copies of one value, and only the cluster at 0 has any
    // spread.
    cases[2].x.push_back(static_cast<double>(i % 4 - 1) * 1e20 + static_cast<double>(gen() % 1000));
    cases[2].y.push_back(static_cast<double>(i % 4) + nd(gen));
  }
  // Out of order, so a table sized by any count but the largest would show.
  const std::vector<int32_t> counts = {5, 2, 8, 1, 3, 7, 4, 6};
  const size_t C = counts.size();
  for (const Case& cs : cases) {
    SCOPED_TRACE(cs.name);
    const OptidiscResult expected = per_candidate(cs.y, cs.x, kAllMethods, counts);
    // Several natural candidates (the second method) give a q, or some fail where meant to.
    size_t natural_q = 0;
    // With eight counts the natural candidates are numbers 8 to 15.
    for (size_t c = C; c < 2 * C; ++c) natural_q += std::isnan(expected.q[c]) ? 0 : 1;
    // Without this floor the comparison could pass on NA against NA and prove nothing about the
    // shared table.
    EXPECT_GE(natural_q, cs.natural_fails ? 1u : 3u);
    const bool natural_failed = std::any_of(expected.failures.begin(), expected.failures.end(),
                                            [&](const CandidateFailure& f) { return f.candidate / C == 1; });
    EXPECT_EQ(natural_failed, cs.natural_fails);
    // The first two pairs build the table inside the serial loop, at the first natural candidate;
    // the last builds it before the parallel loop starts.
    for (auto [threads, reference] : {std::pair{1, 0}, std::pair{8, 1}, std::pair{8, 0}}) {
      SCOPED_TRACE(std::to_string(threads) + " threads, reference " + std::to_string(reference));
      expect_same(search(cs.y, cs.x, kAllMethods, counts, threads, reference), expected);
    }
  }
}

}  // namespace
}  // namespace morvex::gd
