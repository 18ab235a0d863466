/*
 * Computes a value per location and covariate from the location's neighbours and from those it
 * shares with each of them. geocomplexity sizes the result columns up front and splits the
 * locations into ranges; geocomplexity_range fills one range, merging the neighbour lists once per
 * location and reusing them for each covariate. Ranges read common input and write separate
 * elements of the result, so they need no lock, and the split does not change a value. The flavour
 * A decides the order of operations and the rounding, not the formula.
 */
#include "gcf/geocomplexity.h"

#include <algorithm>
#include <cmath>
#include <type_traits>

#include "core/thread_pool.h"
#include "gcf/arith.h"

namespace morvex::gcf {

namespace {

// The shared neighbours of a and h, ascending: both lists are ascending, so a
// merge finds them. The R flavours enumerate them in this order too, so no
// value depends on a hash function's iteration order.
void shared_neighbours(const std::vector<int32_t>& na, const std::vector<int32_t>& nh, std::vector<int32_t>& out) {
  out.clear();
  size_t i = 0;
  size_t j = 0;
  while (i < na.size() && j < nh.size()) {
    if (na[i] < nh[j]) {
      ++i;
    } else if (nh[j] < na[i]) {
      ++j;
    } else {
      out.push_back(na[i]);
      ++i;
      ++j;
    }
  }
}

}  // namespace

template <class A>
void geocomplexity_range(const GeocomplexityInput& in, int64_t begin, int64_t end, Context& context) {
  const double w = in.w;
  // Both buffers are kept across locations to reuse their memory. shared only grows, so just its
  // first na.size() entries belong to the current location; later ones may be left from an earlier
  // one.
  std::vector<std::vector<int32_t>> shared;
  std::vector<double> v;
  for (int64_t a = begin; a < end; ++a) {
    context.check_cancelled();
    const auto au = static_cast<size_t>(a);
    const std::vector<int32_t>& na = in.neighbours[au];
    const double e = static_cast<double>(static_cast<int32_t>(na.size()));
    // Found once per (a, h); they serve every covariate.
    if (shared.size() < na.size()) shared.resize(na.size());
    for (size_t q = 0; q < na.size(); ++q) {
      shared_neighbours(na, in.neighbours[static_cast<size_t>(na[q])], shared[q]);
    }
    for (size_t c = 0; c < in.z.size(); ++c) {
      const std::vector<double>& z = in.z[c];
      double s = 0.0;
      for (int32_t j : na) s = s + w * z[static_cast<size_t>(j)];
      double gc = 0.0;
      if constexpr (std::is_same_v<A, BuiltinArith>) {
        double p = 0.0;
        for (size_t q = 0; q < na.size(); ++q) {
          const std::vector<int32_t>& common = shared[q];
          // Without shared neighbours the term would be 0 / 0, and the NaN would spread through
          // the whole sum.
          if (common.empty()) continue;
          double t = 0.0;
          for (int32_t m : common) t = t + w * z[static_cast<size_t>(m)];
          const double wz = w * z[static_cast<size_t>(na[q])];
          p = p + (t * wz) / static_cast<double>(common.size());
        }
        // With w = 0.5, z[a] = 1 and two neighbours of values 2 and 4 that are also each other's
        // neighbours: s = 1 + 2 = 3, p = 2 * 1 + 1 * 2 = 4, so gc = -(3 * 1 + 4) / 2 = -3.5.
        gc = -(s * z[au] + p) / e;
      } else {
        // The same formula as above in exact arithmetic, but the factors are grouped differently
        // and the mean is taken by two_pass_mean, so the last bits can differ. Regrouping a
        // product here changes results.
        const double part1 = s * ((-1.0 / e) * z[au]);
        double part2 = 0.0;
        for (size_t q = 0; q < na.size(); ++q) {
          const std::vector<int32_t>& common = shared[q];
          if (common.empty()) continue;
          v.clear();
          for (int32_t m : common) v.push_back(w * (w * z[static_cast<size_t>(m)]));
          const double mm = two_pass_mean(v);
          const double zh = z[static_cast<size_t>(na[q])];
          if constexpr (is_fused_arith<A>) {
            part2 = std::fma(mm, zh, part2);
          } else {
            part2 = mm * zh + part2;
          }
        }
        if constexpr (is_fused_arith<A>) {
          gc = std::fma(-1.0 / e, part2, part1);
        } else {
          gc = part1 - (1.0 / e) * part2;
        }
      }
      in.out[c][au] = gc;
    }
  }
}

template <class A>
std::vector<std::vector<double>> geocomplexity(const std::vector<std::vector<double>>& z,
                                               const std::vector<std::vector<int32_t>>& neighbours, int32_t k,
                                               bool parallel, Context& context) {
  const int64_t n = z.empty() ? 0 : static_cast<int64_t>(z.front().size());
  std::vector<std::vector<double>> out(z.size(), std::vector<double>(static_cast<size_t>(n), 0.0));
  // in holds references to z, neighbours and out, so all three must outlive the loops below.
  const GeocomplexityInput in{z, neighbours, 1.0 / static_cast<double>(k), out};
  if (parallel) {
    parallel_for(context, n, 32, [&](int64_t begin, int64_t end) {
      context.check_cancelled();
      geocomplexity_range<A>(in, begin, end, context);
    });
  } else {
    // The last block is cut at n: 600 locations run as 0-256, 256-512 and 512-600.
    for (int64_t begin = 0; begin < n; begin += 256) {
      context.check_cancelled();
      geocomplexity_range<A>(in, begin, std::min<int64_t>(n, begin + 256), context);
    }
  }
  return out;
}

// The template bodies are in this source file, so a flavour used elsewhere needs its own line
// below or the program does not link.
#define KESTROW_GC_INSTANCE(A)                                                                            \
  template std::vector<std::vector<double>> geocomplexity<A>(                                             \
      const std::vector<std::vector<double>>&, const std::vector<std::vector<int32_t>>&, int32_t, bool,   \
      Context&);                                                                                          \
  template void geocomplexity_range<A>(const GeocomplexityInput&, int64_t, int64_t, Context&);
KESTROW_GC_INSTANCE(BuiltinArith)
KESTROW_GC_INSTANCE(RLinuxArith)
KESTROW_GC_INSTANCE(RArm64Arith)
#undef KESTROW_GC_INSTANCE

}  // namespace morvex::gcf
