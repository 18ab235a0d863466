/*
 * Checks, through an array of function pointers, that three accuracy readers hand back a record's
 * stored doubles unaltered, including negative infinity and the exact payload of a NaN.
 */
#include <gtest/gtest.h>

#include <bit>
#include <cmath>
#include <limits>
#include <vector>

#include "spatial/model_accuracy.h"

namespace morvex {
namespace {

TEST(AccuracyReaders, ReturnTheStoredFields) {
  using namespace methods::dsi;
  const double na = std::bit_cast<double>(uint64_t{0x7FF00000000007A2});
  const ModelAccuracy m{12, -std::numeric_limits<double>::infinity(), na, 0.25};
  const AccuracyReader readers[] = {&accuracy_r2, &accuracy_rmse, &accuracy_mae};
  EXPECT_EQ(readers[0](m), -std::numeric_limits<double>::infinity());
  // NaN compares unequal even to itself, so the bits are compared.
  EXPECT_EQ(std::bit_cast<uint64_t>(readers[1](m)), uint64_t{0x7FF00000000007A2});
  EXPECT_EQ(readers[2](m), 0.25);
}

}  // namespace
}  // namespace morvex
