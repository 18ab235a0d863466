/*
 * Writes the output values of one location from two buffers already filled for it: the local
 * fields per covariate and the window quantiles per covariate and band. assemble_location first
 * copies both buffers into the sweep columns when a sweep is on, then reduces them to one number
 * per recipe through the band helpers. Calls for different locations write different elements of
 * the result, but each running call needs its own band vector, which is overwritten as scratch.
 */
#include "gcf/assembly.h"

#include <cmath>
#include <limits>

namespace morvex::gcf {

namespace {

// One value unchanged (NaN included), none NaN, several their band mean.
double band_value(std::vector<double>& band) {
  if (band.empty()) return std::numeric_limits<double>::quiet_NaN();
  // Returning the entry itself keeps a NaN's own payload; the mean would skip it and make a new
  // NaN from 0/0.
  if (band.size() == 1) return band.front();
  return band_mean(band);
}

}  // namespace

double band_mean(const std::vector<double>& values) {
  double s = 0.0;
  int32_t count = 0;
  for (double v : values) {
    if (std::isnan(v)) continue;
    s += v;
    ++count;
  }
  // With no usable value this is 0.0 / 0, which gives the NaN promised to callers, so the division
  // must stay in floating point.
  return s / static_cast<double>(count);
}

double band_quantile_mean(const WindowContext& wc, const VariableRecipe& recipe, int32_t q,
                          const double* window_quantiles, std::vector<double>& band) {
  band.clear();
  for (int32_t b : recipe.columns) {
    // The buffer runs covariate, then band, then quantile: with B = 3 and Q = 5, covariate 1, band
    // 2 and q = 4 read (1 * 3 + 2) * 5 + 4 = 29. The cast comes first so that the products are
    // 64-bit.
    band.push_back(window_quantiles[(static_cast<int64_t>(recipe.covariate) * wc.B + b) * wc.Q + q]);
  }
  return band_value(band);
}

void assemble_location(const WindowContext& wc, int64_t a, const double* local_fields,
                       const double* window_quantiles, std::vector<double>& band) {
  FieldResult& result = *wc.result;
  const int64_t n = wc.n;
  const int64_t S = wc.column_offsets[11];
  const int64_t BQ = static_cast<int64_t>(wc.B) * wc.Q;
  if (wc.sweep) {
    for (int64_t c = 0; c < wc.p; ++c) {
      for (int64_t o = 0; o < S; ++o) result.sweep_values[static_cast<size_t>((c * S + o) * n + a)] = local_fields[c * S + o];
      for (int64_t u = 0; u < BQ; ++u) {
        // Quantile columns follow the local columns of all covariates: with p = 2, S = 3 and BQ =
        // 4, c = 1 and u = 2 give column 6 + 4 + 2 = 12.
        result.sweep_values[static_cast<size_t>((wc.p * S + c * BQ + u) * n + a)] = window_quantiles[c * BQ + u];
      }
    }
  }
  const std::vector<VariableRecipe>& recipes = *wc.recipes;
  for (size_t j = 0; j < recipes.size(); ++j) {
    const VariableRecipe& r = recipes[j];
    const int64_t c = r.covariate;
    double d = 0.0;
    switch (r.kind) {
      case VariableKind::raw:
        d = (*wc.raw_columns)[static_cast<size_t>(c)][static_cast<size_t>(a)];
        break;
      case VariableKind::single:
        d = local_fields[c * S + r.column];
        break;
      case VariableKind::band:
        band.clear();
        for (int32_t col : r.columns) band.push_back(local_fields[c * S + col]);
        d = band_value(band);
        break;
      case VariableKind::distribution: {
        // Each call refills band and returns a plain number, so two calls in one expression cannot
        // disturb each other whatever their order of evaluation.
        auto f = [&](int i) {
          return band_quantile_mean(wc, r, r.quantile_index[static_cast<size_t>(i)], window_quantiles, band);
        };
        switch (r.stat) {
          case 0:
            d = f(2);
            break;
          case 1:
            d = f(3) - f(1);
            break;
          case 2:
            d = f(0);
            break;
          case 3:
            d = f(4);
            break;
          case 4: {
            const double med = f(2);
            // Upper distance minus lower distance around the middle: values 1, 4 and 10 give (10 +
            // 1) - 8 = 3, and a symmetric spread gives 0.
            d = (f(4) + f(0)) - (med + med);
            break;
          }
          default:
            d = 0.0;
        }
        break;
      }
      default:
        d = 0.0;
    }
    result.values[j * static_cast<size_t>(n) + static_cast<size_t>(a)] = d;
  }
}

}  // namespace morvex::gcf
