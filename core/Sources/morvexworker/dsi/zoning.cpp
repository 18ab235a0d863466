#include "dsi/zoning.h"

#include <algorithm>
#include <cmath>
#include <limits>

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

}  // namespace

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
  if (n > std::numeric_limits<int32_t>::max() ||
      columns.size() > static_cast<size_t>(std::numeric_limits<int32_t>::max() / 2)) {
    throw_error(MORVEX_E_INTERNAL, "DSI: too many rows for k-means.",
                "DSI：k-means 的行数过多。");
  }
  const r::Scaled scaled = r::scale(columns, true, true);
  const size_t rows = static_cast<size_t>(n);
  std::vector<double> matrix(rows * columns.size());
  for (size_t j = 0; j < scaled.columns.size(); ++j) {
    for (size_t i = 0; i < rows; ++i) {
      const double v = scaled.columns[j][i];
      // A constant column has scale 0; its NaN values become a column of zeros.
      matrix[j * rows + i] = std::isfinite(v) ? v : 0.0;
    }
  }
  const int k = std::min(nz, std::max(2, static_cast<int>(static_cast<double>(n) / 10.0)));
  r::RngState state;
  r::set_seed(state, seed);
  const r::RandomStream stream = r::random_stream(state);
  r::KmeansResult fit =
      r::kmeans(matrix, static_cast<int32_t>(n), static_cast<int32_t>(columns.size()), k, stream,
                kIterMax, kStarts, r::KmeansAlgorithm::HartiganWong, ctx);
  Strata strata;
  codes_from_groups(fit.cluster, strata);
  strata.method = method;
  strata.count = k;
  strata.warnings = std::move(fit.warnings);
  return strata;
}

Strata kmeans_coords(std::span<const double> x, std::span<const double> y, int nz, int seed,
                     Context* ctx) {
  return kmeans_strata({x, y}, static_cast<int64_t>(x.size()), nz, seed, "kmeans-coords", ctx);
}

Strata strata_tree(std::span<const double> y, const std::vector<std::span<const double>>& columns,
                   const std::vector<std::string>& names, int nz, int seed, bool reference,
                   Context* ctx) {
  r::RpartData data;
  data.response = y;
  for (size_t j = 0; j < columns.size(); ++j) data.predictors.push_back({names[j], columns[j], 0});
  const r::RpartControl control = tree_control(reference);
  r::RngState state;
  r::set_seed(state, seed);
  const r::RandomStream stream = reference ? r::random_stream(state) : r::RandomStream{};
  r::RpartFit fit = r::rpart(data, control, stream, ctx);
  if (fit.rows.size() != y.size()) {
    throw_error(MORVEX_E_INTERNAL, "DSI: rpart dropped rows.", "DSI:rpart 删除了部分行。");
  }
  Strata strata;
  codes_from_groups(fit.where, strata);
  if (strata.labels.size() >= 2) {
    strata.method = "tree";
    strata.count = static_cast<int32_t>(strata.labels.size());
    strata.warnings = std::move(fit.warnings);
    return strata;
  }
  // kmeans_strata seeds its own stream: k-means does not continue rpart's draws.
  Strata fallback = kmeans_strata(columns, static_cast<int64_t>(y.size()), nz, seed,
                                  "kmeans-predictors", ctx);
  fallback.warnings.insert(fallback.warnings.begin(), fit.warnings.begin(), fit.warnings.end());
  return fallback;
}

}  // namespace morvex::methods::dsi
