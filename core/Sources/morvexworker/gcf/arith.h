#pragma once
// The three arithmetic flavours of the GCF computations. The GCF templates take
// one of these tags and reach every floating-point rule that tells the flavours
// apart through the functions below, so that each rule is written once. Anything
// not written here is evaluated alike in all three.
#include <cmath>
#include <cstdint>
#include <span>
#include <type_traits>

#include "stats/na.h"
#include "stats/summary.h"

namespace morvex::gcf {

// The plain evaluation.
struct BuiltinArith {};

// R's evaluation: T the accumulator, F whether multiply-adds are fused, Name the
// flavour's name.
template <class T, int F, const char* Name>
struct RArith {
  using accumulator = T;
  static constexpr bool fused = F != 0;
  static constexpr const char* name = Name;
};

inline constexpr char kRLinuxName[] = "r-ldouble";
inline constexpr char kRArm64Name[] = "r-arm64";

// "r-ldouble" repeats R on a platform whose long double is double's width. On
// x86-64 Linux long double is the 80-bit type, and accumulating in it would
// change every sum of this flavour, so the flavour accumulates in double and
// every caller names it through this alias.
using RLinuxArith = RArith<double, 0, kRLinuxName>;
using RArm64Arith = RArith<double, 1, kRArm64Name>;

template <class A>
inline constexpr bool is_r_arith = false;
template <class T, int F, const char* Name>
inline constexpr bool is_r_arith<RArith<T, F, Name>> = true;

template <class A>
inline constexpr bool is_fused_arith = false;
template <class T, int F, const char* Name>
inline constexpr bool is_fused_arith<RArith<T, F, Name>> = F != 0;

// R's two-pass mean: the quotient refined by the mean residual when it is finite.
inline double two_pass_mean(std::span<const double> x) {
  const double n = static_cast<double>(x.size());
  double s = 0.0;
  for (double v : x) s += v;
  double m = s / n;
  if (std::isfinite(m)) {
    double t = 0.0;
    for (double v : x) t += v - m;
    m = m + t / n;
  }
  return m;
}

// The mean of a list (response means, fold means, neighbourhood means).
template <class A>
double mean(std::span<const double> x) {
  if constexpr (is_r_arith<A>) {
    return two_pass_mean(x);
  } else {
    double s = 0.0;
    for (double v : x) s += v;
    return s / static_cast<double>(x.size());
  }
}

// The middle of the two central values of an even-length sorted list. The R
// flavours start both sums from +0, which differs only in the sign of a zero.
template <class A>
double even_median(double lo, double hi) {
  if constexpr (is_r_arith<A>) {
    const double c = 0.5 * ((0.0 + lo) + hi);
    return c + 0.5 * ((0.0 + (lo - c)) + (hi - c));
  } else {
    const double c = 0.5 * (lo + hi);
    return c + 0.5 * ((lo - c) + (hi - c));
  }
}

// log1p of a non-negative variance. R's log1p returns tiny arguments as they are.
template <class A>
double log1p_variance(double v) {
  if constexpr (is_r_arith<A>) {
    if (v == 0.0) return 0.0;
    if (std::fabs(v) <= 0x1p-52) return v;
    return std::log1p(v);
  } else {
    return std::log1p(v);
  }
}

// One step of a sum of squared deviations.
template <class A>
double add_squared(double acc, double d) {
  if constexpr (is_fused_arith<A>) {
    return std::fma(d, d, acc);
  } else {
    return acc + d * d;
  }
}

// The fused planar distance of the flavour-free queries.
inline double fused_distance(double dx, double dy) { return std::sqrt(std::fma(dy, dy, dx * dx)); }

// The distance of a radius query: whether a point lies within a buffer.
template <class A>
double window_distance(double dx, double dy) {
  if constexpr (std::is_same_v<A, RLinuxArith>) {
    return std::sqrt(dy * dy + dx * dx);
  } else {
    return fused_distance(dx, dy);
  }
}

// The squared distance of a variogram pair.
template <class A>
double pair_squared_distance(double dx, double dy) {
  if constexpr (std::is_same_v<A, RLinuxArith>) {
    return dy * dy + dx * dx;
  } else {
    return std::fma(dy, dy, dx * dx);
  }
}

// The unfused squared distance (the k-nearest search's stop test).
inline double squared_distance(double dx, double dy) { return dx * dx + dy * dy; }

// The ranking key of the k-nearest search.
template <class A>
double knn_key(double dx, double dy) {
  if constexpr (is_r_arith<A>) {
    return std::hypot(dx, dy);
  } else {
    return squared_distance(dx, dy);
  }
}

// Cross-validation statistics.
// The root mean squared error from the squared errors.
template <class A>
double rmse(std::span<const double> squared_errors) {
  if constexpr (is_r_arith<A>) {
    return std::sqrt(two_pass_mean(squared_errors));
  } else {
    double sse = 0.0;
    for (double e : squared_errors) sse += e;
    return std::sqrt(sse / static_cast<double>(squared_errors.size()));
  }
}

// The standard deviation of a metric over the computed folds; missing with fewer
// than two (NaN in the plain flavour, R's NA in the R flavours).
template <class A>
double fold_sd(std::span<const double> x) {
  if constexpr (is_r_arith<A>) {
    if (x.size() < 2) return r::na_real();
    return r::sd(x, false);
  } else {
    if (x.size() < 2) return std::nan("");
    const double m = mean<A>(x);
    double ss = 0.0;
    for (double v : x) ss = add_squared<A>(ss, v - m);
    return std::sqrt(ss / static_cast<double>(x.size() - 1));
  }
}

}  // namespace morvex::gcf
