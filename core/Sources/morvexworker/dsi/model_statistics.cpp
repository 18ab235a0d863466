#include "dsi/model_statistics.h"

#include <algorithm>
#include <cmath>

#include "gd/q_statistic.h"
#include "stats/na.h"
#include "core/comparisons.h"

namespace morvex::methods::dsi {

double zoning_q(std::span<const double> x, const Strata& strata) {
  return gd::q_value(x, strata.codes, static_cast<int32_t>(strata.labels.size()));
}

double eta(double a, double b) {
  if (std::isnan(a) || std::isnan(b) || std::fabs(a) < 1e-8) return r::na_real();
  // Errors that keep all of the response's pattern, computed along another
  // path, leave a share of a few units in the last place: none, not a rank.
  return cmp::zero_within_rounding((a - b) / a, 1.0);
}

void fill_theta(double eta_a, double eta_h, ModelRow& row) {
  double available[2];
  int count = 0;
  for (const double e : {eta_a, eta_h}) {
    if (!std::isnan(e)) available[count++] = e;
  }
  if (count == 0) {
    row.theta_min = row.theta_probable = row.theta_max = r::na_real();
    return;
  }
  double lowest = available[0], highest = available[0], product = 1.0;
  for (int i = 0; i < count; ++i) {
    lowest = std::min(lowest, available[i]);
    highest = std::max(highest, available[i]);
    product *= 1.0 - available[i];
  }
  row.theta_min = lowest;
  row.theta_probable = highest;
  row.theta_max = 1.0 - product;
}

}  // namespace morvex::methods::dsi
