// The rpart driver: rows it drops, control corrections and their warnings,
// every refusal with both texts, the R stream, cancellation and trees grown on
// many threads at once.
#include <gtest/gtest.h>

#include <atomic>
#include <bit>
#include <cmath>
#include <string>
#include <vector>

#include "core/context.h"
#include "core/error_testing.h"
#include "core/thread_pool.h"
#include "learners/rpart.h"
#include "learners/rpart_meuse_fixture.h"
#include "stats/order.h"
#include "stats/rng.h"

namespace morvex::r {
namespace {

using namespace meuse_fixture;

// The number after each predictor's values is its category count, with 0 for an ordered predictor.
RpartData meuse_data() {
  RpartData data;
  data.response = kZinc;
  data.predictors = {{"dist", kDist, 0},  {"elev", kElev, 0}, {"om", kOm, 0},
                     {"ffreq", kFfreq, 3}, {"soil", kSoil, 3}, {"landuse", kLanduse, 15}};
  return data;
}

// The generator state is local and seeded afresh on each call, so two fits of the same data and
// control draw the same folds and can be compared exactly.
RpartFit seeded_fit(const RpartData& data, const RpartControl& control) {
  RngState state;
  set_seed(state, 42);
  return rpart(data, control, random_stream(state), nullptr);
}

// Fits compare by their tables; the warnings are checked on their own.
void expect_same_tree(const RpartFit& a, const RpartFit& b) {
  // The size checks are fatal because the loops index both fits by a's length. A fatal failure
  // leaves this helper but not the test that called it.
  ASSERT_EQ(a.nodes.size(), b.nodes.size());
  for (size_t i = 0; i < a.nodes.size(); ++i) {
    EXPECT_EQ(a.nodes[i].node, b.nodes[i].node);
    EXPECT_EQ(a.nodes[i].var, b.nodes[i].var);
    // Doubles are compared for exact equality here, not within a tolerance: fits that should be
    // the same must come from the same arithmetic.
    EXPECT_EQ(a.nodes[i].dev, b.nodes[i].dev);
    EXPECT_EQ(a.nodes[i].complexity, b.nodes[i].complexity);
  }
  ASSERT_EQ(a.splits.size(), b.splits.size());
  for (size_t i = 0; i < a.splits.size(); ++i) {
    EXPECT_EQ(a.splits[i].var, b.splits[i].var);
    EXPECT_EQ(a.splits[i].count, b.splits[i].count);
    EXPECT_EQ(a.splits[i].index, b.splits[i].index);
  }
  EXPECT_EQ(a.where, b.where);
  EXPECT_EQ(a.csplit, b.csplit);
  ASSERT_EQ(a.cptable.size(), b.cptable.size());
  for (size_t i = 0; i < a.cptable.size(); ++i) {
    EXPECT_EQ(a.cptable[i].cp, b.cptable[i].cp);
    // NaN never equals itself, so the test first asks that both sides agree on being NaN and
    // compares values just when they are numbers.
    EXPECT_EQ(std::isnan(a.cptable[i].xerror), std::isnan(b.cptable[i].xerror));
    if (!std::isnan(a.cptable[i].xerror)) {
      EXPECT_EQ(a.cptable[i].xerror, b.cptable[i].xerror);
    }
  }
}

TEST(RpartDriver, DropsRowsAsR) {
  // Row 1: response missing. Row 3: every predictor missing. Row 4: one
  // predictor present, kept.
  const std::vector<double> y{1, NAN, 2, 3, 4, 5, 6, 7};
  const std::vector<double> a{1, 2, NAN, NAN, 5, 6, 7, 8};
  const std::vector<double> b{1, 2, NAN, 4, 5, 6, 7, 8};
  const std::vector<double> c{1, 2, NAN, NAN, 1, 2, 1, 2};
  RpartData data{y, {{"a", a, 0}, {"b", b, 0}, {"c", c, 2}}, {}};
  RpartControl control;
  control.xval = 0;
  const RpartFit fit = rpart(data, control, {}, nullptr);
  // The kept rows are zero-based positions in the input. Index 1 goes for its response and index 2
  // because a, b and c are all NaN, while index 3 stays on the strength of b = 4.
  EXPECT_EQ(fit.rows, (std::vector<uint64_t>{0, 3, 4, 5, 6, 7}));
  EXPECT_EQ(fit.where.size(), 6u);
  ASSERT_EQ(fit.nodes.size(), 1u);  // six rows are below minsplit
  EXPECT_EQ(fit.nodes[0].n, 6);
  EXPECT_EQ(fit.nodes[0].var, "<leaf>");
  EXPECT_TRUE(fit.splits.empty());
  // Six ones: each kept row, not each input row, has an entry, and all of them point at the single
  // root node.
  EXPECT_EQ(fit.where, (std::vector<int32_t>(6, 1)));
  // The root predicts the mean of the kept responses, so the 2 at index 2 must not enter the sum.
  EXPECT_DOUBLE_EQ(fit.nodes[0].yval, (1 + 3 + 4 + 5 + 6 + 7) / 6.0);
}

TEST(RpartDriver, MinsplitAndMinbucketDefaults) {
  const RpartData data = meuse_data();
  // An empty optional stands for a control the caller left unset, which differs from passing the
  // default number.
  auto with = [](std::optional<int32_t> minsplit, std::optional<int32_t> minbucket) {
    RpartControl c;
    c.xval = 0;
    // A small cp lets weak splits through, which gives the node size limits more chance to shape
    // the tree.
    c.cp = 0.001;
    c.minsplit = minsplit;
    c.minbucket = minbucket;
    return c;
  };
  // Each missing limit follows from the other one: minsplit 10 gives minbucket 10 / 3, rounded to
  // 3, and minbucket 4 gives minsplit 3 * 4 = 12. With neither given, the pair is 20 and 7, again
  // a third rounded.
  expect_same_tree(seeded_fit(data, with(10, std::nullopt)), seeded_fit(data, with(10, 3)));
  expect_same_tree(seeded_fit(data, with(std::nullopt, 4)), seeded_fit(data, with(12, 4)));
  expect_same_tree(seeded_fit(data, with(std::nullopt, std::nullopt)), seeded_fit(data, with(20, 7)));
}

TEST(RpartDriver, OutOfRangeControlsAreCorrectedWithWarningsInOrder) {
  const RpartData data = meuse_data();
  RpartControl bad;
  bad.maxcompete = -1;
  bad.xval = -3;
  bad.usesurrogate = 3;
  bad.surrogatestyle = -1;
  // These are the values the corrections should arrive at, so the last comparison can show that a
  // corrected control grows the same tree as one that was right from the start.
  RpartControl good;
  good.maxcompete = 0;
  good.xval = 0;
  good.usesurrogate = 2;
  good.surrogatestyle = 0;
  const RpartFit fit = rpart(data, bad, {}, nullptr);  // xval 0 after the correction: no stream needed
  const std::vector<Warning> expected = {
      {"The value of 'maxcompete' supplied is < 0; the value 0 was used instead", "提供的 'maxcompete' 小于 0，已改用 0"},
      {"The value of 'xval' supplied is < 0; the value 0 was used instead", "提供的 'xval' 小于 0，已改用 0"},
      {"The value of 'usesurrogate' supplied was out of range, the default value of 2 is used instead.",
       "提供的 'usesurrogate' 超出范围，已改用默认值 2。"},
      {"The value of 'surrogatestyle' supplied was out of range, the default value of 0 is used instead.",
       "提供的 'surrogatestyle' 超出范围，已改用默认值 0。"},
  };
  // Comparing whole vectors checks the number of warnings, their order and both language texts at
  // once.
  EXPECT_EQ(fit.warnings, expected);
  EXPECT_EQ(fit.xval, 0);
  expect_same_tree(fit, rpart(data, good, {}, nullptr));
  // Usesurrogate is now wrong on the low side, where 3 was too high. Both ends must give the same
  // text, and no other warning may appear since the remaining controls are in range.
  RpartControl low = good;
  low.usesurrogate = -1;
  EXPECT_EQ(rpart(data, low, {}, nullptr).warnings, std::vector<Warning>{expected[2]});
}

TEST(RpartDriver, Refusals) {
  const std::vector<double> y{1, 2, 3, 4};
  const std::vector<double> x{1, 2, 3, 4};
  const std::vector<double> short_x{1, 2, 3};
  const std::vector<double> neg_w{1, 1, -0.5, 1};
  const std::vector<double> cat_zero{1, 0, 2, 1};
  const std::vector<double> cat_half{1, 1.5, 2, 1};
  const std::vector<double> cat_high{1, 3, 2, 1};
  const std::vector<double> cat_missing{1, NAN, 2, 1};
  // Cross-validation is off for the data and depth cases, as these calls pass an empty stream and
  // would otherwise have a second reason to be refused.
  RpartControl no_xval;
  no_xval.xval = 0;
  // One row per refusal: the call's inputs, then the error code and the English and Chinese texts
  // it must raise.
  struct Case {
    const char* name;
    RpartData data;
    RpartControl control;
    int32_t code;
    std::string en, zh;
  };
  auto depth = [&](int32_t d) {
    RpartControl c = no_xval;
    c.maxdepth = d;
    return c;
  };
  // The three category cases share one message, as it names the predictor and its category count
  // but not the offending value. With 2 categories the valid codes are 1 and 2, so 0, 1.5 and 3
  // each break the rule in a different way.
  const std::string cat_en = "rpart: predictor 'k' has a value that is not one of its 2 categories.";
  const std::string cat_zh = "rpart：解释变量“k”的取值不在其 2 个类别之内。";
  const std::vector<Case> cases = {
      {"no predictor", {y, {}, {}}, no_xval, 2, "rpart: the model needs at least one predictor.",
       "rpart：模型至少需要一个解释变量。"},
      {"predictor length", {y, {{"x", x, 0}, {"s", short_x, 0}}, {}}, no_xval, 2,
       "rpart: predictor 's' has a different length from the response.", "rpart：解释变量“s”的长度与响应变量不同。"},
      {"weights length", {y, {{"x", x, 0}}, short_x}, no_xval, 2,
       "rpart: the weights have a different length from the response.", "rpart：权重的长度与响应变量不同。"},
      {"negative weight", {y, {{"x", x, 0}}, neg_w}, no_xval, 2, "rpart: negative weights are not allowed.",
       "rpart：不允许负权重。"},
      {"maxdepth 31", {y, {{"x", x, 0}}, {}}, depth(31), 1, "rpart: maximum depth is 30.", "rpart：最大深度为 30。"},
      {"maxdepth 0", {y, {{"x", x, 0}}, {}}, depth(0), 1, "rpart: maximum depth must be at least 1.",
       "rpart：最大深度至少为 1。"},
      {"no stream", {y, {{"x", x, 0}}, {}}, RpartControl{}, 7,
       "rpart: cross-validation needs the R random stream (sample.int).", "rpart：交叉验证需要 R 随机数流（sample.int）。"},
      {"category 0", {y, {{"k", cat_zero, 2}}, {}}, no_xval, 2, cat_en, cat_zh},
      {"category 1.5", {y, {{"k", cat_half, 2}}, {}}, no_xval, 2, cat_en, cat_zh},
      {"category above kind", {y, {{"k", cat_high, 2}}, {}}, no_xval, 2, cat_en, cat_zh},
  };
  // The failure message carries the case name, and a failed expectation does not stop the loop, so
  // one run reports each broken refusal.
  for (const Case& c : cases) {
    EXPECT_TRUE(testing::raises([&] { rpart(c.data, c.control, {}, nullptr); }, c.code, c.en, c.zh)) << c.name;
  }
  // A missing category is allowed, and so is maxdepth 30.
  RpartData ok{y, {{"k", cat_missing, 2}}, {}};
  // 30 is the largest depth accepted, next to the refused 31. The NaN in cat_missing is a missing
  // value and not a bad code, so it must pass the category check.
  EXPECT_NO_THROW(rpart(ok, depth(30), {}, nullptr));
}

TEST(RpartDriver, MisbehavingStreamsFailBeforeTheCore) {
  const RpartData data = meuse_data();
  const RpartControl control;
  int calls = 0;
  // It returns 154 values for 155 rows, and each value lies within 1 to 155, so the length is the
  // one thing wrong with the draw.
  const RandomStream one_short{[&](int64_t n, int64_t size) {
    ++calls;
    EXPECT_EQ(n, 155);
    EXPECT_EQ(size, 155);
    std::vector<int64_t> v(static_cast<size_t>(size - 1));
    for (size_t i = 0; i < v.size(); ++i) v[i] = static_cast<int64_t>(i) + 1;
    return v;
  }};
  EXPECT_TRUE(testing::raises([&] { rpart(data, control, one_short, nullptr); }, 7,
                              "rpart: sample.int returned the wrong number of values.",
                              "rpart：sample.int 返回的数值个数不对。"));
  // Draws count from 1, so 0 and 156 are the nearest values outside the valid range on either
  // side. The vector has the right length and a single bad entry, which isolates the range check.
  for (int64_t bad : {int64_t{0}, int64_t{156}}) {
    const RandomStream out_of_range{[&](int64_t, int64_t size) {
      std::vector<int64_t> v(static_cast<size_t>(size), 1);
      v[3] = bad;
      return v;
    }};
    EXPECT_TRUE(testing::raises([&] { rpart(data, control, out_of_range, nullptr); }, 7,
                                "rpart: sample.int returned an index out of range.", "rpart：sample.int 返回的下标越界。"));
  }
  // Just one_short counts its calls, so this shows that the failed draw was not tried again.
  EXPECT_EQ(calls, 1);
  RpartControl none = control;
  none.xval = 0;
  // Reusing the faulty stream is deliberate: had this fit drawn from it, the call would raise an
  // error and the counter would move.
  rpart(data, none, one_short, nullptr);
  EXPECT_EQ(calls, 1);  // xval 0 never draws
}

TEST(RpartDriver, OneFoldDrawsButHasNoCrossValidatedColumns) {
  const RpartData data = meuse_data();
  RpartControl control;
  control.xval = 1;
  int calls = 0;
  RngState state;
  set_seed(state, 42);
  const RandomStream base = random_stream(state);
  // The wrapper counts the draws and passes them on unchanged, so the fit sees ordinary random
  // numbers.
  const RandomStream counted{[&](int64_t n, int64_t size) {
    ++calls;
    return base.sample_int(n, size);
  }};
  const RpartFit fit = rpart(data, control, counted, nullptr);
  EXPECT_EQ(calls, 1);
  // A single fold leaves no other observations to grow a tree on, so there are no cross-validated
  // columns although the draw took place and fit.xval still reports 1.
  EXPECT_FALSE(fit.has_xval_columns);
  EXPECT_EQ(fit.xval, 1);
  ASSERT_FALSE(fit.cptable.empty());
  for (const RpartCp& row : fit.cptable) {
    // The bits are compared because NaN fails ordinary equality, while isnan would accept a NaN
    // with any sign or payload.
    EXPECT_EQ(std::bit_cast<uint64_t>(row.xerror), uint64_t{0x7FF8000000000000});
    EXPECT_EQ(std::bit_cast<uint64_t>(row.xstd), uint64_t{0x7FF8000000000000});
  }
  EXPECT_EQ(fit.cptable.size(), k_xval0.cptable.size());
}

// order() counts rows from 1 and the predictors' order field counts from 0, hence the decrement.
std::vector<int32_t> ascending_rows(std::span<const double> x) {
  std::vector<int32_t> rows = order(x);
  for (int32_t& row : rows) --row;
  return rows;
}

TEST(RpartDriver, GivenOrdersLeaveTheTreeAsItsOwnSortsGrow) {
  // meuse's dist and elev hold ties, which R's sort leaves in an order of its
  // own, and om holds missing values: their orders must not be taken. "fine"
  // is dist made distinct, whose order is taken. A reversed order and one
  // naming a row outside the data are not orders of the values. With a row
  // dropped the orders name the wrong rows.
  RpartData plain = meuse_data();
  std::vector<double> fine(kDist.begin(), kDist.end());
  // Each row gets its own tiny offset, 1e-9 times its index, so tied distances become distinct:
  // rows 3 and 7 with equal dist end up 4e-9 apart.
  for (size_t i = 0; i < fine.size(); ++i) fine[i] += 1e-9 * static_cast<double>(i);
  plain.predictors.push_back({"fine", fine, 0});
  std::vector<std::vector<int32_t>> orders;
  for (const RpartPredictor& p : plain.predictors) orders.push_back(ascending_rows(p.values));
  std::vector<int32_t> reversed(orders[0].rbegin(), orders[0].rend());
  std::vector<int32_t> outside = orders.back();
  // Valid rows run from 0 to size - 1, so size itself is the first number past the end. It
  // replaces the last entry, leaving the others a proper ascending order.
  outside.back() = static_cast<int32_t>(outside.size());
  // Works on a copy, so plain stays without orders for the reference fit. Predictor 0 takes its
  // order from the argument, which lets a test swap in a wrong one there.
  const auto given = [&](const RpartData& data, const std::vector<int32_t>& first_order) {
    RpartData ordered = data;
    for (size_t j = 0; j < ordered.predictors.size(); ++j) ordered.predictors[j].order = orders[j];
    ordered.predictors[0].order = first_order;
    return ordered;
  };
  RpartControl control;
  control.cp = 0.002;
  const RpartFit own = seeded_fit(plain, control);
  // Two trees that never split would match whatever the orders did, so the comparison needs a tree
  // of some size.
  ASSERT_GT(own.nodes.size(), 9u);
  expect_same_tree(seeded_fit(given(plain, orders[0]), control), own);
  expect_same_tree(seeded_fit(given(plain, reversed), control), own);
  RpartData fine_outside = given(plain, orders[0]);
  fine_outside.predictors.back().order = outside;
  // The order with the row outside the data sits on "fine", the predictor whose correct order is
  // accepted, so the refusal here comes from the entry itself and not from ties or missing values.
  expect_same_tree(seeded_fit(fine_outside, control), own);

  std::vector<double> response(kZinc.begin(), kZinc.end());
  response[3] = std::nan("");
  RpartData dropped = plain;
  dropped.response = response;
  // The reference is the same reduced data without orders, as dropping a row changes the tree
  // itself.
  expect_same_tree(seeded_fit(given(dropped, orders[0]), control), seeded_fit(dropped, control));
}

TEST(RpartDriver, CancellationRaisesCancelledAndTheNextCallIsNormal) {
  const RpartData data = meuse_data();
  // The callback's return value asks for cancellation: true here stops the fit, false in the
  // second context lets it finish.
  Context cancelled(1, 0, [](double, const char*) { return true; });
  RngState state;
  set_seed(state, 42);
  EXPECT_TRUE(testing::raises([&] { rpart(data, RpartControl{}, random_stream(state), &cancelled); }, 5,
                              "Cancelled by the user.", Cancelled().zh()));
  Context running(1, 0, [](double, const char*) { return false; });
  // Seeding again puts the generator back at its start, whatever the cancelled call consumed, so
  // the folds are those behind the stored table.
  set_seed(state, 42);
  const RpartFit fit = rpart(data, RpartControl{}, random_stream(state), &running);
  ASSERT_EQ(fit.cptable.size(), k_default.cptable.size());
  EXPECT_NEAR(fit.cptable[0].xerror, k_default.cptable[0].xerror, 1e-12);
}

TEST(ConcurrencyRpart, PoolThreadsGetTheSerialFits) {
  // Each thread keeps its own core state: fits of different shapes (ordered
  // and categorical predictors, cross-validated or not) grow side by side and
  // each equals its serial fit, however the calls interleave.
  const RpartData full = meuse_data();
  RpartData ordered = full;
  // The first three predictors, dist, elev and om, are the ordered ones.
  ordered.predictors.resize(3);
  std::vector<RpartControl> controls(24);
  // The different periods mix the settings. Fit 7, for instance, has cp 0.016, one surrogate, no
  // cross-validation and the ordered data.
  for (size_t i = 0; i < controls.size(); ++i) {
    controls[i].cp = 0.002 * static_cast<double>(i % 8 + 1);
    controls[i].maxsurrogate = static_cast<int32_t>(i % 3);
    controls[i].xval = i % 4 == 3 ? 0 : 10;
  }
  const auto data_of = [&](size_t i) -> const RpartData& { return i % 2 == 0 ? full : ordered; };
  std::vector<RpartFit> serial;
  // The reference fits are finished before the pool starts, so they cannot be touched by the
  // interleaving under test.
  for (size_t i = 0; i < controls.size(); ++i) serial.push_back(seeded_fit(data_of(i), controls[i]));
  Context ctx(8, 0, nullptr);
  for (int round = 0; round < 3; ++round) {
    // The vector has its full size before the threads start, so each task assigns its own element
    // and nothing is reallocated meanwhile.
    std::vector<RpartFit> parallel(controls.size());
    parallel_for(ctx, static_cast<int64_t>(controls.size()), 1, [&](int64_t begin, int64_t end) {
      for (int64_t i = begin; i < end; ++i) {
        const auto at = static_cast<size_t>(i);
        // Each fit owns its generator; a shared one would make the folds depend on the order in
        // which threads reach it.
        RngState state;
        set_seed(state, 42);
        parallel[at] = rpart(data_of(at), controls[at], random_stream(state), &ctx);
      }
    });
    // The comparison runs after parallel_for has returned, on results that are no longer being
    // written.
    for (size_t i = 0; i < controls.size(); ++i) expect_same_tree(parallel[i], serial[i]);
  }
}

}  // namespace
}  // namespace morvex::r
