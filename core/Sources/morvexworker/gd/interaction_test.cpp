/*
 * Checks the overlay functions against strata worked out by hand, against each other on random
 * input, and on codes or lengths they must refuse. Most cases run the same input through
 * interaction_strata and collated_interaction, which must agree on codes, labels and count. The
 * last test sets the hashed and the direct lookup of collated_interaction against one another,
 * with interaction_strata as a third opinion.
 */
#include "gd/interaction.h"

#include <gtest/gtest.h>

#include <random>
#include <set>

#include "core/error.h"
#include "gd/test_support.h"
#include "gd/collation.h"

namespace morvex::gd {
namespace {

using testing::expect_error;

Stratification make(std::vector<int32_t> codes, std::vector<std::string> labels) {
  Stratification s;
  s.codes = std::move(codes);
  // The count is read before the next statement moves the labels away.
  s.n_strata = static_cast<int32_t>(labels.size());
  s.labels = std::move(labels);
  return s;
}

// The rows form the pairs (1,1), (1,2), (2,1), (1,1), so three groups. "(" sorts before "["
// byte-wise too, so the empty order can share the expected result, and the pair seen last becomes
// stratum 1.
TEST(InteractionStrata, CombinedLabelsInCollationOrder) {
  const Stratification a = make({1, 1, 2, 1}, {"[0,2]", "(2,4]"});
  const Stratification b = make({1, 2, 1, 1}, {"no", "yes"});
  const std::vector<std::string> labels = {"(2,4]_no", "[0,2]_no", "[0,2]_yes"};
  const std::vector<int32_t> codes = {2, 3, 1, 2};
  for (const Stratification& s :
       {interaction_strata(a, b, label_less), interaction_strata(a, b, LabelOrder{}),
        collated_interaction(a, b)}) {
    EXPECT_EQ(s.labels, labels);
    EXPECT_EQ(s.codes, codes);
    EXPECT_EQ(s.n_strata, 3);
  }
}

// Four distinct pairs give three strata, so this fails if strata are numbered by pair instead of
// by label. A missing code on one side still yields a stratum, here "NA_y_z".
TEST(InteractionStrata, MissingCodesAndJoinedLabels) {
  const Stratification a = make({kNaCode, 1, 2, 1}, {"x", "x_y"});
  const Stratification b = make({1, 1, 2, 2}, {"y_z", "z"});
  // (x, y_z) and (x_y, z) both read "x_y_z" and share one stratum.
  for (const Stratification& s : {interaction_strata(a, b, label_less), collated_interaction(a, b)}) {
    EXPECT_EQ(s.labels, (std::vector<std::string>{"NA_y_z", "x_y_z", "x_z"}));
    EXPECT_EQ(s.codes, (std::vector<int32_t>{1, 2, 2, 3}));
  }
}

TEST(InteractionStrata, Errors) {
  const Stratification five = make({1, 1, 1, 1, 1}, {"a"});
  const Stratification three = make({1, 1, 1}, {"a"});
  const Stratification zero = make({0, 1, 1}, {"a"});
  const Stratification high = make({2, 1, 1}, {"a"});
  // Two strata but one label: code 2 passes the check against n_strata and must be caught by the
  // one against the label count.
  const Stratification unlabelled{{1, 2, 1}, 2, {"a"}};
  for (bool collated : {false, true}) {
    auto run = [&](const Stratification& a, const Stratification& b) {
      return collated ? collated_interaction(a, b) : interaction_strata(a, b, label_less);
    };
    expect_error([&] { run(five, three); }, 2, "The two stratifications differ in length.");
    expect_error([&] { run(zero, three); }, 2, "Stratum code without a label.");
    // The bad code sits in the second argument here, so both sides' checks are exercised.
    expect_error([&] { run(three, high); }, 2, "Stratum code without a label.");
    expect_error([&] { run(unlabelled, three); }, 2, "Stratum code without a label.");
  }
  EXPECT_EQ(stratum_label(three, kNaCode), "NA");
  EXPECT_EQ(stratum_label(three, 1), "a");
}

// At most 12 strata a side make a pair space of at most 13 * 13 = 169, below the 1024 that the
// direct table allows at any row count, so the hashed lookup is not reached here.
TEST(InteractionStrata, TwinsAgreeOnRandomInput) {
  std::mt19937 gen(7);
  for (int trial = 0; trial < 40; ++trial) {
    const int32_t na = 1 + static_cast<int32_t>(gen() % 12);
    const int32_t nb = 1 + static_cast<int32_t>(gen() % 12);
    const size_t rows = trial % 2 == 0 ? 5 : 400;
    auto labels = [&](int32_t k, const char* prefix) {
      std::vector<std::string> out;
      // Numbers below 30 may repeat within a side, so different codes can carry the same label and
      // their strata must merge.
      for (int32_t i = 0; i < k; ++i) out.push_back(prefix + std::to_string(gen() % 30));
      return out;
    };
    Stratification a{{}, na, labels(na, "A")};
    Stratification b{{}, nb, labels(nb, "b_")};
    for (size_t r = 0; r < rows; ++r) {
      a.codes.push_back(gen() % 9 == 0 ? kNaCode : 1 + static_cast<int32_t>(gen() % static_cast<uint32_t>(na)));
      b.codes.push_back(gen() % 9 == 0 ? kNaCode : 1 + static_cast<int32_t>(gen() % static_cast<uint32_t>(nb)));
    }
    const Stratification s1 = interaction_strata(a, b, label_less);
    const Stratification s2 = collated_interaction(a, b);
    EXPECT_EQ(s1.codes, s2.codes);
    EXPECT_EQ(s1.labels, s2.labels);
    // Every stratum holds a row and every code is in range.
    std::set<int32_t> used(s1.codes.begin(), s1.codes.end());
    // As many distinct codes as strata, with 1 the lowest and n_strata the highest, leave no gap
    // in the numbering. A row missing on both sides counts too, as "NA_NA".
    EXPECT_EQ(static_cast<int32_t>(used.size()), s1.n_strata);
    EXPECT_EQ(*used.begin(), 1);
    EXPECT_EQ(*used.rbegin(), s1.n_strata);
    EXPECT_TRUE(std::is_sorted(s1.labels.begin(), s1.labels.end(), label_less));
  }
}

TEST(InteractionStrata, HashedPairsAgreeWithTheDirectTable) {
  // 40 to 60 strata a side over 100 rows: the pair space (at least 41 x 41) is
  // larger than the direct table is made for (4 per row + 1024), so the pairs are
  // hashed. The same rows repeated 20 times fit the direct table and must give
  // the same strata, their codes repeated.
  std::mt19937 gen(11);
  for (int trial = 0; trial < 6; ++trial) {
    const int32_t na = 40 + static_cast<int32_t>(gen() % 21);
    const int32_t nb = 40 + static_cast<int32_t>(gen() % 21);
    auto labels = [&](int32_t k, const char* prefix) {
      std::vector<std::string> out;
      // 7 and 97 share no factor and i stays below 97, so the labels of a side are distinct, while
      // their order differs from that of the codes: i = 13 gives 91 and i = 14 gives 1.
      for (int32_t i = 0; i < k; ++i) out.push_back(prefix + std::to_string(i * 7 % 97));
      return out;
    };
    Stratification a{{}, na, labels(na, "x")};
    Stratification b{{}, nb, labels(nb, "y")};
    for (size_t r = 0; r < 100; ++r) {
      a.codes.push_back(gen() % 13 == 0 ? kNaCode : 1 + static_cast<int32_t>(gen() % static_cast<uint32_t>(na)));
      b.codes.push_back(gen() % 13 == 0 ? kNaCode : 1 + static_cast<int32_t>(gen() % static_cast<uint32_t>(nb)));
    }
    // The smallest space, 41 * 41 = 1681, already exceeds 1424; this guards the premise that the
    // first call hashes, should the limit in collated_interaction change.
    ASSERT_GT(static_cast<int64_t>(na + 1) * (nb + 1), 4 * 100 + 1024);
    Stratification ra{{}, na, a.labels}, rb{{}, nb, b.labels};
    for (int k = 0; k < 20; ++k) {
      ra.codes.insert(ra.codes.end(), a.codes.begin(), a.codes.end());
      rb.codes.insert(rb.codes.end(), b.codes.begin(), b.codes.end());
    }
    // The largest space, 61 * 61 = 3721, stays under the 9024 slots that 2000 rows allow.
    ASSERT_LE(static_cast<int64_t>(na + 1) * (nb + 1), 4 * 2000 + 1024);
    const Stratification hashed = collated_interaction(a, b);
    const Stratification direct = collated_interaction(ra, rb);
    EXPECT_EQ(hashed.labels, direct.labels);
    EXPECT_EQ(hashed.n_strata, direct.n_strata);
    ASSERT_EQ(direct.codes.size(), 2000u);
    // Row r of the repeated input is row r % 100 of the original, and repeating rows adds no new
    // pair, so the codes must recur with period 100.
    for (size_t r = 0; r < direct.codes.size(); ++r) ASSERT_EQ(direct.codes[r], hashed.codes[r % 100]) << r;
    // This function uses neither lookup, so it would expose an error that both share.
    const Stratification twin = interaction_strata(a, b, label_less);
    EXPECT_EQ(twin.codes, hashed.codes);
    EXPECT_EQ(twin.labels, hashed.labels);
  }
}

}  // namespace
}  // namespace morvex::gd
