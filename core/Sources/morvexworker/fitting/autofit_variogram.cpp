/*
 * Fits an exponential variogram to point values with starting values taken from the data. The
 * extent's diagonal sets twelve bin boundaries, the values less their mean go into a sample
 * variogram, and sparse bins are merged until the bins hold enough pairs or one boundary is left.
 * The smallest, median and largest semivariances then start the least-squares fit, which adds its
 * warnings to the same record. Unusable input or an unusable model ends in raise_automap_failure,
 * not in a partly filled record.
 */
#include <algorithm>
#include <cmath>

#include "core/context.h"
#include "fitting/variogram.h"
#include "fitting/variogram_detail.h"
#include "spatial/distance.h"
#include "stats/quantile.h"
#include "stats/summary.h"

namespace morvex::methods::lisp {

namespace {

using vario::Ev;

// Square root of the double machine epsilon, 2^-26.
constexpr double kSqrtEpsilon = 1.4901161193847656e-08;
// Percentages of 0.35 times the diagonal: a diagonal of 100 gives boundaries from 0.7 to 35.
constexpr double kMultipliers[12] = {2, 4, 6, 9, 12, 15, 25, 35, 50, 65, 80, 100};

void add_fit_error_warning(VariogramFit& fit, const std::string& message) {
  fit.warnings.emplace_back("An error has occured during variogram fitting (" + message +
                                "); this particular variogram fit is not taken into account.",
                            "变异函数拟合出错（" + message + "），此次拟合不予采用。");
}

// Form B: the warning just added, with the initial values of the fit. The
// range is a distance, in metres on the plane and in kilometres on the
// sphere, and says which; the nugget and sill are in the response's squared
// units, which the fit does not know.
[[noreturn]] void fail_with_initial_values(const VariogramFit& fit, double nugget0, double psill0, double range0,
                                           bool planar, const std::string& reason_en, const std::string& reason_zh) {
  // Needs at least one warning in the record, since back() on an empty vector is undefined; both
  // callers add theirs just before.
  const auto& [en, zh] = fit.warnings.back();
  const std::string n = vario::format_g6(nugget0);
  const std::string p = vario::format_g6(psill0);
  const std::string r = vario::format_g6(range0);
  vario::raise_automap_failure(
      en + " (initial nugget " + n + ", partial sill " + p + ", range " + r + (planar ? " m" : " km") + ").",
      zh + "（初值：块金 " + n + "，偏基台 " + p + "，变程 " + r + (planar ? " m" : " km") + "）。", reason_en,
      reason_zh);
}

// R's min and max: a NaN anywhere gives NaN.
double r_extreme(std::span<const double> v, bool largest) {
  // The span must not be empty. NaN is tested by itself because comparisons with it are false and
  // would pass over it.
  double m = v.front();
  for (double x : v) {
    if (std::isnan(x)) return x;
    if (largest ? x > m : x < m) m = x;
  }
  return m;
}

bool has_sparse_bin(const Ev& ev) {
  return std::any_of(ev.np.begin(), ev.np.end(), [](double np) { return np < 5.0; });
}

}  // namespace

VariogramFit autofit_variogram(Context& ctx, std::span<const double> x, std::span<const double> y,
                               std::span<const double> z, bool exact, bool planar) {
  VariogramFit out;
  if (z.empty()) vario::raise_automap_failure("no data.", "没有数据。");

  // A NaN coordinate makes the box NaN, as R's range() does, whatever its place.
  const double xmin = r_extreme(x, false), xmax = r_extreme(x, true);
  const double ymin = r_extreme(y, false), ymax = r_extreme(y, true);
  double diagonal =
      planar ? std::hypot(xmin - xmax, ymin - ymax) : spatial::gcdist(xmin, ymin, xmax, ymax);
  if (!std::isfinite(diagonal)) {
    // As R sp's spDistsN1 allows, a degenerate extent measures 0.
    if (std::fabs(xmin - xmax) < kSqrtEpsilon && std::fabs(ymin - ymax) < kSqrtEpsilon) {
      // A NaN or infinite difference fails both comparisons above, so only a box of almost no size
      // gets here.
      diagonal = 0.0;
    } else {
      vario::raise_automap_failure("non-finite distances in spDistsN1.", "spDistsN1 得到非有限距离。",
                                   "the points' extent has no finite size", "点的范围没有有限的大小");
    }
  }
  out.diagonal = diagonal;

  std::vector<double> b;
  // The tests compare boundaries exactly, so regrouping this product could break them in the last
  // bit.
  for (double m : kMultipliers) b.push_back(((diagonal * m) * 0.35) / 100.0);

  // The least-squares intercept of the values on a constant, as lm computes it.
  double s = 0.0;
  for (double v : z) s += v;
  const double root_n = std::sqrt(static_cast<double>(z.size()));
  // Dividing twice by the root gives the mean, though its last bits may differ from s / n. For 1,
  // 2, 3, 6: 12 / 2 = 6, then 6 / 2 = 3.
  double t = s / root_n;
  if (t != 0.0) t = t / root_n;
  std::vector<double> residuals(z.size());
  for (size_t i = 0; i < z.size(); ++i) residuals[i] = z[i] - t;

  ctx.progress(0.03, "semivariogram (automap)");
  const vario::PairWay way = exact ? vario::PairWay::exact : vario::PairWay::cheaper;
  Ev ev = vario::sample_variogram(ctx, x, y, residuals, b, way, planar);
  while (!ev.np.empty() && has_sparse_bin(ev) && b.size() > 1) {
    // Dropping the smallest boundary widens the first bin up to the next one, even when the sparse
    // bin lies further out. The last boundary is kept, so a single bin may still hold fewer than
    // five pairs.
    b.erase(b.begin());
    ev = vario::sample_variogram(ctx, x, y, residuals, b, way, planar);
  }

  out.boundaries = b;
  out.dist = ev.dist;
  out.gamma = ev.gamma;
  out.np.reserve(ev.np.size());
  for (double np : ev.np) out.np.push_back(static_cast<int64_t>(np));
  if (ev.np.empty()) {
    vario::raise_automap_failure("no point pairs within the variogram cutoff.",
                                 "变异函数截断距离内没有点对。");
  }

  const double nugget0 = r_extreme(ev.gamma, false);
  const double top[2] = {r_extreme(ev.gamma, true), r::median(ev.gamma, false)};
  // Semivariances 1, 2, 6 give nugget 1, sill (6 + 2) / 2 = 4 and partial sill 3.
  const double sill0 = r::mean(top, false);
  const double psill0 = sill0 - nugget0;
  const double range0 = diagonal * 0.1;

  // The fit weights a bin by its count over the squared distance, so a zero distance has to stop
  // here.
  if (std::any_of(ev.dist.begin(), ev.dist.end(), [](double d) { return d == 0.0; })) {
    add_fit_error_warning(out, "fit.method 7 will not work with zero distance semivariances");
    fail_with_initial_values(out, nugget0, psill0, range0, planar, "the sample variogram has pairs at distance 0",
                             "样本变异函数含距离为 0 的点对");
  }

  const vario::ExponentialFit fit =
      vario::fit_exponential_variogram(ctx, ev, nugget0, psill0, range0, out.warnings);
  // Tested before the sign, because NaN < 0 is false and would let an undefined model through.
  if (std::isnan(fit.nugget) || std::isnan(fit.psill) || std::isnan(fit.range)) {
    vario::raise_automap_failure("the fitted model is undefined (NaN).", "拟合的模型无定义（NaN）。");
  }
  // Only the range can still be negative: the fit refits with a negative sill held at 0 before it
  // returns.
  if (fit.range < 0.0) {
    out.warnings.emplace_back(
        "Some models where removed for being either NULL or having a negative sill/range/nugget.",
        "部分模型因为为空或基台值/变程/块金为负而被剔除。");
    fail_with_initial_values(out, nugget0, psill0, range0, planar, "the fit gave a negative range",
                             "拟合所得的变程为负");
  }
  out.nugget = fit.nugget;
  out.psill = fit.psill;
  out.range = fit.range;
  out.sserr = fit.sserr;
  out.singular = fit.singular;
  out.converged = fit.converged;
  return out;
}

}  // namespace morvex::methods::lisp
