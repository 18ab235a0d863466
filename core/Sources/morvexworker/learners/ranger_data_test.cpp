#include "learners/ranger_data.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <cstring>
#include <span>
#include <stdexcept>
#include <utility>
#include <vector>

#include "learners/ranger_importance.h"
#include "property.h"

namespace morvex::forest {
namespace {

// The subset's table as the forest gets it: column-major, its rows in order.
std::vector<double> gathered(const std::vector<std::vector<double>>& columns, std::span<const int64_t> table_rows,
                             std::span<const int64_t> subset) {
  std::vector<double> x;
  for (const std::vector<double>& column : columns)
    for (int64_t r : subset) x.push_back(column[static_cast<size_t>(table_rows[static_cast<size_t>(r)])]);
  return x;
}

std::vector<std::span<const double>> spans(const std::vector<std::vector<double>>& columns) {
  return {columns.begin(), columns.end()};
}

bool same_bits(const std::vector<double>& a, const std::vector<double>& b) {
  return a.size() == b.size() && (a.empty() || std::memcmp(a.data(), b.data(), a.size() * sizeof(double)) == 0);
}

TEST(SortedColumns, ASubsetsIndexIsTheOneItsOwnTableBuilds) {
  // Column rows 0..5; the table takes rows 5, 1, 3, 0, 2 of them; the subset
  // its rows 4, 0, 2 (column rows 2, 5, 3), in that order.
  const std::vector<std::vector<double>> columns = {{3, 1, 2, 2, 9, 1}, {-0.0, 4, 0.0, 7, 4, 7}};
  const std::vector<int64_t> table = {5, 1, 3, 0, 2};
  const std::vector<int64_t> subset = {4, 0, 2};
  const SortedColumns sorted(spans(columns), table);
  const ValueIndex index = sorted.index(subset);
  EXPECT_EQ(index.codes, (std::vector<uint32_t>{1, 0, 1, 0, 1, 1}));
  ASSERT_EQ(index.unique.size(), 2u);
  EXPECT_EQ(index.unique[0], (std::vector<double>{1, 2}));
  EXPECT_EQ(index.unique[1], (std::vector<double>{0, 7}));
}

// A subset that draws a row twice has no index of the sorted columns: its
// first place would keep code 0, a value the row does not hold.
TEST(SortedColumns, ASubsetDrawingARowTwiceIsRefused) {
  const std::vector<std::vector<double>> columns = {{3, 1, 2, 2, 9, 1}};
  const std::vector<int64_t> table = {5, 1, 3, 0, 2};
  const SortedColumns sorted(spans(columns), table);
  EXPECT_THROW(sorted.index(std::vector<int64_t>{4, 0, 4}), std::invalid_argument);
}

// Columns of few values (ties, -0 beside 0), a table of some of their rows
// and a subset of the table's rows in any order: the index worked out from
// the sorted columns is the one the subset's own table builds, and a forest
// given it grows the same trees, to the bit.
KESTROW_PROPERTY(SortedColumnsProperty, ASubsetsIndexAndForestAreThoseOfItsOwnTable, 60, ()) {
  const size_t rows = *rc::gen::inRange<size_t>(2, 60);
  const size_t p = *rc::gen::inRange<size_t>(1, 5);
  const auto value = rc::gen::elementOf(std::vector<double>{-2, -0.0, 0.0, 0.5, 1, 3, 3.25, 1e300});
  std::vector<std::vector<double>> columns;
  for (size_t c = 0; c < p; ++c) columns.push_back(*rc::gen::container<std::vector<double>>(rows, value));
  std::vector<int64_t> table;
  for (size_t r = 0; r < rows; ++r)
    if (r < 2 || *rc::gen::inRange(0, 4) != 0) table.push_back(static_cast<int64_t>(r));
  std::vector<int64_t> all(table.size());
  for (size_t i = 0; i < all.size(); ++i) all[i] = static_cast<int64_t>(i);
  // A shuffled prefix of the table's rows.
  std::vector<int64_t> subset = all;
  uint64_t seed = *rc::gen::arbitrary<uint64_t>();
  for (size_t i = subset.size(); i > 1; --i) {
    seed = seed * 6364136223846793005ULL + 1442695040888963407ULL;
    std::swap(subset[i - 1], subset[static_cast<size_t>(seed >> 33) % i]);
  }
  subset.resize(1 + static_cast<size_t>(*rc::gen::inRange<size_t>(0, subset.size())));
  const SortedColumns sorted(spans(columns), table);
  ValueIndex given = sorted.index(subset);

  const std::vector<double> x = gathered(columns, table, subset);
  DataMorvex own(x, std::vector<double>(subset.size(), 0.0), subset.size(), p);
  own.buildValueIndex();
  RC_ASSERT(given.codes == own.valueIndex);
  RC_ASSERT(given.unique == own.uniqueValues);

  std::vector<double> y(subset.size());
  for (size_t i = 0; i < y.size(); ++i) y[i] = static_cast<double>((i * 7919) % 13) + x[i];
  const std::vector<double> plain = ranger_importance(x, y, static_cast<int64_t>(subset.size()),
                                                      static_cast<int64_t>(p), 5, 0, 42, 1, nullptr);
  const std::vector<double> shared = ranger_importance(x, y, static_cast<int64_t>(subset.size()),
                                                       static_cast<int64_t>(p), 5, 0, 42, 1, nullptr,
                                                       std::move(given));
  RC_ASSERT(same_bits(plain, shared));
}

}  // namespace
}  // namespace morvex::forest
