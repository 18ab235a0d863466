/*
 * Sorts row indices, never the rows, after replacing θ by values settled to the printed decimals.
 * Two functions order by θ with different tie-breaks. The third first splits the rows into those
 * whose θ₃ can be read as a share and the rest, then orders and ranks the first group alone.
 * Stable sorting matters throughout, since ties rely on the order already in place.
 */
#include "dsi/model_order.h"

#include <algorithm>
#include <cmath>
#include <numeric>

#include "core/comparisons.h"
#include "dsi/model_names.h"

namespace morvex::methods::dsi {
namespace {

// a is available and greater than b, or b is not available.
bool greater(double a, double b) { return !std::isnan(a) && (std::isnan(b) || a > b); }

// NaN never equals itself, so without the second test two rows lacking theta_max would not go on
// to compare theta_probable.
bool same(double a, double b) { return a == b || (std::isnan(a) && std::isnan(b)); }

// θ has no test: values a reader sees alike (the tables and charts print
// three decimals) are one value to every order, whatever their last bits.
constexpr int kPrintedDecimals = 3;

// Settling happens once over the whole column before sorting, so the comparators can use plain
// comparisons on the results.
std::vector<double> settled(const std::vector<ModelRow>& rows, double ModelRow::*field) {
  std::vector<double> values;
  values.reserve(rows.size());
  for (const ModelRow& r : rows) values.push_back(r.*field);
  return cmp::settle_as_printed(values, kPrintedDecimals, cmp::kRatioScale);
}

std::vector<int64_t> identity(size_t n) {
  std::vector<int64_t> order(n);
  std::iota(order.begin(), order.end(), int64_t{0});
  return order;
}

}  // namespace

std::vector<int64_t> order_by_theta(const std::vector<ModelRow>& rows) {
  const std::vector<double> top = settled(rows, &ModelRow::theta_max);
  const std::vector<double> probable = settled(rows, &ModelRow::theta_probable);
  std::vector<int64_t> order = identity(rows.size());
  std::stable_sort(order.begin(), order.end(), [&](int64_t ia, int64_t ib) {
    const auto a = static_cast<size_t>(ia), b = static_cast<size_t>(ib);
    if (greater(top[a], top[b])) return true;
    return same(top[a], top[b]) && greater(probable[a], probable[b]);
  });
  return order;
}

std::vector<int64_t> order_by_theta_then_name(const std::vector<ModelRow>& rows) {
  std::vector<int64_t> order = identity(rows.size());
  // Names are sorted first because the θ sort below is stable: rows with equal or NaN θ keep this
  // name order.
  std::stable_sort(order.begin(), order.end(), [&](int64_t a, int64_t b) {
    return collate_less(rows[static_cast<size_t>(a)].name, rows[static_cast<size_t>(b)].name);
  });
  const std::vector<double> top = settled(rows, &ModelRow::theta_max);
  std::stable_sort(order.begin(), order.end(), [&](int64_t a, int64_t b) {
    return greater(top[static_cast<size_t>(a)], top[static_cast<size_t>(b)]);
  });
  return order;
}

bool theta_is_a_share(const ModelRow& row, int64_t points) {
  // Both conditions are needed: a θ₂ of 1.0001 prints as 1.000 and does not count as above 1,
  // whatever the residual I.
  const bool overshoots = cmp::compare_as_printed(row.theta_probable, 1, kPrintedDecimals, cmp::kRatioScale) > 0 &&
                          cmp::significantly_negative(row.deltar_moran, row.moran_p_resid);
  return !overshoots && !leaves_more_structure(row, points);
}

bool leaves_more_structure(const ModelRow& row, int64_t points) {
  return cmp::compare_as_printed(row.theta_min, 0, kPrintedDecimals, cmp::kRatioScale) < 0 &&
         row.deltar_moran > row.delta0_moran &&
         cmp::moran_difference_p(row.deltar_moran, row.moran_p_resid, row.delta0_moran, row.moran_p_data, points) <
             cmp::kAlpha;
}

bool worse_than_the_mean(double r2) { return cmp::compare_as_printed(r2, 0, kPrintedDecimals, cmp::kRatioScale) < 0; }

ModelOrder decide_model_order(const std::vector<ModelRow>& rows, std::span<const double> r2, int64_t points,
                              bool ranks) {
  ModelOrder out{identity(rows.size()), std::vector<int32_t>(rows.size(), 0)};
  if (!ranks) return out;
  const std::vector<double> top = settled(rows, &ModelRow::theta_max);
  // A model worse than the response's mean may hold less structure in its
  // residuals only because its errors dilute it: θ₃ does not rank it.
  std::vector<char> share(rows.size());
  // r2 may be empty or shorter than rows; a row without an entry is not judged by it. NaN θ₃ is
  // excluded here, which keeps the comparisons below free of NaN.
  for (size_t i = 0; i < rows.size(); ++i)
    share[i] = !std::isnan(top[i]) && theta_is_a_share(rows[i], points) && !(i < r2.size() && worse_than_the_mean(r2[i]));
  std::stable_sort(out.order.begin(), out.order.end(), [&](int64_t ia, int64_t ib) {
    const auto a = static_cast<size_t>(ia), b = static_cast<size_t>(ib);
    if (share[a] != share[b]) return share[a] > share[b];
    // False for two rows outside the share group, so they stay in input order.
    return share[a] && top[a] > top[b];
  });
  for (size_t i = 0; i < rows.size(); ++i) {
    if (!share[i]) continue;
    int32_t above = 0;
    // Only shares strictly above count, so 0.9, 0.7, 0.7, 0.3 rank 1, 2, 2, 4, and an unranked row
    // with a higher θ₃ pushes nobody down.
    for (size_t j = 0; j < rows.size(); ++j) above += share[j] && top[j] > top[i];
    out.rank[i] = above + 1;
  }
  return out;
}

}  // namespace morvex::methods::dsi
