/*
 * Fits a loess surface by repeatedly calling the compiled core and gathers its results into one
 * LoessFit. loess() first validates its arguments, then scales and reorders the predictors and
 * builds the mode string that tells the core which surface and statistics to compute. Each pass
 * feeds its residuals into the robustness weights of the next one, while the trace and delta
 * statistics are taken from the first pass. After the last pass it trims the exported tree,
 * derives the residual scale and collects the messages that the core recorded.
 */
#include "fitting/loess.h"

#include <algorithm>
#include <cmath>

#include "core/context.h"
#include "core/error.h"
#include "fitting/loess_core_calls.h"
#include "fitting/loess_core_entry.h"
#include "fitting/loess_core_state.h"

namespace morvex::r {
namespace {

[[noreturn]] void fail(int32_t code, const char* en, const char* zh) { throw_error(code, en, zh); }

// R's trimmed standard deviation of one predictor, as loess normalises it.
double trimmed_sd(const double* column, int32_t n) {
  // Rounding up trims at least one value from each end: n = 25 gives trim 3 and leaves 19 values,
  // while n = 2 gives trim 1 and leaves none.
  const int32_t trim = static_cast<int32_t>(std::ceil(0.1 * n));
  const int64_t count = static_cast<int64_t>(n) - 2 * static_cast<int64_t>(trim);
  // One point leaves a slice of negative length: it counts as empty.
  if (count <= 0) return -0.0;
  // Sorting a copy keeps the caller's column in row order, which must go on matching y and the
  // weights.
  std::vector<double> v(column, column + n);
  std::sort(v.begin(), v.end());
  const double* slice = v.data() + trim;
  double sum = 0.0;
  for (int64_t i = 0; i < count; ++i) sum += slice[i];
  const auto dc = static_cast<double>(count);
  double m = sum / dc;
  // The second pass adds the mean of the deviations, which removes most of the rounding error of
  // the first sum. It is skipped when the sum has overflowed, because the deviations would not be
  // finite either.
  if (std::isfinite(m)) {
    double t = 0.0;
    for (int64_t i = 0; i < count; ++i) t += slice[i] - m;
    m += t / dc;
  }
  double ss = 0.0;
  for (int64_t i = 0; i < count; ++i) {
    const double dev = slice[i] - m;
    ss += dev * dev;
  }
  return std::sqrt(ss / (dc - 1.0));
}

}  // namespace

// Bad arguments throw before the core runs, apart from non-finite weights, span or cell, which
// invoke_loess_core_fit reports by position. The context may be null, in which case the
// cancellation checks here are skipped.
LoessFit loess(std::span<const double> x, int32_t d, std::span<const double> y,
               std::span<const double> weights, const LoessOptions& options, Context* context) {
  // Declared ahead of the core calls and kept until the end, because take_messages() reads from it
  // what they recorded.
  loess_core::LoessCoreCall call(context);
  if (d < 1 || d > 4) {
    fail(MORVEX_E_INVALID_PARAMS, "loess: only 1-4 predictors are allowed.",
         "loess：只允许 1–4 个自变量。");
  }
  const auto n = static_cast<int32_t>(y.size());
  // n was narrowed before this test, so a y too long for int32_t has to be refused here, before n
  // sizes or indexes anything.
  if (n == 0 || x.size() != static_cast<size_t>(n) * static_cast<size_t>(d) ||
      y.size() > static_cast<size_t>(INT32_MAX)) {
    fail(MORVEX_E_INVALID_PARAMS, "loess: invalid 'x' or 'y'.", "loess：x 或 y 无效。");
  }
  if (!weights.empty() && weights.size() != y.size()) {
    fail(MORVEX_E_INVALID_PARAMS, "loess: weights differ in length from y.",
         "loess：权重与 y 的长度不一致。");
  }
  for (double v : x) {
    if (!std::isfinite(v)) {
      fail(MORVEX_E_INVALID_INPUT, "loess: x contains missing or infinite values.",
           "loess：x 含有缺失值或无穷值。");
    }
  }
  for (double v : y) {
    if (!std::isfinite(v)) {
      fail(MORVEX_E_INVALID_INPUT, "loess: y contains missing or infinite values.",
           "loess：y 含有缺失值或无穷值。");
    }
  }
  // The unsigned cast lets one comparison cover both ends: -1 becomes 4294967295 and fails like 3
  // does.
  if (static_cast<uint32_t>(options.degree) > 2u) {
    fail(MORVEX_E_INVALID_PARAMS, "loess: 'degree' must be 0, 1 or 2.",
         "loess：degree 必须为 0、1 或 2。");
  }
  LoessFit fit;
  fit.n = n;
  fit.d = d;
  fit.options = options;
  fit.x.assign(x.begin(), x.end());
  fit.y.assign(y.begin(), y.end());
  if (weights.empty()) {
    fit.weights.assign(n, 1.0);
  } else {
    fit.weights.assign(weights.begin(), weights.end());
  }
  // An empty list stands for false for each predictor. The expanded lists are stored in
  // fit.options, so later readers find d entries there.
  std::vector<bool> parametric = options.parametric;
  if (parametric.empty()) parametric.assign(d, false);
  std::vector<bool> drop_square = options.drop_square;
  if (drop_square.empty()) drop_square.assign(d, false);
  if (parametric.size() != static_cast<size_t>(d) || drop_square.size() != static_cast<size_t>(d)) {
    fail(MORVEX_E_INVALID_PARAMS,
         "loess: 'parametric' and 'drop.square' need one value per predictor.",
         "loess：parametric 与 drop.square 需要每个自变量一个值。");
  }
  fit.options.parametric = parametric;
  fit.options.drop_square = drop_square;
  // A gaussian fit needs one pass and ignores options.iterations, even an invalid one.
  int32_t iterations = 1;
  if (options.family != LoessFamily::gaussian) {
    iterations = options.iterations;
    if (iterations < 1) {
      fail(MORVEX_E_INVALID_PARAMS, "loess: invalid 'iterations'.", "loess：iterations 无效。");
    }
  }
  fit.iterations = iterations;

  const auto un = static_cast<size_t>(n);
  // Scaling works on a copy, so fit.x keeps the caller's units and fit.divisor records how to
  // convert other points to the same scale.
  std::vector<double> working = fit.x;
  std::vector<double> robust(un, 1.0);
  fit.divisor.assign(d, 1.0);
  // A single predictor keeps its units and a divisor of 1. With several, a divisor of 0 or NaN, as
  // three or fewer points produce, makes the column non-finite, and the core call then reports it
  // as argument 2.
  if (d > 1 && options.normalize) {
    for (int32_t j = 0; j < d; ++j) {
      double* column = working.data() + j * un;
      const double divisor = trimmed_sd(column, n);
      for (size_t i = 0; i < un; ++i) column[i] = column[i] / divisor;
      fit.divisor[j] = divisor;
    }
  }
  int32_t parametric_count = 0, dropped_squares = 0;
  for (int32_t j = 0; j < d; ++j) {
    parametric_count += parametric[j] ? 1 : 0;
    dropped_squares += drop_square[j] ? 1 : 0;
  }
  const int32_t nonparametric_count = d - parametric_count;
  // The core is told only how many predictors are non-parametric, so those columns must come
  // first. The square codes follow the same permutation: parametric {true, false} gives order {1,
  // 0}, and square_codes[0] then describes predictor 1.
  const std::vector<int32_t> order = order_by_parametric(parametric);
  std::vector<double> ordered(working.size());
  std::vector<int32_t> square_codes(d);
  for (int32_t j = 0; j < d; ++j) {
    std::copy_n(working.begin() + order[j] * un, un, ordered.begin() + j * un);
    square_codes[j] = drop_square[order[j]] ? 1 : 2;
  }
  if (options.degree == 1 && dropped_squares > 0) {
    fail(MORVEX_E_INVALID_PARAMS,
         "loess: specified the square of a factor predictor to be dropped when degree = 1.",
         "loess：degree = 1 时不能去掉自变量的平方项。");
  }
  if (d == 1 && dropped_squares > 0) {
    fail(MORVEX_E_INVALID_PARAMS,
         "loess: specified the square of a predictor to be dropped with only one numeric "
         "predictor.",
         "loess：只有一个自变量时不能去掉其平方项。");
  }
  if (parametric_count == d) {
    fail(MORVEX_E_INVALID_PARAMS, "loess: specified parametric for all predictors.",
         "loess：不能所有自变量都设为参数项。");
  }

  const bool interpolate = options.surface == LoessSurface::interpolate;
  const std::string surface_word = interpolate ? "interpolate" : "direct";
  std::string statistics_word = options.statistics == LoessStatistics::exact  ? "exact"
                                : options.statistics == LoessStatistics::none ? "none"
                                                                              : "approximate";
  // Only the interpolated surface splits the approximation by how the trace is found. The default
  // options give "interpolate/1.approx", while a direct surface keeps "direct/approximate".
  if (interpolate && statistics_word == "approximate") {
    statistics_word = options.trace_hat == LoessTraceHat::exact ? "1.approx" : "2.approx";
  }
  std::string surface_mode = surface_word + "/" + statistics_word;
  const std::vector<double> ones(un, 1.0);
  std::vector<double> residuals(un, 0.0);
  const double span_cell = options.span * options.cell;
  LoessCoreFitOutput out;
  for (int32_t j = 1; j <= iterations; ++j) {
    if (context != nullptr) context->check_cancelled();
    const bool none = statistics_word == "none";
    std::vector<double> product(un);
    // With statistics "none" the prior and robustness weights travel as one product in the
    // robustness slot, with ones as weights. Otherwise the prior weights go in their own slot and
    // robust is left out, which loses nothing: that case occurs only in the first pass, where
    // robust is still all ones.
    for (size_t i = 0; i < un; ++i) product[i] = fit.weights[i] * robust[i];
    const int32_t setLf = surface_mode == "interpolate/exact" ? 1 : 0;
    out = invoke_loess_core_fit(fit.y, ordered, none ? ones : fit.weights, none ? product : ones, d,
                                n, options.span, options.degree, nonparametric_count,
                                square_codes, dropped_squares, span_cell, surface_mode, setLf);
    fit.fitted = out.surface;
    for (size_t i = 0; i < un; ++i) residuals[i] = fit.y[i] - fit.fitted[i];
    // The last pass computes no new weights, so fit.robust holds the ones that produced
    // fit.fitted. Four iterations update them three times.
    if (j < iterations) {
      check_foreign_arg(residuals.data(), un, 1);
      std::vector<double> rw(un);
      std::vector<int32_t> work(un);
      loess_core::loess_core_robustness_weights(residuals.data(), n, rw.data(), work.data());
      robust = rw;
    }
    // The statistics come from the pass without robustness weights. Later passes switch to "none",
    // so their outputs must not replace these values, and setLf falls back to 0 with the mode.
    if (j == 1) {
      fit.trace_hat = out.trL;
      fit.one_delta = out.delta1;
      fit.two_delta = out.delta2;
      if (iterations != 1) {
        statistics_word = "none";
        surface_mode = surface_word + "/none";
      }
    }
  }
  // The core's arrays are sized for capacity, so only the used front part is kept. With d = 1, nc
  // = 19 and nv = 11, that is 19 cut entries and 2 * 11 = 22 vertex values.
  if (interpolate) {
    const int32_t nc = out.kd_params[3], nv = out.kd_params[4];
    fit.kd_params = out.kd_params;
    fit.kd_cut_dims.assign(out.kd_cut_dims.begin(), out.kd_cut_dims.begin() + nc);
    fit.kd_cut_values.assign(out.kd_cut_values.begin(), out.kd_cut_values.begin() + nc);
    fit.kd_box = out.kd_box;
    fit.kd_vertex_values.assign(out.kd_vertex_values.begin(),
                                out.kd_vertex_values.begin() + static_cast<int64_t>(d + 1) * nv);
  }
  double ss = 0.0;
  if (iterations == 1) {
    for (size_t i = 0; i < un; ++i) ss += fit.weights[i] * (residuals[i] * residuals[i]);
  } else {
    // A robust fit takes its residual scale from pseudovalues: they are built from the final fit,
    // smoothed again with the prior weights, and their residuals are summed. The refit serves only
    // this sum and leaves fit.fitted and fit.residuals alone.
    if (context != nullptr) context->check_cancelled();
    // The numbers are positions in the loess_core_pseudovalues call below, where the integer n
    // comes first and is not tested.
    check_foreign_arg(fit.y.data(), un, 2);
    check_foreign_arg(fit.fitted.data(), un, 3);
    check_foreign_arg(fit.weights.data(), un, 4);
    check_foreign_arg(robust.data(), un, 5);
    std::vector<double> pseudo(un);
    std::vector<int32_t> work(un);
    loess_core::loess_core_pseudovalues(n, fit.y.data(), fit.fitted.data(), fit.weights.data(),
                                        robust.data(), work.data(), pseudo.data());
    const LoessCoreFitOutput refit =
        invoke_loess_core_fit(pseudo, ordered, fit.weights, fit.weights, d, n, options.span,
                              options.degree, nonparametric_count, square_codes, dropped_squares,
                              span_cell, surface_mode, 0);
    for (size_t i = 0; i < un; ++i) {
      const double r = pseudo[i] - refit.surface[i];
      ss += fit.weights[i] * (r * r);
    }
  }
  // With one_delta = 45, trace_hat = 5 and n = 50, enp is 45 + 10 - 50 = 5; an ss of 180 then
  // gives s = sqrt(180 / 45) = 2.
  fit.enp = fit.one_delta + (fit.trace_hat + fit.trace_hat) - n;
  fit.s = std::sqrt(ss / fit.one_delta);
  fit.residuals = residuals;
  fit.robust = robust;
  // Taken after the last core call, so messages from the pseudovalue refit are included.
  fit.warnings = call.take_messages();
  return fit;
}

}  // namespace morvex::r
