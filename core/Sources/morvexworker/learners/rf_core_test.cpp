// The randomForest tree core and its sampling routines, run inside the guard
// with a scripted or counted uniform stream.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <string>
#include <vector>

#include "learners/rf_core.h"
#include "learners/rf_runtime.h"

namespace morvex::r {
namespace {

// Uniform numbers from a list, cycling; counts what it hands out.
struct Script {
  std::vector<double> values{0.5};
  size_t next = 0;
  int64_t drawn = 0;
  int64_t fail_at = -1;
};

double scripted(void* data) {
  auto* s = static_cast<Script*>(data);
  if (s->drawn == s->fail_at) morvex_rf_error("stopped at draw %lld", static_cast<long long>(s->drawn));
  ++s->drawn;
  const double v = s->values[s->next];
  s->next = (s->next + 1) % s->values.size();
  return v;
}

template <class F>
std::string guarded(Script& script, F&& f) {
  morvex_rf_set_rng(&scripted, &script);
  char message[256] = {};
  const int32_t failed = morvex_rf_guard([](void* fn) { (*static_cast<F*>(fn))(); }, &f, message, sizeof message);
  morvex_rf_set_rng(nullptr, nullptr);
  return failed ? std::string(message) : std::string();
}

TEST(RfSampling, DrawModes) {
  Script s{{0.99, 0.25, 0.5, 0.75}};
  std::vector<int32_t> out(4, -1);
  EXPECT_EQ(guarded(s, [&] { rf_draw_cases(1, 4, 0, 1, nullptr, out.data()); }), "");
  EXPECT_EQ(out, (std::vector<int32_t>(4, 0)));
  EXPECT_EQ(s.drawn, 4);  // population 1 still consumes one number per draw

  Script w{{0.7, 0.1, 0.9, 0.3, 0.5}};
  std::vector<int32_t> perm(5);
  EXPECT_EQ(guarded(w, [&] { rf_draw_cases(5, 5, 0, 0, nullptr, perm.data()); }), "");
  // a = 5: k = 3 -> 3; a = 4: k = 0 -> 0; a = 3: k = 2 -> 2; a = 2: k = 0 -> 4; a = 1: 1.
  EXPECT_EQ(perm, (std::vector<int32_t>{3, 0, 2, 4, 1}));

  const std::vector<double> weights{1, 2, 3};
  for (int32_t replace : {1, 0}) {
    Script u;
    EXPECT_EQ(guarded(u, [&] { rf_draw_cases(3, 2, 1, replace, weights.data(), out.data()); }),
              "findInterval (weighted sampling) is not supported");
    EXPECT_EQ(u.drawn, 1);
    Script none;
    EXPECT_EQ(guarded(none, [&] { rf_draw_cases(3, 0, 1, replace, weights.data(), out.data()); }), "");
    EXPECT_EQ(none.drawn, 0);
  }
}

TEST(RfSampling, OutOfBagPermutation) {
  // Two predictors of four cases; predictor 1 permuted among cases 0, 2, 3.
  std::vector<double> x{0, 10, 1, 11, 2, 12, 3, 13};
  const std::vector<int32_t> in_bag{0, 1, 0, 0};
  Script s{{0.1, 0.9, 0.4}};
  EXPECT_EQ(guarded(s, [&] { rf_permute_out_of_bag(1, x.data(), in_bag.data(), 4, 2); }), "");
  EXPECT_EQ(s.drawn, 3);
  // values {10, 12, 13}: a = 3, j = 0 -> {13, 12, 10}; a = 2, j = 1 -> same; a = 1, j = 0.
  EXPECT_EQ(x, (std::vector<double>{0, 13, 1, 11, 2, 12, 3, 10}));
  const std::vector<int32_t> all_in{1, 1, 1, 1};
  Script none;
  EXPECT_EQ(guarded(none, [&] { rf_permute_out_of_bag(0, x.data(), all_in.data(), 4, 2); }), "");
  EXPECT_EQ(none.drawn, 0);
  const std::vector<int32_t> one_out{1, 1, 0, 1};
  Script one;
  EXPECT_EQ(guarded(one, [&] { rf_permute_out_of_bag(0, x.data(), one_out.data(), 4, 2); }), "");
  EXPECT_EQ(one.drawn, 1);
  EXPECT_EQ(x[4], 2);
}

TEST(RfSampling, SharedLeaves) {
  const std::vector<int32_t> leaf{3, 3, 5, 3};
  const std::vector<int32_t> in_bag{0, 0, 1, 2};
  std::vector<double> prox(16, 0);
  std::vector<int32_t> pairs(16, 0);
  rf_count_shared_leaves(prox.data(), 0, leaf.data(), nullptr, nullptr, 4);
  EXPECT_EQ(prox, (std::vector<double>{0, 1, 0, 1, 1, 0, 0, 1, 0, 0, 0, 0, 1, 1, 0, 0}));
  std::fill(prox.begin(), prox.end(), 0);
  rf_count_shared_leaves(prox.data(), 1, leaf.data(), in_bag.data(), pairs.data(), 4);
  // Only the pair (0, 1) is out of bag in both.
  EXPECT_EQ(prox[1], 1);
  EXPECT_EQ(prox[4], 1);
  EXPECT_EQ(std::count(prox.begin(), prox.end(), 1.0), 2);
  EXPECT_EQ(pairs[1] + pairs[4], 2);
  EXPECT_EQ(std::count(pairs.begin(), pairs.end(), 1), 2);
}

struct Grown {
  std::vector<int32_t> left, right, status, var, used;
  std::vector<double> split, mean, gain;
  int32_t count = 0;
};

Grown grow(Script& s, const std::vector<double>& x, const std::vector<double>& y, int32_t n_vars, int32_t max_nodes,
           int32_t node_size, int32_t mtry, const std::vector<int32_t>& categories, std::string* error = nullptr) {
  Grown g;
  g.left.assign(max_nodes, 0);
  g.right.assign(max_nodes, 0);
  g.status.assign(max_nodes, 0);
  g.var.assign(max_nodes, 0);
  g.split.assign(max_nodes, 0);
  g.mean.assign(max_nodes, 0);
  g.gain.assign(n_vars, 0);
  g.used.assign(n_vars, 0);
  const auto n = static_cast<int32_t>(y.size());
  const std::string message = guarded(s, [&] {
    rf_grow_tree(x.data(), y.data(), n_vars, n, g.left.data(), g.right.data(), g.split.data(), g.mean.data(),
                 g.status.data(), max_nodes, &g.count, node_size, mtry, g.var.data(), categories.data(),
                 g.gain.data(), g.used.data());
  });
  if (error != nullptr) *error = message;
  return g;
}

TEST(RfTree, EdgeCases) {
  // One case: every drawn predictor is constant, mtry numbers are consumed.
  Script one;
  Grown g = grow(one, {1, 2, 3}, {4.5}, 3, 3, 5, 3, {1, 1, 1});
  EXPECT_EQ(g.count, 1);
  EXPECT_EQ(g.status[0], -1);
  EXPECT_EQ(g.mean[0], 4.5);
  EXPECT_EQ(one.drawn, 3);
  // Fewer than three slots: the root is never examined.
  Script few;
  g = grow(few, {1, 2, 3, 4}, {1, 2, 3, 4}, 1, 2, 1, 1, {1});
  EXPECT_EQ(g.count, 1);
  EXPECT_EQ(g.status[0], -1);
  EXPECT_EQ(few.drawn, 0);
  // Six cases, node size 2: the root splits at 3.5 although it holds more than
  // node size; a daughter of 3 (> 2) is open and splits again, values equal to
  // the threshold go left.
  Script six{{0.5}};
  g = grow(six, {1, 2, 3, 4, 5, 6}, {0, 0, 0, 10, 10, 10.5}, 1, 13, 2, 1, {1});
  EXPECT_EQ(g.status[0], -3);
  EXPECT_EQ(g.split[0], 3.5);
  EXPECT_EQ(g.left[0], 2);
  EXPECT_EQ(g.right[0], 3);
  EXPECT_EQ(g.mean[1], 0);
  EXPECT_DOUBLE_EQ(g.mean[2], 61.0 / 6.0);
  EXPECT_EQ(g.used[0], 1);
  EXPECT_GT(g.gain[0], 0);
  // The right daughter (10, 10, 10.5) splits at 5.5; the left one is constant.
  EXPECT_EQ(g.status[1], -1);
  EXPECT_EQ(g.status[2], -3);
  EXPECT_EQ(g.split[2], 5.5);
  std::vector<double> pred(3);
  std::vector<int32_t> leaf(3);
  const std::vector<double> cases{3.5, NAN, 5.5};
  Script none;
  EXPECT_EQ(guarded(none, [&] {
              rf_tree_predict(cases.data(), 3, 1, g.left.data(), g.right.data(), g.status.data(), pred.data(),
                              g.split.data(), g.mean.data(), g.var.data(), g.count, std::vector<int32_t>{1}.data(), 1,
                              leaf.data());
            }),
            "");
  EXPECT_EQ(leaf[0], 2);       // at the threshold: left
  EXPECT_EQ(leaf[1], g.right[2]);  // NaN goes right at every split
  EXPECT_EQ(pred[2], 10);
}

TEST(RfTree, EqualGainsDrawTheTieBreaks) {
  // Five distinct values, y = (0, 0, 5, 10, 10): the gaps after positions 1
  // and 2 both gain 250/3 (parent 125), the outer gaps 31.25. Every new maximum
  // draws a number that changes nothing; the second gap of the equal gain
  // takes over when its number is below 1/3.
  const std::vector<double> x{1, 2, 3, 4, 5};
  const std::vector<double> y{0, 0, 5, 10, 10};
  for (double u : {0.3, 0.4}) {
    // predictor pick, maximum at gap 0, maximum at gap 1, tie at gap 2, predictor tie
    Script s{{0.0, 0.9, 0.9, u, 0.9}};
    Grown g = grow(s, x, y, 1, 3, 5, 1, {1});
    EXPECT_EQ(g.split[0], u < 1.0 / 3 ? 3.5 : 2.5) << u;
    EXPECT_EQ(s.drawn, 5);
  }
}

TEST(RfTree, CategoryCodesOutsideTheirRangeAreRefused) {
  const std::vector<double> y{1, 2, 3, 4};
  for (double bad : {0.0, 1.5, 4.0, std::nan("")}) {
    Script s;
    std::string error;
    grow(s, {1, 2, bad, 1}, y, 1, 9, 1, 1, {3}, &error);
    EXPECT_EQ(error, "predictor 1 has a value that is not one of its 3 categories") << bad;
  }
  Script s;
  std::string error;
  grow(s, {1, 2, 3, 1}, y, 1, 9, 1, 1, {54}, &error);
  EXPECT_EQ(error, "predictor 1 has 54 categories; at most 53 are supported");
  // Three categories in order means 1 < 2 < 3: the split sends category 1 left.
  Script ok;
  Grown g = grow(ok, {1, 2, 3, 1}, y, 1, 9, 1, 1, {3}, &error);
  EXPECT_EQ(error, "");
  EXPECT_EQ(g.status[0], -3);
}

TEST(RfTree, AFailureDeepInATreeLeavesNoBlock) {
  std::vector<double> x, y;
  for (int i = 0; i < 200; ++i) {
    x.push_back(std::fmod(i * 0.37, 1.0));
    x.push_back(std::fmod(i * 0.71, 1.0));
    y.push_back(std::fmod(i * 1.3, 7.0));
  }
  Script s{{0.1, 0.6, 0.3, 0.8}};
  s.fail_at = 150;
  std::string error;
  grow(s, x, y, 2, 401, 1, 2, {1, 1}, &error);
  EXPECT_EQ(error, "stopped at draw 150");
  const morvex_rf_context& c = morvex_rf_thread_context();
  EXPECT_EQ(c.owned_blocks.count, 0);
  EXPECT_EQ(c.owned_blocks.blocks, nullptr);
}

TEST(RfBits, CodesAndFlags) {
  const int32_t flags[] = {1, 0, 1, 1};
  EXPECT_EQ(rf_bits_to_code(4, flags), 13);
  std::vector<int32_t> back(5, -1);
  rf_code_to_flags(4, 13, back.data());
  EXPECT_EQ(back, (std::vector<int32_t>{1, 0, 1, 1, 0}));
  const int32_t n = 2;
  const double code = 2;
  rf_code_to_flags_ref(&n, &code, back.data());
  EXPECT_EQ(back[0], 0);
  EXPECT_EQ(back[1], 1);
  EXPECT_EQ(back[2], 0);
}

TEST(RfUncalledRoutines, HandCases) {
  std::vector<double> sums(4, 9);
  rf_running_sums(std::vector<double>{1, 2, 3}.data(), 3, sums.data(), 4);
  EXPECT_EQ(sums, (std::vector<double>{0, 1, 3, 6}));

  std::vector<double> w{1, 1, 2};
  rf_normalize_weights(w.data(), 3);
  EXPECT_EQ(w, (std::vector<double>{0.25, 0.25, 0.5}));
  rf_drop_weight(w.data(), 3, 2);
  EXPECT_EQ(w, (std::vector<double>{0.5, 0.5, 0}));

  const std::vector<int32_t> counts{2, 0, 2};
  std::vector<double> cw(3);
  rf_weights_from_counts(cw.data(), counts.data(), 3, 0);
  EXPECT_EQ(cw, (std::vector<double>{1, 0, 1}));  // 3 * (2/3) / 2

  // Cases 0 and 1 given; case 2's cells copied from the drawn cases.
  std::vector<double> x{1, 10, 2, 20, 0, 0};
  Script s{{0.9, 0.1}};
  EXPECT_EQ(guarded(s, [&] { rf_synthesize_cases(x.data(), 2, 3, 2); }), "");
  EXPECT_EQ(x[4], 2);
  EXPECT_EQ(x[5], 10);

  // Sorted case lists and ranks of one numeric predictor (3, 1, 3, 2) and one
  // categorical one.
  const std::vector<double> xc{3, 2, 1, 1, 3, 2, 2, 1};
  std::vector<int32_t> sorted(8), ranks(8);
  Script none;
  EXPECT_EQ(guarded(none, [&] { rf_sort_cases(xc.data(), 2, 4, std::vector<int32_t>{1, 2}.data(), sorted.data(), ranks.data()); }),
            "");
  EXPECT_EQ(std::vector<int32_t>(ranks.begin(), ranks.begin() + 4), (std::vector<int32_t>{3, 1, 3, 2}));
  EXPECT_EQ(sorted[0], 2);
  EXPECT_EQ(sorted[1], 4);
  EXPECT_EQ(std::vector<int32_t>(ranks.begin() + 4, ranks.end()), (std::vector<int32_t>{2, 1, 2, 1}));

  std::vector<int32_t> flagged(4, 0);
  const std::vector<int32_t> flags{1, 0, 1, 0};
  EXPECT_EQ(rf_compact_flagged(sorted.data(), flags.data(), 2, 4, std::vector<int32_t>{1, 2}.data(), 2,
                               flagged.data()),
            2);
  EXPECT_EQ(flagged[0], 1);
  EXPECT_EQ(flagged[1], 3);
  EXPECT_EQ(flags[sorted[0] - 1], 1);
  EXPECT_EQ(flags[sorted[1] - 1], 1);

  std::vector<double> split{0, 7};
  rf_split_cases_to_values(xc.data(), 2, 2, std::vector<int32_t>{1, 1}.data(), std::vector<int32_t>{1, 2}.data(),
                           std::vector<int32_t>{1, 2}.data(), std::vector<int32_t>{2, 1}.data(),
                           std::vector<int32_t>{4, 2}.data(), split.data());
  EXPECT_EQ(split[0], 1.5);  // cases 2 and 4 of predictor 1: (1 + 2) / 2
  EXPECT_EQ(split[1], 7);    // categorical: kept

  std::vector<int32_t> out(3);
  Script d{{0.5, 0.2, 0.9}};
  EXPECT_EQ(guarded(d, [&] { rf_draw_with_replacement(3, 10, out.data()); }), "");
  EXPECT_EQ(out, (std::vector<int32_t>{5, 2, 9}));
  Script e{{0.5, 0.2, 0.9}};
  EXPECT_EQ(guarded(e, [&] { rf_draw_without_replacement(3, 4, out.data()); }), "");
  EXPECT_EQ(out, (std::vector<int32_t>{2, 0, 1}));
  Script f;
  EXPECT_EQ(guarded(f, [&] { rf_draw_weighted_with_replacement(2, 3, std::vector<double>{1, 1, 1}.data(), out.data()); }),
            "findInterval (weighted sampling) is not supported");
}

}  // namespace
}  // namespace morvex::r
