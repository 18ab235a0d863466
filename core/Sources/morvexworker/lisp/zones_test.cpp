/*
 * Checks the zones and their q against reference values from R, and the rules around them with
 * substitute fit functions. fixed_where returns chosen leaves, which isolates the recoding from
 * the tree itself, and failing throws, which shows whether an error crosses rpart_zones and
 * local_q_all unchanged. The remaining tests run the real fit on windows that cannot split,
 * without a random stream and under a cancelled context.
 */
#include "lisp/zones.h"

#include <gtest/gtest.h>

#include <map>
#include <string>
#include <vector>

#include "core/error.h"
#include "core/error_testing.h"
#include "lisp/test_data.h"
#include "lisp/window_stats_fixture.h"

namespace morvex::methods::lisp {
namespace {

using D = std::vector<double>;
using I = std::vector<int32_t>;
namespace fx = window_stats_fixture;

const std::vector<std::span<const double>> kMeuseX = {fx::kDist, fx::kElev, fx::kOm};
const std::vector<std::string> kNames = {"dist", "elev", "om"};

// Two labellings of the same rows form the same partition when each label of one
// meets exactly one label of the other, both ways.
bool same_partition(const I& a, const I& b) {
  // Both directions are needed. With a = {1, 1, 2} and b = {5, 5, 5} the map ab finds no conflict,
  // but ba holds 5 -> 1 from the first row and rejects the 2 in the third.
  if (a.size() != b.size()) return false;
  std::map<int32_t, int32_t> ab, ba;
  for (size_t i = 0; i < a.size(); ++i) {
    if (ab.emplace(a[i], b[i]).first->second != b[i]) return false;
    if (ba.emplace(b[i], a[i]).first->second != a[i]) return false;
  }
  return true;
}

// Only where is filled and the data is ignored, so the caller must give one leaf for each row of
// its response.
RpartFitFunction fixed_where(I where) {
  return [where](const r::RpartData&, const r::RpartControl&, const r::RandomStream&, Context*) {
    r::RpartFit fit;
    fit.where = where;
    return fit;
  };
}

// The return type is spelled out because the body has no return statement: it would be deduced as
// void, which does not convert to RpartFitFunction.
RpartFitFunction failing(int32_t code) {
  return [code](const r::RpartData&, const r::RpartControl&, const r::RandomStream&,
                Context*) -> r::RpartFit {
    throw_error(code, "rpart: broken " + std::to_string(code) + ".", "rpart：损坏。");
  };
}

TEST(LispZones, MeuseTreeAgainstR) {
  I zones;
  int32_t count = 0;
  ASSERT_TRUE(rpart_zones(fx::kZinc, kMeuseX, kNames, 0, 1, zones, count, nullptr));
  EXPECT_TRUE(same_partition(zones, fx::kWhere));
  // Codes start at 1 and have no gaps, so the largest one must equal count.
  EXPECT_EQ(count, *std::max_element(zones.begin(), zones.end()));

  // Ten cross-validations after set.seed(1) leave the leaves as they are.
  I cross_validated;
  int32_t cv_count = 0;
  ASSERT_TRUE(rpart_zones(fx::kZinc, kMeuseX, kNames, 10, 1, cross_validated, cv_count, nullptr));
  // Compared code by code, not just as a partition: the same leaves must also receive the same
  // numbers.
  EXPECT_EQ(cross_validated, zones);
  EXPECT_EQ(cv_count, count);

  const std::vector<std::vector<double>> xs = {fx::kDist, fx::kElev, fx::kOm};
  const gd::FactorQ all = local_q_all(fx::kZinc, xs, kNames, 0, nullptr);
  EXPECT_NEAR(all.q, fx::kAllQ, 1e-12 * fx::kAllQ);
  // Within two ulps of 1: p is 1 minus a lower tail that rounds near 1.
  EXPECT_NEAR(all.p, fx::kAllP, 2.3e-16);
}

TEST(LispZones, LeafNumbersInLabelOrder) {
  const D y(5, 1.0);
  I zones;
  int32_t count = 0;
  // As text, 10 and 11 sort before 2 and 3, so the leaves 10, 11, 2, 3 take the codes 1, 2, 3, 4
  // and the rows 2, 3, 10, 11, 2 become 3, 4, 1, 2, 3.
  ASSERT_TRUE(rpart_zones(y, {y}, {"x"}, 0, 1, zones, count, nullptr,
                          fixed_where({2, 3, 10, 11, 2})));
  EXPECT_EQ(zones, (I{3, 4, 1, 2, 3}));
  EXPECT_EQ(count, 4);
}

TEST(LispZones, SmallWindowsAndFlatResponsesGiveOneLeaf) {
  std::vector<std::vector<double>> xs(3);
  D y;
  // 19 rows are one fewer than the default minsplit of 20, so the root is never split although the
  // response varies.
  for (size_t i = 0; i < 19; ++i) {
    const auto row = static_cast<size_t>(fx::kWindows[0][i]);
    y.push_back(fx::kZinc[row]);
    for (size_t j = 0; j < 3; ++j) xs[j].push_back(kMeuseX[j][row]);
  }
  // No split draws no zones: omega0 is undefined, not a q of 0 with p = 1.
  const gd::FactorQ small = local_q_all(y, xs, kNames, 0, nullptr);
  EXPECT_TRUE(r::is_na(small.q));
  EXPECT_TRUE(r::is_na(small.p));

  const D flat(fx::kZinc.size(), 500.0);
  // Preset to 7 so that a write to either output before the false return would show.
  I zones = {7};
  int32_t count = 7;
  EXPECT_FALSE(rpart_zones(flat, kMeuseX, kNames, 10, 1, zones, count, nullptr));
  EXPECT_EQ(zones, I{7});
  EXPECT_EQ(count, 7);

  // Here the single leaf is imposed by the substitute fit, so the NA result does not depend on
  // when the real tree stops splitting.
  const gd::FactorQ single = local_q_all(y, xs, kNames, 0, nullptr, fixed_where(I(19, 1)));
  EXPECT_TRUE(r::is_na(single.q));
  EXPECT_TRUE(r::is_na(single.p));
}

TEST(LispZones, FailedTreesReachTheCaller) {
  const std::vector<std::vector<double>> xs = {fx::kDist};
  for (int32_t code : {6, 7}) {
    SCOPED_TRACE(code);
    const std::string en = "rpart: broken " + std::to_string(code) + ".";
    I zones;
    int32_t count = 0;
    EXPECT_TRUE(testing::raises(
        [&] { rpart_zones(fx::kZinc, kMeuseX, kNames, 0, 1, zones, count, nullptr, failing(code)); },
        code, en, "rpart：损坏。"));
    // The same error through the outer function, now with cross-validations, so that the stream is
    // drawn before the fit throws.
    EXPECT_TRUE(testing::raises(
        [&] { local_q_all(fx::kZinc, xs, {"dist"}, 10, nullptr, failing(code)); }, code, en,
        "rpart：损坏。"));
  }
  // A cross-validation group draw that the driver refuses is its own error too.
  const RpartFitFunction no_stream = [](const r::RpartData& d, const r::RpartControl& c,
                                        const r::RandomStream&, Context* ctx) {
    // Drops the stream that rpart_zones prepared while the control still asks for ten
    // cross-validations, which makes the driver raise its own error.
    return r::rpart(d, c, r::RandomStream{}, ctx);
  };
  EXPECT_TRUE(testing::raises(
      [&] { local_q_all(fx::kZinc, xs, {"dist"}, 10, nullptr, no_stream); }, 7,
      "rpart: cross-validation needs the R random stream (sample.int).",
      "rpart：交叉验证需要 R 随机数流（sample.int）。"));
}

// Cancellation has to come out as its own exception type; an NA result would pass an aborted fit
// off as a window without zones.
TEST(LispZones, CancellationPasses) {
  auto ctx = test_data::cancelled_context(1);
  const std::vector<std::vector<double>> xs = {fx::kDist, fx::kElev, fx::kOm};
  // The tree core looks for cancellation between its cross-validations.
  EXPECT_THROW(local_q_all(fx::kZinc, xs, kNames, 10, ctx.get()), Cancelled);
}

}  // namespace
}  // namespace morvex::methods::lisp
