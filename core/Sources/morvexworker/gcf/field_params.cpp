/*
 * Refuses unusable field settings by throwing at the first failing check, puts lists into sorted,
 * duplicate-free form, and supplies ranks and sequences that follow R. The check works on its own
 * sorted copies and leaves the settings as given, so a caller wanting the canonical lists also
 * calls the normalising step. The variogram radii are derived on demand by one function, which the
 * check uses too.
 */
#include "gcf/field_params.h"

#include <algorithm>
#include <cmath>
#include <new>

#include "core/error.h"
#include "stats/order.h"
#include "stats/seq.h"

namespace morvex::gcf {
namespace {

// NaN fails the comparison and infinity the finiteness test; 0 and -0.0 are refused as well.
bool is_positive(double v) { return v > 0 && std::isfinite(v); }

std::vector<double> sorted_distinct(std::vector<double> v) {
  std::sort(v.begin(), v.end());
  v.erase(std::unique(v.begin(), v.end(), [](double a, double b) { return a == b; }), v.end());
  return v;
}

// Matches by exact equality, so a band value must be the same double as a radius. One match is
// enough: {3, 5} against {5, 10} passes, an empty band does not.
bool shares_a_radius(const std::vector<double>& band, const std::vector<double>& radii) {
  for (double b : band) {
    for (double r : radii) {
      if (b == r) return true;
    }
  }
  return false;
}

[[noreturn]] void refuse(const char* en, const char* zh) { throw_error(MORVEX_E_INVALID_PARAMS, en, zh); }

}  // namespace

void check_field_params(const FieldParams& params) {
  const std::vector<double> radii = sorted_distinct(params.buffers);
  if (radii.empty() || !std::all_of(radii.begin(), radii.end(), is_positive)) {
    refuse("Buffer radii must be positive numbers.", "缓冲半径必须是正数。");
  }
  if (params.probs.empty() ||
      !std::all_of(params.probs.begin(), params.probs.end(), [](double p) { return p >= 0 && p <= 1; })) {
    refuse("Quantile levels must lie in [0, 1].", "分位水平必须在 [0, 1] 之间。");
  }
  if (!is_positive(params.d_norm)) {
    refuse("The normalisation distance must be a positive number.", "归一化距离必须是正数。");
  }
  if (!std::isfinite(params.theta)) refuse("The outlier threshold must be a finite number.", "异常阈值必须是有限数。");
  if (params.bins < 2 || params.bins > 200) {
    refuse("Entropy bins must be between 2 and 200.", "熵的分箱数必须在 2 到 200 之间。");
  }
  if (!shares_a_radius(params.fine_band, radii)) {
    refuse("The fine band must contain at least one buffer radius.", "细尺度带必须至少包含一个缓冲半径。");
  }
  if (!shares_a_radius(params.broad_band, radii)) {
    refuse("The broad band must contain at least one buffer radius.", "粗尺度带必须至少包含一个缓冲半径。");
  }
  if (params.vario_exp) {
    const std::vector<double> vario = vario_radii(params);
    if (!std::all_of(vario.begin(), vario.end(), is_positive)) {
      refuse("Variogram buffers must be positive numbers.", "变异函数缓冲半径必须是正数。");
    }
  }
  if (params.gc_neighbours < 1) {
    refuse("The geocomplexity neighbour count must be at least 1.", "地理复杂性的近邻数必须至少为 1。");
  }
}

void normalise_field_params(FieldParams& params) {
  params.buffers = sorted_distinct(std::move(params.buffers));
  params.probs = sorted_distinct(std::move(params.probs));
}

std::vector<double> vario_radii(const FieldParams& params) {
  if (!params.vario_exp) return {};
  return sorted_distinct(params.vario_buffers.empty() ? params.buffers : params.vario_buffers);
}

std::vector<double> average_ranks(const std::vector<double>& values) {
  return r::rank(values, r::Ties::average);
}

std::vector<double> seq_length_out(double from, double to, int64_t n) {
  if (n <= 0) return {};
  // R's seq(from, to, length.out) rounds each interior step as one product and
  // one sum; the statistics' version is that formula.
  return r::seq(from, to, static_cast<double>(n));
}

std::vector<double> seq_by_capped(double from, double to, double by) {
  // Returns before the division, which for a step of 0 would be 0 / 0.
  if (to == 0 && to - from == 0) return {to};
  // The small addition rescues an end point lost to rounding: 0.3 / 0.1 gives 2.9999999999999996,
  // which would truncate to 2 steps instead of 3.
  const double span = (to - from) / by + 1e-10;
  // Written as a negation so that a NaN span is caught along with a negative one.
  if (!(span >= 0)) return {};
  // A count beyond any array is a failed allocation, checked before the conversion.
  if (span >= 0x1p62) throw std::bad_alloc();
  const auto m = static_cast<int64_t>(std::trunc(span));
  std::vector<double> out(static_cast<size_t>(m) + 1);
  for (int64_t i = 0; i <= m; ++i) {
    // Multiplying by the index keeps rounding errors from piling up as repeated addition would.
    const double v = from + by * static_cast<double>(i);
    out[static_cast<size_t>(i)] = v > to ? to : v;
  }
  return out;
}

}  // namespace morvex::gcf
