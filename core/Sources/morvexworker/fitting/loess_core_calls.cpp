/*
 * Carries data between the loess drivers and the compiled core. invoke_loess_core_fit tests the
 * floating-point inputs, copies them into buffers of its own, sizes the outputs by
 * loess_kd_capacity and returns them in one struct. check_foreign_arg also serves drivers that
 * call other core routines directly, and order_by_parametric gives the column order they must
 * apply before the call.
 */
#include "fitting/loess_core_calls.h"

#include <cmath>
#include <cstring>

#include "core/error.h"
#include "fitting/loess_core_entry.h"

namespace morvex::r {

int32_t loess_kd_capacity(int32_t n) { return n > 200 ? n : 200; }

// NaN, R's NA and both infinities are refused alike. With count 0 the pointer is not read, so it
// may be null.
void check_foreign_arg(const double* values, size_t count, int32_t arg) {
  for (size_t i = 0; i < count; ++i) {
    if (std::isfinite(values[i])) continue;
    const std::string number = std::to_string(arg);
    throw_error(MORVEX_E_COMPUTATION,
                "loess: NA/NaN/Inf in foreign function call (arg " + number + ").",
                "loess：外部函数调用中有 NA/NaN/Inf（参数 " + number + "）。");
  }
}

LoessCoreFitOutput invoke_loess_core_fit(const std::vector<double>& y,
                                         const std::vector<double>& x,
                                         const std::vector<double>& weights,
                                         const std::vector<double>& robustness, int32_t d,
                                         int32_t n, double span, int32_t degree,
                                         int32_t nonparametric,
                                         const std::vector<int32_t>& square_codes,
                                         int32_t dropped_squares, double span_cell,
                                         const std::string& surface_mode, int32_t setLf) {
  // The numbers are one-based positions in the loess_core_fit call below: span is 7th and
  // span_cell 12th, after the integers and the square codes. Reordering that call means
  // renumbering these tests.
  check_foreign_arg(y.data(), y.size(), 1);
  check_foreign_arg(x.data(), x.size(), 2);
  check_foreign_arg(weights.data(), weights.size(), 3);
  check_foreign_arg(robustness.data(), robustness.size(), 4);
  check_foreign_arg(&span, 1, 7);
  check_foreign_arg(&span_cell, 1, 12);
  // Callers reuse their vectors across passes and may pass one vector as both weights and
  // robustness, so each argument gets a buffer of its own.
  std::vector<double> y_copy = y, x_copy = x, w_copy = weights, r_copy = robustness;
  std::vector<int32_t> codes = square_codes;
  std::vector<char> mode(surface_mode.begin(), surface_mode.end());
  // The core receives the mode as a bare pointer without a length, so the terminator marks its
  // end.
  mode.push_back('\0');
  // A negative size becomes 0 instead of wrapping to a huge unsigned count.
  const auto un = static_cast<size_t>(n > 0 ? n : 0);
  const auto ud = static_cast<size_t>(d > 0 ? d : 0);
  const auto cap = static_cast<size_t>(loess_kd_capacity(n));
  LoessCoreFitOutput out;
  out.surface.assign(un, 0.0);
  out.kd_params.assign(loess_core::kKdParams, 0);
  out.kd_cut_dims.assign(cap, 0);
  out.kd_cut_values.assign(cap, 0.0);
  out.kd_box.assign(2 * ud, 0.0);
  // One value and d slopes per vertex: n = 50 and d = 1 give 2 * 200 = 400 entries.
  out.kd_vertex_values.assign((ud + 1) * cap, 0.0);
  out.diagonal.assign(un, 0.0);
  loess_core::loess_core_fit(y_copy.data(), x_copy.data(), w_copy.data(), r_copy.data(), d, n,
                             span, degree, nonparametric, codes.data(), dropped_squares,
                             span_cell, mode.data(), out.surface.data(), out.kd_params.data(),
                             out.kd_cut_dims.data(), out.kd_cut_values.data(), out.kd_box.data(),
                             out.kd_vertex_values.data(), out.diagonal.data(), out.trL,
                             out.delta1, out.delta2, setLf);
  return out;
}

std::vector<int32_t> order_by_parametric(const std::vector<bool>& parametric) {
  std::vector<int32_t> order;
  order.reserve(parametric.size());
  // Two scans keep the original order inside each group: {true, false, true} yields 1 in the first
  // scan, then 0 and 2 in the second.
  for (int pass = 0; pass < 2; ++pass) {
    for (size_t i = 0; i < parametric.size(); ++i) {
      if (parametric[i] == (pass == 1)) order.push_back(static_cast<int32_t>(i));
    }
  }
  return order;
}

}  // namespace morvex::r
