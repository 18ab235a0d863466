// Every error text of the statistics in both languages, with its code, raised by
// the smallest call that reaches it.
#include <functional>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "core/error.h"
#include "stats/cut.h"
#include "stats/interval.h"
#include "stats/least_squares.h"
#include "stats/order.h"
#include "stats/quantile.h"
#include "stats/rmath.h"
#include "stats/rng.h"
#include "stats/sample.h"
#include "stats/seq.h"
#include "stats/summary.h"
#include "stats/test_values.h"

namespace morvex::r {
namespace {

using namespace morvex::r::testing;
using D = std::vector<double>;
using Cols = std::vector<std::span<const double>>;

// One row of the table: a deferred call and the error it has to raise. The rows fill the members
// by position, and en and zh have the same type, so swapping those two would still compile and
// break every comparison.
struct ErrorCase {
  // Labels failure messages and takes no part in the comparison. String literals live for the
  // whole program, so a bare pointer is enough.
  const char* what;
  // Stored instead of run at once, because the error must surface inside the test's try block. Any
  // result of the called function is dropped. std::function needs a copyable closure, so rows hold
  // captured state by value.
  std::function<void()> call;
  int32_t code;
  // Compared as a whole string, so final punctuation counts: the lsfit text on the matrix size
  // ends with a full stop, the one on argument lengths does not.
  std::string en;
  std::string zh;
};

// Shared inputs at namespace scope, which the lambdas can use without capturing them. kAB beside
// kABC gives the lengths 2 and 3 that cannot match, and kABC passed as a 2 by 2 matrix has 3
// values where 4 are needed.
const D kAB = {1, 2};
const D kABC = {1, 2, 3};
// The NA comes last, so a check that looked only at the first value would miss it. As the response
// of a two-row lsfit it removes one row, which leaves 1 case for 2 variables.
const D kWithNa = {1, NA};

// Rows do not depend on each other: the shared fixtures are const, and whatever a call may change
// is that row's own copy. Rows can therefore be added, removed or reordered freely.
std::vector<ErrorCase> error_cases() {
  RngState seeded;
  set_seed(seeded, 1);
  // A valid exported state in which only the first integer is changed, so the kind is the one
  // thing left for import_seed to reject.
  std::vector<int32_t> kind_10402 = export_seed(seeded);
  kind_10402[0] = 10402;
  // The right length with 10403 in front gets this state past the length and kind error that the
  // two rows before it expect, so the test for an all-zero state is the one reached.
  std::vector<int32_t> all_zero(626, 0);
  all_zero[0] = 10403;
  // Each row copies s and with it a generator state of its own, so a call in one row cannot shift
  // the numbers of another. The explicit reference return type hands out the captured state
  // itself; a deduced type would return a temporary copy. The lambda and the rows using it are
  // mutable because they give non-const access to what they captured.
  auto s = [seeded]() mutable -> RngState& { return seeded; };
  const int32_t C = MORVEX_E_COMPUTATION, P = MORVEX_E_INVALID_PARAMS, I = MORVEX_E_INVALID_INPUT;
  // Where a call breaks two rules, its row also pins which check comes first: seq_int(Inf, 1, -1)
  // must name length.out, not from, and sample with n = -1 and size -1 must name the size. With n
  // = 1e300 and size -1 the population is named instead. Other rows depend on their arithmetic: 2
  // columns plus the intercept make 3 variables for 2 rows, and 2000000000 is more than half of
  // 3e9, which is 1.5e9. Changing such numbers can move a row to a different error.
  return {
      {"cov, no x columns", [] { cov_cor(Cols{}, std::nullopt, CovUse::everything, false); }, I,
       "cov/cor: 'x' has no columns.", "cov/cor：x 没有列。"},
      {"cov, x lengths", [] { cov_cor(Cols{kAB, kABC}, std::nullopt, CovUse::everything, false); }, I,
       "cov/cor: incompatible dimensions.", "cov/cor：维数不匹配。"},
      {"cov, y lengths", [] { cov(kAB, kABC, CovUse::everything); }, I,
       "cov/cor: incompatible dimensions.", "cov/cor：维数不匹配。"},
      {"cov, no y columns", [] { cov_matrix(Cols{kAB}, Cols{}, CovUse::everything); }, I,
       "cov/cor: 'y' has no columns.", "cov/cor：y 没有列。"},
      {"cov, empty all.obs", [] { cov(D{}, D{}, CovUse::all_obs); }, I, "cov/cor: 'x' is empty.", "cov/cor：x 为空。"},
      {"cov, empty pairwise", [] { cor(D{}, D{}, CovUse::pairwise_complete_obs); }, I,
       "cov/cor: 'x' is empty.", "cov/cor：x 为空。"},
      {"cov, empty complete.obs", [] { cov(D{}, D{}, CovUse::complete_obs); }, I,
       "cov/cor: no complete element pairs.", "cov/cor：没有完整的观测对。"},
      {"cov, no complete row", [] { cor(D{1, NA}, D{NA, 2}, CovUse::complete_obs); }, I,
       "cov/cor: no complete element pairs.", "cov/cor：没有完整的观测对。"},
      {"cov, all.obs missing", [] { cor(kWithNa, kAB, CovUse::all_obs); }, I,
       "Missing observations in cov/cor.", "cov/cor 中有缺失值。"},
      {"Cdqrls, sizes", [] { Cdqrls(kABC, 2, 2, kAB, 1e-7); }, I,
       "least squares: the matrix and the response do not match.", "最小二乘：矩阵与响应变量的大小不匹配。"},
      {"Cdqrls, x", [] { Cdqrls(D{1, Inf}, 2, 1, kAB, 1e-7); }, I, "NA/NaN/Inf in 'x'", "'x' 中有 NA/NaN/Inf"},
      {"Cdqrls, y", [] { Cdqrls(kAB, 2, 1, kWithNa, 1e-7); }, I, "NA/NaN/Inf in 'y'", "'y' 中有 NA/NaN/Inf"},
      {"lm.fit, no rows", [] { lm_fit(D{}, 0, 1, D{}, 1e-7); }, I, "0 (non-NA) cases", "没有（非 NA 的）观测"},
      {"lm.fit, y length", [] { lm_fit(kAB, 2, 1, kABC, 1e-7); }, I, "incompatible dimensions", "维数不相容"},
      {"lsfit, x size", [] { lsfit(kABC, 2, 1, kAB, {}, true, 1e-7); }, I,
       "lsfit: the matrix has the wrong size.", "lsfit：矩阵大小不对。"},
      {"lsfit, lengths", [] { lsfit(kAB, 2, 1, kAB, kABC, true, 1e-7); }, I,
       "lsfit: not all arguments have the same length", "lsfit：参数的长度不一致"},
      {"lsfit, too few rows", [] { lsfit(D{1, 2, 3, 4}, 2, 2, kAB, {}, true, 1e-7); }, I,
       "only 2 cases, but 3 variables", "只有 2 个观测，却有 3 个变量"},
      {"lsfit, one row", [] { lsfit(kAB, 2, 1, kWithNa, {}, true, 1e-7); }, I,
       "only 1 case, but 2 variables", "只有 1 个观测，却有 2 个变量"},
      {"lsfit, negative weight", [] { lsfit(kABC, 3, 1, kABC, D{1, -1, 1}, true, 1e-7); }, I,
       "negative weights not allowed", "不允许负权重"},
      {"quantile, missing", [] { quantile(kWithNa, D{0.5}, false); }, I,
       "quantile(): missing values and NaN's not allowed if 'na.rm' is FALSE.",
       "quantile()：na.rm 为 FALSE 时不允许缺失值或 NaN。"},
      {"quantile, probs", [] { quantile(kAB, D{2}, false); }, P, "quantile(): 'probs' outside [0,1].",
       "quantile()：probs 超出 [0,1]。"},
      {"seq, from", [] { seq(Inf, 1, 3); }, P, "seq(): 'from' must be a finite number.", "seq()：from 必须是有限数。"},
      {"seq, to", [] { seq(0, NaN, 3); }, P, "seq(): 'to' must be a finite number.", "seq()：to 必须是有限数。"},
      {"seq, length.out", [] { seq(0, 1, -1); }, P, "seq(): 'length.out' must be a non-negative number.",
       "seq()：length.out 必须是非负数。"},
      {"seq.int, count", [] { seq_int(Inf, 1, -1); }, P, "seq(): 'length.out' must be a non-negative number.",
       "seq()：length.out 必须是非负数。"},
      {"seq.int, from", [] { seq_int(Inf, 1, 3); }, P, "seq(): 'from' must be a finite number.", "seq()：from 必须是有限数。"},
      {"cut, intervals", [] { cut_breaks(kABC, 1.5); }, P, "cut(): invalid number of intervals.", "cut()：区间个数无效。"},
      {"cut, infinite intervals", [] { cut_breaks(kABC, Inf); }, P, "cut(): invalid number of intervals.",
       "cut()：区间个数无效。"},
      {"cut, 1e300 intervals", [] { cut_breaks(kABC, 1e300); }, P, "cut(): invalid number of intervals.",
       "cut()：区间个数无效。"},
      {"cut, 2^31 - 1 intervals", [] { cut_breaks(kABC, 2147483647.0); }, P, "cut(): invalid number of intervals.",
       "cut()：区间个数无效。"},
      {"cut, no values", [] { cut(D{NA, NaN}, D{2}); }, I, "cut(): no non-missing values to compute breaks from.",
       "cut()：没有非缺失值，无法计算断点。"},
      {"cut, infinite range", [] { cut_breaks(D{1, Inf}, 2.0); }, P, "seq(): 'to' must be a finite number.",
       "seq()：to 必须是有限数。"},
      {"cut, equal breaks", [] { cut(kABC, D{1, 2, 2}); }, P, "cut(): 'breaks' are not unique.",
       "cut()：断点（breaks）有重复。"},
      {"bincode, unsorted", [] { bincode(kAB, D{2, 1}, true, true); }, P, "'breaks' is not sorted.",
       "断点（breaks）未排序。"},
      {"findInterval, unsorted", [] { find_interval(kAB, D{2, 1}); }, P,
       "findInterval(): 'vec' must be sorted non-decreasingly and not contain NAs.",
       "findInterval()：vec 必须非降序排列且不含缺失值。"},
      {"findInterval, NA", [] { find_interval(kAB, D{NA}); }, P,
       "findInterval(): 'vec' must be sorted non-decreasingly and not contain NAs.",
       "findInterval()：vec 必须非降序排列且不含缺失值。"},
      {"order, lengths", [] { order_multi(Cols{kAB, kABC}); }, I, "order(): argument lengths differ.",
       "order()：参数长度不同。"},
      {"sort, partial", [] {
         // A local vector, since kAB is const and shared with other rows. Two values have no place
         // 3, whether places are counted from 0 or from 1.
         D x = {1, 2};
         sort_partial(x, {3});
       }, P, "sort(): 'partial' index outside bounds.", "sort()：partial 下标越界。"},
      {"runif, n", [s]() mutable { runif(s(), -1, 0, 1); }, P, "runif(): invalid n.", "runif()：n 无效。"},
      {"rnorm, n", [s]() mutable { rnorm(s(), -1, 0, 1); }, P, "rnorm(): invalid n.", "rnorm()：n 无效。"},
      {".Random.seed, kind", [kind_10402] { import_seed(kind_10402); }, P,
       "Random seed state must be R's .Random.seed for Mersenne-Twister / Inversion / Rejection (626 integers "
       "starting with 10403).",
       "随机数状态必须是 R 的 .Random.seed（Mersenne-Twister / Inversion / Rejection，626 个整数，以 10403 开头）。"},
      {".Random.seed, length", [] { import_seed(std::vector<int32_t>(625, 10403)); }, P,
       "Random seed state must be R's .Random.seed for Mersenne-Twister / Inversion / Rejection (626 integers "
       "starting with 10403).",
       "随机数状态必须是 R 的 .Random.seed（Mersenne-Twister / Inversion / Rejection，626 个整数，以 10403 开头）。"},
      {".Random.seed, zero", [all_zero] { import_seed(all_zero); }, P, "Random seed state is all zero.",
       "随机数状态全为零。"},
      {"sample, huge n taken as the size", [s]() mutable { sample(s(), 1e300, -1, false); }, P,
       "sample(): invalid first argument (population size).", "sample()：第一个参数（总体大小）无效。"},
      {"sample, n", [s]() mutable { sample(s(), -1, 3, false); }, P,
       "sample(): invalid first argument (population size).", "sample()：第一个参数（总体大小）无效。"},
      {"sample, size", [s]() mutable { sample(s(), -1, -1, false); }, P, "sample(): invalid 'size' argument.",
       "sample()：size 参数无效。"},
      {"sample, too large", [s]() mutable { sample(s(), 5, 6, false); }, P,
       "sample(): cannot take a sample larger than the population when 'replace = FALSE'.",
       "sample()：不放回抽样时样本量不能大于总体大小。"},
      {"sample, beyond 2^31", [s]() mutable { sample(s(), 3e9, 2000000000, false); }, P,
       "sample() without replacement from more than 2^31 - 1 items is only supported for size <= n/2.",
       "从超过 2^31 - 1 个元素中不放回抽样时，仅支持样本量不超过总体的一半。"},
      {"sample, wrong length", [s]() mutable { sample_prob(s(), 4, 2, true, kABC); }, P,
       "sample(): incorrect number of probabilities.", "sample()：概率向量的长度不正确。"},
      {"sample, not finite", [s]() mutable { sample_prob(s(), 2, 2, true, kWithNa); }, P,
       "sample(): NA in probability vector.", "sample()：概率向量中有缺失值。"},
      {"sample, negative", [s]() mutable { sample_prob(s(), 2, 2, true, D{1, -1}); }, P,
       "sample(): negative probability.", "sample()：概率为负。"},
      {"sample, too few", [s]() mutable { sample_prob(s(), 2, 2, false, D{1, 0}); }, P,
       "sample(): too few positive probabilities.", "sample()：正概率的个数太少。"},
      {"R math library", [] { math_error("value out of range in '%s'", "lgamma"); }, C,
       "R math library: value out of range in 'lgamma'", "R 数学库错误：value out of range in 'lgamma'"},
      {"R math library, memory", [] { math_calloc(SIZE_MAX, 2); }, C, "R math library: cannot allocate memory",
       "R 数学库错误：cannot allocate memory"},
      {"mat_vec, sizes", [] { mat_vec(kABC, 2, 2, kAB); }, P, "mat_vec: the matrix and the coefficients do not match.",
       "mat_vec：矩阵与系数的大小不匹配。"},
  };
}

// Failures here are non-fatal, so one wrong text does not hide the rows after it. An exception of
// a type other than Error is not caught in the loop and ends the test at that row.
TEST(StatsErrorsTest, TextsInBothLanguages) {
  // The loop keeps the returned table alive until it ends, so the references into it stay valid.
  for (const ErrorCase& c : error_cases()) {
    try {
      // Callable through a const reference even for the mutable closures, because the call
      // operator of std::function is const.
      c.call();
      // Reached only when the call returns normally. Without it, a check that stopped raising its
      // error would pass unnoticed.
      ADD_FAILURE() << c.what << ": no error";
    } catch (const Error& e) {
      EXPECT_EQ(e.code(), c.code) << c.what;
      EXPECT_EQ(e.en(), c.en) << c.what;
      EXPECT_EQ(e.zh(), c.zh) << c.what;
    }
  }
}

}  // namespace
}  // namespace morvex::r
