/*
 * Judges whether one table reproduces another. Both tables are first put in a pairing order, then
 * walked column by column; the expected column alone decides whether texts or numbers are
 * compared. A text mismatch, a value missing on one side or an unequal special number ends the
 * comparison at once with an infinite difference, while ordinary numeric differences only raise a
 * running maximum that is held against the tolerance after the last column. Row numbers in
 * messages refer to the expected table.
 */
#include "run/tutorial_compare.h"

#include <algorithm>
#include <charconv>
#include <cstdint>
#include <cmath>
#include <limits>
#include <numeric>

namespace kestrow::run::TutorialCompare {

namespace {

constexpr double kInf = std::numeric_limits<double>::infinity();

// Shortest round-trip text, "inf" and "-inf" for the infinities.
std::string numberText(double x) {
  char buf[64];
  const auto r = std::to_chars(buf, buf + sizeof buf, x);
  return std::string(buf, r.ptr);
}

Result failed(toolkit::LocalizedText message) { return Result{false, kInf, std::move(message)}; }

// A row is named by its place in the reference table, where the user can find it.
Result cellDiffers(const std::string& column, std::size_t row, const std::string& value, const std::string& expected) {
  return failed(toolkit::L("kestrowbridge.tutorialcompare.in_column_row_the.bf7bba",
                           {{"column", column}, {"row", std::to_string(row + 1)}, {"value", value}, {"expected", expected}}));
}

std::string shown(const CSVTable::Cell& cell) { return cell ? std::string(*cell) : std::string("NA"); }

// Row positions in pairing order: file order, or stably sorted by key texts.
std::vector<std::size_t> order(const CSVTable& t, const std::optional<std::vector<std::string>>& key) {
  std::vector<std::size_t> rows(t.rowCount());
  std::iota(rows.begin(), rows.end(), std::size_t{0});
  if (!key || key->empty()) return rows;
  const std::size_t nk = key->size();
  // A key column the table lacks, a line too short to reach it and a cell without a value all
  // leave an empty key, which sorts first.
  std::vector<std::optional<std::size_t>> at;
  for (const auto& name : *key) at.push_back(t.column(name));
  std::vector<std::string_view> keys(rows.size() * nk);
  for (std::size_t r = 0; r < rows.size(); ++r) {
    const auto line = t.row(r);
    for (std::size_t k = 0; k < nk; ++k) {
      if (!at[k] || *at[k] >= line.size()) continue;
      if (const auto cell = line[*at[k]]) keys[r * nk + k] = *cell;
    }
  }
  // Byte order of UTF-8 is code-point order. The first key's first eight
  // bytes, packed big-endian, order most pairs without touching the texts,
  // which lie scattered over the table.
  struct Entry {
    std::uint64_t prefix;
    std::size_t row;
  };
  std::vector<Entry> entries(rows.size());
  for (std::size_t r = 0; r < rows.size(); ++r) {
    const auto first = keys[r * nk];
    std::uint64_t p = 0;
    // Missing bytes count as zero, so a shorter text sorts before its own extensions. "10" packs
    // to 0x3130 and "2" to 0x32, each followed by zeros, which puts "10" first.
    for (std::size_t b = 0; b < 8; ++b)
      p = (p << 8) | (b < first.size() ? static_cast<unsigned char>(first[b]) : 0u);
    entries[r] = Entry{p, r};
  }
  // Stability keeps rows with equal keys in file order, so the first duplicate here meets the
  // first duplicate there.
  std::stable_sort(entries.begin(), entries.end(), [&](const Entry& a, const Entry& b) {
    if (a.prefix != b.prefix) return a.prefix < b.prefix;
    // Equal prefixes prove nothing about the ninth byte or the second key, so the rows' whole key
    // lists are compared.
    return std::lexicographical_compare(keys.begin() + a.row * nk, keys.begin() + (a.row + 1) * nk,
                                        keys.begin() + b.row * nk, keys.begin() + (b.row + 1) * nk);
  });
  for (std::size_t r = 0; r < rows.size(); ++r) rows[r] = entries[r].row;
  return rows;
}

CSVTable::Cell cellOf(const CSVTable& t, std::size_t r, const std::optional<std::size_t>& k) {
  if (!k) return std::nullopt;
  const auto line = t.row(r);
  return *k < line.size() ? line[*k] : std::nullopt;
}

}  // namespace

Result compare(const CSVTable& actual, const CSVTable& expected, const std::vector<std::string>& columns,
               const std::optional<std::vector<std::string>>& key, double tol) {
  if (actual.rowCount() != expected.rowCount())
    return failed(toolkit::L("kestrowbridge.tutorialcompare.the_run_s_table.259220",
                             {{"rows", std::to_string(actual.rowCount())},
                              {"expected", std::to_string(expected.rowCount())}}));
  // Pairing is by position in these two orders: row first[j] meets row second[j]. The equal row
  // counts checked above keep every index valid in both.
  const auto first = order(actual, key);
  const auto second = order(expected, key);
  const std::size_t pairs = first.size();

  double worst = 0;
  // The column and reference row of the worst difference, for the message.
  std::optional<std::pair<std::size_t, std::size_t>> worstAt;
  // Each column's cells are read and classified in file order, where they lie
  // one after the other, and only then taken in pairing order.
  std::vector<CSVTable::Cell> cellsA(pairs), cellsB(pairs), a(pairs), b(pairs);
  std::vector<std::optional<double>> numA(pairs), numB(pairs), x(pairs), y(pairs);
  const auto gather = [&](const CSVTable& t, const std::optional<std::size_t>& k, std::vector<CSVTable::Cell>& cells,
                          std::vector<std::optional<double>>& numbers) {
    for (std::size_t r = 0; r < pairs; ++r) {
      cells[r] = cellOf(t, r, k);
      numbers[r] = CSVTable::isNA(cells[r]) ? std::nullopt : CSVTable::number(cells[r]);
    }
  };
  for (std::size_t c = 0; c < columns.size(); ++c) {
    const std::string& name = columns[c];
    const auto ka = actual.column(name);
    if (!ka) return failed(toolkit::L("kestrowbridge.tutorialcompare.the_run_s_table.96d261", {{"column", name}}));
    // A column absent here is no failure: its cells all read as NA, so the actual column passes
    // only if it is NA throughout.
    const auto kb = expected.column(name);
    gather(actual, ka, cellsA, numA);
    gather(expected, kb, cellsB, numB);
    bool text = false;
    double scale = 0;
    for (std::size_t r = 0; r < pairs; ++r) {
      // One expected word makes the whole column text, and then 1 and 1.0 differ. A word in the
      // actual table does not; it fails as a mismatch in a numeric column.
      if (!CSVTable::isNA(cellsB[r]) && !numB[r]) text = true;
      if (numB[r] && std::isfinite(*numB[r])) scale = std::max(scale, std::fabs(*numB[r]));
    }
    for (std::size_t j = 0; j < pairs; ++j) {
      a[j] = cellsA[first[j]];
      b[j] = cellsB[second[j]];
      x[j] = numA[first[j]];
      y[j] = numB[second[j]];
    }
    if (text) {
      for (std::size_t j = 0; j < pairs; ++j) {
        const bool naA = CSVTable::isNA(a[j]), naB = CSVTable::isNA(b[j]);
        if (naA && naB) continue;
        if (naA != naB || *a[j] != *b[j]) return cellDiffers(name, second[j], shown(a[j]), shown(b[j]));
      }
      continue;
    }
    // Keeps the division defined when the expected column is all zeros or has no finite number: 0
    // against 0 gives 0 instead of NaN.
    scale = std::max(scale, 1e-300);
    for (std::size_t j = 0; j < pairs; ++j) {
      const bool naA = CSVTable::isNA(a[j]), naB = CSVTable::isNA(b[j]);
      if (naA && naB) continue;
      if (naA != naB || !x[j] || !y[j]) return cellDiffers(name, second[j], shown(a[j]), shown(b[j]));
      const double u = *x[j], v = *y[j];
      if (std::isnan(u) && std::isnan(v)) continue;
      if (std::isnan(u) || std::isnan(v)) return cellDiffers(name, second[j], shown(a[j]), shown(b[j]));
      // Infinities are settled before the subtraction, since inf minus inf is NaN, which never
      // compares as larger than the maximum.
      if (std::isinf(u) || std::isinf(v)) {
        if (u == v) continue;
        return cellDiffers(name, second[j], numberText(u), numberText(v));
      }
      const double difference = std::fabs(u - v) / scale;
      // The first pair is recorded even at difference 0, so a failing verdict can name a place;
      // ties keep the earlier pair.
      if (difference > worst || !worstAt) {
        worst = std::max(worst, difference);
        worstAt.emplace(c, second[j]);
      }
    }
  }
  // Written this way round, a NaN tolerance fails even when worst is 0.
  if (tol >= worst) return Result{true, worst, std::nullopt};
  if (!worstAt) {
    return Result{false, worst, toolkit::L("kestrowbridge.tutorialcompare.the_run_differs_from.80e990",
                                           {{"tolerance", shareText(tol)}})};
  }
  return Result{false, worst,
                toolkit::L("kestrowbridge.tutorialcompare.in_column_row_the.ace098",
                           {{"column", columns[worstAt->first]},
                            {"row", std::to_string(worstAt->second + 1)},
                            {"worst", shareText(worst)},
                            {"tolerance", shareText(tol)}})};
}

std::string shareText(double x) {
  char buf[64];
  // Three digits turn 1/101 into 0.0099, since the general format drops trailing zeros.
  const auto r = std::to_chars(buf, buf + sizeof buf, x, std::chars_format::general, 3);
  return std::string(buf, r.ptr);
}

double tolerance(double tol, std::string_view tool, std::string_view output) {
  const double floor = tool == "gos" && output == "prediction" ? 0.001 : 1e-5;
  // A request of 0 becomes the floor, 0.01 stays as it is, and NaN fails the comparison and passes
  // through.
  return tol <= floor ? floor : tol;
}

}  // namespace kestrow::run::TutorialCompare
