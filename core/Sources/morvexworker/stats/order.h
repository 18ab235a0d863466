#pragma once
// R's order, sort (also with partial positions) and rank: stable, with R's
// placement of missing values. Positions are 1-based 32-bit integers, so at most
// 2^31 - 1 elements.
#include <cstdint>
#include <span>
#include <vector>

namespace morvex::r {

// R's na.last: TRUE, FALSE, NA, "keep".
enum class NaLast : int32_t { last = 0, first = 1, remove = 2, keep = 3 };

// R's ties.method without the random rule.
enum class Ties : int32_t { average = 0, first = 1, last = 2, max = 3, min = 4 };

// Missing values go last (first with NaLast::first) whether or not decreasing.
std::vector<int32_t> order(std::span<const double> x, NaLast na_last = NaLast::last,
                           bool decreasing = false);
std::vector<int32_t> order(std::span<const int32_t> x, NaLast na_last = NaLast::last,
                           bool decreasing = false);
// Keys most significant first, all of one length.
std::vector<int32_t> order_multi(std::span<const std::span<const double>> keys,
                                 NaLast na_last = NaLast::last, bool decreasing = false);

// Note the argument order of R's sort: decreasing before na.last. keep means
// remove here.
std::vector<double> sort(std::span<const double> x, bool decreasing = false,
                         NaLast na_last = NaLast::remove);

// R's sort(x, partial = positions) in place on an array without NaN: afterwards
// each 1-based position holds its value of the sorted array, smaller-or-equal
// values before it and greater-or-equal after it.
void sort_partial(std::vector<double>& x, std::vector<int64_t> positions);

std::vector<double> rank(std::span<const double> x, Ties ties = Ties::average,
                         NaLast na_last = NaLast::last);

}  // namespace morvex::r
