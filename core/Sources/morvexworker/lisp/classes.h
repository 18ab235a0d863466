#pragma once
// The quantile classes LISP gives an explanatory variable inside a window, the
// combination of two classings, the order of class labels, and the class breaks
// of the LISP maps.
#include <cstdint>
#include <span>
#include <string>
#include <vector>

namespace morvex::methods::lisp {

// At most k classes from the type 7 quantiles of x, falling back to
// (min, median, max) when the quantiles give fewer than three breaks, and to
// the end value the median sits on as a class of its own when that gives one
// class (so two values are two classes). False, with codes and count
// untouched, when x has a single value.
bool quantile_classes(std::span<const double> x, int32_t k, std::vector<int32_t>& codes,
                      int32_t& count);
// The ascending breaks of those classes (at most max(k + 1, 3) of them); false,
// with breaks untouched, when there are none. The codes are then R's
// .bincode(x, breaks, TRUE, TRUE).
bool quantile_class_breaks(std::span<const double> x, int32_t k, std::vector<double>& breaks);
// The same breaks from the values already sorted ascending (none missing).
bool quantile_class_breaks_sorted(std::span<const double> sorted, int32_t k,
                                  std::vector<double>& breaks);

// One class per pair of codes: (a - 1) * 9 + b while both counts fit in nine
// (unused codes are empty classes), else the occurring combinations numbered in
// the order of label_less over "a_b".
void pair_classes(std::span<const int32_t> codes_a, int32_t count_a,
                  std::span<const int32_t> codes_b, int32_t count_b, std::vector<int32_t>& codes,
                  int32_t& count);

// Byte order with "_" before every other byte, so "1_10" < "1_2" and a label
// sorts before its own extensions. Not the detectors' collation.
bool label_less(const std::string& a, const std::string& b);

// Quintile breaks, else five equal steps (six breaks) over the range, else (v, v + 1e-9).
std::vector<double> quintile_breaks(std::span<const double> values);
// Whether quintile_breaks of the values are their quintiles, not a fallback:
// a caption names the classes its maps were given.
bool quintiles_hold(std::span<const double> values);

// Whether the finite values, at least one of them, are all one value: a
// map of them has one class, with no step between classes to speak of.
bool one_value(std::span<const double> values);

}  // namespace morvex::methods::lisp
