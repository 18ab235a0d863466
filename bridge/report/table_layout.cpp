/*
 * Estimates text widths from fixed character widths and divides a table's width among its columns
 * from those estimates. Both leastWidth and widths take their figures from needs, so the sum the
 * first reports is the one the second compares with the total. Text is measured in points and
 * turned into centimetres before it counts towards a column.
 */
#include "report/table_layout.h"

#include <algorithm>
#include <cstdint>

#include <unicode/utf8.h>

namespace kestrow::report {
namespace {

// Widths are fractions of the font size. The narrow punctuation must be tested before the general
// 0x21 to 0x7E range, which would otherwise give a comma 0.45 instead of 0.278.
double scalarWidth(std::int32_t c) {
  if (c >= '0' && c <= '9') return 0.556;
  if (c >= 'A' && c <= 'Z') return 0.667;
  if (c >= 'a' && c <= 'z') return 0.5;
  if (c == ' ' || c == '\'' || c == ',' || c == '.' || c == ':' || c == ';' || c == '|') return 0.278;
  if (c >= 0x21 && c <= 0x7E) return 0.45;
  if ((c >= 0x2E80 && c <= 0x9FFF) || (c >= 0xF900 && c <= 0xFAFF) || (c >= 0xFF00 && c <= 0xFFEF) ||
      (c >= 0x3000 && c <= 0x303F)) {
    return 1.0;
  }
  return 0.6;
}

constexpr double kPointsToCm = 2.54 / 72.0;

// Words of a text split at single spaces, runs giving no empty word.
template <class Visit>
void words(std::string_view text, Visit visit) {
  std::size_t i = 0;
  while (i < text.size()) {
    while (i < text.size() && text[i] == ' ') ++i;
    std::size_t j = i;
    while (j < text.size() && text[j] != ' ') ++j;
    if (j > i) visit(text.substr(i, j - i));
    i = j;
  }
}

}  // namespace

const std::vector<double>& TableLayout::infoWidths() {
  static const std::vector<double> widths = {4.5, 11.5};
  return widths;
}

double TableLayout::text(std::string_view text, double size, bool bold) {
  double sum = 0;
  std::int32_t i = 0;
  const auto n = static_cast<std::int32_t>(text.size());
  while (i < n) {
    UChar32 c;
    U8_NEXT(reinterpret_cast<const std::uint8_t*>(text.data()), i, n, c);
    // An ill-formed byte measures as the replacement character would.
    sum += scalarWidth(c < 0 ? 0xFFFD : c);
  }
  // "12" at 9 points gives 1.112 * 9, about 10.0 points, or 10.6 in bold.
  const double w = sum * size;
  return bold ? w * 1.06 : w;
}

namespace {

// Per column, in cm with the padding: the width that shows its longest text
// on one line and the width that shows its longest word.
struct Needs {
  std::vector<double> natural, minimum;
  double S = 0, M = 0;
};

Needs needs(const std::vector<std::string>& header, const std::vector<std::vector<std::string>>& rows, WordRoom room) {
  const std::size_t n = header.size();
  Needs out{std::vector<double>(n, 0.0), std::vector<double>(n, 0.0)};
  auto& natural = out.natural;
  auto& minimum = out.minimum;
  auto measure = [&](std::size_t col, const std::string& cell, bool bold) {
    const double scale = bold ? room.bold : room.regular;
    natural[col] = std::max(natural[col], TableLayout::text(cell, room.size, bold) * kPointsToCm);
    words(cell, [&](std::string_view w) {
      minimum[col] = std::max(minimum[col], TableLayout::text(w, room.size, bold) * kPointsToCm * scale);
    });
    // The room scales words but not the whole text, so a one-word cell can need more than its
    // one-line width. Raising natural here keeps it at or above minimum, which widths relies on.
    natural[col] = std::max(natural[col], minimum[col]);
  };
  for (std::size_t i = 0; i < n; ++i) measure(i, header[i], true);
  for (const auto& row : rows) {
    // Cells beyond the header's columns are ignored, and a short row adds nothing to the columns
    // it lacks.
    const std::size_t m = std::min(row.size(), n);
    for (std::size_t i = 0; i < m; ++i) measure(i, row[i], false);
  }
  for (std::size_t i = 0; i < n; ++i) {
    natural[i] += 0.34;
    minimum[i] += 0.34;
    out.S += natural[i];
    out.M += minimum[i];
  }
  return out;
}

}  // namespace

double TableLayout::leastWidth(const std::vector<std::string>& header,
                               const std::vector<std::vector<std::string>>& rows, WordRoom room) {
  return needs(header, rows, room).M;
}

std::vector<double> TableLayout::widths(const std::vector<std::string>& header,
                                        const std::vector<std::vector<std::string>>& rows, double total,
                                        WordRoom room) {
  const std::size_t n = header.size();
  if (n == 0) return {};
  // The names bind by position, so they must follow the member order of Needs.
  const auto [natural, minimum, S, M] = needs(header, rows, room);
  const double count = static_cast<double>(n);
  std::vector<double> out(n);
  if (S <= total) {
    for (std::size_t i = 0; i < n; ++i) out[i] = natural[i] + (total - S) / count;
    return out;
  }
  if (M <= total) {
    // Here S > total >= M, so the divisor is positive. Minimums 2 and 3 with naturals 4 and 9 in a
    // total of 9 each get half their gap: 3 and 6.
    for (std::size_t i = 0; i < n; ++i) out[i] = minimum[i] + (natural[i] - minimum[i]) * (total - M) / (S - M);
    return out;
  }
  // Even the longest words don't fit, so columns needing no more than an equal share keep their
  // minimum and the rest split what remains. Minimums 2, 5 and 9 in 12: share 4 settles the first,
  // share 5 the second, and the last gets 5.
  std::vector<bool> open(n, true);
  std::size_t openCount = n;
  double remaining = total;
  while (openCount > 0) {
    const double share = remaining / static_cast<double>(openCount);
    std::vector<std::size_t> pass;
    for (std::size_t i = 0; i < n; ++i) {
      if (open[i] && minimum[i] <= share) pass.push_back(i);
    }
    if (pass.empty()) break;
    for (std::size_t i : pass) {
      out[i] = minimum[i];
      remaining -= minimum[i];
      open[i] = false;
      --openCount;
    }
  }
  for (std::size_t i = 0; i < n; ++i) {
    if (open[i]) out[i] = remaining / static_cast<double>(openCount);
  }
  return out;
}

std::vector<double> ReportLayout::widths(const Report::Table& table) {
  // The total matches the sum of infoWidths, 4.5 + 11.5.
  return TableLayout::widths(table.header, table.rows, 16.0);
}

std::string minusSigns(std::string_view text) {
  const auto digit = [](char c) { return c >= '0' && c <= '9'; };
  const auto word = [&digit](char c) { return digit(c) || (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z'); };
  std::string out;
  out.reserve(text.size());
  for (std::size_t i = 0; i < text.size(); ++i) {
    // A hyphen after an ASCII letter or digit stays, as in "3-5", while "-5" and "-.5" change.
    const bool minus = text[i] == '-' && i + 1 < text.size() && !(i > 0 && word(text[i - 1])) &&
                       (digit(text[i + 1]) || (text[i + 1] == '.' && i + 2 < text.size() && digit(text[i + 2])));
    if (minus)
      out += "\u2212";
    else
      out += text[i];
  }
  return out;
}

}  // namespace kestrow::report
