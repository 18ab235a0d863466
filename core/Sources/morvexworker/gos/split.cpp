#include "gos/split.h"

#include <cmath>

#include "core/error.h"
#include "gos/preparation.h"
#include "stats/rng.h"
#include "stats/sample.h"
#include "stats/summary.h"

namespace morvex::methods::gos {
namespace {

std::vector<double> values_at(const std::vector<double>& y, const std::vector<int64_t>& rows) {
  std::vector<double> out(rows.size());
  for (size_t r = 0; r < rows.size(); ++r) out[r] = y[static_cast<size_t>(rows[r])];
  return out;
}

}  // namespace

GosSplit make_split(const GosSamples& samples, double share, int seed) {
  r::RngState state;
  r::set_seed(state, seed);
  const auto n = static_cast<int64_t>(samples.y.size());
  const auto size = static_cast<int64_t>(std::floor(share * static_cast<double>(n)));
  GosSplit out;
  out.train_rows = r::sample(state, static_cast<double>(n), size, false);
  std::vector<bool> drawn(static_cast<size_t>(n), false);
  for (int64_t& row : out.train_rows) {
    row -= 1;
    drawn[static_cast<size_t>(row)] = true;
  }
  out.test_rows.reserve(static_cast<size_t>(n - size));
  for (int64_t k = 0; k < n; ++k) {
    if (!drawn[static_cast<size_t>(k)]) out.test_rows.push_back(k);
  }
  out.train_x = samples.x.select_rows(out.train_rows);
  out.test_x = samples.x.select_rows(out.test_rows);
  out.train_y = values_at(samples.y, out.train_rows);
  out.test_y = values_at(samples.y, out.test_rows);
  return out;
}

GosAccuracy holdout_accuracy(std::span<const double> observed, std::span<const double> predicted) {
  if (observed.size() != predicted.size()) {
    throw_error(MORVEX_E_INTERNAL, "GOS: observed and predicted values differ in length.",
                "GOS：观测值与预测值的长度不一致。");
  }
  std::vector<double> absolute(observed.size());
  std::vector<double> squared(observed.size());
  for (size_t i = 0; i < observed.size(); ++i) {
    const double e = observed[i] - predicted[i];
    absolute[i] = std::fabs(e);
    squared[i] = e * e;
  }
  return {r::mean(absolute, false), std::sqrt(r::mean(squared, false))};
}

}  // namespace morvex::methods::gos
