/*
 * Turns two parallel code lists into counts of code pairs and measures the information they share.
 * The sorting and direct routes differ in how they map codes to ranks, but both number the
 * occurring codes in ascending order and fill the same row-major table. table_information reduces
 * that table to one number, while rank_information starts from ranks and groups positions by cell
 * instead of building it. A position missing either code is left out of the counts.
 */
#include "sie/cross_table.h"

#include <algorithm>
#include <cmath>

#include "core/error.h"
#include "stats/na.h"

namespace morvex::methods::sie {
namespace {

[[noreturn]] void unequal_lengths() {
  throw_error(MORVEX_E_INVALID_INPUT, "all arguments must have the same length",
              "所有参数的长度必须相同");
}

}  // namespace

// Copies the present codes, sorts and deduplicates them, then finds each code again by binary
// search. For {7, 3, 7} the levels are {3, 7} and the index is {1, 0, 1}.
std::pair<std::vector<int32_t>, std::vector<int64_t>> code_levels(std::span<const int32_t> codes) {
  std::vector<int32_t> levels;
  levels.reserve(codes.size());
  for (int32_t c : codes) {
    if (c != r::kNaInteger) levels.push_back(c);
  }
  std::sort(levels.begin(), levels.end());
  // unique drops adjacent repeats alone, so the sort has to come first.
  levels.erase(std::unique(levels.begin(), levels.end()), levels.end());
  std::vector<int64_t> index(codes.size(), -1);
  for (size_t i = 0; i < codes.size(); ++i) {
    if (codes[i] == r::kNaInteger) continue;
    // Every non-NA code is in levels, so lower_bound lands on an exact match.
    index[i] = std::lower_bound(levels.begin(), levels.end(), codes[i]) - levels.begin();
  }
  return {std::move(levels), std::move(index)};
}

CrossTable cross_table(std::span<const int32_t> a, std::span<const int32_t> b) {
  if (a.size() != b.size()) unequal_lengths();
  auto [row_levels, row_index] = code_levels(a);
  auto [col_levels, col_index] = code_levels(b);
  CrossTable t;
  t.row_levels = std::move(row_levels);
  t.col_levels = std::move(col_levels);
  const size_t cols = t.col_levels.size();
  t.counts.assign(t.row_levels.size() * cols, 0);
  for (size_t i = 0; i < a.size(); ++i) {
    // A code paired only with NA still has a level, so a row or column of the table can be all
    // zeros.
    if (row_index[i] < 0 || col_index[i] < 0) continue;
    ++t.counts[static_cast<size_t>(row_index[i]) * cols + static_cast<size_t>(col_index[i])];
    ++t.total;
  }
  return t;
}

// Marks the codes that occur in a table indexed by code, then numbers the marks in ascending
// order, with no sort. With k = 5, {5, 2, 5} gives levels {2, 5} and ranks {1, 0, 1}.
CodeRanks code_ranks_direct(std::span<const int32_t> codes, int32_t k) {
  std::vector<int32_t> table(static_cast<size_t>(k) + 1, -1);
  for (int32_t c : codes) {
    if (c != r::kNaInteger) table[static_cast<size_t>(c)] = 0;
  }
  CodeRanks out;
  for (size_t c = 1; c < table.size(); ++c) {
    // Here 0 means seen but not yet numbered. The first rank is also 0, which is harmless because
    // each slot is visited once.
    if (table[c] != 0) continue;
    table[c] = out.count++;
    out.levels.push_back(static_cast<int32_t>(c));
  }
  out.rank.resize(codes.size());
  for (size_t i = 0; i < codes.size(); ++i) {
    out.rank[i] = codes[i] == r::kNaInteger ? -1 : table[static_cast<size_t>(codes[i])];
  }
  return out;
}

CrossTable cross_table_direct(std::span<const int32_t> a, int32_t k_a, std::span<const int32_t> b,
                              int32_t k_b) {
  // cross_table raises on unequal lengths, so both routes fail with the same error.
  if (a.size() != b.size()) return cross_table(a, b);
  const CodeRanks ra = code_ranks_direct(a, k_a);
  const CodeRanks rb = code_ranks_direct(b, k_b);
  CrossTable t;
  t.row_levels = ra.levels;
  t.col_levels = rb.levels;
  const size_t cols = static_cast<size_t>(rb.count);
  t.counts.assign(static_cast<size_t>(ra.count) * cols, 0);
  for (size_t i = 0; i < a.size(); ++i) {
    if (ra.rank[i] < 0 || rb.rank[i] < 0) continue;
    ++t.counts[static_cast<size_t>(ra.rank[i]) * cols + static_cast<size_t>(rb.rank[i])];
    ++t.total;
  }
  return t;
}

// Sums p * log(p / (row sum * column sum)) over the cells. Two equal lists {1, 1, 2, 2} give two
// cells of 0.5, each adding 0.5 * log 2, about 0.693 in total.
double table_information(const CrossTable& table) {
  const size_t rows = table.row_levels.size();
  const size_t cols = table.col_levels.size();
  if (rows == 0 || cols == 0) return 0.0;
  const double total = static_cast<double>(table.total);
  std::vector<double> p(table.counts.size());
  for (size_t k = 0; k < p.size(); ++k) p[k] = static_cast<double>(table.counts[k]) / total;
  std::vector<double> row_sum(rows, 0.0), col_sum(cols, 0.0);
  for (size_t i = 0; i < rows; ++i) {
    for (size_t j = 0; j < cols; ++j) row_sum[i] += p[i * cols + j];
  }
  for (size_t j = 0; j < cols; ++j) {
    for (size_t i = 0; i < rows; ++i) col_sum[j] += p[i * cols + j];
  }
  double info = 0.0;
  for (size_t i = 0; i < rows; ++i) {
    for (size_t j = 0; j < cols; ++j) {
      const double pij = p[i * cols + j];
      // Skips empty cells, whose logarithm would spoil the sum. If no position has both codes,
      // total is 0 and each p is NaN, which also fails this test, so the result is 0.
      if (pij > 0) info += pij * std::log(pij / (row_sum[i] * col_sum[j]));
    }
  }
  return info;
}

double mutual_information(std::span<const int32_t> a, std::span<const int32_t> b) {
  return table_information(cross_table(a, b));
}

double rank_information(std::span<const int32_t> row_rank, int32_t rows,
                        std::span<const int32_t> col_rank, int32_t cols) {
  if (rows <= 0 || cols <= 0) return 0.0;
  // Positions beyond the shorter list are ignored rather than raising.
  const size_t n = std::min(row_rank.size(), col_rank.size());
  // Counting sort of the counted positions by column, then stably by row: the
  // positions of every occupied cell end up together, cells in row-major order.
  std::vector<int64_t> start(static_cast<size_t>(cols) + 1, 0);
  int64_t total = 0;
  for (size_t i = 0; i < n; ++i) {
    if (row_rank[i] < 0 || col_rank[i] < 0) continue;
    // Counts sit one slot late so that the running sum turns start[c] into the first slot of
    // column c. Column ranks {1, 0, 1} give {0, 1, 2}, then {0, 1, 3}: column 1 begins at slot 1.
    ++start[static_cast<size_t>(col_rank[i]) + 1];
    ++total;
  }
  if (total == 0) return 0.0;
  for (size_t c = 0; c < static_cast<size_t>(cols); ++c) start[c + 1] += start[c];
  std::vector<int32_t> by_col(static_cast<size_t>(total));
  for (size_t i = 0; i < n; ++i) {
    if (row_rank[i] < 0 || col_rank[i] < 0) continue;
    by_col[static_cast<size_t>(start[static_cast<size_t>(col_rank[i])]++)] =
        static_cast<int32_t>(i);
  }
  std::vector<int64_t> row_start(static_cast<size_t>(rows) + 1, 0);
  // Walking by_col rather than the original positions keeps columns ascending within each row.
  for (int32_t i : by_col) ++row_start[static_cast<size_t>(row_rank[static_cast<size_t>(i)]) + 1];
  for (size_t r = 0; r < static_cast<size_t>(rows); ++r) row_start[r + 1] += row_start[r];
  std::vector<int32_t> sorted(static_cast<size_t>(total));
  for (int32_t i : by_col) {
    sorted[static_cast<size_t>(row_start[static_cast<size_t>(row_rank[static_cast<size_t>(i)])]++)] =
        i;
  }
  by_col = {};

  struct Cell {
    int32_t row;
    int32_t col;
    double p;
  };
  std::vector<Cell> cells;
  const double n_total = static_cast<double>(total);
  for (size_t k = 0; k < sorted.size();) {
    const auto at = static_cast<size_t>(sorted[k]);
    const int32_t r = row_rank[at];
    const int32_t c = col_rank[at];
    // Equal pairs are adjacent after the two sorts, so one run is one cell and its length is the
    // count.
    size_t e = k + 1;
    while (e < sorted.size() && row_rank[static_cast<size_t>(sorted[e])] == r &&
           col_rank[static_cast<size_t>(sorted[e])] == c) {
      ++e;
    }
    // Dividing before the sums below matches table_information; summing counts first could change
    // the last bits.
    cells.push_back({r, c, static_cast<double>(e - k) / n_total});
    k = e;
  }
  // Empty cells add +0 to a sum that starts at +0, which changes no bit, so the
  // sums over occupied cells in the same order equal the full table's.
  std::vector<double> row_sum(static_cast<size_t>(rows), 0.0), col_sum(static_cast<size_t>(cols), 0.0);
  for (const Cell& cell : cells) {
    row_sum[static_cast<size_t>(cell.row)] += cell.p;
    col_sum[static_cast<size_t>(cell.col)] += cell.p;
  }
  double info = 0.0;
  for (const Cell& cell : cells) {
    // No zero test is needed: each cell holds at least one position, so p and both sums are
    // positive.
    info += cell.p * std::log(cell.p / (row_sum[static_cast<size_t>(cell.row)] *
                                        col_sum[static_cast<size_t>(cell.col)]));
  }
  return info;
}

}  // namespace morvex::methods::sie
