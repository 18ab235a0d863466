/*
 * Scores a model by how much spatial information its residuals keep compared with the
 * observations. Both are cut into quantile bins, and at each grid scale the information of the
 * bins about the cells gives one profile row; the rows are then averaged with weights that depend
 * on the observations alone. model_sie does all of this in one call, ranking codes by sorting.
 * prepare_observations does the observations' part once, and model_sie_prepared reuses it for each
 * model through code-indexed tables. Both prepared steps need the same y and settings.
 */
#include "sie/model_sie.h"

#include <algorithm>
#include <cmath>
#include <limits>
#include <optional>

#include "core/context.h"
#include "core/error.h"
#include "sie/check_inputs.h"
#include "sie/cross_table.h"
#include "sie/grid_cells.h"
#include "sie/quantile_bins.h"
#include "core/comparisons.h"
#include "stats/na.h"
#include "stats/summary.h"

namespace morvex::methods::sie {
namespace {

void poll(Context* ctx) {
  // A null context means the caller wants no cancellation. check_cancelled reports a stop by
  // throwing, so no caller tests a result.
  if (ctx != nullptr) ctx->check_cancelled();
}

std::vector<double> residuals(std::span<const double> y, std::span<const double> y_hat) {
  std::vector<double> e(y.size());
  // The length comes from y, so y_hat must be at least as long; both estimate functions check
  // their inputs before they get here.
  for (size_t i = 0; i < y.size(); ++i) e[i] = y[i] - y_hat[i];
  return e;
}

std::string observed_en(const SieSettings& s) { return "the observations of '" + s.y_name + "'"; }
std::string observed_zh(const SieSettings& s) { return "观测值“" + s.y_name + "”"; }

// Equal residuals (a model that reproduces y exactly, or up to a constant)
// cannot be split by any number of bins: E is not defined for that model, and
// only for it. Nothing is returned; the caller gives the model NA.
std::optional<std::vector<int32_t>> residual_bins(std::span<const double> y, std::span<const double> y_hat,
                                                  int32_t n_bins) {
  if (residuals_all_equal(y, y_hat)) return std::nullopt;
  return quantile_bins(residuals(y, y_hat), n_bins, "the residuals y − prediction", "残差 y − 预测值");
}

// The rows of a model whose residuals are all equal: the observations' side
// as it is, the residuals' and E NA.
ScaleProfile undefined_row(double n_grid, int32_t cells, double I_Y_S, double bias) {
  ScaleProfile row;
  row.n_grid = n_grid;
  row.cells = cells;
  row.I_Y_S = I_Y_S;
  row.I_e_S = r::na_real();
  row.E_r = r::na_real();
  row.bias = bias;
  // The weight is still unset here; apply_weights fills it, as for any other row.
  return row;
}

// Information of the bins about the cells, rows and columns ranked by sorting.
double information_general(std::span<const int32_t> bins, std::span<const int32_t> cells) {
  if (bins.size() != cells.size()) return mutual_information(bins, cells);  // raises
  const auto to_ranks = [](std::span<const int32_t> codes, int32_t& count) {
    auto [levels, index] = code_levels(codes);
    count = static_cast<int32_t>(levels.size());
    return std::vector<int32_t>(index.begin(), index.end());
  };
  int32_t rows = 0, cols = 0;
  const std::vector<int32_t> row_rank = to_ranks(bins, rows);
  const std::vector<int32_t> col_rank = to_ranks(cells, cols);
  // information_direct ends in the same call. The meuse test compares the two results bit for bit,
  // so both must rank codes in the same order.
  return rank_information(row_rank, rows, col_rank, cols);
}

// The same by code-indexed rank tables: codes lie in 1..k_bins and 1..k_cells.
double information_direct(std::span<const int32_t> bins, int32_t k_bins,
                          std::span<const int32_t> cells, int32_t k_cells) {
  if (bins.size() != cells.size()) return mutual_information(bins, cells);  // raises
  const CodeRanks rows = code_ranks_direct(bins, k_bins);
  const CodeRanks cols = code_ranks_direct(cells, k_cells);
  return rank_information(rows.rank, rows.count, cols.rank, cols.count);
}

}  // namespace

bool residuals_all_equal(std::span<const double> y, std::span<const double> y_hat) {
  // A prediction off by a constant leaves residuals that differ in their last
  // bits only: at the size of the values subtracted they are one value, and
  // binning them would cut rounding.
  double scale = 0;
  // The tolerance follows the size of y and y_hat, not of the residuals. Near 1000, neighbouring
  // doubles are about 1e-13 apart, so residuals around 5 can differ by that much although the
  // model is off by a constant; measured against 5 alone, the difference would look real.
  for (size_t i = 0; i < y.size() && i < y_hat.size(); ++i) scale = std::max({scale, std::fabs(y[i]), std::fabs(y_hat[i])});
  return cmp::all_equal_within_rounding(residuals(y, y_hat), scale);
}

double single_scale_sie(double I_Y_S, double I_e_S) {
  // Equal informations summed in a different order differ in their last bits;
  // that difference is no spatial information, and ranking models by it would
  // rank rounding.
  double e = I_Y_S < 1e-10 ? 0.0 : cmp::zero_within_rounding(1 - I_e_S / I_Y_S, 1.0);
  if (e > 1) e = 1;
  if (e < 0) e = 0;
  return e;
}

double independence_bias(double n_bins, double cells, double n) {
  // Information expected from finite counts alone when bins and cells are independent: 5 bins, 9
  // cells and 100 observations give 4 * 8 / 200 = 0.16. It is reported in the row; E_r is not
  // corrected by it.
  return (n_bins - 1) * (cells - 1) / (n + n);
}

std::vector<double> scale_weights(std::span<const double> I, double tau) {
  if (I.empty()) return {};
  bool any_nan = false;
  double m = -std::numeric_limits<double>::infinity();
  for (double v : I) {
    if (v != v) {
      any_nan = true;
    } else {
      m = std::max(m, v);
    }
  }
  // One undefined scale leaves no total to divide by, so every weight becomes NaN rather than the
  // rest being weighted without it.
  if (any_nan) return std::vector<double>(I.size(), std::numeric_limits<double>::quiet_NaN());
  std::vector<double> w(I.size());
  // Subtracting the maximum makes the largest term exp(0) = 1, so for a positive tau nothing
  // overflows and the total cannot be 0. The weights stay the same: I = 0.2, 0.4 with tau = 0.2
  // gives 0.368 and 1, hence about 0.27 and 0.73.
  for (size_t r = 0; r < I.size(); ++r) w[r] = std::exp((I[r] - m) / tau);
  const double total = r::sum(w, false);
  for (double& v : w) v /= total;
  return w;
}

void apply_weights(SieEstimate& estimate, std::span<const double> weights) {
  std::vector<double> terms(estimate.profile.size());
  for (size_t r = 0; r < estimate.profile.size(); ++r) {
    estimate.profile[r].weight = weights[r];
    // weights[r] must belong to the scale of profile row r. Weights 0.25 and 0.75 with E_r 0.4 and
    // 0.8 give E = 0.7.
    terms[r] = weights[r] * estimate.profile[r].E_r;
  }
  estimate.E = r::sum(terms, false);
}

double r_squared(std::span<const double> y, std::span<const double> y_hat) {
  const double mean = r::mean(y, false);
  std::vector<double> sse(y.size()), sst(y.size());
  for (size_t i = 0; i < y.size(); ++i) {
    const double e = y[i] - y_hat[i];
    const double d = y[i] - mean;
    sse[i] = e * e;
    sst[i] = d * d;
  }
  // Not clamped: a model worse than the mean goes below 0. If every y equals the mean the divisor
  // is 0, which gives minus infinity, or NaN when the predictions are exact too.
  return 1 - r::sum(sse, false) / r::sum(sst, false);
}

SieEstimate model_sie(std::span<const double> y, std::span<const double> y_hat,
                      std::span<const double> coord_x, std::span<const double> coord_y,
                      const SieSettings& settings, Context* ctx) {
  check_inputs(y, y_hat, coord_x, coord_y, settings);
  poll(ctx);
  const std::vector<int32_t> y_bins = quantile_bins(y, settings.nbins, observed_en(settings), observed_zh(settings));
  poll(ctx);
  // The bins do not depend on the grid, so they are cut once, ahead of the loop. An empty optional
  // marks a model without a defined E.
  const std::optional<std::vector<int32_t>> e_bins = residual_bins(y, y_hat, settings.nbins);
  SieEstimate out;
  std::vector<double> I_Y;
  for (int32_t g : settings.scales) {
    poll(ctx);
    const GridCells grid = grid_cells(coord_x, coord_y, g, false);
    poll(ctx);
    const double iy = information_general(y_bins, grid.cell);
    I_Y.push_back(iy);
    const double bias = independence_bias(settings.nbins, grid.n_cells, static_cast<double>(y.size()));
    if (!e_bins) {
      // The row is still added, so that the profile keeps one row per scale and stays aligned with
      // I_Y.
      out.profile.push_back(undefined_row(g, grid.n_cells, iy, bias));
      continue;
    }
    poll(ctx);
    const double ie = information_general(*e_bins, grid.cell);
    ScaleProfile row;
    row.n_grid = g;
    row.cells = grid.n_cells;
    row.I_Y_S = iy;
    row.I_e_S = ie;
    row.E_r = single_scale_sie(iy, ie);
    row.bias = bias;
    out.profile.push_back(row);
  }
  // Has to wait for the loop to end, since each weight depends on the information at all scales.
  apply_weights(out, scale_weights(I_Y, settings.tau));
  // The weighted sum has run over NA rows; this sets R's NA itself, whatever NaN came out of the
  // arithmetic.
  if (!e_bins) out.E = r::na_real();
  return out;
}

ObservationInfo prepare_observations(std::span<const double> y, std::span<const double> coord_x,
                                     std::span<const double> coord_y, const SieSettings& settings,
                                     Context* ctx) {
  ObservationInfo info;
  info.n = y.size();
  // Unlike model_sie, this function does not call check_inputs, so y, the coordinates and the
  // settings must be valid on arrival.
  info.y_bins = quantile_bins(y, settings.nbins, observed_en(settings), observed_zh(settings));
  for (int32_t g : settings.scales) {
    poll(ctx);
    GridCells grid = grid_cells(coord_x, coord_y, g, true);
    poll(ctx);
    info.I_Y_S.push_back(information_direct(info.y_bins, settings.nbins, grid.cell, grid.n_cells));
    info.n_cells.push_back(grid.n_cells);
    // Moved last, because information_direct above still reads the codes.
    info.cells.push_back(std::move(grid.cell));
  }
  info.weights = scale_weights(info.I_Y_S, settings.tau);
  return info;
}

SieEstimate model_sie_prepared(const ObservationInfo& info, std::span<const double> y,
                               std::span<const double> y_hat, const SieSettings& settings,
                               Context* ctx) {
  // Stands in for the size check of check_inputs, which this route does not run; residuals would
  // otherwise read past the end of a shorter y_hat.
  if (y_hat.size() != y.size()) {
    throw_error(MORVEX_E_INVALID_INPUT,
                "`y`, `y_hat` and `coords` must have the same number of observations.",
                "`y`、`y_hat` 与 `coords` 的观测数必须相同。");
  }
  poll(ctx);
  const std::optional<std::vector<int32_t>> e_bins = residual_bins(y, y_hat, settings.nbins);
  SieEstimate out;
  for (size_t r = 0; r < settings.scales.size(); ++r) {
    poll(ctx);
    // r indexes settings.scales and the arrays in info side by side, so the scales must be those
    // given to prepare_observations, in the same order.
    const double bias = independence_bias(settings.nbins, info.n_cells[r], static_cast<double>(info.n));
    if (!e_bins) {
      out.profile.push_back(undefined_row(settings.scales[r], info.n_cells[r], info.I_Y_S[r], bias));
      continue;
    }
    ScaleProfile row;
    row.n_grid = settings.scales[r];
    row.cells = info.n_cells[r];
    row.I_Y_S = info.I_Y_S[r];
    row.I_e_S = information_direct(*e_bins, settings.nbins, info.cells[r], info.n_cells[r]);
    row.E_r = single_scale_sie(row.I_Y_S, row.I_e_S);
    row.bias = bias;
    out.profile.push_back(row);
  }
  // The weights come from the observations, so all models scored with this info are averaged over
  // the scales in the same way and their E can be compared.
  apply_weights(out, info.weights);
  if (!e_bins) out.E = r::na_real();
  return out;
}

}  // namespace morvex::methods::sie
