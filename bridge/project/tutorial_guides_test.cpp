// Every number a tutorial's guide quotes from the example's results, read
// against the reference tables the tutorial ships (the tables its self-check
// compares a run with, themselves checked against R by the tutorial host
// tests), in the English and the Chinese guide alike. A guide that rounds a
// value wrongly, or whose two languages quote different numbers, fails here.
// The figures a guide draws from recomputations beyond those tables keep
// their R calls in the tutorial's README.
#include <algorithm>
#include <array>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <map>
#include <memory>
#include <optional>
#include <set>
#include <string>
#include <utility>
#include <vector>

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

namespace {

namespace fs = std::filesystem;

// The tool's name is also its folder's name, so the tool column of the quotes must match the
// folders under tools exactly.
fs::path tutorialFolder(const std::string& tool) { return fs::path(KESTROW_SOURCE_DIR) / "tools" / tool / "tutorial"; }

// Binary mode keeps the bytes as they are, which the searches for multi-byte characters rely on. A
// file that can't be opened reads as an empty string.
std::string readText(const fs::path& file) {
  std::ifstream in(file, std::ios::binary);
  return std::string(std::istreambuf_iterator<char>(in), {});
}

using Row = std::map<std::string, std::string>;

// The rows of a CSV file as Python's csv module reads them: a reader that is
// not ours, so a quoting slip of the tables cannot hide behind a slip of the
// test.
std::vector<Row> readTable(const fs::path& file) {
  // csv.reader undoes the quoting, and json.dumps carries the cells over intact, so commas, quotes
  // and line breaks inside a cell survive the pipe.
  const std::string command =
      "/usr/bin/python3 -c 'import csv, json, sys; "
      "print(json.dumps(list(csv.reader(open(sys.argv[1], newline=\"\", encoding=\"utf-8\")))))' '" +
      file.string() + "'";
  // The deleter closes the pipe on every way out, also when the parse below throws. If popen
  // fails, the pointer is null and the deleter is not run.
  std::unique_ptr<FILE, int (*)(FILE*)> pipe(popen(command.c_str(), "r"), pclose);
  std::string out;
  char buffer[65536];
  // Reads until fread returns 0. A null pipe ends the loop at once and leaves `out` empty.
  for (std::size_t n; pipe && (n = fread(buffer, 1, sizeof buffer, pipe.get())) > 0;) out.append(buffer, n);
  // Empty output is not valid JSON, so a failed Python call ends in an exception here and not in
  // an empty table.
  const auto cells = nlohmann::json::parse(out).get<std::vector<std::vector<std::string>>>();
  std::vector<Row> rows;
  // Row 0 holds the column names, so the data start at 1.
  for (std::size_t r = 1; r < cells.size(); ++r) {
    Row row;
    // Stops at the shorter of header and row. A short row then lacks its last columns altogether,
    // which later lookups treat as a missing value.
    for (std::size_t c = 0; c < cells[0].size() && c < cells[r].size(); ++c) row[cells[0][c]] = cells[r][c];
    row["#"] = std::to_string(r);  // the row's place, for "the first sample"
    rows.push_back(std::move(row));
  }
  return rows;
}

// Separates numeric cells from everything else: an empty cell, "NA" and text such as "[0,0.0317]"
// give no value.
std::optional<double> number(const std::string& cell) {
  if (cell.empty() || cell == "NA") return std::nullopt;
  std::size_t used = 0;
  try {
    const double v = std::stod(cell, &used);
    // stod reads a leading number and ignores the rest, so the whole cell must have been used:
    // "3abc" stops after one character and is refused.
    if (used == cell.size()) return v;
  } catch (...) {
  }
  return std::nullopt;
}

// How the quoted number comes from the rows the filter keeps.
enum class Agg { value, min, max, mean, median, q1, q3, sd, count, countBelow, countAbove, countGreater };

// One number of a guide and the way to get it from a reference table. The rows below fill the
// members by position, so changing their order changes the meaning of every row.
struct Quote {
  const char* tool;
  const char* table;
  std::vector<std::pair<const char*, const char*>> where;  // cell equal to text, or to number
  // Decides how `column` is read: count ignores it, countGreater needs two names joined by ">",
  // and the others take one value from each row.
  Agg agg;
  // A column; "a/b" for a ratio of two, "1-a" for a complement; "a>b" for
  // countGreater.
  const char* column;
  // The number as both guides print it: decimals fix the rounding, "−" is a
  // minus, spaces group thousands, "a × 10⁻ⁿ" is scientific.
  const char* text;
  // Comes before threshold, so a row that needs a threshold has to write a scale of 1 first, as in
  // "8", 1, 0.5.
  double scale = 1;      // 100: a share printed in per cent
  double threshold = 0;  // of countBelow and countAbove
  // How a guide's table row names the quote where that is not the filter's
  // text (a group's share in the row of its group).
  const char* row = nullptr;
};

// The conditions are joined by "and", and an empty list keeps every row.
bool matches(const Row& row, const Quote& q) {
  for (const auto& [column, want] : q.where) {
    const auto it = row.find(column);
    // A misspelt column matches no row, so a value quote fails with "0 rows" semantics instead of
    // reading the wrong data.
    if (it == row.end()) return false;
    const auto a = number(it->second);
    const auto b = number(want);
    // When both sides are numbers they are compared as numbers, so "0.08" also finds a cell
    // written as 0.080. The tolerance grows with the number: for 180151 it is about 0.00018.
    // Otherwise the texts must be identical.
    if (a && b ? std::fabs(*a - *b) > 1e-9 * (1 + std::fabs(*b)) : it->second != want) return false;
  }
  return true;
}

// Reads a cell or a small expression by calling itself on the parts. A missing part makes the
// whole result missing.
std::optional<double> cellValue(const Row& row, const std::string& column) {
  // Tested before the slash, so "1-a/b" means 1 − (a/b). A plain column whose name starts with
  // "1-" or contains a slash can't be read this way.
  if (column.rfind("1-", 0) == 0) {
    const auto v = cellValue(row, column.substr(2));
    if (!v) return std::nullopt;
    return 1 - *v;
  }
  const auto slash = column.find('/');
  if (slash != std::string::npos) {
    const auto a = cellValue(row, column.substr(0, slash));
    const auto b = cellValue(row, column.substr(slash + 1));
    if (!a || !b) return std::nullopt;
    return *a / *b;
  }
  const auto it = row.find(column);
  if (it == row.end()) return std::nullopt;
  return number(it->second);
}

// R's quantile(type = 7).
double quantile(std::vector<double> v, double p) {
  // v is a copy, so sorting it leaves the caller's order alone.
  std::sort(v.begin(), v.end());
  // The position is a fraction of the way from first to last and needs at least one value. With 4
  // values and p = 0.25 it is 0.75, three quarters of the way from the first to the second.
  const double h = (static_cast<double>(v.size()) - 1) * p;
  const auto lo = static_cast<std::size_t>(std::floor(h));
  // At p = 1 lo is already the last index, and without the limit hi would point past the end.
  const std::size_t hi = std::min(lo + 1, v.size() - 1);
  return v[lo] + (h - static_cast<double>(lo)) * (v[hi] - v[lo]);
}

// Filters the rows, reads the column in those kept and reduces the values to one number. When
// there is no answer, it returns nothing and puts the reason in `why` for the failure message.
std::optional<double> aggregate(const std::vector<Row>& rows, const Quote& q, std::string& why) {
  std::vector<const Row*> kept;
  for (const Row& row : rows) {
    if (matches(row, q)) kept.push_back(&row);
  }
  const std::string column = q.column;
  // Counts rows, not values, so a missing cell still counts. It returns before the check for
  // emptiness because 0 is a valid answer: one sda quote expects exactly that.
  if (q.agg == Agg::count) return static_cast<double>(kept.size());
  if (q.agg == Agg::countGreater) {
    const auto gt = column.find('>');
    double n = 0;
    for (const Row* row : kept) {
      const auto a = cellValue(*row, column.substr(0, gt));
      const auto b = cellValue(*row, column.substr(gt + 1));
      // A row with either side missing counts neither way, so the counts of a>b and b>a need not
      // add up to the number of rows.
      if (a && b && *a > *b) ++n;
    }
    return n;
  }
  std::vector<double> values;
  for (const Row* row : kept) {
    // Rows without a number in this column drop out here, so the statistics below cover the values
    // present.
    if (const auto v = cellValue(*row, column)) values.push_back(*v);
  }
  // With nothing to read, countBelow and countAbove would give 0 and could agree with a guide by
  // accident; this makes it a failure.
  if (values.empty()) {
    why = "no value of " + column + " in the rows kept";
    return std::nullopt;
  }
  switch (q.agg) {
    case Agg::value:
      // A filter that is too loose is caught here instead of silently using the first match.
      if (values.size() != 1) {
        why = std::to_string(values.size()) + " rows match, not one";
        return std::nullopt;
      }
      return values[0];
    case Agg::min: return *std::min_element(values.begin(), values.end());
    case Agg::max: return *std::max_element(values.begin(), values.end());
    case Agg::mean: {
      double s = 0;
      for (double v : values) s += v;
      return s / static_cast<double>(values.size());
    }
    case Agg::median: return quantile(values, 0.5);
    case Agg::q1: return quantile(values, 0.25);
    case Agg::q3: return quantile(values, 0.75);
    // Divides by one less than the number of values, like R's sd(), so it needs at least two.
    case Agg::sd: {
      double m = 0, s = 0;
      for (double v : values) m += v;
      m /= static_cast<double>(values.size());
      for (double v : values) s += (v - m) * (v - m);
      return std::sqrt(s / static_cast<double>(values.size() - 1));
    }
    case Agg::countBelow:
      // Strictly below, so a value equal to the threshold is left out; countAbove does the same on
      // its side.
      return static_cast<double>(std::count_if(values.begin(), values.end(), [&](double v) { return v < q.threshold; }));
    case Agg::countAbove:
      return static_cast<double>(std::count_if(values.begin(), values.end(), [&](double v) { return v > q.threshold; }));
    // Left for count and countGreater, which have already returned above.
    default: return std::nullopt;
  }
}

// A number as the reader sees it, with the error its rounding allows. Comparing against halfUnit
// lets the guide choose its own number of decimals.
struct Printed {
  double value;
  double halfUnit;  // half of the last printed digit's unit
};

// The printed number: "0.575", "−0.028", "+389", "22 511", "5.3 × 10⁻¹⁰".
Printed parsePrinted(std::string text) {
  // Searches from the start after every replacement, so the new text must not contain the old one
  // or the loop would not end. Both uses below keep to that.
  auto replaceAll = [&](const std::string& from, const std::string& to) {
    for (std::size_t at; (at = text.find(from)) != std::string::npos;) text.replace(at, from.size(), to);
  };
  int exponent = 0;
  // The power of ten is cut off first, so that only the digits before it are left when the
  // decimals are counted.
  const std::size_t times = text.find(" × 10");
  if (times != std::string::npos) {
    // The search text holds a multi-byte character, so its length is taken from the string and not
    // counted by hand.
    std::string power = text.substr(times + std::string(" × 10").size());
    text.erase(times);
    static const std::vector<std::pair<std::string, int>> digits = {
        {"⁰", 0}, {"¹", 1}, {"²", 2}, {"³", 3}, {"⁴", 4}, {"⁵", 5}, {"⁶", 6}, {"⁷", 7}, {"⁸", 8}, {"⁹", 9}};
    int sign = 1;
    if (power.rfind("⁻", 0) == 0) {
      sign = -1;
      // The superscript minus takes several bytes, and all of them have to go.
      power.erase(0, std::string("⁻").size());
    }
    // Takes superscript digits from the front until none is left: "⁻¹⁰" gives the sign −1, then 1,
    // then 1 × 10 + 0 = 10, so the exponent is −10.
    while (!power.empty()) {
      bool found = false;
      // The loop goes on after a match, so one pass may take several digits. Their order is kept,
      // because only the front of `power` is ever matched.
      for (const auto& [glyph, d] : digits) {
        if (power.rfind(glyph, 0) == 0) {
          exponent = exponent * 10 + d;
          power.erase(0, glyph.size());
          found = true;
        }
      }
      // Whatever follows the digits ends the exponent and is ignored.
      if (!found) break;
    }
    exponent *= sign;
  }
  // stod knows only the ASCII hyphen as a minus, so the typographic sign has to be replaced before
  // the conversion.
  replaceAll("−", "-");
  // Removes the spaces between groups of digits: "22 511" becomes "22511", where stod would
  // otherwise stop after 22.
  replaceAll(" ", "");
  if (!text.empty() && text[0] == '+') text.erase(0, 1);
  const std::size_t dot = text.find('.');
  // Trailing zeros count, since they state a precision: "1.00" has two decimals and a tighter
  // tolerance than "1".
  const int decimals = dot == std::string::npos ? 0 : static_cast<int>(text.size() - dot - 1);
  // For "5.3 × 10⁻¹⁰" there is one decimal, so the half unit is 0.5 × 10⁻¹¹; for "22 511" it is
  // 0.5.
  return {std::stod(text) * std::pow(10.0, exponent), 0.5 * std::pow(10.0, exponent - decimals)};
}

// Where the guide prints `text` as a number of its own, not as the start or
// the end of a longer one.
bool printsNumber(const std::string& guide, const std::string& text) {
  // The point counts as part of a number, so "575" is not found inside "0.575".
  auto numeric = [](char c) { return (c >= '0' && c <= '9') || c == '.'; };
  // Goes on one byte after each hit, so a number buried in a longer one does not hide a later
  // place where it stands alone.
  for (std::size_t at = guide.find(text); at != std::string::npos; at = guide.find(text, at + 1)) {
    const bool before = at > 0 && numeric(guide[at - 1]);
    const std::size_t end = at + text.size();
    // A point after the number continues it only when a digit or another point follows. "ends at
    // 0.5." therefore prints 0.5, while "0.5" is refused within "0.57".
    const bool after = end < guide.size() && (numeric(guide[end]) && !(guide[end] == '.' && (end + 1 >= guide.size() || !numeric(guide[end + 1]))));
    if (!before && !after) return true;
  }
  return false;
}

// The quotes, guide by guide; every one must hold in both languages.
const std::vector<Quote>& quotes() {
  using A = Agg;
  // Each row gives tool, table, filter, aggregate, column and printed text, then where needed
  // scale, threshold and row name. The same cell may be listed twice when a guide prints it in two
  // ways, such as 0.597 and, with scale 100, 59.7. A number changed in a guide has to be changed
  // here and in the other language too.
  static const std::vector<Quote> all = {
      // lisp: the table of local and global q, the windows and the fit.
      {"lisp", "comparison.csv", {{"variable", "dist"}}, A::value, "local_mean", "0.575"},
      {"lisp", "comparison.csv", {{"variable", "dist"}}, A::value, "local_min", "0.242"},
      {"lisp", "comparison.csv", {{"variable", "dist"}}, A::value, "local_max", "0.790"},
      {"lisp", "comparison.csv", {{"variable", "dist"}}, A::value, "global_q", "0.585"},
      {"lisp", "comparison.csv", {{"variable", "dist"}}, A::value, "sig_percent", "99.3"},
      {"lisp", "comparison.csv", {{"variable", "om"}}, A::value, "local_min", "0.242"},
      {"lisp", "comparison.csv", {{"variable", "om"}}, A::value, "sig_percent", "99.3"},
      {"lisp", "comparison.csv", {{"variable", "elev"}}, A::value, "sig_percent", "99.3"},
      {"lisp", "comparison.csv", {{"variable", "dist ∩ elev"}}, A::value, "sig_percent", "99.3"},
      {"lisp", "comparison.csv", {{"variable", "om"}}, A::value, "local_mean", "0.466"},
      {"lisp", "comparison.csv", {{"variable", "om"}}, A::value, "local_max", "0.621"},
      {"lisp", "comparison.csv", {{"variable", "om"}}, A::value, "global_q", "0.519"},
      {"lisp", "comparison.csv", {{"variable", "elev"}}, A::value, "local_mean", "0.434"},
      {"lisp", "comparison.csv", {{"variable", "elev"}}, A::value, "local_min", "0.123"},
      {"lisp", "comparison.csv", {{"variable", "elev"}}, A::value, "local_max", "0.682"},
      {"lisp", "comparison.csv", {{"variable", "elev"}}, A::value, "global_q", "0.374"},
      {"lisp", "comparison.csv", {{"variable", "dist ∩ elev"}}, A::value, "local_mean", "0.748"},
      {"lisp", "comparison.csv", {{"variable", "dist ∩ elev"}}, A::value, "local_min", "0.279"},
      {"lisp", "comparison.csv", {{"variable", "dist ∩ elev"}}, A::value, "local_max", "0.855"},
      {"lisp", "comparison.csv", {{"variable", "dist ∩ elev"}}, A::value, "global_q", "0.722"},
      {"lisp", "comparison.csv", {{"variable", "dist ∩ om"}}, A::value, "local_mean", "0.675"},
      {"lisp", "comparison.csv", {{"variable", "dist ∩ om"}}, A::value, "local_min", "0.556"},
      {"lisp", "comparison.csv", {{"variable", "dist ∩ om"}}, A::value, "local_max", "0.858"},
      {"lisp", "comparison.csv", {{"variable", "dist ∩ om"}}, A::value, "global_q", "0.650"},
      {"lisp", "comparison.csv", {{"variable", "dist ∩ om"}}, A::value, "sig_percent", "98.7"},
      {"lisp", "comparison.csv", {{"variable", "omega0"}}, A::value, "local_mean", "0.743"},
      {"lisp", "comparison.csv", {{"variable", "omega0"}}, A::value, "local_min", "0.304"},
      {"lisp", "comparison.csv", {{"variable", "omega0"}}, A::value, "local_max", "0.787"},
      {"lisp", "comparison.csv", {{"variable", "omega0"}}, A::value, "global_q", "0.765"},
      {"lisp", "comparison.csv", {{"variable", "omega0"}}, A::value, "sig_percent", "100"},
      {"lisp", "fit.csv", {}, A::value, "n_used", "153"},
      {"lisp", "fit.csv", {}, A::value, "window_min", "32"},
      {"lisp", "fit.csv", {}, A::value, "window_median", "83"},
      {"lisp", "fit.csv", {}, A::value, "window_max", "105"},
      {"lisp", "fit.csv", {}, A::value, "kappa", "1.4208"},
      {"lisp", "fit.csv", {}, A::value, "max_dist", "4.44"},
      {"lisp", "fit.csv", {}, A::value, "range", "2.16"},
      {"lisp", "fit.csv", {}, A::value, "a_par", "0.720"},
      {"lisp", "fit.csv", {}, A::value, "c0", "22 511"},
      {"lisp", "fit.csv", {}, A::value, "c", "201 847"},
      // opgd: the factor detector, the chosen cuts, the risk means and the
      // interactions.
      {"opgd", "factor.csv", {{"variable", "dist"}}, A::value, "qv", "0.597"},
      {"opgd", "factor.csv", {{"variable", "dist"}}, A::value, "qv", "59.7", 100},
      {"opgd", "factor.csv", {{"variable", "dist"}}, A::value, "sig", "5.3 × 10⁻¹⁰"},
      {"opgd", "factor.csv", {{"variable", "dist"}}, A::value, "sig", "5.33 × 10⁻¹⁰"},
      {"opgd", "factor.csv", {{"variable", "elev"}}, A::value, "qv", "0.434"},
      {"opgd", "factor.csv", {{"variable", "elev"}}, A::value, "qv", "43.4", 100},
      {"opgd", "factor.csv", {{"variable", "elev"}}, A::value, "sig", "4.5 × 10⁻¹⁰"},
      {"opgd", "factor.csv", {{"variable", "soil"}}, A::value, "qv", "0.228"},
      {"opgd", "factor.csv", {{"variable", "soil"}}, A::value, "sig", "6.6 × 10⁻⁹"},
      {"opgd", "factor.csv", {{"variable", "ffreq"}}, A::value, "qv", "0.216"},
      {"opgd", "factor.csv", {{"variable", "ffreq"}}, A::value, "sig", "3.0 × 10⁻⁸"},
      {"opgd", "best.csv", {{"variable", "dist"}, {"method", "quantile"}}, A::value, "n_intervals", "7"},
      {"opgd", "best.csv", {{"variable", "elev"}, {"method", "natural"}}, A::value, "n_intervals", "7"},
      {"opgd", "intervals.csv", {{"variable", "dist"}}, A::min, "n", "21"},
      {"opgd", "intervals.csv", {{"variable", "dist"}}, A::max, "n", "24"},
      {"opgd", "intervals.csv", {{"variable", "dist"}, {"interval", "[0,0.0317]"}}, A::value, "upper", "0.0317"},
      {"opgd", "intervals.csv", {{"variable", "dist"}, {"interval", "(0.451,0.88]"}}, A::value, "lower", "0.451"},
      {"opgd", "riskmean.csv", {{"variable", "dist"}, {"itv", "[0,0.0317]"}}, A::value, "meanrisk", "1005"},
      {"opgd", "riskmean.csv", {{"variable", "dist"}, {"itv", "(0.451,0.88]"}}, A::value, "meanrisk", "209"},
      {"opgd", "interaction.csv", {{"var1", "dist"}, {"var2", "elev"}}, A::value, "qv12", "0.836"},
      {"opgd", "interaction.csv", {{"var1", "ffreq"}, {"var2", "soil"}}, A::value, "qv12", "0.516"},
      {"opgd", "interaction.csv", {{"var1", "ffreq"}, {"var2", "soil"}}, A::value, "qv1", "0.216"},
      {"opgd", "interaction.csv", {{"var1", "ffreq"}, {"var2", "soil"}}, A::value, "qv2", "0.228"},
      // sie: E and R², the fold values behind E_se, the grids and the bias.
      {"sie", "sie.csv", {{"model", "m1"}}, A::value, "E", "0.213"},
      {"sie", "sie.csv", {{"model", "m2"}}, A::value, "E", "0.259"},
      {"sie", "sie.csv", {{"model", "m3"}}, A::value, "E", "0.190"},
      {"sie", "sie.csv", {{"model", "m1"}}, A::value, "E_se", "0.029"},
      {"sie", "sie.csv", {{"model", "m2"}}, A::value, "E_se", "0.037"},
      {"sie", "sie.csv", {{"model", "m3"}}, A::value, "E_se", "0.069"},
      {"sie", "sie.csv", {{"model", "m1"}}, A::value, "R2", "0.502"},
      {"sie", "sie.csv", {{"model", "m2"}}, A::value, "R2", "0.409"},
      {"sie", "sie.csv", {{"model", "m3"}}, A::value, "R2", "0.558"},
      {"sie", "sie.csv", {{"model", "m1"}}, A::value, "R2_pooled", "0.505"},
      {"sie", "sie.csv", {{"model", "m2"}}, A::value, "R2_pooled", "0.415"},
      {"sie", "sie.csv", {{"model", "m3"}}, A::value, "R2_pooled", "0.567"},
      {"sie", "folds.csv", {{"model", "m1"}}, A::mean, "E", "0.064"},
      {"sie", "folds.csv", {{"model", "m2"}}, A::mean, "E", "0.088"},
      {"sie", "folds.csv", {{"model", "m3"}}, A::mean, "E", "0.116"},
      {"sie", "folds.csv", {{"model", "m1"}, {"fold", "1"}}, A::value, "n", "31"},
      {"sie", "profile.csv", {{"model", "m1"}, {"n_grid", "3"}}, A::value, "cells", "8"},
      {"sie", "profile.csv", {{"model", "m1"}, {"n_grid", "4"}}, A::value, "cells", "11"},
      {"sie", "profile.csv", {{"model", "m1"}, {"n_grid", "5"}}, A::value, "cells", "17"},
      {"sie", "profile.csv", {{"model", "m1"}, {"n_grid", "3"}}, A::value, "E_r", "0.272"},
      {"sie", "profile.csv", {{"model", "m1"}, {"n_grid", "4"}}, A::value, "E_r", "0.044"},
      {"sie", "profile.csv", {{"model", "m1"}, {"n_grid", "5"}}, A::value, "E_r", "0.303"},
      {"sie", "profile.csv", {{"model", "m1"}, {"n_grid", "5"}}, A::value, "I_Y_S", "0.571"},
      {"sie", "profile.csv", {{"model", "m1"}, {"n_grid", "5"}}, A::value, "weight", "0.400"},
      {"sie", "profile.csv", {{"model", "m1"}, {"n_grid", "3"}}, A::value, "bias", "0.090"},
      {"sie", "profile.csv", {{"model", "m1"}, {"n_grid", "4"}}, A::value, "bias", "0.129"},
      {"sie", "profile.csv", {{"model", "m1"}, {"n_grid", "5"}}, A::value, "bias", "0.206"},
      {"sie", "profile.csv", {{"model", "m1"}, {"n_grid", "3"}}, A::value, "bias/I_Y_S", "37", 100},
      {"sie", "profile.csv", {{"model", "m1"}, {"n_grid", "4"}}, A::value, "bias/I_Y_S", "40", 100},
      {"sie", "profile.csv", {}, A::min, "bias/I_Y_S", "36", 100},
      {"sie", "profile.csv", {}, A::max, "bias/I_Y_S", "42", 100},
      {"sie", "profile.csv", {}, A::min, "bias/I_e_S", "35", 100},
      {"sie", "profile.csv", {}, A::max, "bias/I_e_S", "63", 100},
      {"sie", "sie.csv", {{"model", "m2"}}, A::value, "1-E", "0.741"},
      // gc: the fields' quartiles, the samples named and the bins.
      {"gc", "gc.csv", {}, A::median, "GC_zinc", "0.828"},
      {"gc", "gc.csv", {}, A::q1, "GC_zinc", "0.755"},
      {"gc", "gc.csv", {}, A::q3, "GC_zinc", "0.880"},
      {"gc", "gc.csv", {}, A::countBelow, "GC_zinc", "8", 1, 0.5},
      {"gc", "gc.csv", {}, A::median, "GC_om", "0.853"},
      {"gc", "gc.csv", {}, A::q1, "GC_om", "0.713"},
      {"gc", "gc.csv", {}, A::q3, "GC_om", "0.892"},
      {"gc", "gc.csv", {}, A::countBelow, "GC_om", "9", 1, 0.5},
      {"gc", "gc.csv", {{"GC_zinc", "0"}}, A::value, "zinc", "1839"},
      {"gc", "gc.csv", {{"x", "179973"}, {"y", "332255"}}, A::value, "GC_zinc", "0"},
      {"gc", "gc.csv", {{"GC_zinc", "1"}}, A::value, "zinc", "1672"},
      {"gc", "gc.csv", {{"x", "180151"}, {"y", "330353"}}, A::value, "GC_zinc", "1"},
      {"gc", "gc.csv", {{"GC_om", "0"}}, A::value, "om", "1.6"},
      {"gc", "gc.csv", {{"GC_om", "1"}}, A::value, "om", "2.9"},
      {"gc", "gc.csv", {}, A::count, "GC_zinc", "155"},
      {"gc", "bins.csv", {{"variable", "zinc"}, {"bin", "1"}}, A::value, "gc", "0.74"},
      {"gc", "bins.csv", {{"variable", "zinc"}, {"bin", "1"}}, A::value, "x", "122.6"},
      {"gc", "bins.csv", {{"variable", "zinc"}, {"bin", "12"}}, A::value, "gc", "0.88"},
      {"gc", "bins.csv", {{"variable", "zinc"}, {"bin", "20"}}, A::value, "gc", "0.44"},
      {"gc", "bins.csv", {{"variable", "zinc"}, {"bin", "20"}}, A::value, "x", "1523"},
      {"gc", "bins.csv", {{"variable", "om"}, {"bin", "1"}}, A::value, "gc", "0.40"},
      {"gc", "bins.csv", {{"variable", "om"}, {"bin", "1"}}, A::value, "x", "1.9"},
      {"gc", "bins.csv", {{"variable", "om"}, {"bin", "10"}}, A::value, "gc", "0.84"},
      {"gc", "bins.csv", {{"variable", "om"}, {"bin", "16"}}, A::value, "gc", "0.90"},
      // dsi: the DSI table, zinc's own statistics, accuracy, zones and the
      // local DSI.
      {"dsi", "dsi.csv", {{"model", "dist"}}, A::value, "deltar_moran", "0.253"},
      {"dsi", "dsi.csv", {{"model", "dist_elev"}}, A::value, "deltar_moran", "0.300"},
      {"dsi", "dsi.csv", {{"model", "dist"}}, A::value, "deltar_q", "0.257"},
      {"dsi", "dsi.csv", {{"model", "dist_elev"}}, A::value, "deltar_q", "0.274"},
      {"dsi", "dsi.csv", {{"model", "dist"}}, A::value, "eta_autocorrelation", "0.399"},
      {"dsi", "dsi.csv", {{"model", "dist"}}, A::value, "eta_autocorrelation", "39.9", 100},
      {"dsi", "dsi.csv", {{"model", "dist_elev"}}, A::value, "eta_autocorrelation", "0.288"},
      {"dsi", "dsi.csv", {{"model", "dist"}}, A::value, "eta_heterogeneity", "0.606"},
      {"dsi", "dsi.csv", {{"model", "dist"}}, A::value, "eta_heterogeneity", "60.6", 100},
      {"dsi", "dsi.csv", {{"model", "dist_elev"}}, A::value, "eta_heterogeneity", "0.579"},
      {"dsi", "dsi.csv", {{"model", "dist"}}, A::value, "theta_max", "0.763"},
      {"dsi", "dsi.csv", {{"model", "dist_elev"}}, A::value, "theta_max", "0.700"},
      {"dsi", "dsi.csv", {{"model", "dist"}}, A::value, "delta0_moran", "0.421"},
      {"dsi", "dsi.csv", {{"model", "dist"}}, A::value, "delta0_q", "0.652"},
      {"dsi", "dsi.csv", {{"model", "dist"}}, A::value, "moran_p_data", "3.7 × 10⁻³¹"},
      {"dsi", "dsi.csv", {{"model", "dist"}}, A::value, "moran_p_resid", "1.0 × 10⁻¹²"},
      {"dsi", "dsi.csv", {{"model", "dist_elev"}}, A::value, "moran_p_resid", "4.4 × 10⁻¹⁷"},
      {"dsi", "accuracy.csv", {{"model", "dist"}}, A::value, "n", "153"},
      {"dsi", "accuracy.csv", {{"model", "dist"}}, A::value, "R2", "0.418"},
      {"dsi", "accuracy.csv", {{"model", "dist_elev"}}, A::value, "R2", "0.508"},
      {"dsi", "accuracy.csv", {{"model", "dist"}}, A::value, "RMSE", "279.6"},
      {"dsi", "accuracy.csv", {{"model", "dist_elev"}}, A::value, "RMSE", "257.2"},
      {"dsi", "accuracy.csv", {{"model", "dist"}}, A::value, "MAE", "206.4"},
      {"dsi", "accuracy.csv", {{"model", "dist_elev"}}, A::value, "MAE", "187.5"},
      {"dsi", "summary.csv", {}, A::value, "k", "8"},
      {"dsi", "summary.csv", {}, A::value, "n_strata", "4"},
      {"dsi", "strata.csv", {{"dsi_stratum", "3"}}, A::count, "zinc", "74"},
      {"dsi", "strata.csv", {{"dsi_stratum", "3"}}, A::mean, "zinc", "234"},
      {"dsi", "strata.csv", {{"dsi_stratum", "4"}}, A::count, "zinc", "42"},
      {"dsi", "strata.csv", {{"dsi_stratum", "4"}}, A::mean, "zinc", "476"},
      {"dsi", "strata.csv", {{"dsi_stratum", "6"}}, A::count, "zinc", "22"},
      {"dsi", "strata.csv", {{"dsi_stratum", "6"}}, A::mean, "zinc", "836"},
      {"dsi", "strata.csv", {{"dsi_stratum", "7"}}, A::count, "zinc", "15"},
      {"dsi", "strata.csv", {{"dsi_stratum", "7"}}, A::mean, "zinc", "1119"},
      {"dsi", "local.csv", {}, A::min, "dsi_local_dist", "0.37"},
      {"dsi", "local.csv", {}, A::max, "dsi_local_dist", "0.99"},
      {"dsi", "local.csv", {}, A::median, "dsi_local_dist", "0.52"},
      {"dsi", "local.csv", {}, A::min, "dsi_local_dist_elev", "0.35"},
      {"dsi", "local.csv", {}, A::max, "dsi_local_dist_elev", "0.95"},
      {"dsi", "local.csv", {}, A::median, "dsi_local_dist_elev", "0.50"},
      {"dsi", "local.csv", {}, A::countGreater, "dsi_local_dist>dsi_local_dist_elev", "112"},
      {"dsi", "local.csv", {}, A::max, "dsi_window_n", "50"},
      // gos: accuracy, the RMSE of every κ and its spread, the summary and
      // the prediction.
      {"gos", "accuracy.csv", {{"model", "GOS"}}, A::value, "kappa", "0.08"},
      {"gos", "accuracy.csv", {{"model", "GOS"}}, A::value, "mae", "0.345"},
      {"gos", "accuracy.csv", {{"model", "GOS"}}, A::value, "rmse", "0.430"},
      {"gos", "accuracy.csv", {{"model", "BCS"}}, A::value, "mae", "0.407"},
      {"gos", "accuracy.csv", {{"model", "BCS"}}, A::value, "rmse", "0.492"},
      {"gos", "accuracy.csv", {{"model", "BCS"}}, A::value, "mae_reduction_pct", "15.3"},
      {"gos", "accuracy.csv", {{"model", "BCS"}}, A::value, "rmse_reduction_pct", "12.6"},
      {"gos", "accuracy.csv", {{"model", "MLR"}}, A::value, "mae", "0.401"},
      {"gos", "accuracy.csv", {{"model", "MLR"}}, A::value, "rmse", "0.483"},
      {"gos", "accuracy.csv", {{"model", "MLR"}}, A::value, "mae_reduction_pct", "14.1"},
      {"gos", "accuracy.csv", {{"model", "MLR"}}, A::value, "rmse_reduction_pct", "10.9"},
      {"gos", "kappa_rmse.csv", {{"kappa", "0.01"}}, A::value, "cv_rmse", "0.529"},
      {"gos", "kappa_rmse.csv", {{"optimal", "TRUE"}}, A::value, "cv_rmse", "0.430"},
      {"gos", "kappa_rmse.csv", {{"optimal", "TRUE"}}, A::value, "kappa", "0.08"},
      {"gos", "kappa_rmse.csv", {{"kappa", "0.2"}}, A::value, "cv_rmse", "0.456"},
      {"gos", "kappa_rmse.csv", {{"kappa", "1"}}, A::value, "cv_rmse", "0.492"},
      {"gos", "kappa_rmse_repeats.csv", {{"kappa", "0.08"}}, A::sd, "rmse", "0.040"},
      {"gos", "kappa_rmse_repeats.csv", {{"kappa", "0.03"}}, A::sd, "rmse", "0.055"},
      {"gos", "kappa_rmse_repeats.csv", {{"kappa", "0.08"}}, A::count, "rmse", "3"},
      {"gos", "summary.csv", {}, A::value, "lambda", "0.08"},
      {"gos", "summary.csv", {}, A::value, "n_samples", "155"},
      {"gos", "summary.csv", {}, A::value, "n_train", "77"},
      {"gos", "summary.csv", {}, A::value, "n_predicted", "773"},
      {"gos", "prediction.csv", {}, A::min, "gos_pred_original_scale", "126"},
      {"gos", "prediction.csv", {}, A::max, "gos_pred_original_scale", "1079"},
      {"gos", "prediction.csv", {}, A::max, "uncertainty90", "0.558"},
      // gcf: the selection, the accuracy and the prediction.
      {"gcf", "selection.csv", {{"variable", "dist_D_fine_med"}}, A::value, "frequency", "1.00"},
      {"gcf", "selection.csv", {{"variable", "dist_D_fine_med"}}, A::value, "group_fire", "1.00"},
      {"gcf", "selection.csv", {{"variable", "dist_D_broad_lotail"}}, A::value, "frequency", "0.85"},
      {"gcf", "selection.csv", {{"variable", "dist_D_fine_hitail"}}, A::value, "frequency", "0.80"},
      {"gcf", "selection.csv", {{"variable", "dist_P_lisa_broad"}}, A::value, "group_fire", "0.50", 1, 0, "dist P"},
      {"gcf", "selection.csv", {{"category", "P"}}, A::max, "frequency", "6", 20},
      {"gcf", "selection.csv", {{"category", "P"}}, A::max, "group_fire", "10", 20},
      {"gcf", "selection.csv", {{"category", "D"}}, A::count, "variable", "10"},
      {"gcf", "selection.csv", {{"category", "P"}}, A::count, "variable", "18"},
      {"gcf", "selected_vars.csv", {{"variable", "dist_D_fine_med"}}, A::value, "r", "−0.62"},
      {"gcf", "oof.csv", {{"fold_spatial", "3"}}, A::sd, "y", "205"},
      {"gcf", "oof.csv", {}, A::sd, "y", "366"},
      {"gcf", "folds.csv", {{"partition", "spatial"}, {"fold", "3"}}, A::value, "RMSE_base", "287.7"},
      {"gcf", "cv.csv", {{"partition", "spatial"}}, A::value, "R2_base", "−0.028"},
      {"gcf", "cv.csv", {{"partition", "spatial"}}, A::value, "R2_gcf", "0.034"},
      {"gcf", "cv.csv", {{"partition", "spatial"}}, A::value, "RMSE_base", "301.6"},
      {"gcf", "cv.csv", {{"partition", "spatial"}}, A::value, "RMSE_gcf", "290.7"},
      {"gcf", "cv.csv", {{"partition", "random"}}, A::value, "R2_base", "0.242"},
      {"gcf", "cv.csv", {{"partition", "random"}}, A::value, "R2_gcf", "0.307"},
      {"gcf", "cv.csv", {{"partition", "random"}}, A::value, "RMSE_base", "301.1"},
      {"gcf", "cv.csv", {{"partition", "random"}}, A::value, "RMSE_gcf", "286.5"},
      {"gcf", "cv.csv", {{"partition", "spatial"}}, A::value, "RMSE_imp", "3.6"},
      {"gcf", "cv.csv", {{"partition", "random"}}, A::value, "RMSE_imp", "4.8"},
      {"gcf", "cv.csv", {{"partition", "spatial"}}, A::value, "pooled_R2_base", "0.298"},
      {"gcf", "cv.csv", {{"partition", "spatial"}}, A::value, "pooled_R2_gcf", "0.356"},
      {"gcf", "folds.csv", {{"partition", "spatial"}}, A::min, "R2_base", "−1.02"},
      {"gcf", "folds.csv", {{"partition", "spatial"}}, A::max, "R2_base", "0.53"},
      {"gcf", "folds.csv", {{"partition", "spatial"}}, A::countGreater, "RMSE_base>RMSE_gcf", "3"},
      {"gcf", "folds.csv", {{"partition", "random"}}, A::countGreater, "RMSE_base>RMSE_gcf", "3"},
      {"gcf", "folds.csv", {{"partition", "spatial"}}, A::countGreater, "RMSE_gcf>RMSE_base", "2"},
      {"gcf", "folds.csv", {{"partition", "random"}}, A::countGreater, "RMSE_gcf>RMSE_base", "2"},
      {"gcf", "oof.csv", {}, A::count, "y", "148"},
      {"gcf", "prediction.csv", {}, A::count, "pred_gcf", "776"},
      {"gcf", "prediction.csv", {}, A::min, "pred_gcf", "120"},
      {"gcf", "prediction.csv", {}, A::max, "pred_gcf", "1272"},
      {"gcf", "prediction.csv", {}, A::min, "pred_diff", "−267"},
      {"gcf", "prediction.csv", {}, A::max, "pred_diff", "+389"},
      {"gcf", "prediction.csv", {}, A::mean, "pred_diff", "6.7"},
      // sda: the selection frequencies, the folds' choices, the accuracy and
      // the prediction.
      {"sda", "selection.csv", {{"variable", "dist_b0.15t0.5"}}, A::value, "frequency", "0.75"},
      {"sda", "selection.csv", {{"variable", "dist_b0.3t0.5"}}, A::value, "frequency", "0.70"},
      {"sda", "selection.csv", {{"variable", "dist_b0.3t0.9"}}, A::value, "frequency", "0.70"},
      {"sda", "selection.csv", {{"variable", "dist_b0.3t0.1"}}, A::value, "frequency", "0.65"},
      {"sda", "selection.csv", {{"variable", "dist_b0.15t1"}}, A::value, "frequency", "0.45"},
      {"sda", "selection.csv", {{"variable", "dist_b0.15t0"}}, A::value, "frequency", "0.10"},
      {"sda", "selection.csv", {{"group", "part.a"}}, A::max, "frequency", "0", 1, 0, "dist_b0.3t0"},
      {"sda", "selection.csv", {{"variable", "dist_b0.3t0"}}, A::value, "frequency", "0"},
      {"sda", "selection.csv", {{"group", "dist"}, {"selected", "FALSE"}}, A::countAbove, "frequency", "3", 1, 0.6},
      {"sda", "fold_selections.csv", {{"variable", "dist_b0.15t0.5"}}, A::count, "variable", "0"},
      {"sda", "fold_selections.csv", {{"variable", "dist"}}, A::count, "variable", "10"},
      {"sda", "selected_vars.csv", {}, A::value, "r", "−0.73"},
      {"sda", "meuse.csv", {{"#", "1"}}, A::value, "dist", "0.0014"},
      {"sda", "variables.csv", {{"#", "1"}}, A::value, "dist_b0.15t0.5", "0.037"},
      {"sda", "variables.csv", {{"#", "1"}}, A::value, "dist_b0.3t0.5", "0.092"},
      {"sda", "cv.csv", {{"partition", "spatial"}}, A::value, "R2_base", "0.473"},
      {"sda", "cv.csv", {{"partition", "spatial"}}, A::value, "R2_sda", "0.510"},
      {"sda", "cv.csv", {{"partition", "spatial"}}, A::value, "RMSE_base", "0.492"},
      {"sda", "cv.csv", {{"partition", "spatial"}}, A::value, "RMSE_sda", "0.470"},
      {"sda", "cv.csv", {{"partition", "random"}}, A::value, "R2_base", "0.545"},
      {"sda", "cv.csv", {{"partition", "random"}}, A::value, "R2_sda", "0.557"},
      {"sda", "cv.csv", {{"partition", "random"}}, A::value, "RMSE_base", "0.478"},
      {"sda", "cv.csv", {{"partition", "random"}}, A::value, "RMSE_sda", "0.471"},
      {"sda", "cv.csv", {{"partition", "spatial"}}, A::value, "R2_imp", "7.8"},
      {"sda", "cv.csv", {{"partition", "spatial"}}, A::value, "RMSE_imp", "4.5"},
      {"sda", "cv.csv", {{"partition", "spatial"}}, A::value, "R2_base_sd", "0.23"},
      {"sda", "cv.csv", {{"partition", "spatial"}}, A::value, "pooled_R2_base", "0.513"},
      {"sda", "cv.csv", {{"partition", "spatial"}}, A::value, "pooled_R2_sda", "0.555"},
      {"sda", "prediction.csv", {}, A::count, "pred_sda", "3103"},
      {"sda", "prediction.csv", {}, A::min, "pred_sda", "5.01"},
      {"sda", "prediction.csv", {}, A::max, "pred_sda", "6.91"},
      // sdo: the outlier variables, the selection, the accuracy and the
      // prediction.
      {"sdo", "selection.csv", {{"variable", "dist_n_b200"}}, A::value, "frequency", "1"},
      {"sdo", "selection.csv", {{"variable", "dist_n_b400"}}, A::value, "frequency", "1"},
      {"sdo", "selection.csv", {{"variable", "dist_p_b200"}}, A::value, "frequency", "0.65"},
      {"sdo", "selection.csv", {{"variable", "dist_p_b400"}}, A::value, "frequency", "0.35"},
      {"sdo", "selection.csv", {{"variable", "dist_p_b200"}}, A::value, "group_fire", "1"},
      {"sdo", "variables.csv", {}, A::countAbove, "dist_p_b200", "153", 1, 0},
      {"sdo", "variables.csv", {}, A::countBelow, "dist_n_b200", "106", 1, 0},
      {"sdo", "variables.csv", {}, A::countAbove, "part.a_p_b200", "3", 1, 0},
      {"sdo", "variables.csv", {}, A::countBelow, "part.a_n_b200", "3", 1, 0},
      {"sdo", "variables.csv", {{"#", "1"}}, A::value, "dist_p_b200", "5.3"},
      {"sdo", "variables.csv", {{"#", "1"}}, A::value, "dist_p_b400", "18.0"},
      {"sdo", "selected_vars.csv", {{"variable", "dist_n_b200"}}, A::value, "r", "+0.62"},
      {"sdo", "selected_vars.csv", {{"variable", "dist_p_b200"}}, A::value, "r", "−0.15"},
      {"sdo", "cv.csv", {{"partition", "spatial"}}, A::value, "R2_base", "0.456"},
      {"sdo", "cv.csv", {{"partition", "spatial"}}, A::value, "R2_sdo", "0.470"},
      {"sdo", "cv.csv", {{"partition", "spatial"}}, A::value, "RMSE_base", "0.495"},
      {"sdo", "cv.csv", {{"partition", "spatial"}}, A::value, "RMSE_sdo", "0.493"},
      {"sdo", "cv.csv", {{"partition", "random"}}, A::value, "R2_base", "0.545"},
      {"sdo", "cv.csv", {{"partition", "random"}}, A::value, "R2_sdo", "0.563"},
      {"sdo", "cv.csv", {{"partition", "random"}}, A::value, "RMSE_base", "0.478"},
      {"sdo", "cv.csv", {{"partition", "random"}}, A::value, "RMSE_sdo", "0.467"},
      {"sdo", "cv.csv", {{"partition", "spatial"}}, A::value, "R2_imp", "3.2"},
      {"sdo", "cv.csv", {{"partition", "random"}}, A::value, "R2_imp", "3.3"},
      {"sdo", "cv.csv", {{"partition", "spatial"}}, A::value, "R2_base_sd", "0.25"},
      {"sdo", "cv.csv", {{"partition", "spatial"}}, A::value, "pooled_R2_base", "0.512"},
      {"sdo", "cv.csv", {{"partition", "spatial"}}, A::value, "pooled_R2_sdo", "0.524"},
      {"sdo", "cv.csv", {{"partition", "random"}}, A::value, "pooled_R2_base", "0.556"},
      {"sdo", "cv.csv", {{"partition", "random"}}, A::value, "pooled_R2_sdo", "0.576"},
      {"sdo", "folds.csv", {{"partition", "spatial"}}, A::countGreater, "R2_base>R2_sdo", "2"},
      {"sdo", "folds.csv", {{"partition", "random"}}, A::countGreater, "R2_base>R2_sdo", "2"},
      {"sdo", "prediction.csv", {}, A::count, "pred_sdo", "3103"},
      {"sdo", "prediction.csv", {}, A::min, "pred_sdo", "5.18"},
      {"sdo", "prediction.csv", {}, A::max, "pred_sdo", "6.83"},
  };
  return all;
}

TEST(TutorialGuidesTest, EveryQuotedNumberIsTheExamplesOwnInBothLanguages) {
  // Tables and guides are kept after their first use. Many quotes share a file, and each reading
  // of a table starts a Python process.
  std::map<std::pair<std::string, std::string>, std::vector<Row>> tables;
  std::map<std::string, std::pair<std::string, std::string>> guides;
  for (const Quote& q : quotes()) {
    // Names the quote in the failure message, since the checks below are the same for every row.
    SCOPED_TRACE(std::string(q.tool) + " " + q.table + " " + q.column + ": " + q.text);
    auto table = tables.find({q.tool, q.table});
    // The key is tool and file name together, because several tools have a cv.csv or an
    // accuracy.csv of their own.
    if (table == tables.end()) {
      table = tables.emplace(std::make_pair(q.tool, q.table), readTable(tutorialFolder(q.tool) / q.table)).first;
    }
    auto guide = guides.find(q.tool);
    if (guide == guides.end()) {
      guide = guides
                  .emplace(q.tool, std::make_pair(readText(tutorialFolder(q.tool) / "guide.en.md"),
                                                  readText(tutorialFolder(q.tool) / "guide.zh.md")))
                  .first;
    }
    std::string why;
    const std::optional<double> value = aggregate(table->second, q, why);
    // Stops the test at the first quote that has no value, because the comparison below needs one.
    ASSERT_TRUE(value) << why;
    const Printed printed = parsePrinted(q.text);
    // The value must lie within half a unit of the last printed digit: "0.575" accepts 0.5745 to
    // 0.5755. The factor just above 1 keeps a value exactly on the edge from failing through
    // binary rounding.
    EXPECT_LE(std::fabs(*value * q.scale - printed.value), printed.halfUnit * (1 + 1e-9))
        << "the table gives " << *value * q.scale;
    // The check above proves the number right; these two prove that the guides really print it.
    EXPECT_TRUE(printsNumber(guide->second.first, q.text)) << "not in guide.en.md";
    EXPECT_TRUE(printsNumber(guide->second.second, q.text)) << "not in guide.zh.md";
  }
}

// The cells of a guide's table rows ("| a | b |"), trimmed; separator rows
// are left out.
std::vector<std::vector<std::string>> tableRows(const std::string& guide) {
  std::vector<std::vector<std::string>> rows;
  std::size_t at = 0;
  while (at < guide.size()) {
    std::size_t end = guide.find('\n', at);
    // The last line may end without a line break; at then moves past the end and the loop stops.
    if (end == std::string::npos) end = guide.size();
    const std::string line = guide.substr(at, end - at);
    at = end + 1;
    // Only lines that begin with a bar are table rows. Any line with "---" is taken for a
    // separator, so a row whose cells contain three hyphens would not be checked.
    if (line.rfind("|", 0) != 0 || line.find("---") != std::string::npos) continue;
    std::vector<std::string> cells;
    // Starts behind the opening bar and takes the text up to each following bar; what comes after
    // the last bar is not a cell.
    for (std::size_t from = 1, bar; (bar = line.find('|', from)) != std::string::npos; from = bar + 1) {
      std::string cell = line.substr(from, bar - from);
      // For a cell of spaces alone the search finds nothing and the erase empties the cell; the
      // next line then has nothing left to cut.
      cell.erase(0, cell.find_first_not_of(' '));
      cell.erase(cell.find_last_not_of(' ') + 1);
      cells.push_back(cell);
    }
    rows.push_back(std::move(cells));
  }
  return rows;
}

// A row names a filter's text when one of its cells is that text, or starts
// with it before a parenthesis ("spatial (blocks)"). A text the guide never
// writes (the Chinese guide's words for "spatial") cannot be checked there.
bool rowNames(const std::vector<std::string>& row, const std::string& text, const std::string& guide) {
  // Looks in the whole guide, not in the row: if the text occurs anywhere, the row has to name it.
  if (guide.find(text) == std::string::npos) return true;
  for (const std::string& cell : row) {
    if (cell == text) return true;
    // The text must be followed by a space or a full-width bracket, so "dist" does not match the
    // cell "dist_b0.3t0".
    for (const char* after : {" ", "（"}) {
      if (cell.rfind(text + after, 0) == 0) return true;
    }
  }
  return false;
}

// Where a cell prints `text` as a number standing alone: not inside a name
// such as dist_b0.15t0 or a longer number.
bool cellPrints(const std::string& cell, const std::string& text) {
  // Stricter than printsNumber: letters and underscores also continue a word, because table cells
  // hold variable names with digits in them.
  auto word = [](char c) {
    return (c >= '0' && c <= '9') || (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || c == '_';
  };
  for (std::size_t at = cell.find(text); at != std::string::npos; at = cell.find(text, at + 1)) {
    const std::size_t end = at + text.size();
    // A point in front means that the text is the decimals of another number, as "15" is in
    // "0.15".
    const bool before = at > 0 && (word(cell[at - 1]) || cell[at - 1] == '.');
    // A point behind the text counts only when a letter, digit or underscore follows, so a closing
    // full stop is harmless.
    const bool after = end < cell.size() && (word(cell[end]) || (cell[end] == '.' && end + 1 < cell.size() && word(cell[end + 1])));
    if (!before && !after) return true;
  }
  return false;
}

// The numbers a guide prints in a table row that no quote of that row claims:
// each is printed by some quote, but only for rows that name other filters.
std::vector<std::string> misplacedInTables(const std::string& tool, const std::string& guide,
                                           const std::vector<Quote>& all) {
  // Collects descriptions instead of a mere yes or no, so a failing test shows each cell with the
  // row it stands in.
  std::vector<std::string> out;
  for (const auto& row : tableRows(guide)) {
    // The first cell names the row ("dist_b0.3t0 与 10 个 part.a 变量").
    for (std::size_t c = 1; c < row.size(); ++c) {
      const std::string& cell = row[c];
      // A cell that no quote prints is not reported, because these two flags are judged together
      // below. The function finds numbers in the wrong row, not numbers without a quote.
      bool printed = false, claimed = false;
      for (const Quote& q : all) {
        // Tables of different tools may share numbers by chance, so quotes of other tools have no
        // say here.
        if (q.tool != tool || !cellPrints(cell, q.text)) continue;
        printed = true;
        bool names = true;
        // A row name given in the quote replaces the filter entirely; it serves rows that are
        // labelled by a group and not by the variable.
        if (q.row) {
          names = rowNames(row, q.row, guide);
        } else {
          for (const auto& [column, want] : q.where) {
            // Numeric conditions such as fold 3 are not required to appear in the row; text
            // conditions must all be named.
            if (!number(want) && !rowNames(row, want, guide)) names = false;
          }
        }
        // One fitting quote is enough. 0.242 is quoted for both dist and om, so it may stand in
        // either row.
        claimed = claimed || names;
      }
      if (printed && !claimed) out.push_back(cell + " in the row of " + row.front());
    }
  }
  return out;
}

// A number quoted for one row of a table and printed in another's is caught,
// though the number itself is the example's own.
TEST(TutorialGuidesTest, ANumberPrintedInAnotherRowOfAGuidesTableIsCaught) {
  // This local list hides the function of the same name, so the test does not depend on the real
  // quotes.
  const std::vector<Quote> quotes = {
      {"t", "a.csv", {{"variable", "dist"}}, Agg::value, "local_mean", "0.575"},
      {"t", "a.csv", {{"variable", "om"}}, Agg::value, "local_mean", "0.466"},
  };
  const std::string good = "| variable | mean |\n|---|---|\n| dist | 0.575 |\n| om | 0.466 |\n";
  // Holds the same numbers as the good table, so a search of the whole text would accept it; only
  // the rows give the swap away.
  const std::string swapped = "| variable | mean |\n|---|---|\n| dist | 0.466 |\n| om | 0.575 |\n";
  EXPECT_TRUE(misplacedInTables("t", good, quotes).empty());
  EXPECT_EQ(misplacedInTables("t", swapped, quotes),
            (std::vector<std::string>{"0.466 in the row of dist", "0.575 in the row of om"}));
}

TEST(TutorialGuidesTest, EveryNumberOfAGuidesTableStandsInTheRowItIsQuotedFor) {
  std::set<std::string> tools;
  // A set, because each tool has many quotes but its guides need to be walked once.
  for (const Quote& q : quotes()) tools.insert(q.tool);
  for (const std::string& tool : tools) {
    for (const char* file : {"guide.en.md", "guide.zh.md"}) {
      // Comparing with an empty list, not testing for emptiness, prints the misplaced cells on
      // failure.
      EXPECT_EQ(misplacedInTables(tool, readText(tutorialFolder(tool) / file), quotes()), std::vector<std::string>{})
          << tool << " " << file;
    }
  }
}

// The table above covers every tutorial the project ships.
TEST(TutorialGuidesTest, EveryShippedTutorialHasItsGuideNumbersChecked) {
  std::map<std::string, int> counted;
  for (const Quote& q : quotes()) ++counted[q.tool];
  for (const auto& entry : fs::directory_iterator(fs::path(KESTROW_SOURCE_DIR) / "tools")) {
    // Tools without an English guide have no numbers to check and are passed over.
    if (!fs::exists(entry.path() / "tutorial" / "guide.en.md")) continue;
    const std::string tool = entry.path().filename().string();
    // operator[] yields 0 for a tool without quotes, so a new tutorial fails here until at least
    // 10 of its numbers are listed.
    EXPECT_GE(counted[tool], 10) << tool;
  }
}

// The reading of printed numbers the table relies on.
TEST(TutorialGuidesTest, PrintedNumbersAreReadWithTheirRounding) {
  const Printed sci = parsePrinted("5.3 × 10⁻¹⁰");
  // Compared with a margin, since the value is the product of a decimal and a power of ten; the
  // margin is far below the last printed digit.
  EXPECT_NEAR(sci.value, 5.3e-10, 1e-24);
  EXPECT_NEAR(sci.halfUnit, 0.5e-11, 1e-24);
  const Printed grouped = parsePrinted("22 511");
  // Exact equality holds here: 22511 and a factor of 1 are both represented exactly.
  EXPECT_EQ(grouped.value, 22511);
  EXPECT_EQ(grouped.halfUnit, 0.5);
  EXPECT_EQ(parsePrinted("−0.028").value, -0.028);
  EXPECT_EQ(parsePrinted("+389").value, 389);
  EXPECT_TRUE(printsNumber("q = 0.575, more", "0.575"));
  // The full stop of a sentence must not be mistaken for a decimal point.
  EXPECT_TRUE(printsNumber("ends at 0.5.", "0.5"));
  // The two refusals cover a number cut short at its end and one cut off at its front.
  EXPECT_FALSE(printsNumber("q = 0.575", "0.57"));
  EXPECT_FALSE(printsNumber("q = 10.57", "0.57"));
}

// Readings the quote table cannot aggregate, recomputed from the example's own
// files: the dsi guide's samples where the model with elevation has the smaller
// error in absolute value (of the 153 with both predictors).
TEST(TutorialGuidesTest, TheDsiGuidesCountOfSmallerErrorsIsTheExamplesOwn) {
  int complete = 0, smaller = 0;
  for (const Row& row : readTable(tutorialFolder("dsi") / "meuse_models.csv")) {
    // om decides whether a sample is complete, and a missing value may be written as "NA" or as an
    // empty cell.
    if (row.at("om") == "NA" || row.at("om").empty()) continue;
    ++complete;
    // The sign shows only the direction of an error, so its size is compared. Equal sizes do not
    // count as smaller.
    if (std::fabs(std::stod(row.at("error_dist_elev"))) < std::fabs(std::stod(row.at("error_dist")))) ++smaller;
  }
  // If the example's files change, these counts fail first and show that both guides need new
  // numbers.
  EXPECT_EQ(complete, 153);
  EXPECT_EQ(smaller, 86);
  for (const char* file : {"guide.en.md", "guide.zh.md"}) {
    const std::string guide = readText(tutorialFolder("dsi") / file);
    EXPECT_TRUE(printsNumber(guide, std::to_string(smaller))) << file;
    EXPECT_TRUE(printsNumber(guide, std::to_string(complete))) << file;
  }
}


// A guide's text with every run of spaces and line breaks read as one space,
// so that a sentence is found wherever the lines of the file break it.
std::string oneLine(const std::string& text) {
  std::string out;
  for (char c : text) {
    // Tabs and carriage returns count as well, so a guide with Windows line endings reads the
    // same.
    const bool space = c == ' ' || c == '\n' || c == '\r' || c == '\t';
    // Drops white space when a space has just been written, so a line break followed by an indent
    // becomes a single space.
    if (space && !out.empty() && out.back() == ' ') continue;
    out.push_back(space ? ' ' : c);
  }
  return out;
}

// GC recomputed from gc.csv alone: the six nearest neighbours in the
// samples' own metres (they give the same neighbours as the ellipsoid here,
// which the match of every GC value shows), the local sum written out, and
// the 0–1 scale between its extremes.
struct GcRecomputed {
  // Shows whether the recomputation may be used at all: the test requires it to be below 1e-12
  // before it uses any other member.
  double largestDifference = 0;  // from the run's GC of the variable
  // Lies between 0 and 1 when the smallest local sum is negative and the largest is positive.
  double zeroSum = 0;            // the GC a local sum of zero maps to
  double correlationWithDistanceFromMean = 0;
  // The variable at the neighbours of the samples the run gives GC 0 and 1,
  // ascending.
  std::vector<double> nearSimplest, nearMostComplex;
};

// Rebuilds the GC values of one variable from positions and measurements, and derives the figures
// the guide quotes about them. `variable` names both the measured column and, after "GC_", the
// run's result.
GcRecomputed recomputeGc(const std::string& variable) {
  std::vector<double> x, y, measured, gc;
  for (const Row& row : readTable(tutorialFolder("gc") / "gc.csv")) {
    const auto g = number(row.at("GC_" + variable));
    // A sample without a GC value is left out entirely, so it is no neighbour of the others either
    // and does not enter the mean.
    if (!g) continue;
    x.push_back(std::stod(row.at("x")));
    y.push_back(std::stod(row.at("y")));
    measured.push_back(std::stod(row.at(variable)));
    gc.push_back(*g);
  }
  // The loop that takes the neighbours reads k entries without a check, so there must be more than
  // six samples.
  const std::size_t n = measured.size(), k = 6;
  // Sets, because the local sum below keeps asking whether one sample is a neighbour of another.
  std::vector<std::set<std::size_t>> near(n);
  for (std::size_t i = 0; i < n; ++i) {
    std::vector<std::pair<double, std::size_t>> d;
    for (std::size_t j = 0; j < n; ++j) {
      // A sample is not its own neighbour; its distance of 0 would otherwise always put it first.
      if (j != i) d.emplace_back(std::hypot(x[i] - x[j], y[i] - y[j]), j);
    }
    // Pairs sort by distance and then by index, so equal distances are settled in the order of the
    // file.
    std::sort(d.begin(), d.end());
    // The relation is not mutual: i may have j among its six nearest while j has six nearer ones.
    for (std::size_t m = 0; m < k; ++m) near[i].insert(d[m].second);
  }
  double mean = 0, ss = 0;
  for (double v : measured) mean += v;
  mean /= static_cast<double>(n);
  for (double v : measured) ss += (v - mean) * (v - mean);
  // The sample standard deviation with n − 1. Another divisor would change all z values by the
  // same factor, which the scaling to 0–1 removes again.
  const double sd = std::sqrt(ss / static_cast<double>(n - 1));
  std::vector<double> z, local;
  for (double v : measured) z.push_back((v - mean) / sd);
  // Each local value combines the sample times its neighbours with the neighbours times those they
  // share with it. The minus sign makes surroundings of like values low and mixed ones high.
  for (std::size_t i = 0; i < n; ++i) {
    double sum = 0, shared = 0;
    for (std::size_t j : near[i]) {
      sum += z[j];
      double c = 0, count = 0;
      for (std::size_t m : near[i]) {
        // The comma keeps both updates under the condition, so c and count cover the same shared
        // neighbours.
        if (near[j].count(m)) c += z[m], ++count;
      }
      // A neighbour that shares none adds nothing; the condition avoids dividing 0 by 0.
      if (count > 0) shared += z[j] * c / count;
    }
    local.push_back(-(z[i] * sum + shared) / static_cast<double>(k));
  }
  // The scale runs between the extremes over all samples, so a single changed sample can move
  // every GC value.
  const double lo = *std::min_element(local.begin(), local.end());
  const double hi = *std::max_element(local.begin(), local.end());
  GcRecomputed out;
  for (std::size_t i = 0; i < n; ++i) {
    // Keeps the worst deviation, not an average, so one wrong sample is enough to fail the test.
    out.largestDifference = std::max(out.largestDifference, std::fabs((local[i] - lo) / (hi - lo) - gc[i]));
  }
  // This is the scaling above applied to 0. With extremes of −9 and 1, for example, it gives 9 /
  // 10 = 0.9.
  out.zeroSum = -lo / (hi - lo);
  for (std::size_t i = 0; i < n; ++i) {
    // Handles both ends with the same code: the pointer selects the list that belongs to the GC
    // value 0 or 1.
    for (auto [end, values] : {std::pair{0.0, &out.nearSimplest}, std::pair{1.0, &out.nearMostComplex}}) {
      // Exact comparison is meant: the smallest local sum scales to exactly 0 and the largest to
      // exactly 1.
      if (gc[i] != end) continue;
      // Were two samples to share an extreme, both sets of neighbours would land in one list; the
      // test's check for six entries would notice that.
      for (std::size_t j : near[i]) values->push_back(measured[j]);
      std::sort(values->begin(), values->end());
    }
  }
  std::vector<double> away;
  // Distance from the mean without its sign, so very low and very high measurements count alike.
  for (double v : measured) away.push_back(std::fabs(v - mean));
  double ma = 0, mg = 0;
  for (std::size_t i = 0; i < n; ++i) ma += away[i], mg += gc[i];
  ma /= static_cast<double>(n);
  mg /= static_cast<double>(n);
  // The sums of products and squares for Pearson's correlation. Their divisors would cancel out,
  // so none are applied.
  double sab = 0, saa = 0, sbb = 0;
  for (std::size_t i = 0; i < n; ++i) {
    sab += (away[i] - ma) * (gc[i] - mg);
    saa += (away[i] - ma) * (away[i] - ma);
    sbb += (gc[i] - mg) * (gc[i] - mg);
  }
  out.correlationWithDistanceFromMean = sab / std::sqrt(saa * sbb);
  return out;
}

// Vincenty's inverse on WGS 84, km: a distance the worker does not compute.
double vincentyKm(double lon1, double lat1, double lon2, double lat2) {
  // Angles come in as degrees with longitude first, and lengths are in metres until the last line.
  const double a = 6378137.0, f = 1 / 298.257223563, b = (1 - f) * a, rad = std::acos(-1.0) / 180;
  const double L = (lon2 - lon1) * rad;
  // Latitudes are first reduced to the auxiliary sphere, where the spherical formulas below hold.
  const double u1 = std::atan((1 - f) * std::tan(lat1 * rad)), u2 = std::atan((1 - f) * std::tan(lat2 * rad));
  const double su1 = std::sin(u1), cu1 = std::cos(u1), su2 = std::sin(u2), cu2 = std::cos(u2);
  double lambda = L, sinSigma = 0, cosSigma = 1, sigma = 0, cos2Alpha = 1, cos2Mid = 0;
  // The longitude difference on the sphere is found by iteration. The limit ends the loop for
  // nearly opposite points, where it may not settle.
  for (int step = 0; step < 200; ++step) {
    const double sl = std::sin(lambda), cl = std::cos(lambda);
    sinSigma = std::hypot(cu2 * sl, cu1 * su2 - su1 * cu2 * cl);
    // Coinciding points have no direction between them, and the division by sinSigma below would
    // fail.
    if (sinSigma == 0) return 0;
    cosSigma = su1 * su2 + cu1 * cu2 * cl;
    sigma = std::atan2(sinSigma, cosSigma);
    const double sinAlpha = cu1 * cu2 * sl / sinSigma;
    cos2Alpha = 1 - sinAlpha * sinAlpha;
    // Along the equator cos2Alpha is 0; the term is then taken as 0 instead of dividing by it.
    cos2Mid = cos2Alpha != 0 ? cosSigma - 2 * su1 * su2 / cos2Alpha : 0;
    const double C = f / 16 * cos2Alpha * (4 + f * (4 - 3 * cos2Alpha));
    const double previous = lambda;
    lambda = L + (1 - C) * f * sinAlpha * (sigma + C * sinSigma * (cos2Mid + C * cosSigma * (-1 + 2 * cos2Mid * cos2Mid)));
    // A change of 1e-13 radians is less than a micrometre on the ground, far finer than any window
    // limit needs.
    if (std::fabs(lambda - previous) < 1e-13) break;
  }
  // The series that follow correct the spherical angle for the flattening, using the values of the
  // last iteration.
  const double u = cos2Alpha * (a * a - b * b) / (b * b);
  const double A = 1 + u / 16384 * (4096 + u * (-768 + u * (320 - 175 * u)));
  const double B = u / 1024 * (256 + u * (-128 + u * (74 - 47 * u)));
  const double dSigma = B * sinSigma * (cos2Mid + B / 4 * (cosSigma * (-1 + 2 * cos2Mid * cos2Mid) -
                                                           B / 6 * cos2Mid * (-3 + 4 * sinSigma * sinSigma) *
                                                               (-3 + 4 * cos2Mid * cos2Mid)));
  // b and A turn the corrected angle into metres; the division gives kilometres, the unit of the
  // window radius.
  return b * A * (sigma - dSigma) / 1000;
}

// A variable cut at its quartiles as R's quantile() and .bincode() do; -1
// everywhere when the quartiles give fewer than three breaks.
std::vector<int> quartileClasses(const std::vector<double>& v) {
  std::vector<double> breaks;
  // Takes the quantiles in ascending order of p, so the breaks are already sorted and equal ones
  // lie side by side, as unique needs.
  for (double p : {0.0, 0.25, 0.5, 0.75, 1.0}) breaks.push_back(quantile(v, p));
  // Many equal values can make quartiles coincide. Dropping the copies leaves fewer classes
  // instead of empty ones.
  breaks.erase(std::unique(breaks.begin(), breaks.end()), breaks.end());
  std::vector<int> codes;
  for (double value : v) {
    // Classes count from 1 and include their upper break, and the smallest value falls in class 1.
    // With breaks 0, 1, 2, 3, 4 the value 1 is in class 1 and 1.5 in class 2.
    std::size_t c = 1;
    while (c + 1 < breaks.size() && value > breaks[c]) ++c;
    // With fewer than three breaks there is at most one class, so the variable can't divide the
    // samples at all.
    codes.push_back(breaks.size() < 3 ? -1 : static_cast<int>(c));
  }
  return codes;
}

// 1 − within / total sum of squares of y over the classes in codes.
double qOfClasses(const std::vector<double>& y, const std::vector<int>& codes) {
  std::map<int, std::vector<double>> groups;
  // codes runs parallel to y: position i of both describes the same sample.
  for (std::size_t i = 0; i < y.size(); ++i) groups[codes[i]].push_back(y[i]);
  // The sum of squared distances from the group's own mean. A group always has a member here, so
  // the division is defined.
  auto squares = [](const std::vector<double>& v) {
    double m = 0, s = 0;
    for (double a : v) m += a;
    m /= static_cast<double>(v.size());
    for (double a : v) s += (a - m) * (a - m);
    return s;
  };
  double within = 0;
  for (const auto& [code, values] : groups) within += squares(values);
  // With a single class the inner and total sums agree and the result is 0; with classes of equal
  // values inside, it is 1. For y = 1, 1, 3, 3 in classes 1, 1, 2, 2 nothing is left within and q
  // is 1.
  return 1 - within / squares(y);
}

// What shuffling zinc among the samples of each lisp window gives on
// average, without shuffling: for a fixed classing, the mean of q over every
// ordering of y is exactly (cells − 1) / (rows − 1) over the cells q counts
// (those of two rows or more). The windows hold the samples within the
// example's 1.4208 km; each variable is cut into classes at its quartiles
// within the window, as R's quantile() and .bincode() do.
struct LispRecomputed {
  // One entry per sample, the sample itself included, in the order of the complete rows.
  std::vector<double> windowSizes;
  double single = 0;  // one variable of 4 classes
  std::map<std::string, double> pair;
  // The start values lie outside the possible counts, so the first window replaces both.
  double fewestCells = 1e300, mostCells = 0;
  double elevationWithFourClasses = 0;  // global q of elev over every sample
  double elevationLocalMean = 0;        // from comparison.csv
};

LispRecomputed recomputeLispShuffles() {
  std::vector<Row> rows;
  for (const Row& row : readTable(tutorialFolder("lisp") / "meuse.csv")) {
    // Rows without om are dropped before anything is measured, so windows and quartiles rest on
    // the same samples as the run.
    if (number(row.at("om"))) rows.push_back(row);
  }
  const std::size_t n = rows.size();
  // Reads one column from the rows already filtered, so all the vectors made by it share their
  // indices.
  auto column = [&](const char* name) {
    std::vector<double> v;
    for (const Row& row : rows) v.push_back(std::stod(row.at(name)));
    return v;
  };
  const std::vector<double> lon = column("lon"), lat = column("lat");
  const std::map<std::string, std::vector<double>> x = {
      {"dist", column("dist")}, {"elev", column("elev")}, {"om", column("om")}};
  LispRecomputed out;
  std::map<std::string, double> sums;
  for (std::size_t i = 0; i < n; ++i) {
    std::vector<std::size_t> window;
    for (std::size_t j = 0; j < n; ++j) {
      // Every sample belongs to its own window. The comparison includes the limit itself and uses
      // kilometres, as vincentyKm returns them.
      if (j == i || vincentyKm(lon[i], lat[i], lon[j], lat[j]) <= 1.4208) window.push_back(j);
    }
    out.windowSizes.push_back(static_cast<double>(window.size()));
    std::map<std::string, std::vector<int>> codes;
    for (const auto& [name, values] : x) {
      std::vector<double> inside;
      for (std::size_t j : window) inside.push_back(values[j]);
      // The quartiles come from the window alone, so one sample may fall in different classes in
      // different windows.
      codes[name] = quartileClasses(inside);
    }
    // Three classings: one variable alone and two pairs. The single one is tried for dist only.
    for (const std::vector<std::string>& by : std::vector<std::vector<std::string>>{{"dist"}, {"dist", "elev"}, {"dist", "om"}}) {
      // The key lists a sample's class for each variable, so only occupied combinations get an
      // entry.
      std::map<std::vector<int>, int> cells;
      for (std::size_t t = 0; t < window.size(); ++t) {
        std::vector<int> cell;
        // codes is indexed by position in the window (t), not by sample number.
        for (const std::string& name : by) cell.push_back(codes[name][t]);
        ++cells[cell];
      }
      double counted = 0, kept = 0;
      for (const auto& [cell, size] : cells) {
        // A cell with one sample is left out of both counts. Cells of 5, 3 and 1 samples give 2
        // cells with 8 samples, and so (2 − 1) / (8 − 1) = 1/7.
        if (size >= 2) ++counted, kept += size;
      }
      // The label has to be spelt just like the keys read after the loop, or the sum there would
      // be a fresh 0.
      const std::string label = by.size() == 1 ? "single" : by[0] + " ∩ " + by[1];
      sums[label] += (counted - 1) / (kept - 1);
      if (by.size() == 2) {
        // Counts the occupied cells including those with one sample, unlike the average above.
        out.fewestCells = std::min(out.fewestCells, static_cast<double>(cells.size()));
        out.mostCells = std::max(out.mostCells, static_cast<double>(cells.size()));
      }
    }
  }
  // The sums become means over all windows, each window weighing the same however many samples it
  // holds.
  out.single = sums["single"] / static_cast<double>(n);
  out.pair["dist ∩ elev"] = sums["dist ∩ elev"] / static_cast<double>(n);
  out.pair["dist ∩ om"] = sums["dist ∩ om"] / static_cast<double>(n);
  // Uses quartiles over all samples, in contrast to the windows, so that the local mean can be
  // compared with a global q of equally many classes.
  out.elevationWithFourClasses = qOfClasses(column("zinc"), quartileClasses(x.at("elev")));
  for (const Row& row : readTable(tutorialFolder("lisp") / "comparison.csv")) {
    if (row.at("variable") == "elev") out.elevationLocalMean = std::stod(row.at("local_mean"));
  }
  return out;
}

// The dsi guide's absolute readings: each model's errors over the 153
// complete rows, their sum of squares times the run's q and Moran's I of the
// errors, and lm's R² over all 155 samples from the same errors.
struct DsiRecomputed {
  // Each map is keyed by the model's name as it stands in dsi.csv.
  std::map<std::string, double> betweenZones, autocovariance, r2AllSamples;
};

DsiRecomputed recomputeDsi() {
  const std::vector<Row> rows = readTable(tutorialFolder("dsi") / "meuse_models.csv");
  std::map<std::string, Row> dsi;
  // Keyed by model, so the loop below does not depend on the order of the rows.
  for (const Row& row : readTable(tutorialFolder("dsi") / "dsi.csv")) dsi[row.at("model")] = row;
  double zincMean = 0, zincSquares = 0;
  for (const Row& row : rows) zincMean += std::stod(row.at("zinc"));
  zincMean /= static_cast<double>(rows.size());
  // The total runs over every row, complete or not, because the R² it serves covers all samples.
  for (const Row& row : rows) zincSquares += std::pow(std::stod(row.at("zinc")) - zincMean, 2);
  DsiRecomputed out;
  for (const std::string model : {"dist", "dist_elev"}) {
    std::vector<double> complete;
    double all = 0;
    for (const Row& row : rows) {
      // The column name is built from the model's name, so the names in the list must match the
      // ends of the table's headings.
      const double e = std::stod(row.at("error_" + model));
      all += e * e;
      // `all` takes in each row, while only rows with om go into `complete`; the two sums rest on
      // different numbers of samples.
      if (number(row.at("om"))) complete.push_back(e);
    }
    double mean = 0, squares = 0;
    for (double e : complete) mean += e;
    mean /= static_cast<double>(complete.size());
    for (double e : complete) squares += (e - mean) * (e - mean);
    // The table holds shares. Multiplied by the sum of squares they become amounts in ppm², which
    // can be compared between models whose errors differ in size.
    out.betweenZones[model] = std::stod(dsi.at(model).at("deltar_q")) * squares;
    out.autocovariance[model] = std::stod(dsi.at(model).at("deltar_moran")) * squares;
    // One minus the residual sum of squares over the total one, the usual R² of a linear fit.
    out.r2AllSamples[model] = 1 - all / zincSquares;
  }
  return out;
}

// R's default generator (Mersenne-Twister, seeded by set.seed's scrambling)
// and its sample.int(n, size) without replacement, by rejection sampling: the
// splits of the gos example, written from R's C sources rather than taken from
// the worker.
class RRandom {
 public:
  explicit RRandom(std::uint32_t seed) {
    // The seed is stirred 50 times before use. The arithmetic is meant to wrap around at 2³²,
    // which unsigned integers guarantee.
    for (int j = 0; j < 50; ++j) seed = 69069 * seed + 1;
    // Runs 625 times for 624 words: the first value belongs to the position counter in R's state
    // and is thrown away. Leaving that round out would shift the whole state.
    for (int j = 0; j < 625; ++j) {
      seed = 69069 * seed + 1;
      if (j > 0) mt_[static_cast<std::size_t>(j - 1)] = seed;
    }
  }
  double unif() {
    const double i2_32m1 = 2.328306437080797e-10;
    // The factor is about 2⁻³² and maps a 32-bit word onto the range from 0 to 1.
    const double x = genrand() * 2.3283064365386963e-10;
    // Both ends are replaced by a value just inside, so a result is never exactly 0 or 1. The
    // floor in bits() therefore stays below 65536.
    if (x <= 0.0) return 0.5 * i2_32m1;
    if (1.0 - x <= 0.0) return 1.0 - 0.5 * i2_32m1;
    return x;
  }
  // Draws positions from a pool that shrinks by one each time; size must not exceed n.
  std::vector<std::size_t> sampleWithoutReplacement(std::size_t n, std::size_t size) {
    std::vector<std::size_t> x(n), out;
    for (std::size_t i = 0; i < n; ++i) x[i] = i;
    for (std::size_t i = 0; i < size; ++i) {
      // Uses the current n, that is, what is left in the pool, so the number of random bits needed
      // can fall on the way.
      const auto j = static_cast<std::size_t>(index(static_cast<double>(n)));
      out.push_back(x[j]);
      // The last entry fills the gap of the drawn one. With five entries and a draw of 1, entry 4
      // moves to place 1 and four remain, so nothing is drawn twice.
      x[j] = x[--n];
    }
    return out;  // 0-based, in the order drawn
  }

 private:
  std::uint32_t genrand() {
    constexpr int N = 624, M = 397;
    static constexpr std::uint32_t mag01[2] = {0x0u, 0x9908b0dfu};
    // All 624 words are renewed together once they have been used up; the start value of mti_
    // makes the first call do so.
    if (mti_ >= N) {
      int kk = 0;
      // The renewal is split in three so that indices need no wrapping. The split also fixes which
      // words are still old and which are already new.
      for (; kk < N - M; ++kk) {
        const std::uint32_t y = (mt_[kk] & 0x80000000u) | (mt_[kk + 1] & 0x7fffffffu);
        mt_[kk] = mt_[kk + M] ^ (y >> 1) ^ mag01[y & 1];
      }
      for (; kk < N - 1; ++kk) {
        const std::uint32_t y = (mt_[kk] & 0x80000000u) | (mt_[kk + 1] & 0x7fffffffu);
        // M − N is negative: this part reads words renewed by the loop before it, so the two loops
        // can't change places.
        mt_[kk] = mt_[kk + (M - N)] ^ (y >> 1) ^ mag01[y & 1];
      }
      // The last word pairs with the first, which is already new by now.
      const std::uint32_t y = (mt_[N - 1] & 0x80000000u) | (mt_[0] & 0x7fffffffu);
      mt_[N - 1] = mt_[M - 1] ^ (y >> 1) ^ mag01[y & 1];
      mti_ = 0;
    }
    std::uint32_t y = mt_[static_cast<std::size_t>(mti_++)];
    // These shifts and masks only spread the bits of the result; the stored word stays as it was.
    y ^= y >> 11;
    y ^= (y << 7) & 0x9d2c5680u;
    y ^= (y << 15) & 0xefc60000u;
    y ^= y >> 18;
    return y;
  }
  double bits(int count) {
    std::int64_t v = 0;
    // Each draw gives 16 bits, and the loop runs while n is at most count: 8 bits take one draw,
    // 16 already take two. The number of draws matters, since it moves the generator on.
    for (int n = 0; n <= count; n += 16) v = 65536 * v + static_cast<int>(std::floor(unif() * 65536));
    // Keeps the lowest count bits of what was drawn.
    return static_cast<double>(v & ((std::int64_t{1} << count) - 1));
  }
  double index(double n) {
    // The fewest bits that can hold every index below n: for 155 it is 8, giving values from 0 to
    // 255.
    const int count = static_cast<int>(std::ceil(std::log2(n)));
    double v;
    // A value of n or more is thrown away and drawn again, here 155 to 255. Taking a remainder
    // instead would favour small indices and give other splits than R.
    do v = bits(count);
    while (n <= v);
    return v;
  }
  std::array<std::uint32_t, 624> mt_{};
  // Starts at the end of the block, which means that no unused word is left.
  int mti_ = 624;
};

// Least squares through the normal equations, solved by Gaussian elimination
// with partial pivoting: enough for figures printed to three digits.
std::vector<double> leastSquares(const std::vector<std::vector<double>>& design, const std::vector<double>& y) {
  // Needs at least one row, and rows of equal length.
  const std::size_t p = design[0].size();
  // Each row has one more column for the right-hand side, so it goes through the elimination
  // together with the matrix.
  std::vector<std::vector<double>> a(p, std::vector<double>(p + 1, 0.0));
  for (std::size_t r = 0; r < design.size(); ++r) {
    for (std::size_t i = 0; i < p; ++i) {
      // Builds the products of the columns in a single pass over the observations, so the system
      // stays p by p however many rows there are.
      for (std::size_t j = 0; j < p; ++j) a[i][j] += design[r][i] * design[r][j];
      a[i][p] += design[r][i] * y[r];
    }
  }
  for (std::size_t c = 0; c < p; ++c) {
    std::size_t pivot = c;
    for (std::size_t r = c + 1; r < p; ++r) {
      // Takes the largest remaining entry as pivot to limit rounding errors and to avoid a zero
      // while another row has something better.
      if (std::fabs(a[r][c]) > std::fabs(a[pivot][c])) pivot = r;
    }
    std::swap(a[c], a[pivot]);
    // Clears the column above the pivot as well as below it, so no back substitution is needed
    // afterwards.
    for (std::size_t r = 0; r < p; ++r) {
      if (r == c) continue;
      // Needs a pivot other than 0, so the columns of the design have to be linearly independent.
      const double f = a[r][c] / a[c][c];
      // Starts at column c, because the pivot row is already zero to the left of it.
      for (std::size_t k = c; k <= p; ++k) a[r][k] -= f * a[c][k];
    }
  }
  std::vector<double> beta(p);
  // Only the diagonal is left, so each unknown is its right-hand side divided by one entry.
  for (std::size_t i = 0; i < p; ++i) beta[i] = a[i][p] / a[i][i];
  return beta;
}

// The gos guide's test RMSEs, each split r drawn as set.seed(r);
// sample.int(155, 77) draws it: GOS at κ = 0.08, at κ = 1 (BCS), and the
// regression on dist, ffreq and soil as numbers and with ffreq and soil as
// classes, averaged over seeds 1 to 3 (the example's) and 101 to 130 (fresh).
struct GosRmse {
  // Holds sums while the seeds are worked through and means once the function returns.
  double gos = 0, bcs = 0, numbers = 0, classes = 0;
};

// Both seeds are included, so (1, 3) makes three splits and (101, 130) thirty.
GosRmse recomputeGosSplits(int firstSeed, int lastSeed) {
  const std::vector<Row> rows = readTable(tutorialFolder("gos") / "meuse.csv");
  const std::size_t n = rows.size();
  std::vector<double> y;
  std::vector<std::array<double, 3>> x;
  for (const Row& row : rows) {
    // The models work on the logarithm of zinc, so every RMSE here is on that scale and not in
    // ppm.
    y.push_back(std::log(std::stod(row.at("zinc"))));
    // The position matters below: 0 is dist, 1 is ffreq and 2 is soil.
    x.push_back({std::stod(row.at("dist")), std::stod(row.at("ffreq")), std::stod(row.at("soil"))});
  }
  auto rmse = [](const std::vector<double>& observed, const std::vector<double>& predicted) {
    double s = 0;
    for (std::size_t i = 0; i < observed.size(); ++i) s += std::pow(observed[i] - predicted[i], 2);
    return std::sqrt(s / static_cast<double>(observed.size()));
  };
  GosRmse mean;
  for (int seed = firstSeed; seed <= lastSeed; ++seed) {
    // A new generator for each seed, so a split does not depend on the ones before it.
    RRandom rng(static_cast<std::uint32_t>(seed));
    // Rounds down: 155 samples give 77 for training and leave 78 for the test.
    const auto half = static_cast<std::size_t>(std::floor(0.5 * static_cast<double>(n)));
    const std::vector<std::size_t> train = rng.sampleWithoutReplacement(n, half);
    std::vector<bool> drawn(n, false);
    for (std::size_t k : train) drawn[k] = true;
    std::vector<std::size_t> test;
    // The test rows stay in the order of the table; observed and both kinds of prediction follow
    // that order.
    for (std::size_t i = 0; i < n; ++i) {
      if (!drawn[i]) test.push_back(i);
    }
    std::vector<double> observed;
    for (std::size_t i : test) observed.push_back(y[i]);
    // The similarity kernel: each covariate's sd over the training then the
    // test rows, a local spread over the training rows divided by the test
    // count, the smallest of the covariates' similarities.
    std::array<double, 3> sd{};
    for (std::size_t c = 0; c < 3; ++c) {
      std::vector<double> all;
      for (std::size_t k : train) all.push_back(x[k][c]);
      for (std::size_t i : test) all.push_back(x[i][c]);
      double m = 0, ss = 0;
      for (double v : all) m += v;
      m /= static_cast<double>(all.size());
      for (double v : all) ss += (v - m) * (v - m);
      // Taken over training and test rows together, so it equals the spread over all samples for
      // every split.
      sd[c] = std::sqrt(ss / static_cast<double>(all.size() - 1));
    }
    // Predicts every test sample as an average of training values weighted by similarity; kappa is
    // the share of training samples allowed to take part.
    auto predict = [&](double kappa) {
      std::vector<double> out;
      for (std::size_t i : test) {
        // Starts at 1, the largest value the exponential can reach, so the first covariate always
        // sets the minimum.
        std::vector<double> e(train.size(), 1.0);
        for (std::size_t c = 0; c < 3; ++c) {
          double spread = 0;
          for (std::size_t k : train) spread += std::pow(x[i][c] - x[k][c], 2);
          const double delta = std::sqrt(spread / static_cast<double>(test.size()));
          // A test sample that lies far from the training rows has a large delta and so a narrower
          // kernel.
          const double w = sd[c] * sd[c] / delta;
          for (std::size_t t = 0; t < train.size(); ++t) {
            // The smallest similarity wins, so one covariate that differs strongly is enough to
            // make a training sample count as unlike.
            e[t] = std::min(e[t], std::exp(-std::pow(x[i][c] - x[train[t]][c], 2) / (2 * w * w)));
          }
        }
        // With 77 training samples and kappa = 0.08 the position is 76 × 0.92 = 69.92, so seven
        // samples pass unless there are ties. With kappa = 1 the threshold is the minimum, and all
        // pass.
        const double threshold = quantile(e, 1 - kappa);
        double num = 0, den = 0;
        for (std::size_t t = 0; t < train.size(); ++t) {
          // Includes equality, so the most similar sample always takes part.
          if (e[t] >= threshold) num += e[t] * y[train[t]], den += e[t];
        }
        out.push_back(num / den);
      }
      return out;
    };
    auto regression = [&](bool classes) {
      // Training and test rows are built by the same function, which keeps the columns in line
      // with the coefficients.
      auto row = [&](std::size_t i) {
        std::vector<double> r = {1.0, x[i][0]};
        if (classes) {
          // Classes 2 and 3 of ffreq and soil each get a column of 0 or 1. Class 1 has none and is
          // covered by the constant, since a column for it would make the design linearly
          // dependent.
          r.insert(r.end(), {x[i][1] == 2 ? 1.0 : 0.0, x[i][1] == 3 ? 1.0 : 0.0, x[i][2] == 2 ? 1.0 : 0.0,
                             x[i][2] == 3 ? 1.0 : 0.0});
        } else {
          // As numbers, ffreq and soil each get one slope, so the step from 1 to 2 counts as much
          // as that from 2 to 3.
          r.insert(r.end(), {x[i][1], x[i][2]});
        }
        return r;
      };
      std::vector<std::vector<double>> design;
      std::vector<double> response;
      for (std::size_t k : train) design.push_back(row(k)), response.push_back(y[k]);
      const std::vector<double> beta = leastSquares(design, response);
      std::vector<double> out;
      for (std::size_t i : test) {
        const std::vector<double> r = row(i);
        double v = 0;
        // The same order of columns as in the fit, starting with the constant.
        for (std::size_t j = 0; j < r.size(); ++j) v += r[j] * beta[j];
        out.push_back(v);
      }
      return out;
    };
    mean.gos += rmse(observed, predict(0.08));
    mean.bcs += rmse(observed, predict(1.0));
    mean.numbers += rmse(observed, regression(false));
    mean.classes += rmse(observed, regression(true));
  }
  const double count = lastSeed - firstSeed + 1;
  // Averages the RMSEs of the splits; errors are not pooled across splits before the root is
  // taken.
  mean.gos /= count, mean.bcs /= count, mean.numbers /= count, mean.classes /= count;
  return mean;
}

// The guides' sentences whose figures no reference table holds, each with the
// figure recomputed from the example's own files, in both languages.
TEST(TutorialGuidesTest, TheFiguresOfTheGuidesSentencesAreRecomputedFromTheExample) {
  const GcRecomputed gc = recomputeGc("zinc");
  const GcRecomputed om = recomputeGc("om");
  // The recomputation is the run's own GC before any figure is drawn from it.
  ASSERT_LT(gc.largestDifference, 1e-12);
  // An assertion that ends the test: if the rebuilt values differ from the run's, the figures
  // derived from them prove nothing.
  ASSERT_LT(om.largestDifference, 1e-12);
  // Six entries mean that exactly one sample stands at each end, and they make the indices 3 to 5
  // used below valid.
  ASSERT_EQ(gc.nearSimplest.size(), 6u);
  ASSERT_EQ(gc.nearMostComplex.size(), 6u);
  ASSERT_EQ(om.nearSimplest.size(), 6u);
  ASSERT_EQ(om.nearMostComplex.size(), 6u);
  // Returned as a floating-point number, so that a count fits the same column of the table as the
  // other figures.
  const auto below = [](const std::vector<double>& v, double limit) {
    return static_cast<double>(std::count_if(v.begin(), v.end(), [&](double a) { return a < limit; }));
  };
  const LispRecomputed lisp = recomputeLispShuffles();
  ASSERT_EQ(lisp.windowSizes.size(), 153u);
  // The windows are the run's: fit.csv gives 32, 83 and 105 samples.
  EXPECT_EQ(*std::min_element(lisp.windowSizes.begin(), lisp.windowSizes.end()), 32);
  // With 153 windows the median is a window size itself and not a mean of two, so it can be
  // compared exactly.
  EXPECT_EQ(quantile(lisp.windowSizes, 0.5), 83);
  EXPECT_EQ(*std::max_element(lisp.windowSizes.begin(), lisp.windowSizes.end()), 105);
  // The largest window gives the smallest value by chance: 3 / 104 rounds to 0.03, while the
  // smallest one gives 3 / 31, which rounds to 0.10.
  const double largestWindow = *std::max_element(lisp.windowSizes.begin(), lisp.windowSizes.end());
  const double smallestWindow = *std::min_element(lisp.windowSizes.begin(), lisp.windowSizes.end());
  // 3 / 152 is (4 − 1) / (153 − 1), what four classes give by chance over all samples. The rest,
  // about 0.041 − 0.020 = 0.021, comes from the windows being small.
  const double smallWindowsAdd = lisp.single - 3.0 / 152;
  // The local mean minus the global q with the same number of classes: 0.434 − 0.398 = 0.036.
  const double difference = lisp.elevationLocalMean - lisp.elevationWithFourClasses;
  const DsiRecomputed dsi = recomputeDsi();
  // Seeds 101 to 130 share no split with the example's seeds 1 to 3, so they test the ranking on
  // draws the example did not use.
  const GosRmse example = recomputeGosSplits(1, 3), fresh = recomputeGosSplits(101, 130);
  // The example's splits are the run's: accuracy.csv gives 0.430, 0.492 and 0.483.
  for (const Row& row : readTable(tutorialFolder("gos") / "accuracy.csv")) {
    const double run = std::stod(row.at("rmse"));
    // Any model other than GOS and BCS is compared with the regression on plain numbers, the form
    // whose 0.483 the run reports.
    const double mine = row.at("model") == "GOS" ? example.gos : row.at("model") == "BCS" ? example.bcs : example.numbers;
    // Agreement to 1e-9 needs exactly the run's splits, so this checks the random generator as
    // well as the models.
    EXPECT_NEAR(mine, run, 1e-9) << row.at("model");
  }

  // One figure of a sentence together with its recomputed value. A sentence with several figures
  // has one entry for each of them.
  struct Sentence {
    const char* tool;
    const char* en;  // the sentence's words around the figure, as printed
    const char* zh;
    // Written once for both languages, so the guides can't print different roundings of it.
    const char* text;  // the figure in both
    double recomputed;
  };
  // The neighbour lists are ascending, so index 5 is the largest of the six, and front and back
  // are the ends of a range.
  const std::vector<Sentence> sentences = {
      {"gc", "a sum of zero maps to GC 0.90 here", "和为零在这里对应 GC 0.90", "0.90", gc.zeroSum},
      {"gc", "three of whose six nearest neighbours hold 1571, 1548 and 1528 ppm", "有 3 个含 1571、1548 与 1528 ppm",
       "1571", gc.nearSimplest[5]},
      {"gc", "three of whose six nearest neighbours hold 1571, 1548 and 1528 ppm", "有 3 个含 1571、1548 与 1528 ppm",
       "1548", gc.nearSimplest[4]},
      {"gc", "three of whose six nearest neighbours hold 1571, 1548 and 1528 ppm", "有 3 个含 1571、1548 与 1528 ppm",
       "1528", gc.nearSimplest[3]},
      {"gc", "four of whose six neighbours hold less than 400 ppm", "其 6 个近邻中有 4 个低于 400 ppm", "4",
       below(gc.nearMostComplex, 400)},
      {"gc", "among neighbours of 1 to 3.5 %", "近邻为 1% 到 3.5%", "1", om.nearSimplest.front()},
      {"gc", "among neighbours of 1 to 3.5 %", "近邻为 1% 到 3.5%", "3.5", om.nearSimplest.back()},
      {"gc", "among neighbours of 4.5 to 15.2 %", "近邻为 4.5% 到 15.2%", "4.5", om.nearMostComplex.front()},
      {"gc", "among neighbours of 4.5 to 15.2 %", "近邻为 4.5% 到 15.2%", "15.2", om.nearMostComplex.back()},
      {"gc", "GC_zinc and the distance of zinc from its mean correlate at −0.62",
       "GC_zinc 与锌含量偏离其均值的距离的相关系数为 −0.62", "−0.62", gc.correlationWithDistanceFromMean},
      {"lisp", "4 classes give q ≈ 0.041 on average", "4 类给出的 q 在这些窗口内平均约为 0.041", "0.041", lisp.single},
      {"lisp", "the q of a pair would average about 0.169 for dist ∩ elev", "dist ∩ elev 的 q 平均也约为 0.169",
       "0.169", lisp.pair.at("dist ∩ elev")},
      {"lisp", "0.157 for dist ∩ om", "dist ∩ om 约为 0.157", "0.157", lisp.pair.at("dist ∩ om")},
      {"lisp", "cut a window into 11 to 16 occupied cells", "切分为 11 到 16 个非空格", "11", lisp.fewestCells},
      {"lisp", "cut a window into 11 to 16 occupied cells", "切分为 11 到 16 个非空格", "16", lisp.mostCells},
      {"lisp", "(classes − 1) / (samples − 1), 0.03 to 0.10 in these windows", "在这些窗口内为 0.03 到 0.10", "0.03",
       3 / (largestWindow - 1)},
      {"lisp", "(classes − 1) / (samples − 1), 0.03 to 0.10 in these windows", "在这些窗口内为 0.03 到 0.10", "0.10",
       3 / (smallestWindow - 1)},
      {"lisp", "with 4 classes over all 153 samples, elevation’s global q is 0.398", "切分为 4 类时，高程的全局 q 为 0.398",
       "0.398", lisp.elevationWithFourClasses},
      {"lisp", "and 0.020 over all 153 samples", "在全部 153 个样点上为 0.020", "0.020", 3.0 / 152},
      {"lisp", "Of the difference of 0.036, about 0.021 is what the small windows add", "在 0.036 的差值中，约 0.021",
       "0.036", difference},
      {"lisp", "Of the difference of 0.036, about 0.021 is what the small windows add", "在 0.036 的差值中，约 0.021",
       "0.021", smallWindowsAdd},
      {"lisp", "The remaining 0.015 is small", "其余的 0.015", "0.015", difference - smallWindowsAdd},
      {"gos", "κ = 0.08 beats BCS by 6.4 % and the regression by 4.6 %", "κ = 0.08 的平均 RMSE 比 BCS 低 6.4 %", "6.4",
       100 * (1 - fresh.gos / fresh.bcs)},
      {"gos", "κ = 0.08 beats BCS by 6.4 % and the regression by 4.6 %", "比回归低 4.6 %", "4.6",
       100 * (1 - fresh.gos / fresh.numbers)},
      {"gos", "its RMSE on the example’s 3 splits is 0.459, not 0.483", "RMSE 为 0.459，而不是 0.483", "0.459",
       example.classes},
      {"gos", "the gain of GOS over it is 6.2 % there and 0.5 % on the 30 fresh", "在这 3 次划分上为 6.2 %", "6.2",
       100 * (1 - example.gos / example.classes)},
      {"gos", "the gain of GOS over it is 6.2 % there and 0.5 % on the 30 fresh", "在 30 次新划分上仅为 0.5 %", "0.5",
       100 * (1 - fresh.gos / fresh.classes)},
      {"dsi", "lm’s own R² over the 155 samples is 0.415 and 0.505", "R² 为 0.415 与 0.505", "0.415",
       dsi.r2AllSamples.at("dist")},
      {"dsi", "lm’s own R² over the 155 samples is 0.415 and 0.505", "R² 为 0.415 与 0.505", "0.505",
       dsi.r2AllSamples.at("dist_elev")},
      {"dsi", "in its errors (2.78 × 10⁶ against 3.07 × 10⁶ ppm²", "2.78 × 10⁶ 对 3.07 × 10⁶", "2.78 × 10⁶",
       dsi.betweenZones.at("dist_elev")},
      {"dsi", "in its errors (2.78 × 10⁶ against 3.07 × 10⁶ ppm²", "2.78 × 10⁶ 对 3.07 × 10⁶", "3.07 × 10⁶",
       dsi.betweenZones.at("dist")},
      {"dsi", "sum of squares: 3.04 × 10⁶ against 3.03 × 10⁶ ppm²", "误差平方和：3.04 × 10⁶ 对 3.03 × 10⁶", "3.04 × 10⁶",
       dsi.autocovariance.at("dist_elev")},
      {"dsi", "sum of squares: 3.04 × 10⁶ against 3.03 × 10⁶ ppm²", "误差平方和：3.04 × 10⁶ 对 3.03 × 10⁶", "3.03 × 10⁶",
       dsi.autocovariance.at("dist")},
  };
  for (const Sentence& s : sentences) {
    SCOPED_TRACE(std::string(s.tool) + ": " + s.en);
    const Printed printed = parsePrinted(s.text);
    // The same rule as for the quotes from tables: the recomputed value may differ by half a unit
    // of the last printed digit.
    EXPECT_LE(std::fabs(s.recomputed - printed.value), printed.halfUnit * (1 + 1e-9))
        << "recomputed " << s.recomputed;
    // Ties the figure to its sentence; without it a row could check a number that the sentence
    // does not contain.
    EXPECT_NE(std::string(s.en).find(s.text), std::string::npos);
    EXPECT_NE(std::string(s.zh).find(s.text), std::string::npos);
    // The guide's white space is evened out first, so the sentence is found across line breaks,
    // but its wording has to match exactly.
    EXPECT_NE(oneLine(readText(tutorialFolder(s.tool) / "guide.en.md")).find(s.en), std::string::npos)
        << "not in guide.en.md";
    EXPECT_NE(oneLine(readText(tutorialFolder(s.tool) / "guide.zh.md")).find(s.zh), std::string::npos)
        << "not in guide.zh.md";
  }
}

}  // namespace

namespace {

// The straight apostrophes of `text`, each with a few characters around it.
std::vector<std::string> straightApostrophes(const std::string& text) {
  std::vector<std::string> found;
  // The excerpt starts 12 bytes before the apostrophe, or at the start of the text: the
  // subtraction would wrap around for a smaller position. substr shortens it at the end by itself.
  for (std::size_t at = text.find('\''); at != std::string::npos; at = text.find('\'', at + 1))
    found.push_back(text.substr(at < 12 ? 0 : at - 12, 24));
  return found;
}

// Every text of a JSON document, each with where it is; the members named
// in `skipped` are no text a user reads.
void jsonTexts(const nlohmann::json& j, const std::string& where, const std::set<std::string>& skipped,
               std::vector<std::pair<std::string, std::string>>& out) {
  if (j.is_string()) {
    // Numbers, booleans and null have no text and match none of the three branches.
    out.emplace_back(where, j.get<std::string>());
  } else if (j.is_object()) {
    // A skipped name applies at every depth, not just at the top, and takes everything below it
    // along.
    for (const auto& [key, value] : j.items())
      if (!skipped.count(key)) jsonTexts(value, where + "/" + key, skipped, out);
  } else if (j.is_array()) {
    // The index becomes part of the path, so a hit in the first step reads like "steps/0/en".
    for (std::size_t i = 0; i < j.size(); ++i) jsonTexts(j[i], where + "/" + std::to_string(i), skipped, out);
  }
}

}  // namespace

// The guides and the tutorials' steps wrote the straight apostrophe
// ("zinc's", "Moran's I") beside the curly one of every other text a user
// reads, in English and in Chinese, where a name such as Moran’s I keeps it
// too. A manifest's keywords are what a user types in a search, not read.
TEST(TutorialGuidesTest, EveryGuideAndStepWritesTheCurlyApostrophe) {
  const fs::path source(KESTROW_SOURCE_DIR);
  // Texts from all sources are gathered first, each with its place, so one search covers them and
  // one failure lists every hit.
  std::vector<std::pair<std::string, std::string>> texts;
  for (const fs::directory_entry& tool : fs::directory_iterator(source / "tools")) {
    const std::string id = tool.path().filename().string();
    const fs::path folder = tool.path() / "tutorial";
    // The manifest is read even when the tool has no tutorial, because its texts are shown as
    // well.
    if (fs::exists(tool.path() / "tool.json"))
      jsonTexts(nlohmann::json::parse(readText(tool.path() / "tool.json")), id + "/tool.json", {"keywords"}, texts);
    if (!fs::is_directory(folder)) continue;
    for (const char* name : {"guide.en.md", "guide.zh.md"}) {
      // Guides are taken whole, as plain text, so apostrophes in their tables and code samples
      // count too.
      if (fs::exists(folder / name)) texts.emplace_back(id + "/" + name, readText(folder / name));
    }
    if (fs::exists(folder / "tutorial.json"))
      jsonTexts(nlohmann::json::parse(readText(folder / "tutorial.json")), id + "/tutorial.json", {}, texts);
  }
  std::size_t catalogues = 0;
  for (const char* catalogue : {"Resources/i18n/en.json", "Resources/i18n/zh-Hans.json"}) {
    // Only the "strings" member is walked; whatever else the catalogue file holds is not examined.
    const nlohmann::json strings = nlohmann::json::parse(readText(source / catalogue))["strings"];
    catalogues += strings.size();
    jsonTexts(strings, catalogue, {}, texts);
  }
  // Guards against a search through nothing: if the catalogues were empty, the check below would
  // pass without having read them.
  EXPECT_GT(catalogues, 1000u);
  std::vector<std::string> straight;
  for (const auto& [where, text] : texts) {
    // A text with several apostrophes adds one excerpt for each, all with the same place in front.
    for (const std::string& at : straightApostrophes(text)) straight.push_back(where + ": " + at);
  }
  // The excerpts are cut by bytes: a character cut in two is replaced.
  EXPECT_TRUE(straight.empty()) << nlohmann::json(straight).dump(1, ' ', false,
                                                                 nlohmann::json::error_handler_t::replace);
}

// The walk reaches every text of a document, a step's among them, and
// passes over a manifest's keywords.
TEST(TutorialGuidesTest, TheApostropheWalkReachesEveryTextButAManifestsKeywords) {
  // Has an apostrophe in a skipped member and in a walked one, and its texts lie in objects inside
  // an array, so all the kinds of nesting are met.
  const nlohmann::json manifest = {{"keywords", {"Moran's I"}}, {"steps", {{{"en", "zinc's"}}, {{"zh", "锌"}}}}};
  std::vector<std::pair<std::string, std::string>> texts;
  jsonTexts(manifest, "m", {"keywords"}, texts);
  // "keywords" is missing although it holds text, and the index tells the two steps apart.
  const std::vector<std::pair<std::string, std::string>> want = {{"m/steps/0/en", "zinc's"}, {"m/steps/1/zh", "锌"}};
  EXPECT_EQ(texts, want);
}
