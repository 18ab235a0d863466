#include "dsi/model_order.h"

#include <algorithm>
#include <cmath>
#include <numeric>

#include "dsi/model_names.h"

namespace morvex::methods::dsi {
namespace {

// a is available and greater than b, or b is not available.
bool greater(double a, double b) { return !std::isnan(a) && (std::isnan(b) || a > b); }

bool same(double a, double b) { return a == b || (std::isnan(a) && std::isnan(b)); }

std::vector<int64_t> identity(size_t n) {
  std::vector<int64_t> order(n);
  std::iota(order.begin(), order.end(), int64_t{0});
  return order;
}

}  // namespace

std::vector<int64_t> order_by_theta(const std::vector<ModelRow>& rows) {
  std::vector<int64_t> order = identity(rows.size());
  std::stable_sort(order.begin(), order.end(), [&](int64_t ia, int64_t ib) {
    const ModelRow& a = rows[static_cast<size_t>(ia)];
    const ModelRow& b = rows[static_cast<size_t>(ib)];
    if (greater(a.theta_max, b.theta_max)) return true;
    return same(a.theta_max, b.theta_max) && greater(a.theta_probable, b.theta_probable);
  });
  return order;
}

std::vector<int64_t> order_by_theta_then_name(const std::vector<ModelRow>& rows) {
  std::vector<int64_t> order = identity(rows.size());
  std::stable_sort(order.begin(), order.end(), [&](int64_t a, int64_t b) {
    return collate_less(rows[static_cast<size_t>(a)].name, rows[static_cast<size_t>(b)].name);
  });
  std::stable_sort(order.begin(), order.end(), [&](int64_t a, int64_t b) {
    return greater(rows[static_cast<size_t>(a)].theta_max, rows[static_cast<size_t>(b)].theta_max);
  });
  return order;
}

}  // namespace morvex::methods::dsi
