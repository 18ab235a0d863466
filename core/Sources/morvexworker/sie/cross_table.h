#pragma once
// Cross tables of two code lists and their mutual information, by a sorting
// route for any codes and a direct route for codes known to lie in 1..k.
#include <cstdint>
#include <span>
#include <utility>
#include <vector>

namespace morvex::methods::sie {

struct CrossTable {
  std::vector<int32_t> row_levels;  // distinct non-NA codes of the first list, ascending
  std::vector<int32_t> col_levels;  // the same of the second list
  std::vector<int64_t> counts;      // row-major, rows x columns
  int64_t total = 0;                // positions where both codes are present
};

// The distinct non-NA codes ascending, and per position the 0-based position of
// its code among them (-1 for NA).
std::pair<std::vector<int32_t>, std::vector<int64_t>> code_levels(std::span<const int32_t> codes);

CrossTable cross_table(std::span<const int32_t> a, std::span<const int32_t> b);
// The caller guarantees that every non-NA code of a lies in 1..k_a and of b in 1..k_b.
CrossTable cross_table_direct(std::span<const int32_t> a, int32_t k_a, std::span<const int32_t> b,
                              int32_t k_b);

// Nats, summed rows outside and columns inside in ascending order.
double table_information(const CrossTable& table);
double mutual_information(std::span<const int32_t> a, std::span<const int32_t> b);

// Per position the rank of its code among the codes 1..k that occur (-1 for NA),
// and the number of ranks: the direct route's level index.
struct CodeRanks {
  std::vector<int32_t> rank;
  std::vector<int32_t> levels;  // the code of each rank
  int32_t count = 0;
};
CodeRanks code_ranks_direct(std::span<const int32_t> codes, int32_t k);

// table_information of the cross table of two rank lists (-1 skipped), visiting
// only its occupied cells in the same row-major order: the same double, without
// the rows x columns table, which at a thousand bins and a fine grid would not
// fit in memory.
double rank_information(std::span<const int32_t> row_rank, int32_t rows,
                        std::span<const int32_t> col_rank, int32_t cols);

}  // namespace morvex::methods::sie
