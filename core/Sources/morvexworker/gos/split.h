#pragma once
// The repeated training/test divisions of the usable samples and the accuracy of
// a prediction of a test part. Division r is the one R's set.seed(r) followed by
// sample.int(n, floor(share * n)) draws.
#include <cstdint>
#include <span>
#include <vector>

#include "gos/matrix.h"

namespace morvex::methods::gos {

struct GosSamples;

struct GosSplit {
  std::vector<int64_t> train_rows;  // positions among the usable samples, in draw order
  std::vector<int64_t> test_rows;   // the others, ascending
  Matrix train_x;
  Matrix test_x;
  std::vector<double> train_y;
  std::vector<double> test_y;
};

struct GosAccuracy {
  double mae = 0.0;
  double rmse = 0.0;
};

// A random state of its own, seeded for this call only.
GosSplit make_split(const GosSamples& samples, double share, int seed);

// Nothing is removed: a NaN prediction makes both measures NaN, and the runner
// relies on that; no values gives NaN.
GosAccuracy holdout_accuracy(std::span<const double> observed, std::span<const double> predicted);

}  // namespace morvex::methods::gos
