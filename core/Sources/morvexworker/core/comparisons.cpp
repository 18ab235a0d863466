#include "core/comparisons.h"

#include <algorithm>
#include <bit>
#include <charconv>
#include <cmath>
#include <limits>
#include <numeric>
#include <optional>
#include <string>
#include <string_view>

#include <boost/math/distributions/binomial.hpp>
#include <boost/math/distributions/normal.hpp>
#include <boost/math/distributions/students_t.hpp>

namespace morvex::cmp {

namespace {

double na_real() { return std::bit_cast<double>(UINT64_C(0x7FF00000000007A2)); }

double band(double scale) { return kRoundingUlps * std::numeric_limits<double>::epsilon() * std::fabs(scale); }

// A number this module printed, read back whatever locale the host set: the
// printing is the C locale's, and so must its reading be.
double read_number(std::string_view text) {
  double value = std::numeric_limits<double>::quiet_NaN();
  std::from_chars(text.data(), text.data() + text.size(), value);
  return value;
}

}  // namespace

bool within_rounding_of_zero(double value, double scale) { return std::fabs(value) <= band(scale); }

double zero_within_rounding(double value, double scale) { return within_rounding_of_zero(value, scale) ? 0.0 : value; }

bool equal_within_rounding(double a, double b, double scale) {
  if (std::isnan(a) || std::isnan(b)) return false;
  if (a == b) return true;  // infinities of one sign
  if (std::isinf(a) || std::isinf(b)) return false;
  const double size = std::max({std::fabs(scale), std::fabs(a), std::fabs(b)});
  return std::fabs(a - b) <= band(size);
}

int compare_within_rounding(double a, double b, double scale) {
  if (equal_within_rounding(a, b, scale)) return 0;
  return a < b ? -1 : 1;
}

bool all_equal_within_rounding(std::span<const double> values, double scale) {
  if (values.empty()) return false;
  const auto [lo, hi] = std::minmax_element(values.begin(), values.end());
  if (std::any_of(values.begin(), values.end(), [](double v) { return std::isnan(v); })) return false;
  return equal_within_rounding(*lo, *hi, scale);
}

namespace {

// Each value replaced by the smallest of its run, a run being sorted values
// each `alike` its first: anchored at the first, so that a chain of small
// steps cannot drift a run wider than one step.
template <class Alike>
std::vector<double> settle(std::span<const double> values, Alike alike) {
  std::vector<std::size_t> order(values.size());
  std::iota(order.begin(), order.end(), std::size_t{0});
  std::stable_sort(order.begin(), order.end(), [&](std::size_t i, std::size_t j) {
    if (std::isnan(values[i]) || std::isnan(values[j])) return !std::isnan(values[i]) && std::isnan(values[j]);
    return values[i] < values[j];
  });
  std::vector<double> settled(values.begin(), values.end());
  double anchor = std::numeric_limits<double>::quiet_NaN();
  for (std::size_t i : order) {
    const double v = values[i];
    if (std::isnan(v)) continue;
    if (!alike(v, anchor)) anchor = v;
    settled[i] = anchor;
  }
  return settled;
}

std::vector<std::size_t> order_of_settled(const std::vector<double>& settled, bool descending) {
  std::vector<std::size_t> order(settled.size());
  std::iota(order.begin(), order.end(), std::size_t{0});
  std::stable_sort(order.begin(), order.end(), [&](std::size_t i, std::size_t j) {
    const double a = settled[i], b = settled[j];
    if (std::isnan(a) || std::isnan(b)) return !std::isnan(a) && std::isnan(b);
    return descending ? a > b : a < b;
  });
  return order;
}

}  // namespace

std::vector<double> settle_within_rounding(std::span<const double> values, double scale) {
  return settle(values, [scale](double a, double b) { return equal_within_rounding(a, b, scale); });
}

std::vector<std::size_t> order_within_rounding(std::span<const double> values, double scale, bool descending) {
  return order_of_settled(settle_within_rounding(values, scale), descending);
}

std::vector<double> settle_as_printed(std::span<const double> values, Printing printing, double scale) {
  return settle(values, [=](double a, double b) { return alike_as_printed(a, b, printing, scale); });
}

std::vector<double> settle_as_printed(std::span<const double> values, int decimals, double scale) {
  return settle_as_printed(values, Printing{decimals}, scale);
}

std::vector<PrintedPlace> printed_places(std::span<const double> values, Printing printing, double scale) {
  const std::vector<double> settled = settle_as_printed(values, printing, scale);
  std::vector<PrintedPlace> places(values.size());
  for (std::size_t i = 0; i < values.size(); ++i)
    places[i] = {settled[i], std::isfinite(values[i]) ? read_number(printed(values[i], printing)) : values[i]};
  return places;
}

bool printed_before(const PrintedPlace& a, const PrintedPlace& b, bool descending) {
  // Lexicographic on (run, digits), NaN a class of its own after every
  // number in each: an order of strict weak orderings is one itself.
  const auto before = [descending](double x, double y) -> std::optional<bool> {
    if (std::isnan(x) != std::isnan(y)) return std::isnan(y);
    if (std::isnan(x) || x == y) return std::nullopt;
    return descending ? x > y : x < y;
  };
  if (const auto run = before(a.settled, b.settled)) return *run;
  return before(a.shown, b.shown).value_or(false);
}

std::vector<std::size_t> order_as_printed(std::span<const double> values, Printing printing, double scale,
                                          bool descending) {
  // Values alike as printed may still print apart where they straddle a
  // boundary of the printing ("0.0095" beside "0.010"): within such a run
  // the digits shown decide, so that no column reads smaller first; values
  // that print alike keep their given order.
  const std::vector<PrintedPlace> places = printed_places(values, printing, scale);
  std::vector<std::size_t> order(values.size());
  std::iota(order.begin(), order.end(), std::size_t{0});
  std::stable_sort(order.begin(), order.end(),
                   [&](std::size_t i, std::size_t j) { return printed_before(places[i], places[j], descending); });
  return order;
}

std::vector<std::size_t> order_as_printed(std::span<const double> values, int decimals, double scale,
                                          bool descending) {
  return order_as_printed(values, Printing{decimals}, scale, descending);
}

namespace {

// `until_apart`: the run ends at the first value not alike to the first.
template <class Alike>
std::vector<std::size_t> run_alike_to_first(std::span<const double> listed, Alike alike, bool until_apart) {
  std::vector<std::size_t> out;
  for (std::size_t i = 0; i < listed.size(); ++i) {
    if (std::isnan(listed[i])) continue;
    if (out.empty() || alike(listed[i], listed[out.front()])) {
      out.push_back(i);
    } else if (until_apart) {
      break;
    }
  }
  return out;
}

}  // namespace

std::vector<std::size_t> leading_run(std::span<const double> listed, int decimals, double scale) {
  if (decimals >= 0) return leading_run(listed, Printing{decimals}, scale);
  return run_alike_to_first(
      listed, [scale](double a, double b) { return equal_within_rounding(a, b, scale); }, false);
}

std::vector<std::size_t> leading_run(std::span<const double> listed, Printing printing, double scale) {
  // A printed list's leaders are its first rows: one listed past a value a
  // reader tells from the first leads no more, though its digits may read
  // nearer the first at a coarser printing ("0.000" beside "0.0010", past
  // "0.00050").
  return run_alike_to_first(
      listed, [=](double a, double b) { return indistinct_as_printed(a, b, printing, scale); }, true);
}

std::optional<std::size_t> linked_past_leaders(std::span<const double> listed, Printing printing, double scale) {
  const std::vector<std::size_t> leaders = leading_run(listed, printing, scale);
  if (leaders.size() < 2) return std::nullopt;
  for (std::size_t i = leaders.back() + 1; i < listed.size(); ++i) {
    if (std::isnan(listed[i])) continue;
    if (indistinct_as_printed(listed[i], listed[leaders.back()], printing, scale)) return i;
    return std::nullopt;
  }
  return std::nullopt;
}

bool q_defined(std::int64_t strata, std::int64_t rows) { return strata >= 2 && rows > strata; }

double chance_q(std::int64_t strata, std::int64_t rows) {
  if (strata < 1 || rows < 2) return na_real();
  return static_cast<double>(strata - 1) / static_cast<double>(rows - 1);
}

bool beyond_chance(const Figure& figure, double scale, double alpha) {
  if (std::isnan(figure.value)) return false;
  // A test or a chance level that exists but came out NaN supports nothing.
  if (std::isnan(figure.p) || (figure.p >= 0 && !significant(figure.p, alpha))) return false;
  if (std::isnan(figure.chance)) return false;
  return figure.chance < 0 || !within_chance(figure, scale);
}

bool within_chance(const Figure& figure, double scale) {
  return figure.chance >= 0 && at_or_below_as_printed(figure.value, figure.chance, kQPrinting, scale);
}

bool leaders_stand_out(std::span<const Figure> figures, const Superlative& s, double scale, double alpha) {
  if (s.stands_out()) return true;
  if (s.support != Support::kTied || s.tied.size() >= s.compared) return false;
  return std::all_of(s.tied.begin(), s.tied.end(),
                     [&](std::size_t i) { return i < figures.size() && beyond_chance(figures[i], scale, alpha); });
}

std::vector<std::size_t> untested_rivals(std::span<const Figure> figures, const Superlative& s, double scale,
                                         bool lowest, double alpha) {
  std::vector<std::size_t> rivals;
  for (std::size_t i = 0; i < figures.size(); ++i)
    if (std::find(s.tied.begin(), s.tied.end(), i) == s.tied.end() && beyond_chance(figures[i], scale, alpha))
      rivals.push_back(i);
  std::stable_sort(rivals.begin(), rivals.end(), [&](std::size_t a, std::size_t b) {
    const int c = compare_within_rounding(figures[a].value, figures[b].value, scale);
    return lowest ? c < 0 : c > 0;
  });
  return rivals;
}

bool gap_beyond_split_range(double gap, double range) {
  const double size = std::fabs(gap);
  // The gap's own size is its only scale: a zero was set where it lay within rounding.
  if (std::isnan(size) || size == 0) return false;
  if (std::isnan(range)) return true;
  return compare_within_rounding(size, std::fabs(range), std::max(size, std::fabs(range))) > 0;
}

bool interaction_beyond_chance(const Figure& joint, const Figure& gain, double scale, double alpha) {
  return beyond_chance(joint, scale, alpha) && beyond_chance(gain, scale, alpha);
}

Figure chosen_among(Figure figure, std::size_t tried) {
  if (tried > 1 && figure.p > 0) figure.p = std::min(1.0, figure.p * static_cast<double>(tried));
  return figure;
}

bool interaction_beyond_chance_among(const Figure& joint, const Figure& gain, std::size_t tested, double scale,
                                     double alpha) {
  return interaction_beyond_chance(chosen_among(joint, tested), chosen_among(gain, tested), scale, alpha);
}

bool same_rows(const Figure& a, const Figure& b) {
  if (a.row_set >= 0 && b.row_set >= 0) return a.row_set == b.row_set;
  return a.rows < 0 || b.rows < 0 || a.rows == b.rows;
}

Superlative superlative(std::span<const Figure> figures, double scale, bool lowest, double alpha) {
  Superlative s;
  std::vector<double> values;
  std::vector<std::size_t> defined;
  for (std::size_t i = 0; i < figures.size(); ++i) {
    if (std::isnan(figures[i].value)) continue;
    defined.push_back(i);
    values.push_back(figures[i].value);
    const std::int64_t rows = figures[i].rows;
    if (rows >= 0) {
      s.fewest_rows = s.fewest_rows < 0 ? rows : std::min(s.fewest_rows, rows);
      s.most_rows = std::max(s.most_rows, rows);
    }
    if (beyond_chance(figures[i], scale, alpha)) ++s.beyond_chance;
  }
  s.compared = defined.size();
  if (defined.empty()) return s;
  // Known row sets against the first known one, counts by their range: every
  // pair is then same_rows exactly where neither test finds other rows.
  std::int64_t row_set = -1;
  for (std::size_t i : defined) {
    const std::int64_t set = figures[i].row_set;
    if (set < 0) continue;
    if (row_set < 0) row_set = set;
    s.other_rows = s.other_rows || set != row_set;
  }
  s.other_rows = s.other_rows || s.fewest_rows != s.most_rows;
  const std::vector<std::size_t> order = order_within_rounding(values, scale, !lowest);
  const std::size_t extreme = defined[order.front()];
  s.index = extreme;
  for (std::size_t k : order)
    if (equal_within_rounding(values[k], figures[extreme].value, scale)) s.tied.push_back(defined[k]);
  std::sort(s.tied.begin() + 1, s.tied.end());
  if (s.other_rows) {
    s.support = Support::kOtherRows;
  } else if (s.tied.size() > 1) {
    s.support = Support::kTied;
  } else if (lowest) {
    s.support = Support::kStandsOut;
  } else if (const Figure& f = figures[extreme]; std::isnan(f.p) || (f.p >= 0 && !significant(f.p, alpha))) {
    s.support = Support::kNotSignificant;
  } else if (!beyond_chance(f, scale, alpha)) {
    s.support = Support::kWithinChance;
  } else {
    s.support = Support::kStandsOut;
  }
  return s;
}

namespace {

// Whether a printed number has no digit but noughts.
bool all_noughts(std::string_view text) { return text.find_first_of("123456789") == std::string_view::npos; }

}  // namespace

std::string printed_fixed(double value, int decimals) {
  if (std::isnan(value)) return "NA";
  if (std::isinf(value)) return value > 0 ? "Inf" : "-Inf";
  char buf[400];
  const auto r = std::to_chars(buf, buf + sizeof buf, value, std::chars_format::fixed, std::clamp(decimals, 0, 60));
  std::string text(buf, r.ptr);
  if (text.starts_with('-') && all_noughts(text)) text.erase(0, 1);
  return text;
}

namespace {

// The smallest p that prints other than as zero at kPDecimals.
constexpr double kSmallestPrintedP = 0.001;

// The decimals a p prints with: kPDecimals, or more where fewer would put a
// p below a level at the level's own digits.
int p_decimals(double p) {
  int decimals = kPDecimals;
  for (const double level : kPLevels)
    if (p < level)
      while (decimals < kMostPDecimals && !(read_number(printed_fixed(p, decimals)) < level)) ++decimals;
  return decimals;
}

}  // namespace

std::string printed_p(double p) {
  if (!std::isnan(p) && p < kSmallestPrintedP) return "< " + printed_fixed(kSmallestPrintedP, kPDecimals);
  if (!std::isfinite(p)) return printed_fixed(p, kPDecimals);
  return printed_fixed(p, p_decimals(p));
}

std::string p_clause(double p) {
  const std::string text = printed_p(p);
  return text.starts_with('<') ? "p " + text : "p = " + text;
}

bool significant(double p, double alpha) {
  if (std::isnan(p) || !(p < alpha)) return false;
  // "< 0.001" reads below every level above it.
  if (p < kSmallestPrintedP) return kSmallestPrintedP <= alpha;
  return read_number(printed_p(p)) < alpha;
}

bool counted_p_capped(double p, std::size_t count) { return count > 1 && p >= 1; }

std::string printed_counted_p(double p, std::size_t count) {
  return counted_p_capped(p, count) ? "\u2265 1" : printed_p(p);
}

std::string counted_p_clause(double p, std::size_t count) {
  if (count <= 1) return p_clause(p);
  const std::string times = "p \u00d7 " + std::to_string(count);
  return counted_p_capped(p, count) ? times + " " + printed_counted_p(p, count) : times + p_clause(p).substr(1);
}

int compare_as_printed(double a, double b, int decimals, double scale) {
  if (std::isnan(a) || std::isnan(b) || alike_as_printed(a, b, decimals, scale)) return 0;
  return a < b ? -1 : 1;
}

namespace {

// Whether a finite value prints with no digit but noughts.
bool prints_as_nought(double value, int decimals) {
  return std::isfinite(value) && all_noughts(printed_fixed(value, decimals));
}

}  // namespace

bool figures_alike_as_printed(double from, double to, Printing printing) {
  // The figures' own size is the scale: they are printed, not terms of a ratio.
  return alike_as_printed(from, to, printing, 0);
}

bool figures_alike_as_printed(double from, double to, int decimals) {
  return figures_alike_as_printed(from, to, Printing{decimals});
}

int moved_as_printed(double from, double to, Printing printing, double change, int change_decimals) {
  if (std::isnan(change) || std::isnan(from) || std::isnan(to) || prints_as_nought(change, change_decimals) ||
      figures_alike_as_printed(from, to, printing))
    return 0;
  return to < from ? -1 : 1;
}

int moved_as_printed(double from, double to, int decimals, double change, int change_decimals) {
  return moved_as_printed(from, to, Printing{decimals}, change, change_decimals);
}

double relative_change_percent(double base, double value) { return ((value - base) / base) * 100; }

std::string printed_signed(double change, int decimals) {
  const std::string text = printed_fixed(change, decimals);
  return change > 0 && !prints_as_nought(change, decimals) ? "+" + text : text;
}

int printed_decimals(double value, Printing printing) {
  if (printing.small_digits <= 0 || !std::isfinite(value)) return printing.decimals;
  const double size = std::fabs(value);
  // Below what prints with `small_digits` significant digits at the
  // printing's decimals ("0.009" and less at three decimals and two digits),
  // and above what the most decimals still show. The digits decide, not a
  // bound: 0.0095, a hair below it in binary, prints "0.009" at three
  // decimals and so takes the finer digits, as every value below it does,
  // lest a larger value print smaller.
  const int most = std::max(printing.decimals, printing.most_decimals);
  const double least = 0.5 * std::pow(10.0, -most);
  if (size >= 1 || size < least) return printing.decimals;
  // Only whether the digits reach the units of that many digits matters:
  // counting stops there, so that no number of decimals overflows the count.
  std::int64_t enough = 1;
  for (int k = 1; k < printing.small_digits && enough < INT64_C(1000000000000000000); ++k) enough *= 10;
  std::int64_t units = 0;
  for (const char c : printed_fixed(size, printing.decimals))
    if (c >= '0' && c <= '9' && (units = units * 10 + (c - '0')) >= enough) return printing.decimals;
  int leading = -static_cast<int>(std::floor(std::log10(size)));
  // Rounded to its significant digits first: 0.00099998 rounds up to the
  // next decade, 0.0010, and takes that decade's digits, not "0.00100".
  if (std::round(size * std::pow(10.0, leading + printing.small_digits - 1)) >= std::pow(10.0, printing.small_digits))
    --leading;
  return std::clamp(leading + printing.small_digits - 1, printing.decimals, most);
}

std::string printed(double value, Printing printing) {
  return printed_fixed(value, printed_decimals(value, printing));
}

bool exact_fit(double error, double largest) {
  if (std::isnan(error)) return false;
  // Beside no finite error there is no scale to call an error small by.
  return error == 0 || (std::isfinite(largest) && std::fabs(error) <= kExactFitShare * std::fabs(largest));
}

double error_as_shown(double error, double largest) { return exact_fit(error, largest) ? 0.0 : error; }

std::string printed_error(double error, double largest) {
  return printed(error_as_shown(error, largest), kErrorPrinting);
}

bool errors_alike_as_printed(double from, double to, double largest) {
  if (std::isnan(from) || std::isnan(to)) return false;
  const bool exact_from = exact_fit(from, largest), exact_to = exact_fit(to, largest);
  if (exact_from || exact_to) return exact_from && exact_to;
  return figures_alike_as_printed(from, to, kErrorPrinting);
}

int error_moved_as_printed(double from, double to, double largest, double change, int change_decimals) {
  if (std::isnan(from) || std::isnan(to) || std::isnan(change) || errors_alike_as_printed(from, to, largest)) return 0;
  if (exact_fit(from, largest) || exact_fit(to, largest)) return to < from ? -1 : 1;
  return moved_as_printed(from, to, kErrorPrinting, change, change_decimals);
}

namespace {

// The digits of `value` printed with `decimals` decimals, read at the
// coarser `coarser`: rounded half away from zero, as a reader rounds the
// digits shown ("0.0095" reads "0.010" at three decimals). Only values
// printed finer than their printing's own decimals come here, so the digits
// are few.
std::string read_at(double value, int decimals, int coarser) {
  const std::string text = printed_fixed(value, decimals);
  if (decimals <= coarser) return text;
  std::string digits;
  for (const char c : text)
    if (c >= '0' && c <= '9') digits += c;
  std::int64_t units = 0;
  const auto r = std::from_chars(digits.data(), digits.data() + digits.size(), units);
  if (r.ec != std::errc() || decimals - coarser > 18) return printed_fixed(value, coarser);
  std::int64_t step = 1;
  for (int k = coarser; k < decimals; ++k) step *= 10;
  units = (units + step / 2) / step;
  std::string out = std::to_string(units);
  if (coarser > 0) {
    if (out.size() <= static_cast<std::size_t>(coarser)) out.insert(0, static_cast<std::size_t>(coarser) + 1 - out.size(), '0');
    out.insert(out.size() - static_cast<std::size_t>(coarser), 1, '.');
  }
  return units != 0 && text.starts_with('-') ? "-" + out : out;
}

// a and b as a reader compares them: each as printed, and where the two
// print with different decimals (on either side of a boundary of the
// printing), both read at the coarser of the two, so that one rule ties or
// parts them on each side of every boundary.
struct ReadTogether {
  std::string a, b;
  int decimals = 0;
};
ReadTogether read_together(double a, double b, Printing printing) {
  const int da = printed_decimals(a, printing), db = printed_decimals(b, printing);
  const int coarser = std::min(da, db);
  return {read_at(a, da, coarser), read_at(b, db, coarser), coarser};
}

}  // namespace

bool alike_as_printed(double a, double b, Printing printing, double scale) {
  if (std::isnan(a) || std::isnan(b)) return false;
  if (equal_within_rounding(a, b, scale)) return true;
  if (!std::isfinite(a) || !std::isfinite(b)) return false;
  const ReadTogether read = read_together(a, b, printing);
  return read.a == read.b;
}

bool alike_as_printed(double a, double b, int decimals, double scale) {
  return alike_as_printed(a, b, Printing{decimals}, scale);
}

namespace {

// How many units of the last printed decimal the printed digits of a and b
// lie apart: the digits, not the values, so that the margin is the one a
// reader measures; where they print with different decimals, in units of
// the coarser. NaN where either is not finite.
double printed_units_apart(double a, double b, Printing printing) {
  if (!std::isfinite(a) || !std::isfinite(b)) return std::numeric_limits<double>::quiet_NaN();
  // Each by the digits it shows, not re-rounded to the coarser: "0.0087"
  // lies 1.3 units of "0.010" below it, which a reader tells apart, where
  // read as "0.009" it would seem one unit off.
  const int da = printed_decimals(a, printing), db = printed_decimals(b, printing);
  const double unit = std::pow(10.0, -std::min(da, db));
  // A hair above a whole number of units still reads as that number.
  return std::fabs(read_number(printed_fixed(a, da)) - read_number(printed_fixed(b, db))) / unit / (1.0 + 1e-9);
}

}  // namespace

bool indistinct_as_printed(double a, double b, Printing printing, double scale) {
  if (alike_as_printed(a, b, printing, scale)) return true;
  return printed_units_apart(a, b, printing) <= 1.0;
}

bool indistinct_as_printed(double a, double b, int decimals, double scale) {
  return indistinct_as_printed(a, b, Printing{decimals}, scale);
}

bool adds_nothing_as_printed(double gain, int decimals, double scale) {
  return !std::isnan(gain) && alike_as_printed(gain, 0.0, decimals, scale);
}

bool at_or_below_as_printed(double value, double level, Printing printing, double scale) {
  if (std::isnan(value) || std::isnan(level)) return false;
  return compare_within_rounding(value, level, scale) <= 0 || alike_as_printed(value, level, printing, scale);
}

bool adds_nothing_as_printed(double joint, double gain, Printing printing, double scale) {
  if (std::isnan(joint) || std::isnan(gain)) return false;
  return within_rounding_of_zero(gain, scale) || alike_as_printed(joint, joint - gain, printing, scale);
}

Superlative superlative_as_printed(std::span<const Figure> figures, int decimals, double scale, bool lowest,
                                   double alpha) {
  return superlative_as_printed(figures, Printing{decimals}, scale, lowest, alpha);
}

Superlative superlative_as_printed(std::span<const Figure> figures, Printing printing, double scale, bool lowest,
                                   double alpha) {
  Superlative s = superlative(figures, scale, lowest, alpha);
  if (!s.index || s.support == Support::kOtherRows) return s;
  const double extreme = figures[*s.index].value;
  for (std::size_t i = 0; i < figures.size(); ++i) {
    if (std::find(s.tied.begin(), s.tied.end(), i) != s.tied.end()) continue;
    if (!indistinct_as_printed(figures[i].value, extreme, printing, scale)) continue;
    s.tied.push_back(i);
    s.as_printed = true;
  }
  std::sort(s.tied.begin() + 1, s.tied.end());
  if (s.tied.size() > 1) s.support = Support::kTied;
  return s;
}

namespace {

// The paired t test of differences d (of values up to `size`) whose mean
// rests on `units` independent units: the spread of d is its own, the
// standard error and the degrees of freedom are those of the units.
double paired_t_on_units(const std::vector<double>& d, double size, double units) {
  if (d.size() < 2 || !(units >= 2)) return std::numeric_limits<double>::quiet_NaN();
  const double n = static_cast<double>(d.size());
  double mean = 0;
  for (double v : d) mean += v;
  mean /= n;
  if (all_equal_within_rounding(d, size)) return within_rounding_of_zero(mean, size) ? 1.0 : 0.0;
  double ss = 0;
  for (double v : d) ss += (v - mean) * (v - mean);
  const double t = mean / std::sqrt(ss / (n - 1) / units);
  const boost::math::students_t_distribution<double> dist(units - 1);
  return std::min(1.0, 2 * boost::math::cdf(boost::math::complement(dist, std::fabs(t))));
}

}  // namespace

double paired_t_p(std::span<const double> a, std::span<const double> b) {
  std::vector<double> d;
  double size = 0;
  for (std::size_t i = 0; i < std::min(a.size(), b.size()); ++i) {
    if (std::isnan(a[i]) || std::isnan(b[i])) continue;
    d.push_back(a[i] - b[i]);
    size = std::max({size, std::fabs(a[i]), std::fabs(b[i])});
  }
  return paired_t_on_units(d, size, static_cast<double>(d.size()));
}

double overlapping_paired_p(std::span<const double> a, std::span<const double> b, std::span<const double> sizes,
                            double* units, PairedTest* made) {
  std::vector<double> d;
  double size = 0, k = 0;
  for (std::size_t i = 0; i < std::min({a.size(), b.size(), sizes.size()}); ++i) {
    if (std::isnan(a[i]) || std::isnan(b[i]) || !(sizes[i] >= 1)) continue;
    d.push_back(a[i] - b[i]);
    size = std::max({size, std::fabs(a[i]), std::fabs(b[i])});
    k += 1 / sizes[i];
  }
  if (units != nullptr) *units = k;
  const auto notMade = [&](PairedTest why) {
    if (made != nullptr) *made = why;
    return std::numeric_limits<double>::quiet_NaN();
  };
  if (d.size() < 2) return notMade(PairedTest::kTooFewUnits);
  const bool allZero =
      std::all_of(d.begin(), d.end(), [&](double v) { return within_rounding_of_zero(v, size); });
  if (!allZero && all_equal_within_rounding(d, size)) return notMade(PairedTest::kNoSpread);
  // Windows that together hold fewer than two windows' worth of points
  // measure much the same place: as they come to hold every point, their
  // differences lose the spread a test needs, so no test is made short of
  // that either, and the rule does not jump where the overlap is whole.
  if (!allZero && k < 2) return notMade(PairedTest::kTooFewPoints);
  if (made != nullptr) *made = PairedTest::kMade;
  return allZero ? 1.0 : paired_t_on_units(d, size, k);
}

bool reaches_further(const PairedReach& a, const PairedReach& b) {
  if (a.reversed != b.reversed) return a.reversed;
  return a.reversed ? a.p < b.p : a.p > b.p;
}

namespace {

// `above` where best is claimed the highest, else the lowest.
std::optional<PairedReach> paired_reaching(std::span<const std::vector<double>> units, std::size_t best, bool above,
                                           double alpha) {
  if (best >= units.size()) return std::nullopt;
  std::optional<PairedReach> reach;
  for (std::size_t j = 0; j < units.size(); ++j) {
    // A candidate without a value has no mean that could come first.
    if (j == best || std::all_of(units[j].begin(), units[j].end(), [](double v) { return std::isnan(v); })) continue;
    double p = paired_t_p(units[best], units[j]);
    if (std::isnan(p)) p = 1;
    // The test's direction is that of the differences it pairs.
    const SharedMeans shared = shared_means(units[best], units[j]);
    const bool claimed = above ? shared.a > shared.b : shared.a < shared.b;
    const PairedReach here{j, p, significant(p, alpha) && !claimed};
    if ((!significant(p, alpha) || here.reversed) && (!reach || reaches_further(here, *reach))) reach = here;
  }
  return reach;
}

}  // namespace

std::optional<PairedReach> paired_reaching_highest(std::span<const std::vector<double>> units, std::size_t best,
                                                   double alpha) {
  return paired_reaching(units, best, true, alpha);
}

std::optional<PairedReach> paired_reaching_lowest(std::span<const std::vector<double>> units, std::size_t best,
                                                  double alpha) {
  return paired_reaching(units, best, false, alpha);
}

SharedMeans shared_means(std::span<const double> a, std::span<const double> b) {
  SharedMeans out;
  std::vector<double> on_a, on_b;
  for (std::size_t i = 0; i < std::max(a.size(), b.size()); ++i) {
    const bool has_a = i < a.size() && !std::isnan(a[i]), has_b = i < b.size() && !std::isnan(b[i]);
    out.a_defined += has_a ? 1 : 0;
    out.b_defined += has_b ? 1 : 0;
    if (!has_a || !has_b) continue;
    on_a.push_back(a[i]);
    on_b.push_back(b[i]);
  }
  out.shared = on_a.size();
  const auto mean = [](const std::vector<double>& v) {
    return v.empty() ? std::numeric_limits<double>::quiet_NaN()
                     : std::accumulate(v.begin(), v.end(), 0.0) / static_cast<double>(v.size());
  };
  out.a = mean(on_a);
  out.b = mean(on_b);
  return out;
}

SharedOrder order_on_shared_units(const SharedMeans& shared, double own_a, double own_b, double scale) {
  if (shared.shared > 0 && shared.same_units()) return SharedOrder::kSameUnits;
  if (shared.shared == 0 || std::isnan(own_a) || std::isnan(own_b)) return SharedOrder::kReverses;
  return compare_within_rounding(shared.a, shared.b, scale) == compare_within_rounding(own_a, own_b, scale)
             ? SharedOrder::kAgrees
             : SharedOrder::kReverses;
}

WindowMeansOrder order_window_means(std::span<const double> a, std::span<const double> b, double mean_a,
                                    double mean_b, std::span<const double> sizes, double alpha) {
  WindowMeansOrder out;
  out.shared = shared_means(a, b);
  out.order = order_on_shared_units(out.shared, mean_a, mean_b, kRatioScale);
  if (std::isnan(mean_a) || std::isnan(mean_b) || equal_within_rounding(mean_a, mean_b, kRatioScale)) return out;
  if (!sizes.empty()) {
    out.tested = true;
    out.p = overlapping_paired_p(a, b, sizes, &out.units, &out.made);
  }
  out.above = mean_a > mean_b && out.order != SharedOrder::kReverses && (!out.tested || significant(out.p, alpha));
  return out;
}

bool significantly_negative(double value, double upper_tail_p, double alpha) {
  if (!(value < 0) || std::isnan(upper_tail_p)) return false;
  return 2 * std::min(upper_tail_p, 1 - upper_tail_p) < alpha && upper_tail_p > 0.5;
}

double moran_difference_p(double i_a, double p_a, double i_b, double p_b, std::int64_t points) {
  const double nan = std::numeric_limits<double>::quiet_NaN();
  if (points < 3) return nan;
  const double expected = -1.0 / static_cast<double>(points - 1);
  const boost::math::normal_distribution<double> normal;
  const auto se = [&](double i, double p) {
    if (!(p > 0 && p < 1) || std::isnan(i)) return nan;
    const double z = boost::math::quantile(boost::math::complement(normal, p));
    const double s = (i - expected) / z;
    return std::isfinite(s) && s > 0 ? s : nan;
  };
  const double sa = se(i_a, p_a), sb = se(i_b, p_b);
  if (std::isnan(sa) || std::isnan(sb)) return nan;
  const double z = std::fabs(i_a - i_b) / std::sqrt(sa * sa + sb * sb);
  return std::min(1.0, 2 * boost::math::cdf(boost::math::complement(normal, z)));
}

bool count_beyond_chance(std::int64_t hits, std::int64_t tests, double rate, double independent, double alpha) {
  if (tests <= 0 || hits <= 0 || !(rate > 0 && rate < 1) || !(independent > 0)) return false;
  const double trials = std::floor(std::min(independent, static_cast<double>(tests)));
  if (trials < 1) return false;
  // Rounded down: a cluster of overlapping tests that pass together, fewer
  // than make up one independent test, is no independent hit.
  const double scaled = std::floor(static_cast<double>(hits) * trials / static_cast<double>(tests) + 1e-9);
  if (scaled <= 0) return false;
  if (scaled > trials) return true;
  const boost::math::binomial_distribution<double> chance(trials, rate);
  // P(X ≥ scaled) = 1 − P(X ≤ scaled − 1).
  return boost::math::cdf(boost::math::complement(chance, scaled - 1)) < alpha;
}

bool structure_share_ranks(double structure_p, double alpha) { return std::isnan(structure_p) || significant(structure_p, alpha); }

double plug_in_bias_share(double bias, double information) {
  if (!(information > 0) || !std::isfinite(bias)) return std::numeric_limits<double>::quiet_NaN();
  return bias / information;
}

bool plug_in_says_little(double bias, double information, double bins, double cells, double rows) {
  return plug_in_bias_share(bias, information) >= 0.5 || bins * cells > rows;
}

double plug_in_chance(bool says_little) { return says_little ? 1.0 : -1.0; }

std::vector<std::size_t> spreads_reaching_lowest(std::span<const double> means, std::span<const double> lows,
                                                 std::size_t best) {
  std::vector<std::size_t> reaching;
  if (best >= means.size() || lows.size() != means.size() || std::isnan(means[best])) return reaching;
  for (std::size_t j = 0; j < lows.size(); ++j) {
    if (j == best || std::isnan(lows[j])) continue;
    if (compare_within_rounding(means[best], lows[j], std::fabs(lows[j])) < 0) continue;
    reaching.push_back(j);
  }
  return reaching;
}

std::optional<std::size_t> spread_reaching_lowest(std::span<const double> means, std::span<const double> lows,
                                                  std::size_t best) {
  std::optional<std::size_t> lowest;
  for (const std::size_t j : spreads_reaching_lowest(means, lows, best))
    if (!lowest || lows[j] < lows[*lowest]) lowest = j;
  return lowest;
}

std::optional<std::size_t> spread_reaching_highest(std::span<const double> means, std::span<const double> spreads,
                                                   std::size_t best) {
  if (best >= means.size() || spreads.size() != means.size() || std::isnan(means[best])) return std::nullopt;
  std::optional<std::size_t> reaching;
  for (std::size_t j = 0; j < means.size(); ++j) {
    if (j == best || std::isnan(means[j])) continue;
    const double reach = std::max(spreads[j], spreads[best]);
    const bool within = std::isnan(spreads[j]) || std::isnan(spreads[best]) ||
                        compare_within_rounding(means[best] - means[j], reach, std::fabs(means[best])) <= 0;
    if (within && (!reaching || means[j] > means[*reaching])) reaching = j;
  }
  return reaching;
}

bool splits_give_a_spread(std::size_t splits) { return splits >= 2; }

double Undefined::operator()(double value, bool defined) {
  ++total_;
  if (defined && !std::isnan(value)) return value;
  ++count_;
  return na_real();
}

std::size_t count_undefined(std::span<const double> values) {
  return static_cast<std::size_t>(std::count_if(values.begin(), values.end(), [](double v) { return std::isnan(v); }));
}

ColumnKind model_column_kind(double response_mean, double response_sd, double column_mean) {
  if (!(response_sd > 0) || !std::isfinite(response_sd) || !std::isfinite(response_mean) ||
      !std::isfinite(column_mean)) {
    return ColumnKind::kUnclear;
  }
  const double from_zero = std::fabs(column_mean) / response_sd;
  const double from_response = std::fabs(column_mean - response_mean) / response_sd;
  if (from_zero > 0.5 && from_response < from_zero / 4) return ColumnKind::kLikePredictions;
  if (from_response > 0.5 && from_zero < from_response / 4) return ColumnKind::kLikeErrors;
  return ColumnKind::kUnclear;
}

}  // namespace morvex::cmp
