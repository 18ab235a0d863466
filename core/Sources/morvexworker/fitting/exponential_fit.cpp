/*
 * Fits a nugget plus an exponential structure to a sample variogram by weighted Gauss-Newton
 * steps, and words the warnings that come with it. An inner loop repeats linearise, solve and step
 * until the weighted error settles, the equations turn singular or the iteration limit is reached.
 * An outer loop runs it again with a sill held at 0 when that sill came out negative. Warnings
 * pile up over all passes in the caller's list.
 */
#include <cmath>
#include <limits>

#include "core/context.h"
#include "fitting/variogram.h"
#include "fitting/variogram_detail.h"

namespace morvex::methods::lisp {

std::pair<std::string, std::string> no_convergence_warning() {
  const std::string n = std::to_string(kFitIterations);
  return {"No convergence after " + n + " iterations: try different initial values?",
          "迭代 " + n + " 次后仍未收敛：可尝试其他初值？"};
}

std::pair<std::string, std::string> singular_fit_warning() {
  return {"singular model in variogram fit", "变异函数拟合中出现奇异模型"};
}

std::pair<std::string, std::string> infinite_weight_warning() {
  return {"infinite weight during fit", "拟合中出现无穷大的权重"};
}

// Recognises a warning by comparing both texts with freshly built ones, so a change of wording in
// the functions above carries over by itself.
std::pair<std::string, std::string> fit_warning_said(const std::pair<std::string, std::string>& warning) {
  const std::string n = std::to_string(kFitIterations);
  if (warning == no_convergence_warning())
    return {"it did not converge within " + n + " iterations", "迭代 " + n + " 次仍未收敛"};
  if (warning == singular_fit_warning())
    return {"it met a singular model, one its equations cannot settle", "遇到方程无法确定的奇异模型"};
  if (warning == infinite_weight_warning())
    return {"a bin of the sample variogram lies at distance 0, where its weight is infinite",
            "样本变异函数有分箱位于距离 0 处，其权重为无穷大"};
  // Only the three above come back with a fit; a warning of another kind
  // stops it with its own reason.
  return {"it stopped on a condition it could not meet", "因无法满足的条件而停止"};
}

}  // namespace morvex::methods::lisp

namespace morvex::methods::lisp::vario {

namespace {

// Parameter slots: the nugget, the partial sill, the nugget structure's range
// (always 0, never fitted) and the exponential range.
enum Slot : int { kNugget = 0, kPsill = 1, kNuggetRange = 2, kRange = 3 };

constexpr int kMaxIterations = kFitIterations;

void warn_infinite_weight(Warnings& w) { w.push_back(infinite_weight_warning()); }
void warn_singular(Warnings& w) { w.push_back(singular_fit_warning()); }
void warn_no_convergence(Warnings& w) { w.push_back(no_convergence_warning()); }

// γ(h) with γ(0) = 0: the nugget counts only away from distance 0.
double model_value(const double par[4], double h, double& e) {
  // Also hands back e, the exponential term, which the Jacobian reuses.
  if (h == 0.0) {
    e = 1.0;
    return 0.0;
  }
  // With nugget 1, partial sill 3, range 10 and h = 10, e is 0.368 and the value 1 + 3 * 0.632 =
  // 2.896.
  e = std::exp((-h) / par[kRange]);
  return std::fma(par[kPsill], 1.0 - e, std::fma(1.0, par[kNugget], 0.0));
}

double weighted_sse(const Ev& ev, const double par[4], const std::vector<double>& w) {
  double sse = 0.0;
  for (size_t i = 0; i < ev.dist.size(); ++i) {
    double e;
    const double r = ev.gamma[i] - model_value(par, ev.dist[i], e);
    sse = std::fma(w[i] * r, r, sse);
  }
  return sse;
}

}  // namespace

ExponentialFit fit_exponential_variogram(Context& ctx, const Ev& ev, double nugget0,
                                         double psill0, double range0, Warnings& warnings) {
  double par[4] = {nugget0, psill0, 0.0, range0};
  // A partial sill of 0 would make the range column of the Jacobian all zero and the equations
  // singular at once, so zero starts become 1.
  if (par[kNugget] == 0.0) par[kNugget] = 1.0;
  if (par[kPsill] == 0.0) par[kPsill] = 1.0;
  bool fit_sill[2] = {true, true};
  const bool fit_range[2] = {false, true};
  const size_t nb = ev.dist.size();

  // A pass that stopped at the iteration limit warned that the fit did not
  // converge; a refit with a sill fixed at 0 may settle, but on a model the
  // data did not choose, and its range is then no fitted scale either.
  bool converged = true;
  // At most three passes: a new one starts only when a fitted sill went negative, and that sill
  // then stays at 0.
  for (;;) {
    ctx.check_cancelled();
    std::vector<double> w(nb, 0.0);
    double sse = 0.0;
    bool singular = false;
    // Makes the first step count as a huge gain, so it does not pass for convergence.
    double sse_prev = std::numeric_limits<double>::max();
    int k = 0;
    for (;;) {
      int p_slots[4];
      int np = 0;
      // Packs the fitted parameters into consecutive columns. With the nugget held at 0 the slots
      // are partial sill and range, and P is 2.
      if (fit_sill[0]) p_slots[np++] = kNugget;
      if (fit_range[0]) p_slots[np++] = kNuggetRange;
      if (fit_sill[1]) p_slots[np++] = kPsill;
      if (fit_range[1]) p_slots[np++] = kRange;
      const size_t P = static_cast<size_t>(np);
      std::vector<double> theta(P);
      for (size_t j = 0; j < P; ++j) theta[j] = par[p_slots[j]];

      std::vector<double> jac(nb * P);  // row-major: bin i, parameter j
      std::vector<double> r(nb);
      for (size_t i = 0; i < nb; ++i) {
        const double h = ev.dist[i];
        double e;
        r[i] = ev.gamma[i] - model_value(par, h, e);
        for (size_t j = 0; j < P; ++j) {
          double v = 0.0;
          switch (p_slots[j]) {
            // The model is 0 at distance 0 whatever the parameters, so the derivatives vanish
            // there.
            case kNugget: v = h != 0.0 ? 1.0 : 0.0; break;
            case kPsill: v = h != 0.0 ? 1.0 - e : 0.0; break;
            // Derivative of psill * (1 - exp(-h / range)) by the range: -psill * h / range² * e.
            case kRange: v = par[kPsill] * ((((-h) / par[kRange]) / par[kRange]) * e); break;
            default: v = 0.0; break;
          }
          jac[i * P + j] = v;
        }
      }

      bool exit_singular = false;
      // Weights depend only on counts and distances, so the first step sets them for the whole
      // pass.
      if (k == 0) {
        for (size_t i = 0; i < nb; ++i) {
          const double h = ev.dist[i];
          // Written as a negation so that a NaN distance lands here too.
          if (!(std::fabs(h) > 1e-30)) {
            // The weights stand as far as computed: this bin keeps its bare count.
            w[i] = ev.np[i];
            warn_infinite_weight(warnings);
            exit_singular = true;
            break;
          }
          // 20 pairs at distance 10 weigh 20 / 100 = 0.2.
          w[i] = ev.np[i] / (h * h);
        }
      }

      std::vector<double> delta(P, 0.0);
      bool cut = false;
      if (!exit_singular) {
        for (size_t i = 0; i < nb; ++i) {
          // Scaling rows and residuals by the root of the weight makes the plain products below
          // the weighted normal equations.
          const double s = std::sqrt(w[i]);
          for (size_t j = 0; j < P; ++j) jac[i * P + j] *= s;
          r[i] *= s;
        }
        std::vector<double> a(P * P, 0.0);  // column-major
        for (size_t c = 0; c < P; ++c) {
          for (size_t row = 0; row < P; ++row) {
            double sum = 0.0;
            for (size_t i = 0; i < nb; ++i) sum = std::fma(jac[i * P + row], jac[i * P + c], sum);
            // The factorisation uses the upper triangle only, so the lower one is left at 0.
            a[c * P + row] = row > c ? 0.0 : sum;
          }
          double sum = 0.0;
          for (size_t i = 0; i < nb; ++i) sum = std::fma(jac[i * P + c], r[i], sum);
          delta[c] = sum;
        }
        const auto order = static_cast<int32_t>(P);
        if (cholesky_upper(order, a.data(), order) != 0) {
          exit_singular = true;
        } else {
          // delta goes in as the right-hand side and comes out as the step.
          cholesky_solve_upper(order, a.data(), order, delta.data());
          double dd = 0.0, tt = 0.0;
          for (size_t j = 0; j < P; ++j) dd = std::fma(delta[j], delta[j], dd);
          for (size_t j = 0; j < P; ++j) tt = std::fma(theta[j], theta[j], tt);
          // A ratio of squared lengths. At 0.8 the step is multiplied by 0.25, and a shortened
          // step may not count as converged.
          const double ratio = dd / tt;
          if (ratio > 0.2) {
            for (double& d : delta) d *= 0.2 / ratio;
            cut = true;
          }
        }
      }
      if (exit_singular) {
        warn_singular(warnings);
        singular = true;
        // No step is applied here, so the error belongs to the parameters of the last completed
        // step.
        sse = weighted_sse(ev, par, w);
        break;
      }

      for (size_t j = 0; j < P; ++j) par[p_slots[j]] = theta[j] + delta[j];
      sse = weighted_sse(ev, par, w);
      double rel = sse_prev - sse;
      // For an error near zero the difference stays absolute, which avoids dividing by 0.
      if (sse > 2.220446049250313e-15) rel = rel / sse;
      ++k;
      // A step that raised the error gives a negative rel and the loop goes on.
      if (rel >= 0.0 && rel < 1e-5 && !cut) {
        singular = false;
        // Settling on the very last allowed step is still reported as no convergence.
        if (k == kMaxIterations) {
          warn_no_convergence(warnings);
          converged = false;
        }
        break;
      }
      sse_prev = sse;
      if (k == kMaxIterations) {
        warn_no_convergence(warnings);
        converged = false;
        singular = false;
        break;
      }
    }

    if (par[kNugget] < 0.0 || par[kPsill] < 0.0) {
      // A nugget of -0.4 with partial sill 2 restarts as nugget 0, held fixed, and partial sill 2,
      // still fitted.
      fit_sill[0] = par[kNugget] > 0.0;
      if (par[kNugget] < 0.0) par[kNugget] = 0.0;
      fit_sill[1] = par[kPsill] > 0.0;
      if (par[kPsill] < 0.0) par[kPsill] = 0.0;
      par[kNuggetRange] = 0.0;
      // The range of the rejected pass is discarded. If the partial sill is the one held at 0, the
      // range column is zero, the next pass ends as singular and this starting range is returned.
      par[kRange] = range0;
      continue;
    }
    return ExponentialFit{par[kNugget], par[kPsill], par[kRange], sse, singular, converged};
  }
}

}  // namespace morvex::methods::lisp::vario
