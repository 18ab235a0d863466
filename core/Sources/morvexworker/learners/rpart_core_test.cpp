// The rpart core below the driver: its entry's failure paths, cancellation,
// the sort, the enumerator, the ranked insertion, the sum-of-squares split and
// the mapping of observations to written rows.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstring>
#include <numeric>
#include <string>
#include <vector>

#include "learners/rpart_core.h"
#include "learners/rpart_internal.h"

namespace morvex::r {
namespace {

using namespace rpart_internal;

// A small problem that splits: y rises with x1, x2 is noise with a missing
// value, x3 a categorical predictor of 3 categories.
struct Problem {
  int32_t n = 40;
  std::vector<double> x, y, w;
  std::vector<int32_t> categories{0, 0, 3}, folds;
  std::vector<double> control{6, 2, 0.01, 4, 5, 2, 0, 30};
  std::vector<double> costs{1, 1, 1};
  double params[1] = {0};

  // The predictor columns lie back to back in x, so predictor v starts at v * n. Row 3 has x1 = 3
  // and category 1, which gives y = 6 + 5 + 2.1 = 13.1.
  Problem() {
    x.resize(3 * static_cast<size_t>(n));
    for (int32_t i = 0; i < n; ++i) {
      x[i] = i % 17;
      x[n + i] = i == 5 ? std::nan("") : std::fmod(i * 7.3, 11.0);
      // Category values start at 1, because a split's direction for category c is read from slot c
      // - 1.
      x[2 * n + i] = 1 + i % 3;
      y.push_back(x[i] * 2 + (i % 3 == 0 ? 5 : 0) + std::fmod(i * 1.7, 3.0));
      w.push_back(1);
      folds.push_back(1 + i % 4);
    }
  }
  // The input borrows pointers into this Problem, which must outlive the run and keep its vectors
  // unresized. As orders stays null, the core sorts each predictor itself; with nfolds below 2
  // there is no cross-validation.
  RpartCoreInput input(int32_t method = 1, int32_t nfolds = 0) const {
    RpartCoreInput in;
    in.n = n;
    in.nvar = 3;
    in.categories = categories.data();
    in.method = method;
    in.control = control.data();
    in.params = params;
    in.folds = nfolds;
    in.fold_of = folds.data();
    in.y = y.data();
    in.x = x.data();
    in.weights = w.data();
    in.y_width = 1;
    in.costs = costs.data();
    return in;
  }
};

bool all_null(const RpartCoreOutput& out) {
  return out.node_of == nullptr && out.cp_table == nullptr && out.split_values == nullptr &&
         out.split_codes == nullptr && out.node_values == nullptr && out.node_codes == nullptr &&
         out.category_dirs == nullptr;
}

std::vector<double> cp_values(const RpartCoreOutput& out) {
  return {out.cp_table, out.cp_table + static_cast<int64_t>(out.cp_rows) * out.cp_columns};
}

TEST(RpartCore, MethodsOutsideTheTableFailBeforeAnyAllocation) {
  // n is far beyond what could be allocated and the arrays are null: only a
  // refusal before the first allocation returns this message.
  for (int32_t method : {0, 5, -1}) {
    RpartCoreInput in;
    in.n = 2'000'000'000;
    in.nvar = 1'000'000;
    in.method = method;
    RpartCoreOutput out;
    EXPECT_EQ(rpart_core(in, out, nullptr, nullptr), 1) << method;
    EXPECT_STREQ(out.message, "Invalid value for 'method'");
    EXPECT_TRUE(all_null(out));
    // The run state is the calling thread's, so its block lists can be read after the call; null
    // heads show that the refused call left nothing linked.
    EXPECT_EQ(rpart_state().scratch.head, nullptr);
    EXPECT_EQ(rpart_state().tree.head, nullptr);
  }
}

TEST(RpartCore, UserMethodsAreRefusedAndTheNextRunIsNormal) {
  const Problem p;
  RpartCoreOutput reference;
  ASSERT_EQ(rpart_core(p.input(), reference, nullptr, nullptr), 0);
  RpartCoreOutput out;
  EXPECT_EQ(rpart_core(p.input(4), out, nullptr, nullptr), 1);
  EXPECT_STREQ(out.message, "user-written split methods are not available");
  EXPECT_TRUE(all_null(out));
  EXPECT_EQ(rpart_state().scratch.head, nullptr);
  RpartCoreOutput again;
  ASSERT_EQ(rpart_core(p.input(), again, nullptr, nullptr), 0);
  EXPECT_GT(again.split_rows, 0);
  // The doubles must match exactly. A value surviving from an earlier run, such as the max_improve
  // that rpart_best_split measures against, could change which splits are kept.
  EXPECT_EQ(cp_values(again), cp_values(reference));
  EXPECT_TRUE(std::equal(again.node_of, again.node_of + p.n, reference.node_of));
  rpart_core_free(reference);
  rpart_core_free(again);
  EXPECT_TRUE(all_null(again));
}

struct CancelAfter {
  int32_t calls = 0;
  int32_t answer_at = 0;
};

// Counts each question and answers 1 only on call number answer_at. With answer_at = -1 the count,
// which rises from 1, does not match, so the run goes to its end.
int32_t cancel_after(void* data) {
  auto* c = static_cast<CancelAfter*>(data);
  return ++c->calls == c->answer_at ? 1 : 0;
}

TEST(RpartCore, CancellationIsAskedAfterEachFoldAndLeavesNothingBehind) {
  const Problem p;
  for (int32_t at : {1, 3}) {
    CancelAfter c{0, at};
    RpartCoreOutput out;
    EXPECT_EQ(rpart_core(p.input(1, 4), out, &cancel_after, &c), 2);
    EXPECT_EQ(c.calls, at);
    EXPECT_STREQ(out.message, "");
    EXPECT_TRUE(all_null(out));
    EXPECT_EQ(rpart_state().scratch.head, nullptr);
    EXPECT_EQ(rpart_state().tree.head, nullptr);
  }
  CancelAfter never{0, -1};
  RpartCoreOutput with, without;
  ASSERT_EQ(rpart_core(p.input(1, 4), with, &cancel_after, &never), 0);
  // Four folds give four questions, so the last fold is followed by one too. The comparison below
  // shows that asking does not alter the numbers.
  EXPECT_EQ(never.calls, 4);
  ASSERT_EQ(rpart_core(p.input(1, 4), without, nullptr, nullptr), 0);
  EXPECT_EQ(with.cp_columns, 5);
  EXPECT_EQ(cp_values(with), cp_values(without));
  rpart_core_free(with);
  rpart_core_free(without);
}

TEST(RpartCore, RootWithoutASplit) {
  Problem p;
  std::fill(p.y.begin(), p.y.end(), 3.5);
  RpartCoreOutput out;
  ASSERT_EQ(rpart_core(p.input(), out, nullptr, nullptr), 0);
  EXPECT_EQ(out.cp_columns, 3);
  EXPECT_EQ(out.cp_rows, 1);
  EXPECT_EQ(out.node_rows, 1);
  EXPECT_EQ(out.split_rows, 0);
  EXPECT_EQ(out.cat_rows, 0);
  EXPECT_EQ(out.category_dirs, nullptr);
  EXPECT_TRUE(std::all_of(out.node_of, out.node_of + p.n, [](int32_t v) { return v == 1; }));
  // The node tables are stored column after column, and with a single row the index is the column:
  // code 0 is the node number, code 5 the stopped count, value 3 the first estimate.
  EXPECT_EQ(out.node_codes[0], 1);
  EXPECT_EQ(out.node_codes[5], p.n);  // every observation stops in the root
  EXPECT_EQ(out.node_values[3], 3.5);
  rpart_core_free(out);
}

TEST(RpartCore, InfiniteValuesAreMissingAndAllMissingPredictorsNeverSplit) {
  Problem base;
  for (int32_t i = 0; i < base.n; ++i) base.x[base.n + i] = std::nan("");
  // The copy is taken after x2 is emptied. Rows 7 and 8 of x1 then get NaN in one problem and an
  // infinity in the other, so equal results mean that both count as missing.
  Problem inf = base;
  base.x[7] = std::nan("");
  inf.x[7] = std::numeric_limits<double>::infinity();
  inf.x[8] = std::nan("");
  base.x[8] = -std::numeric_limits<double>::infinity();
  RpartCoreOutput a, b;
  ASSERT_EQ(rpart_core(base.input(), a, nullptr, nullptr), 0);
  ASSERT_EQ(rpart_core(inf.input(), b, nullptr, nullptr), 0);
  ASSERT_EQ(a.split_rows, b.split_rows);
  ASSERT_GT(a.split_rows, 0);
  for (int32_t r = 0; r < a.split_rows; ++r) EXPECT_NE(a.split_codes[r], 2);  // x2 is never used
  // A bytewise comparison also accepts matching NaN entries, which == would report as different.
  EXPECT_EQ(std::memcmp(a.split_values, b.split_values, sizeof(double) * 3 * a.split_rows), 0);
  EXPECT_EQ(cp_values(a), cp_values(b));
  rpart_core_free(a);
  rpart_core_free(b);
}

TEST(RpartCore, ObservationsOfCutOffNodesMapToTheNearestWrittenAncestor) {
  const int32_t written[] = {1, 2, 3, 6, 7};
  std::vector<int32_t> node_of{1, 2, 4, 5, 12, 13, 14, 15, 6, 7, 24, 3};
  // A node's parent is its number halved, so 24 goes to 12 and then to 6, which is written. The
  // result is the row and not the node number: node 6 stands in row 4.
  rpart_map_to_rows(node_of.data(), static_cast<int32_t>(node_of.size()), written, 5);
  EXPECT_EQ(node_of, (std::vector<int32_t>{1, 2, 2, 2, 4, 4, 5, 5, 4, 5, 4, 3}));
}

TEST(RpartSort, EqualsAStableOrderOfTheValues) {
  struct Case {
    const char* name;
    std::vector<double> x;
  };
  std::vector<Case> cases = {
      {"short with ties", {3, 1, 2, 1, 3, 0, 1}},
      {"eleven equal", std::vector<double>(11, 2.0)},
      {"descending", {}},
      {"many ties", {}},
      {"random", {}},
  };
  for (int i = 0; i < 60; ++i) cases[2].x.push_back(60 - i);
  for (int i = 0; i < 500; ++i) cases[3].x.push_back(i * 7919 % 5);
  for (int i = 0; i < 1000; ++i) cases[4].x.push_back(std::fmod(i * 0.6180339887 * 1000, 97.0));
  for (const Case& c : cases) {
    std::vector<double> x = c.x;
    std::vector<int32_t> idx(x.size());
    std::iota(idx.begin(), idx.end(), 0);
    rpart_sort_index(0, static_cast<int32_t>(x.size()) - 1, x.data(), idx.data());
    EXPECT_TRUE(std::is_sorted(x.begin(), x.end())) << c.name;
    for (size_t i = 0; i < x.size(); ++i) EXPECT_EQ(x[i], c.x[static_cast<size_t>(idx[i])]) << c.name;
    // Only inputs of up to 11 values are held to the stable order; the next test has 12 values
    // whose ties are reordered by the partition.
    if (c.x.size() <= 11) {
      std::vector<int32_t> stable(c.x.size());
      std::iota(stable.begin(), stable.end(), 0);
      std::stable_sort(stable.begin(), stable.end(), [&](int32_t a, int32_t b) { return c.x[a] < c.x[b]; });
      EXPECT_EQ(idx, stable) << c.name;
    }
  }
}

TEST(RpartSort, PartitionOrderOfEqualValues) {
  // Worked by hand through the steps: pivot 1, one partition pass with the
  // exchanges (0, 11) and (4, 7), e = 4 and f = 6, then insertion on [0, 4]
  // and [6, 11]. Equal values do not keep their input order.
  std::vector<double> x{2, 1, 1, 0, 1, 1, 2, 0, 1, 2, 1, 1};
  std::vector<int32_t> idx(12);
  std::iota(idx.begin(), idx.end(), 0);
  rpart_sort_index(0, 11, x.data(), idx.data());
  EXPECT_EQ(x, (std::vector<double>{0, 0, 1, 1, 1, 1, 1, 1, 1, 2, 2, 2}));
  // Among the ones index 11 comes first, and among the twos index 0 comes last, so a stable sort
  // in its place would fail here.
  EXPECT_EQ(idx, (std::vector<int32_t>{3, 7, 11, 1, 2, 5, 4, 8, 10, 6, 9, 0}));
}

TEST(RpartGray, OrderedPutsAbsentFirstAndKeepsEqualMeansInNumberOrder) {
  gray_alloc(6);
  const int32_t count[] = {2, 0, 3, 1, 0, 4};
  double mean[] = {5.0, 99.0, 1.0, 5.0, 99.0, 0.5};
  gray_init_ordered(6, count, mean);
  std::vector<int32_t> seen;
  for (int32_t j = gray_next(); j < 6; j = gray_next()) seen.push_back(j);
  // Categories 1 and 4 have count 0, so their mean of 99 plays no part. The rest go by mean, 0.5,
  // 1, 5, 5, with 0 before 3 on the tie; the value 6, the category count, ends the loop.
  EXPECT_EQ(seen, (std::vector<int32_t>{5, 2, 0, 3}));
  rpart_hooks_end(true);
}

TEST(RpartGray, UnorderedVisitsEveryGroupingOnce) {
  gray_alloc(5);
  const int32_t count[] = {1, 0, 2, 3, 1};  // category 1 absent, category 4 never moves
  gray_init_unordered(5, count);
  std::vector<int32_t> seen;
  for (int32_t j = gray_next(); j < 5; j = gray_next()) seen.push_back(j);
  // Each value is the category that changes sides. Four present categories with one fixed give 2^3
  // - 1 = 7 groupings: {0}, {0,2}, {2}, {2,3}, {0,2,3}, {0,3}, {3}.
  EXPECT_EQ(seen, (std::vector<int32_t>{0, 2, 0, 3, 0, 2, 0}));
  rpart_hooks_end(true);
}

std::vector<double> improvements(const RpartSplit* list) {
  std::vector<double> out;
  for (; list != nullptr; list = list->next) out.push_back(list->improve);
  return out;
}

TEST(RpartInsertSplit, KeepsTheBestInDecreasingOrder) {
  struct Case {
    const char* name;
    int32_t max;
    std::vector<double> offered;
    std::vector<double> kept;
  };
  const Case cases[] = {
      {"one kept, equal later does not replace", 1, {3, 3, 2}, {3}},
      {"one kept, better replaces", 1, {3, 4}, {4}},
      {"two kept, better becomes first", 2, {3, 2, 5}, {5, 3}},
      {"ties go after the kept ones", 3, {2, 2, 1, 2}, {2, 2, 2}},
      {"full and nothing smaller", 2, {3, 3, 1}, {3, 3}},
  };
  for (const Case& c : cases) {
    // The two counts take different paths when a record is replaced: with 0 it is reused, with 4
    // it is freed and allocated anew.
    for (int32_t ncat : {0, 4}) {
      RpartSplit* list = nullptr;
      for (size_t i = 0; i < c.offered.size(); ++i) {
        // The insertion links a record but leaves its contents to the caller. improve has to be
        // stored before the next offer, which is ranked against it.
        RpartSplit* rec = rpart_insert_split(&list, ncat, c.offered[i], c.max);
        if (rec != nullptr) {
          rec->improve = c.offered[i];
          rec->var_num = static_cast<int32_t>(i);
        }
      }
      EXPECT_EQ(improvements(list), c.kept) << c.name << " ncat " << ncat;
      rpart_free_splits(list);
    }
  }
  EXPECT_EQ(rpart_state().tree.head, nullptr);
}

struct AnovaCall {
  std::vector<double> x, y, w;
  int32_t edge;
  double improve = -1, split = -99;
  int32_t dir[1] = {0};
  void run() {
    std::vector<double*> rows;
    for (double& v : y) rows.push_back(&v);
    const RpartMethod* m = rpart_method(1);
    double est[1], risk;
    // The split takes the node's risk as an input, so eval has to run first, as it does for each
    // son in rpart_grow.
    m->eval(static_cast<int32_t>(y.size()), rows.data(), est, &risk, w.data());
    m->split(static_cast<int32_t>(x.size()), rows.data(), x.data(), 0, edge, &improve, &split, dir, risk,
             w.data());
  }
};

TEST(RpartAnova, OrderedSplitEdges) {
  // Four observations with minimum node size 2: only the cut between positions
  // 1 and 2, although the cut after position 0 would separate better.
  AnovaCall a{{1, 2, 3, 4}, {0, 10, 10, 10}, {1, 1, 1, 1}, 2};
  a.run();
  EXPECT_EQ(a.split, 2.5);
  EXPECT_EQ(a.dir[0], -1);
  EXPECT_GT(a.improve, 0);
  // Equal values are never cut apart.
  AnovaCall ties{{1, 1, 2, 2}, {0, 10, 10, 10}, {1, 1, 1, 1}, 1};
  ties.run();
  EXPECT_EQ(ties.split, 1.5);
  // Not more observations than the minimum: improvement 0 and nothing written.
  AnovaCall few{{1, 2}, {0, 10}, {1, 1}, 2};
  few.run();
  // An improvement of 0 cannot pass the threshold in rpart_best_split, so the unwritten split
  // point is not used there.
  EXPECT_EQ(few.improve, 0);
  EXPECT_EQ(few.split, -99);
}

TEST(RpartAnova, EmptyNodeHasNaNEstimateAndNoRisk) {
  double est[1] = {0};
  double risk = -1;
  // With no rows the null arrays are not read. rpart_grow evaluates a son before it looks at its
  // size, so eval has to accept a count of 0.
  rpart_method(1)->eval(0, nullptr, est, &risk, nullptr);
  EXPECT_TRUE(std::isnan(est[0]));
  EXPECT_EQ(risk, 0);
}

}  // namespace
}  // namespace morvex::r
