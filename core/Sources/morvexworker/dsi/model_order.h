#pragma once
// The two orders the models are listed in: by θ for the result rows and the
// flags, and by θ then name for the report pages. Both are indices into the
// rows, which stay where they are; NaN sorts last.
#include <cstdint>
#include <span>
#include <vector>

#include "dsi/model_row.h"

namespace morvex::methods::dsi {

// theta_max descending, then theta_probable descending; ties keep input order.
// Values that print alike at three decimals are ties.
std::vector<int64_t> order_by_theta(const std::vector<ModelRow>& rows);
// theta_max descending, equal values by collate_less of the names.
std::vector<int64_t> order_by_theta_then_name(const std::vector<ModelRow>& rows);

// Whether a model's θ₃ reads as a share of structure removed, judged as its
// sentences judge it: not where θ₂ reads above 1 and the residuals' own
// Moran's I is significantly negative (it overshoots), nor where θ₁ reads
// below 0 and the residual I exceeds the response's beyond both standard
// errors (it leaves more structure than the response holds). `points` is
// the rows the I were measured on.
bool theta_is_a_share(const ModelRow& row, int64_t points);
// The second half of that test alone: what a negative η is said of.
bool leaves_more_structure(const ModelRow& row, int64_t points);

// The one order every table, chart and report lists the models in, and each
// model's rank by θ₃ (0 where it has none). Where θ cannot rank (`ranks`
// false: the response shows no significant autocorrelation, or a column reads
// as the other kind than chosen) the order is the models' own and none is
// ranked. Otherwise the models whose θ₃ is a share come first by θ₃ as
// printed, those that print alike in their given order and of one rank; the
// rest follow in their given order, unranked. A model whose R² (`r2`, per
// row) reads below 0 at three decimals, worse than the response's mean, is
// one of the rest: its errors alone may be what dilutes its residuals'
// structure.
struct ModelOrder {
  std::vector<int64_t> order;  // indices into the rows
  std::vector<int32_t> rank;   // per row, in the rows' own order
};
bool worse_than_the_mean(double r2);
ModelOrder decide_model_order(const std::vector<ModelRow>& rows, std::span<const double> r2, int64_t points,
                              bool ranks);

}  // namespace morvex::methods::dsi
