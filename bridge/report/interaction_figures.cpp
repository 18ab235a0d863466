/*
 * Turns one table row into the figures for a pair's joint q and its gain, with NaN for an
 * unreadable value, and tests the two together.
 */
#include "report/interaction_figures.h"

#include <limits>

namespace kestrow::report {

namespace {

double numberOr(const CSVRow& row, const char* column) {
  return row.x(column).value_or(std::numeric_limits<double>::quiet_NaN());
}

}  // namespace

morvex::cmp::Figure jointFigure(const CSVRow& row, const char* q, const char* p) {
  morvex::cmp::Figure f;
  f.value = numberOr(row, q);
  // An absent column leaves the p that Figure starts with, while a column whose cell cannot be
  // read sets NaN.
  if (row.table->column(p)) f.p = numberOr(row, p);
  if (const auto chance = row.x("chance12")) f.chance = *chance;
  if (const auto rows = row.x("n12")) f.rows = static_cast<std::int64_t>(*rows);
  return f;
}

morvex::cmp::Figure gainFigure(const CSVRow& row, const char* q, const char* q1, const char* q2) {
  morvex::cmp::Figure f;
  if (row.table->column("gain12")) {
    f.value = numberOr(row, "gain12");
    f.p = numberOr(row, "gain_p12");
    f.chance = numberOr(row, "gain_chance12");
  } else {
    const double a = numberOr(row, q1), b = numberOr(row, q2);
    // The larger of the two is taken off: a joint q of 0.50 beside 0.20 and 0.30 gives a gain of
    // 0.20.
    f.value = numberOr(row, q) - (a < b ? b : a);
  }
  if (const auto rows = row.x("n12")) f.rows = static_cast<std::int64_t>(*rows);
  return f;
}

bool interactionStands(const morvex::cmp::Figure& joint, const morvex::cmp::Figure& gain, std::size_t tested) {
  return morvex::cmp::interaction_beyond_chance_among(joint, gain, tested, morvex::cmp::kRatioScale);
}

}  // namespace kestrow::report
