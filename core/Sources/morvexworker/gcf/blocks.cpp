/*
 * Labels points with the square block they fall in and deals blocks or single samples into folds
 * numbered from 1. Both fold functions seed a local generator, draw one permutation through
 * sample_values and hand out fold numbers in rotation, so equal arguments give equal folds.
 * block_folds works on the distinct labels, which keeps samples of one block in one fold.
 * gather_rows copies chosen rows of separate columns into one contiguous matrix.
 */
#include "gcf/blocks.h"

#include <algorithm>
#include <charconv>
#include <cmath>
#include <string_view>
#include <unordered_map>
#include <unordered_set>

#include "core/error.h"
#include "stats/sample.h"

namespace morvex::gcf {

namespace {

// 2^63: the first double above the int64 range.
constexpr double kTwo63 = 9223372036854775808.0;

// The block number of one axis as decimal text. Outside the int64 range the
// exact decimal of the whole-number double is what the integer conversion
// would have written, so distinct blocks keep distinct labels.
void append_block_number(std::string& out, double offset, double size) {
  const double q = std::floor(offset / size);
  // This also catches a zero size and NaN coordinates, whose quotients are infinite or NaN and
  // have no block number.
  if (!std::isfinite(q)) {
    throw_error(MORVEX_E_INVALID_PARAMS, "The spatial block size is too small for these coordinates.",
                "空间块大小相对于这些坐标过小。");
  }
  // The longest finite double has 309 digits before the point, plus a sign, so 400 characters hold
  // either form.
  char buf[400];
  std::to_chars_result r;
  // The upper bound is strict because 2^63 itself does not fit int64_t and casting it would be
  // undefined; -2^63 does fit.
  if (q >= -kTwo63 && q < kTwo63) {
    r = std::to_chars(buf, buf + sizeof buf, static_cast<int64_t>(q));
  } else {
    r = std::to_chars(buf, buf + sizeof buf, q, std::chars_format::fixed, 0);
  }
  out.append(buf, r.ptr);
}

double smallest(std::span<const double> v) {
  if (v.empty()) return 0.0;
  double m = v[0];
  // A NaN after the first element is passed over, since comparisons with it are false; a NaN in
  // first place stays the minimum.
  for (double a : v) m = std::min(m, a);
  return m;
}

template <class T>
std::vector<T> pick(r::RngState& state, std::span<const T> x, int64_t size, bool replace) {
  const std::vector<int64_t> at = r::sample(state, static_cast<double>(x.size()), size, replace);
  std::vector<T> out;
  out.reserve(at.size());
  // The drawn positions count from 1, so position 1 is x[0].
  for (int64_t p : at) out.push_back(x[static_cast<size_t>(p - 1)]);
  return out;
}

}  // namespace

std::vector<std::string> spatial_block_ids(std::span<const double> x, std::span<const double> y, double size) {
  const size_t n = x.size();
  const double x0 = smallest(x);
  // The minimum is taken over the first n values of y only, those that get a label; y needs at
  // least as many values as x.
  const double y0 = smallest(y.first(std::min(n, y.size())));
  std::vector<std::string> labels(n);
  for (size_t i = 0; i < n; ++i) {
    std::string& s = labels[i];
    s = "bx";
    append_block_number(s, x[i] - x0, size);
    s += "_by";
    append_block_number(s, y[i] - y0, size);
  }
  return labels;
}

std::vector<std::string> unique_in_order(std::span<const std::string> labels) {
  std::vector<std::string> out;
  std::unordered_set<std::string_view> seen;
  seen.reserve(labels.size());
  for (const std::string& s : labels) {
    // The views point into the caller's labels, not into out, whose strings may move when the
    // vector grows.
    if (seen.insert(s).second) out.push_back(s);
  }
  return out;
}

std::vector<std::string> sample_values(r::RngState& state, std::span<const std::string> x, int64_t size,
                                       bool replace) {
  return pick(state, x, size, replace);
}

std::vector<int32_t> sample_values(r::RngState& state, std::span<const int32_t> x, int64_t size, bool replace) {
  return pick(state, x, size, replace);
}

std::vector<int32_t> block_folds(std::span<const std::string> labels, int32_t k, int32_t seed) {
  r::RngState state;
  r::set_seed(state, seed);
  const std::vector<std::string> distinct = unique_in_order(labels);
  const std::vector<std::string> permuted =
      sample_values(state, std::span<const std::string>(distinct), static_cast<int64_t>(distinct.size()), false);
  std::unordered_map<std::string_view, int32_t> fold_of;
  fold_of.reserve(permuted.size());
  for (size_t j = 0; j < permuted.size(); ++j) {
    // Folds rotate over the shuffled labels: with k = 5, seven labels get 1, 2, 3, 4, 5, 1, 2, so
    // block counts per fold differ by at most one, though sample counts may differ more. k is the
    // divisor and must be at least 1. The keys are views into permuted, which must outlive the
    // map.
    fold_of.emplace(permuted[j], static_cast<int32_t>(j % static_cast<size_t>(k)) + 1);
  }
  std::vector<int32_t> folds;
  folds.reserve(labels.size());
  for (const std::string& s : labels) folds.push_back(fold_of.at(s));
  return folds;
}

std::vector<int32_t> random_folds(int64_t n, int32_t k, int32_t seed) {
  r::RngState state;
  r::set_seed(state, seed);
  std::vector<int32_t> v(static_cast<size_t>(std::max<int64_t>(n, 0)));
  // Fold sizes are fixed before the shuffle: n = 5 and k = 2 give 1, 2, 1, 2, 1, and the draw only
  // changes who gets which.
  for (size_t i = 0; i < v.size(); ++i) v[i] = static_cast<int32_t>(i % static_cast<size_t>(k)) + 1;
  return sample_values(state, std::span<const int32_t>(v), n, false);
}

std::vector<double> gather_rows(std::span<const std::span<const double>> columns, std::span<const int64_t> rows) {
  const size_t m = rows.size();
  std::vector<double> out(columns.size() * m);
  double* dst = out.data();
  for (const std::span<const double>& col : columns) {
    // Rows are 0-based and may repeat or come in any order; columns {10, 11, 12} and {20, 21, 22}
    // with rows {2, 0} give 12, 10, 22, 20.
    for (size_t r = 0; r < m; ++r) dst[r] = col[static_cast<size_t>(rows[r])];
    dst += m;
  }
  return out;
}

}  // namespace morvex::gcf
