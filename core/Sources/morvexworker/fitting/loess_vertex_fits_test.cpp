// The exact trace's lanes against dqrsl itself: every lane of a pass is the
// product dqrsl forms for that observation alone, bit for bit.
#include "fitting/loess_vertex_fits.h"

#include <gtest/gtest.h>

#include <bit>
#include <cmath>
#include <cstdint>
#include <vector>

#include "stats/qr.h"

namespace morvex::r::loess_core {
namespace {

// Both routines under test read the same factored design and qraux, so any difference between them
// comes from applying the steps, not from the factorisation.
struct Factored {
  std::vector<double> design;  // q x k, column-major, as dqrdc2 leaves it
  std::vector<double> qraux;
  int32_t q = 0;
  int32_t k = 0;
};

// A local design of a degree-2 fit: 1, x, x^2 at scattered x, with weights.
Factored factored(int32_t q, int32_t k) {
  Factored f;
  f.q = q;
  f.k = k;
  f.design.resize(static_cast<size_t>(q) * static_cast<size_t>(k));
  for (int32_t i = 0; i < q; ++i) {
    // The fractional part less 0.5 keeps x in [-0.5, 0.5), so 1 - |x| is at least 0.5 and the
    // square root is real and positive. Row 0 gets x of about 0.118 and w of about 0.939.
    const double x = std::fmod(0.618033988749895 * (i + 1), 1.0) - 0.5;
    const double w = std::sqrt(1.0 - std::fabs(x));
    for (int32_t j = 0; j < k; ++j) f.design[static_cast<size_t>(i + j * q)] = w * std::pow(x, j);
  }
  f.qraux.assign(static_cast<size_t>(k), 0.0);
  std::vector<int32_t> pivot(static_cast<size_t>(k));
  // dqrdc2 takes one-based column numbers. The pivot and rank it returns are dropped, because the
  // comparison needs only the factors.
  for (int32_t j = 0; j < k; ++j) pivot[static_cast<size_t>(j)] = j + 1;
  std::vector<double> work(2 * static_cast<size_t>(k));
  int32_t rank = 0;
  dqrdc2(f.design.data(), q, q, k, 1e-7, &rank, f.qraux.data(), pivot.data(), work.data());
  return f;
}

// rows and weights must each hold at least kLanes entries, since they are read without a bounds
// check. Mismatches are reported without stopping, so one run shows each lane and row that
// differs.
void expect_lanes_are_dqrsl(const Factored& f, const std::vector<int32_t>& rows,
                            const std::vector<double>& weights) {
  int32_t row[kLanes];
  double weight[kLanes];
  for (int32_t b = 0; b < kLanes; ++b) {
    row[b] = rows[static_cast<size_t>(b)];
    weight[b] = weights[static_cast<size_t>(b)];
  }
  std::vector<double> work(static_cast<size_t>(f.q) * kLanes);
  householder_qty_lanes(f.design.data(), f.q, f.k, f.qraux.data(), row, weight, work.data());
  for (int32_t b = 0; b < kLanes; ++b) {
    std::vector<double> eta(static_cast<size_t>(f.q), 0.0);
    // The vector starts as w e_i, with a single nonzero entry. It is passed to dqrsl as both input
    // and Q'y output, so the product replaces it in place; job 1000 asks for that product alone,
    // which is why the other outputs may be null.
    eta[static_cast<size_t>(row[b])] = weight[b];
    int32_t info = 0;
    dqrsl(f.design.data(), f.q, f.q, f.k, f.qraux.data(), eta.data(), nullptr, eta.data(), nullptr,
          nullptr, nullptr, 1000, &info);
    for (int32_t i = 0; i < f.q; ++i) {
      // Lanes lie side by side within a row: lane 3 of row 2 is at 2 * 8 + 3 = 19.
      const double lane = work[static_cast<size_t>(i) * kLanes + static_cast<size_t>(b)];
      // Comparing bit patterns tells -0.0 from 0.0, which a comparison of doubles would accept as
      // equal.
      EXPECT_EQ(std::bit_cast<uint64_t>(lane), std::bit_cast<uint64_t>(eta[static_cast<size_t>(i)]))
          << "lane " << b << " row " << i << ": " << lane << " against " << eta[static_cast<size_t>(i)];
    }
  }
}

TEST(LoessTraceLanes, EveryLaneIsDqrslToTheBit) {
  struct Case {
    const char* name;
    int32_t q, k;
    std::vector<int32_t> rows;
    std::vector<double> weights;
  };
  // Rows are 0-based and may repeat. With q = 1 the number of steps, min(k, q - 1), is 0, so the
  // weight comes back unchanged.
  const Case cases[] = {
      {"degree 2, first and last rows", 41, 3, {0, 40, 1, 2, 17, 39, 3, 20},
       {0.9, 0.1, 1.0, 0.75, 0.3, 0.05, 0.6, 0.99}},
      {"unused lanes of weight 0 beside used ones", 41, 3, {5, 6, 7, 0, 0, 0, 0, 0},
       {0.5, 0.25, 0.125, 0, 0, 0, 0, 0}},
      {"one predictor, degree 1", 12, 2, {11, 10, 9, 8, 0, 1, 2, 3}, {1, 1, 1, 1, 1, 1, 1, 1}},
      {"two predictors, degree 2", 60, 6, {0, 7, 14, 21, 28, 35, 42, 59},
       {0.2, 0.4, 0.6, 0.8, 1.0, 0.3, 0.5, 0.7}},
      {"a single row leaves the vector as it is", 1, 1, {0, 0, 0, 0, 0, 0, 0, 0},
       {0.5, 0, 0, 0, 0, 0, 0, 0}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    expect_lanes_are_dqrsl(factored(c.q, c.k), c.rows, c.weights);
  }
  // A step dqrdc2 left without a transformation (qraux 0) is skipped by both.
  Factored skipped = factored(30, 3);
  // This is the middle one of three steps, so the steps on either side of the skipped one still
  // have to run.
  skipped.qraux[1] = 0.0;
  expect_lanes_are_dqrsl(skipped, {0, 1, 2, 3, 26, 27, 28, 29}, {1, 0.5, 0.25, 1, 1, 0.5, 0.25, 1});
}

}  // namespace
}  // namespace morvex::r::loess_core
