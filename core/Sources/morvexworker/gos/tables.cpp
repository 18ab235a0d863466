#include "gos/tables.h"

#include <algorithm>
#include <cmath>
#include <optional>
#include <string>
#include <vector>

#include "core/column.h"
#include "core/morvex.h"
#include "stats/exp.h"
#include "stats/na.h"
#include "stats/summary.h"
#include "core/comparisons.h"

namespace morvex::methods::gos {
namespace {

int32_t narrow(int64_t n) { return static_cast<int32_t>(n); }

// N values, NA off the predicted rows.
std::vector<double> spread(const std::vector<double>& values, const std::vector<int64_t>& rows,
                           int64_t n) {
  std::vector<double> out(static_cast<size_t>(n), r::na_real());
  for (size_t i = 0; i < values.size(); ++i) out[static_cast<size_t>(rows[i])] = values[i];
  return out;
}

// GOS at its chosen κ can be BCS itself (κ = 1), its errors summed in another
// order: a reduction within rounding of zero is none, not a gain or a loss.
// A baseline that fits exactly (at `scale`) has no error to take a share of:
// what rounding leaves of it would make any gap one of some 10^16 %, so the
// reduction is NA, as a report says in words.
double reduction_pct(double other, double gos, double scale) {
  if (cmp::exact_fit(other, scale)) return r::na_real();
  return cmp::zero_within_rounding((other - gos) / other, 1.0) * 100;
}

// The scale the errors of a kind are told exact by: the largest of them, or
// the response's own spread where that is larger, for where every model fits
// exactly the largest error is rounding too.
double error_scale(double a, double b, double c, double response_sd) {
  double largest = std::isfinite(response_sd) ? response_sd : 0.0;
  for (const double e : {a, b, c})
    if (std::isfinite(e)) largest = std::max(largest, std::fabs(e));
  return largest;
}

double response_sd(const GosSamples& samples) {
  return samples.y.size() > 1 ? r::sd(samples.y, false) : r::na_real();
}

}  // namespace

Result build_result_tables(const GosSettings& settings, const GosSamples& samples,
                           const GosGrid* grid, const GosOutput& out) {
  Result result;
  const size_t k_count = settings.kappas.size();
  {
    std::vector<int32_t> optimal;
    for (double k : settings.kappas) optimal.push_back(k == out.best_kappa ? 1 : 0);
    Output& t = result.add_table("kappa_rmse");
    t.columns.push_back(make_numeric_column("kappa", settings.kappas));
    t.columns.push_back(make_numeric_column("cv_rmse", out.mean_rmse));
    t.columns.push_back(make_logical_column("optimal", std::move(optimal)));
  }
  {
    std::vector<double> kappa, rmse;
    std::vector<int32_t> repeat;
    for (size_t j = 0; j < k_count; ++j) {
      for (int32_t r = 1; r <= settings.nrepeat; ++r) {
        kappa.push_back(settings.kappas[j]);
        repeat.push_back(r);
        rmse.push_back(out.rmse[j][static_cast<size_t>(r - 1)]);
      }
    }
    Output& t = result.add_table("kappa_rmse_repeats");
    t.columns.push_back(make_numeric_column("kappa", std::move(kappa)));
    t.columns.push_back(make_integer_column("repeat", std::move(repeat)));
    t.columns.push_back(make_numeric_column("rmse", std::move(rmse)));
  }
  {
    const auto& a = out.accuracy;
    const double na = r::na_real();
    const double y_sd = response_sd(samples);
    const double mae_scale = error_scale(a[0].mae, a[1].mae, a[2].mae, y_sd);
    const double rmse_scale = error_scale(a[0].rmse, a[1].rmse, a[2].rmse, y_sd);
    Output& t = result.add_table("accuracy");
    t.columns.push_back(make_string_column("model", {std::string("GOS"), std::string("BCS"), std::string("MLR")}));
    t.columns.push_back(make_numeric_column("kappa", {out.best_kappa, 1.0, na}));
    t.columns.push_back(make_numeric_column("mae", {a[0].mae, a[1].mae, a[2].mae}));
    t.columns.push_back(make_numeric_column("rmse", {a[0].rmse, a[1].rmse, a[2].rmse}));
    t.columns.push_back(make_numeric_column(
        "mae_reduction_pct",
        {na, reduction_pct(a[1].mae, a[0].mae, mae_scale), reduction_pct(a[2].mae, a[0].mae, mae_scale)}));
    t.columns.push_back(make_numeric_column(
        "rmse_reduction_pct",
        {na, reduction_pct(a[1].rmse, a[0].rmse, rmse_scale), reduction_pct(a[2].rmse, a[0].rmse, rmse_scale)}));
  }
  {
    const int64_t n = grid != nullptr ? grid->n_total : samples.n_total;
    Output& t = grid != nullptr ? result.add_fields("prediction", settings.grid)
                                : result.add_fields("holdout", settings.samples);
    if (grid == nullptr) t.columns.push_back(make_numeric_column("gos_observed", spread(out.observed, out.table_rows, n)));
    t.columns.push_back(make_numeric_column("gos_pred", spread(out.result.prediction, out.table_rows, n)));
    if (settings.dolog) {
      std::vector<double> original;
      for (double v : out.result.prediction) original.push_back(r::exp(v));
      t.columns.push_back(make_numeric_column("gos_pred_original_scale", spread(original, out.table_rows, n)));
    }
    for (size_t level = 0; level < kUncertaintyFields.size(); ++level) {
      t.columns.push_back(make_numeric_column(std::string(kUncertaintyFields[level]),
                                              spread(out.result.uncertainty[level], out.table_rows, n)));
    }
  }
  {
    const auto used = static_cast<int64_t>(samples.y.size());
    const auto train = static_cast<int64_t>(std::floor(settings.nsplit * static_cast<double>(used)));
    Output& t = result.add_table("summary");
    t.columns.push_back(make_string_column("mode", {std::string(grid != nullptr ? "grid" : "holdout")}));
    t.columns.push_back(make_integer_column("n_samples", {narrow(samples.n_total)}));
    t.columns.push_back(make_integer_column("n_incomplete", {narrow(samples.n_incomplete)}));
    t.columns.push_back(make_integer_column("n_outliers", {narrow(samples.n_outliers)}));
    t.columns.push_back(make_integer_column("n_used", {narrow(used)}));
    t.columns.push_back(make_integer_column("n_train", {narrow(train)}));
    t.columns.push_back(make_integer_column("n_kappa", {narrow(static_cast<int64_t>(k_count))}));
    t.columns.push_back(make_integer_column("nrepeat", {settings.nrepeat}));
    t.columns.push_back(make_numeric_column("nsplit", {settings.nsplit}));
    t.columns.push_back(make_numeric_column("lambda", {out.best_kappa}));
    t.columns.push_back(make_integer_column("n_predicted", {narrow(static_cast<int64_t>(out.table_rows.size()))}));
    t.columns.push_back(make_integer_column(
        "n_grid_incomplete", {grid != nullptr ? narrow(grid->n_incomplete) : MORVEX_NA_INTEGER}));
    t.columns.push_back(make_numeric_column("zeta", {settings.zeta}));
    t.columns.push_back(make_string_column(
        "uncertainty_field", {std::string(kUncertaintyFields[static_cast<size_t>(settings.zeta_index)])}));
    // The response's spread on the scale its errors are measured on: a report
    // tells an exact fit by it where every model's error is rounding.
    t.columns.push_back(make_numeric_column("y_sd", {response_sd(samples)}));
  }
  return result;
}

}  // namespace morvex::methods::gos
