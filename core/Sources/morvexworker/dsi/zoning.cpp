/*
 * Divides the points into zones, by a regression tree on the zoning variables or by k-means on
 * scaled columns. strata_tree uses the tree's leaves when there are at least two; otherwise it
 * checks that enough distinct rows exist and falls back on k-means with the same variables.
 * kmeans_coords takes the k-means path directly with the two coordinates. Both paths turn raw
 * group numbers into 1-based codes with labels through codes_from_groups, and both start from the
 * given seed, so equal input gives equal zones.
 */
#include "dsi/zoning.h"

#include <algorithm>
#include <cmath>
#include <limits>
#include <numeric>

#include "core/error.h"
#include "learners/kmeans.h"
#include "learners/random_stream.h"
#include "learners/rpart.h"
#include "stats/quantile.h"
#include "stats/rng.h"

namespace morvex::methods::dsi {
namespace {

constexpr int32_t kIterMax = 50;
constexpr int32_t kStarts = 25;
constexpr int32_t kFolds = 10;

// Cross-validation runs only in the reference mode. In rpart it estimates the error of each tree
// size and leaves the splits alone, so the leaves, and with them the zones, do not depend on the
// mode.
r::RpartControl tree_control(bool reference) {
  r::RpartControl control;  // minsplit and minbucket left to rpart's 20 and 7
  control.cp = 0.01;
  control.maxcompete = 4;
  control.maxsurrogate = 5;
  control.usesurrogate = 2;
  control.xval = reference ? kFolds : 0;
  control.surrogatestyle = 0;
  control.maxdepth = 30;
  return control;
}

// One centre per ten points, rounded down, but at least 2 and at most nz. 35 points with nz = 12
// give 3, 200 points give 12, and 15 points give 2. The cap is applied last, so nz = 1 gives 1
// despite the lower limit.
int centre_count(int64_t n, int nz) {
  return std::min(nz, std::max(2, static_cast<int>(static_cast<double>(n) / 10.0)));
}

// Rows that differ in at least one column.
int64_t distinct_rows(const std::vector<std::span<const double>>& columns, int64_t n) {
  // Sorts row indexes column by column, which brings equal rows together; each step to a strictly
  // greater row then counts as one more distinct row. Rows (1,2), (1,2), (1,3) give 2. The values
  // must not be NaN, because a NaN would break the ordering std::sort needs.
  std::vector<int64_t> order(static_cast<size_t>(n));
  std::iota(order.begin(), order.end(), int64_t{0});
  const auto less = [&](int64_t a, int64_t b) {
    for (const auto& c : columns) {
      const double x = c[static_cast<size_t>(a)], y = c[static_cast<size_t>(b)];
      if (x != y) return x < y;
    }
    return false;
  };
  std::sort(order.begin(), order.end(), less);
  int64_t count = n > 0 ? 1 : 0;
  for (size_t i = 1; i < order.size(); ++i) count += less(order[i - 1], order[i]) ? 1 : 0;
  return count;
}

std::string quoted_list(const std::vector<std::string>& names, const char* open, const char* close,
                        const char* separator) {
  std::string out;
  // The separator goes before every name but the first: dist and om become 'dist', 'om'.
  for (size_t i = 0; i < names.size(); ++i) out += (i ? separator : "") + std::string(open) + names[i] + close;
  return out;
}

}  // namespace

// Returns quietly when k-means has at least as many distinct rows as centres to draw, and throws
// otherwise. An empty names list means the columns are coordinates, which selects the wording
// about positions.
void check_zones_possible(const std::vector<std::span<const double>>& columns, const std::vector<std::string>& names,
                          int64_t n, int nz) {
  const int k = centre_count(n, nz);
  const int64_t distinct = distinct_rows(columns, n);
  // With 35 points at 2 positions and nz = 12, k is 3 and the error is raised. Setting the cap to
  // 2, as its text advises, brings k down to 2 and passes.
  if (distinct >= k) return;
  const std::string d = std::to_string(distinct), K = std::to_string(k);
  if (names.empty()) {
    throw_error(MORVEX_E_INVALID_INPUT,
                distinct == 1 ? "All " + std::to_string(n) +
                                    " points lie at the same position, so k-means on the coordinates cannot divide "
                                    "them into zones. Choose zoning variables, or points at different positions."
                              : "The points lie at only " + d + " different positions, fewer than the " + K +
                                    " zones k-means on the coordinates draws. Set 'Most k-means zones' to " + d +
                                    " or less, or choose zoning variables.",
                distinct == 1 ? "全部 " + std::to_string(n) +
                                    " 个点位于同一位置，按坐标的 k 均值聚类无法把它们分区。请选择分区变量，或使用位于不同位置的点。"
                              : "这些点只有 " + d + " 个不同的位置，少于按坐标的 k 均值聚类要划分的 " + K +
                                    " 个分区。请把“k 均值分区数上限”设为 " + d + " 或更小，或选择分区变量。");
  }
  const std::string en = quoted_list(names, "'", "'", ", "), zh = quoted_list(names, "“", "”", "、");
  const bool one = names.size() == 1;
  // A single distinct row gets its own message, since lowering the cap to 1 would leave one zone
  // and divide nothing.
  if (distinct == 1) {
    throw_error(MORVEX_E_INVALID_INPUT,
                std::string(one ? "The zoning variable " + en + " has the same value at every point, so it cannot"
                                : "The zoning variables " + en + " have the same values at every point, so they cannot") +
                    " divide the points into zones. Choose a zoning variable that varies between the points.",
                "分区变量" + zh + "在每个点上取值都相同，无法把这些点分区。请选择在点之间有变化的分区变量。");
  }
  throw_error(MORVEX_E_INVALID_INPUT,
              std::string(one ? "The zoning variable " + en + " takes" : "The zoning variables " + en + " take") +
                  " only " + d + " different values at the points and the tree found no split, so k-means would "
                  "have to draw " + K + " zones from them. Set 'Most k-means zones' to " + d +
                  " or less, or choose zoning variables with more different values.",
              "分区变量" + zh + "在这些点上只有 " + d + " 种不同取值，且回归树没有找到分割，k 均值聚类无法从中划分 " + K +
                  " 个分区。请把“k 均值分区数上限”设为 " + d + " 或更小，或选择取值更多样的分区变量。");
}

// Replaces each group number by its 1-based place among the sorted distinct numbers. Groups 7, 3,
// 7, 4 give codes 3, 1, 3, 2 and labels 3, 4, 7. Sorting happens on the integers, before they
// become text, so 12 comes after 3. Method, count and warnings are left to the caller.
void codes_from_groups(const std::vector<int32_t>& groups, Strata& strata) {
  std::vector<int32_t> distinct(groups);
  std::sort(distinct.begin(), distinct.end());
  distinct.erase(std::unique(distinct.begin(), distinct.end()), distinct.end());
  strata.codes.resize(groups.size());
  for (size_t i = 0; i < groups.size(); ++i) {
    strata.codes[i] = static_cast<int32_t>(
        std::lower_bound(distinct.begin(), distinct.end(), groups[i]) - distinct.begin() + 1);
  }
  strata.labels.clear();
  for (const int32_t v : distinct) strata.labels.push_back(std::to_string(v));
}

Strata kmeans_strata(const std::vector<std::span<const double>>& columns, int64_t n, int nz,
                     int seed, const char* method, Context* ctx) {
  // Both sizes are cast to int32 for r::kmeans further down, so larger ones are refused before any
  // matrix is allocated.
  if (n > std::numeric_limits<int32_t>::max() ||
      columns.size() > static_cast<size_t>(std::numeric_limits<int32_t>::max() / 2)) {
    throw_error(MORVEX_E_INTERNAL, "DSI: too many rows for k-means.",
                "DSI：k-means 的行数过多。");
  }
  const r::Scaled scaled = r::scale(columns, true, true);
  const size_t rows = static_cast<size_t>(n);
  std::vector<double> matrix(rows * columns.size());
  // Fills the matrix column by column: row i of column j lies at j * rows + i.
  for (size_t j = 0; j < scaled.columns.size(); ++j) {
    for (size_t i = 0; i < rows; ++i) {
      const double v = scaled.columns[j][i];
      // A constant column has scale 0; its NaN values become a column of zeros.
      matrix[j * rows + i] = std::isfinite(v) ? v : 0.0;
    }
  }
  const int k = centre_count(n, nz);
  r::RngState state;
  r::set_seed(state, seed);
  const r::RandomStream stream = r::random_stream(state);
  r::KmeansResult fit =
      r::kmeans(matrix, static_cast<int32_t>(n), static_cast<int32_t>(columns.size()), k, stream,
                kIterMax, kStarts, r::KmeansAlgorithm::HartiganWong, ctx);
  Strata strata;
  codes_from_groups(fit.cluster, strata);
  strata.method = method;
  // This is the number of centres asked for, not the number of labels. The caller has to make sure
  // beforehand that there are k distinct rows, as strata_tree does with check_zones_possible.
  strata.count = k;
  strata.warnings = std::move(fit.warnings);
  return strata;
}

// The row count is taken from x, so y must have the same length.
Strata kmeans_coords(std::span<const double> x, std::span<const double> y, int nz, int seed,
                     Context* ctx) {
  return kmeans_strata({x, y}, static_cast<int64_t>(x.size()), nz, seed, "kmeans-coords", ctx);
}

Strata strata_tree(std::span<const double> y, const std::vector<std::span<const double>>& columns,
                   const std::vector<std::string>& names, int nz, int seed, bool reference,
                   Context* ctx) {
  r::RpartData data;
  data.response = y;
  // names and columns run in parallel, so names needs an entry for every column.
  for (size_t j = 0; j < columns.size(); ++j) data.predictors.push_back({names[j], columns[j], 0});
  const r::RpartControl control = tree_control(reference);
  r::RngState state;
  r::set_seed(state, seed);
  // Without cross-validation the tree draws no random numbers, so an empty stream is enough
  // outside the reference mode.
  const r::RandomStream stream = reference ? r::random_stream(state) : r::RandomStream{};
  r::RpartFit fit = r::rpart(data, control, stream, ctx);
  // The leaf numbers are matched to points by position. If rpart left a row out, every later point
  // would get another point's zone, so the run stops instead.
  if (fit.rows.size() != y.size()) {
    throw_error(MORVEX_E_INTERNAL, "DSI: rpart dropped rows.", "DSI:rpart 删除了部分行。");
  }
  Strata strata;
  codes_from_groups(fit.where, strata);
  // A tree without a split puts all points in one leaf, which is no zoning; its codes are then
  // discarded and k-means takes over.
  if (strata.labels.size() >= 2) {
    strata.method = "tree";
    strata.count = static_cast<int32_t>(strata.labels.size());
    strata.warnings = std::move(fit.warnings);
    return strata;
  }
  check_zones_possible(columns, names, static_cast<int64_t>(y.size()), nz);
  // kmeans_strata seeds its own stream: k-means does not continue rpart's draws.
  Strata fallback = kmeans_strata(columns, static_cast<int64_t>(y.size()), nz, seed,
                                  "kmeans-predictors", ctx);
  // The tree's warnings go first, in the order the two fits ran. They are still in fit because
  // they are moved out only on the tree path.
  fallback.warnings.insert(fallback.warnings.begin(), fit.warnings.begin(), fit.warnings.end());
  return fallback;
}

}  // namespace morvex::methods::dsi
