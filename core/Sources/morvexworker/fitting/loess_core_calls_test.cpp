/*
 * Checks the layer between the loess drivers and the core: which argument position a non-finite
 * value is reported under, how large the output arrays are, and how predictors are ordered. The
 * core call is first made to fail on one argument at a time and then run on valid data, where the
 * tree parameters and the trace are compared with fixed numbers.
 */
#include "fitting/loess_core_calls.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <functional>
#include <string>
#include <limits>
#include <vector>

#include "core/error_testing.h"
#include "fitting/loess_core_state.h"
#include "fitting/loess_testing.h"

namespace morvex::r {
namespace {

using namespace morvex::r::loess_core::testing;

::testing::AssertionResult arg_error(const std::function<void()>& f, int arg) {
  // Expects status 6 and both language texts with the same position number.
  const std::string n = std::to_string(arg);
  return morvex::testing::raises(f, 6, "loess: NA/NaN/Inf in foreign function call (arg " + n + ").",
                                 "loess：外部函数调用中有 NA/NaN/Inf（参数 " + n + "）。");
}

TEST(LoessCoreCalls, ForeignArgumentsAreTestedByPosition) {
  check_foreign_arg(nullptr, 0, 1);
  // Negative zero, the smallest subnormal and a value near the top of the range are finite and
  // must pass.
  const double fine[3] = {-0.0, 4.9e-324, 1e308};
  check_foreign_arg(fine, 3, 1);
  uint64_t na_bits = 0x7FF00000000007A2ULL;  // R's NA
  double na;
  // Copying the bits keeps the NaN payload, which a numeric conversion would not.
  std::memcpy(&na, &na_bits, sizeof na);
  EXPECT_TRUE(arg_error([&] { check_foreign_arg(&na, 1, 2); }, 2));
  const double inf = -std::numeric_limits<double>::infinity();
  EXPECT_TRUE(arg_error([&] { check_foreign_arg(&inf, 1, 12); }, 12));

  std::vector<double> y(kDist, kDist + 50), x(kSpeed, kSpeed + 50), w(50, 1.0);
  // Two arguments are bad in the first call, the weights and the infinite span_cell. The lower
  // position is tested first, so 3 is reported.
  w[7] = std::nan("");
  // Must exist before the last call below, the only one that reaches the core.
  loess_core::LoessCoreCall call(nullptr);
  EXPECT_TRUE(arg_error([&] {
    invoke_loess_core_fit(y, x, w, std::vector<double>(50, 1.0), 1, 50, 0.75, 2, 1, {2}, 0,
                          std::numeric_limits<double>::infinity(), "interpolate/none", 0);
  }, 3));
  // With the weight repaired, the infinite span_cell is the only bad value left, and position 12
  // is reported.
  w[7] = 1.0;
  EXPECT_TRUE(arg_error([&] {
    invoke_loess_core_fit(y, x, w, w, 1, 50, 0.75, 2, 1, {2}, 0,
                          std::numeric_limits<double>::infinity(), "interpolate/none", 0);
  }, 12));
  const LoessCoreFitOutput out =
      invoke_loess_core_fit(y, x, w, w, 1, 50, 0.75, 2, 1, {2}, 0, 0.15, "interpolate/1.approx", 0);
  EXPECT_EQ(out.kd_params, (std::vector<int32_t>{1, 50, 2, 19, 11, 1049, 849}));
  // Fifty points fall below the floor of 200, so the arrays come back at full capacity, untrimmed:
  // loess() cuts them down to the counts 19 and 11 seen in kd_params.
  EXPECT_EQ(out.kd_cut_dims.size(), 200u);
  EXPECT_EQ(out.kd_vertex_values.size(), 400u);
  EXPECT_LE(std::fabs(out.trL - 5.2387806128773269), 1e-12 * 5.3);
  EXPECT_EQ(loess_kd_capacity(1), 200);
  EXPECT_EQ(loess_kd_capacity(201), 201);
}

TEST(LoessCoreCalls, OrderByParametric) {
  EXPECT_EQ(order_by_parametric({false, false, false}), (std::vector<int32_t>{0, 1, 2}));
  // The indices are zero-based, with the false entries 1 and 3 ahead of the true entries 0 and 2.
  EXPECT_EQ(order_by_parametric({true, false, true, false}), (std::vector<int32_t>{1, 3, 0, 2}));
}

}  // namespace
}  // namespace morvex::r
