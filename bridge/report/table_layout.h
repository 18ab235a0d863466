#pragma once
// Estimated text widths and the division of a table's width among its
// columns, shared by the DOCX and LaTeX writers and the PDF block description.

#include <string>
#include <string_view>
#include <vector>

#include "report/report.h"

namespace kestrow::report {

// How a table's texts are measured: the font size in points, and the room a
// word needs beyond its estimate, for regular and for bold text.
struct WordRoom {
  double size = 9.0;
  double regular = 1.0;
  double bold = 1.0;
};

struct TableLayout {
  // Key and value columns of the information table, in cm.
  static const std::vector<double>& infoWidths();
  // Width in points of `text` at `size` points, from fixed character widths.
  static double text(std::string_view text, double size, bool bold);
  // One width in cm per header column, adding up to `total`. Each word is
  // measured times its room, and a column's one-line width is at least
  // its longest word's.
  static std::vector<double> widths(const std::vector<std::string>& header,
                                    const std::vector<std::vector<std::string>>& rows, double total,
                                    WordRoom room = WordRoom());
  // The width in cm the columns need to show each longest word on one line,
  // with their padding: more than a table's total, and its words break.
  static double leastWidth(const std::vector<std::string>& header,
                           const std::vector<std::vector<std::string>>& rows, WordRoom room = WordRoom());
};

struct ReportLayout {
  static std::vector<double> widths(const Report::Table& table);
  static const std::vector<double>& infoWidths() { return TableLayout::infoWidths(); }
  static constexpr double paddingCm = 0.15;
};

// A number's minus sign as the minus sign U+2212, as the figures write it,
// in the DOCX and the LaTeX text alike: a hyphen before digits ("-0.107")
// reads as a dash in TeX and lets Word break a line between it and them.
std::string minusSigns(std::string_view text);

}  // namespace kestrow::report
