/*
 * Predicts a response at each prediction row as a weighted mean of training responses, in a fast
 * form for several κ and a plain form for one. Both first take one spread per covariate from the
 * pooled data, then work row by row: squared differences become exponents, the smallest
 * exponential over the covariates becomes the similarity, and a quantile of the similarities
 * decides which samples count. A NaN has to be caught before that quantile is taken. The two forms
 * share the denominator, exponent and error helpers, so a change to one of these reaches both.
 */
#include "gos/similarity.h"

#include <algorithm>
#include <cmath>
#include <vector>

#include "core/context.h"
#include "core/error.h"
#include "core/thread_pool.h"
#include "gos/quantile_one.h"
#include "stats/exp.h"
#include "stats/na.h"
#include "stats/quantile.h"
#include "stats/summary.h"

namespace morvex::methods::gos {
namespace {

// Rows of one parallel chunk; the chunk's scratch is allocated once for them.
constexpr int64_t kRowGrain = 16;

// The exponent's denominator 2·w² with w = s² / δ and δ = sqrt(S / m): the local
// spread divides by the number of rows predicted together, not by n, as the
// method's R code does.
double exponent_denominator(double s, double squares_sum, int64_t m) {
  const double delta = std::sqrt(squares_sum / static_cast<double>(m));
  const double w = s * s / delta;
  return w * w * 2;
}

double exponent(double squared, double denominator) { return -squared / denominator; }

}  // namespace

std::vector<double> covariate_sd(const Matrix& train, const Matrix& pred) {
  std::vector<double> out(static_cast<size_t>(std::max(train.cols, 0)));
  std::vector<double> values;
  for (int32_t c = 0; c < train.cols; ++c) {
    const auto t = train.column(c);
    const auto x = pred.column(c);
    values.assign(t.begin(), t.end());
    // Both sets are pooled into one sample: training values 1 and 3 with the prediction value 5
    // give 2. The result therefore depends on which rows are predicted together.
    values.insert(values.end(), x.begin(), x.end());
    out[static_cast<size_t>(c)] = r::sd(values, false);
  }
  return out;
}

// Both kernels report through this function, so code and texts are the same on either path. The
// tests hold both texts literally and must change with them.
void throw_nan_similarity() {
  throw_error(MORVEX_E_INVALID_INPUT,
              "GOS: a similarity is undefined (NaN), so quantile() fails as in R: missing values "
              "and NaN's not allowed if 'na.rm' is FALSE. Usually a covariate is constant "
              "(standard deviation 0) or has non-finite values; remove it.",
              "GOS：相似度无定义（NaN），与 R 一样 quantile() 报错：na.rm 为 FALSE 时不允许缺失值或 "
              "NaN。通常是某个协变量为常数（标准差为 0）或含非有限值；请去掉该协变量。");
}

GosMultiResult gos_fast(const Matrix& train, std::span<const double> y, const Matrix& pred,
                        std::span<const double> kappas, int uncertainty_kappa, Context& ctx) {
  const int64_t n = train.rows;
  const int64_t m = pred.rows;
  const int32_t p = train.cols;
  const std::vector<double> s = covariate_sd(train, pred);
  std::vector<double> probs(kappas.size());
  // κ is the share to keep, so κ = 0.2 asks for the 0.8 quantile and κ = 1 for the minimum, which
  // keeps every sample.
  for (size_t j = 0; j < kappas.size(); ++j) probs[j] = 1 - kappas[j];

  GosMultiResult out;
  out.predictions.assign(kappas.size(), std::vector<double>(static_cast<size_t>(m), 0.0));
  // An index past the end of kappas also gets here; no κ matches it later, so its vectors stay at
  // zero.
  if (uncertainty_kappa >= 0) {
    for (auto& u : out.uncertainty) u.assign(static_cast<size_t>(m), 0.0);
  }
  const auto nn = static_cast<size_t>(n);
  // Every row has n similarities, so where each κ's threshold sits among them
  // is fixed once for all rows.
  const QuantilePlan thresholds_plan(n, probs);

  // Chunks share only read-only inputs and write only elements begin to end - 1 of the presized
  // outputs, so they need no lock.
  parallel_for(ctx, m, kRowGrain, [&](int64_t begin, int64_t end) {
    std::vector<double> ex(nn * static_cast<size_t>(std::max(p, 0)));
    std::vector<double> sim(nn);
    std::vector<double> copy(nn);
    std::vector<double> thresholds(kappas.size());
    std::vector<double> kept;
    kept.reserve(nn);
    for (int64_t i = begin; i < end; ++i) {
      ctx.check_cancelled();
      for (int32_t c = 0; c < p; ++c) {
        const double* t = train.data.data() + c * n;
        // ex holds one run of n exponents per covariate, overwritten for each row.
        double* e = ex.data() + static_cast<size_t>(c) * nn;
        const double xi = pred.data[static_cast<size_t>(c * m + i)];
        double total = 0.0;
        for (size_t k = 0; k < nn; ++k) {
          const double d = xi - t[k];
          e[k] = d * d;
          total += e[k];
        }
        const double denominator = exponent_denominator(s[static_cast<size_t>(c)], total, m);
        for (size_t k = 0; k < nn; ++k) e[k] = exponent(e[k], denominator);
      }
      for (size_t k = 0; k < nn; ++k) {
        double a_min = ex[k];
        bool nan = a_min != a_min;
        for (int32_t c = 1; c < p; ++c) {
          const double a = ex[static_cast<size_t>(c) * nn + k];
          // A NaN has to be noted apart, because a < a_min is false for it and the minimum would
          // pass over it.
          nan |= a != a;
          if (a < a_min) a_min = a;
        }
        if (nan) throw_nan_similarity();
        double e_min = r::exp(a_min);
        // exp is monotone away from ties and underflow; there the minimum of the
        // exponents gives the minimum of the exponentials, and only near-ties and
        // the subnormal range need the other exponentials to match R exactly.
        for (int32_t c = 0; c < p; ++c) {
          const double a = ex[static_cast<size_t>(c) * nn + k];
          // With exponents -2 and -1 the single exp(-2) is enough; with -730 and -720 both are
          // evaluated. An exponent equal to a_min would only repeat the same result.
          if (a != a_min && (a_min < -700 || a <= a_min + 1e-12)) {
            const double e = r::exp(a);
            if (e < e_min) e_min = e;
          }
        }
        sim[k] = e_min;
      }
      // The quantile step works on a copy, since sim[k] must stay paired with y[k] for the sums
      // below.
      copy = sim;
      thresholds_plan.evaluate(copy, thresholds);
      for (size_t j = 0; j < kappas.size(); ++j) {
        const double threshold = thresholds[j];
        const bool wants_uncertainty = static_cast<int64_t>(j) == uncertainty_kappa;
        if (wants_uncertainty) kept.clear();
        double num = 0.0;
        double den = 0.0;
        for (size_t k = 0; k < nn; ++k) {
          // Samples tied with the threshold all stay, so more than κ·n of them can be kept.
          if (sim[k] >= threshold) {
            num += sim[k] * y[k];
            den += sim[k];
            if (wants_uncertainty) kept.push_back(sim[k]);
          }
        }
        // When every kept similarity has underflowed to 0, or there are no samples, this is 0 / 0
        // and the prediction is NaN.
        out.predictions[j][static_cast<size_t>(i)] = num / den;
        if (!wants_uncertainty) continue;
        const auto count = static_cast<int64_t>(kept.size());
        // Every ζ level is at least 0.9, so only the tail from the 0.9 quantile's
        // lower position on needs sorting.
        const double span = static_cast<double>(std::max<int64_t>(count - 1, 0));
        // first is a 1-based position: 12 kept values give floor(1 + 9.9) = 10, so only the three
        // largest get sorted.
        const auto first = static_cast<int64_t>(std::floor(1 + 0.9 * span));
        if (count > 0) {
          const auto at = kept.begin() + (first - 1);
          // This puts the right value at that position with nothing smaller after it, so sorting
          // the rest yields the same tail as a full sort.
          std::nth_element(kept.begin(), at, kept.end());
          std::sort(at, kept.end());
        }
        const double* tail = count > 0 ? kept.data() + (first - 1) : nullptr;
        for (size_t level = 0; level < kZetaLevels.size(); ++level) {
          // At level 1.0 the quantile is the largest similarity, so a best match of 0.8 leaves an
          // uncertainty of 0.2.
          out.uncertainty[level][static_cast<size_t>(i)] =
              1 - quantile_sorted_tail(tail, first, count, kZetaLevels[level]);
        }
      }
    }
  });
  return out;
}

GosResult gos_reference(const Matrix& train, std::span<const double> y, const Matrix& pred,
                        double kappa, Context& ctx) {
  const int64_t n = train.rows;
  const int64_t m = pred.rows;
  const auto nn = static_cast<size_t>(n);
  const std::vector<double> s = covariate_sd(train, pred);
  GosResult out;
  out.prediction.assign(static_cast<size_t>(m), 0.0);
  for (auto& u : out.uncertainty) u.assign(static_cast<size_t>(m), 0.0);
  const double prob[] = {1 - kappa};
  std::vector<double> squares(nn);
  std::vector<double> sim(nn);
  for (int64_t i = 0; i < m; ++i) {
    ctx.check_cancelled();
    for (int32_t c = 0; c < train.cols; ++c) {
      const auto t = train.column(c);
      const double xi = pred.at(i, c);
      for (size_t k = 0; k < nn; ++k) {
        const double d = xi - t[k];
        squares[k] = d * d;
      }
      const double denominator =
          exponent_denominator(s[static_cast<size_t>(c)], r::sum(squares, false), m);
      for (size_t k = 0; k < nn; ++k) {
        const double e = r::exp(exponent(squares[k], denominator));
        // The first covariate overwrites what the previous row left in sim; later ones can only
        // lower it or mark it missing.
        if (c == 0) {
          sim[k] = e;
        } else if (r::is_missing(e) || r::is_missing(sim[k])) {
          // std::min(sim[k], e) would return sim[k] for a NaN e and lose it, so missing values are
          // carried on explicitly.
          sim[k] = r::na_real();
        } else {
          sim[k] = std::min(sim[k], e);
        }
      }
    }
    if (std::any_of(sim.begin(), sim.end(), r::is_missing)) throw_nan_similarity();
    const double threshold = r::quantile(sim, prob, false)[0];
    std::vector<double> kept;
    std::vector<double> weighted;
    for (size_t k = 0; k < nn; ++k) {
      if (sim[k] >= threshold) {
        kept.push_back(sim[k]);
        weighted.push_back(sim[k] * y[k]);
      }
    }
    out.prediction[static_cast<size_t>(i)] = r::sum(weighted, false) / r::sum(kept, false);
    // The ζ quantiles run over the kept similarities only, not over all n.
    const std::vector<double> q = r::quantile(kept, kZetaLevels, false);
    for (size_t level = 0; level < kZetaLevels.size(); ++level) {
      out.uncertainty[level][static_cast<size_t>(i)] = 1 - q[level];
    }
  }
  return out;
}

}  // namespace morvex::methods::gos
