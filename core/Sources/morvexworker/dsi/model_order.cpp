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

bool same(double a, double b) { return a == b || (std::isnan(a) && std::isnan(b)); }

// θ has no test: values a reader sees alike (the tables and charts print
// three decimals) are one value to every order, whatever their last bits.
constexpr int kPrintedDecimals = 3;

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
  std::stable_sort(order.begin(), order.end(), [&](int64_t a, int64_t b) {
    return collate_less(rows[static_cast<size_t>(a)].name, rows[static_cast<size_t>(b)].name);
  });
  const std::vector<double> top = settled(rows, &ModelRow::theta_max);
  std::stable_sort(order.begin(), order.end(), [&](int64_t a, int64_t b) {
    return greater(top[static_cast<size_t>(a)], top[static_cast<size_t>(b)]);
  });
  return order;
}

}  // namespace morvex::methods::dsi
