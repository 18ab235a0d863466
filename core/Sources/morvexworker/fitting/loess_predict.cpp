/*
 * Evaluates a fitted loess at new points, with or without standard errors. New data pass through
 * prepare, which brings them to the scale and column order the core works in; then the usable rows
 * are chosen, gathered into a compact matrix, handed to the core and scattered back into a result
 * that starts out as NA. The direct surface refits at each point, while the interpolated one
 * evaluates the k-d tree stored in the fit. predict_loess_se runs predict_loess first, then a
 * second core call for the operator matrix behind the errors.
 */
#include <algorithm>
#include <cmath>

#include "core/context.h"
#include "core/error.h"
#include "fitting/loess.h"
#include "fitting/loess_core_calls.h"
#include "fitting/loess_core_entry.h"
#include "fitting/loess_core_state.h"
#include "stats/na.h"

namespace morvex::r {
namespace {

// The new data and the fit's predictors as the core saw them: divided by the
// normalisation divisors and in the fit's predictor order.
struct Prepared {
  // Number of new points, the row count of points; zero for empty new data.
  int32_t m = 0;
  std::vector<double> points;  // m x d
  std::vector<double> x;       // n x d
  std::vector<int32_t> square_codes;
  int32_t dropped_squares = 0;
  int32_t nonparametric_count = 0;
};

// Expects check_columns to have passed, as the division below would silently drop a remainder.
// Matrices are stored column by column, so element (i, j) of the new data is at i + j * m: 8
// values with d = 2 give m = 4 and the second predictor starts at index 4.
Prepared prepare(const LoessFit& fit, std::span<const double> new_data) {
  const int32_t d = fit.d;
  Prepared p;
  p.m = static_cast<int32_t>(new_data.size() / static_cast<size_t>(d));
  std::vector<double> points(new_data.begin(), new_data.end());
  std::vector<double> x = fit.x;
  const auto um = static_cast<size_t>(p.m), un = static_cast<size_t>(fit.n);
  // The fit's predictors and the new data are divided by the same divisors, so a new value equal
  // to a predictor's extreme stays exactly equal to it and still counts as inside.
  if (std::any_of(fit.divisor.begin(), fit.divisor.end(), [](double v) { return v != 1.0; })) {
    for (int32_t j = 0; j < d; ++j) {
      for (size_t i = 0; i < um; ++i) points[i + j * um] = points[i + j * um] / fit.divisor[j];
      for (size_t i = 0; i < un; ++i) x[i + j * un] = x[i + j * un] / fit.divisor[j];
    }
  }
  const std::vector<bool>& parametric = fit.options.parametric;
  const std::vector<bool>& drop_square = fit.options.drop_square;
  // Both are plain counts over the predictors, so they can be taken before the columns are
  // reordered.
  for (int32_t j = 0; j < d; ++j) {
    p.dropped_squares += drop_square[j] ? 1 : 0;
    p.nonparametric_count += parametric[j] ? 0 : 1;
  }
  const std::vector<int32_t> order = order_by_parametric(parametric);
  p.points.resize(points.size());
  p.x.resize(x.size());
  p.square_codes.resize(d);
  // order[j] is the source column of the core's column j. Points, predictors and codes must all
  // follow it, or a square code would apply to the wrong predictor. Code 1 marks a dropped square,
  // 2 a kept one.
  for (int32_t j = 0; j < d; ++j) {
    std::copy_n(points.begin() + order[j] * um, um, p.points.begin() + j * um);
    std::copy_n(x.begin() + order[j] * un, un, p.x.begin() + j * un);
    p.square_codes[j] = drop_square[order[j]] ? 1 : 2;
  }
  return p;
}

// Points inside the range of the fitted (normalised) predictors, bounds included.
std::vector<int32_t> inside_points(const LoessFit& fit, const Prepared& p) {
  const int32_t d = fit.d;
  const auto um = static_cast<size_t>(p.m), un = static_cast<size_t>(fit.n);
  std::vector<double> lo(d), hi(d);
  for (int32_t j = 0; j < d; ++j) {
    // Needs at least one fitted row, since the iterators are dereferenced at once.
    const auto [mn, mx] = std::minmax_element(p.x.begin() + j * un, p.x.begin() + (j + 1) * un);
    lo[j] = *mn;
    hi[j] = *mx;
  }
  std::vector<int32_t> inside;
  for (size_t i = 0; i < um; ++i) {
    bool in = true;
    for (int32_t j = 0; j < d && in; ++j) {
      const double v = p.points[i + j * um];
      in = lo[j] <= v && v <= hi[j];  // false for NaN
    }
    if (in) inside.push_back(static_cast<int32_t>(i));
  }
  return inside;
}

// Copies the chosen rows into a matrix of rows.size() x d, again by column. With m = 4 and rows
// {0, 2}, the elements 0, 2, 4 and 6 of p.points become 0, 1, 2 and 3.
std::vector<double> gather(const Prepared& p, const std::vector<int32_t>& rows, int32_t d) {
  const auto um = static_cast<size_t>(p.m), uk = rows.size();
  std::vector<double> out(uk * static_cast<size_t>(d));
  for (int32_t j = 0; j < d; ++j) {
    for (size_t k = 0; k < uk; ++k) out[k + j * uk] = p.points[rows[k] + j * um];
  }
  return out;
}

// Only divisibility can be tested, because the data come as one flat span; empty data pass and
// give an empty result.
void check_columns(const LoessFit& fit, std::span<const double> new_data) {
  if (new_data.size() % static_cast<size_t>(fit.d) != 0) {
    throw_error(MORVEX_E_INVALID_PARAMS, "loess: new data have the wrong number of columns.",
                "loess：新数据的列数不对。");
  }
}

}  // namespace

std::vector<double> predict_loess(const LoessFit& fit, std::span<const double> new_data,
                                  std::vector<std::string>* warnings, Context* context) {
  // Constructed before any core work, as the messages recorded during the prediction are taken
  // from it at the end.
  loess_core::LoessCoreCall call(context);
  if (context != nullptr) context->check_cancelled();
  check_columns(fit, new_data);
  const Prepared p = prepare(fit, new_data);
  const int32_t d = fit.d, n = fit.n;
  // Rows left out below keep this NA.
  std::vector<double> result(static_cast<size_t>(p.m), na_real());
  if (fit.options.surface == LoessSurface::direct) {
    std::vector<int32_t> rows;
    for (int32_t i = 0; i < p.m; ++i) {
      bool missing = false;
      // Only NaN, which includes NA, excludes a row here. The direct surface can extrapolate, so
      // there is no range test, and an infinite value goes on to check_foreign_arg and raises an
      // error.
      for (int32_t j = 0; j < d; ++j) missing = missing || std::isnan(p.points[i + j * p.m]);
      if (!missing) rows.push_back(i);
    }
    if (!rows.empty()) {
      const std::vector<double> at = gather(p, rows, d);
      std::vector<double> product(fit.weights.size());
      // The direct surface fits anew, so it needs the prior weights combined with the final
      // robustness weights.
      for (size_t i = 0; i < product.size(); ++i) product[i] = fit.weights[i] * fit.robust[i];
      check_foreign_arg(fit.y.data(), fit.y.size(), 1);
      check_foreign_arg(p.x.data(), p.x.size(), 2);
      check_foreign_arg(at.data(), at.size(), 3);
      check_foreign_arg(product.data(), product.size(), 4);
      check_foreign_arg(&fit.options.span, 1, 5);
      // The core takes pointers to mutable data, so it works on copies and the const fit stays as
      // it is.
      std::vector<double> y = fit.y, x = p.x, z = at;
      std::vector<int32_t> codes = p.square_codes;
      std::vector<double> out(rows.size(), 0.0);
      const auto mk = static_cast<int32_t>(rows.size());
      loess_core::loess_core_direct_predict(y.data(), x.data(), z.data(), product.data(),
                                            fit.options.span, fit.options.degree,
                                            p.nonparametric_count, codes.data(), p.dropped_squares,
                                            d, n, mk, out.data());
      for (size_t k = 0; k < rows.size(); ++k) result[rows[k]] = out[k];
    }
  } else {
    // Interpolation is confined to the range of the fitted predictors; points outside it, or with
    // a NaN, stay NA.
    const std::vector<int32_t> rows = inside_points(fit, p);
    if (!rows.empty()) {
      const std::vector<double> at = gather(p, rows, d);
      std::vector<int32_t> params = fit.kd_params, dims = fit.kd_cut_dims;
      std::vector<double> values = fit.kd_cut_values, box = fit.kd_box,
                          vertices = fit.kd_vertex_values, z = at;
      // The last argument is the number shown in the error text, as in "(arg 3)".
      check_foreign_arg(values.data(), values.size(), 3);
      check_foreign_arg(box.data(), box.size(), 4);
      check_foreign_arg(vertices.data(), vertices.size(), 5);
      check_foreign_arg(z.data(), z.size(), 7);
      std::vector<double> out(rows.size(), 0.0);
      const auto mk = static_cast<int32_t>(rows.size());
      loess_core::loess_core_interpolate_predict(params.data(), dims.data(), values.data(),
                                                 box.data(), vertices.data(), mk, z.data(),
                                                 out.data());
      for (size_t k = 0; k < rows.size(); ++k) result[rows[k]] = out[k];
    }
  }
  // Replaces what the caller's list held. If an error is thrown earlier, the list is left
  // untouched.
  if (warnings != nullptr) *warnings = call.take_messages();
  return result;
}

LoessPrediction predict_loess_se(const LoessFit& fit, std::span<const double> new_data,
                                 std::vector<std::string>* warnings, Context* context) {
  // Tested before any other work, so a direct fit is refused whatever the new data are.
  if (fit.options.surface != LoessSurface::interpolate) {
    throw_error(MORVEX_E_INVALID_PARAMS,
                "loess: standard errors are available only for surface = \"interpolate\".",
                "loess：只有 surface = “interpolate” 时才能计算标准误。");
  }
  LoessPrediction out;
  // Also checks the columns, on which prepare below relies. Its own LoessCoreCall has ended by the
  // time the next one is constructed.
  out.fit = predict_loess(fit, new_data, warnings, context);
  out.residual_scale = fit.s;
  out.df = fit.one_delta * fit.one_delta / fit.two_delta;
  loess_core::LoessCoreCall call(context);
  if (context != nullptr) context->check_cancelled();
  const Prepared p = prepare(fit, new_data);
  const int32_t d = fit.d, n = fit.n;
  out.se_fit.assign(static_cast<size_t>(p.m), na_real());
  const std::vector<int32_t> rows = inside_points(fit, p);
  if (!rows.empty()) {
    const std::vector<double> at = gather(p, rows, d);
    const double span_cell = fit.options.span * fit.options.cell;
    check_foreign_arg(fit.y.data(), fit.y.size(), 1);
    check_foreign_arg(p.x.data(), p.x.size(), 2);
    check_foreign_arg(at.data(), at.size(), 3);
    check_foreign_arg(fit.weights.data(), fit.weights.size(), 4);
    check_foreign_arg(&fit.options.span, 1, 5);
    check_foreign_arg(&span_cell, 1, 10);
    std::vector<double> y = fit.y, x = p.x, z = at, w = fit.weights;
    std::vector<int32_t> codes = p.square_codes;
    const auto mk = static_cast<int32_t>(rows.size());
    // The operator call also writes fitted values; out.fit already has them, so these are
    // discarded.
    std::vector<double> unused(rows.size(), 0.0);
    // One row for each evaluated point and one column for each observation, so memory grows with n
    // times the number of points.
    std::vector<double> L(static_cast<size_t>(n) * rows.size(), 0.0);
    loess_core::loess_core_interpolate_operator(y.data(), x.data(), z.data(), w.data(),
                                                fit.options.span, fit.options.degree,
                                                p.nonparametric_count, codes.data(),
                                                p.dropped_squares, span_cell, d, n, mk,
                                                unused.data(), L.data());
    // Row k of L holds the weights with which the observations enter fitted value k, so the error
    // is s * sqrt(sum of l^2 / w). L is stored by column: with 3 rows, k = 1 and i = 2 read L[7].
    for (size_t k = 0; k < rows.size(); ++k) {
      double t = 0.0;
      for (size_t i = 0; i < static_cast<size_t>(n); ++i) {
        const double l = L[k + i * rows.size()];
        t += l * l / fit.weights[i];
      }
      out.se_fit[rows[k]] = fit.s * std::sqrt(t);
    }
  }
  if (warnings != nullptr) {
    std::vector<std::string> more = call.take_messages();
    // Appended, because predict_loess has already put its own messages in the list.
    warnings->insert(warnings->end(), more.begin(), more.end());
  }
  return out;
}

}  // namespace morvex::r
